// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until what a run acted on has ended, with further signals on the schedule of its
// wait option: the processes it watches, or a control group that must hold none.
#ifndef TYVAR_WAIT_H
#define TYVAR_WAIT_H

struct Run;

// Waits for the run's watched processes by its schedule, sending each later step's signal to
// those still running; each send and each process left at the end is told. 1 when one is still
// running at the end or a later send failed, else 0.
int wait_for_processes(Run &run);

// A control group that a wait ends with, in place of the processes acted on: the wait is over
// once it holds no process, and each later step acts on it as a whole.
struct GroupWait {
    int events;                             // polls POLLPRI when its state changes; -1: looked at
    void *unit;                             // what the functions below are asked about
    bool (*empty)(void *unit);              // whether it holds no process now
    int (*act_again)(void *unit, int signal); // a later step: 0, or the system's error
    void (*tell_left)(void *unit);          // tells the processes it still holds at the end
};

// As wait_for_processes, until the group holds no process: the processes watched only tell how
// they ended. 1 when it still holds one at the end or a later step failed, else 0.
int wait_for_group(Run &run, const GroupWait &group);

#endif
