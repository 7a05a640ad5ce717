// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Command names: the full name behind the kernel's 15 bytes, and texts made safe to show.
#ifndef TYVAR_NAMES_H
#define TYVAR_NAMES_H

#include <stddef.h>

// The bytes of a command name that the kernel keeps.
constexpr size_t kernel_name_max = 15;

// The full command name of a process whose kernel name is kernel_name, from its argument
// vector (cmdline: length bytes of NUL-terminated arguments): the last path element of the
// first argument, or of the second where the first is the interpreter of a script (then the
// kernel names the process after the script). The one whose start is the kernel name is
// taken; nullptr when neither fits.
const char *full_command_name(const char *cmdline, size_t length, const char *kernel_name);

// A copy of a text with its control characters masked as the library's mask_control_characters
// does, for echoing it in a message: Masked(text).text, which lives as long as the expression
// that uses it ("?" where there is no memory for it).
struct Masked {
    const char *text;
    explicit Masked(const char *given);
    ~Masked();
    Masked(const Masked &) = delete;
    Masked &operator=(const Masked &) = delete;
};

#endif
