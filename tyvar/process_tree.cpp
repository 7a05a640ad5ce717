// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process and its descendants, as they are now.
#include "process_tree.h"
#include "allocation.h"
#include "proc_files.h"
#include "stat_text.h"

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
void add_children(TreeReader *r, int32_t pid, PidSet *children)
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
        add_children(reader, members->ids[next], members);
}

void read_children(TreeReader *reader, int32_t pid, PidSet *children)
{
    add_children(reader, pid, children);
}
