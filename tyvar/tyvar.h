// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The multi-call signaller and renicer: the entry points of its parts.
#ifndef TYVAR_H
#define TYVAR_H

struct RunState;

// The program entry: chooses the personality from argv[0] and returns the exit status.
int tyvar_main(int argc, char **argv);

// The kill command: signals processes by ID, lists and converts signals. Never returns.
[[noreturn]] void run_kill(int argc, char **argv);

// Reads the tyvar/tezzo command line into *state (zero at start, its personality set), or ends
// the program with the usage text, a requested list or the version line.
void read_selection_args(int argc, char **argv, RunState *state);

// Acts on the processes the listed IDs or a scan of /proc select, and waits for them where
// asked; ends the program with the exit status (what the run holds stays reachable to the end).
[[noreturn]] void run_selection(const RunState &state);

// Acts on the control group or the process tree that state gives as one unit (--cgroup,
// --tree), the other criteria applied to each member, and waits for it where asked; ends the
// program with the exit status.
[[noreturn]] void run_unit(const RunState &state);

#endif
