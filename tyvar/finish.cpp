// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The end of a run, with what it holds restored and the check that its report arrived.
#include "finish.h"
#include "held.h"

#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void finish(int status)
{
    if (release_all_held() != 0)
        status = 1;
    // A run that wrote nothing, as most do, calls nothing more: each function called for the
    // first time costs the loader a symbol look-up, pages of memory that kill -0 would not need.
    bool written = stdout->_IO_write_ptr != stdout->_IO_write_base || ferror_unlocked(stdout);
    if (written && pipe_broken()) {
        fprintf(stderr, "%s: write error: %s\n", program_invocation_short_name, strerror(EPIPE));
        exit(1);
    }
    if (written && finish_stdout(program_invocation_short_name) != 0)
        exit(1);
    exit(status);
}
