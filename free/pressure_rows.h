// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --pressure: the memory pressure and the OOM kills of the machine or of the caller's
// control group, as two rows of the table or one row of the document.
#ifndef KELPA_FREE_PRESSURE_ROWS_H
#define KELPA_FREE_PRESSURE_ROWS_H

#include "kelpa.h"
#include "metrics.h"

// Where the rows are read: the files, or why one cannot be had ("FILE: REASON").
struct PressureSources {
    char pressure[KELPA_CGROUP_PATH_SIZE + 32];
    char kills[KELPA_CGROUP_PATH_SIZE + 32];
    char why_pressure[KELPA_CGROUP_PATH_SIZE + 256];
};

// The machine's files where memory_group is nullptr, else those of the group (its unified
// group's memory.pressure, the caller's where own, else the group of the same path on the
// unified hierarchy; memory_group's memory.events or memory.oom_control).
void find_pressure_sources(const kelpa_cgroup *memory_group, bool own, PressureSources *sources);

// Writes the rows "Pressure:" and "OOM kills:", or the document's row (after a comma but where
// first); each figure that cannot be had is told in the row, and as "free: FILE: REASON" on
// standard error. Whether every figure was had.
bool print_pressure_rows(const PressureSources &sources);
bool print_pressure_json_row(const PressureSources &sources, bool first = false);

// Writes the families of the memory pressure and the OOM kills of the Prometheus text; each that
// cannot be had is told on standard error and counted as left out. Whether every figure was had.
bool print_pressure_metrics(const PressureSources &sources, Exposition &exposition);

#endif
