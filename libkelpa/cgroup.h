// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory a control group may use, read from places that tests can make up.
#ifndef KELPA_CGROUP_H
#define KELPA_CGROUP_H

#include "kelpa.h"

// The figures of the calling process's control group, from proc (where self/cgroup,
// self/mountinfo and meminfo are read) and the mount points of mountinfo under prefix:
// meminfo_cgroup with the places made explicit.
int cgroup_memory_at(const char *proc, const char *prefix, struct kelpa_memory *figures);

#endif
