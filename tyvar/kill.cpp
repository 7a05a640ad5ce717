// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The kill command: one signal to each process given by ID, signal lists and conversions.
#include "tyvar.h"
#include "numbers.h"
#include "wait.h"

#include "kelpa.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

namespace {

[[noreturn]] void show_kill_usage()
{
    fputs("Usage:\n"
          "  kill pid ...              Send SIGTERM to every process listed.\n"
          "  kill signal pid ...       Send a signal to every process listed.\n"
          "  kill -s signal pid ...    Send a signal to every process listed.\n"
          "  kill -l                   List all signal names.\n"
          "  kill -L                   List all signal names in a nice table.\n"
          "  kill -l signal            Convert between signal numbers and names.\n",
          stderr);
    exit(1);
}

// Takes every wait option out of the argument vector, but for the signal text of -s or -n, and
// returns the last one (nullptr when none); *argc becomes the count of what remains.
const char *take_wait_options(int *argc, char **argv)
{
    const char *option = nullptr;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        bool signal_text = kept == 2 && (strcmp(argv[1], "-s") == 0 || strcmp(argv[1], "-n") == 0);
        if (!signal_text && is_wait_option(argv[i])) {
            if (!check_wait_option(argv[i]))
                show_kill_usage();
            option = argv[i];
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
    return option;
}

// Sends signal to pid and watches it until it ends; false when the send failed.
bool send_and_watch(int32_t pid, int signal)
{
    // Every send to the process goes through one descriptor, so none reaches a later holder
    // of its ID.
    int pidfd = pidfd_open(pid, 0);
    if (pidfd >= 0) {
        if (pidfd_send_signal(pidfd, signal, nullptr, 0) != 0) {
            close(pidfd);
            return false;
        }
        watch_process(pid, pidfd, -1, nullptr);
        return true;
    }
    if (errno == ESRCH)
        return false;
    // Descriptors refused: its stat file, opened before the send, tells whether the process
    // watched afterwards is the one signalled.
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int anchor = open(path, O_RDONLY | O_CLOEXEC);
    bool sent = kill(pid, signal) == 0;
    if (sent && anchor >= 0)
        watch_process(pid, -1, anchor, nullptr);
    if (anchor >= 0)
        close(anchor);
    return sent;
}

} // namespace

void run_kill(int argc, char **argv)
{
    const char *wait_option = take_wait_options(&argc, argv);
    if (argc < 2)
        show_kill_usage();
    const char *first = argv[1];
    // With a wait option only a command line that sends is left to read.
    if (wait_option != nullptr && (strcmp(first, "-V") == 0 || strcmp(first, "--version") == 0 ||
                                   strcmp(first, "-l") == 0 || strcmp(first, "-L") == 0))
        show_kill_usage();
    if (strcmp(first, "-V") == 0 || strcmp(first, "--version") == 0) {
        print_version_line();
        exit(0);
    }

    const char *signal_text = nullptr;
    int ids_from = 2;
    if (first[0] != '-') {
        ids_from = 1;
    } else if (strcmp(first, "-l") == 0) {
        if (argc == 2) {
            unix_print_signals();
            exit(0);
        }
        if (argc > 128 || argv[2][0] == '-')
            show_kill_usage();
        exit(print_given_signals(argc - 2, argv + 2, 80));
    } else if (strcmp(first, "-L") == 0) {
        if (argc != 2)
            show_kill_usage();
        pretty_print_signals();
        exit(0);
    } else if (first[1] == '-') {
        if (first[2] != '\0')
            show_kill_usage();
    } else if (strcmp(first, "-s") == 0 || strcmp(first, "-n") == 0) {
        if (argc < 3)
            show_kill_usage();
        signal_text = argv[2];
        ids_from = 3;
    } else {
        signal_text = first + 1;
    }

    int signal = SIGTERM;
    if (signal_text != nullptr) {
        signal = signal_name_to_number(signal_text);
        if (signal < 0) {
            fprintf(stderr, "ERROR: unknown signal name \"%s\".\n", signal_text);
            show_kill_usage();
        }
    }
    if (ids_from >= argc)
        show_kill_usage();

    if (wait_option != nullptr) {
        // Nothing is sent unless every ID can be waited for.
        for (int i = argc - 1; i >= ids_from; --i) {
            int32_t pid;
            if (!whole_number(argv[i], 10, &pid)) {
                fprintf(stderr, "ERROR: garbage process ID \"%s\".\n", argv[i]);
                show_kill_usage();
            }
            if (pid <= 0) {
                fprintf(stderr, "ERROR: --wait takes process IDs above 0, not \"%s\".\n", argv[i]);
                show_kill_usage();
            }
        }
        prepare_wait();
        int status = 0;
        for (int i = argc - 1; i >= ids_from; --i) {
            int32_t pid;
            whole_number(argv[i], 10, &pid);
            if (!send_and_watch(pid, signal))
                status = 1;
        }
        status |= wait_for_watched(wait_option, false, false);
        exit(status);
    }

    int status = 0;
    for (int i = argc - 1; i >= ids_from; --i) {
        // An empty text is no process ID: taken as 0 it would signal the caller's process group.
        int32_t pid;
        if (!whole_number(argv[i], 10, &pid)) {
            fprintf(stderr, "ERROR: garbage process ID \"%s\".\n", argv[i]);
            show_kill_usage();
        }
        if (kill(pid, signal) != 0)
            status = 1;
    }
    exit(status);
}
