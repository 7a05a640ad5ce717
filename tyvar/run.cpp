// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The run's records, and its end.
#include "run.h"
#include "allocation.h"
#include "reporter.h"

#include <stdlib.h>

namespace {

template <typename T> void grow(T **list, int32_t count, int32_t *room)
{
    if (count < *room)
        return;
    *room = *room == 0 ? 16 : *room * 2;
    *list = (T *)reallocate(*list, sizeof(T) * (size_t)*room);
}

} // namespace

int32_t keep_record(Run &run, const ProcessRecord &record)
{
    Records &r = run.records;
    grow(&r.list, r.count, &r.room);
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
    return run.failed ? 1 : status;
}
