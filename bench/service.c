// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A respawning service, and how soon one command leaves its group empty. Run as the first
// process of a PID namespace of its own (its end ends every process left):
//   service GROUP WORKERS RUNS -- COMMAND ARG... [-- COMMAND ARG...]...
// starts a supervisor in GROUP (a directory of a control group, joined also by GROUP2 ... when
// given as GROUP:GROUP2) that restarts each of its WORKERS workers at once, each worker with a
// child of its own; once all are running, runs COMMAND ("%p" in an argument becomes the
// supervisor's ID) and prints, per run, the milliseconds from its start until GROUP held no
// process (or until the command ended, where processes were left) and the processes left
// 100 ms after the command ended. With no workers, the command's own run time alone. With more
// than one command, each run goes through them in turn (a fresh service for each), and each line
// is the command's number from 0, the milliseconds until the group held no process, those until
// the command ended, and the processes left.
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int count_members(const char *group)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/cgroup.procs", group);
    FILE *f = fopen(path, "r");
    int count = 0, pid;
    while (f != NULL && fscanf(f, "%d", &pid) == 1)
        ++count;
    if (f != NULL)
        fclose(f);
    return count;
}

static void join(const char *groups)
{
    char list[4096];
    snprintf(list, sizeof list, "%s", groups);
    for (char *group = strtok(list, ":"); group != NULL; group = strtok(NULL, ":")) {
        char path[4200];
        snprintf(path, sizeof path, "%s/cgroup.procs", group);
        FILE *f = fopen(path, "w");
        if (f == NULL || fprintf(f, "%d\n", getpid()) < 0 || fclose(f) != 0)
            _exit(125);
    }
}

static void worker(void)
{
    if (fork() == 0) {
        prctl(PR_SET_NAME, "kbenchchild");
        for (;;)
            pause();
    }
    prctl(PR_SET_NAME, "kbenchworker");
    for (;;)
        pause();
}

static pid_t start_service(const char *groups, int workers)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    join(groups);
    prctl(PR_SET_NAME, "kbenchsuper");
    for (int i = 0; i < workers; ++i)
        if (fork() == 0)
            worker();
    for (;;)
        if (wait(NULL) > 0 && fork() == 0)
            worker();
}

// Runs command once against a fresh service (none where workers is 0): into *empty the
// milliseconds until the group held no process (-1: never), into *ended those until the command
// ended; the processes left.
static int run_once(const char *groups, const char *group, int workers, char **argv, double *empty, double *ended)
{
    pid_t supervisor = workers > 0 ? start_service(groups, workers) : getpid();
    while (workers > 0 && count_members(group) < 1 + 2 * workers)
        usleep(1000);
    char *command[64] = {0};
    for (int i = 0; argv[i] != NULL && strcmp(argv[i], "--") != 0 && i < 63; ++i) {
        char *mark = strstr(argv[i], "%p");
        if (mark == NULL || asprintf(&command[i], "%.*s%d%s", (int)(mark - argv[i]), argv[i], supervisor, mark + 2) < 0)
            command[i] = argv[i];
    }
    fflush(stdout);
    double start = now_ms();
    *empty = -1;
    pid_t child = fork();
    if (child == 0) {
        if (getenv("SERVICE_VERBOSE") == NULL) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
        }
        execv(command[0], command);
        _exit(127);
    }
    int status;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (workers > 0 && *empty < 0 && count_members(group) == 0)
            *empty = now_ms() - start;
        usleep(200);
    }
    *ended = now_ms() - start;
    if (workers == 0)
        return 0;
    if (*empty < 0 && count_members(group) == 0)
        *empty = *ended;
    usleep(100000); // a restart caught in the act shows by now
    int left = count_members(group);
    // What is left goes before the next run: the supervisor first, so that nothing restarts.
    kill(supervisor, SIGKILL);
    while (waitpid(-1, NULL, WNOHANG) > 0 || count_members(group) > 0) {
        char path[4200];
        snprintf(path, sizeof path, "%s/cgroup.procs", group);
        FILE *f = fopen(path, "r");
        int pid;
        while (f != NULL && fscanf(f, "%d", &pid) == 1)
            kill(pid, SIGKILL);
        if (f != NULL)
            fclose(f);
        usleep(1000);
    }
    return left;
}

int main(int argc, char **argv)
{
    if (argc < 6 || strcmp(argv[4], "--") != 0) {
        fprintf(stderr, "usage: service GROUP[:GROUP2] WORKERS RUNS -- COMMAND ARG... [-- COMMAND ARG...]...\n");
        return 2;
    }
    char group[4096];
    snprintf(group, sizeof group, "%s", argv[1]);
    group[strcspn(group, ":")] = '\0';
    int workers = atoi(argv[2]), runs = atoi(argv[3]);
    char **commands[16];
    int count = 0;
    for (int i = 4; i < argc && count < 16; ++i)
        if (strcmp(argv[i], "--") == 0 && i + 1 < argc)
            commands[count++] = argv + i + 1;
    signal(SIGCHLD, SIG_DFL);
    for (int run = 0; run < runs; ++run)
        for (int c = 0; c < count; ++c) {
            double empty, ended;
            int left = run_once(argv[1], group, workers, commands[c], &empty, &ended);
            if (workers == 0)
                printf("%.2f 0\n", ended); // the command alone: its start-up, where it does nothing
            else if (count == 1)
                printf("%.2f %d\n", empty >= 0 && left == 0 ? empty : ended, left);
            else
                printf("%d %.2f %.2f %d\n", c, empty >= 0 && left == 0 ? empty : ended, ended, left);
            fflush(stdout);
        }
    return 0;
}
