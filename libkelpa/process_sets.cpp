// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The processes of a unit, as the kernel lists them: a control group's members (and those of the
// groups below it), a process's children and all its descendants.
#include "kelpa.h"
#include "whole_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Adds pid to *pids: false with errno ENOMEM where there is no room for it.
bool add(struct kelpa_pids *pids, int32_t pid)
{
    if (pids->count == pids->room) {
        int32_t room = pids->room == 0 ? 64 : pids->room * 2;
        int32_t *grown = (int32_t *)realloc(pids->ids, sizeof(int32_t) * (size_t)room);
        if (grown == nullptr)
            return errno = ENOMEM, false;
        pids->ids = grown;
        pids->room = room;
    }
    pids->ids[pids->count++] = pid;
    return true;
}

// The next decimal ID of a blank-separated list at *p: 1 with *id, 0 at the end, -1 where what
// stands there is no ID.
int next_id(const char **p, long *id)
{
    while (**p == ' ' || **p == '\n' || **p == '\t')
        ++*p;
    if (**p == '\0')
        return 0;
    if (**p < '0' || **p > '9')
        return -1; // no sign: an ID is never negative
    char *end;
    errno = 0;
    *id = strtol(*p, &end, 10);
    if (errno != 0 || *id > INT32_MAX)
        return -1;
    *p = end;
    return 1;
}

// The process that thread tid belongs to, as its status file says; 0 where it has ended.
int32_t process_of_thread(int32_t tid)
{
    char path[64], text[2048];
    snprintf(path, sizeof path, "/proc/%d/status", tid);
    if (read_small_file(path, text, sizeof text) <= 0)
        return 0;
    const char *line = strstr(text, "\nTgid:");
    long tgid = line != nullptr ? strtol(line + 6, nullptr, 10) : 0;
    return tgid > 0 && tgid <= INT32_MAX ? (int32_t)tgid : 0;
}

// Reads the whole of the open file fd into a fresh terminated text (the caller frees it): nullptr
// with errno set where it cannot be read.
char *read_open_file(int fd)
{
    size_t room = 4096, length = 0;
    char *text = (char *)malloc(room);
    while (text != nullptr) {
        ssize_t got = read(fd, text + length, room - length - 1);
        if (got <= 0) {
            if (got < 0) {
                int error = errno;
                free(text);
                errno = error;
                return nullptr;
            }
            text[length] = '\0';
            return text;
        }
        length += (size_t)got;
        if (room - length < 2048) {
            char *grown = (char *)realloc(text, room * 2);
            if (grown == nullptr)
                free(text);
            text = grown;
            room *= 2;
        }
    }
    errno = ENOMEM;
    return nullptr;
}

// The list of the group directory dir: its processes, or where the group is threaded (its
// cgroup.procs refuses to be read) its threads. nullptr with errno set where neither reads.
char *group_list(int dir, int *threads)
{
    *threads = 0;
    int fd = openat(dir, "cgroup.procs", O_RDONLY | O_CLOEXEC);
    char *text = fd >= 0 ? read_open_file(fd) : nullptr;
    if (text == nullptr && errno == EOPNOTSUPP) {
        if (fd >= 0)
            close(fd);
        fd = openat(dir, "cgroup.threads", O_RDONLY | O_CLOEXEC);
        text = fd >= 0 ? read_open_file(fd) : nullptr;
        *threads = 1;
    }
    int error = errno;
    if (fd >= 0)
        close(fd);
    errno = error;
    return text;
}

