// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The uptime report: the library's status line, the time since boot in words or the boot time,
// of the machine or of the caller's container, as text or as JSON; or the version line.
#include "kelpa.h"
#include "metrics.h"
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
    // The clocks the caller sees, with -C too: the kernel records a process's start on the
    // boot-time clock only, so a container's own time awake cannot be told.
    double awake, suspended;
    if (awake_seconds(&awake, &suspended) == 0)
        printf(",\"awake_seconds\":%.2f,\"suspended_seconds\":%.2f", awake, suspended);
    else
        fputs(",\"awake_seconds\":null,\"suspended_seconds\":null", stdout);
    char id[40];
    if (boot_id(id, sizeof id) == 0)
        printf(",\"boot_id\":\"%s\"", id);
    else
        fputs(",\"boot_id\":null", stdout);
    bool had = !pressure_wanted || print_pressure_keys(strcmp(scope, "container") == 0);
    fputs("}\n", stdout);
    return had ? 0 : 1;
}

// The time awake and suspended since the start, in -p's words: "awake 1 day, 18 hours, 3
// minutes, suspended 3 days, 11 hours, 9 minutes".
int report_awake()
{
    double awake, suspended;
    if (awake_seconds(&awake, &suspended) != 0) {
        fprintf(stderr, "uptime: the monotonic and boot-time clocks: %s\n", strerror(errno));
        return 1;
    }
    char awake_words[128], suspended_words[128];
    format_uptime_words(awake_words, sizeof awake_words, awake);
    format_uptime_words(suspended_words, sizeof suspended_words, suspended);
    // Both begin with "up ".
    printf("awake %s, suspended %s\n", awake_words + 3, suspended_words + 3);
    return 0;
}

// The report in the Prometheus text, on standard output or written whole to textfile: 0, or 1
// where a figure was left out or the file could not be written.
int report_metrics(bool container, const char *textfile)
{
    if (textfile == nullptr)
        return print_uptime_metrics(stdout, container, pressure_wanted) == 0 ? 0 : 1;
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    if (out == nullptr) {
        fputs("No memory.\n", stderr);
        return 2;
    }
    int errors = print_uptime_metrics(out, container, pressure_wanted);
    fclose(out);
    if (write_file_atomically(textfile, text, length) != 0) {
        char path[KELPA_CGROUP_PATH_SIZE];
        snprintf(path, sizeof path, "%s", textfile);
        mask_control_characters(path);
        fprintf(stderr, "uptime: %s: %s\n", path, strerror(errno));
        errors = 1;
    }
    free(text);
    return errors == 0 ? 0 : 1;
}

// The usage text, and with --help the options it does not show, on standard output.
void usage(FILE *out)
{
    fputs("usage: uptime [-V]\n"
          "    -V    display version\n",
          out);
}

void help()
{
    usage(stdout);
    fputs("\nMore options:\n"
          "    -p                 the time since boot in words\n"
          "    -s                 when the system booted\n"
          "    -C                 the caller's container (its PID namespace) instead of the machine\n"
          "    --json             the report as one JSON document\n"
          "    --pressure         add the pressure of CPU, memory and I/O\n"
          "    --awake            the time awake and suspended since boot\n"
          "    --prometheus       the report in the Prometheus text format\n"
          "    --textfile=FILE    write that text to FILE, atomically\n"
          "    --help             this text\n",
          stdout);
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
    if (take_long_option(&argc, argv, "--help", "") != 0) {
        help();
        return 0;
    }
    bool json = take_long_option(&argc, argv, "--json", "") != 0;
    pressure_wanted = take_long_option(&argc, argv, "--pressure", "") != 0;
    bool awake = take_long_option(&argc, argv, "--awake", "") != 0;
    const char *textfile = nullptr;
    bool prometheus = (take_long_option(&argc, argv, "--prometheus", "") |
                       take_long_option_value(&argc, argv, "--textfile", "", &textfile)) != 0;
    if (awake || prometheus) {
        // Each a report of its own: the awake line alone, the text with -C and --pressure.
        if (awake && !prometheus && !json && !pressure_wanted && argc == 1)
            return report_awake();
        if (prometheus && !awake && !json && (argc == 1 || container_form(argc, argv) == 'l'))
            return report_metrics(argc != 1, textfile);
    } else if (char form = container_form(argc, argv)) {
        return report_container(form, json);
    }
    if (char form = awake || prometheus ? 0 : machine_form(argc, argv)) {
        double up_seconds;
        return read_uptime(&up_seconds) ? report(form, up_seconds, json, "machine") : 1;
    }
    if (argc == 2 && strcmp(argv[1], "-V") == 0 && !json && !pressure_wanted && !awake && !prometheus) {
        display_version();
        return 0;
    }
    usage(stderr);
    return 1;
}
