// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What became of each process a run selected or was given: the records that the lines about it
// and the JSON document are both written from, and what the run tells of the unit it acted on.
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
    char *line = nullptr;    // its process line, where one was read for the lines or a prompt
    char *who = nullptr;     // how the line of its end names it: "PID (COMMAND)" or "PID"
    bool identified = false; // identity is the process's (PID:INODE)
    uint64_t identity = 0;
    bool described = false;  // the keys below, up to start_time, are known (the document)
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

// The records of a run, in the order the processes were selected or given, and the listed IDs
// that named no process.
struct Records {
    ProcessRecord *list = nullptr;
    int32_t count = 0, room = 0;
    int32_t *missing = nullptr;
    int32_t missing_count = 0, missing_room = 0;
};

// What the run tells of the unit it acted on (--cgroup, --tree).
struct GroupReport {
    const char *kind = nullptr;   // "cgroup" or "tree"; nullptr: no such unit
    const char *path = nullptr;   // the group's directory, or nullptr
    int32_t pid = 0;              // the tree's root, or 0
    const char *method = nullptr; // "kill file", "frozen", "stopped" or "passes"; nullptr: none acted on
    int32_t passes = 0;           // the passes over the members
    int empty = -1;               // whether the group waited for as a whole ended empty; -1: not so waited for
};

#endif
