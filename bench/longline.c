/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Starts N processes (its own children) whose command lines hold one argument of SIZE bytes of
 * 'a', keeps them until it is told to end (SIGTERM or SIGINT), then ends and reaps them. Prints
 * "ready" when all have started. Usage: longline N SIZE. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "-child") == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;)
            pause();
    }
    long count = argc > 1 ? atol(argv[1]) : 0, size = argc > 2 ? atol(argv[2]) : 4096;
    char *text = malloc((size_t)size + 1);
    memset(text, 'a', (size_t)size);
    text[size] = '\0';
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, NULL);
    pid_t *children = calloc((size_t)count + 1, sizeof(pid_t));
    for (long i = 0; i < count; ++i)
        if ((children[i] = fork()) == 0) {
            sigprocmask(SIG_UNBLOCK, &set, NULL);
            execl("/proc/self/exe", "kelpa-long", "-child", "x", text, (char *)NULL);
            _exit(127);
        }
    usleep(200000);
    printf("ready\n");
    fflush(stdout);
    int sig;
    sigwait(&set, &sig);
    for (long i = 0; i < count; ++i)
        kill(children[i], SIGKILL);
    while (wait(NULL) > 0) {
    }
    return 0;
}
