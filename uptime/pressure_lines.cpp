// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// uptime --pressure: the pressure files of the machine or of the caller's group, read once per
// report, and the CPUs the group may use.
#include "pressure_lines.h"
#include "kelpa.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr const char *resources[] = {"cpu", "memory", "io"};
constexpr size_t WHY_SIZE = KELPA_CGROUP_PATH_SIZE + 256;

// What one report tells: each resource's pressure, and the group's CPUs, or why not.
struct Figures {
    kelpa_pressure pressure[3];
    char why[3][WHY_SIZE];
    kelpa_cpus cpus;
    char why_cpus[WHY_SIZE];
};

// Reads the figures, and tells each that cannot be had on standard error.
void read_figures(bool group, Figures *f)
{
    char dir[KELPA_CGROUP_PATH_SIZE] = "/proc/pressure", why_group[WHY_SIZE] = "";
    static kelpa_cgroup unified;
    if (group) {
        if (cgroup_unified_group(&unified, why_group, sizeof why_group) == 0)
            snprintf(dir, sizeof dir, "%s", unified.dir);
        if (usable_cpus(&f->cpus, f->why_cpus, sizeof f->why_cpus) != 0 && f->why_cpus[0] == '\0')
            snprintf(f->why_cpus, sizeof f->why_cpus, "%s", strerror(errno));
    }
    for (int i = 0; i < 3; ++i) {
        char path[KELPA_CGROUP_PATH_SIZE + 32];
        snprintf(path, sizeof path, group ? "%s/%s.pressure" : "%s/%s", dir, resources[i]);
        f->why[i][0] = '\0';
        if (why_group[0] != '\0')
            snprintf(f->why[i], WHY_SIZE, "%s", why_group);
        else if (pressure_read(path, &f->pressure[i]) != 0)
            snprintf(f->why[i], WHY_SIZE, "%s: %s", path, errno == EINVAL ? "no pressure figures" : strerror(errno));
    }
    // One message for each reason: the group not found is one reason for three files.
    for (int i = 0; i < 3; ++i) {
        mask_control_characters(f->why[i]);
        if (f->why[i][0] != '\0' && (i == 0 || strcmp(f->why[i], f->why[i - 1]) != 0))
            fprintf(stderr, "uptime: %s\n", f->why[i]);
    }
    if (group && f->why_cpus[0] != '\0') {
        mask_control_characters(f->why_cpus);
        fprintf(stderr, "uptime: %s\n", f->why_cpus);
    }
}

bool all_had(bool group, const Figures &f)
{
    return f.why[0][0] == '\0' && f.why[1][0] == '\0' && f.why[2][0] == '\0' && (!group || f.why_cpus[0] == '\0');
}

void print_json_line(const kelpa_pressure_line &line, bool shown)
{
    if (!shown || !line.given)
        fputs("null", stdout);
    else
        printf("{\"avg10\":%.2f,\"avg60\":%.2f,\"avg300\":%.2f,\"total\":%" PRIu64 "}", line.avg10, line.avg60,
               line.avg300, line.total);
}

} // namespace

int quota_decimals(double usable)
{
    int decimals = 2;
    if (usable <= 0 || usable >= 0.01)
        return decimals;
    // The first decimal whose place makes the value 10 or more is its second significant digit;
    // the margin keeps a quota of exactly 0.001 (not exact in binary) at 0.0010.
    for (double scaled = usable * 100; scaled < 10 * (1 - 1e-9) && decimals < 12; scaled *= 10)
        ++decimals;
    return decimals;
}

bool print_pressure_lines(bool group)
{
    Figures f;
    read_figures(group, &f);
    if (group && f.why_cpus[0] != '\0')
        printf("cpus:    not available: %s\n", f.why_cpus);
    else if (group && f.cpus.limited_by == KELPA_CPUS_QUOTA)
        printf("cpus:    %.*f of %d\n", quota_decimals(f.cpus.usable), f.cpus.usable, f.cpus.online);
    else if (group)
        printf("cpus:    %d of %d\n", (int)f.cpus.usable, f.cpus.online);
    for (int i = 0; i < 3; ++i) {
        char label[16], text[256];
        snprintf(label, sizeof label, "%s:", resources[i]);
        if (f.why[i][0] != '\0') {
            printf("%-9snot available: %s\n", label, f.why[i]);
            continue;
        }
        // The machine's "full" line for CPU means nothing: it is left out.
        pressure_format(text, sizeof text, &f.pressure[i], group || i != 0);
        printf("%-9s%s\n", label, text);
    }
    return all_had(group, f);
}

bool print_pressure_keys(bool group)
{
    Figures f;
    read_figures(group, &f);
    fputs(",\"pressure\":{", stdout);
    for (int i = 0; i < 3; ++i) {
        printf("%s\"%s\":", i == 0 ? "" : ",", resources[i]);
        if (f.why[i][0] != '\0') {
            fputs("null", stdout);
            continue;
        }
        fputs("{\"some\":", stdout);
        print_json_line(f.pressure[i].some, true);
        fputs(",\"full\":", stdout);
        print_json_line(f.pressure[i].full, group || i != 0);
        putchar('}');
    }
    fputs("},\"errors\":{", stdout);
    bool first = true;
    for (int i = 0; i < 4; ++i) {
        const char *why = i < 3 ? f.why[i] : group ? f.why_cpus : "";
        if (why[0] == '\0')
            continue;
        printf("%s\"%s\":", first ? "" : ",", i < 3 ? resources[i] : "cpus");
        print_json_string(why, strlen(why));
        first = false;
    }
    putchar('}');
    if (group) {
        static const char *const limits[] = {"none", "quota", "cpuset", "affinity"};
        fputs(",\"cpus\":", stdout);
        if (f.why_cpus[0] != '\0')
            fputs("null", stdout);
        else if (f.cpus.limited_by == KELPA_CPUS_QUOTA)
            printf("{\"usable\":%.*f,\"online\":%d,\"limited_by\":\"quota\"}", quota_decimals(f.cpus.usable),
                   f.cpus.usable, f.cpus.online);
        else
            printf("{\"usable\":%d,\"online\":%d,\"limited_by\":\"%s\"}", (int)f.cpus.usable, f.cpus.online,
                   limits[f.cpus.limited_by]);
    }
    return all_had(group, f);
}

int print_pressure_metrics(FILE *out, const char *const *labels, int count, bool group)
{
    Figures f;
    read_figures(group, &f);
    const kelpa_pressure *pressures[3];
    int missing = 0;
    for (int i = 0; i < 3; ++i) {
        pressures[i] = f.why[i][0] == '\0' ? &f.pressure[i] : nullptr;
        missing += pressures[i] == nullptr;
    }
    // The machine's "full" line for CPU means nothing: it is left out.
    if (!group)
        f.pressure[0].full.given = 0;
    prometheus_pressure(out, labels, count, resources, pressures, 3);
    return missing;
}
