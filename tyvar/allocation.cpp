// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Memory for the run's lists and records, or the end of the program with its message.
#include "allocation.h"
#include "finish.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void out_of_memory()
{
    fputs("No memory.\n", stderr);
    finish(2);
}

void *allocate(size_t size)
{
    void *memory = malloc(size);
    if (memory == nullptr)
        out_of_memory();
    return memory;
}

void *reallocate(void *old, size_t size)
{
    void *memory = realloc(old, size);
    if (memory == nullptr)
        out_of_memory();
    return memory;
}

char *copy_text(const char *text)
{
    char *copy = strdup(text);
    if (copy == nullptr)
        out_of_memory();
    return copy;
}
