/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for the memory report: one read of /proc/meminfo and a few printed lines; with
 * --pressure, also /proc/pressure/memory and /proc/vmstat, and two more lines. */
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

int main(int argc, char **argv)
{
    char text[16384];
    read_text("/proc/meminfo", text, sizeof text);
    unsigned long total = figure(text, "MemTotal:"), free_ = figure(text, "MemFree:");
    unsigned long buffers = figure(text, "Buffers:"), cached = figure(text, "Cached:");
    unsigned long swap_total = figure(text, "SwapTotal:"), swap_free = figure(text, "SwapFree:");
    puts("             total       used       free     shared    buffers     cached");
    printf("%-7s %10lu %10lu %10lu %10lu %10lu %10lu\n", "Mem:", total, total - free_, free_, 0ul,
           buffers, cached);
    printf("-/+ buffers/cache: %10lu %10lu\n", total - free_ - buffers - cached, free_ + buffers + cached);
    printf("%-7s %10lu %10lu %10lu\n", "Swap:", swap_total, swap_total - swap_free, swap_free);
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
