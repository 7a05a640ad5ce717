// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Pressure stall figures and OOM kills: the texts of the pressure files and of the counters
// that count the kills, read and written as the reports show them.
#include "cgroup_find.h"
#include "kelpa.h"
#include "whole_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Reads one average "name=NUMBER" at *p, moving past it; false where it is not there. An
// average is a share of time in percent: from 0 to 100.
bool read_average(const char **p, const char *name, double *value)
{
    size_t length = strlen(name);
    while (**p == ' ')
        ++*p;
    if (strncmp(*p, name, length) != 0 || (*p)[length] != '=')
        return false;
    const char *start = *p + length + 1;
    char *end;
    if (*start < '0' || *start > '9')
        return false;
    *value = strtod(start, &end);
    *p = end;
    return *value >= 0 && *value <= 100;
}

// Reads the rest of a pressure line after its "some" or "full"; false where it is damaged.
bool read_pressure_line(const char *p, kelpa_pressure_line *line)
{
    if (!read_average(&p, "avg10", &line->avg10) || !read_average(&p, "avg60", &line->avg60) ||
        !read_average(&p, "avg300", &line->avg300))
        return false;
    while (*p == ' ')
        ++p;
    if (strncmp(p, "total=", 6) != 0 || p[6] < '0' || p[6] > '9')
        return false;
    char *end;
    errno = 0;
    unsigned long long total = strtoull(p + 6, &end, 10);
    if (errno != 0 || (*end != '\n' && *end != '\0'))
        return false;
    line->total = total;
    line->given = 1;
    return true;
}

int write_line(char *buf, size_t size, const char *name, const kelpa_pressure_line &line)
{
    return snprintf(buf, size, "%s avg10=%.2f avg60=%.2f avg300=%.2f", name, line.avg10, line.avg60, line.avg300);
}

} // namespace

int pressure_parse(const char *text, kelpa_pressure *pressure)
{
    memset(pressure, 0, sizeof *pressure);
    for (const char *line = text; *line != '\0';) {
        kelpa_pressure_line *into = strncmp(line, "some ", 5) == 0   ? &pressure->some
                                    : strncmp(line, "full ", 5) == 0 ? &pressure->full
                                                                     : nullptr;
        if (into == nullptr || into->given || !read_pressure_line(line + 5, into)) {
            errno = EINVAL;
            return -1;
        }
        const char *next = strchr(line, '\n');
        line = next != nullptr ? next + 1 : line + strlen(line);
    }
    // Every pressure file has its "some" line; one without it is damaged.
    if (!pressure->some.given) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

int pressure_read(const char *path, kelpa_pressure *pressure)
{
    char text[512];
    if (read_small_file(path, text, sizeof text) < 0)
        return -1;
    return pressure_parse(text, pressure);
}

int pressure_format(char *buf, size_t size, const kelpa_pressure *pressure, int with_full)
{
    char some[128] = "", full[128] = "";
    if (pressure->some.given)
        write_line(some, sizeof some, "some", pressure->some);
    if (pressure->full.given && with_full)
        write_line(full, sizeof full, "full", pressure->full);
    return snprintf(buf, size, "%s%s%s", some, some[0] != '\0' && full[0] != '\0' ? "  " : "", full);
}

int oom_kills_parse(const char *text, uint64_t *kills)
{
    if (parse_cgroup_stat(text, "oom_kill", kills))
        return 0;
    errno = ENODATA;
    return -1;
}

int oom_kills_read(const char *path, uint64_t *kills)
{
    return parse_whole_file(path, oom_kills_parse, kills);
}

int cgroup_unified_group(kelpa_cgroup *group, char *reason, size_t size)
{
    Why why = empty_why(reason, size);
    OwnGroups own;
    if (!read_own_groups({"/proc", ""}, &own, &why))
        return -1;
    int found = find_own_group(own, "", KELPA_CGROUP_UNIFIED, nullptr, group);
    if (found != 1)
        failed(&why, ENOENT, own.self, "cgroup", found == 0 ? "no mounted unified hierarchy holds this process's group"
                                                            : "no mount shows this process's unified group");
    free_own_groups(&own);
    return found == 1 ? 0 : -1;
}
