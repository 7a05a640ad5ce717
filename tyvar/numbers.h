// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Numbers written on the command line.
#ifndef TYVAR_NUMBERS_H
#define TYVAR_NUMBERS_H

#include <stdint.h>

// Converts text as strtol does in base (leading blanks and a sign allowed), saturated to 32
// bits; false unless the text is a number and nothing else (an empty text included).
bool whole_number(const char *text, int base, int32_t *value);

// Reads a duration of --older or --younger into *seconds: one to nine digits and at most one
// unit of s, m, h or d (seconds when none); false when the text is not one.
bool parse_duration(const char *text, uint64_t *seconds);

#endif
