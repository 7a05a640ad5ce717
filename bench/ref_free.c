/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for the memory report: one read of /proc/meminfo and a few printed lines; with
 * --pressure, also /proc/pressure/memory and /proc/vmstat, and two more lines; with --detail, the
 * files of the memory kept outside the page cache (the ZFS ARC, zswap, zram devices, huge page
 * pools) and a line for each kind there is; with --tree PID, the children files of PID's threads and
 * of all its descendants' threads, one read of each process's smaps_rollup, and one more line of
 * their sums; with --account, in place of the report, a line for each part of the memory from
 * /proc/meminfo, the zram devices and the ZFS cache, what they leave and the total; with
 * --prometheus, in place of the report, its figures in bytes as the families free --prometheus
 * prints. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void read_text(const char *path, char *buf, size_t size)
{
    int fd = open(path, O_RDONLY);
    ssize_t n = fd < 0 ? -1 : read(fd, buf, size - 1);
    if (fd >= 0)
        close(fd);
    buf[n > 0 ? n : 0] = '\0';
}

static unsigned long figure(const char *text, const char *key)
{
    const char *at = strstr(text, key);
    return at ? strtoul(at + strlen(key), NULL, 10) : 0;
}

/* The lines of --detail: what is available, zswap where enabled or holding pages, each zram
 * device with a disk size, each huge page pool. */
static void detail(const char *meminfo)
{
    char text[4096], path[512];
    printf("Available:  %lu\n", figure(meminfo, "MemAvailable:"));
    read_text("/proc/spl/kstat/zfs/arcstats", text, sizeof text);
    if (text[0] != '\0')
        printf("ZFS ARC:  size %lu\n", figure(text, "\nsize "));
    read_text("/sys/module/zswap/parameters/enabled", text, sizeof text);
    if (text[0] == 'Y' || figure(meminfo, "Zswapped:") != 0)
        printf("zswap:  stored %lu  pool %lu\n", figure(meminfo, "Zswapped:"), figure(meminfo, "Zswap:"));
    DIR *dir = opendir("/sys/block");
    for (struct dirent *e; dir != NULL && (e = readdir(dir)) != NULL;) {
        if (strncmp(e->d_name, "zram", 4) != 0)
            continue;
        snprintf(path, sizeof path, "/sys/block/%s/disksize", e->d_name);
        read_text(path, text, sizeof text);
        if (strtoul(text, NULL, 10) == 0)
            continue;
        snprintf(path, sizeof path, "/sys/block/%s/mm_stat", e->d_name);
        read_text(path, text, sizeof text);
        printf("%s:  %s", e->d_name, text);
    }
    if (dir != NULL)
        closedir(dir);
    dir = opendir("/sys/kernel/mm/hugepages");
    for (struct dirent *e; dir != NULL && (e = readdir(dir)) != NULL;) {
        if (e->d_name[0] == '.')
            continue;
        snprintf(path, sizeof path, "/sys/kernel/mm/hugepages/%s/nr_hugepages", e->d_name);
        read_text(path, text, sizeof text);
        unsigned long total = strtoul(text, NULL, 10);
        if (total == 0)
            continue;
        unsigned long counts[3];
        const char *names[] = {"free_hugepages", "resv_hugepages", "surplus_hugepages"};
        for (int i = 0; i < 3; ++i) {
            snprintf(path, sizeof path, "/sys/kernel/mm/hugepages/%s/%s", e->d_name, names[i]);
            read_text(path, text, sizeof text);
            counts[i] = strtoul(text, NULL, 10);
        }
        printf("Huge %s:  total %lu  free %lu  reserved %lu  surplus %lu\n", e->d_name, total, counts[0], counts[1],
               counts[2]);
    }
    if (dir != NULL)
        closedir(dir);
}

