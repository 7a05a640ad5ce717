/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for emptying a control group of the unified hierarchy and naming what it kills: the
 * group frozen (a write of 1 to cgroup.freeze, a poll of cgroup.events until "frozen 1"), each
 * member's stat line and owner read and a line printed for it, one write of 1 to cgroup.kill, the
 * group thawed, and a poll of cgroup.events until "populated 0". */
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int write_file(const char *dir, const char *name, const char *text)
{
    char path[4200];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    int fd = open(path, O_WRONLY);
    int ok = fd >= 0 && write(fd, text, strlen(text)) == (ssize_t)strlen(text);
    if (fd >= 0)
        close(fd);
    return ok;
}

/* Polls the events file until it holds line. */
static int wait_for(int events, const char *line)
{
    for (;;) {
        char text[256];
        ssize_t length = pread(events, text, sizeof text - 1, 0);
        text[length > 0 ? length : 0] = '\0';
        if (strstr(text, line) != NULL)
            return 1;
        struct pollfd change = {events, POLLPRI, 0};
        if (poll(&change, 1, 5000) <= 0)
            return 0;
    }
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    char path[4200];
    snprintf(path, sizeof path, "%s/cgroup.events", argv[1]);
    int events = open(path, O_RDONLY);
    if (events < 0 || !write_file(argv[1], "cgroup.freeze", "1") || !wait_for(events, "frozen 1"))
        return 1;
    snprintf(path, sizeof path, "%s/cgroup.procs", argv[1]);
    FILE *procs = fopen(path, "r");
    int pid;
    while (procs != NULL && fscanf(procs, "%d", &pid) == 1) {
        char stat_path[64], text[512];
        snprintf(stat_path, sizeof stat_path, "/proc/%d/stat", pid);
        int fd = open(stat_path, O_RDONLY);
        struct stat owner;
        ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
        if (fd < 0 || length <= 0 || fstat(fd, &owner) != 0) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        close(fd);
        text[length] = '\0';
        char *open_paren = strchr(text, '('), *close_paren = strrchr(text, ')');
        if (open_paren == NULL || close_paren == NULL)
            continue;
        *close_paren = '\0';
        struct passwd *user = getpwuid(owner.st_uid);
        printf("%-8s %-8s %5d %-16.16s\n", "?", user != NULL ? user->pw_name : "?", pid, open_paren + 1);
    }
    if (procs != NULL)
        fclose(procs);
    fflush(stdout);
    if (!write_file(argv[1], "cgroup.kill", "1") || !write_file(argv[1], "cgroup.freeze", "0"))
        return 1;
    return wait_for(events, "populated 0") ? 0 : 1;
}
