// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fixed texts of the tests: the programs' usage texts, as users see them, and a made-up memory
// report.
#ifndef KELPA_TESTS_TEXTS_H
#define KELPA_TESTS_TEXTS_H

// Six usage forms, each line ending in a newline, the last one too; every description starts in
// one column, so the runs of spaces are part of the text.
inline constexpr char kill_usage[] =
    "Usage:\n"
    "  kill pid ...              Send SIGTERM to every process listed.\n"
    "  kill signal pid ...       Send a signal to every process listed.\n"
    "  kill -s signal pid ...    Send a signal to every process listed.\n"
    "  kill -l                   List all signal names.\n"
    "  kill -L                   List all signal names in a nice table.\n"
    "  kill -l signal            Convert between signal numbers and names.\n";

// Only the head of tyvar's usage: it names no options, and the general options and selection
// criteria are in selection_usage_tail.
inline constexpr char tyvar_usage_head[] =
    "Usage:   tyvar [signal to send] [options] process selection criteria\n"
    "Example: tyvar -KILL -v pts/*\n"
    "\n"
    "The default signal is TERM. Use -l or -L to list available signals.\n"
    "Particularly useful signals include HUP, INT, KILL, STOP, CONT, and 0.\n"
    "Alternate signals may be specified in three ways: -SIGKILL -KILL -9\n";

// Same shape as tyvar_usage_head, six lines, with priority wording in place of signal wording; the
// default +4 appears twice, once alone and once as a command.
inline constexpr char tezzo_usage_head[] =
    "Usage:   tezzo [new priority] [options] process selection criteria\n"
    "Example: tezzo netscape crack +7\n"
    "\n"
    "The default priority is +4. (tezzo +4 ...)\n"
    "Priority numbers range from +20 (slowest) to -20 (fastest).\n"
    "Negative priority numbers are restricted to administrative users.\n";

// Carries no program's name, so it can follow either head; it opens with an empty line so that it
// reads as its own section after a head's last newline, and lists the general options before the
// -t, -u, -p and -c selectors.
inline constexpr char selection_usage_tail[] =
    "\n"
    "General options:\n"
    "-f  fast mode            This is not currently useful.\n"
    "-i  interactive use      You will be asked to approve each action.\n"
    "-v  verbose output       Display information about selected processes.\n"
    "-w  warnings enabled     This is not currently useful.\n"
    "-n  no action            This only displays the process ID.\n"
    "\n"
    "Selection criteria can be: terminal, user, pid, command.\n"
    "The options below may be used to ensure correct interpretation.\n"
    "-t  The next argument is a terminal (tty or pty).\n"
    "-u  The next argument is a username.\n"
    "-p  The next argument is a process ID number.\n"
    "-c  The next argument is a command name.\n";

// One usage line, then one line per option or group of options; -b, -k, -m and -g share a line.
inline constexpr char free_usage[] =
    "usage: free [-b|-k|-m|-g] [-l] [-o] [-t] [-s delay] [-c count] [-V]\n"
    "  -b,-k,-m,-g show output in bytes, KB, MB, or GB\n"
    "  -l show detailed low and high memory statistics\n"
    "  -o use old format (no -/+buffers/cache line)\n"
    "  -t display total for RAM + swap\n"
    "  -s update every [delay] seconds\n"
    "  -c update [count] times\n"
    "  -V display version information and exit\n";

// The usage line and the one option it names, each on a line of its own.
inline constexpr char uptime_usage[] =
    "usage: uptime [-V]\n"
    "    -V    display version\n";

// 8 GiB of memory (4 GiB free) and 1 GiB of swap, in the kernel's words.
inline const char machine_meminfo[] = "MemTotal:        8388608 kB\n"
                                      "MemFree:         4194304 kB\n"
                                      "Buffers:            1024 kB\n"
                                      "Cached:             2048 kB\n"
                                      "SwapTotal:       1048576 kB\n"
                                      "SwapFree:         786432 kB\n"
                                      "Shmem:               512 kB\n"
                                      "SReclaimable:       1024 kB\n";

#endif
