// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The zram devices and huge page pools of this machine, from the names of their directories.
#include "hidden_sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

int compare_sources(const void *a, const void *b)
{
    uint64_t x = ((const Source *)a)->number, y = ((const Source *)b)->number;
    return x < y ? -1 : x > y;
}

// Whether the small file path holds a count of 0.
bool holds_zero(const char *path)
{
    char text[32];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        close(fd);
    if (length <= 0)
        return false;
    text[length] = '\0';
    char *end;
    return strtoull(text, &end, 10) == 0 && end != text && (*end == '\n' || *end == '\0');
}

// The entries of dir named prefix, a number and suffix whose file count does not hold 0, sorted.
int live_entries(const char *dir, const char *prefix, const char *suffix, const char *count, Source *sources)
{
    DIR *entries = opendir(dir);
    int found = 0;
    size_t length = strlen(prefix);
    while (struct dirent *entry = entries != nullptr && found < MOST_SOURCES ? readdir(entries) : nullptr) {
        char *end, path[400];
        if (strncmp(entry->d_name, prefix, length) != 0 || entry->d_name[length] < '0' || entry->d_name[length] > '9')
            continue;
        unsigned long long number = strtoull(entry->d_name + length, &end, 10);
        if (strcmp(end, suffix) != 0)
            continue;
        Source *s = &sources[found];
        snprintf(s->dir, sizeof s->dir, "%s/%s", dir, entry->d_name);
        snprintf(path, sizeof path, "%s/%s", s->dir, count);
        if (holds_zero(path))
            continue;
        s->number = number;
        ++found;
    }
    if (entries != nullptr)
        closedir(entries);
    qsort(sources, (size_t)found, sizeof *sources, compare_sources);
    return found;
}

} // namespace

int zram_devices(Source sources[MOST_SOURCES])
{
    return live_entries("/sys/block", "zram", "", "disksize", sources);
}

int huge_pools(Source sources[MOST_SOURCES])
{
    return live_entries("/sys/kernel/mm/hugepages", "hugepages-", "kB", "nr_hugepages", sources);
}
