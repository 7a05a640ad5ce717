// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Stopping the members of a unit so that none of them forks unseen: a tree from its root down, or
// the members of a group pass by pass. Each process stopped is held stopped (held.h) until the
// run continues it, or a way out of the program does.
#ifndef TYVAR_STOPPING_H
#define TYVAR_STOPPING_H

#include "pid_set.h"
#include "process_tree.h"

#include <stdint.h>

// Stops the tree of root from the root down: each member but those in spared (sealed) gets STOP,
// and once it has stopped its children are read, so that none can fork unseen. Adds each member
// found to *members; each it stopped is held stopped (held.h; those stopped before are not).
void stop_tree(int32_t root, const PidSet &spared, PidSet *members);

// Stops each process of pids that is neither in spared nor in done (both sealed), adding it to
// done; those this run stopped are held stopped. Whether there was one not in done yet.
bool stop_each(const PidSet &pids, const PidSet &spared, PidSet *done);

#endif
