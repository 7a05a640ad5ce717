// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory a control group may use, read from places that tests can make up, and the
// readers of the control-group texts it is made of.
#ifndef KELPA_CGROUP_H
#define KELPA_CGROUP_H

#include "kelpa.h"

#include <stddef.h>
#include <stdint.h>

// The longest path a hierarchy's places may have, with the terminator.
constexpr size_t CGROUP_PATH_SIZE = 4096;

// Where a hierarchy is mounted and the calling process's group in it.
struct Hierarchy {
    bool found = false;
    char group[CGROUP_PATH_SIZE] = ""; // the group's path, from /proc/self/cgroup
    char top[CGROUP_PATH_SIZE] = "";   // the mount point: the top of what can be seen
    char dir[CGROUP_PATH_SIZE] = "";   // the group's directory under it
    bool root_group = false;           // the group is the root of what its mount shows
    bool outside = false;              // mounted, but the group lies outside what the mounts show
};

// Reads the text of /proc/self/cgroup: the group of the unified hierarchy, and the one of the
// version-1 hierarchy that holds the memory controller (found set where there is one).
void parse_cgroup_groups(const char *text, Hierarchy *unified, Hierarchy *v1);

// Reads the text of /proc/self/mountinfo: where each hierarchy found is mounted so that its
// group is visible, the topmost mount where others are stacked over it; prefix goes before
// every mount point. found stays set only for a hierarchy mounted so. False without memory.
bool parse_cgroup_mounts(const char *text, const char *prefix, Hierarchy *unified, Hierarchy *v1);

// Reads a decimal number that is all of text but a final line end ("max", the greatest
// number, where max_allowed); false when the text is anything else.
bool parse_cgroup_number(const char *text, uint64_t *value, bool max_allowed);

// The value of key in the "key value" lines of a memory.stat text; false when it is absent or
// no number.
bool parse_cgroup_stat(const char *text, const char *key, uint64_t *value);

// The figures of the calling process's control group, from proc (where self/cgroup,
// self/mountinfo and meminfo are read) and the mount points of mountinfo under prefix:
// meminfo_cgroup_reason with the places made explicit; where available is given, it gets what
// meminfo_cgroup_available gives.
int cgroup_memory_at(const char *proc, const char *prefix, struct kelpa_memory *figures, char *reason,
                     size_t size, uint64_t *available = nullptr);

#endif
