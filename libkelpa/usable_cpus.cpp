// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The CPUs a control group may use: its CPU quota over the group and its ancestors, its
// cpuset and the caller's affinity mask, against the machine's online CPUs.
#include "usable_cpus.h"
#include "whole_file.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Reads a decimal number, perhaps negative, that is all of text but a final line end; with
// end_at, one at the start of text, *end_at set past it.
bool whole_decimal(const char *text, long long *value, const char **end_at = nullptr)
{
    char *end;
    if ((*text < '0' || *text > '9') && *text != '-')
        return false;
    errno = 0;
    *value = strtoll(text, &end, 10);
    if (errno != 0 || end == text)
        return false;
    if (end_at != nullptr) {
        *end_at = end;
        return true;
    }
    return *end == '\0' || (*end == '\n' && end[1] == '\0');
}

// The quota of the group whose directory is dir, as cpu_max_parse tells it (version 1: its
// quota and period files); 0 also where the group has no quota file, -1 with the reason.
int quota_of(const char *dir, bool v1, double *cpus, Why *why)
{
    const char *name = v1 ? "cpu.cfs_quota_us" : "cpu.max";
    char text[128], period[128];
    if (read_group_file(dir, name, text, sizeof text, why) < 0)
        return errno == ENOENT ? 0 : -1;
    if (v1 && read_group_file(dir, "cpu.cfs_period_us", period, sizeof period, why) < 0)
        return -1;
    int limited = v1 ? cpu_quota_v1_parse(text, period, cpus) : cpu_max_parse(text, cpus);
    double ignored;
    // Version 1 keeps the quota in two files: the message names the one that is wrong.
    if (limited < 0 && v1 && cpu_quota_v1_parse("-1", period, &ignored) < 0)
        name = "cpu.cfs_period_us";
    if (limited < 0)
        failed(why, EINVAL, dir, name, "not a quota");
    return limited;
}

// The smallest quota in the quota files on the path from the group's directory up to the top
// of its hierarchy (cpu.max, or version 1's cpu.cfs_quota_us with cpu.cfs_period_us): 1 with
// *cpus set, 0 where none binds, -1 with the reason.
int smallest_quota(const kelpa_cgroup &group, double *cpus, Why *why)
{
    char dir[KELPA_CGROUP_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", group.dir);
    int found = 0;
    do {
        double here;
        int limited = quota_of(dir, group.kind == KELPA_CGROUP_V1, &here, why);
        if (limited < 0)
            return -1;
        if (limited == 1 && (found == 0 || here < *cpus)) {
            *cpus = here;
            found = 1;
        }
    } while (parent_group(dir, strlen(group.top)));
    return found;
}

// The count of CPUs in the group's cpuset (cpuset.cpus.effective, or version 1's
// cpuset.effective_cpus or cpuset.cpus): 1 with *count set, 0 where the group has none, -1 with
// the reason.
int cpuset_size(const kelpa_cgroup &group, int *count, Why *why)
{
    const char *names[] = {"cpuset.cpus.effective", "cpuset.effective_cpus", "cpuset.cpus"};
    for (const char *name : names) {
        char text[4096];
        if (read_group_file(group.dir, name, text, sizeof text, why) < 0) {
            if (errno != ENOENT)
                return -1;
            continue;
        }
        *count = cpu_list_count(text);
        if (*count < 0) {
            failed(why, EINVAL, group.dir, name, "not a list of CPUs");
            return -1;
        }
        return *count > 0 ? 1 : 0; // an empty set in version 1 is one not set yet
    }
    return 0;
}

} // namespace