// Adds the members of the group directory dir (taken over) and of the groups below it: 0, or -1
// with errno set where dir cannot be listed or memory ran out.
int members_below(int dir, struct kelpa_pids *pids, int32_t *hidden)
{
    int threads;
    char *text = group_list(dir, &threads);
    int result = text != nullptr ? cgroup_procs_parse(text, threads, pids, hidden) : 0;
    free(text);
    DIR *groups = result == 0 ? fdopendir(dir) : nullptr;
    if (groups == nullptr) {
        close(dir);
        return -1;
    }
    while (struct dirent *entry = readdir(groups)) {
        if (entry->d_type != DT_DIR || strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        int below = openat(dirfd(groups), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A group removed meanwhile holds nothing.
        if (below >= 0 && members_below(below, pids, hidden) != 0 && errno == ENOMEM) {
            closedir(groups);
            return -1;
        }
    }
    closedir(groups);
    return 0;
}

// Adds the children of pid from the parent field of every process's stat line: for a kernel
// without children files.
int children_by_parents(int32_t pid, struct kelpa_pids *pids)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    int result = 0;
    while (struct dirent *entry = readdir(proc)) {
        char path[64], text[512];
        long child = atol(entry->d_name);
        snprintf(path, sizeof path, "/proc/%ld/stat", child);
        const char *close_paren = child > 0 && read_small_file(path, text, sizeof text) > 0 ? strrchr(text, ')') : nullptr;
        char state;
        long parent;
        if (close_paren != nullptr && sscanf(close_paren + 1, " %c %ld", &state, &parent) == 2 && parent == pid &&
            !add(pids, (int32_t)child)) {
            result = -1;
            break;
        }
    }
    closedir(proc);
    return result;
}

} // namespace

int cgroup_procs_parse(const char *text, int threads, struct kelpa_pids *pids, int32_t *hidden)
{
    long id;
    int got;
    for (const char *p = text; (got = next_id(&p, &id)) == 1;) {
        if (id == 0) {
            ++*hidden; // a process outside the reader's PID namespace
            continue;
        }
        int32_t pid = (int32_t)id;
        if (threads)
            pid = process_of_thread(pid);
        if (pid != 0 && !add(pids, pid))
            return -1;
    }
    return got < 0 ? (errno = EINVAL, -1) : 0;
}

int cgroup_members_at(int dir, struct kelpa_pids *pids, int32_t *hidden)
{
    int own = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return own >= 0 ? members_below(own, pids, hidden) : -1;
}

int cgroup_members(const struct kelpa_cgroup *group, struct kelpa_pids *pids, int32_t *hidden)
{
    int dir = open(group->dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir >= 0 ? members_below(dir, pids, hidden) : -1;
}

int children_parse(const char *text, struct kelpa_pids *pids)
{
    long id;
    int got;
    for (const char *p = text; (got = next_id(&p, &id)) == 1;)
        if (id > 0 && !add(pids, (int32_t)id))
            return -1;
    return got < 0 ? (errno = EINVAL, -1) : 0;
}

int process_children(int32_t pid, struct kelpa_pids *pids)
{
    static int children_files = -1; // whether the kernel has them, asked once
    if (children_files < 0)
        children_files = access("/proc/thread-self/children", F_OK) == 0 ? 1 : 0;
    if (children_files == 0)
        return children_by_parents(pid, pids);
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR *tasks = opendir(path);
    if (tasks == nullptr)
        return 0; // ended: no children to read
    int result = 0;
    while (struct dirent *entry = readdir(tasks)) {
        char leaf[320];
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        snprintf(leaf, sizeof leaf, "/proc/%d/task/%s/children", pid, entry->d_name);
        char *text = read_whole_file(leaf); // a thread may have any number of children
        bool failed = text != nullptr && children_parse(text, pids) != 0 && errno == ENOMEM;
        free(text);
        if (failed) {
            result = -1;
            break;
        }
    }
    closedir(tasks);
    return result;
}

int process_descendants(int32_t root, struct kelpa_pids *pids)
{
    int32_t from = pids->count;
    if (!add(pids, root))
        return -1;
    for (int32_t next = from; next < pids->count; ++next)
        if (process_children(pids->ids[next], pids) != 0)
            return -1;
    return 0;
}
