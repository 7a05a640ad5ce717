// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The processes a run watches until they end, as its record keeps them (watch.h sets them up and
// tells whether each still runs).
#ifndef TYVAR_WATCHLIST_H
#define TYVAR_WATCHLIST_H

#include <stddef.h>
#include <stdint.h>

// How a process is watched.
enum Watch : uint8_t {
    BY_DESCRIPTOR, // fd is a process descriptor
    BY_FILE,       // fd is the process's stat file, opened while it was the one acted on
    BY_IDENTITY,   // past the open-file limit: a descriptor opened for each look, compared
                   // with the identity the process had when it was acted on
    BY_PATH,       // no descriptor: /proc/<pid>/stat by path, compared with its start time
    UNWATCHABLE,   // neither a descriptor nor /proc shows it: never taken for ended
    ENDED,
};

// A process watched: how, and its record.
struct Watched {
    int32_t pid;
    int fd;
    Watch how;
    uint64_t start = 0;    // its start time in clock ticks after boot, 0 where not known
    uint64_t identity = 0; // BY_IDENTITY: the inode of its descriptor
    int32_t record;        // its record in the run's records
};

// The processes watched, in the order they were acted on.
struct Watchlist {
    Watched *list = nullptr;
    size_t count = 0, room = 0;
    int keep_below = 19;         // descriptors at or above this are not kept for watching (run.h)
    int64_t first_sends_end_us = 0; // when the first sends ended: the later ones count from there
};

#endif
