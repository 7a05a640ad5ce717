// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The kernel's memory report (/proc/meminfo) reduced to the library's figures.
#ifndef KELPA_MEMINFO_H
#define KELPA_MEMINFO_H

#include "kelpa.h"

#include <stdint.h>

// The library's 32-bit figures, in KiB, in the order of the exported variables.
struct MemFigures {
    uint32_t main_total, main_used, main_free, main_shared, main_buffers, main_cached;
    uint32_t low_total, low_free, high_total, high_free;
    uint32_t swap_total, swap_used, swap_free;
};

// What keeps a memory report from being whole: the first figure a report needs that it lacks
// (MemTotal, MemFree, Buffers, Cached, Shmem, SwapTotal and SwapFree, in that order), or else
// the first figure that is not a number (no digits, or too large for 64 bits); nullptr where none.
// damaged_set has the bit 1 << i of each figure not a number, in the order of meminfo_fields.
struct MeminfoFault {
    const char *missing = nullptr;
    const char *damaged = nullptr;
    uint32_t damaged_set = 0;
};

// The figures of a report that refuse it where they are damaged: those of the Mem and Swap rows
// (else only MemTotal, where only the total is taken), of the Low and High rows, and what is
// available; a damaged figure that the report does not show is taken for not known.
enum Shown : unsigned {
    SHOWN_TOTAL_ONLY = 0,
    SHOWN_ROWS = 1,
    SHOWN_LOW_HIGH = KELPA_SHOWN_LOW_HIGH << 1,
    SHOWN_AVAILABLE = KELPA_SHOWN_AVAILABLE << 1,
    SHOWN_ALL = SHOWN_ROWS | SHOWN_LOW_HIGH | SHOWN_AVAILABLE,
};

// Fills out from the text of /proc/meminfo; figures the text lacks are 0 (low memory is all
// memory where the kernel does not tell them apart), values beyond 64 bits saturate. Where
// available is given, it gets MemAvailable, or KELPA_NOT_KNOWN; where fault is given, it gets
// what keeps the report from being whole. Whether the text holds the MemTotal figure, without
// which it is no report at all.
bool parse_meminfo(const char *text, kelpa_memory *out, uint64_t *available = nullptr, MeminfoFault *fault = nullptr);

// Reads the memory report at path into out (and available, as parse_meminfo does); false with
// errno set when it cannot be read, ENODATA when it lacks a figure it needs (only MemTotal
// where shown is SHOWN_TOTAL_ONLY: the report of a group takes no other), EINVAL when a figure
// it shows is not a number; why (where given, size bytes) gets the reason: the system's message,
// "no NAME figure" or "not a number (NAME)".
bool read_meminfo(const char *path, kelpa_memory *out, uint64_t *available = nullptr, char *why = nullptr,
                  size_t size = 0, unsigned shown = SHOWN_ALL);

// The 32-bit figures of wide: each saturated, and used taken from the saturated total and free.
MemFigures narrow_figures(const kelpa_memory &wide);

#endif
