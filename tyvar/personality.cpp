// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The version line of the personality the program runs as.
#include "personality.h"

#include "kelpa.h"

#include <stdio.h>

void print_version_line(Personality personality)
{
    const char *name = personality == PERSONA_KILL    ? "kill"
                       : personality == PERSONA_TYVAR ? "tyvar"
                                                      : "tezzo";
    // Pieces rather than a format: the line needs none of printf's machinery.
    fputs(name, stdout);
    fputs(" (", stdout);
    fputs(kelpa_version, stdout);
    fputs(")\n", stdout);
}
