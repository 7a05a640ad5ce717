// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The uptime report: the library's status line, the time since boot in words or the boot time,
// of the machine or of the caller's container, as text or as JSON; or the version line.
#include "kelpa.h"
#include "pressure_lines.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

namespace {

// --pressure was given: the pressure lines or keys follow each report.
bool pressure_wanted;

// A report that did not reach standard output makes the run a failure.
void check_output()
{
    if (finish_stdout(program_invocation_short_name) != 0)
        _exit(1);
}

// Writes "uptime: FILE: REASON" on standard error: the system's message, or what is missing
// where the file holds no figure (ENODATA). Gives false.
bool unread(const char *file, const char *missing)
{
    fprintf(stderr, "uptime: %s: %s\n", file, errno == ENODATA ? missing : strerror(errno));
    return false;
}

bool read_uptime(double *up_seconds)
{
    return uptime_seconds(up_seconds) == 0 || unread("/proc/uptime", "no up time figure");
}

bool read_loads(double loads[3])
{
    return load_averages(loads) == 0 || unread("/proc/loadavg", "no load average figures");
}

// The report as one JSON object: the status line's figures taken apart, with the time since the
// start (up_seconds, of the machine or of the container as scope says) and the start itself.
int report_json(double up_seconds, const char *scope)
{
    double loads[3];
    if (!read_loads(loads))
        return 1;
    int users = count_users();
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    // The up time as the status line shows it: whole minutes, in days and hours.
    kelpa_uptime_parts up;
    char span[64];
    uptime_span(span, sizeof span, up_seconds, &up);
    long long boot = (long long)((double)now.tv_sec + now.tv_nsec / 1e9 - up_seconds);
    printf("{\"version\":1,\"time\":\"%02d:%02d:%02d\",\"time_hour\":%d,\"time_minute\":%d,"
           "\"time_second\":%d,\"uptime\":\"%s\",\"uptime_days\":%lld,\"uptime_hours\":%d,"
           "\"uptime_minutes\":%d,\"uptime_total_seconds\":%lld,\"users\":%d,\"load_1m\":%.2f,"
           "\"load_5m\":%.2f,\"load_15m\":%.2f,\"boot_time\":%lld,\"uptime_seconds\":%.2f,"
           "\"scope\":\"%s\"",
           local.tm_hour, local.tm_min, local.tm_sec, local.tm_hour, local.tm_min, local.tm_sec, span, up.days,
           up.hours, up.minutes, (up.days * 1440 + up.hours * 60 + up.minutes) * 60, users, loads[0], loads[1],
           loads[2], boot, up_seconds, scope);
    bool had = !pressure_wanted || print_pressure_keys(strcmp(scope, "container") == 0);
    fputs("}\n", stdout);
    return had ? 0 : 1;
}

// The report of form ('l' for the status line, 'p' for the words, 's' for the start) for the
// time since the start of the machine or of the container, as scope says. A figure that cannot
// be read ends the program with its message and no report.
int report(char form, double up_seconds, bool json, const char *scope)
{
    if (json)
        return report_json(up_seconds, scope);
    double loads[3];
    if (form == 'p')
        print_uptime_words_for(up_seconds);
    else if (form == 's')
        print_boot_time_for(up_seconds);
    else if (!read_loads(loads))
        return 1;
    else
        print_uptime_line(up_seconds, loads);
    return !pressure_wanted || print_pressure_lines(strcmp(scope, "container") == 0) ? 0 : 1;
}

} // namespace

// The form -C asks for with the other arguments: 0 for none of them, 'l' for the status line,
// 'p' for the words, 's' for the start.
char container_form(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "-C") == 0)
        return 'l';
    if (argc == 2 && argv[1][0] == '-' && strlen(argv[1]) == 3) {
        const char *pair = argv[1] + 1;
        if (strcmp(pair, "Cp") == 0 || strcmp(pair, "pC") == 0)
            return 'p';
        if (strcmp(pair, "Cs") == 0 || strcmp(pair, "sC") == 0)
            return 's';
    }
    if (argc == 3) {
        const char *a = argv[1], *b = argv[2];
        for (const char *form : {"-p", "-s"})
            if ((strcmp(a, "-C") == 0 && strcmp(b, form) == 0) || (strcmp(b, "-C") == 0 && strcmp(a, form) == 0))
                return form[1];
    }
    return 0;
}

// The form of the machine's report the arguments ask for, as container_form; 0 for none.
char machine_form(int argc, char **argv)
{
    if (argc == 1)
        return 'l';
    if (argc == 2 && (strcmp(argv[1], "-p") == 0 || strcmp(argv[1], "-s") == 0))
        return argv[1][1];
    return 0;
}

// The report of the caller's container: its up time in place of the machine's.
int report_container(char form, bool json)
{
    double up_seconds;
    char reason[1024];
    if (container_uptime(&up_seconds, reason, sizeof reason) != 0) {
        mask_control_characters(reason);
        fprintf(stderr, "uptime: no start time for this PID namespace: %s\n", reason);
        return 1;
    }
    return report(form, up_seconds, json, "container");
}

int main(int argc, char **argv)
{
    atexit(check_output);
    bool json = take_long_option(&argc, argv, "--json", "") != 0;
    pressure_wanted = take_long_option(&argc, argv, "--pressure", "") != 0;
    if (char form = container_form(argc, argv))
        return report_container(form, json);
    if (char form = machine_form(argc, argv)) {
        double up_seconds;
        return read_uptime(&up_seconds) ? report(form, up_seconds, json, "machine") : 1;
    }
    if (argc == 2 && strcmp(argv[1], "-V") == 0 && !json && !pressure_wanted) {
        display_version();
        return 0;
    }
    fputs("usage: uptime [-V]\n"
          "    -V    display version\n",
          stderr);
    return 1;
}
