// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Regular expressions over the programs' texts, built in one place: the library's regular
// expressions take a test file several times as long to compile.
#ifndef KELPA_TESTS_PATTERNS_H
#define KELPA_TESTS_PATTERNS_H

#include <string>
#include <vector>

// Whether the whole of text matches pattern (ECMAScript grammar); where groups is given, it
// receives each group's text ("" for one that took no part), the whole match first.
bool matches(const std::string &text, const std::string &pattern, std::vector<std::string> *groups = nullptr);

// text with every match of pattern replaced by with ($1 and the like refer to its groups).
std::string replaced(const std::string &text, const std::string &pattern, const std::string &with);

#endif
