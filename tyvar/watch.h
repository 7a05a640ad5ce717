// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The processes watched until they end, as the wait keeps them: how each is watched, and whether
// it still runs as the process acted on. Setting up the watch of a process is wait.h's
// watch_process; the timed loop over them is wait.cpp's.
#ifndef TYVAR_WATCH_H
#define TYVAR_WATCH_H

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

// A process watched, and what the wait tells of it.
struct Watched {
    int32_t pid;
    int fd;
    Watch how;
    uint64_t start = 0;    // its start time in clock ticks after boot, 0 where not known
    uint64_t identity = 0; // BY_IDENTITY: the inode of its descriptor
    char *line = nullptr;  // its process line, or nullptr
    char *who = nullptr;   // for the line that tells how it ended; nullptr: none is written
    int32_t report = -1;   // its place in the JSON document, or -1
};

// The processes watched, in the order they were acted on.
extern Watched *watched;
extern size_t watched_count;

// Whether w is still running as the process acted on; marks it ended when not (an unwatchable
// process is taken for running).
bool still_running(Watched *w);

// Marks w ended, telling how where that is asked (its line, the document), once.
void mark_ended(Watched *w);

#endif
