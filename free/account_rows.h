// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --account: where every byte of the memory went, in parts that do not overlap, what they
// leave of the total, and the total; of the machine or of a control group, as rows of the
// table or as the document's object.
#ifndef KELPA_FREE_ACCOUNT_ROWS_H
#define KELPA_FREE_ACCOUNT_ROWS_H

#include "kelpa.h"
#include "metrics.h"

// What an account is read from and how its figures are written.
struct AccountContext {
    const kelpa_cgroup *group; // the group (-C, --cgroup), or nullptr for the machine
    int unit_shift;            // the report's unit: a shift from bytes, or -1 for the human form
};

// Reads the account now: true with before and its rows written (the document's object, where
// json), each part that cannot be had told in its row and as "free: FILE: REASON" on standard
// error (*all_had false then). False where the account cannot be read at all, its reason told
// ("free: /proc/meminfo: no NAME figure", or the group's, as -C tells it) and nothing written.
bool print_account(const AccountContext &context, bool json, const char *before, bool *all_had);

// Writes the account's families of the Prometheus text: each part (not those inside another) and
// what they leave; a part that cannot be had, or the account where it cannot be read at all, is
// told and counted as left out. Whether every figure was had.
bool print_account_metrics(const AccountContext &context, Exposition &exposition);

#endif
