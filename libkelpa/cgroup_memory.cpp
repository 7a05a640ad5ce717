// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory the calling process's control group may use, read from the control-group file
// systems: the unified hierarchy where it holds the memory controller, else the version-1
// memory hierarchy. Limits are capped at what the machine has. A failure names the file and
// the reason.
#include "kelpa.h"
#include "cgroup_memory.h"
#include "meminfo.h"
#include "saturating.h"
#include "whole_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

namespace {

// Whether the blank-separated words of text include word.
bool has_word(const char *text, std::string_view word)
{
    for (const char *p = text; *p != '\0';) {
        size_t length = strcspn(p, " \n");
        if (std::string_view(p, length) == word)
            return true;
        p += length;
        p += strspn(p, " \n");
    }
    return false;
}

// Sets the main figures, in KiB, from a group's limit (held at the machine's memory), usage,
// shared memory and page cache, in bytes.
void set_main(kelpa_memory *out, const kelpa_memory &machine, uint64_t limit, uint64_t usage, uint64_t shmem,
              uint64_t cache)
{
    out->main_total = at_most(limit / 1024, machine.main_total);
    out->main_used = at_most(usage / 1024, out->main_total);
    out->main_shared = shmem / 1024;
    out->main_cached = cache / 1024;
}

// Reads memory.stat of the group into stat and the named values from it; false with the
// reason when it cannot be read or lacks one of them.
bool stat_values(const kelpa_cgroup &g, char *stat, size_t size, const char *const keys[], uint64_t *const values[],
                 int count, Why *why)
{
    if (read_group_file(g.dir, "memory.stat", stat, size, why) < 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (!parse_cgroup_stat(stat, keys[i], values[i])) {
            char reason[96];
            snprintf(reason, sizeof reason, "not a number (%s)", keys[i]);
            return failed(why, ENODATA, g.dir, "memory.stat", reason);
        }
    return true;
}

// The figures of a group of the unified hierarchy, in KiB, capped by the machine's.
bool unified_figures(const kelpa_cgroup &g, const kelpa_memory &machine, kelpa_memory *out, uint64_t *inactive,
                     Why *why)
{
    uint64_t limit, swap_limit, current, swap_current = 0, shmem, file;
    char stat[16384];
    int swap_limits = smallest_on_path(g, "memory.swap.max", &swap_limit, why);
    if (swap_limits < 0 || smallest_on_path(g, "memory.max", &limit, why) < 0)
        return false;
    int current_read = group_number(g.dir, "memory.current", &current, why);
    if (current_read == 0)
        return failed(why, ENOENT, g.dir, "memory.current");
    const char *const keys[] = {"shmem", "file"};
    uint64_t *const values[] = {&shmem, &file};
    if (current_read < 0 || group_number(g.dir, "memory.swap.current", &swap_current, why) < 0 ||
        !stat_values(g, stat, sizeof stat, keys, values, 2, why))
        return false;
    set_main(out, machine, limit, current, shmem, file);
    if (!parse_cgroup_stat(stat, "inactive_file", inactive))
        *inactive = KELPA_NOT_KNOWN;
    out->swap_total = swap_limits == 0 ? machine.swap_total : at_most(swap_limit / 1024, machine.swap_total);
    out->swap_used = at_most(swap_current / 1024, out->swap_total);
    return true;
}

// The figures of a group of the version-1 memory hierarchy, in KiB, capped by the machine's.
// Its memory.stat holds the smallest limit on the whole path, ancestors hidden by a control-
// group namespace included. Without swap accounting the group's swap use is not known: the
// swap figures are the machine's.
bool v1_figures(const kelpa_cgroup &g, const kelpa_memory &machine, kelpa_memory *out, uint64_t *inactive, Why *why)
{
    uint64_t limit, usage, shmem, cache, memsw_limit, memsw_usage;
    char stat[16384];
    int usage_read = group_number(g.dir, "memory.usage_in_bytes", &usage, why);
    if (usage_read == 0)
        return failed(why, ENOENT, g.dir, "memory.usage_in_bytes");
    if (usage_read < 0)
        return false;
    int memsw_read = group_number(g.dir, "memory.memsw.usage_in_bytes", &memsw_usage, why);
    const char *const keys[] = {"hierarchical_memory_limit", "total_shmem", "total_cache"};
    uint64_t *const values[] = {&limit, &shmem, &cache};
    if (memsw_read < 0 || !stat_values(g, stat, sizeof stat, keys, values, 3, why))
        return false;
    // A limit at or above what the machine has cannot bind: the unlimited value differs
    // between 32- and 64-bit kernels.
    set_main(out, machine, limit, usage, shmem, cache);
    if (!parse_cgroup_stat(stat, "total_inactive_file", inactive))
        *inactive = KELPA_NOT_KNOWN;
    if (memsw_read == 0) {
        out->swap_total = machine.swap_total;
        out->swap_used = machine.swap_used;
        return true;
    }
    bool memsw_limited = parse_cgroup_stat(stat, "hierarchical_memsw_limit", &memsw_limit) &&
                         memsw_limit / 1024 < machine.main_total + machine.swap_total;
    out->swap_total = memsw_limited ? at_most(difference(memsw_limit / 1024, out->main_total), machine.swap_total)
                                    : machine.swap_total;
    out->swap_used = at_most(difference(memsw_usage, usage) / 1024, out->swap_total);
    return true;
}

// Picks, from the caller's groups, the one whose hierarchy holds the memory controller; false
// with the reason when none does.
bool pick_memory_group(const OwnGroups &own, const char *prefix, kelpa_cgroup *group, Why *why)
{
    kelpa_cgroup unified, v1;
    int unified_found = find_own_group(own, prefix, KELPA_CGROUP_UNIFIED, nullptr, &unified);
    char controllers[1024];
    bool unified_read = unified_found > 0 &&
                        read_group_file(unified.dir, "cgroup.controllers", controllers, sizeof controllers, why) >= 0;
    if (unified_read && has_word(controllers, "memory")) {
        *group = unified;
        return true;
    }
    int v1_found = find_own_group(own, prefix, KELPA_CGROUP_V1, "memory", &v1);
    if (v1_found > 0) {
        *group = v1;
        return true;
    }
    if (unified_found > 0 && !unified_read)
        return false; // the reason is the group's own file
    const kelpa_cgroup *outside = unified_found < 0 ? &unified : v1_found < 0 ? &v1 : nullptr;
    if (outside != nullptr) {
        if (why->size > 0)
            snprintf(why->text, why->size, "its group is outside the mounted hierarchy (%s)", outside->path);
        errno = ENOENT;
        return false;
    }
    return failed(why, ENOENT, own.self, "cgroup", "no mounted hierarchy holds the memory controller");
}

// The reason in why, with its control characters masked: paths of groups are anybody's text,
// and none of it may drive the terminal. Keeps errno.
int masked(int result, Why why)
{
    int error = errno;
    if (result != 0 && why.size > 0)
        mask_control_characters(why.text);
    errno = error;
    return result;
}

} // namespace

bool machine_top(const kelpa_cgroup &g)
{
    if (!g.root)
        return false;
    bool unified = g.kind == KELPA_CGROUP_UNIFIED;
    char path[KELPA_CGROUP_PATH_SIZE + 64];
    snprintf(path, sizeof path, "%s/%s", g.dir, unified ? "memory.max" : "cgroup.sane_behavior");
    bool exists = access(path, F_OK) == 0;
    return unified ? !exists : exists;
}


int memory_group_at(const CgroupPlaces &at, kelpa_cgroup *group, Why *why)
{
    OwnGroups own;
    bool found = read_own_groups(at, &own, why) && pick_memory_group(own, at.prefix, group, why);
    int error = errno;
    free_own_groups(&own);
    errno = error;
    return found ? 0 : -1;
}

int group_memory_at(const char *proc, const kelpa_cgroup &group, kelpa_memory *figures, uint64_t *available, Why *why)
{
    char path[KELPA_CGROUP_PATH_SIZE];
    snprintf(path, sizeof path, "%s/meminfo", proc);
    kelpa_memory machine;
    uint64_t machine_available;
    char reason[128];
    // The machine's top group shows the machine's own figures; any other takes only the total.
    unsigned shown = machine_top(group) ? SHOWN_ROWS | SHOWN_AVAILABLE : SHOWN_TOTAL_ONLY;
    if (!read_meminfo(path, &machine, &machine_available, reason, sizeof reason, shown)) {
        failed(why, errno, proc, "meminfo", reason);
        return -1;
    }
    if (machine_top(group)) {
        *figures = machine;
        *available = machine_available;
        return 0;
    }
    kelpa_memory out = {};
    uint64_t inactive;
    if (!(group.kind == KELPA_CGROUP_UNIFIED ? unified_figures(group, machine, &out, &inactive, why)
                                             : v1_figures(group, machine, &out, &inactive, why)))
        return -1;
    // What the group can still take: its room below the limit and the file pages it would give
    // back first, but never more than the machine has to give.
    *available = machine_available == KELPA_NOT_KNOWN || inactive == KELPA_NOT_KNOWN
                     ? KELPA_NOT_KNOWN
                     : at_most(sum_at_most(out.main_total - out.main_used, inactive / 1024), machine_available);
    out.main_free = out.main_total - out.main_used;
    out.low_total = out.main_total;
    out.low_free = out.main_free;
    out.swap_free = out.swap_total - out.swap_used;
    *figures = out;
    return 0;
}

int cgroup_memory_at(const char *proc, const char *prefix, struct kelpa_memory *figures, char *reason, size_t size,
                     uint64_t *available)
{
    Why why = {reason, size};
    uint64_t ignored;
    kelpa_cgroup group; // on the stack, so that threads may ask at once
    int result = memory_group_at({proc, prefix}, &group, &why);
    if (result == 0)
        result = group_memory_at(proc, group, figures, available != nullptr ? available : &ignored, &why);
    return masked(result, why);
}

int meminfo_cgroup(struct kelpa_memory *figures)
{
    return cgroup_memory_at("/proc", "", figures, nullptr, 0);
}

int meminfo_cgroup_reason(struct kelpa_memory *figures, char *reason, size_t size)
{
    if (size > 0)
        reason[0] = '\0';
    return cgroup_memory_at("/proc", "", figures, reason, size);
}

int meminfo_cgroup_available(struct kelpa_memory *figures, uint64_t *available, char *reason, size_t size)
{
    if (size > 0)
        reason[0] = '\0';
    return cgroup_memory_at("/proc", "", figures, reason, size, available);
}

int cgroup_memory_group(struct kelpa_cgroup *group, char *reason, size_t size)
{
    if (size > 0)
        reason[0] = '\0';
    Why why = {reason, size};
    return masked(memory_group_at({"/proc", ""}, group, &why), why);
}

int cgroup_memory_figures(const struct kelpa_cgroup *group, struct kelpa_memory *figures, uint64_t *available,
                          char *reason, size_t size)
{
    if (size > 0)
        reason[0] = '\0';
    Why why = {reason, size};
    uint64_t ignored;
    return masked(group_memory_at("/proc", *group, figures, available != nullptr ? available : &ignored, &why), why);
}

namespace {

// Whether the memory of group's processes is accounted where it lies: the unified hierarchy
// where the group has the memory controller, or the version-1 memory hierarchy.
bool accounts_memory(const kelpa_cgroup &group)
{
    char path[KELPA_CGROUP_PATH_SIZE + 32], text[1024];
    if (group.kind == KELPA_CGROUP_V1) {
        snprintf(path, sizeof path, "%s/memory.usage_in_bytes", group.dir);
        return access(path, F_OK) == 0;
    }
    snprintf(path, sizeof path, "%s/cgroup.controllers", group.dir);
    if (read_small_file(path, text, sizeof text) <= 0)
        return false;
    for (const char *word = strstr(text, "memory"); word != nullptr; word = strstr(word + 1, "memory"))
        if ((word == text || word[-1] == ' ') && (word[6] == ' ' || word[6] == '\n' || word[6] == '\0'))
            return true;
    return false;
}

} // namespace

int resolve_memory_group_at(const CgroupPlaces &at, const char *path, kelpa_cgroup *out)
{
    if (path[0] != '/' || climbs(path)) {
        errno = EINVAL;
        return -1;
    }
    if (resolve_group_at(at, path, out) != 0)
        return -1;
    // A directory named is the group meant; a group path is the one whose memory is accounted.
    if (access(path, F_OK) == 0 || accounts_memory(*out))
        return 0;
    char self[KELPA_CGROUP_PATH_SIZE + 32];
    snprintf(self, sizeof self, "%s/self/mountinfo", at.proc);
    char *mountinfo = read_whole_file(self);
    CgroupMounts mounts;
    kelpa_cgroup accounted;
    if (mountinfo != nullptr && parse_cgroup_mounts(mountinfo, &mounts) &&
        group_of_path(mounts, at.prefix, path, "memory", &accounted))
        *out = accounted;
    free_cgroup_mounts(&mounts);
    errno = 0;
    return 0;
}

int cgroup_resolve_memory(const char *path, struct kelpa_cgroup *group)
{
    return resolve_memory_group_at({"/proc", ""}, path, group);
}
