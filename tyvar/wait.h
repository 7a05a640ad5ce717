// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until the processes acted on have ended, with further signals on a schedule.
#ifndef TYVAR_WAIT_H
#define TYVAR_WAIT_H

#include "wait_schedule.h"

#include <stdint.h>

// Raises the soft open-file limit to the hard one: a descriptor per process waited for.
void prepare_wait();

// Starts watching a process that the first signal was sent to, until it ends. pidfd is a
// process descriptor for it or -1 (it is taken over); anchor, an open /proc file of it or -1,
// tells whether the process is still the one acted on (the caller keeps it). line is its
// process line (see process_lines.h) or nullptr when no lines are printed; who, where not
// nullptr, names it in the line that tells how it ended ("PID" or "PID (COMMAND)"); report,
// where not -1, is its place in the JSON document, which learns of its further sends and its
// end. A process found gone is not watched (its end is told at once); trouble of the machine
// ends the program.
void watch_process(int32_t pid, int pidfd, int anchor, const char *line, const char *who, int32_t report = -1);

// Waits for the watched processes by the schedule, sending each further signal
// to those still running. With verbose, a signalled process's line goes to standard output;
// with warn or verbose, a failed send gets its line on standard error, and with warn each
// process still running at the end. 1 when one is still running at the end or a further send
// failed, else 0.
int wait_for_watched(const WaitSchedule &schedule, bool verbose, bool warn);

// A control group that the wait ends with, in place of the processes acted on: the wait is over
// once the group holds no process, and each later step acts on the group as a whole.
struct WaitUnit {
    int events;                  // polls POLLPRI when the group's state changes; -1: looked at
    bool (*empty)();             // whether it holds no process now
    int (*act_again)(int signal); // a later step: 0, or the system's error
    void (*tell_left)();         // the lines of the processes it still holds at the end
};

// As wait_for_watched, until unit holds no process: the processes watched only tell how they
// ended. With warn, the processes unit still holds at the end get their lines. 1 when it still
// holds one at the end or a later step failed, else 0.
int wait_for_unit(const WaitSchedule &schedule, const WaitUnit &unit, bool verbose, bool warn);

#endif
