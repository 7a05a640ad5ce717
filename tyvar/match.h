// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The questions that select a candidate: owner, terminal, command name, age and command line.
// Each is true where its criterion was not given, and reads only what it needs.
#ifndef TYVAR_MATCH_H
#define TYVAR_MATCH_H

#include "candidate.h"

// Prepares the age questions: the clock now, from /proc/uptime, and the asked ages in ticks.
void prepare_ages();

// Prepares the pattern questions: the processes that started this one, up to the first process
// of its PID namespace, which a pattern never selects (their command lines hold it by
// construction: a shell, sudo, timeout), nor a group or a tree ever stops; found once.
void prepare_patterns();

// Whether pid is one of the processes that started this one (prepare_patterns found them).
bool started_this(int32_t pid);

// Whether owner is one of the user criteria.
bool uid_listed(uid_t owner);

// Whether the owner of the held file is one of the user criteria: the ID may have passed to a
// process of another owner since the directory was asked.
bool owner_matches(Candidate *c);

// Whether the candidate's terminal is one of the terminal criteria.
bool terminal_matches(const Candidate &c);

// Whether the candidate's command name is one of the command criteria; a criterion longer
// than the kernel keeps matches by its first bytes and the full name.
bool command_matches(const Candidate &c);

// Whether the candidate's age lies within what --older and --younger ask.
bool age_matches(Candidate *c);

// Whether the candidate's whole command line, its arguments joined by blanks after trailing NUL
// bytes are dropped, holds a match of one of the --cmdline patterns; never for an ancestor.
bool pattern_matches(const Candidate &c);

#endif
