/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* A stand-in for the real-time clock, preloaded into the programs under test: where FAKE_NOW is
 * set (seconds since the epoch), time, gettimeofday and clock_gettime(CLOCK_REALTIME) answer it.
 * Built with 64-bit time, as the programs are, so that on a 32-bit target it stands in for the
 * C library's 64-bit functions, which the headers name for the programs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

/* The C library's own function behind clock_gettime, as this build of the headers names it. */
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
#define REAL_CLOCK_GETTIME "__clock_gettime64"
#else
#define REAL_CLOCK_GETTIME "clock_gettime"
#endif

static int faked(int64_t *now)
{
    const char *text = getenv("FAKE_NOW");
    if (text == NULL || *text == '\0')
        return 0;
    *now = strtoll(text, NULL, 10);
    return 1;
}

int clock_gettime(clockid_t clock, struct timespec *at)
{
    int64_t now;
    if (clock == CLOCK_REALTIME && faked(&now)) {
        at->tv_sec = (time_t)now;
        at->tv_nsec = 0;
        return 0;
    }
    int (*real)(clockid_t, struct timespec *) = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, REAL_CLOCK_GETTIME);
    return real(clock, at);
}

time_t time(time_t *out)
{
    struct timespec at;
    clock_gettime(CLOCK_REALTIME, &at);
    if (out != NULL)
        *out = at.tv_sec;
    return at.tv_sec;
}

int gettimeofday(struct timeval *restrict at, void *restrict zone)
{
    (void)zone;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    at->tv_sec = now.tv_sec;
    at->tv_usec = now.tv_nsec / 1000;
    return 0;
}
