// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Whether a program's report reached its standard output: a report that was lost is a failure.
#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

// The reason of the first flush of standard output that failed, or 0: where the stream drops
// what it could not write, a later flush succeeds with nothing left to write.
int first_error;

} // namespace

int flush_stdout(void)
{
    if (fflush(stdout) == 0)
        return 0;
    if (first_error == 0)
        first_error = errno;
    return EOF;
}

int finish_stdout(const char *program)
{
    bool flushed = fflush(stdout) == 0;
    int error = errno;
    if (flushed && !ferror(stdout))
        return 0;
    // Lost by an earlier write: its reason where it was flushed by flush_stdout, else unknown.
    if (first_error != 0)
        error = first_error;
    else if (flushed)
        error = EIO;
    fprintf(stderr, "%s: write error: %s\n", program, strerror(error));
    return 1;
}
