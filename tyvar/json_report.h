// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The run as one JSON document (--json): each process selected, what was done to it and, after a
// wait, how it ended, gathered while the run goes on and written once at its end.
#ifndef TYVAR_JSON_REPORT_H
#define TYVAR_JSON_REPORT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// What became of a process selected.
enum Result { RESULT_DONE, RESULT_FAILED, RESULT_DECLINED, RESULT_LISTED };

// A process as the document tells it. The texts are the report's own copies.
struct ReportedProcess {
    int32_t pid = 0;
    bool identified = false; // identity is the process's (PID:INODE)
    uint64_t identity = 0;
    bool described = false;  // the keys below, up to start_time, are written (tyvar and tezzo)
    uid_t uid = 0;
    char *terminal = nullptr; // nullptr: no terminal
    char *command = nullptr;
    char *cmdline = nullptr;  // nullptr: unreadable
    bool start_known = false;
    double start_time = 0;    // seconds since the epoch
    Result result = RESULT_DONE;
    int error = 0;            // the system's error for a failure, or 0
    bool waited = false;      // acted on in a wait: the keys below are written
    bool ended = false;
    bool how_known = false;
    int status = 0;           // a wait status, where how_known
    struct Send *sent = nullptr;
    uint32_t sent_count = 0;
};

// A later step's signal to a process: when, in seconds from the end of the first sends, and the
// system's error where it failed, else 0.
struct Send {
    int signal;
    double at;
    int error;
};

// Adds a process to the document; returns its index there.
int32_t report_process(const ReportedProcess &process);

// Frees the texts of a process that is not added after all.
void discard(ReportedProcess *process);

// The process at index, to complete what is known of it.
ReportedProcess *reported(int32_t index);

// Records a later step's send to the process at index.
void report_send(int32_t index, int signal, double at, int error);

// Records that the process at index has ended, and how where known (a wait status).
void report_end(int32_t index, bool known, int status);

// Records a listed process ID that could not be found.
void report_missing(int32_t pid);

// Writes the document of tyvar or tezzo: the action ("signal", "priority" or "none") with its
// value, the processes and the IDs not found, on one line.
void print_selection_document(const char *action, int value);

// Writes the document of kill: the signal and the processes, on one line.
void print_kill_document(int signal);

// Writes a signal's name as kill -l gives it, or its number where it has none, as a JSON string.
void print_signal_json(int signal);

#endif
