// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Numbers written on the command line: process IDs and priorities, in 32 bits on every host,
// and durations.
#include "numbers.h"

#include <stdlib.h>

bool whole_number(const char *text, int base, int32_t *value)
{
    char *end;
    long number = strtol(text, &end, base);
    *value = number > INT32_MAX ? INT32_MAX : number < INT32_MIN ? INT32_MIN : (int32_t)number;
    return end != text && *end == '\0';
}

bool parse_duration(const char *text, uint64_t *seconds)
{
    uint64_t value = 0;
    size_t digits = 0;
    while (text[digits] >= '0' && text[digits] <= '9' && digits < 10)
        value = value * 10 + (uint64_t)(text[digits++] - '0');
    const char *unit = text + digits;
    uint64_t scale = *unit == 's' || *unit == '\0' ? 1
                     : *unit == 'm'                 ? 60
                     : *unit == 'h'                 ? 3600
                     : *unit == 'd'                 ? 86400
                                                    : 0;
    if (digits == 0 || digits > 9 || scale == 0 || (*unit != '\0' && unit[1] != '\0'))
        return false;
    *seconds = value * scale;
    return true;
}
