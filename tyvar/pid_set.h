// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A set of process IDs: the members of a control group or a process tree, and those already
// looked at.
#ifndef TYVAR_PID_SET_H
#define TYVAR_PID_SET_H

#include <stdint.h>

struct PidSet {
    int32_t *ids = nullptr; // sorted, without repeats, once sealed
    int32_t count = 0;
    int32_t room = 0;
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
