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

bool parse_stat_life(const char *text, char *state, int64_t *threads, uint64_t *start)
{
    const char *field = strrchr(text, ')');
    if (field == nullptr || field[1] != ' ' || field[2] == '\0')
        return false;
    *state = field[2];
    // Field 3 starts two bytes after the ')'; each pass moves to the start of the next field.
    field += 2;
    for (int number = 3; number < 22; ++number) {
        if (number == 20)
            *threads = strtoll(field, nullptr, 10);
        field = strchr(field, ' ');
        if (field == nullptr || *++field == '\0')
            return false;
    }
    if (*field < '0' || *field > '9')
        return false;
    *start = strtoull(field, nullptr, 10);
    return true;
}

bool parse_stat_parent(const char *text, int32_t *parent)
{
    const char *field = strrchr(text, ')');
    // ") S 123": the state is one letter, and the parent's ID follows its blank.
    if (field == nullptr || field[1] != ' ' || field[2] == '\0' || field[3] != ' ')
        return false;
    field += 4;
    if (*field < '0' || *field > '9')
        return false;
    *parent = (int32_t)strtol(field, nullptr, 10);
    return true;
}

bool parse_stat_exit(const char *text, char *state, uint64_t *start, int *exit_code)
{
    const char *field = strrchr(text, ')');
    if (field == nullptr || field[1] != ' ' || field[2] == '\0')
        return false;
    *state = field[2];
    field += 2;
    for (int number = 3; number < 52; ++number) {
        if (number == 22)
            *start = strtoull(field, nullptr, 10);
        field = strchr(field, ' ');
        if (field == nullptr || *++field == '\0')
            return false;
    }
    if (*field < '0' || *field > '9')
        return false;
    *exit_code = (int)strtol(field, nullptr, 10);
    return true;
}
