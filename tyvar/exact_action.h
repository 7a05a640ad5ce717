// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The signal or the new priority for exactly the process meant, never for a later holder of its
// ID: the one place that signals or renices. It opens a process descriptor, checks that it names
// the process meant, and sends; every signal of a run goes through it (the selection, a unit's
// members, the stops and continues of a tree, kill with an identity or a wait, the later steps),
// but for plain kill's IDs and the restore of a signal handler on the way out (held.h).
#ifndef TYVAR_EXACT_ACTION_H
#define TYVAR_EXACT_ACTION_H

#include "action.h"

#include <stdint.h>

// A process to act on and what tells it apart from a later holder of its ID.
struct Exact {
    int32_t pid;
    int pidfd;  // a process descriptor for it, or -1; one opened by a send is kept here
    int anchor; // a /proc file of it, opened while it was the one meant, or -1
    bool identified = false; // the process is the one whose identity this is (PID:INODE)
    uint64_t identity = 0;
};

// Sends signal to the process only while it is the one meant: through its descriptor, or one
// opened now and confirmed by the anchor; where descriptors are refused (old kernels,
// sandboxes, thread IDs), by ID right after the confirmation, and a process without an anchor
// gets its stat file as one first, so that it can be watched afterwards. An identified process
// gets the signal only through a descriptor whose identity is the one given. 0, or -1 with
// errno set (ESRCH when it has ended, or is not the one identified). The caller closes what
// is left in p.
int signal_exactly(Exact *p, int signal);

// Sets the priority of the process right after its anchor shows it is still the one meant
// (there is no descriptor form of setpriority): 0, or -1 with errno set (ESRCH when it has
// ended).
int renice_exactly(const Exact &p, int priority);

// As signal_exactly, and where the process is stopped and the signal is not one it takes while
// stopped or that stops or continues it (STOP, TSTP, TTIN, TTOU, CONT, 0), sends CONT right
// after it, so that the signal takes effect: *continued tells whether one was sent.
int signal_and_continue(Exact *p, int signal, bool *continued);

// Where the process is stopped and signal, just sent to it, is not one it takes while stopped or
// that stops or continues it, sends CONT, so that the signal takes effect: *continued tells
// whether one was sent.
void continue_if_stopped(Exact *p, int signal, bool *continued);

// Takes action on the process with value (the signal, or the priority): as signal_exactly or
// renice_exactly; listing sends signal 0.
int act_exactly(Exact *p, Action action, int value);

// Closes what is left open in p, but keep (a descriptor the caller holds on to, or -1).
void release_exact(Exact *p, int keep = -1);

#endif
