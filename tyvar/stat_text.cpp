// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Reading the command name and terminal number out of a process's stat line, where the name
// may hold blanks and parentheses of its own.
#include "stat_text.h"

#include <stdlib.h>
#include <string.h>

bool parse_stat_text(char *text, char **name, int32_t *tty)
{
    char *name_end = strrchr(text, ')');
    char *name_start = strchr(text, '(');
    if (name_end == nullptr || name_start == nullptr || name_start > name_end)
        return false;
    char *field = name_end + 1;
    for (int pass = 0; pass < 5; ++pass) {
        field = strchr(field, ' ');
        if (field == nullptr)
            return false;
        ++field;
    }
    *name_end = '\0';
    *name = name_start + 1;
    *tty = (int32_t)strtol(field, nullptr, 10);
    return true;
}

namespace {

// The start of the field count fields after the one at field (nullptr stays nullptr); nullptr
// when the text is cut short before it.
const char *later_field(const char *field, int count)
{
    for (; field != nullptr && count > 0; --count) {
        field = strchr(field, ' ');
        if (field == nullptr || *++field == '\0')
            return nullptr;
    }
    return field;
}

// The start of field 3 (the state) of a stat text: two bytes after the name's last ')';
// nullptr when the text lacks it.
const char *state_field(const char *text)
{
    const char *close = strrchr(text, ')');
    return close == nullptr || close[1] != ' ' || close[2] == '\0' ? nullptr : close + 2;
}

// Whether a field holds a number that is not negative: it begins with a digit.
bool unsigned_field(const char *field)
{
    return field != nullptr && *field >= '0' && *field <= '9';
}

} // namespace

bool parse_stat_life(const char *text, char *state, int64_t *threads, uint64_t *start)
{
    const char *state_at = state_field(text), *threads_at = later_field(state_at, 17);
    const char *start_at = later_field(threads_at, 2);
    if (!unsigned_field(start_at))
        return false;
    *state = *state_at;
    *threads = strtoll(threads_at, nullptr, 10);
    *start = strtoull(start_at, nullptr, 10);
    return true;
}

bool parse_stat_parent(const char *text, int32_t *parent)
{
    // ") S 123": the state is one letter, and the parent's ID follows its blank.
    const char *state = state_field(text), *field = later_field(state, 1);
    if (state == nullptr || state[1] != ' ' || !unsigned_field(field))
        return false;
    long long value = strtoll(field, nullptr, 10);
    if (value > INT32_MAX)
        return false; // no process ID is that large
    *parent = (int32_t)value;
    return true;
}

bool parse_stat_exit(const char *text, char *state, uint64_t *start, int *exit_code)
{
    const char *state_at = state_field(text), *start_at = later_field(state_at, 19);
    const char *exit_at = later_field(start_at, 30);
    if (!unsigned_field(exit_at))
        return false;
    *state = *state_at;
    *start = strtoull(start_at, nullptr, 10);
    *exit_code = (int)strtol(exit_at, nullptr, 10);
    return true;
}
