// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Sets of process IDs, kept as sorted arrays.
#include "pid_set.h"
#include "allocation.h"

#include <algorithm>

void add_pid(PidSet *set, int32_t pid)
{
    if (set->count == set->room) {
        set->room = set->room == 0 ? 64 : set->room * 2;
        set->ids = (int32_t *)reallocate(set->ids, sizeof(int32_t) * (size_t)set->room);
    }
    set->ids[set->count++] = pid;
}

void seal(PidSet *set)
{
    std::sort(set->ids, set->ids + set->count);
    set->count = (int32_t)(std::unique(set->ids, set->ids + set->count) - set->ids);
}

bool holds(const PidSet &set, int32_t pid)
{
    return std::binary_search(set.ids, set.ids + set.count, pid);
}

void clear(PidSet *set)
{
    set->count = 0;
}
