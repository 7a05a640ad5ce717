// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --detail: where the memory really is. After the report's rows, a row for each kind of
// memory that hides outside the page cache on this machine: what is truly available, the ZFS
// cache, zswap, each zram device and each pool of huge pages; as rows of the table or objects of
// the document.
#ifndef KELPA_FREE_DETAIL_ROWS_H
#define KELPA_FREE_DETAIL_ROWS_H

#include "kelpa.h"
#include "metrics.h"

#include <stdint.h>

// What the rows are read from and how their figures are written.
struct DetailContext {
    const kelpa_cgroup *group; // the group reported on (-C), or nullptr for the machine
    uint64_t total;            // the report's total memory, in KiB
    uint64_t available;        // the report's available memory, in KiB, or KELPA_NOT_KNOWN
    int unit_shift;            // the report's unit: a shift from bytes, or -1 for the human form
};

// Writes the rows, or the document's objects (each after a comma); each figure that cannot be
// had is told in its row, and as "free: FILE: REASON" on standard error. Whether every figure
// was had.
bool print_detail_rows(const DetailContext &context);
bool print_detail_json_rows(const DetailContext &context);

// Writes the rows' families of the Prometheus text; a row not available is counted as left out.
// Whether every figure was had.
bool print_detail_metrics(const DetailContext &context, Exposition &exposition);

#endif
