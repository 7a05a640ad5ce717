// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: the readers of a unit's processes and of what each costs, from one input cut at a
// NUL byte: a smaps_rollup text, then a text read both as cgroup.procs and as a children file;
// each reader refuses its text or gives figures and IDs that hold together.
#include "kelpa.h"

#include <stdint.h>
#include <stdlib.h>

#include <string>

namespace {

// Whether every ID a reader added is a process ID, and the list is within its room.
bool sound(const kelpa_pids &pids)
{
    if (pids.count < 0 || pids.count > pids.room)
        return false;
    for (int32_t i = 0; i < pids.count; ++i)
        if (pids.ids[i] <= 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string parts[2];
    size_t part = 0;
    for (size_t i = 0; i < size && part < 2; ++i) {
        if (data[i] == '\0')
            ++part;
        else
            parts[part] += (char)data[i];
    }
    kelpa_rollup rollup;
    if (smaps_rollup_parse(parts[0].c_str(), &rollup) == 0 && rollup.kernel_thread != 0)
        abort();
    kelpa_pids procs = {nullptr, 0, 0}, children = {nullptr, 0, 0};
    int32_t hidden = 0;
    int procs_result = cgroup_procs_parse(parts[1].c_str(), 0, &procs, &hidden);
    int children_result = children_parse(parts[1].c_str(), &children);
    // The same IDs either way, but those listed as 0, which only a group's list may hold.
    if (!sound(procs) || !sound(children) || hidden < 0 || hidden > (int32_t)parts[1].size() ||
        (procs_result == 0 && children_result == 0 && procs.count != children.count))
        abort();
    free(procs.ids);
    free(children.ids);
    return 0;
}
