// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: the times written on the command line, a wait schedule and an age.
#include "numbers.h"
#include "wait_schedule.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = '\0';
    WaitSchedule schedule = {false, 0, nullptr};
    if (parse_wait_schedule(text, &schedule)) {
        // Every step fits the text (a step takes a time and a signal between slashes), and
        // every wait lies within the allowed range.
        if (!schedule.limited || schedule.count == 0 || schedule.count > size / 2 + 1)
            abort();
        for (uint32_t i = 0; i < schedule.count; ++i)
            if (schedule.steps[i].ms == 0 || schedule.steps[i].ms > LONGEST_STEP_MS)
                abort();
        free(schedule.steps);
    }
    uint64_t seconds = 0;
    if (parse_duration(text, &seconds) && seconds > 999999999ull * 86400)
        abort();
    free(text);
    return 0;
}
