// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Whether a program's report reached its standard output: a report that was lost is a failure.
#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

int finish_stdout(const char *program)
{
    bool flushed = fflush(stdout) == 0;
    int error = errno;
    if (flushed && !ferror(stdout))
        return 0;
    // Lost by an earlier write, whose reason is gone.
    if (flushed)
        error = EIO;
    fprintf(stderr, "%s: write error: %s\n", program, strerror(error));
    return 1;
}
