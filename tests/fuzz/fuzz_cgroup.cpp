// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: the control-group texts free -C reads, from one input cut at NUL bytes into the
// process's cgroup file, its mountinfo (with escapes), a memory.stat and a limit file.
#include "cgroup.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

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
    Hierarchy unified, v1;
    parse_cgroup_groups(parts[0].c_str(), &unified, &v1);
    if (!parse_cgroup_mounts(parts[1].c_str(), "/prefix", &unified, &v1))
        return 0;
    // A hierarchy found is mounted: its places lie under the prefix, the group's under its top.
    for (const Hierarchy *h : {&unified, &v1})
        if (h->found && (strncmp(h->top, "/prefix", 7) != 0 || strncmp(h->dir, h->top, strlen(h->top)) != 0))
            abort();
    uint64_t value;
    for (const char *key : {"file", "shmem", "hierarchical_memory_limit", "total_cache"})
        parse_cgroup_stat(parts[2].c_str(), key, &value);
    if (parse_cgroup_number(parts[3].c_str(), &value, true) && parts[3].empty())
        abort();
    return 0;
}
