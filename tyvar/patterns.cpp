// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The --cmdline patterns, compiled by the C library's matcher once they pass its checks.
#include "patterns.h"

#include <string.h>

namespace {

// The end of the bracket expression that begins at p ('['): the position of its closing ']', or
// the terminator when it has none.
const char *bracket_end(const char *p)
{
    ++p;
    if (*p == '^')
        ++p;
    if (*p == ']')
        ++p; // a ']' first is one of the characters
    while (*p != '\0' && *p != ']') {
        if (p[0] == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
            // A class, collating symbol or equivalence class runs to its own ":]", ".]" or "=]".
            char kind = p[1];
            const char *q = p + 2;
            while (*q != '\0' && !(q[0] == kind && q[1] == ']'))
                ++q;
            if (*q == '\0')
                return q;
            p = q + 2;
            continue;
        }
        ++p;
    }
    return p;
}

} // namespace

bool has_back_reference(const char *pattern)
{
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (*p == '[') {
            p = bracket_end(p);
            if (*p == '\0')
                return false;
        } else if (*p == '\\') {
            if (p[1] >= '1' && p[1] <= '9')
                return true;
            if (p[1] == '\0')
                return false;
            ++p; // the escaped character is taken literally
        }
    }
    return false;
}

bool only_tests_positions(const char *pattern)
{
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (strchr("^$()|*+?", *p) != nullptr)
            continue;
        if (*p == '\\' && p[1] != '\0' && strchr("<>bB`'", p[1]) != nullptr) {
            ++p;
            continue;
        }
        // A repetition {M}, {M,} or {M,N}; any other '{' is a character.
        size_t digits = *p == '{' ? strspn(p + 1, "0123456789,") : 0;
        if (digits > 0 && p[1 + digits] == '}') {
            p += 1 + digits;
            continue;
        }
        return false;
    }
    return true;
}

bool compile_pattern(const char *pattern, regex_t *compiled, char *reason, size_t size)
{
    if (has_back_reference(pattern)) {
        strncpy(reason, "back-references are not supported.", size - 1);
        reason[size - 1] = '\0';
        return false;
    }
    int error = regcomp(compiled, pattern, REG_EXTENDED | REG_NOSUB);
    if (error != 0) {
        regerror(error, compiled, reason, size);
        return false;
    }
    const char *refusal = regexec(compiled, "", 0, nullptr, 0) == 0
                              ? "it matches an empty text, so it could select every process."
                          : only_tests_positions(pattern) ? "it only tests positions, so it could select every process."
                                                          : nullptr;
    if (refusal != nullptr) {
        regfree(compiled);
        strncpy(reason, refusal, size - 1);
        reason[size - 1] = '\0';
        return false;
    }
    return true;
}
