// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group as one unit (--cgroup): its processes, and the files that act on it as a
// whole: cgroup.kill, the freezer (cgroup.freeze and cgroup.events on the unified hierarchy,
// freezer.state on version 1), and whether it still holds a process. Every file is reached
// through the group's directory held open, so that a rename cannot lose the group.
#ifndef TYVAR_CONTROL_GROUP_H
#define TYVAR_CONTROL_GROUP_H

#include "pid_set.h"

#include "kelpa.h"

#include <stdint.h>

// A control group opened for a run.
struct OpenGroup {
    int dir = -1;               // its directory
    int events = -1;            // its cgroup.events (the unified hierarchy), or -1
    bool unified = false;       // on the unified hierarchy, else version 1
    bool threaded = false;      // a threaded group: read by its threads, never killed nor frozen whole
    const char *name = nullptr; // the group as given, masked, for messages
    const char *path = nullptr; // its directory as found, for the paths of its files in messages
};

// Opens the group that found names, given as text: false with errno set. On the unified
// hierarchy its cgroup.events is opened too: it polls POLLPRI at each change of the group's state.
bool open_group(const kelpa_cgroup &found, const char *text, OpenGroup *group);

// Adds the processes of the group and of every group below it, as this PID namespace sees them,
// to *members (unsealed): in a threaded group each thread's process, once. *hidden (where not
// nullptr) counts the entries this namespace cannot see (listed as 0). A group removed meanwhile
// holds none; one whose lists cannot be read for another reason ends the program, the file and
// the reason told (trouble of the machine is never an empty group).
void read_group_members(const OpenGroup &group, PidSet *members, int32_t *hidden = nullptr);

// Whether the group can be killed in one write (cgroup.kill, on the unified hierarchy).
bool kill_file_available(const OpenGroup &group);

// Writes cgroup.kill: 0, or the system's error.
int kill_group(const OpenGroup &group);

// Whether the group has a freezer, and whether it is frozen now.
bool freezer_available(const OpenGroup &group);
bool frozen(const OpenGroup &group);

// Freezes the group and waits until it is frozen: 0, or the system's error (ETIME where it did
// not freeze within most_ms milliseconds; it is thawed again then). The group is held frozen
// (held.h) until thaw_held, so that every way out of the program thaws it.
int freeze_group(const OpenGroup &group, int most_ms = 5000);

// Whether the group or a group below it holds a process.
bool populated(const OpenGroup &group);

#endif
