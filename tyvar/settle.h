// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// One way from a process selected to its report: what is told of it is read while it is held,
// the prompt asked where asked, the action taken exactly, and the process settled: its record
// kept, its wait begun, and the reporter told.
#ifndef TYVAR_SETTLE_H
#define TYVAR_SETTLE_H

#include "exact_action.h"

#include <stdint.h>

struct Run;
struct Scan;
struct Candidate;
struct ProcessRecord;

// What becomes of a stopped process that is signalled while the run waits: it is continued so
// that the signal can end it, or it is left stopped for its tree to be continued as a whole.
enum StoppedProcess { CONTINUE_STOPPED, LEAVE_STOPPED };

// Acts on the held candidate that matched, after the prompt where asked, and settles it. A
// member of a unit first found at a later step of the wait (step_signal not -1) gets that step's
// signal, recorded as its one send.
void take_action(Run &run, Scan &scan, Candidate &c, StoppedProcess stopped, int step_signal = -1);

// Reads, while the candidate is held, what is told of it into *record (the reporter's choice),
// and its identity where the document or the IDs tell it; false when it ended meanwhile.
bool read_told(Run &run, Scan &scan, Candidate &c, ProcessRecord *record);

// Reads what is told of the held candidate and probes it (signal 0, through a descriptor it
// keeps) for an action of its group as a whole: true with *record and *pidfd (taken over) where
// it is held for that action, having answered (or answered EPERM: it exists, and the action will
// be told as failed for it); false where it ended.
bool probe_to_hold(Run &run, Scan &scan, Candidate &c, ProcessRecord *record, int *pidfd);

// Settles a process acted on (record->error set; its texts taken over): its record kept, its
// wait begun where the run waits (e->pidfd taken over, e->anchor only looked at), the reporter
// told; counts it.
void settle(Run &run, ProcessRecord *record, Exact *e);

#endif
