// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The uptime report: the library's status line, the time since boot in words, the boot time,
// or the version line.
#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>

namespace {

// A report that did not reach standard output makes the run a failure.
void check_output()
{
    if (finish_stdout(program_invocation_short_name) != 0)
        _exit(1);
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

// The report of the caller's container: its up time in place of the machine's.
int report_container(char form)
{
    double up_seconds;
    char reason[1024];
    if (container_uptime(&up_seconds, reason, sizeof reason) != 0) {
        mask_control_characters(reason);
        fprintf(stderr, "uptime: no start time for this PID namespace: %s\n", reason);
        return 1;
    }
    if (form == 'p')
        print_uptime_words_for(up_seconds);
    else if (form == 's')
        print_boot_time_for(up_seconds);
    else
        print_uptime_for(up_seconds);
    return 0;
}

int main(int argc, char **argv)
{
    atexit(check_output);
    if (char form = container_form(argc, argv))
        return report_container(form);
    if (argc == 1) {
        print_uptime();
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "-V") == 0) {
        display_version();
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "-p") == 0) {
        print_uptime_words();
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "-s") == 0) {
        print_boot_time();
        return 0;
    }
    fputs("usage: uptime [-V]\n"
          "    -V    display version\n",
          stderr);
    return 1;
}
