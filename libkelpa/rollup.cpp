// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What a process's memory really costs, from its smaps_rollup: resident, proportional (each
// shared page divided among those that map it), private, and proportional swap.
#include "kelpa.h"
#include "cgroup_files.h"
#include "saturating.h"
#include "whole_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The kernel's flag of a kernel thread in field 9 of a stat line.
constexpr unsigned long KERNEL_THREAD = 0x00200000;

// Whether pid is a kernel thread, as its stat line says: 1, 0, or -1 where it has ended.
int kernel_thread(int32_t pid)
{
    char path[64], text[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const char *close_paren = read_small_file(path, text, sizeof text) > 0 ? strrchr(text, ')') : nullptr;
    char state;
    long long ppid, pgrp, session, tty, tpgid;
    unsigned long flags;
    if (close_paren == nullptr ||
        sscanf(close_paren + 1, " %c %lld %lld %lld %lld %lld %lu", &state, &ppid, &pgrp, &session, &tty, &tpgid, &flags) != 7)
        return -1;
    return (flags & KERNEL_THREAD) != 0 ? 1 : 0;
}

} // namespace

int smaps_rollup_parse(const char *text, struct kelpa_rollup *rollup)
{
    const char *keys[] = {"Rss", "Pss", "Private_Clean", "Private_Dirty", "Private_Hugetlb", "SwapPss"};
    uint64_t values[6] = {0, 0, 0, 0, 0, 0};
    bool seen[6] = {};
    for (const char *line = text; *line != '\0';) {
        const char *colon = strchr(line, ':'), *end = strchr(line, '\n');
        for (int i = 0; colon != nullptr && (end == nullptr || colon < end) && i < 6; ++i) {
            if ((size_t)(colon - line) != strlen(keys[i]) || strncmp(line, keys[i], (size_t)(colon - line)) != 0)
                continue;
            const char *digits = colon + 1 + strspn(colon + 1, " \t");
            char *after;
            errno = 0;
            unsigned long long value = strtoull(digits, &after, 10);
            if (*digits < '0' || *digits > '9' || errno != 0 || strncmp(after, " kB", 3) != 0)
                return errno = EINVAL, -1;
            values[i] = value;
            seen[i] = true;
        }
        if (end == nullptr)
            break;
        line = end + 1;
    }
    // Rss and Pss are there since the file is; the rest since later kernels.
    if (!seen[0] || !seen[1])
        return errno = EINVAL, -1;
    rollup->rss = values[0];
    rollup->pss = values[1];
    rollup->uss = sum_at_most(sum_at_most(values[2], values[3]), values[4]);
    rollup->swap = values[5];
    rollup->kernel_thread = 0;
    return 0;
}

int smaps_rollup_read(int32_t pid, struct kelpa_rollup *rollup)
{
    char path[64], text[4096];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
    // One read: the kernel walks the process's page tables for each.
    if (read_small_file(path, text, sizeof text) < 0) {
        int error = errno;
        if ((error == ESRCH || error == ENOENT) && kernel_thread(pid) == 1) {
            *rollup = {0, 0, 0, 0, 1};
            return 0;
        }
        errno = error == ENOENT ? ESRCH : error;
        return -1;
    }
    return smaps_rollup_parse(text, rollup);
}
