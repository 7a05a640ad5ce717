// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process's stat line: "pid (name) state ppid pgrp session tty ... threads 0 start ...".
#ifndef TYVAR_STAT_TEXT_H
#define TYVAR_STAT_TEXT_H

#include <stdint.h>

// Finds the command name and the terminal field in a terminated stat text. The name runs from
// after the first '(' to the last ')', which is overwritten with a terminator; the terminal
// field comes after the fifth space from there. False, with the text untouched, when the text
// lacks either parenthesis or is cut short before the terminal field.
bool parse_stat_text(char *text, char **name, int32_t *tty);

// What a whole stat text tells of a process's life: its state letter (field 3), its number of
// live threads (field 20) and its start in clock ticks after boot (field 22). False when the
// text lacks the name's ')' or is cut short before field 22.
bool parse_stat_life(const char *text, char *state, int64_t *threads, uint64_t *start);

// What a whole stat text tells of a process's end: its state letter (field 3), its start in
// clock ticks after boot (field 22) and its exit code (field 52, a wait status, meaningful once
// it is a zombie). False when the text lacks the name's ')' or is cut short before field 52.
bool parse_stat_exit(const char *text, char *state, uint64_t *start, int *exit_code);

// The parent's process ID (field 4) of a terminated stat text; false when the text lacks the
// name's ')', is cut short before field 4, or holds no process ID there.
bool parse_stat_parent(const char *text, int32_t *parent);

#endif
