// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The end of a run: its exit status, unless what it wrote to standard output was lost.
#ifndef TYVAR_FINISH_H
#define TYVAR_FINISH_H

// Ends the program with status; with status 1 and "NAME: write error: REASON" on standard
// error when output written to standard output did not all arrive.
[[noreturn]] void finish(int status);

#endif
