// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The status line: time of day, time since boot, users and load averages.
#include "kelpa.h"
#include "uptime.h"
#include "whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utmpx.h>

namespace {

// Reads the small kernel file at path and takes its figures apart with parse; 0, or -1 with
// errno set (ENODATA for a text that holds no figures).
template <typename Figures> int read_figures(const char *path, bool (*parse)(const char *, Figures), Figures figures)
{
    char text[256];
    if (read_small_file(path, text, sizeof text) < 0)
        return -1;
    if (!parse(text, figures)) {
        errno = ENODATA;
        return -1;
    }
    return 0;
}

// Seconds since boot; 0, with the reason on standard error, when the kernel does not tell.
double read_uptime()
{
    double up_seconds = 0;
    if (uptime_seconds(&up_seconds) != 0) {
        perror("/proc/uptime");
        up_seconds = 0;
    }
    return up_seconds;
}

} // namespace

int count_users(void)
{
    int users = 0;
    setutxent();
    while (struct utmpx *entry = getutxent())
        if (entry->ut_type == USER_PROCESS && entry->ut_user[0] != '\0')
            ++users;
    endutxent();
    return users;
}

namespace {

// The inode of the machine's first PID namespace, the same on every machine.
constexpr ino_t INITIAL_PID_NAMESPACE = 4026531836;

} // namespace

bool single_pid_namespace(const char *status)
{
    const char *line = strncmp(status, "NSpid:", 6) == 0 ? status - 1 : strstr(status, "\nNSpid:");
    if (line == nullptr)
        return false;
    line += 7;
    int ids = 0;
    for (const char *p = line; *p != '\0' && *p != '\n';) {
        p += strspn(p, " \t");
        if (*p == '\0' || *p == '\n')
            break;
        ++ids;
        p += strcspn(p, " \t\n");
    }
    return ids == 1;
}

bool parse_start_ticks(const char *stat, uint64_t *start)
{
    const char *field = strrchr(stat, ')');
    if (field == nullptr)
        return false;
    // Field 3 starts two bytes after the ')'; each pass moves to the start of the next field.
    field += 2;
    for (int number = 3; number < 22; ++number) {
        field = strchr(field, ' ');
        if (field == nullptr)
            return false;
        ++field;
    }
    if (*field < '0' || *field > '9')
        return false;
    *start = strtoull(field, nullptr, 10);
    return true;
}

bool parse_uptime(const char *text, double *seconds)
{
    char *end;
    *seconds = strtod(text, &end);
    return end != text && *seconds >= 0;
}

bool parse_loadavg(const char *text, double loads[3])
{
    for (int i = 0; i < 3; ++i) {
        char *end;
        loads[i] = strtod(text, &end);
        if (end == text)
            return false;
        text = end;
    }
    return true;
}

int format_uptime(char *buf, size_t size, int hour, int minute, int second, double up_seconds,
                  int users, const double loads[3])
{
    char span[64];
    format_span(span, sizeof span, split_uptime(up_seconds), true);
    // Scripts cut this line at single blanks: the padded user count and the two blanks before
    // "load average" are part of its layout.
    return snprintf(buf, size, " %02d:%02d:%02d up %s, %2d user%s,  load average: %.2f, %.2f, %.2f\n", hour,
                    minute, second, span, users, users == 1 ? "" : "s", loads[0], loads[1], loads[2]);
}

int format_uptime_words(char *buf, size_t size, double up_seconds)
{
    kelpa_uptime_parts up = split_uptime(up_seconds);
    const struct {
        long long count;
        const char *unit;
    } parts[] = {{up.days, "day"}, {up.hours, "hour"}, {up.minutes, "minute"}};
    int length = snprintf(buf, size, "up");
    const char *separator = " ";
    for (const auto &part : parts) {
        if (part.count == 0)
            continue;
        length += snprintf(buf + length, size > (size_t)length ? size - (size_t)length : 0, "%s%lld %s%s",
                           separator, part.count, part.unit, part.count == 1 ? "" : "s");
        separator = ", ";
    }
    if (separator[0] == ' ')
        length += snprintf(buf + length, size > (size_t)length ? size - (size_t)length : 0, " 0 minutes");
    return length;
}

int format_boot_time(char *buf, size_t size, double now, double up_seconds)
{
    // Truncation is the floor here: the boot is long after the epoch (and libm stays out).
    time_t boot = (time_t)(now - (up_seconds > 0 ? up_seconds : 0));
    struct tm local;
    if (localtime_r(&boot, &local) == nullptr)
        return snprintf(buf, size, "?");
    return (int)strftime(buf, size, "%Y-%m-%d %H:%M:%S", &local);
}

