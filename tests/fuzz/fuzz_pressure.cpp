// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: the texts of the pressure files, the OOM kill counters, the CPU quota files and
// the cpu lists, from one input cut at NUL bytes; each reader either refuses its text or gives
// figures in their ranges.
#include "kelpa.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string parts[3];
    size_t part = 0;
    for (size_t i = 0; i < size && part < 3; ++i) {
        if (data[i] == '\0')
            ++part;
        else
            parts[part] += (char)data[i];
    }
    kelpa_pressure pressure;
    if (pressure_parse(parts[0].c_str(), &pressure) == 0) {
        if (!pressure.some.given && !pressure.full.given)
            abort();
        for (const kelpa_pressure_line *line : {&pressure.some, &pressure.full})
            for (double average : {line->avg10, line->avg60, line->avg300})
                if (line->given && !(average >= 0 && average <= 100))
                    abort();
        char shown[512];
        int length = pressure_format(shown, sizeof shown, &pressure, 1);
        if (length < 0 || (size_t)length >= sizeof shown || strlen(shown) != (size_t)length)
            abort();
    }
    uint64_t kills;
    oom_kills_parse(parts[0].c_str(), &kills);
    double cpus;
    if (cpu_max_parse(parts[1].c_str(), &cpus) == 1 && !(cpus > 0))
        abort();
    if (cpu_quota_v1_parse(parts[1].c_str(), parts[2].c_str(), &cpus) == 1 && !(cpus > 0))
        abort();
    if (cpu_list_count(parts[2].c_str()) < -1)
        abort();
    return 0;
}
