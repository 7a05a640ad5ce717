// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Where memory that hides outside the page cache lives on this machine: the zram devices that
// have a disk size and the pools of huge pages that have pages, found afresh at each report.
#ifndef KELPA_FREE_HIDDEN_SOURCES_H
#define KELPA_FREE_HIDDEN_SOURCES_H

#include <stdint.h>

// At most this many zram devices and huge page sizes are told.
constexpr int MOST_SOURCES = 40;

// A zram device or a pool of huge pages: its number (the device's, or the page size in KiB) and
// its directory under /sys.
struct Source {
    uint64_t number;
    char dir[320];
};

// The zram devices whose disk size is not 0, and the pools of huge pages whose count of pages is
// not 0, sorted by number, into sources: their count. One whose size or count cannot be read is
// kept: what it holds cannot be told without it.
int zram_devices(Source sources[MOST_SOURCES]);
int huge_pools(Source sources[MOST_SOURCES]);

#endif
