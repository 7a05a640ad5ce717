// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: the readers of an account, from one input cut at NUL bytes: a meminfo text, a
// memory.stat text, a group's total and an arcstats text. Each reader either refuses its text or
// gives parts that, with what they leave, add up to the total (where nothing saturated).
#include "kelpa.h"

#include <stdint.h>
#include <stdlib.h>

#include <string>

namespace {

// Whether the parts summed and what is left make the total.
void check(const kelpa_account &a)
{
    if (a.count < 0 || a.count > KELPA_ACCOUNT_PARTS)
        abort();
    __int128 sum = 0;
    bool saturated = a.total == UINT64_MAX;
    for (int i = 0; i < a.count; ++i) {
        if (a.parts[i].label == nullptr || a.parts[i].name == nullptr)
            abort();
        saturated |= a.parts[i].bytes == UINT64_MAX;
        if (!a.parts[i].inside)
            sum += a.parts[i].bytes;
    }
    saturated |= a.unaccounted == INT64_MAX || a.unaccounted == -INT64_MAX || sum > (__int128)UINT64_MAX;
    if (a.unaccounted_known && !saturated && sum + a.unaccounted != (__int128)a.total)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string parts[4];
    size_t part = 0;
    for (size_t i = 0; i < size && part < 4; ++i) {
        if (data[i] == '\0')
            ++part;
        else
            parts[part] += (char)data[i];
    }
    kelpa_account a;
    if (account_meminfo_parse(parts[0].c_str(), &a) == 0)
        check(a);
    uint64_t total = strtoull(parts[2].c_str(), nullptr, 10);
    for (int unified : {0, 1})
        if (account_cgroup_parse(parts[1].c_str(), total, unified, total / 2, &a) == 0)
            check(a);
    uint64_t bytes;
    arc_buffers_parse(parts[3].c_str(), &bytes);
    return 0;
}
