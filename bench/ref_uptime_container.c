/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for the container's status line: the PID namespace's inode, the caller's status
 * (its IDs in the namespaces), the start of process 1, the boot-time clock, /proc/loadavg, the
 * login records, one line. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utmpx.h>

static void read_text(const char *path, char *buf, size_t size)
{
    int fd = open(path, O_RDONLY);
    ssize_t n = fd < 0 ? -1 : read(fd, buf, size - 1);
    if (fd >= 0)
        close(fd);
    buf[n > 0 ? n : 0] = '\0';
}

int main(void)
{
    struct stat ns;
    char status[2048], stat_line[1024], load[128];
    stat("/proc/self/ns/pid", &ns);
    read_text("/proc/self/status", status, sizeof status);
    read_text("/proc/1/stat", stat_line, sizeof stat_line);
    const char *field = strrchr(stat_line, ')');
    for (int number = 2; field != NULL && number < 22; ++number)
        field = strchr(field + 1, ' ');
    unsigned long long start = field != NULL ? strtoull(field + 1, NULL, 10) : 0;
    struct timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    double up = boot.tv_sec - (double)start / sysconf(_SC_CLK_TCK);
    read_text("/proc/loadavg", load, sizeof load);
    int users = 0;
    setutxent();
    struct utmpx *entry;
    while ((entry = getutxent()) != NULL)
        users += entry->ut_type == USER_PROCESS;
    endutxent();
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    double a = 0, b = 0, c = 0;
    sscanf(load, "%lf %lf %lf", &a, &b, &c);
    printf(" %02d:%02d:%02d up %ld min, %d users, load average: %.2f, %.2f, %.2f\n", local.tm_hour,
           local.tm_min, local.tm_sec, (long)(up / 60), users, a, b, c);
    return ns.st_ino == 0;
}
