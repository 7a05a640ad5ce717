// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory the calling process's control group may use, read from the control-group file
// systems: the unified hierarchy where it holds the memory controller, else the version-1
// memory hierarchy. Limits are capped at what the machine has.
#include "kelpa.h"
#include "cgroup.h"
#include "meminfo.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

namespace {

constexpr size_t PATH_SIZE = 4096;

// No limit, in bytes.
constexpr uint64_t UNLIMITED = UINT64_MAX;

// Where a hierarchy is mounted and the calling process's group in it.
struct Hierarchy {
    bool found = false;
    char group[PATH_SIZE] = ""; // the group's path, from /proc/self/cgroup
    char top[PATH_SIZE] = "";   // the mount point: the top of what can be seen
    char dir[PATH_SIZE] = "";   // the group's directory under it
    bool root_group = false;    // the group is the hierarchy's own root
};

// The part of text from start, up to end (both within it): substr without its exception.
std::string_view part(std::string_view text, size_t start, size_t end = std::string_view::npos)
{
    end = end < text.size() ? end : text.size();
    return std::string_view(text.data() + start, end - start);
}

// Whether the comma-separated list holds word.
bool listed(std::string_view list, std::string_view word)
{
    for (;;) {
        size_t comma = list.find(',');
        if (part(list, 0, comma) == word)
            return true;
        if (comma == std::string_view::npos)
            return false;
        list = part(list, comma + 1);
    }
}

// Whether the blank-separated words of text include word.
bool has_word(const char *text, std::string_view word)
{
    for (const char *p = text; *p != '\0';) {
        size_t length = strcspn(p, " \n");
        if (std::string_view(p, length) == word)
            return true;
        p += length;
        p += strspn(p, " \n");
    }
    return false;
}

// Undoes mountinfo's octal escapes (\040 for a blank) in place.
void unescape(char *text)
{
    char *out = text;
    for (const char *in = text; *in != '\0'; ++in) {
        if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' &&
            in[3] <= '7') {
            *out++ = (char)((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
            in += 3;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

// Copies text into a path buffer; false when it does not fit.
bool copy_path(char *to, std::string_view text)
{
    if (text.size() >= PATH_SIZE)
        return false;
    memcpy(to, text.data(), text.size());
    to[text.size()] = '\0';
    return true;
}

// Opens a file of the calling process's own, proc/self/leaf, for reading.
FILE *open_own(const char *proc, const char *leaf)
{
    char path[PATH_SIZE];
    snprintf(path, sizeof path, "%s/self/%s", proc, leaf);
    return fopen(path, "re");
}

// Reads the groups of the calling process from /proc/self/cgroup: the unified one and the
// one holding the version-1 memory controller.
bool read_groups(const char *proc, Hierarchy *unified, Hierarchy *v1)
{
    FILE *file = open_own(proc, "cgroup");
    if (file == nullptr)
        return false;
    char *line = nullptr;
    size_t room = 0;
    ssize_t length;
    while ((length = getline(&line, &room, file)) > 0) {
        std::string_view text(line, (size_t)length);
        if (text.back() == '\n')
            text.remove_suffix(1);
        size_t first = text.find(':'), second = text.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos)
            continue;
        std::string_view id = part(text, 0, first), controllers = part(text, first + 1, second);
        std::string_view group = part(text, second + 1);
        Hierarchy *h = id == "0" && controllers.empty() ? unified : listed(controllers, "memory") ? v1 : nullptr;
        if (h != nullptr && !h->found && !group.empty() && group[0] == '/')
            h->found = copy_path(h->group, group);
    }
    free(line);
    fclose(file);
    return true;
}

// Whether group lies at or below root, a path of the same hierarchy; *rest is the part below.
bool beneath(const char *group, const char *root, const char **rest)
{
    size_t length = strlen(root);
    if (strcmp(root, "/") == 0) {
        *rest = group;
        return true;
    }
    if (strncmp(group, root, length) != 0 || (group[length] != '\0' && group[length] != '/'))
        return false;
    *rest = group + length;
    return true;
}

// Finds in /proc/self/mountinfo where each hierarchy is mounted, with the group visible below
// the mount; prefix goes before every mount point.
bool read_mounts(const char *proc, const char *prefix, Hierarchy *unified, Hierarchy *v1)
{
    FILE *file = open_own(proc, "mountinfo");
    if (file == nullptr)
        return false;
    char *line = nullptr;
    size_t room = 0;
    bool unified_mounted = false, v1_mounted = false;
    while (getline(&line, &room, file) > 0) {
        // ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL ...] - TYPE SOURCE SUPER-OPTIONS
        char *fields[6] = {};
        char *save = nullptr, *word = strtok_r(line, " \n", &save);
        int count = 0;
        for (; word != nullptr && count < 5; word = strtok_r(nullptr, " \n", &save))
            fields[count++] = word;
        while (word != nullptr && strcmp(word, "-") != 0)
            word = strtok_r(nullptr, " \n", &save);
        char *type = strtok_r(nullptr, " \n", &save);
        strtok_r(nullptr, " \n", &save); // the source
        char *options = strtok_r(nullptr, " \n", &save);
        if (count < 5 || type == nullptr || options == nullptr)
            continue;
        Hierarchy *h = nullptr;
        if (strcmp(type, "cgroup2") == 0 && unified->found && !unified_mounted)
            h = unified;
        else if (strcmp(type, "cgroup") == 0 && listed(options, "memory") && v1->found && !v1_mounted)
            h = v1;
        if (h == nullptr)
            continue;
        char *root = fields[3], *mount_point = fields[4];
        unescape(root);
        unescape(mount_point);
        const char *rest;
        if (!beneath(h->group, root, &rest))
            continue; // the group lies outside what this mount shows
        int top = snprintf(h->top, PATH_SIZE, "%s%s", prefix, strcmp(mount_point, "/") == 0 ? "" : mount_point);
        int dir = snprintf(h->dir, PATH_SIZE, "%s%s", h->top, strcmp(rest, "/") == 0 ? "" : rest);
        if (top <= 0 || top >= (int)PATH_SIZE || dir <= 0 || dir >= (int)PATH_SIZE)
            continue;
        h->root_group = strcmp(root, "/") == 0 && strcmp(h->group, "/") == 0;
        (h == unified ? unified_mounted : v1_mounted) = true;
    }
    free(line);
    fclose(file);
    unified->found = unified->found && unified_mounted;
    v1->found = v1->found && v1_mounted;
    return true;
}

// Reads the small file dir/name into buf (with a terminator): its length, or -1 with errno set.
ssize_t read_small(const char *dir, const char *name, char *buf, size_t size)
{
    char path[PATH_SIZE + 64];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t length = read(fd, buf, size - 1);
    int error = errno;
    close(fd);
    errno = error;
    if (length >= 0)
        buf[length] = '\0';
    return length;
}

// Reads a decimal number that is all of text but a final line end; "max" when max_allowed
// is UNLIMITED. False when the text is anything else.
bool read_number(std::string_view text, uint64_t *value, bool max_allowed)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (max_allowed && text == "max") {
        *value = UNLIMITED;
        return true;
    }
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || number > (UINT64_MAX - (uint64_t)(c - '0')) / 10)
            return false;
        number = number * 10 + (uint64_t)(c - '0');
    }
    *value = number;
    return true;
}

// The file dir/name as a number (or "max" when allowed): 1; 0 when the file does not exist;
// -1 with errno set when it cannot be read or holds no such number (ENODATA).
int file_number(const char *dir, const char *name, uint64_t *value, bool max_allowed = false)
{
    char text[64];
    ssize_t length = read_small(dir, name, text, sizeof text);
    if (length < 0)
        return errno == ENOENT ? 0 : -1;
    if (!read_number(std::string_view(text, (size_t)length), value, max_allowed)) {
        errno = ENODATA;
        return -1;
    }
    return 1;
}

// Finds "key value" lines of a memory.stat text: *value of key; false when it is absent or no
// number.
bool stat_value(const char *text, const char *key, uint64_t *value)
{
    size_t length = strlen(key);
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        std::string_view entry(line, end != nullptr ? (size_t)(end - line) : strlen(line));
        if (entry.size() > length && part(entry, 0, length) == key && entry[length] == ' ')
            return read_number(part(entry, length + 1), value, false);
        line = end != nullptr ? end + 1 : line + entry.size();
    }
    return false;
}