int usable_cpus_at(const CgroupPlaces &at, int online, int affinity, kelpa_cpus *out, Why *why)
{
    OwnGroups own;
    if (!read_own_groups(at, &own, why))
        return -1;
    double quota = 0;
    int cpuset = 0, quota_found = 0, cpuset_found = 0;
    kelpa_cgroup group;
    // The unified hierarchy first; version 1's cpu and cpuset hierarchies where the unified one
    // has no such files.
    if (find_own_group(own, at.prefix, KELPA_CGROUP_UNIFIED, nullptr, &group) == 1) {
        quota_found = smallest_quota(group, &quota, why);
        if (quota_found >= 0)
            cpuset_found = cpuset_size(group, &cpuset, why);
    }
    if (quota_found == 0 && find_own_group(own, at.prefix, KELPA_CGROUP_V1, "cpu", &group) == 1)
        quota_found = smallest_quota(group, &quota, why);
    if (quota_found >= 0 && cpuset_found == 0 && find_own_group(own, at.prefix, KELPA_CGROUP_V1, "cpuset", &group) == 1)
        cpuset_found = cpuset_size(group, &cpuset, why);
    free_own_groups(&own);
    if (quota_found < 0 || cpuset_found < 0)
        return -1;
    out->online = online;
    out->usable = online;
    out->limited_by = KELPA_CPUS_NONE;
    // The smallest limit, the first of quota, cpuset, affinity on a tie.
    const double limits[] = {quota_found == 1 ? quota : online, cpuset_found == 1 ? (double)cpuset : online,
                             affinity > 0 ? (double)affinity : online};
    const int kinds[] = {KELPA_CPUS_QUOTA, KELPA_CPUS_CPUSET, KELPA_CPUS_AFFINITY};
    for (int i = 0; i < 3; ++i)
        if (limits[i] < out->usable) {
            out->usable = limits[i];
            out->limited_by = kinds[i];
        }
    return 0;
}

int cpu_max_parse(const char *text, double *cpus)
{
    long long quota, period;
    const char *rest = text;
    bool unlimited = strncmp(text, "max ", 4) == 0;
    if (unlimited)
        rest = text + 4;
    else if (!whole_decimal(text, &quota, &rest) || *rest != ' ' || quota <= 0)
        return errno = EINVAL, -1;
    else
        ++rest;
    if (!whole_decimal(rest, &period) || period <= 0)
        return errno = EINVAL, -1;
    if (unlimited)
        return 0;
    *cpus = (double)quota / (double)period;
    return 1;
}

int cpu_quota_v1_parse(const char *quota_text, const char *period_text, double *cpus)
{
    long long quota, period;
    if (!whole_decimal(quota_text, &quota) || !whole_decimal(period_text, &period) || period <= 0 ||
        (quota <= 0 && quota != -1))
        return errno = EINVAL, -1;
    if (quota == -1)
        return 0;
    *cpus = (double)quota / (double)period;
    return 1;
}

int cpu_list_count(const char *text)
{
    int count = 0;
    const char *p = text;
    while (*p != '\0' && *p != '\n') {
        long long first, last;
        if (*p == '-' || !whole_decimal(p, &first, &p))
            return errno = EINVAL, -1;
        last = first;
        if (*p == '-' && (p[1] == '-' || !whole_decimal(p + 1, &last, &p)))
            return errno = EINVAL, -1;
        if (first < 0 || last < first || last - first >= 1 << 20)
            return errno = EINVAL, -1;
        count += (int)(last - first + 1);
        if (*p == ',' && p[1] != '\0' && p[1] != '\n')
            ++p;
        else if (*p != '\0' && *p != '\n')
            return errno = EINVAL, -1;
    }
    if (*p == '\n' && p[1] != '\0')
        return errno = EINVAL, -1;
    return count;
}

int usable_cpus(kelpa_cpus *cpus, char *reason, size_t size)
{
    Why why = empty_why(reason, size);
    cpu_set_t set;
    int affinity = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (usable_cpus_at({"/proc", ""}, online > 0 ? (int)online : 1, affinity, cpus, &why) != 0)
        return -1;
    if (size > 0)
        reason[0] = '\0'; // files looked for and not there are no reason
    return 0;
}
