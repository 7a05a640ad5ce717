// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The run as one JSON document (--json), one of its two reporters (reporter.h): each process
// selected, what was done to it and, after a wait, how it ended, written once at the run's end;
// and kill -l's documents.
#ifndef TYVAR_JSON_REPORT_H
#define TYVAR_JSON_REPORT_H

#include "reporter.h"

// The reporter of the document: kill's (the signal and the processes) or tyvar's and tezzo's
// (the action with its value, the processes, the IDs not found and the unit), on one line.
extern const Reporter document_reporter;

#endif
