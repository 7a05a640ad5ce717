// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --cgroup and --tree: what a unit's processes really cost, summed over their smaps_rollup
// (resident, proportional, private and proportional swap), as a row of the table or an object of
// the document.
#ifndef KELPA_FREE_PROCESS_ROWS_H
#define KELPA_FREE_PROCESS_ROWS_H

#include "kelpa.h"
#include "metrics.h"

#include <stdint.h>

// The unit whose processes are summed: a control group (and the groups below it), or a process
// and its descendants.
struct ProcessUnit {
    const kelpa_cgroup *group; // nullptr: the tree of root
    int32_t root;
    int unit_shift;            // the report's unit: a shift from bytes, or -1 for the human form
};

// Writes the row "Processes:", or the document's object (after a comma but where first), read now; each process
// whose figures cannot be read is told on standard error. Whether every process was read.
bool print_process_row(const ProcessUnit &unit);
bool print_process_json_row(const ProcessUnit &unit, bool first = false);

// Writes the row's families of the Prometheus text; each process that cannot be read is counted
// as left out.
bool print_process_metrics(const ProcessUnit &unit, Exposition &exposition);

#endif
