// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// How a process that was waited for ended: its exit status or the signal that ended it, from
// its stat line while it is a zombie or from its process descriptor once it has been reaped.
#ifndef TYVAR_OUTCOME_H
#define TYVAR_OUTCOME_H

#include <stddef.h>

// The wait status a process descriptor tells of its process once it has been reaped (Linux
// 6.15 and later) into *status; false where it cannot tell (not reaped yet, older kernels,
// user-mode emulation).
bool outcome_from_descriptor(int pidfd, int *status);

// Whether the process of a process descriptor has not been reaped yet, so that its ID still
// names it; false where the kernel cannot tell.
bool reap_pending(int pidfd);

// Writes "WHO ended: exit status N", "WHO ended: killed by SIGNAL", "... , core dumped", or
// "WHO ended" where the status is not known, into line (size bytes), without a line end.
void format_outcome(char *line, size_t size, const char *who, bool known, int status);

#endif
