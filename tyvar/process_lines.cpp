// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The lines about a process, formatted in one place.
#include "process_lines.h"

#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

void format_process_line(char *line, const char *tty, uid_t uid, int32_t pid, const char *name)
{
    // A password database may hold any bytes: the user's name is shown as command names are.
    char user[256];
    snprintf(user, sizeof user, "%s", user_from_uid(uid));
    mask_control_characters(user);
    snprintf(line, PROCESS_LINE_SIZE, "%-8s %-8s %5d %-16.16s", tty, user, pid, name);
}

Reply ask_about(const char *line, bool end_line)
{
    fprintf(stderr, "%s   ? ", line);
    char reply[7];
    if (fgets(reply, sizeof reply, stdin) == nullptr) {
        if (end_line)
            putchar('\n');
        return REPLY_ENDED;
    }
    // One line answers one prompt: the rest of it is read and dropped.
    if (strchr(reply, '\n') == nullptr)
        for (int c = getchar(); c != '\n' && c != EOF; c = getchar()) {
        }
    return reply[0] == 'y' || reply[0] == 'Y' ? REPLY_YES : REPLY_NO;
}

void report_acted(const char *line)
{
    fputs(line, stdout);
    putchar('\n');
}

void report_id(int32_t pid, bool identified, uint64_t identity)
{
    if (identified)
        printf("%d:%llu\n", pid, (unsigned long long)identity);
    else
        printf("%d\n", pid);
}

void report_failure(const char *line, int error)
{
    fprintf(stderr, "%s   ", line);
    errno = error;
    perror("");
}

void report_not_found(int32_t pid)
{
    printf("WARNING: process %d could not be found.", pid);
}

void report_ended(const char *line)
{
    puts(line);
    flush_stdout();
}

void report_still_running(const char *line)
{
    fprintf(stderr, "%s   still running\n", line);
}
