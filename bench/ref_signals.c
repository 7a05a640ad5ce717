/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for the signal table as JSON: each signal's number and the C library's name for it,
 * the real-time ones counted from RTMIN, on one line. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    fputs("{\"version\":1,\"signals\":[", stdout);
    const char *separator = "";
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        const char *name = sigabbrev_np(sig);
        char rt[24];
        if (sig >= SIGRTMIN) {
            snprintf(rt, sizeof rt, "RTMIN+%d", sig - SIGRTMIN);
            name = rt;
        }
        if (name == NULL)
            continue;
        printf("%s{\"number\":%d,\"name\":\"%s\"}", separator, sig, name);
        separator = ",";
    }
    fputs("]}\n", stdout);
    return 0;
}
