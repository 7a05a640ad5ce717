// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Regular expressions over the programs' texts, the one place that instantiates them.
#include "patterns.h"

#include <regex>

bool matches(const std::string &text, const std::string &pattern, std::vector<std::string> *groups)
{
    std::smatch m;
    if (!std::regex_match(text, m, std::regex(pattern)))
        return false;
    if (groups != nullptr) {
        groups->clear();
        for (size_t i = 0; i < m.size(); ++i)
            groups->push_back(m[i].matched ? m[i].str() : std::string());
    }
    return true;
}

std::string replaced(const std::string &text, const std::string &pattern, const std::string &with)
{
    return std::regex_replace(text, std::regex(pattern), with);
}
