// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Command names: the full name of a process, and its name as it may reach a terminal.
#include "names.h"

#include "kelpa.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The last path element of the terminated argument that starts at arg.
const char *last_element(const char *arg)
{
    const char *slash = strrchr(arg, '/');
    return slash != nullptr ? slash + 1 : arg;
}

} // namespace

const char *full_command_name(const char *cmdline, size_t length, const char *kernel_name)
{
    size_t kernel_length = strlen(kernel_name);
    const char *arg = cmdline, *end = cmdline + length;
    for (int i = 0; i < 2 && arg < end; ++i) {
        const char *arg_end = (const char *)memchr(arg, '\0', (size_t)(end - arg));
        if (arg_end == nullptr)
            return nullptr; // cut short: no whole argument to name it by
        const char *name = last_element(arg);
        if (strncmp(name, kernel_name, kernel_length) == 0)
            return name;
        arg = arg_end + 1;
    }
    return nullptr;
}

namespace {

constexpr char no_memory[] = "?";

} // namespace

Masked::Masked(const char *given)
{
    char *copy = strdup(given);
    if (copy != nullptr)
        mask_control_characters(copy);
    text = copy != nullptr ? copy : no_memory;
}

Masked::~Masked()
{
    if (text != no_memory)
        free((char *)text);
}
