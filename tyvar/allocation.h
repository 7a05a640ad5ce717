// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Memory for the run's lists and records: the program cannot go on without it.
#ifndef TYVAR_ALLOCATION_H
#define TYVAR_ALLOCATION_H

#include <stddef.h>

// Ends the program with "No memory." and status 2.
[[noreturn]] void out_of_memory();

// size bytes of fresh memory; ends the program with "No memory." and status 2 when there is none.
void *allocate(size_t size);

// old grown (or shrunk) to size bytes, as realloc does; ends the program as allocate does.
void *reallocate(void *old, size_t size);

// A copy of text; ends the program as allocate does.
char *copy_text(const char *text);

#endif
