// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The run's records, and its end.
#include "run.h"
#include "allocation.h"
#include "proc_files.h"
#include "reporter.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>

namespace {

// Descriptors the scan itself may need at once, never taken for watching.
constexpr int RESERVE = 16;

template <typename T> void grow(T **list, int32_t count, int32_t *room)
{
    // The list doubles only when full, starting at 16 entries, so count must never exceed *room.
    if (count < *room)
        return;
    *room = *room == 0 ? 16 : *room * 2;
    *list = (T *)reallocate(*list, sizeof(T) * (size_t)*room);
}

} // namespace

void begin_run(Run &run)
{
    // The namespace check comes first, so every run refuses a foreign /proc, waiting or not.
    refuse_foreign_proc();
    if (!waiting(run.state))
        return;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // Where raising fails, the limit is read again so room reflects the soft limit in force.
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            getrlimit(RLIMIT_NOFILE, &limit);
    }
    rlim_t room = limit.rlim_cur > (rlim_t)INT_MAX ? (rlim_t)INT_MAX : limit.rlim_cur;
    // A soft limit of 1024 raised to a hard 4096 gives 4096 - 16 = 4080 descriptors for watching.
    run.watched.keep_below = (int)room - RESERVE;
}

int32_t keep_record(Run &run, const ProcessRecord &record)
{
    Records &r = run.records;
    grow(&r.list, r.count, &r.room);
    // The record is copied member by member, so its texts now belong to the list and must not be
    // discarded by the caller.
    r.list[r.count] = record;
    return r.count++;
}

void discard(ProcessRecord *record)
{
    free(record->line);
    free(record->who);
    free(record->terminal);
    free(record->command);
    free(record->cmdline);
    *record = ProcessRecord();
}

void note_missing(Run &run, int32_t pid)
{
    Records &r = run.records;
    grow(&r.missing, r.missing_count, &r.missing_room);
    r.missing[r.missing_count++] = pid;
    run.state.reporter->missing(run, pid);
}

int end_run(Run &run, int status)
{
    run.state.reporter->finished(run);
    // A failed action overrides any status given, even 0.
    return run.failed ? 1 : status;
}
