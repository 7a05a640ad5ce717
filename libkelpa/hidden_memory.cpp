// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Memory that hides outside the page cache, read from the kernel's own files: the ZFS cache (the
// ARC), compressed swap (zswap, zram), huge page pools, and what is truly available with the ARC.
#include "kelpa.h"
#include "cgroup_files.h"
#include "saturating.h"
#include "whole_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Reads a decimal number at *p (after blanks) into *value, moving *p past it: false where none
// stands there or it is too large for 64 bits.
bool read_decimal(const char **p, uint64_t *value)
{
    const char *q = *p;
    while (*q == ' ' || *q == '\t')
        ++q;
    if (*q < '0' || *q > '9')
        return false;
    uint64_t v = 0;
    for (; *q >= '0' && *q <= '9'; ++q) {
        if (v > (UINT64_MAX - (uint64_t)(*q - '0')) / 10)
            return false;
        v = v * 10 + (uint64_t)(*q - '0');
    }
    *p = q;
    *value = v;
    return true;
}

// The figure of the line that begins with key and a blank (or ':'), the third field of an
// arcstats line ("name type data") where fields is 3, else the number after the key; 1 with
// *value, 0 where no line has the key, -1 where its figure is damaged.
int keyed_figure(const char *text, const char *key, int fields, uint64_t *value)
{
    size_t length = strlen(key);
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        if (strncmp(line, key, length) == 0 && (line[length] == ' ' || line[length] == '\t' || line[length] == ':')) {
            const char *p = line + length + (line[length] == ':');
            uint64_t type;
            if (fields == 3 && !read_decimal(&p, &type))
                return -1;
            return read_decimal(&p, value) && (*p == '\0' || *p == '\n' || *p == ' ' || *p == '\t') ? 1 : -1;
        }
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return 0;
}

// Reads a small file of one decimal figure at dir/name into *value: 0, or -1 with errno set
// (EINVAL where it holds no such figure).
int figure_file(const char *dir, const char *name, uint64_t *value)
{
    char path[KELPA_CGROUP_PATH_SIZE + 64], text[64];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    if (read_small_file(path, text, sizeof text) < 0)
        return -1;
    const char *p = text;
    if (!read_decimal(&p, value) || (*p != '\0' && *p != '\n'))
        return errno = EINVAL, -1;
    return 0;
}

} // namespace

int arc_parse(const char *text, struct kelpa_arc *arc)
{
    const char *keys[] = {"size", "c_min", "c_max"};
    uint64_t *values[] = {&arc->size, &arc->min, &arc->max};
    for (int i = 0; i < 3; ++i)
        if (keyed_figure(text, keys[i], 3, values[i]) != 1)
            return errno = EINVAL, -1;
    return 0;
}

int arc_buffers_parse(const char *text, uint64_t *bytes)
{
    uint64_t data, metadata;
    if (keyed_figure(text, "data_size", 3, &data) != 1 || keyed_figure(text, "metadata_size", 3, &metadata) != 1)
        return errno = EINVAL, -1;
    *bytes = sum_at_most(data, metadata);
    return 0;
}

int arc_buffers_read(const char *path, uint64_t *bytes)
{
    return parse_whole_file(path, arc_buffers_parse, bytes);
}

int arc_read(const char *path, struct kelpa_arc *arc)
{
    return parse_whole_file(path, arc_parse, arc);
}

uint64_t arc_shrinkable(const struct kelpa_arc *arc)
{
    return difference(arc->size, arc->min);
}

uint64_t available_with_arc(uint64_t available, uint64_t total, const struct kelpa_arc *arc)
{
    uint64_t shrinkable = arc != nullptr ? arc_shrinkable(arc) / 1024 : 0;
    return at_most(sum_at_most(available, shrinkable), total);
}

int zswap_meminfo_parse(const char *text, struct kelpa_zswap *zswap)
{
    int stored = keyed_figure(text, "Zswapped", 2, &zswap->stored), pool = keyed_figure(text, "Zswap", 2, &zswap->pool);
    if (stored < 0 || pool < 0)
        return errno = EINVAL, -1;
    if (stored == 0 || pool == 0)
        return 0;
    // The kernel gives them in KiB.
    if (zswap->stored > UINT64_MAX / 1024 || zswap->pool > UINT64_MAX / 1024)
        return errno = EINVAL, -1;
    zswap->stored *= 1024;
    zswap->pool *= 1024;
    return 1;
}

int zswap_stat_parse(const char *text, struct kelpa_zswap *zswap)
{
    int stored = keyed_figure(text, "zswapped", 2, &zswap->stored), pool = keyed_figure(text, "zswap", 2, &zswap->pool);
    if (stored < 0 || pool < 0)
        return errno = EINVAL, -1;
    return stored == 1 && pool == 1 ? 1 : 0;
}

int zram_mm_stat_parse(const char *text, struct kelpa_zram *zram)
{
    // orig_data_size compr_data_size mem_used_total mem_limit mem_used_max ...
    uint64_t fields[4];
    const char *p = text;
    for (uint64_t &field : fields)
        if (!read_decimal(&p, &field))
            return errno = EINVAL, -1;
    if (*p != '\0' && *p != '\n' && *p != ' ' && *p != '\t')
        return errno = EINVAL, -1;
    zram->stored = fields[0];
    zram->used = fields[2];
    zram->limit = fields[3];
    return 0;
}

int zram_read(const char *dir, struct kelpa_zram *zram)
{
    char path[KELPA_CGROUP_PATH_SIZE + 64], text[512];
    snprintf(path, sizeof path, "%s/mm_stat", dir);
    if (read_small_file(path, text, sizeof text) < 0)
        return -1;
    return zram_mm_stat_parse(text, zram);
}

int hugepages_size_parse(const char *name, uint64_t *kib)
{
    const char *p = name;
    if (strncmp(p, "hugepages-", 10) != 0)
        return errno = EINVAL, -1;
    p += 10;
    if (!read_decimal(&p, kib) || strcmp(p, "kB") != 0 || *kib == 0)
        return errno = EINVAL, -1;
    return 0;
}

int hugepages_read_where(const char *dir, struct kelpa_hugepages *pool, char *failed, size_t size)
{
    if (size > 0)
        snprintf(failed, size, "%s", dir);
    const char *slash = strrchr(dir, '/');
    if (hugepages_size_parse(slash != nullptr ? slash + 1 : dir, &pool->size) != 0)
        return -1;
    const char *names[] = {"nr_hugepages", "free_hugepages", "resv_hugepages", "surplus_hugepages"};
    uint64_t *values[] = {&pool->total, &pool->free, &pool->reserved, &pool->surplus};
    for (int i = 0; i < 4; ++i)
        if (figure_file(dir, names[i], values[i]) != 0) {
            int error = errno;
            if (size > 0)
                snprintf(failed, size, "%s/%s", dir, names[i]);
            errno = error;
            return -1;
        }
    return 0;
}

int hugepages_read(const char *dir, struct kelpa_hugepages *pool)
{
    return hugepages_read_where(dir, pool, nullptr, 0);
}

int text_figure(const char *text, const char *name, uint64_t *value)
{
    return keyed_figure(text, name, 2, value);
}
