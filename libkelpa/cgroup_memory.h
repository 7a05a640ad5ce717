// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory a control group may use: which hierarchy accounts the calling process's memory,
// and the figures of a group there, capped at what the machine has.
#ifndef KELPA_CGROUP_MEMORY_H
#define KELPA_CGROUP_MEMORY_H

#include "cgroup_find.h"
#include "kelpa.h"

#include <stddef.h>
#include <stdint.h>

// The calling process's group in the hierarchy that accounts its memory, as cgroup_memory_group
// finds it, with the places made explicit; 0, or -1 with errno and the reason.
int memory_group_at(const CgroupPlaces &at, kelpa_cgroup *group, Why *why);

// The figures of group as cgroup_memory_figures gives them, with the machine's memory report
// read from proc/meminfo; 0, or -1 with errno and the reason.
int group_memory_at(const char *proc, const kelpa_cgroup &group, kelpa_memory *figures, uint64_t *available, Why *why);

// The figures of the calling process's control group, from proc (where self/cgroup,
// self/mountinfo and meminfo are read) and the mount points of mountinfo under prefix:
// meminfo_cgroup_reason with the places made explicit; where available is given, it gets what
// meminfo_cgroup_available gives.
int cgroup_memory_at(const char *proc, const char *prefix, struct kelpa_memory *figures, char *reason,
                     size_t size, uint64_t *available = nullptr);

// Whether the group is the machine's top group, which has no limit of its own: the unified
// root never has memory.max, and only the version-1 root has cgroup.sane_behavior. At the root
// of a control-group namespace a group is confined like any other.
bool machine_top(const kelpa_cgroup &g);

// The group that path names, as cgroup_resolve_memory finds it, with the places made explicit.
int resolve_memory_group_at(const CgroupPlaces &at, const char *path, kelpa_cgroup *out);

#endif
