// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The questions that select a candidate: owner, terminal, command name, age and command line,
// asked cheapest first, each true where its criterion was not given and reading only what it
// needs; and what a scan prepares once for them.
#ifndef TYVAR_MATCH_H
#define TYVAR_MATCH_H

#include "candidate.h"

#include <dirent.h>
#include <stdint.h>

struct RunState;

// What a scan settles once for its questions: the file each candidate is held by, the clock and
// the asked ages in ticks, the processes that started this one, the buffer of command lines and
// the time of the boot.
struct Scan {
    Held held_by = HELD_COMM;
    bool ages_asked = false;
    int64_t now_ticks = 0, older_ticks = 0, younger_ticks = 0;
    int32_t *ancestors = nullptr;
    int32_t ancestor_count = 0;
    Buffer cmdline;
    double boot = 0;
};

// Prepares a scan for state: each candidate held by the file of the cheapest question that can
// rule it out; /proc opened for the rest of the run (with *listing its listing where listing is
// not nullptr), or the end of the program with its message; the clock for the ages (from
// /proc/uptime) and, for patterns, the processes that started this one.
void open_scan(const RunState &state, Scan *scan, DIR **listing = nullptr);

// Finds the processes that started this one, up to the first process of its PID namespace, once:
// a pattern never selects them (their command lines hold it by construction: a shell, sudo,
// timeout), nor a group or a tree ever stops them.
void find_ancestors(Scan *scan);

// Whether pid is one of the processes that started this one (find_ancestors found them).
bool started_this(const Scan &scan, int32_t pid);

// What a candidate turned out to be.
enum Found { FOUND_MATCH, FOUND_OTHER, FOUND_NONE };

// Asks process pid the questions of the selection. FOUND_MATCH with *c held by its file (the
// caller closes c->held), FOUND_OTHER where it does not match, FOUND_NONE where no such process
// could be found.
Found inspect(const RunState &state, Scan &scan, int32_t pid, Candidate *c);

#endif
