// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What became of a process selected or given: the one record that the lines about it and the
// JSON document are both written from.
#ifndef TYVAR_PROCESS_RECORD_H
#define TYVAR_PROCESS_RECORD_H

#include <stdint.h>
#include <sys/types.h>

// What was done to a process.
enum Result { RESULT_DONE, RESULT_FAILED, RESULT_DECLINED, RESULT_LISTED };

// A later step's signal to a process: when, in seconds from the end of the first sends, and the
// system's error where it failed, else 0.
struct Send {
    int signal;
    double at;
    int error;
};

// A process and what became of it. The texts are the record's own copies.
struct ProcessRecord {
    int32_t pid = 0;
    bool identified = false; // identity is the process's (PID:INODE)
    uint64_t identity = 0;
    bool described = false;  // the keys below, up to start_time, are known (tyvar and tezzo)
    uid_t uid = 0;
    char *terminal = nullptr; // nullptr: no terminal
    char *command = nullptr;
    char *cmdline = nullptr;  // nullptr: unreadable
    bool start_known = false;
    double start_time = 0;    // seconds since the epoch
    Result result = RESULT_DONE;
    int error = 0;            // the system's error for a failure, or 0
    bool waited = false;      // acted on in a wait: the keys below are known
    bool ended = false;
    bool how_known = false;
    int status = 0;           // a wait status, where how_known
    Send *sent = nullptr;
    uint32_t sent_count = 0;
    bool continued = false;   // a stopped process was sent CONT after a signal
};

#endif
