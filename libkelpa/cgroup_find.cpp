// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Finding control groups in the mounted hierarchies.
#include "cgroup_find.h"
#include "whole_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string_view>

namespace {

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

// The whole text of proc/self/leaf (own->self), which the caller frees; nullptr, with the
// reason, when it cannot be read.
char *read_own(const OwnGroups &own, const char *leaf, Why *why)
{
    char path[KELPA_CGROUP_PATH_SIZE + 64];
    snprintf(path, sizeof path, "%s/%s", own.self, leaf);
    char *text = read_whole_file(path);
    if (text == nullptr)
        failed(why, errno, own.self, leaf);
    return text;
}

} // namespace

bool parse_cgroup_mounts(char *text, CgroupMounts *mounts)
{
    size_t lines = 1;
    for (const char *p = text; *p != '\0'; ++p)
        lines += *p == '\n';
    Mount *all = (Mount *)malloc(sizeof(Mount) * lines);
    mounts->text = text;
    mounts->list = (CgroupMount *)malloc(sizeof(CgroupMount) * lines);
    mounts->count = 0;
    if (all == nullptr || mounts->list == nullptr) {
        free(all);
        free_cgroup_mounts(mounts);
        return false;
    }
    size_t count = 0;
    char *save = nullptr;
    for (char *line = strtok_r(text, "\n", &save); line != nullptr; line = strtok_r(nullptr, "\n", &save))
        if (parse_mount(line, &all[count]))
            ++count;
    for (size_t i = 0; i < count; ++i) {
        const Mount &m = all[i];
        bool unified = strcmp(m.type, "cgroup2") == 0;
        if (!unified && strcmp(m.type, "cgroup") != 0)
            continue;
        // A mount stacked over this one at the same place hides it.
        bool hidden = false;
        for (size_t k = 0; k < count && !hidden; ++k)
            hidden = all[k].parent == m.id && strcmp(all[k].point, m.point) == 0;
        if (!hidden)
            mounts->list[mounts->count++] = {unified ? KELPA_CGROUP_UNIFIED : KELPA_CGROUP_V1, m.root, m.point,
                                             m.options};
    }
    free(all);
    return true;
}

void free_cgroup_mounts(CgroupMounts *mounts)
{
    free(mounts->text);
    free(mounts->list);
    *mounts = CgroupMounts();
}

bool mount_holds(const CgroupMount &mount, int kind, const char *controller)
{
    return mount.kind == kind && (controller == nullptr || listed(mount.options, controller));
}

bool parse_cgroup_group(const char *text, int kind, const char *controller, char *group)
{
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        std::string_view entry(line, end != nullptr ? (size_t)(end - line) : strlen(line));
        line = end != nullptr ? end + 1 : line + entry.size();
        size_t first = entry.find(':'), second = entry.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos)
            continue;
        std::string_view id = part(entry, 0, first), controllers = part(entry, first + 1, second);
        std::string_view path = part(entry, second + 1);
        bool holds = kind == KELPA_CGROUP_UNIFIED ? id == "0" && controllers.empty()
                                                  : controller != nullptr && listed(controllers, controller);
        if (!holds || path.empty() || path[0] != '/')
            continue;
        if (path.size() >= KELPA_CGROUP_PATH_SIZE)
            return false;
        memcpy(group, path.data(), path.size());
        group[path.size()] = '\0';
        return true;
    }
    return false;
}

int place_cgroup(const CgroupMounts &mounts, const char *prefix, int kind, const char *controller, const char *group,
                 kelpa_cgroup *out)
{
    bool mounted = false;
    for (size_t i = 0; i < mounts.count; ++i) {
        const CgroupMount &m = mounts.list[i];
        const char *rest;
        if (!mount_holds(m, kind, controller))
            continue;
        mounted = true;
        if (climbs(group) || !beneath(group, m.root, &rest))
            continue;
        int top = snprintf(out->top, sizeof out->top, "%s%s", prefix, strcmp(m.point, "/") == 0 ? "" : m.point);
        int dir = snprintf(out->dir, sizeof out->dir, "%s%s", out->top, strcmp(rest, "/") == 0 ? "" : rest);
        if (top <= 0 || top >= (int)sizeof out->top || dir <= 0 || dir >= (int)sizeof out->dir)
            continue;
        out->kind = kind;
        out->root = strcmp(m.root, "/") == 0 && strcmp(group, "/") == 0;
        snprintf(out->path, sizeof out->path, "%s", group);
        return 1;
    }
    snprintf(out->path, sizeof out->path, "%s", group);
    return mounted ? -1 : 0;
}

bool read_own_groups(const CgroupPlaces &at, OwnGroups *own, Why *why)
{
    snprintf(own->self, sizeof own->self, "%s/self", at.proc);
    own->groups = read_own(*own, "cgroup", why);
    if (own->groups == nullptr)
        return false;
    char *mountinfo = read_own(*own, "mountinfo", why);
    if (mountinfo == nullptr)
        return false;
    if (!parse_cgroup_mounts(mountinfo, &own->mounts))
        return failed(why, ENOMEM, own->self, "mountinfo");
    return true;
}

void free_own_groups(OwnGroups *own)
{
    free(own->groups);
    own->groups = nullptr;
    free_cgroup_mounts(&own->mounts);
}

int find_own_group(const OwnGroups &own, const char *prefix, int kind, const char *controller, kelpa_cgroup *out)
{
    char group[KELPA_CGROUP_PATH_SIZE];
    if (!parse_cgroup_group(own.groups, kind, controller, group))
        return 0;
    return place_cgroup(own.mounts, prefix, kind, controller, group, out);
}

