// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The --cmdline patterns: extended regular expressions, less what could make a selection wider
// than asked or a scan endless.
#ifndef TYVAR_PATTERNS_H
#define TYVAR_PATTERNS_H

#include <regex.h>
#include <stddef.h>

// Whether pattern holds a back-reference: a backslash that is not itself escaped and not inside
// a bracket expression, followed by a digit from 1 to 9.
bool has_back_reference(const char *pattern);

// Whether a pattern that compiles is made only of operators that test positions (^, $, \<, \>,
// \b, \B, \` and \'), in sequences, groups, alternatives or repetitions of them: it reads no
// character, so it matches nearly every command line.
bool only_tests_positions(const char *pattern);

// Compiles pattern into *compiled. On refusal gives false with the reason in reason (size
// bytes): back-references, the C library's own reason, that the pattern matches the empty
// text (and so every process with a command line), or that it only tests positions.
bool compile_pattern(const char *pattern, regex_t *compiled, char *reason, size_t size);

#endif
