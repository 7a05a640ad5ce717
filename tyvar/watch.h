// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Keeping each process acted on watched until it ends (the run's watchlist.h): setting up its
// watch, and telling whether it still runs as the process acted on.
#ifndef TYVAR_WATCH_H
#define TYVAR_WATCH_H

#include "watchlist.h"

#include <stdint.h>

struct Run;

// Starts watching the process of the run's record index, which the first signal was sent to,
// until it ends. pidfd is a process descriptor for it or -1 (taken over); anchor, an open /proc
// file of it or -1, tells whether the process is still the one acted on (the caller keeps it). A
// process found gone is not watched (its end is told at once); trouble of the machine ends the
// program.
void watch_process(Run &run, int32_t record, int pidfd, int anchor);

// Whether w is still running as the process acted on; marks it ended when not (an unwatchable
// process is taken for running).
bool still_running(Run &run, Watched *w);

// Marks w ended, with how it ended in its record where that is told, and tells it, once.
void mark_ended(Run &run, Watched *w);

#endif
