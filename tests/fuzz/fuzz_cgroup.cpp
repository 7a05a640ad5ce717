// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: the control-group texts free -C reads, from one input cut at NUL bytes into the
// process's cgroup file, its mountinfo (with escapes), a memory.stat and a limit file.
#include "cgroup_find.h"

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
    char *mountinfo = strdup(parts[1].c_str());
    CgroupMounts mounts;
    if (mountinfo == nullptr || !parse_cgroup_mounts(mountinfo, &mounts))
        return 0;
    // A group placed lies in a mounted hierarchy: its places lie under the prefix, the group's
    // under its top.
    for (int kind : {KELPA_CGROUP_UNIFIED, KELPA_CGROUP_V1}) {
        const char *controller = kind == KELPA_CGROUP_V1 ? "memory" : nullptr;
        char group[KELPA_CGROUP_PATH_SIZE];
        static kelpa_cgroup placed;
        if (parse_cgroup_group(parts[0].c_str(), kind, controller, group) &&
            place_cgroup(mounts, "/prefix", kind, controller, group, &placed) > 0 &&
            (strncmp(placed.top, "/prefix", 7) != 0 || strncmp(placed.dir, placed.top, strlen(placed.top)) != 0))
            abort();
    }
    free_cgroup_mounts(&mounts);
    uint64_t value;
    for (const char *key : {"file", "shmem", "hierarchical_memory_limit", "total_cache"})
        parse_cgroup_stat(parts[2].c_str(), key, &value);
    if (parse_cgroup_number(parts[3].c_str(), &value, true) && parts[3].empty())
        abort();
    return 0;
}
