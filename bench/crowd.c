/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Measures a program that waits for a crowd of processes under a low open-file limit. Usage:
 *   crowd cost N LIMIT SECONDS COMMAND...      N children named kelpa-crowd ignore TERM; the
 *                                              command runs with an open-file limit (soft and
 *                                              hard) of LIMIT; prints the CPU milliseconds it
 *                                              used in its first SECONDS seconds;
 *   crowd reaction N LIMIT SECONDS COMMAND...  the same, and after SECONDS seconds all children
 *                                              are killed at once (one signal to their group)
 *                                              and reaped as they end; prints the milliseconds
 *                                              from the last end to the command's exit: how long
 *                                              the last end waited to be noticed.
 * The children end with this process. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double clock_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double cpu_ms(const struct rusage *usage)
{
    return usage->ru_utime.tv_sec * 1e3 + usage->ru_utime.tv_usec / 1e3 + usage->ru_stime.tv_sec * 1e3 +
           usage->ru_stime.tv_usec / 1e3;
}

int main(int argc, char **argv)
{
    if (argc < 6)
        return 2;
    int reaction = strcmp(argv[1], "reaction") == 0, count = atoi(argv[2]);
    rlim_t limit = (rlim_t)atol(argv[3]);
    double seconds = atof(argv[4]);
    pid_t *children = calloc((size_t)count, sizeof(pid_t));
    for (int i = 0; i < count; ++i) {
        children[i] = fork();
        if (children[i] > 0)
            setpgid(children[i], children[0]);
        if (children[i] == 0) {
            setpgid(0, i == 0 ? 0 : children[0]); /* one group: one kill ends them all at once */
            prctl(PR_SET_NAME, "kelpa-crowd");
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            signal(SIGTERM, SIG_IGN);
            for (;;)
                pause();
        }
    }
    usleep(200000); /* every child has its name */
    pid_t program = fork();
    if (program == 0) {
        struct rlimit l = {limit, limit};
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr) ||
            setrlimit(RLIMIT_NOFILE, &l) != 0)
            _exit(126);
        execv(argv[5], argv + 5);
        _exit(127);
    }
    double until = clock_ms() + seconds * 1e3;
    struct rusage usage;
    int status;
    pid_t got;
    while ((got = wait4(program, &status, WNOHANG, &usage)) == 0 && clock_ms() < until)
        usleep(10000);
    if (reaction && got == 0) {
        /* Each child is reaped the moment it ends, as a shell would; the last end is the one
         * whose notice the command's exit waits for. */
        kill(-children[0], SIGKILL);
        double last_end = 0, exited = 0;
        for (int left = count + 1; left > 0; --left) {
            pid_t one = wait4(-1, &status, 0, &usage);
            if (one == program) {
                exited = clock_ms();
                got = program;
            } else {
                last_end = clock_ms();
            }
        }
        printf("%.3f\n", exited > last_end ? exited - last_end : 0.0);
    } else if (reaction) {
        printf("nan\n"); /* it did not wait */
    }
    if (got == 0) {
        kill(program, SIGKILL);
        wait4(program, &status, 0, &usage);
    }
    if (!reaction)
        printf("%.3f\n", cpu_ms(&usage));
    for (int i = 0; i < count; ++i)
        kill(children[i], SIGKILL);
    while (wait(NULL) > 0) {
    }
    return 0;
}
