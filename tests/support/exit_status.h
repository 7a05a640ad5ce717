// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// How a child ended, as one number: its exit status, or 128 + the signal that ended it.
#ifndef KELPA_TESTS_EXIT_STATUS_H
#define KELPA_TESTS_EXIT_STATUS_H

#include <sys/types.h>

// The exit code of a wait status: the exit status, or 128 + the signal number when killed.
int exit_code_of(int raw);

// Waits for a child (through interruptions) and gives its exit code.
int wait_status(pid_t pid);

#endif
