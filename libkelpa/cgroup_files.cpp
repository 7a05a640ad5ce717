// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Reading a control group's files, and the numbers and "key value" lines they hold.
#include "cgroup_files.h"
#include "whole_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string_view>

// With size 0 the text is never written, here or by failed, so a zero-size reason buffer is left
// untouched.
Why empty_why(char *text, size_t size)
{
    if (size > 0)
        text[0] = '\0';
    return Why{text, size};
}

bool failed(Why *why, int error, const char *dir, const char *name, const char *reason)
{
    if (why->size > 0)
        snprintf(why->text, why->size, "%s/%s: %s", dir, name, reason != nullptr ? reason : strerror(error));
    // errno is set after snprintf and strerror have run, so the caller sees error rather than
    // anything those calls left behind.
    errno = error;
    return false;
}

ssize_t read_group_file(const char *dir, const char *name, char *buf, size_t size, Why *why)
{
    // The 64 extra bytes hold the slash and the file name; a longer result is truncated by
    // snprintf.
    char path[KELPA_CGROUP_PATH_SIZE + 64];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    ssize_t length = read_small_file(path, buf, size);
    // failed stores the same errno it is given, so group_number can still test it for ENOENT.
    if (length < 0)
        failed(why, errno, dir, name);
    return length;
}

int group_number(const char *dir, const char *name, uint64_t *value, Why *why, bool max_allowed)
{
    char text[64];
    if (read_group_file(dir, name, text, sizeof text, why) < 0)
        return errno == ENOENT ? 0 : -1;
    if (!parse_cgroup_number(text, value, max_allowed)) {
        failed(why, ENODATA, dir, name, "not a number");
        return -1;
    }
    return 1;
}

bool parent_group(char *dir, size_t top_length)
{
    char *slash = strrchr(dir, '/');
    // Example: with top "/sys/fs/cgroup" (14 bytes), "/sys/fs/cgroup/a" becomes "/sys/fs/cgroup",
    // and the next call gives false because the length is no longer above 14.
    if (strlen(dir) <= top_length || slash == nullptr || (size_t)(slash - dir) < top_length)
        return false;
    *slash = '\0';
    return true;
}

int smallest_on_path(const kelpa_cgroup &group, const char *name, uint64_t *limit, Why *why)
{
    char dir[KELPA_CGROUP_PATH_SIZE];
    strcpy(dir, group.dir);
    size_t top = strlen(group.top);
    int found = 0;
    *limit = UNLIMITED;
    // The group's own directory and every ancestor up to the top are each read once; e.g. "max" at
    // the group and 1048576 at its parent gives 1048576.
    for (;;) {
        uint64_t value;
        int got = group_number(dir, name, &value, why, true);
        if (got < 0)
            return -1;
        if (got > 0) {
            found = 1;
            *limit = value < *limit ? value : *limit;
        }
        if (!parent_group(dir, top))
            return found;
    }
}

bool parse_cgroup_number(const char *text, uint64_t *value, bool max_allowed)
{
    std::string_view digits(text);
    if (!digits.empty() && digits.back() == '\n')
        digits.remove_suffix(1);
    if (max_allowed && digits == "max") {
        *value = UNLIMITED;
        return true;
    }
    if (digits.empty() || digits.size() > 20)
        return false;
    uint64_t number = 0;
    for (char c : digits) {
        // This rejects number*10+digit above UINT64_MAX before multiplying; e.g.
        // 1844674407370955161 followed by 6 fails, while followed by 5 it passes.
        if (c < '0' || c > '9' || number > (UINT64_MAX - (uint64_t)(c - '0')) / 10)
            return false;
        number = number * 10 + (uint64_t)(c - '0');
    }
    *value = number;
    return true;
}

bool parse_cgroup_stat(const char *text, const char *key, uint64_t *value)
{
    size_t length = strlen(key);
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        std::string_view entry(line, end != nullptr ? (size_t)(end - line) : strlen(line));
        // The key must be followed by a blank, so "file" does not match the line "file_mapped 3".
        if (entry.size() > length && memcmp(entry.data(), key, length) == 0 && entry[length] == ' ') {
            char number[32];
            std::string_view digits(entry.data() + length + 1, entry.size() - length - 1);
            if (digits.size() >= sizeof number)
                return false;
            memcpy(number, digits.data(), digits.size());
            number[digits.size()] = '\0';
            // The first matching line decides; "max" is not accepted here.
            return parse_cgroup_number(number, value, false);
        }
        // On a last line without a line end, this moves to the terminator and ends the loop.
        line = end != nullptr ? end + 1 : line + entry.size();
    }
    return false;
}
