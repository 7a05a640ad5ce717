// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A run as it goes: what its command line settled, and what it learns on the way (the records of
// the processes it selected, those it watches, the unit it acted on, its counts and failures).
// One record, made where the run begins and handed down by reference.
#ifndef TYVAR_RUN_H
#define TYVAR_RUN_H

#include "process_record.h"
#include "run_state.h"
#include "watchlist.h"

#include <stdint.h>

struct Run {
    const RunState &state;
    Records records;
    Watchlist watched;
    GroupReport group;
    int32_t actions = 0;      // actions done (signals sent, priorities set), failures not counted
    int32_t selected = 0;     // processes selected, whatever became of them
    bool failed = false;      // an action failed for another reason than its process's end
    bool input_ended = false; // standard input ended at a prompt: no further candidate is asked

    explicit Run(const RunState &settled) : state(settled) {}
};

// Begins the run: refuses, with its one line and status 1, a /proc that shows another PID
// namespace; where the run waits, raises the soft open-file limit to the hard one, a descriptor
// per process waited for, and sets how many descriptors may be kept for watching.
void begin_run(Run &run);

// Keeps record (its texts taken over) as the run's next: its index.
int32_t keep_record(Run &run, const ProcessRecord &record);

// Frees the texts of a record that is not kept after all.
void discard(ProcessRecord *record);

// Notes a listed process ID that named no process, and has it told.
void note_missing(Run &run, int32_t pid);

// Ends the run: the reporter finishes, and gives the exit status: status, or 1 where an action
// failed.
int end_run(Run &run, int status);

// Whether the run tells how each process it waited for ended (--outcome, and the document).
inline bool outcomes_told(const RunState &s)
{
    return s.outcome_given || s.json_given;
}

#endif