int uptime_seconds(double *seconds)
{
    return read_figures("/proc/uptime", parse_uptime, seconds);
}

int load_averages(double loads[3])
{
    return read_figures("/proc/loadavg", parse_loadavg, loads);
}

void print_uptime_for(double up_seconds)
{
    double loads[3] = {0, 0, 0};
    if (load_averages(loads) != 0) {
        loads[0] = loads[1] = loads[2] = 0;
        perror("/proc/loadavg");
    }
    print_uptime_line(up_seconds, loads);
}

void print_uptime_line(double up_seconds, const double loads[3])
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char line[256];
    format_uptime(line, sizeof line, local.tm_hour, local.tm_min, local.tm_sec, up_seconds, count_users(), loads);
    fputs(line, stdout);
}

void print_uptime_words_for(double up_seconds)
{
    char line[128];
    format_uptime_words(line, sizeof line, up_seconds);
    puts(line);
}

void print_boot_time_for(double up_seconds)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[64];
    format_boot_time(line, sizeof line, (double)now.tv_sec + now.tv_nsec / 1e9, up_seconds);
    puts(line);
}

void print_uptime(void)
{
    print_uptime_for(read_uptime());
}

void print_uptime_words(void)
{
    print_uptime_words_for(read_uptime());
}

void print_boot_time(void)
{
    print_boot_time_for(read_uptime());
}

int container_uptime(double *seconds, char *reason, size_t size)
{
    return container_uptime_at("/proc", seconds, reason, size);
}

int container_uptime_at(const char *proc, double *seconds, char *reason, size_t size)
{
    char path[512], text[1024];
    // The machine's first PID namespace: the machine's up time, as without a container.
    struct stat ns;
    snprintf(path, sizeof path, "%s/self/ns/pid", proc);
    if (stat(path, &ns) == 0 && ns.st_ino == INITIAL_PID_NAMESPACE) {
        snprintf(path, sizeof path, "%s/uptime", proc);
        if (read_figures(path, parse_uptime, seconds) == 0)
            return 0;
        snprintf(reason, size, "%s: %s", path, strerror(errno));
        return -1;
    }
    // Process 1 of this /proc is the namespace's first process only when this /proc is the
    // namespace's own: then the caller has one ID in it, its last.
    snprintf(path, sizeof path, "%s/self/status", proc);
    // Read whole: the NSpid line comes after the groups, which can be many.
    char *status = read_whole_file(path);
    if (status == nullptr) {
        snprintf(reason, size, "%s: %s", path, strerror(errno));
        return -1;
    }
    bool own = single_pid_namespace(status);
    free(status);
    if (!own) {
        snprintf(reason, size, "%s belongs to another PID namespace", proc);
        return -1;
    }
    snprintf(path, sizeof path, "%s/1/stat", proc);
    uint64_t start;
    if (read_small_file(path, text, sizeof text) < 0) {
        snprintf(reason, size, "%s: %s", path, strerror(errno));
        return -1;
    }
    if (!parse_start_ticks(text, &start)) {
        snprintf(reason, size, "%s: no start time", path);
        return -1;
    }
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    double up = (double)now.tv_sec + now.tv_nsec / 1e9 - (double)start / (double)sysconf(_SC_CLK_TCK);
    *seconds = up > 0 ? up : 0;
    return 0;
}

int awake_seconds(double *awake, double *suspended)
{
    struct timespec monotonic, boot;
    // Read close together: the boot-time clock runs on while the monotonic clock is read.
    if (clock_gettime(CLOCK_MONOTONIC, &monotonic) != 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return -1;
    *awake = (double)monotonic.tv_sec + monotonic.tv_nsec / 1e9;
    double up = (double)boot.tv_sec + boot.tv_nsec / 1e9;
    *suspended = up > *awake ? up - *awake : 0;
    return 0;
}

int boot_id(char *id, size_t size)
{
    char text[64];
    if (read_small_file("/proc/sys/kernel/random/boot_id", text, sizeof text) < 0)
        return -1;
    // 36 characters: hexadecimal digits and four hyphens, as the kernel writes a UUID.
    size_t length = strspn(text, "0123456789abcdef-");
    if (length != 36 || (text[36] != '\n' && text[36] != '\0') || size < 37) {
        errno = EINVAL;
        return -1;
    }
    snprintf(id, size, "%.36s", text);
    return 0;
}
