// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process tree as one unit (--tree): a process and its descendants, found through the
// children files of their threads (or the parent fields of every stat line where the kernel
// has none).
#ifndef TYVAR_PROCESS_TREE_H
#define TYVAR_PROCESS_TREE_H

#include "pid_set.h"

#include <stdint.h>

// What reading trees learns once: whether the kernel gives children files, and where it does
// not, the parent of every process.
struct TreeReader {
    int children_files = -1; // -1: not asked yet
    int32_t *parents = nullptr, *children = nullptr; // pair_count pairs, read once
    int32_t pair_count = 0;
};

// Whether process pid exists (as /proc shows it).
bool process_exists(int32_t pid);

// Adds root and its descendants, as they are now, to *members (unsealed).
void read_tree(TreeReader *reader, int32_t root, PidSet *members);

// Adds the children of pid, as they are now, to *children (unsealed).
void read_children(TreeReader *reader, int32_t pid, PidSet *children);

#endif
