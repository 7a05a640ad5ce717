// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// How a process that was waited for ended: its exit status or the signal that ended it, from
// its stat line while it is a zombie or from its process descriptor once it has been reaped.
#ifndef TYVAR_OUTCOME_H
#define TYVAR_OUTCOME_H

#include <stddef.h>
#include <stdint.h>

// The wait status a process descriptor tells of its process once it has been reaped (Linux
// 6.15 and later) into *status; false where it cannot tell (not reaped yet, older kernels,
// user-mode emulation).
bool outcome_from_descriptor(int pidfd, int *status);

// Whether the process of a process descriptor has not been reaped yet, so that its ID still
// names it; false where the kernel cannot tell.
bool reap_pending(int pidfd);

// Whether a process descriptor tells that its process has ended: it polls readable once all
// its threads have exited.
bool descriptor_ended(int pidfd);

// The start time of pid, while its descriptor (pidfd, or -1) or its anchor (an open /proc file
// of it, or -1) shows it is the process meant, for how_it_ended to tell its stat line by; 0
// when it cannot be read so.
uint64_t start_while_held(int32_t pid, int pidfd, int anchor);

// How process pid, which has ended, ended, into *status: from its descriptor (pidfd, or -1) once
// it has been reaped, else from its stat line while it is a zombie: held_stat (its stat file,
// opened while it was the process meant, or -1), or the one by path where it is surely its own
// (its start is start, 0 where not known, or its descriptor says it has not been reaped).
// False where neither tells.
bool how_it_ended(int32_t pid, int pidfd, int held_stat, uint64_t start, int *status);

// Writes "WHO ended: exit status N", "WHO ended: killed by SIGNAL", "... , core dumped", or
// "WHO ended" where the status is not known, into line (size bytes), without a line end.
void format_outcome(char *line, size_t size, const char *who, bool known, int status);

#endif
