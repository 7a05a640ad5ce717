/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for the control group's memory report: the same files read as briefly as can be.
 * The group's lines of /proc/self/cgroup and the cgroup mounts of /proc/self/mountinfo, the
 * unified group's controllers, /proc/meminfo, then the group's usage and statistics (version 2
 * where the unified group has the memory controller, else version 1; limits of the group
 * itself only), and a few printed lines. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Shared buffer: slurp fills it and figure searches it, so each slurp replaces what the previous
   one read and figure sees only the latest file. */
static char text[16384];

/* Reads one file into text and returns it; a failed open or empty read leaves an empty string,
   which the callers treat as zero figures. */
static const char *slurp(const char *dir, const char *name)
{
    char path[4096];
    /* With an empty name the path is dir alone, with no slash added; this is how /proc/meminfo is
       read. */
    snprintf(path, sizeof path, "%s%s%s", dir, name[0] ? "/" : "", name);
    int fd = open(path, O_RDONLY);
    ssize_t n = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0)
        close(fd);
    text[n > 0 ? n : 0] = '\0';
    return text;
}

/* Returns the number after the first occurrence of key in text, or 0 when key is absent. */
static unsigned long long figure(const char *key)
{
    const char *at = strstr(text, key);
    return at ? strtoull(at + strlen(key), NULL, 10) : 0;
}

int main(void)
{
    char line[4096], unified[4096] = "", v1[4096] = "", unified_dir[4096] = "", v1_dir[4096] = "";
    FILE *f = fopen("/proc/self/cgroup", "r");
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        /* Lines read "ID:controllers:path"; the unified hierarchy's line starts "0::", and a
           version 1 memory line names memory between colons. */
        if (strncmp(line, "0::", 3) == 0)
            strcpy(unified, line + 3);
        else if (strstr(line, ":memory:") != NULL)
            strcpy(v1, strstr(line, ":memory:") + 8);
    }
    if (f != NULL)
        fclose(f);
    f = fopen("/proc/self/mountinfo", "r");
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
        char root[4096], mount[4096], type[64], options[1024];
        /* mountinfo gives the mount's root as field 4 and its mount point as field 5; after " - "
           come the type, the source (skipped) and the super options. */
        const char *dash = strstr(line, " - ");
        if (dash == NULL || sscanf(line, "%*s %*s %*s %4095s %4095s", root, mount) != 2 ||
            sscanf(dash + 3, "%63s %*s %1023s", type, options) != 2)
            continue;
        /* With root "/", the whole group path is appended, e.g. "/sys/fs/cgroup" and "/user.slice"
           give "/sys/fs/cgroup/user.slice". */
        if (strcmp(type, "cgroup2") == 0)
            snprintf(unified_dir, sizeof unified_dir, "%s%s", mount, unified + strlen(root) - 1);
        else if (strcmp(type, "cgroup") == 0 && strstr(options, "memory") != NULL)
            snprintf(v1_dir, sizeof v1_dir, "%s%s", mount, v1 + strlen(root) - 1);
    }
    if (f != NULL)
        fclose(f);
    /* An empty unified_dir makes the path "/cgroup.controllers", which reads as empty and selects
       version 1. */
    int version2 = strstr(slurp(unified_dir, "cgroup.controllers"), "memory") != NULL;
    slurp("/proc/meminfo", "");
    /* Read before the next slurp overwrites text. */
    unsigned long long mem_total = figure("MemTotal:"), swap_total = figure("SwapTotal:");
    unsigned long long total, used, shared, cached, swap_used = 0;
    if (version2) {
        /* A memory.max of "max" parses as 0, which the clamp below turns into the machine total. */
        total = strtoull(slurp(unified_dir, "memory.max"), NULL, 10) / 1024;
        used = strtoull(slurp(unified_dir, "memory.current"), NULL, 10) / 1024;
        slurp(unified_dir, "memory.stat");
        shared = figure("shmem ") / 1024, cached = figure("file ") / 1024;
    } else {
        used = strtoull(slurp(v1_dir, "memory.usage_in_bytes"), NULL, 10) / 1024;
        /* memsw counts memory plus swap; subtracting used leaves swap alone, e.g. 300 − 200 = 100
           KiB. */
        swap_used = strtoull(slurp(v1_dir, "memory.memsw.usage_in_bytes"), NULL, 10) / 1024;
        slurp(v1_dir, "memory.stat");
        total = figure("hierarchical_memory_limit ") / 1024;
        shared = figure("total_shmem ") / 1024, cached = figure("total_cache ") / 1024;
    }
    /* A zero limit, or one above MemTotal, becomes MemTotal, e.g. 0 → 16000000 KiB. */
    total = total == 0 || total > mem_total ? mem_total : total;
    swap_used = swap_used > used ? swap_used - used : 0;
    puts("             total       used       free     shared    buffers     cached");
    printf("%-7s %10llu %10llu %10llu %10llu %10llu %10llu\n", "Mem:", total, used, total - used, shared, 0ull,
           cached);
    printf("-/+ buffers/cache: %10llu %10llu\n", used - cached, total - used + cached);
    printf("%-7s %10llu %10llu %10llu\n", "Swap:", swap_total, swap_used, swap_total - swap_used);
    return 0;
}
