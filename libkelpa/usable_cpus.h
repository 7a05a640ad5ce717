// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The CPUs a control group may use, with the places and the machine made explicit for tests.
#ifndef KELPA_USABLE_CPUS_H
#define KELPA_USABLE_CPUS_H

#include "cgroup_find.h"
#include "kelpa.h"

// As usable_cpus, reading the caller's groups at at, for a machine of online CPUs and an
// affinity mask of affinity CPUs (0 where it is not known).
int usable_cpus_at(const CgroupPlaces &at, int online, int affinity, kelpa_cpus *out, Why *why);

#endif
