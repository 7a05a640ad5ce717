/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for the status line: /proc/uptime, /proc/loadavg, the login records, one line; with
 * --pressure, also the three pressure files and a line for each. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

int main(int argc, char **argv)
{
    char up[128], load[128];
    read_text("/proc/uptime", up, sizeof up);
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
    long minutes = (long)(strtod(up, NULL) / 60);
    printf(" %02d:%02d:%02d up %ld min, %d users, load average: %.2f, %.2f, %.2f\n", local.tm_hour,
           local.tm_min, local.tm_sec, minutes, users, a, b, c);
    if (argc > 1 && strcmp(argv[1], "--pressure") == 0) {
        const char *names[] = {"cpu", "memory", "io"};
        for (int i = 0; i < 3; ++i) {
            char path[64], text[512];
            double p[6] = {0};
            snprintf(path, sizeof path, "/proc/pressure/%s", names[i]);
            read_text(path, text, sizeof text);
            sscanf(text, "some avg10=%lf avg60=%lf avg300=%lf %*s full avg10=%lf avg60=%lf avg300=%lf", &p[0], &p[1],
                   &p[2], &p[3], &p[4], &p[5]);
            printf("%s:%*ssome avg10=%.2f avg60=%.2f avg300=%.2f", names[i], (int)(8 - strlen(names[i])), "", p[0],
                   p[1], p[2]);
            if (i > 0)
                printf("  full avg10=%.2f avg60=%.2f avg300=%.2f", p[3], p[4], p[5]);
            putchar('\n');
        }
    }
    return 0;
}
