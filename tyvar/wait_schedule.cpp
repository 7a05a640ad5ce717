// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The wait option's schedule, read once into steps.
#include "wait_schedule.h"
#include "allocation.h"
#include "names.h"

#include "kelpa.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Reads a time of a schedule at *cursor, ending at '/' or at the end of the text, into *ms:
// digits, and up to three decimals after a point; above 0 and at most 1000000 seconds.
bool read_time(const char **cursor, uint64_t *ms)
{
    const char *p = *cursor;
    uint64_t value = 0;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (uint64_t)(*p++ - '0');
        if (value > LONGEST_STEP_MS / 1000)
            return false;
    }
    value *= 1000;
    if (*p == '.') {
        ++p;
        uint64_t scale = 100;
        int decimals = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++decimals, scale /= 10) {
            if (decimals == 3)
                return false;
            value += (uint64_t)(*p - '0') * scale;
        }
        if (decimals == 0)
            return false;
    }
    if ((*p != '\0' && *p != '/') || value == 0 || value > LONGEST_STEP_MS)
        return false;
    *cursor = p;
    *ms = value;
    return true;
}

// Reads "/SIGNAL/" of a schedule at *cursor into *signal.
bool read_signal(const char **cursor, int *signal)
{
    const char *p = *cursor;
    if (*p != '/')
        return false;
    const char *end = strchr(++p, '/');
    char name[32];
    if (end == nullptr || end == p || (size_t)(end - p) >= sizeof name)
        return false;
    memcpy(name, p, (size_t)(end - p));
    name[end - p] = '\0';
    *signal = signal_name_to_number(name);
    if (*signal < 0)
        return false;
    *cursor = end + 1;
    return true;
}

} // namespace

bool is_wait_option(const char *arg)
{
    return strncmp(arg, "--wait", 6) == 0 && (arg[6] == '\0' || arg[6] == '=');
}

bool parse_wait_schedule(const char *text, WaitSchedule *schedule)
{
    // Every two slashes begin a step: room for all that the text could hold.
    uint32_t room = 1;
    for (const char *p = text; *p != '\0'; ++p)
        room += *p == '/';
    WaitStep *steps = (WaitStep *)allocate(sizeof(WaitStep) * (room / 2 + 1));
    uint32_t count = 0;
    const char *p = text;
    for (;;) {
        WaitStep step = {0, 0};
        if (!read_time(&p, &step.ms)) {
            free(steps);
            return false;
        }
        bool last = *p == '\0';
        if (!last && !read_signal(&p, &step.signal)) {
            free(steps);
            return false;
        }
        steps[count++] = step;
        if (last)
            break;
    }
    *schedule = {true, count, steps};
    return true;
}

bool read_wait_option(const char *arg, WaitSchedule *schedule)
{
    if (arg[6] == '\0') {
        free(schedule->steps);
        *schedule = {false, 0, nullptr};
        return true;
    }
    WaitSchedule parsed;
    if (!parse_wait_schedule(arg + 7, &parsed)) {
        fprintf(stderr, "ERROR: bad wait schedule \"%s\".\n", Masked(arg + 7).text);
        return false;
    }
    free(schedule->steps);
    *schedule = parsed;
    return true;
}