/* The lines of --account: each part's figure and share, what is left and the total. */
static void account(const char *meminfo)
{
    static const char *labels[] = {"Free:", "Programs:", "File cache:", "Shared memory:", "Swap cache:", "Kernel slabs:",
                                   "Kernel stacks:", "Page tables:", "Vmalloc:", "Per-CPU:", "zram:", "ZFS ARC:"};
    unsigned long total = figure(meminfo, "MemTotal:"), parts[12], zram = 0;
    char text[4096], path[512];
    parts[0] = figure(meminfo, "MemFree:");
    parts[1] = figure(meminfo, "AnonPages:");
    parts[2] = figure(meminfo, "Cached:") - figure(meminfo, "Shmem:") + figure(meminfo, "Buffers:");
    parts[3] = figure(meminfo, "Shmem:");
    parts[4] = figure(meminfo, "SwapCached:");
    parts[5] = figure(meminfo, "Slab:");
    parts[6] = figure(meminfo, "KernelStack:");
    parts[7] = figure(meminfo, "PageTables:");
    parts[8] = figure(meminfo, "VmallocUsed:") - parts[6];
    parts[9] = figure(meminfo, "Percpu:");
    DIR *dir = opendir("/sys/block");
    for (struct dirent *e; dir != NULL && (e = readdir(dir)) != NULL;) {
        if (strncmp(e->d_name, "zram", 4) != 0)
            continue;
        snprintf(path, sizeof path, "/sys/block/%s/mm_stat", e->d_name);
        read_text(path, text, sizeof text);
        unsigned long used;
        if (sscanf(text, "%*u %*u %lu", &used) == 1)
            zram += used / 1024;
    }
    if (dir != NULL)
        closedir(dir);
    parts[10] = zram;
    read_text("/proc/spl/kstat/zfs/arcstats", text, sizeof text);
    parts[11] = (figure(text, "\ndata_size 4") + figure(text, "\nmetadata_size 4")) / 1024;
    unsigned long sum = 0;
    for (int i = 0; i < 12; ++i) {
        sum += parts[i];
        if (i < 10 || parts[i] != 0)
            printf("%-22s%11lu  %5.1f%%\n", labels[i], parts[i], parts[i] * 100.0 / total);
    }
    printf("%-22s%11ld  %5.1f%%\n", "Unaccounted:", (long)(total - sum), (double)(long)(total - sum) * 100.0 / total);
    printf("%-22s%11lu  %5.1f%%\n", "Total:", total, 100.0);
}

/* The families of the report: each with its help, its type and one sample, in bytes. */
static void prometheus(const char *meminfo)
{
    static const char *names[] = {"memory_total", "memory_used", "memory_free", "memory_shared", "memory_buffers",
                                  "memory_cached", "memory_available", "swap_total", "swap_used", "swap_free"};
    unsigned long total = figure(meminfo, "MemTotal:"), free_ = figure(meminfo, "MemFree:");
    unsigned long swap_total = figure(meminfo, "SwapTotal:"), swap_free = figure(meminfo, "SwapFree:");
    unsigned long values[] = {total, total - free_, free_, figure(meminfo, "Shmem:"), figure(meminfo, "Buffers:"),
                              figure(meminfo, "Cached:") + figure(meminfo, "SReclaimable:"),
                              figure(meminfo, "MemAvailable:"), swap_total, swap_total - swap_free, swap_free};
    for (int i = 0; i < 10; ++i)
        printf("# HELP kelpa_%s_bytes A figure of the report.\n# TYPE kelpa_%s_bytes gauge\n"
               "kelpa_%s_bytes{scope=\"machine\"} %lu\n",
               names[i], names[i], names[i], values[i] * 1024);
    printf("# HELP kelpa_free_report_errors Figures left out.\n# TYPE kelpa_free_report_errors gauge\n"
           "kelpa_free_report_errors{scope=\"machine\"} 0\n");
}

