// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Reading the fields of a process's stat line (its name and terminal, its parent, the state,
// threads, start and exit code of its life), where the name may hold blanks and parentheses of
// its own.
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

namespace {

// The fields of a whole stat text that tell of a process's life: the state (field 3), the
// live threads (field 20), the start (field 22) and, where exit is asked for, the exit code
// (field 52); false when the text lacks the name's ')' or is cut short before the last asked.
bool life_fields(const char *text, const char **state, const char **threads, const char **start, const char **exit)
{
    *state = state_field(text);
    *threads = later_field(*state, 17);
    *start = later_field(*threads, 2);
    if (exit != nullptr)
        *exit = later_field(*start, 30);
    return unsigned_field(exit != nullptr ? *exit : *start);
}

} // namespace

bool parse_stat_life(const char *text, char *state, int64_t *threads, uint64_t *start)
{
    const char *state_at, *threads_at, *start_at;
    if (!life_fields(text, &state_at, &threads_at, &start_at, nullptr))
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
    const char *state_at, *threads_at, *start_at, *exit_at;
    if (!life_fields(text, &state_at, &threads_at, &start_at, &exit_at))
        return false;
    *state = *state_at;
    *start = strtoull(start_at, nullptr, 10);
    *exit_code = (int)strtol(exit_at, nullptr, 10);
    return true;
}
