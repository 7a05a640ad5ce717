// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The wait option and its schedule: "--wait" waits without end; "--wait=T1/SIG1/T2/.../Tn"
// waits T1 seconds, sends SIG1 to the processes still running, waits T2, and so on, and gives
// up after Tn.
#ifndef TYVAR_WAIT_SCHEDULE_H
#define TYVAR_WAIT_SCHEDULE_H

#include "run_state.h"

#include <stdint.h>

// The longest wait a schedule may give for one step, in milliseconds.
constexpr uint64_t LONGEST_STEP_MS = 1000000ull * 1000;

// Whether arg is the wait option: exactly "--wait", or "--wait=" and a schedule.
bool is_wait_option(const char *arg);

// Parses a schedule text (what follows "--wait="): times of digits with up to three decimals,
// above 0 and at most 1000000 seconds, between them signal names or numbers. The steps are
// allocated to fit the text. False, with *schedule untouched, when the text is not one.
bool parse_wait_schedule(const char *text, WaitSchedule *schedule);

// Reads a wait option (is_wait_option holds) into *schedule; when its schedule is bad, writes
// "ERROR: bad wait schedule" with the text after '=' on standard error and gives false.
bool read_wait_option(const char *arg, WaitSchedule *schedule);

#endif
