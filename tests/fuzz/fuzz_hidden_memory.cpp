// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: the readers of memory that hides outside the page cache, from one input cut at NUL
// bytes: an arcstats text, a meminfo or memory.stat text for zswap, a zram mm_stat line and the
// name of a huge page pool; each reader either refuses its text or gives figures that hold
// together.
#include "kelpa.h"

#include <stdint.h>
#include <stdlib.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string parts[4];
    size_t part = 0;
    for (size_t i = 0; i < size && part < 4; ++i) {
        if (data[i] == '\0')
            ++part;
        else
            parts[part] += (char)data[i];
    }
    kelpa_arc arc;
    if (arc_parse(parts[0].c_str(), &arc) == 0) {
        if (arc_shrinkable(&arc) > arc.size)
            abort();
        uint64_t total = arc.max, available = available_with_arc(arc.min, total, &arc);
        if (available > total)
            abort();
    }
    kelpa_zswap zswap;
    if (zswap_meminfo_parse(parts[1].c_str(), &zswap) == 1 && (zswap.stored % 1024 != 0 || zswap.pool % 1024 != 0))
        abort();
    if (zswap_stat_parse(parts[1].c_str(), &zswap) < -1)
        abort();
    kelpa_zram zram;
    zram_mm_stat_parse(parts[2].c_str(), &zram);
    uint64_t kib;
    if (hugepages_size_parse(parts[3].c_str(), &kib) == 0 && kib == 0)
        abort();
    return 0;
}