namespace {

// Whether dir is a control group's directory: it has the list of its processes.
bool group_directory(const char *dir)
{
    char path[KELPA_CGROUP_PATH_SIZE + 32];
    struct stat st;
    return snprintf(path, sizeof path, "%s/cgroup.procs", dir) < (int)sizeof path && stat(path, &st) == 0 &&
           S_ISREG(st.st_mode);
}

// Fills out for the group whose directory is dir, under mount m (its mount point top): its kind,
// its path in the hierarchy, and whether it is the top of both.
void describe_group(const CgroupMount &m, const char *top, const char *dir, kelpa_cgroup *out)
{
    const char *rest = dir + strlen(top);
    bool root = strcmp(m.root, "/") == 0;
    snprintf(out->path, sizeof out->path, "%s%s", root ? "" : m.root, *rest != '\0' ? rest : root ? "/" : "");
    snprintf(out->top, sizeof out->top, "%s", top);
    snprintf(out->dir, sizeof out->dir, "%s", dir);
    out->kind = m.kind;
    out->root = strcmp(out->path, "/") == 0 && root;
}

// The group whose directory is the existing path dir (resolved, without links): the one of the
// deepest mount point above it. False where it is none.
bool existing_group(const CgroupMounts &mounts, const char *prefix, const char *dir, kelpa_cgroup *out)
{
    const CgroupMount *best = nullptr;
    char top[KELPA_CGROUP_PATH_SIZE], best_top[KELPA_CGROUP_PATH_SIZE] = "";
    for (size_t i = 0; i < mounts.count; ++i) {
        const CgroupMount &m = mounts.list[i];
        snprintf(top, sizeof top, "%s%s", prefix, strcmp(m.point, "/") == 0 ? "" : m.point);
        size_t length = strlen(top);
        if (strncmp(dir, top, length) == 0 && (dir[length] == '\0' || dir[length] == '/') &&
            (best == nullptr || length > strlen(best_top))) {
            best = &m;
            snprintf(best_top, sizeof best_top, "%s", top);
        }
    }
    if (best == nullptr || !group_directory(dir))
        return false;
    describe_group(*best, best_top, dir, out);
    return true;
}

} // namespace

bool climbs(const char *group)
{
    for (const char *p = group; (p = strstr(p, "..")) != nullptr; p += 2)
        if ((p == group || p[-1] == '/') && (p[2] == '\0' || p[2] == '/'))
            return true;
    return false;
}

bool group_of_path(const CgroupMounts &mounts, const char *prefix, const char *given, const char *controller,
                   kelpa_cgroup *out)
{
    // Written as the cgroup files write it: no repeated or trailing slashes.
    char text[KELPA_CGROUP_PATH_SIZE];
    size_t length = 0;
    for (const char *p = given; *p != '\0'; ++p)
        if ((*p != '/' || length == 0 || text[length - 1] != '/') && length + 1 < sizeof text)
            text[length++] = *p;
    if (length > 1 && text[length - 1] == '/')
        --length;
    text[length] = '\0';
    if (climbs(text) || strlen(given) >= sizeof text)
        return false;
    for (int kind : {KELPA_CGROUP_UNIFIED, KELPA_CGROUP_V1})
        for (size_t i = 0; i < mounts.count; ++i) {
            const CgroupMount &m = mounts.list[i];
            const char *rest;
            char top[KELPA_CGROUP_PATH_SIZE], dir[KELPA_CGROUP_PATH_SIZE];
            if (!mount_holds(m, kind, controller) || (controller != nullptr && kind == KELPA_CGROUP_UNIFIED) ||
                !beneath(text, m.root, &rest))
                continue;
            snprintf(top, sizeof top, "%s%s", prefix, strcmp(m.point, "/") == 0 ? "" : m.point);
            if (snprintf(dir, sizeof dir, "%s%s", top, strcmp(rest, "/") == 0 ? "" : rest) < (int)sizeof dir &&
                group_directory(dir)) {
                describe_group(m, top, dir, out);
                return true;
            }
        }
    return false;
}

int resolve_group_at(const CgroupPlaces &at, const char *path, kelpa_cgroup *out)
{
    char self[KELPA_CGROUP_PATH_SIZE + 32];
    snprintf(self, sizeof self, "%s/self/mountinfo", at.proc);
    char *mountinfo = read_whole_file(self);
    CgroupMounts mounts;
    if (mountinfo == nullptr || !parse_cgroup_mounts(mountinfo, &mounts))
        return -1;
    // An existing path is a group's directory or none; only a path that does not exist is read
    // as a group path.
    char *real = realpath(path, nullptr);
    bool found = real != nullptr ? existing_group(mounts, at.prefix, real, out)
                                 : errno == ENOENT && group_of_path(mounts, at.prefix, path, nullptr, out);
    free(real);
    free_cgroup_mounts(&mounts);
    errno = found ? 0 : ENOENT;
    return found ? 0 : -1;
}

int cgroup_resolve(const char *path, struct kelpa_cgroup *group)
{
    return resolve_group_at({"/proc", ""}, path, group);
}

int cgroup_resolve_given(const char *path, struct kelpa_cgroup *group)
{
    // A command line names a group from the top, never by climbing out of where a path leads.
    if (path[0] != '/' || climbs(path)) {
        errno = EINVAL;
        return -1;
    }
    return cgroup_resolve(path, group);
}
