// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group as one unit (--cgroup): its processes, and the files that act on it as a
// whole: cgroup.kill, the freezer (cgroup.freeze and cgroup.events on the unified hierarchy,
// freezer.state on version 1), and whether it still holds a process.
#ifndef TYVAR_CONTROL_GROUP_H
#define TYVAR_CONTROL_GROUP_H

#include "pid_set.h"

#include "kelpa.h"

// Adds the processes of the group and of every group below it, as this PID namespace sees
// them, to *members (unsealed); false where the group's directory cannot be read.
bool read_group_members(const kelpa_cgroup &group, PidSet *members);

// Whether the group can be killed in one write (cgroup.kill, on the unified hierarchy).
bool kill_file_available(const kelpa_cgroup &group);

// Writes cgroup.kill: 0, or the system's error.
int kill_group(const kelpa_cgroup &group);

// Whether the group has a freezer, and whether it is frozen now.
bool freezer_available(const kelpa_cgroup &group);
bool frozen(const kelpa_cgroup &group);

// Freezes the group and waits until it is frozen: 0, or the system's error (ETIME where it did
// not freeze within most_ms milliseconds; it is thawed again then). Until thaw_group, the group
// is thawed at any end of the program, a TERM, INT or HUP included.
int freeze_group(const kelpa_cgroup &group, int most_ms = 5000);
void thaw_group();

// Whether the group or a group below it holds a process.
bool populated(const kelpa_cgroup &group);

// A descriptor that polls POLLPRI when the group's cgroup.events changes (the unified
// hierarchy), or -1 where there is none to watch.
int open_group_events(const kelpa_cgroup &group);

#endif