/* The sum of each figure of keys in a smaps_rollup text into sums. */
static void add_rollup(const char *text, unsigned long sums[6])
{
    static const char *keys[] = {"\nRss:", "\nPss:", "\nPrivate_Clean:", "\nPrivate_Dirty:", "\nPrivate_Hugetlb:",
                                 "\nSwapPss:"};
    for (int i = 0; i < 6; ++i)
        sums[i] += figure(text, keys[i]);
}

/* The line of --tree: root and its descendants found through their threads' children files. */
static void tree(int root)
{
    int room = 1024, count = 1, *pids = malloc(sizeof(int) * (size_t)room);
    char path[320], *text = malloc(65536);
    pids[0] = root;
    for (int next = 0; next < count; ++next) {
        snprintf(path, sizeof path, "/proc/%d/task", pids[next]);
        DIR *tasks = opendir(path);
        for (struct dirent *e; tasks != NULL && (e = readdir(tasks)) != NULL;) {
            if (e->d_name[0] == '.')
                continue;
            snprintf(path, sizeof path, "/proc/%d/task/%s/children", pids[next], e->d_name);
            read_text(path, text, 65536);
            for (char *p = text, *end; *p != '\0'; p = end) {
                long id = strtol(p, &end, 10);
                if (end == p)
                    break;
                if (count == room)
                    pids = realloc(pids, sizeof(int) * (size_t)(room *= 2));
                pids[count++] = (int)id;
            }
        }
        if (tasks != NULL)
            closedir(tasks);
    }
    unsigned long sums[6] = {0};
    for (int i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pids[i]);
        read_text(path, text + 1, 65535);
        text[0] = '\n';
        add_rollup(text, sums);
    }
    printf("Processes:  count %d  rss %lu  pss %lu  uss %lu  swap %lu\n", count, sums[0], sums[1],
           sums[2] + sums[3] + sums[4], sums[5]);
    free(text);
    free(pids);
}

int main(int argc, char **argv)
{
    char text[16384];
    read_text("/proc/meminfo", text, sizeof text);
    if (argc > 1 && strcmp(argv[1], "--account") == 0) {
        account(text);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--prometheus") == 0) {
        prometheus(text);
        return 0;
    }
    unsigned long total = figure(text, "MemTotal:"), free_ = figure(text, "MemFree:");
    unsigned long buffers = figure(text, "Buffers:"), cached = figure(text, "Cached:");
    unsigned long swap_total = figure(text, "SwapTotal:"), swap_free = figure(text, "SwapFree:");
    puts("             total       used       free     shared    buffers     cached");
    printf("%-7s %10lu %10lu %10lu %10lu %10lu %10lu\n", "Mem:", total, total - free_, free_, 0ul,
           buffers, cached);
    printf("-/+ buffers/cache: %10lu %10lu\n", total - free_ - buffers - cached, free_ + buffers + cached);
    printf("%-7s %10lu %10lu %10lu\n", "Swap:", swap_total, swap_total - swap_free, swap_free);
    if (argc > 1 && strcmp(argv[1], "--detail") == 0)
        detail(text);
    if (argc > 2 && strcmp(argv[1], "--tree") == 0)
        tree(atoi(argv[2]));
    if (argc > 1 && strcmp(argv[1], "--pressure") == 0) {
        char pressure[512], *vmstat = malloc(16384);
        double a[6] = {0};
        read_text("/proc/pressure/memory", pressure, sizeof pressure);
        sscanf(pressure, "some avg10=%lf avg60=%lf avg300=%lf %*s full avg10=%lf avg60=%lf avg300=%lf", &a[0], &a[1],
               &a[2], &a[3], &a[4], &a[5]);
        printf("Pressure:  some avg10=%.2f avg60=%.2f avg300=%.2f  full avg10=%.2f avg60=%.2f avg300=%.2f\n", a[0], a[1],
               a[2], a[3], a[4], a[5]);
        read_text("/proc/vmstat", vmstat, 16384);
        printf("OOM kills: %lu\n", figure(vmstat, "\noom_kill "));
        free(vmstat);
    }
    return 0;
}
