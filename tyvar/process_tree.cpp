// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process and its descendants, as they are now.
#include "process_tree.h"
#include "allocation.h"
#include "proc_files.h"
#include "stat_text.h"

#include <errno.h>
#include <unistd.h>

bool process_exists(int32_t pid)
{
    int fd = open_proc_file(pid, "stat");
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

char process_state(int32_t pid)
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

bool process_running(int32_t pid)
{
    char state = process_state(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

namespace {

// Ends the program where a list could not be read: "No memory.", or the file and the reason.
[[noreturn]] void unreadable(const char *failed)
{
    if (errno == ENOMEM)
        out_of_memory();
    file_trouble(failed, errno);
}

} // namespace

void read_tree(int32_t root, PidSet *members)
{
    char failed[320];
    if (process_descendants_where(root, members, failed, sizeof failed) != 0)
        unreadable(failed);
}

void read_children(int32_t pid, PidSet *children)
{
    char failed[320];
    if (process_children_where(pid, children, failed, sizeof failed) != 0)
        unreadable(failed);
}
