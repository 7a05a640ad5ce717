// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Failures to open or read a process's /proc files: a process's end, or trouble of the machine.
#ifndef TYVAR_PROC_ERRORS_H
#define TYVAR_PROC_ERRORS_H

#include <stdint.h>

// Whether error means that a /proc file is gone or hidden with its process, not trouble.
bool proc_error_is_expected(int error);

// Writes "<name>: /proc/<pid>/<leaf>: <message>" (without "/<leaf>" when leaf is nullptr),
// the name being the one the program was started under, and ends the program with status 1.
[[noreturn]] void proc_trouble(int32_t pid, const char *leaf, int error);

#endif
