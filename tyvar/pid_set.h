// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A set of process IDs: the members of a control group or a process tree, and those already
// looked at.
#ifndef TYVAR_PID_SET_H
#define TYVAR_PID_SET_H

#include "kelpa.h"

#include <stdint.h>

// The library's list of IDs, which its readers add to: sorted, without repeats, once sealed.
struct PidSet : kelpa_pids {
    PidSet() : kelpa_pids{nullptr, 0, 0} {}
};

// Adds pid (the set is unsorted until sealed).
void add_pid(PidSet *set, int32_t pid);

// Sorts the set and drops repeats, so that it can be asked.
void seal(PidSet *set);

// Whether the sealed set holds pid.
bool holds(const PidSet &set, int32_t pid);

// Empties the set, keeping its room.
void clear(PidSet *set);

#endif
