// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The end of a run, with the check that its report arrived.
#include "finish.h"

#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

void finish(int status)
{
    // A run that wrote nothing, as most do, calls nothing more: each function called for the
    // first time costs the loader a symbol look-up, pages of memory that kill -0 would not need.
    bool written = stdout->_IO_write_ptr != stdout->_IO_write_base || ferror_unlocked(stdout);
    if (written && finish_stdout(program_invocation_short_name) != 0)
        exit(1);
    exit(status);
}