uint64_t at_most(uint64_t value, uint64_t limit)
{
    return value < limit ? value : limit;
}

uint64_t less(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

// Sets the main figures, in KiB, from a group's limit (held at the machine's memory), usage,
// shared memory and page cache, in bytes.
void set_main(kelpa_memory *out, const kelpa_memory &machine, uint64_t limit, uint64_t usage, uint64_t shmem,
              uint64_t cache)
{
    out->main_total = at_most(limit / 1024, machine.main_total);
    out->main_used = at_most(usage / 1024, out->main_total);
    out->main_shared = shmem / 1024;
    out->main_cached = cache / 1024;
}

// The smallest of the limits in the file name on the path from dir up to top: 1 with *limit
// set (UNLIMITED when none binds), 0 when no directory has the file, -1 with errno set.
int smallest_on_path(const Hierarchy &h, const char *name, uint64_t *limit)
{
    char dir[PATH_SIZE];
    strcpy(dir, h.dir);
    size_t top = strlen(h.top);
    int found = 0;
    *limit = UNLIMITED;
    for (;;) {
        uint64_t value;
        int got = file_number(dir, name, &value, true);
        if (got < 0)
            return -1;
        if (got > 0) {
            found = 1;
            *limit = at_most(*limit, value);
        }
        char *slash = strrchr(dir, '/');
        if (strlen(dir) <= top || slash == nullptr || (size_t)(slash - dir) < top)
            return found;
        *slash = '\0';
    }
}

// The figures of a group of the unified hierarchy, in KiB, capped by the machine's.
bool unified_figures(const Hierarchy &h, const kelpa_memory &machine, kelpa_memory *out)
{
    uint64_t limit, swap_limit, current, swap_current = 0, shmem, file;
    char stat[16384];
    int swap_limits = smallest_on_path(h, "memory.swap.max", &swap_limit);
    if (smallest_on_path(h, "memory.max", &limit) < 0 || swap_limits < 0)
        return false;
    int current_read = file_number(h.dir, "memory.current", &current);
    if (current_read <= 0 || file_number(h.dir, "memory.swap.current", &swap_current) < 0 ||
        read_small(h.dir, "memory.stat", stat, sizeof stat) < 0) {
        if (current_read == 0)
            errno = ENOENT;
        return false;
    }
    if (!stat_value(stat, "shmem", &shmem) || !stat_value(stat, "file", &file)) {
        errno = ENODATA;
        return false;
    }
    set_main(out, machine, limit, current, shmem, file);
    out->swap_total = swap_limits == 0 ? machine.swap_total : at_most(swap_limit / 1024, machine.swap_total);
    out->swap_used = at_most(swap_current / 1024, out->swap_total);
    return true;
}

// The figures of a group of the version-1 memory hierarchy, in KiB, capped by the machine's.
bool v1_figures(const Hierarchy &h, const kelpa_memory &machine, kelpa_memory *out)
{
    uint64_t limit, usage, shmem, cache, memsw_limit, memsw_usage;
    char stat[16384];
    int usage_read = file_number(h.dir, "memory.usage_in_bytes", &usage);
    int memsw_read = file_number(h.dir, "memory.memsw.usage_in_bytes", &memsw_usage);
    if (usage_read <= 0 || memsw_read < 0 || read_small(h.dir, "memory.stat", stat, sizeof stat) < 0) {
        if (usage_read == 0)
            errno = ENOENT;
        return false;
    }
    if (!stat_value(stat, "hierarchical_memory_limit", &limit) || !stat_value(stat, "total_shmem", &shmem) ||
        !stat_value(stat, "total_cache", &cache)) {
        errno = ENODATA;
        return false;
    }
    // A limit at or above what the machine has cannot bind: the unlimited value differs
    // between 32- and 64-bit kernels.
    set_main(out, machine, limit, usage, shmem, cache);
    bool memsw_limited = stat_value(stat, "hierarchical_memsw_limit", &memsw_limit) &&
                         memsw_limit / 1024 < machine.main_total + machine.swap_total;
    out->swap_total = memsw_limited ? at_most(less(memsw_limit / 1024, out->main_total), machine.swap_total)
                                    : machine.swap_total;
    out->swap_used = memsw_read > 0 ? at_most(less(memsw_usage, usage) / 1024, out->swap_total) : 0;
    return true;
}

} // namespace

