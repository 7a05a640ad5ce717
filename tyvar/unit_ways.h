// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The ways of acting on a unit: one write of cgroup.kill, the freezer, the tree stopped from its
// root down, or passes until no new member appears; and a group's later steps, the same way.
#ifndef TYVAR_UNIT_WAYS_H
#define TYVAR_UNIT_WAYS_H

struct Unit;

// Acting on a unit at first: a member that matches is signalled as
// it stands, continued after the signal where it is stopped and waited for.
void act_by_kill_file(Unit &u);
void act_frozen(Unit &u);
void act_on_stopped_tree(Unit &u);
void act_in_passes(Unit &u);

// A later step of the wait on a group: acted on again, the same way as the first time for this
// signal. 0, or the system's error.
int act_on_group_again(Unit &u, int signal);

// A later step of the wait on a tree: the tree as it is now, from its root and from each process
// acted on that still runs (which its parent's end may have taken out of it), stopped from there
// down where the signal changes something, as at first; the processes acted on get the step's
// signal, each told, and new members that match get it too. 0, or EIO where a send failed.
int act_on_tree_again(Unit &u, int signal);

// Whether the tree still holds a process (the processes acted on, where other criteria are
// given), each told as still running.
bool tell_tree_left(Unit &u);

#endif
