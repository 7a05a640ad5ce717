// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// How a child ended, as one number.
#include "exit_status.h"

#include <sys/wait.h>

int exit_code_of(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

int wait_status(pid_t pid)
{
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
    }
    return exit_code_of(raw);
}
