// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory the calling process's control group may use, read from the control-group file
// systems: the unified hierarchy where it holds the memory controller, else the version-1
// memory hierarchy. Limits are capped at what the machine has. A failure names the file and
// the reason.
#include "kelpa.h"
#include "cgroup.h"
#include "meminfo.h"
#include "whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

namespace {

constexpr size_t PATH_SIZE = CGROUP_PATH_SIZE;

// No limit, in bytes.
constexpr uint64_t UNLIMITED = UINT64_MAX;

// Why no figures could be had: a text for people, beside errno.
struct Why {
    char *text;
    size_t size;
};

// Sets errno to error and writes "dir/name: REASON" into why (the system's message for error,
// or reason where given); gives false.
bool failed(Why *why, int error, const char *dir, const char *name, const char *reason = nullptr)
{
    if (why->size > 0)
        snprintf(why->text, why->size, "%s/%s: %s", dir, name, reason != nullptr ? reason : strerror(error));
    errno = error;
    return false;
}

// The part of text from start, up to end (both within it): substr without its exception.
std::string_view part(std::string_view text, size_t start, size_t end = std::string_view::npos)
{
    end = end < text.size() ? end : text.size();
    return std::string_view(text.data() + start, end - start);
}

// Whether the comma-separated list holds word.
bool listed(std::string_view list, std::string_view word)
{
    for (;;) {
        size_t comma = list.find(',');
        if (part(list, 0, comma) == word)
            return true;
        if (comma == std::string_view::npos)
            return false;
        list = part(list, comma + 1);
    }
}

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

// Undoes mountinfo's octal escapes (\040 for a blank) in place.
void unescape(char *text)
{
    char *out = text;
    for (const char *in = text; *in != '\0'; ++in) {
        if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' &&
            in[3] <= '7') {
            *out++ = (char)((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
            in += 3;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

// Copies text into a path buffer; false when it does not fit.
bool copy_path(char *to, std::string_view text)
{
    if (text.size() >= PATH_SIZE)
        return false;
    memcpy(to, text.data(), text.size());
    to[text.size()] = '\0';
    return true;
}

// A copy of text that the caller frees; nullptr without memory.
char *copy_of(const char *text)
{
    size_t size = strlen(text) + 1;
    char *copy = (char *)malloc(size);
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

// The whole text of proc/self/leaf, which the caller frees; nullptr, with the reason, when it
// cannot be read.
char *read_own(const char *proc, const char *leaf, Why *why)
{
    char dir[PATH_SIZE];
    snprintf(dir, sizeof dir, "%s/self", proc);
    char path[PATH_SIZE + 64];
    snprintf(path, sizeof path, "%s/%s", dir, leaf);
    char *text = read_whole_file(path);
    if (text == nullptr)
        failed(why, errno, dir, leaf);
    return text;
}

// Whether group lies at or below root, a path of the same hierarchy; *rest is the part below.
bool beneath(const char *group, const char *root, const char **rest)
{
    size_t length = strlen(root);
    if (strcmp(root, "/") == 0) {
        *rest = group;
        return true;
    }
    if (strncmp(group, root, length) != 0 || (group[length] != '\0' && group[length] != '/'))
        return false;
    *rest = group + length;
    return true;
}

// One line of mountinfo: ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL ...] - TYPE
// SOURCE SUPER-OPTIONS, its fields pointing into the line (unescaped there).
struct Mount {
    long id, parent;
    char *root, *point, *type, *options;
};

// Reads one line of mountinfo in place; false when it has too few fields.
bool parse_mount(char *line, Mount *m)
{
    char *fields[5] = {};
    char *save = nullptr, *word = strtok_r(line, " ", &save);
    int count = 0;
    for (; word != nullptr && count < 5; word = strtok_r(nullptr, " ", &save))
        fields[count++] = word;
    while (word != nullptr && strcmp(word, "-") != 0)
        word = strtok_r(nullptr, " ", &save);
    m->type = strtok_r(nullptr, " ", &save);
    strtok_r(nullptr, " ", &save); // the source
    m->options = strtok_r(nullptr, " ", &save);
    if (count < 5 || m->type == nullptr || m->options == nullptr)
        return false;
    m->id = strtol(fields[0], nullptr, 10);
    m->parent = strtol(fields[1], nullptr, 10);
    m->root = fields[3];
    m->point = fields[4];
    unescape(m->root);
    unescape(m->point);
    return true;
}

// Whether a mount of the mountinfo text is stacked over the mount id at point (its parent is
// that mount, at the same place), which hides it.
bool covered(const char *text, long id, const char *point)
{
    char *copy = copy_of(text);
    bool hidden = false;
    char *save = nullptr;
    for (char *line = copy != nullptr ? strtok_r(copy, "\n", &save) : nullptr; line != nullptr && !hidden;
         line = strtok_r(nullptr, "\n", &save)) {
        Mount m;
        hidden = parse_mount(line, &m) && m.parent == id && strcmp(m.point, point) == 0;
    }
    free(copy);
    return hidden;
}

// Reads the small file dir/name into buf (with a terminator): its length, or -1 with the
// reason.
ssize_t read_small(const char *dir, const char *name, char *buf, size_t size, Why *why)
{
    char path[PATH_SIZE + 64];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failed(why, errno, dir, name);
        return -1;
    }
    ssize_t length = read(fd, buf, size - 1);
    int error = errno;
    close(fd);
    if (length < 0) {
        failed(why, error, dir, name);
        return -1;
    }
    buf[length] = '\0';
    return length;
}

// The file dir/name as a number (or "max" when allowed): 1; 0 when the file does not exist;
// -1 with the reason when it cannot be read or holds no such number (ENODATA).
int file_number(const char *dir, const char *name, uint64_t *value, Why *why, bool max_allowed = false)
{
    char text[64];
    if (read_small(dir, name, text, sizeof text, why) < 0)
        return errno == ENOENT ? 0 : -1;
    if (!parse_cgroup_number(text, value, max_allowed)) {
        failed(why, ENODATA, dir, name, "not a number");
        return -1;
    }
    return 1;
}

uint64_t at_most(uint64_t value, uint64_t limit)
{
    return value < limit ? value : limit;
}

// a + b, or the greatest value where that does not fit.
uint64_t sum_at_most(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t less(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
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

// The smallest of the limits in the file name on the path from dir up to top: 1 with *limit
// set (UNLIMITED when none binds), 0 when no directory has the file, -1 with the reason.
int smallest_on_path(const Hierarchy &h, const char *name, uint64_t *limit, Why *why)
{
    char dir[PATH_SIZE];
    strcpy(dir, h.dir);
    size_t top = strlen(h.top);
    int found = 0;
    *limit = UNLIMITED;
    for (;;) {
        uint64_t value;
        int got = file_number(dir, name, &value, why, true);
        if (got < 0)
            return -1;
        if (got > 0) {
            found = 1;
            *limit = at_most(*limit, value);
        }
        char *slash = strrchr(dir, '/');
        if (strlen(dir) <= top || slash == nullptr || (size_t)(slash - dir) < top)
            return found;
        *slash = '\0';
    }
}

// Reads memory.stat of the group into stat and the named values from it; false with the
// reason when it cannot be read or lacks one of them.
bool stat_values(const Hierarchy &h, char *stat, size_t size, const char *const keys[], uint64_t *const values[],
                 int count, Why *why)
{
    if (read_small(h.dir, "memory.stat", stat, size, why) < 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (!parse_cgroup_stat(stat, keys[i], values[i])) {
            char reason[96];
            snprintf(reason, sizeof reason, "not a number (%s)", keys[i]);
            return failed(why, ENODATA, h.dir, "memory.stat", reason);
        }
    return true;
}

// The figures of a group of the unified hierarchy, in KiB, capped by the machine's.
bool unified_figures(const Hierarchy &h, const kelpa_memory &machine, kelpa_memory *out, uint64_t *inactive,
                     Why *why)
{
    uint64_t limit, swap_limit, current, swap_current = 0, shmem, file;
    char stat[16384];
    int swap_limits = smallest_on_path(h, "memory.swap.max", &swap_limit, why);
    if (swap_limits < 0 || smallest_on_path(h, "memory.max", &limit, why) < 0)
        return false;
    int current_read = file_number(h.dir, "memory.current", &current, why);
    if (current_read == 0)
        return failed(why, ENOENT, h.dir, "memory.current");
    const char *const keys[] = {"shmem", "file"};
    uint64_t *const values[] = {&shmem, &file};
    if (current_read < 0 || file_number(h.dir, "memory.swap.current", &swap_current, why) < 0 ||
        !stat_values(h, stat, sizeof stat, keys, values, 2, why))
        return false;
    set_main(out, machine, limit, current, shmem, file);
    if (!parse_cgroup_stat(stat, "inactive_file", inactive))
        *inactive = NOT_REPORTED;
    out->swap_total = swap_limits == 0 ? machine.swap_total : at_most(swap_limit / 1024, machine.swap_total);
    out->swap_used = at_most(swap_current / 1024, out->swap_total);
    return true;
}

// The figures of a group of the version-1 memory hierarchy, in KiB, capped by the machine's.
// Its memory.stat holds the smallest limit on the whole path, ancestors hidden by a control-
// group namespace included. Without swap accounting the group's swap use is not known: the
// swap figures are the machine's.
bool v1_figures(const Hierarchy &h, const kelpa_memory &machine, kelpa_memory *out, uint64_t *inactive, Why *why)
{
    uint64_t limit, usage, shmem, cache, memsw_limit, memsw_usage;
    char stat[16384];
    int usage_read = file_number(h.dir, "memory.usage_in_bytes", &usage, why);
    if (usage_read == 0)
        return failed(why, ENOENT, h.dir, "memory.usage_in_bytes");
    if (usage_read < 0)
        return false;
    int memsw_read = file_number(h.dir, "memory.memsw.usage_in_bytes", &memsw_usage, why);
    const char *const keys[] = {"hierarchical_memory_limit", "total_shmem", "total_cache"};
    uint64_t *const values[] = {&limit, &shmem, &cache};
    if (memsw_read < 0 || !stat_values(h, stat, sizeof stat, keys, values, 3, why))
        return false;
    // A limit at or above what the machine has cannot bind: the unlimited value differs
    // between 32- and 64-bit kernels.
    set_main(out, machine, limit, usage, shmem, cache);
    if (!parse_cgroup_stat(stat, "total_inactive_file", inactive))
        *inactive = NOT_REPORTED;
    if (memsw_read == 0) {
        out->swap_total = machine.swap_total;
        out->swap_used = machine.swap_used;
        return true;
    }
    bool memsw_limited = parse_cgroup_stat(stat, "hierarchical_memsw_limit", &memsw_limit) &&
                         memsw_limit / 1024 < machine.main_total + machine.swap_total;
    out->swap_total = memsw_limited ? at_most(less(memsw_limit / 1024, out->main_total), machine.swap_total)
                                    : machine.swap_total;
    out->swap_used = at_most(less(memsw_usage, usage) / 1024, out->swap_total);
    return true;
}

// Whether the group is the machine's top group, which has no limit of its own: the unified
// root never has memory.max, and only the version-1 root has cgroup.sane_behavior. At the root
// of a control-group namespace a group is confined like any other.
bool machine_top(const Hierarchy &h, bool unified)
{
    if (!h.root_group)
        return false;
    char path[PATH_SIZE + 64];
    snprintf(path, sizeof path, "%s/%s", h.dir, unified ? "memory.max" : "cgroup.sane_behavior");
    bool exists = access(path, F_OK) == 0;
    return unified ? !exists : exists;
}

// Picks the hierarchy that holds the memory controller for the group; nullptr with the reason
// when none does.
const Hierarchy *memory_hierarchy(const char *proc, const Hierarchy &unified, const Hierarchy &v1, Why *why)
{
    char controllers[1024];
    bool unified_read =
        unified.found && read_small(unified.dir, "cgroup.controllers", controllers, sizeof controllers, why) >= 0;
    if (unified_read && has_word(controllers, "memory"))
        return &unified;
    if (v1.found)
        return &v1;
    if (unified.found && !unified_read)
        return nullptr; // the reason is the group's own file
    const Hierarchy *outside = unified.outside ? &unified : v1.outside ? &v1 : nullptr;
    if (outside != nullptr) {
        if (why->size > 0)
            snprintf(why->text, why->size, "its group is outside the mounted hierarchy (%s)", outside->group);
        errno = ENOENT;
        return nullptr;
    }
    char dir[PATH_SIZE];
    snprintf(dir, sizeof dir, "%s/self", proc);
    failed(why, ENOENT, dir, "cgroup", "no mounted hierarchy holds the memory controller");
    return nullptr;
}

} // namespace

void parse_cgroup_groups(const char *text, Hierarchy *unified, Hierarchy *v1)
{
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        std::string_view entry(line, end != nullptr ? (size_t)(end - line) : strlen(line));
        line = end != nullptr ? end + 1 : line + entry.size();
        size_t first = entry.find(':'), second = entry.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos)
            continue;
        std::string_view id = part(entry, 0, first), controllers = part(entry, first + 1, second);
        std::string_view group = part(entry, second + 1);
        Hierarchy *h = id == "0" && controllers.empty() ? unified : listed(controllers, "memory") ? v1 : nullptr;
        if (h != nullptr && !h->found && !group.empty() && group[0] == '/')
            h->found = copy_path(h->group, group);
    }
}

bool parse_cgroup_mounts(const char *text, const char *prefix, Hierarchy *unified, Hierarchy *v1)
{
    char *lines = copy_of(text);
    if (lines == nullptr)
        return false;
    bool unified_mounted = false, v1_mounted = false;
    char *save = nullptr;
    for (char *line = strtok_r(lines, "\n", &save); line != nullptr; line = strtok_r(nullptr, "\n", &save)) {
        Mount m;
        if (!parse_mount(line, &m))
            continue;
        Hierarchy *h = nullptr;
        if (strcmp(m.type, "cgroup2") == 0 && unified->found && !unified_mounted)
            h = unified;
        else if (strcmp(m.type, "cgroup") == 0 && listed(m.options, "memory") && v1->found && !v1_mounted)
            h = v1;
        if (h == nullptr || covered(text, m.id, m.point))
            continue; // not the hierarchy, or hidden under a mount stacked over it
        const char *rest;
        if (!beneath(h->group, m.root, &rest)) {
            h->outside = true;
            continue;
        }
        int top = snprintf(h->top, PATH_SIZE, "%s%s", prefix, strcmp(m.point, "/") == 0 ? "" : m.point);
        int dir = snprintf(h->dir, PATH_SIZE, "%s%s", h->top, strcmp(rest, "/") == 0 ? "" : rest);
        if (top <= 0 || top >= (int)PATH_SIZE || dir <= 0 || dir >= (int)PATH_SIZE)
            continue;
        h->root_group = strcmp(m.root, "/") == 0 && strcmp(h->group, "/") == 0;
        h->outside = false;
        (h == unified ? unified_mounted : v1_mounted) = true;
    }
    free(lines);
    unified->found = unified->found && unified_mounted;
    v1->found = v1->found && v1_mounted;
    return true;
}

bool parse_cgroup_number(const char *text, uint64_t *value, bool max_allowed)
{
    std::string_view digits(text);
    if (!digits.empty() && digits.back() == '\n')
        digits.remove_suffix(1);
    if (max_allowed && digits == "max") {
        *value = UNLIMITED;
        return true;
    }
    if (digits.empty() || digits.size() > 20)
        return false;
    uint64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || number > (UINT64_MAX - (uint64_t)(c - '0')) / 10)
            return false;
        number = number * 10 + (uint64_t)(c - '0');
    }
    *value = number;
    return true;
}

bool parse_cgroup_stat(const char *text, const char *key, uint64_t *value)
{
    size_t length = strlen(key);
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        std::string_view entry(line, end != nullptr ? (size_t)(end - line) : strlen(line));
        if (entry.size() > length && part(entry, 0, length) == key && entry[length] == ' ') {
            char number[32];
            std::string_view digits = part(entry, length + 1);
            if (digits.size() >= sizeof number)
                return false;
            memcpy(number, digits.data(), digits.size());
            number[digits.size()] = '\0';
            return parse_cgroup_number(number, value, false);
        }
        line = end != nullptr ? end + 1 : line + entry.size();
    }
    return false;
}

namespace {

int memory_at(const char *proc, const char *prefix, struct kelpa_memory *figures, uint64_t *available, Why &why)
{
    Hierarchy unified, v1; // on the stack, so that threads may ask at once
    char *groups = read_own(proc, "cgroup", &why);
    if (groups == nullptr)
        return -1;
    parse_cgroup_groups(groups, &unified, &v1);
    free(groups);
    char *mounts = read_own(proc, "mountinfo", &why);
    if (mounts == nullptr)
        return -1;
    bool parsed = parse_cgroup_mounts(mounts, prefix, &unified, &v1);
    free(mounts);
    if (!parsed) {
        char dir[PATH_SIZE];
        snprintf(dir, sizeof dir, "%s/self", proc);
        failed(&why, ENOMEM, dir, "mountinfo");
        return -1;
    }
    const Hierarchy *h = memory_hierarchy(proc, unified, v1, &why);
    if (h == nullptr)
        return -1;

    char path[PATH_SIZE];
    snprintf(path, sizeof path, "%s/meminfo", proc);
    kelpa_memory machine;
    uint64_t machine_available;
    if (!read_meminfo(path, &machine, &machine_available)) {
        failed(&why, errno, proc, "meminfo");
        return -1;
    }
    bool use_unified = h == &unified;
    if (machine_top(*h, use_unified)) {
        *figures = machine;
        *available = machine_available;
        return 0;
    }
    kelpa_memory out = {};
    uint64_t inactive;
    if (!(use_unified ? unified_figures(*h, machine, &out, &inactive, &why)
                      : v1_figures(*h, machine, &out, &inactive, &why)))
        return -1;
    // What the group can still take: its room below the limit and the file pages it would give
    // back first, but never more than the machine has to give.
    *available = machine_available == NOT_REPORTED || inactive == NOT_REPORTED
                     ? NOT_REPORTED
                     : at_most(sum_at_most(out.main_total - out.main_used, inactive / 1024), machine_available);
    out.main_free = out.main_total - out.main_used;
    out.low_total = out.main_total;
    out.low_free = out.main_free;
    out.swap_free = out.swap_total - out.swap_used;
    *figures = out;
    return 0;
}

} // namespace

int cgroup_memory_at(const char *proc, const char *prefix, struct kelpa_memory *figures, char *reason, size_t size,
                     uint64_t *available)
{
    Why why = {reason, size};
    uint64_t ignored;
    int result = memory_at(proc, prefix, figures, available != nullptr ? available : &ignored, why);
    int error = errno;
    // Paths of groups are anybody's text: none of it may drive the terminal.
    if (result != 0 && size > 0)
        mask_control_characters(reason);
    errno = error;
    return result;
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
