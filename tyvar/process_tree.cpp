// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process and its descendants, read and stopped.
#include "process_tree.h"
#include "allocation.h"
#include "exact_action.h"
#include "held.h"
#include "outcome.h"
#include "proc_files.h"
#include "stat_text.h"

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Reads the IDs of text (blank-separated) into *children.
void add_ids(const char *text, PidSet *children)
{
    for (const char *p = text; *p != '\0';) {
        char *end;
        long id = strtol(p, &end, 10);
        if (end == p)
            break;
        if (id > 0 && id <= INT32_MAX)
            add_pid(children, (int32_t)id);
        p = end;
    }
}

// Reads the children files of every thread of pid into *children.
void read_children_files(int32_t pid, PidSet *children)
{
    int dir = open_proc_file(pid, "task");
    DIR *tasks = dir >= 0 ? fdopendir(dir) : nullptr;
    if (tasks == nullptr) {
        if (dir >= 0)
            close(dir);
        return; // ended: no children to read
    }
    while (struct dirent *entry = readdir(tasks)) {
        char leaf[300], text[4096];
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        snprintf(leaf, sizeof leaf, "task/%s/children", entry->d_name);
        int fd = open_proc_file(pid, leaf);
        ssize_t length = fd >= 0 ? read_proc_text(fd, text, sizeof text, pid, "children") : -1;
        if (fd >= 0)
            close(fd);
        if (length > 0)
            add_ids(text, children);
    }
    closedir(tasks);
}

// Reads the parent of every process once, for a kernel without children files.
void read_parents(TreeReader *r)
{
    if (r->parents != nullptr)
        return;
    int32_t room = 256;
    r->parents = (int32_t *)allocate(sizeof(int32_t) * (size_t)room);
    r->children = (int32_t *)allocate(sizeof(int32_t) * (size_t)room);
    DIR *proc = opendir("/proc");
    while (struct dirent *entry = proc != nullptr ? readdir(proc) : nullptr) {
        int32_t child = atoi(entry->d_name), parent;
        int fd = child > 0 ? open_proc_file(child, "stat") : -1;
        char text[512];
        bool read = fd >= 0 && read_proc_text(fd, text, sizeof text, child, "stat") > 0 && parse_stat_parent(text, &parent);
        if (fd >= 0)
            close(fd);
        if (!read)
            continue;
        if (r->pair_count == room) {
            room *= 2;
            r->parents = (int32_t *)reallocate(r->parents, sizeof(int32_t) * (size_t)room);
            r->children = (int32_t *)reallocate(r->children, sizeof(int32_t) * (size_t)room);
        }
        r->parents[r->pair_count] = parent;
        r->children[r->pair_count++] = child;
    }
    if (proc != nullptr)
        closedir(proc);
}

// Adds the children of pid to *children.
void read_children(TreeReader *r, int32_t pid, PidSet *children)
{
    if (r->children_files < 0)
        r->children_files = access("/proc/thread-self/children", F_OK) == 0 ? 1 : 0;
    if (r->children_files != 0) {
        read_children_files(pid, children);
        return;
    }
    read_parents(r);
    for (int32_t i = 0; i < r->pair_count; ++i)
        if (r->parents[i] == pid)
            add_pid(children, r->children[i]);
}

// The state letter of pid's stat line, or 0 where it cannot be read.
char state_of(int32_t pid)
{
    int fd = open_proc_file(pid, "stat");
    char text[1024], state = 0;
    int64_t threads;
    uint64_t start;
    if (fd >= 0 && read_proc_text(fd, text, sizeof text, pid, "stat") > 0)
        parse_stat_life(text, &state, &threads, &start) || (state = 0);
    if (fd >= 0)
        close(fd);
    return state;
}

// Stops pid, through a descriptor for it where it can, unless it is gone, stopped before or dead;
// whether it was sent. It is held stopped before the signal goes, so that no way out of the
// program can miss it.
bool send_stop(int32_t pid)
{
    char state = state_of(pid);
    if (state == 0 || state == 'T' || state == 't' || state == 'Z' || state == 'X')
        return false;
    int pidfd = pidfd_open(pid, 0);
    hold_stopped(pid, pidfd);
    Exact e = {pid, pidfd, -1};
    bool sent = signal_exactly(&e, SIGSTOP) == 0;
    if (!sent)
        drop_stopped();
    release_exact(&e, sent ? pidfd : -1); // the descriptor held is closed when it is let go
    return sent;
}

// Whether the process stopped through pidfd (or -1) has stopped or ended.
bool has_stopped(int32_t pid, int pidfd)
{
    char state = state_of(pid);
    return state == 'T' || state == 'Z' || state == 0 || (pidfd >= 0 && descriptor_ended(pidfd));
}

// Stops each of pids[0..count) that is not spared, all at once, then waits, at most two
// seconds, until they have stopped (a process in uninterruptible sleep stops once it leaves
// it): waiting for them together keeps a starved machine from making the wait one per member.
void stop_all(const int32_t *pids, int32_t count, const PidSet &spared)
{
    int32_t waiting = stopped_count(); // those before it have stopped
    for (int32_t i = 0; i < count; ++i)
        if (!holds(spared, pids[i]))
            send_stop(pids[i]);
    for (int waited_ms = 0; waited_ms < 2000; ++waited_ms) {
        while (waiting < stopped_count() && has_stopped(stopped_pid(waiting), stopped_pidfd(waiting)))
            ++waiting;
        if (waiting == stopped_count())
            return;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

bool process_exists(int32_t pid)
{
    int fd = open_proc_file(pid, "stat");
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

void read_tree(TreeReader *reader, int32_t root, PidSet *members)
{
    int32_t from = members->count;
    add_pid(members, root);
    for (int32_t next = from; next < members->count; ++next)
        read_children(reader, members->ids[next], members);
}

void stop_tree(TreeReader *reader, int32_t root, const PidSet &spared, PidSet *members)
{
    int32_t level = members->count;
    add_pid(members, root);
    while (level < members->count) { // one generation at a time: stopped, then its children read
        int32_t next = members->count;
        stop_all(members->ids + level, next - level, spared);
        for (int32_t i = level; i < next; ++i)
            read_children(reader, members->ids[i], members);
        level = next;
    }
}

bool stop_each(const PidSet &pids, const PidSet &spared, PidSet *done)
{
    int32_t known = done->count;
    for (int32_t i = 0; i < pids.count; ++i)
        if (!std::binary_search(done->ids, done->ids + known, pids.ids[i]))
            add_pid(done, pids.ids[i]);
    stop_all(done->ids + known, done->count - known, spared);
    bool fresh = done->count != known;
    seal(done);
    return fresh;
}
