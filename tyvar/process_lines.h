// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The lines a run writes about the processes as it goes, one of its two reporters (reporter.h):
// the verbose line, the ID, a failure, the warning of an ID not found, "still running", the line
// of an end; and the prompt. All share the process line (candidate.h).
#ifndef TYVAR_PROCESS_LINES_H
#define TYVAR_PROCESS_LINES_H

#include "reporter.h"

// The answer at a prompt.
enum Reply { REPLY_NO, REPLY_YES, REPLY_ENDED };

// Asks on standard error whether to act on the process of line; a reply beginning with 'y' or
// 'Y' is a yes, and the rest of its line is dropped.
Reply ask_about(const char *line);

// The reporter of the lines.
extern const Reporter line_reporter;

#endif
