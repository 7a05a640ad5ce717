// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The Processes row: a unit's processes read once each, their figures summed.
#include "process_rows.h"
#include "figures.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The sums over the processes read, in KiB, and how many were read and could not be.
struct Sums {
    int32_t count = 0, unreadable = 0;
    Wide rss = {0, 0}, pss = {0, 0}, uss = {0, 0}, swap = {0, 0};
};

int compare_ids(const void *a, const void *b)
{
    int32_t x = *(const int32_t *)a, y = *(const int32_t *)b;
    return x < y ? -1 : x > y;
}

// The unit's processes as they are now, each once, into *pids; *hidden counts those this PID
// namespace cannot see.
void read_members(const ProcessUnit &unit, kelpa_pids *pids, int32_t *hidden)
{
    int result = unit.group != nullptr ? cgroup_members(unit.group, pids, hidden) : process_descendants(unit.root, pids);
    if (result != 0 && errno == ENOMEM) {
        fputs("No memory.\n", stderr);
        exit(2);
    }
    qsort(pids->ids, (size_t)pids->count, sizeof *pids->ids, compare_ids);
    int32_t kept = 0;
    for (int32_t i = 0; i < pids->count; ++i)
        if (kept == 0 || pids->ids[kept - 1] != pids->ids[i])
            pids->ids[kept++] = pids->ids[i];
    pids->count = kept;
}

// Reads each process once: a process that ends meanwhile is left out without a word, a kernel
// thread counts with nothing of its own, and one that cannot be read otherwise is told and left
// out of the sums.
Sums read_sums(const ProcessUnit &unit)
{
    Sums sums;
    kelpa_pids pids = {nullptr, 0, 0};
    int32_t hidden = 0;
    read_members(unit, &pids, &hidden);
    for (int32_t i = 0; i < pids.count; ++i) {
        kelpa_rollup r;
        if (smaps_rollup_read(pids.ids[i], &r) != 0) {
            if (errno == ESRCH)
                continue;
            fprintf(stderr, "free: /proc/%d/smaps_rollup: %s\n", pids.ids[i],
                    errno == EINVAL ? "no Rss and Pss figures" : strerror(errno));
            ++sums.unreadable;
            continue;
        }
        ++sums.count;
        sums.rss = plus(sums.rss, {0, r.rss});
        sums.pss = plus(sums.pss, {0, r.pss});
        sums.uss = plus(sums.uss, {0, r.uss});
        sums.swap = plus(sums.swap, {0, r.swap});
    }
    free(pids.ids);
    if (hidden > 0) {
        char dir[KELPA_CGROUP_PATH_SIZE];
        snprintf(dir, sizeof dir, "%s", unit.group->dir);
        mask_control_characters(dir);
        fprintf(stderr, "free: %s: %d processes outside this PID namespace\n", dir, hidden);
        sums.unreadable += hidden;
    }
    return sums;
}

// Writes a figure in KiB in the report's unit (the human form in bytes where json).
void print_figure(const ProcessUnit &unit, Wide kib, bool json)
{
    char text[figure_text_size];
    if (unit.unit_shift < 0 && !json)
        format_human(kib, text);
    else
        format_decimal(scale(kib, unit.unit_shift < 0 ? 0 : unit.unit_shift), text);
    fputs(text, stdout);
}

// Writes the four sums, each after its name: "  rss N" in the table, ",\"rss\":N" in the document.
void print_sums(const ProcessUnit &unit, const Sums &s, bool json)
{
    const char *names[] = {"rss", "pss", "uss", "swap"};
    const Wide figures[] = {s.rss, s.pss, s.uss, s.swap};
    for (int i = 0; i < 4; ++i) {
        printf(json ? ",\"%s\":" : "  %s ", names[i]);
        print_figure(unit, figures[i], json);
    }
}

} // namespace

bool print_process_row(const ProcessUnit &unit)
{
    Sums s = read_sums(unit);
    printf("Processes:  count %d", s.count);
    print_sums(unit, s, false);
    if (s.unreadable > 0)
        printf("  unreadable %d", s.unreadable);
    putchar('\n');
    return s.unreadable == 0;
}

bool print_process_json_row(const ProcessUnit &unit, bool first)
{
    Sums s = read_sums(unit);
    printf("%s{\"type\":\"Processes\",\"count\":%d", first ? "" : ",", s.count);
    print_sums(unit, s, true);
    printf(",\"unreadable\":%d}", s.unreadable);
    return s.unreadable == 0;
}

bool print_process_metrics(const ProcessUnit &unit, Exposition &e)
{
    Sums s = read_sums(unit);
    Wide count = {0, (uint64_t)s.count}, unreadable = {0, (uint64_t)s.unreadable};
    gauge(e, "kelpa_processes", "Processes of the unit read for the sums.", &count);
    const struct {
        const char *name, *help;
        Wide kib;
    } sums[] = {{"kelpa_processes_rss_bytes", "Resident memory of the unit's processes, each shared page once per process.",
                 s.rss},
                {"kelpa_processes_pss_bytes", "Proportional memory of the unit's processes, each shared page divided "
                                              "among those that map it.", s.pss},
                {"kelpa_processes_uss_bytes", "Private memory of the unit's processes.", s.uss},
                {"kelpa_processes_swap_bytes", "Proportional swap of the unit's processes.", s.swap}};
    for (const auto &sum : sums) {
        Wide bytes = scale(sum.kib, 0);
        gauge(e, sum.name, sum.help, &bytes);
    }
    gauge(e, "kelpa_processes_unreadable", "Processes of the unit whose figures could not be read.", &unreadable);
    e.errors += s.unreadable;
    return s.unreadable == 0;
}
