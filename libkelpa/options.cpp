// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Long options that the programs take out of their argument vectors before reading the rest
// with getopt or by hand.
#include "kelpa.h"

#include <string.h>

namespace {

// Takes out every argument that is option (with a value: option, '=' and a value, or option and
// the next argument, *value the last one's value) but the value of an option letter of
// value_letters.
int take_out(int *argc, char **argv, const char *option, const char *value_letters, const char **value)
{
    bool taken = false, value_next = false, options_ended = false;
    size_t length = strlen(option);
    int kept = *argc > 0 ? 1 : 0; // an empty vector has only its terminator
    for (int i = 1; i < *argc; ++i) {
        const char *arg = argv[i];
        bool match = value == nullptr ? strcmp(arg, option) == 0 : strncmp(arg, option, length) == 0 && arg[length] == '=';
        // An option whose value is required takes the next argument where it stands alone.
        bool value_apart = value != nullptr && strcmp(arg, option) == 0 && i + 1 < *argc;
        if (!value_next && (match || value_apart)) {
            if (value != nullptr)
                *value = value_apart ? argv[++i] : arg + length + 1;
            taken = true;
            continue;
        }
        argv[kept++] = argv[i];
        if (value_next) {
            value_next = false;
        } else if (strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && arg[0] == '-' && arg[1] != '-') {
            // The letter that takes the rest of a cluster, or the next argument, as its value (an
            // argument that begins with two dashes is no cluster: "--prometheus" ends in no -s).
            const char *value_letter = arg + 1 + strcspn(arg + 1, value_letters);
            value_next = *value_letter != '\0' && value_letter[1] == '\0';
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
    return taken ? 1 : 0;
}

} // namespace

int take_long_option(int *argc, char **argv, const char *option, const char *value_letters)
{
    return take_out(argc, argv, option, value_letters, nullptr);
}

int take_long_option_value(int *argc, char **argv, const char *option, const char *value_letters, const char **value)
{
    return take_out(argc, argv, option, value_letters, value);
}
