// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until what a run acted on has ended, with further signals on the schedule of its
// wait option: the processes it watches, or a control group that must hold none.
#ifndef TYVAR_WAIT_H
#define TYVAR_WAIT_H

#include <stddef.h>

struct Run;

// Waits for the run's watched processes by its schedule, sending each later step's signal to
// those still running; each send and each process left at the end is told. 1 when one is still
// running at the end or a later send failed, else 0.
int wait_for_processes(Run &run);

// A unit that a wait acts on at each later step, in place of the processes acted on: a control
// group waited for until it holds no process, or a tree waited for through the processes acted on.
struct GroupWait {
    int events;                             // polls POLLPRI when its state changes; -1: looked at
    void *unit;                             // what the functions below are asked about
    bool (*empty)(void *unit);              // whether it holds no process now; nullptr: once every
                                            // process watched has ended
    int (*act_again)(void *unit, int signal); // a later step: 0, or the system's error
    bool (*tell_left)(void *unit);          // tells the processes it still holds at the end: any?
    bool tells_sends;                       // act_again tells each process's send itself
};

// As wait_for_processes, until the unit holds no process: the processes watched only tell how
// they ended. 1 when it still holds one at the end or a later step failed, else 0.
int wait_for_group(Run &run, const GroupWait &group);

// A later step's signal to every process watched that still runs, each send recorded and told;
// where continuing, each one stopped is sent CONT after it, so that the signal takes effect. 1
// when a send failed for another reason than the process's end, else 0.
int send_step(Run &run, int signal, bool continuing);

// Sends CONT to each process watched that still runs and is stopped, where signal (just sent to
// it) needs it running to take effect: a member stopped before its unit was acted on, as -p
// continues a process.
void continue_watched(Run &run, int signal);

// The seconds since the first sends of the run ended: when a later step's send is told to be.
double since_first_sends(const Run &run);

#endif
