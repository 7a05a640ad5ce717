/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Measures a program that waits for a process to end. Usage:
 *   waiter reaction RUNS COMMAND...  a child named kelpa-waited exits 50 ms after TERM; prints
 *                                    the milliseconds from its exit to the command's own exit,
 *                                    one line per run;
 *   waiter cost SECONDS COMMAND...   a child named kelpa-waited ignores TERM; prints the CPU
 *                                    milliseconds (user and system) the command used in its
 *                                    first SECONDS seconds, after which it is ended if still
 *                                    running.
 * This process reaps the child the moment it exits, as a shell that started it would. */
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

static const char name[] = "kelpa-waited";

static double bench_clock_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static volatile sig_atomic_t termed;
static void on_term(int sig)
{
    (void)sig;
    termed = 1;
}

/* Starts the child; with report >= 0 it exits 50 ms after TERM and writes its exit time there
 * first, else it ignores TERM. Returns once the kernel knows it by its name. */
static pid_t start_child(int report)
{
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        if (report < 0) {
            signal(SIGTERM, SIG_IGN);
            for (;;)
                pause();
        }
        sigset_t blocked, old;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigprocmask(SIG_BLOCK, &blocked, &old);
        signal(SIGTERM, on_term);
        while (!termed)
            sigsuspend(&old);
        struct timespec pause_for = {0, 50 * 1000 * 1000};
        nanosleep(&pause_for, NULL);
        double at = bench_clock_ms();
        if (write(report, &at, sizeof at) != sizeof at)
            _exit(1);
        _exit(0);
    }
    char path[64], text[32] = "";
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    for (int i = 0; i < 5000; ++i) {
        FILE *f = fopen(path, "r");
        if (f != NULL) {
            char *got = fgets(text, sizeof text, f);
            fclose(f);
            if (got != NULL && strncmp(text, name, strlen(name)) == 0)
                break;
        }
        usleep(1000);
    }
    return pid;
}

static pid_t start_command(char **argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(argv[0], argv);
        _exit(127);
    }
    return pid;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    int count = atoi(argv[2]);
    char **command = argv + 3;
    if (strcmp(argv[1], "reaction") == 0) {
        for (int run = 0; run < count; ++run) {
            int report[2];
            if (pipe(report) != 0)
                return 1;
            pid_t child = start_child(report[1]);
            pid_t program = start_command(command);
            double ended = 0;
            for (int left = 2; left > 0; --left) {
                pid_t got = waitpid(-1, NULL, 0);
                if (got == program)
                    ended = bench_clock_ms();
                else if (got != child)
                    ++left;
            }
            double exited;
            if (read(report[0], &exited, sizeof exited) != sizeof exited)
                return 1;
            close(report[0]);
            close(report[1]);
            printf("%.3f\n", ended - exited);
            fflush(stdout);
        }
        return 0;
    }
    pid_t child = start_child(-1);
    pid_t program = start_command(command);
    double until = bench_clock_ms() + count * 1e3;
    int status;
    struct rusage usage;
    pid_t got;
    while ((got = wait4(program, &status, WNOHANG, &usage)) == 0 && bench_clock_ms() < until)
        usleep(10000);
    if (got != program) {
        kill(program, SIGKILL);
        wait4(program, &status, 0, &usage);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    printf("%.3f\n", usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
                         usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3);
    return 0;
}
