// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// How a run tells what became of the processes, chosen once where its command line is read: as
// lines while it goes (process_lines.h) or as one JSON document at its end (json_report.h). The
// run calls the one it was given and never asks which.
#ifndef TYVAR_REPORTER_H
#define TYVAR_REPORTER_H

#include <stdint.h>

struct Run;
struct Scan;
struct Candidate;
struct ProcessRecord;

struct Reporter {
    // Reads, while the candidate is held, what is told of it into *record (its line where a
    // line or a prompt needs it, its description for the document); false when it ended meanwhile.
    bool (*describe)(Run &run, Scan &scan, Candidate &c, ProcessRecord *record);
    // Standard input ended at a prompt.
    void (*prompt_ended)(Run &run);
    // The process of record index was selected, and acted on, declined or listed.
    void (*selected)(Run &run, int32_t index);
    // A later step of the wait was sent to it: the last send of its record.
    void (*sent)(Run &run, int32_t index);
    // It has ended: how, where known, is in its record.
    void (*ended)(Run &run, int32_t index);
    // It still runs at the end of the wait.
    void (*left)(Run &run, int32_t index);
    // A process of the group waited for as a whole still runs at the end of the wait.
    void (*left_member)(Run &run, int32_t pid);
    // An action on process pid failed after it was told (its error).
    void (*failed_later)(Run &run, int32_t pid, int error);
    // A listed process ID names no process.
    void (*missing)(Run &run, int32_t pid);
    // The run is over.
    void (*finished)(Run &run);
    // kill -l (kill -L where table) alone: the signals kill -l names, in its order.
    void (*signals)(bool table);
    // kill -l TEXT...: the signals the texts name (a number, a name, or an exit status); the
    // exit status.
    int (*named_signals)(int count, char **texts);
};

#endif
