// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The monotonic clock that every timed loop of a run is measured on.
#ifndef TYVAR_CLOCK_H
#define TYVAR_CLOCK_H

#include <stdint.h>
#include <time.h>

// The monotonic clock now, in microseconds.
inline int64_t monotonic_us()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

#endif
