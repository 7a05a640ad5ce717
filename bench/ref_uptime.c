/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for the status line: /proc/uptime, /proc/loadavg, the login records, one line; with
 * --pressure, also the three pressure files and a line for each; with --prometheus, in place of
 * the line, the same figures with the clocks, the online CPUs and the boot ID as the families
 * uptime --prometheus prints. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <utmpx.h>

/* Reads at most size-1 bytes of path with a single read and always ends buf with a NUL; a file
   that cannot be opened or read leaves buf empty, so the later strtod and sscanf calls see 0. */
static void read_text(const char *path, char *buf, size_t size)
{
    int fd = open(path, O_RDONLY);
    ssize_t n = fd < 0 ? -1 : read(fd, buf, size - 1);
    if (fd >= 0)
        close(fd);
    /* n is -1 on failure and 0 at end of file, and both put the terminator at index 0. */
    buf[n > 0 ? n : 0] = '\0';
}

/* One family of one sample. */
static void family(const char *name, const char *help, const char *value)
{
    /* Each family is a HELP line, a TYPE gauge line and one sample labelled scope="machine". */
    printf("# HELP %s %s\n# TYPE %s gauge\n%s{scope=\"machine\"} %s\n", name, help, name, name, value);
}

static void prometheus(const char *up, const char *load, int users)
{
    char text[64], id[64];
    struct timespec now, monotonic, boot;
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    /* strtod takes the first field of /proc/uptime, the seconds since boot; load figures that
       sscanf cannot match stay 0. */
    double seconds = strtod(up, NULL), a = 0, b = 0, c = 0;
    sscanf(load, "%lf %lf %lf", &a, &b, &c);
    /* Boot time is the wall clock less the uptime, truncated to whole seconds: now 1000.9 and
       uptime 400.5 give 600. */
    snprintf(text, sizeof text, "%lld", (long long)(now.tv_sec - seconds));
    family("kelpa_boot_time_seconds", "When the machine started.", text);
    snprintf(text, sizeof text, "%.2f", seconds);
    family("kelpa_uptime_seconds", "Time since the machine started.", text);
    double awake = monotonic.tv_sec + monotonic.tv_nsec / 1e9, total = boot.tv_sec + boot.tv_nsec / 1e9;
    snprintf(text, sizeof text, "%.3f", awake);
    family("kelpa_awake_seconds", "Time awake.", text);
    /* The monotonic clock stops during suspend while the boot-time clock does not, so their
       difference is the time suspended, held at 0 or above. */
    snprintf(text, sizeof text, "%.3f", total > awake ? total - awake : 0);
    family("kelpa_suspended_seconds", "Time suspended.", text);
    const char *names[] = {"kelpa_load1", "kelpa_load5", "kelpa_load15"};
    double loads[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        snprintf(text, sizeof text, "%.2f", loads[i]);
        family(names[i], "Load average.", text);
    }
    snprintf(text, sizeof text, "%d", users);
    family("kelpa_users", "Users logged in.", text);
    snprintf(text, sizeof text, "%ld", sysconf(_SC_NPROCESSORS_ONLN));
    family("kelpa_usable_cpus", "CPUs online.", text);
    read_text("/proc/sys/kernel/random/boot_id", id, sizeof id);
    /* Cuts the boot ID at its trailing newline so the label value stays on one line. */
    id[strcspn(id, "\n")] = '\0';
    printf("# HELP kelpa_boot_info The boot ID.\n# TYPE kelpa_boot_info gauge\nkelpa_boot_info{scope=\"machine\",boot_id=\"%s\"} 1\n",
           id);
    /* This family is always written as 0. */
    family("kelpa_uptime_report_errors", "Figures left out.", "0");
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
    /* Only the first argument is checked, and --prometheus replaces the status line entirely. */
    if (argc > 1 && strcmp(argv[1], "--prometheus") == 0) {
        prometheus(up, load, users);
        return 0;
    }
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    double a = 0, b = 0, c = 0;
    sscanf(load, "%lf %lf %lf", &a, &b, &c);
    /* Whole minutes, truncated: 3599.9 seconds gives 59. */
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
            /* Reads the three averages on the "some" line, skips its total= field with %*s, then
               reads those on the "full" line; any field that is not matched stays 0. */
            sscanf(text, "some avg10=%lf avg60=%lf avg300=%lf %*s full avg10=%lf avg60=%lf avg300=%lf", &p[0], &p[1],
                   &p[2], &p[3], &p[4], &p[5]);
            /* Pads after the colon to a width of 8 minus the name's length: "cpu" gets 5 spaces
               and "memory" gets 2. */
            printf("%s:%*ssome avg10=%.2f avg60=%.2f avg300=%.2f", names[i], (int)(8 - strlen(names[i])), "", p[0],
                   p[1], p[2]);
            /* cpu prints only its "some" figures, while memory and io also print their "full"
               ones. */
            if (i > 0)
                printf("  full avg10=%.2f avg60=%.2f avg300=%.2f", p[3], p[4], p[5]);
            putchar('\n');
        }
    }
    return 0;
}
