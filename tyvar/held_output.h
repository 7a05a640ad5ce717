// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Standard output and error kept in memory while a unit is held, so that a reader who does not
// read (a pager, a stalled terminal, a pipe nobody drains) can never keep a group frozen or a
// tree stopped; what was kept is written, in its order, once the unit is restored.
#ifndef TYVAR_HELD_OUTPUT_H
#define TYVAR_HELD_OUTPUT_H

// From now on, everything written to stdout and stderr is kept in memory.
void keep_output();

// Writes what was kept to the real stdout and stderr, in the order it was written, and lets
// later writes go to them again.
void write_kept_output();

#endif
