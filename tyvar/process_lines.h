// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The lines the selection run and the wait write about a process: the prompt, the verbose
// line, the ID, a failure, a warning, "still running". All share the process line, the four
// fields "%-8s %-8s %5d %-16.16s" (terminal, user, ID, command).
#ifndef TYVAR_PROCESS_LINES_H
#define TYVAR_PROCESS_LINES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Room for a process line: a terminal name of up to 999 bytes, a user name and the rest.
constexpr size_t PROCESS_LINE_SIZE = 1400;

// Formats the process line of a process into line (PROCESS_LINE_SIZE bytes).
void format_process_line(char *line, const char *tty, uid_t uid, int32_t pid, const char *name);

// The answer at a prompt.
enum Reply { REPLY_NO, REPLY_YES, REPLY_ENDED };

// Asks on standard error whether to act on the process of line; a reply beginning with 'y' or
// 'Y' is a yes, and the rest of its line is dropped. At the end of input, writes a line end on
// standard output where end_line.
Reply ask_about(const char *line, bool end_line = true);

// The verbose line of a process acted on, on standard output.
void report_acted(const char *line);

// The ID of a process selected without action, on standard output: "PID", or "PID:INODE" with
// its identity where identified.
void report_id(int32_t pid, bool identified = false, uint64_t identity = 0);

// A failed action on the process of line: the line and the system's message for error, on
// standard error.
void report_failure(const char *line, int error);

// The warning that a listed process could not be found, on standard output (no line end).
void report_not_found(int32_t pid);

// The line that tells how a process waited for ended, on standard output, at once.
void report_ended(const char *line);

// A process still running when the wait is over, on standard error.
void report_still_running(const char *line);

#endif