int cgroup_memory_at(const char *proc, const char *prefix, struct kelpa_memory *figures)
{
    Hierarchy unified, v1; // on the stack, so that threads may ask at once
    if (!read_groups(proc, &unified, &v1) || !read_mounts(proc, prefix, &unified, &v1))
        return -1;
    char controllers[1024];
    bool use_unified = unified.found && read_small(unified.dir, "cgroup.controllers", controllers, sizeof controllers) >= 0 &&
                       has_word(controllers, "memory");
    const Hierarchy *h = use_unified ? &unified : v1.found ? &v1 : nullptr;
    if (h == nullptr) {
        errno = ENOENT;
        return -1;
    }

    char path[PATH_SIZE];
    snprintf(path, sizeof path, "%s/meminfo", proc);
    kelpa_memory machine;
    if (!read_meminfo(path, &machine))
        return -1;
    // The unified root group never has memory.max: a group that shows as the root (in a
    // control-group namespace of its own) but has one is confined like any other.
    uint64_t unused;
    if (h->root_group && !(use_unified && file_number(h->dir, "memory.max", &unused, true) != 0)) {
        *figures = machine;
        return 0;
    }
    kelpa_memory out = {};
    if (!(use_unified ? unified_figures(*h, machine, &out) : v1_figures(*h, machine, &out)))
        return -1;
    out.main_free = out.main_total - out.main_used;
    out.low_total = out.main_total;
    out.low_free = out.main_free;
    out.swap_free = out.swap_total - out.swap_used;
    *figures = out;
    return 0;
}

int meminfo_cgroup(struct kelpa_memory *figures)
{
    return cgroup_memory_at("/proc", "", figures);
}
