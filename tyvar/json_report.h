// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The run as one JSON document (--json): each process selected, what was done to it and, after a
// wait, how it ended, gathered while the run goes on and written once at its end.
#ifndef TYVAR_JSON_REPORT_H
#define TYVAR_JSON_REPORT_H

#include "exact_action.h"
#include "process_record.h"

#include <stdint.h>

// Adds a process to the document; returns its index there.
int32_t report_process(const ProcessRecord &process);

// Frees the texts of a process that is not added after all.
void discard(ProcessRecord *process);

// The process at index, to complete what is known of it.
ProcessRecord *reported(int32_t index);

// Records a later step's send to the process at index.
void report_send(int32_t index, int signal, double at, int error);

// Records that the process at index, found stopped, was sent CONT after a signal.
void report_continued(int32_t index);

// Records that an action on the process pid failed after it was recorded (error: the system's
// error), where it is in the document.
void report_failed_later(int32_t pid, int error);

// Records that the process at index has ended, and how where known (a wait status).
void report_end(int32_t index, bool known, int status);

// Records a listed process ID that could not be found.
void report_missing(int32_t pid);

// What the document tells of the group a run acted on as one unit (--cgroup, --tree).
struct GroupReport {
    const char *kind = nullptr;   // "cgroup" or "tree"; nullptr: no such unit
    const char *path = nullptr;   // the group's directory, or nullptr
    int32_t pid = 0;              // the tree's root, or 0
    const char *method = nullptr; // "kill file", "frozen", "stopped" or "passes"; nullptr: none acted on
    int32_t passes = 0;           // the passes over the members
};

// Records the unit of the run (the texts must live as long as the run).
void report_group(const GroupReport &group);

// Records whether the group waited for as a whole was empty at the end.
void report_group_empty(bool empty);

// Writes the document of tyvar or tezzo: the action with its value, the processes and the IDs
// not found, on one line.
void print_selection_document(Action action, int value);

// Writes the document of kill: the signal and the processes, on one line.
void print_kill_document(int signal);

// Writes the document of kill -l and kill -L: every signal kill -l names, in its order.
void print_signals_document();

// Writes the document of kill -l SIGNAL: the signal's number and name.
void print_signal_document(int signal);

// Writes a signal's name as kill -l gives it, or its number where it has none, as a JSON string.
void print_signal_json(int signal);

#endif
