// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process tree as one unit (--tree): a process and its descendants, as the library finds
// them (through the children files of their threads, or the parent fields of every stat line
// where the kernel has none).
#ifndef TYVAR_PROCESS_TREE_H
#define TYVAR_PROCESS_TREE_H

#include "pid_set.h"

#include <stdint.h>

// Whether process pid exists (as /proc shows it).
bool process_exists(int32_t pid);

// The state letter of pid's stat line, or 0 where it cannot be read (it has ended).
char process_state(int32_t pid);

// Whether process pid exists and has not ended (a zombie has).
bool process_running(int32_t pid);

// Adds root and its descendants, as they are now, to *members (unsealed).
void read_tree(int32_t root, PidSet *members);

// Adds the children of pid, as they are now, to *children (unsealed).
void read_children(int32_t pid, PidSet *children);

#endif
