// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The command the multi-call program runs as, and the version line that names it.
#ifndef TYVAR_PERSONALITY_H
#define TYVAR_PERSONALITY_H

#include <stdint.h>

// The command the program runs as, chosen by its invocation name.
enum Personality : int32_t {
    PERSONA_NONE = 0,
    PERSONA_KILL = 1,
    PERSONA_TYVAR = 2,
    PERSONA_TEZZO = 4,
};

// Prints the version line of personality on standard output.
void print_version_line(Personality personality);

#endif
