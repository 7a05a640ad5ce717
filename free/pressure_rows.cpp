// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --pressure: the memory pressure and the OOM kills, read at each report and written as
// the table's last rows or as the document's last row.
#include "pressure_rows.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

namespace {

// The figures of one report: each had, or why not ("FILE: REASON").
struct Figures {
    // Valid only where why_pressure is empty.
    kelpa_pressure pressure;
    // Valid only where why_kills is empty.
    uint64_t kills;
    // An empty reason means the figure was had; each buffer is sized to hold a cgroup path and a
    // message.
    char why_pressure[KELPA_CGROUP_PATH_SIZE + 256], why_kills[KELPA_CGROUP_PATH_SIZE + 256];
};

// Why path could not be read: the system's message, or what it lacks.
void why_not(char *why, size_t size, const char *path, const char *lacking)
{
    // errno must still be that of the failed read: EINVAL and ENODATA mean the file was read but
    // lacked the figures, so the caller's lacking text stands in for the system's message.
    snprintf(why, size, "%s: %s", path, errno == EINVAL || errno == ENODATA ? lacking : strerror(errno));
}

void read_figures(const PressureSources &sources, Figures *f)
{
    // Both reasons start empty, so a figure read without error counts as had.
    f->why_pressure[0] = f->why_kills[0] = '\0';
    // A reason already found by find_pressure_sources is kept and the pressure file is not opened;
    // the kills file is read in every case.
    if (sources.why_pressure[0] != '\0')
        snprintf(f->why_pressure, sizeof f->why_pressure, "%s", sources.why_pressure);
    else if (pressure_read(sources.pressure, &f->pressure) != 0)
        why_not(f->why_pressure, sizeof f->why_pressure, sources.pressure, "no pressure figures");
    if (oom_kills_read(sources.kills, &f->kills) != 0)
        why_not(f->why_kills, sizeof f->why_kills, sources.kills, "no oom_kill figure");
    // Each reason is masked in place and written to standard error once per report, so the row
    // printed afterwards shows the same masked text.
    for (char *why : {f->why_pressure, f->why_kills})
        if (why[0] != '\0') {
            mask_control_characters(why);
            fprintf(stderr, "free: %s\n", why);
        }
}

void print_json_line(const char *name, const kelpa_pressure_line *line)
{
    // key[3] tells the averages apart: '1' in avg10, '6' in avg60, else avg300; only total starts
    // with 't'.
    for (const char *key : {"avg10", "avg60", "avg300", "total"}) {
        printf(",\"%s_%s\":", name, key);
        if (line == nullptr || !line->given)
            fputs("null", stdout);
        else if (key[0] == 't')
            printf("%" PRIu64, line->total);
        else
            printf("%.2f", key[3] == '1' ? line->avg10 : key[3] == '6' ? line->avg60 : line->avg300);
    }
}

} // namespace

void find_pressure_sources(const kelpa_cgroup *memory_group, bool own, PressureSources *sources)
{
    // Cleared first, because an empty reason is what tells the readers that the pressure path is
    // set; on the early returns below that path is left unset.
    sources->why_pressure[0] = '\0';
    if (memory_group == nullptr) {
        snprintf(sources->pressure, sizeof sources->pressure, "/proc/pressure/memory");
        snprintf(sources->kills, sizeof sources->kills, "/proc/vmstat");
        return;
    }
    // The kills file follows the group's hierarchy: memory.events on the unified one,
    // memory.oom_control on the older one.
    bool unified = memory_group->kind == KELPA_CGROUP_UNIFIED;
    snprintf(sources->kills, sizeof sources->kills, "%s/%s", memory_group->dir,
             unified ? "memory.events" : "memory.oom_control");
    kelpa_cgroup group;
    if (unified) {
        group = *memory_group;
    } else if (own) {
        // On the older hierarchy, the caller's own unified group is looked up instead; if that
        // fails, its reason is left in why_pressure.
        if (cgroup_unified_group(&group, sources->why_pressure, sizeof sources->why_pressure) != 0)
            return;
    } else if (cgroup_resolve_given(memory_group->path, &group) != 0 || group.kind != KELPA_CGROUP_UNIFIED) {
        // A given path must also name a unified group; otherwise pressure has only this reason.
        snprintf(sources->why_pressure, sizeof sources->why_pressure, "%s: no group of this path on the unified hierarchy",
                 memory_group->path);
        return;
    }
    snprintf(sources->pressure, sizeof sources->pressure, "%s/memory.pressure", group.dir);
}

bool print_pressure_rows(const PressureSources &sources)
{
    Figures f;
    read_figures(sources, &f);
    if (f.why_pressure[0] != '\0') {
        printf("Pressure:  not available: %s\n", f.why_pressure);
    } else {
        char text[256];
        pressure_format(text, sizeof text, &f.pressure, 1);
        printf("Pressure:  %s\n", text);
    }
    if (f.why_kills[0] != '\0')
        printf("OOM kills: not available: %s\n", f.why_kills);
    else
        printf("OOM kills: %" PRIu64 "\n", f.kills);
    return f.why_pressure[0] == '\0' && f.why_kills[0] == '\0';
}

bool print_pressure_json_row(const PressureSources &sources, bool first)
{
    Figures f;
    read_figures(sources, &f);
    bool had = f.why_pressure[0] == '\0';
    // The leading comma separates this row from the earlier ones in the document.
    fputs(first ? "{\"type\":\"Pressure\"" : ",{\"type\":\"Pressure\"", stdout);
    print_json_line("some", had ? &f.pressure.some : nullptr);
    print_json_line("full", had ? &f.pressure.full : nullptr);
    fputs(",\"oom_kills\":", stdout);
    if (f.why_kills[0] != '\0')
        fputs("null", stdout);
    else
        printf("%" PRIu64, f.kills);
    // The error key appears only when a figure is missing; when both are missing, the two reasons
    // are joined by "; ".
    if (!had || f.why_kills[0] != '\0') {
        char both[2 * sizeof f.why_pressure + 2];
        snprintf(both, sizeof both, "%s%s%s", f.why_pressure, !had && f.why_kills[0] != '\0' ? "; " : "", f.why_kills);
        fputs(",\"error\":", stdout);
        print_json_string(both, strlen(both));
    }
    putchar('}');
    return had && f.why_kills[0] == '\0';
}

bool print_pressure_metrics(const PressureSources &sources, Exposition &e)
{
    Figures f;
    read_figures(sources, &f);
    bool had = f.why_pressure[0] == '\0';
    const kelpa_pressure *pressures[] = {had ? &f.pressure : nullptr};
    const char *resources[] = {"memory"};
    prometheus_pressure(e.out, e.labels, e.count, resources, pressures, 1);
    // A missing pressure counts as one figure left out.
    e.errors += !had;
    // Missing kills write no family at all and count as one figure left out.
    if (f.why_kills[0] != '\0') {
        ++e.errors;
    } else {
        char text[32];
        snprintf(text, sizeof text, "%" PRIu64, f.kills);
        family(e, "kelpa_oom_kills_total", "counter", "Processes the OOM killer ended.");
        sample(e, "kelpa_oom_kills_total", text);
    }
    return had && f.why_kills[0] == '\0';
}
