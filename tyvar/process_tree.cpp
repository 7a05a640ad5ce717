// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process and its descendants, as they are now.
#include "process_tree.h"
#include "allocation.h"
#include "proc_files.h"

#include <unistd.h>

bool process_exists(int32_t pid)
{
    int fd = open_proc_file(pid, "stat");
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

void read_tree(int32_t root, PidSet *members)
{
    if (process_descendants(root, members) != 0)
        out_of_memory();
}

void read_children(int32_t pid, PidSet *children)
{
    if (process_children(pid, children) != 0)
        out_of_memory();
}
