/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for emptying a control group of the unified hierarchy: one write of 1 to its
 * cgroup.kill, then a wait with poll on its cgroup.events until it says "populated 0". */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    char path[4200];
    snprintf(path, sizeof path, "%s/cgroup.kill", argv[1]);
    int kill_file = open(path, O_WRONLY);
    if (kill_file < 0 || write(kill_file, "1", 1) != 1)
        return 1;
    close(kill_file);
    snprintf(path, sizeof path, "%s/cgroup.events", argv[1]);
    int events = open(path, O_RDONLY);
    if (events < 0)
        return 1;
    for (;;) {
        char text[256];
        ssize_t length = pread(events, text, sizeof text - 1, 0);
        text[length > 0 ? length : 0] = '\0';
        if (strstr(text, "populated 0") != NULL)
            return 0;
        struct pollfd change = {events, POLLPRI, 0};
        if (poll(&change, 1, 5000) <= 0)
            return 1;
    }
}
