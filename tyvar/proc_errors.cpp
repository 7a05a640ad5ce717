// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Failures to open or read a process's /proc files: a process's end, or trouble of the machine.
#include "proc_errors.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool proc_error_is_expected(int error)
{
    return error == ENOENT || error == ESRCH || error == EACCES || error == EPERM;
}

void proc_trouble(int32_t pid, const char *leaf, int error)
{
    fprintf(stderr, "%s: /proc/%d%s%s: %s\n", program_invocation_short_name, pid, leaf ? "/" : "",
            leaf ? leaf : "", strerror(error));
    exit(1);
}
