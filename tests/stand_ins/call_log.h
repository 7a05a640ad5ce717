/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* The call log that the stand-ins append to: one formatted line per call, in the file that an
 * environment variable names. */
#ifndef KELPA_TESTS_CALL_LOG_H
#define KELPA_TESTS_CALL_LOG_H

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Appends the formatted line (at most 4095 bytes of it) to the file that variable names, if
 * it names one. */
__attribute__((format(printf, 2, 3))) static void append_call(const char *variable, const char *format, ...)
{
    const char *path = getenv(variable);
    if (path == NULL)
        return;
    char line[4096];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length >= (int)sizeof line)
        length = sizeof line - 1;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, line, (size_t)length) < 0) {
    }
    close(fd);
}

#endif
