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

// Whether error means that what was read has gone meanwhile (a group removed, a process or
// thread ended), which leaves nothing to add, not trouble.
bool gone(int error)
{
    return error == ENOENT || error == ENODEV || error == ESRCH;
}

// Notes in failed (size bytes) the file that could not be read, as prefix and leaf (a directory
// without its last '/'), for a failure that is not ENOMEM; -1 with errno kept.
int failure(char *failed, size_t size, const char *prefix, const char *leaf)
{
    int error = errno;
    if (size > 0 && error != ENOMEM) {
        int length = snprintf(failed, size, "%s%s", prefix, leaf);
        if (length > 0 && (size_t)length < size && failed[length - 1] == '/')
            failed[length - 1] = '\0';
    }
    errno = error;
    return -1;
}

// The process that thread tid belongs to, as its status file says: 1 with *pid (0 where it has
// ended), or -1 with errno set where the file cannot be read for another reason.
int process_of_thread(int32_t tid, int32_t *pid)
{
    char path[64], text[2048];
    snprintf(path, sizeof path, "/proc/%d/status", tid);
    *pid = 0;
    if (read_small_file(path, text, sizeof text) < 0)
        return gone(errno) ? 1 : -1;
    const char *line = strstr(text, "\nTgid:");
    long tgid = line != nullptr ? strtol(line + 6, nullptr, 10) : 0;
    *pid = tgid > 0 && tgid <= INT32_MAX ? (int32_t)tgid : 0;
    return 1;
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

// Reads the file name of the group directory dir whole: nullptr with errno set where it cannot.
char *read_group_file(int dir, const char *name)
{
    int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    char *text = read_open_file(fd);
    int error = errno;
    close(fd);
    errno = error;
    return text;
}

// Adds the processes a group's list text names (threads: its threads' processes), counting in
// *hidden those outside the reader's PID namespace: 0, or -1 with errno set (EINVAL: the text is
// no list), *thread naming the thread whose process could not be found where that was the cause.
int add_ids(const char *text, int threads, struct kelpa_pids *pids, int32_t *hidden, int32_t *thread)
{
    *thread = 0;
    long id;
    int got;
    for (const char *p = text; (got = next_id(&p, &id)) == 1;) {
        if (id == 0) {
            ++*hidden;
            continue;
        }
        int32_t pid = (int32_t)id;
        if (threads && process_of_thread(pid, &pid) < 0)
            return *thread = (int32_t)id, -1;
        if (pid != 0 && !add(pids, pid))
            return -1;
    }
    return got < 0 ? (errno = EINVAL, -1) : 0;
}

// Where the members of a group are written, and where its list failed: the path of the group
// being read, relative to the first, with its length; and the caller's buffer for the failing file.
struct Walk {
    struct kelpa_pids *pids;
    int32_t *hidden;
    char path[4096];
    size_t length;
    char *failed;
    size_t size;
};

// Adds the members the list of the group directory dir gives: its processes, or where the
// group is threaded (its cgroup.procs refuses to be read) its threads' processes. 0, or -1 with
// errno set and the file named in w.
int add_listed(int dir, Walk &w)
{
    const char *leaf = "cgroup.procs";
    char *text = read_group_file(dir, leaf);
    int threads = 0;
    if (text == nullptr && errno == EOPNOTSUPP) {
        leaf = "cgroup.threads";
        text = read_group_file(dir, leaf);
        threads = 1;
    }
    if (text == nullptr)
        return gone(errno) ? 0 : failure(w.failed, w.size, w.path, leaf);
    int32_t thread;
    int result = add_ids(text, threads, w.pids, w.hidden, &thread);
    int error = errno;
    free(text);
    errno = error;
    if (result == 0)
        return 0;
    if (thread != 0) {
        char status[64];
        snprintf(status, sizeof status, "/proc/%d/status", thread);
        return failure(w.failed, w.size, "", status);
    }
    return failure(w.failed, w.size, w.path, leaf); // names nothing for want of memory
}

// Adds the members of the group directory dir (taken over) and of the groups below it: 0, or -1
// with errno set (and the file named in w) where a list or a directory cannot be read for another
// reason than its group having been removed, or memory ran out.
int members_below(int dir, Walk &w)
{
    if (add_listed(dir, w) != 0) {
        close(dir);
        return -1;
    }
    DIR *groups = fdopendir(dir);
    if (groups == nullptr) {
        close(dir);
        return failure(w.failed, w.size, w.path, "");
    }
    size_t length = w.length;
    int result = 0;
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(groups);
        if (entry == nullptr) {
            if (errno != 0 && !gone(errno))
                result = failure(w.failed, w.size, w.path, "");
            break;
        }
        if (entry->d_type != DT_DIR || strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        int below = openat(dirfd(groups), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (below < 0 && gone(errno))
            continue; // a group removed meanwhile holds nothing
        int written = snprintf(w.path + length, sizeof w.path - length, "%s/", entry->d_name);
        w.length = written > 0 && (size_t)written < sizeof w.path - length ? length + (size_t)written : length;
        result = below < 0 ? failure(w.failed, w.size, w.path, "") : members_below(below, w);
        w.length = length;
        w.path[length] = '\0';
        if (result != 0)
            break;
    }
    closedir(groups);
    return result;
}

// Adds the children of pid from the parent field of every process's stat line: for a kernel
// without children files.
int children_by_parents(int32_t pid, struct kelpa_pids *pids, char *failed, size_t size)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return failure(failed, size, "/proc", "");
    int result = 0;
    while (struct dirent *entry = readdir(proc)) {
        char path[64], text[512];
        long child = atol(entry->d_name);
        if (child <= 0)
            continue;
        snprintf(path, sizeof path, "/proc/%ld/stat", child);
        if (read_small_file(path, text, sizeof text) < 0) {
            if (gone(errno))
                continue;
            result = failure(failed, size, path, "");
            break;
        }
        const char *close_paren = strrchr(text, ')');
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
    int32_t thread;
    return add_ids(text, threads, pids, hidden, &thread);
}

int cgroup_members_where(int dir, struct kelpa_pids *pids, int32_t *hidden, char *failed, size_t size)
{
    Walk w = {pids, hidden, "", 0, failed, size};
    if (size > 0)
        failed[0] = '\0';
    int own = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return own >= 0 ? members_below(own, w) : failure(failed, size, "", "");
}

int cgroup_members_at(int dir, struct kelpa_pids *pids, int32_t *hidden)
{
    return cgroup_members_where(dir, pids, hidden, nullptr, 0);
}

int cgroup_members(const struct kelpa_cgroup *group, struct kelpa_pids *pids, int32_t *hidden)
{
    Walk w = {pids, hidden, "", 0, nullptr, 0};
    int dir = open(group->dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir >= 0 ? members_below(dir, w) : -1;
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

int process_children_where(int32_t pid, struct kelpa_pids *pids, char *failed, size_t size)
{
    static int children_files = -1; // whether the kernel has them, asked once
    if (size > 0)
        failed[0] = '\0';
    if (children_files < 0)
        children_files = access("/proc/thread-self/children", F_OK) == 0 ? 1 : 0;
    if (children_files == 0)
        return children_by_parents(pid, pids, failed, size);
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR *tasks = opendir(path);
    if (tasks == nullptr)
        return gone(errno) ? 0 : failure(failed, size, path, ""); // ended: no children to read
    int result = 0;
    while (struct dirent *entry = readdir(tasks)) {
        char leaf[320];
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        snprintf(leaf, sizeof leaf, "/proc/%d/task/%s/children", pid, entry->d_name);
        char *text = read_whole_file(leaf); // a thread may have any number of children
        if (text == nullptr && gone(errno))
            continue;
        result = text == nullptr ? failure(failed, size, leaf, "") : children_parse(text, pids);
        if (result != 0 && errno != ENOMEM)
            failure(failed, size, leaf, "");
        free(text);
        if (result != 0)
            break;
    }
    closedir(tasks);
    return result;
}

int process_children(int32_t pid, struct kelpa_pids *pids)
{
    return process_children_where(pid, pids, nullptr, 0);
}

int process_descendants_where(int32_t root, struct kelpa_pids *pids, char *failed, size_t size)
{
    int32_t from = pids->count;
    if (size > 0)
        failed[0] = '\0';
    if (!add(pids, root))
        return -1;
    for (int32_t next = from; next < pids->count; ++next)
        if (process_children_where(pids->ids[next], pids, failed, size) != 0)
            return -1;
    return 0;
}

int process_descendants(int32_t root, struct kelpa_pids *pids)
{
    return process_descendants_where(root, pids, nullptr, 0);
}

int proc_is_foreign(void)
{
    char text[16], own[16];
    ssize_t length = readlink("/proc/self", text, sizeof text - 1);
    if (length <= 0)
        return 0; // no /proc to read from: its readers say so
    text[length] = '\0';
    snprintf(own, sizeof own, "%d", (int)getpid());
    return strcmp(text, own) != 0;
}
