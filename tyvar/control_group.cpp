// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group's processes, and acting on it as a whole.
#include "control_group.h"
#include "allocation.h"
#include "clock.h"
#include "held.h"
#include "proc_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

// Writes text to the file name of the group directory dir: 0, or the system's error.
int write_file(int dir, const char *name, const char *text)
{
    int fd = openat(dir, name, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = write(fd, text, strlen(text)) < 0 ? errno : 0;
    close(fd);
    return error;
}

// Reads the small file name of the group directory dir into text (size bytes): false where it
// cannot be read.
bool read_file(int dir, const char *name, char *text, size_t size)
{
    int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    ssize_t length = fd >= 0 ? read(fd, text, size - 1) : -1;
    if (fd >= 0)
        close(fd);
    text[length > 0 ? length : 0] = '\0';
    return length >= 0;
}

// Whether the "key value" lines of text hold the line "key value".
bool has_line(const char *text, const char *line)
{
    size_t length = strlen(line);
    for (const char *p = text; (p = strstr(p, line)) != nullptr; p += length)
        if ((p == text || p[-1] == '\n') && (p[length] == '\n' || p[length] == '\0'))
            return true;
    return false;
}

// Whether the freezer says the group is frozen now (version 1: all of it, not FREEZING).
bool frozen_now(const OpenGroup &group)
{
    char text[256];
    if (group.unified)
        return read_file(group.dir, "cgroup.events", text, sizeof text) && has_line(text, "frozen 1");
    return read_file(group.dir, "freezer.state", text, sizeof text) && strcmp(text, "FROZEN\n") == 0;
}


// Waits until the unified group is frozen, at most most_ms: 0, or ETIME. The kernel tells each
// change of cgroup.events, so the wait sleeps until one.
int wait_frozen_unified(const OpenGroup &group, int most_ms)
{
    int events = group.events;
    if (events < 0)
        return ENOENT;
    int64_t deadline = monotonic_us() / 1000 + most_ms;
    int error = ETIME;
    for (;;) {
        char text[256];
        ssize_t length = pread(events, text, sizeof text - 1, 0);
        text[length > 0 ? length : 0] = '\0';
        if (length > 0 && has_line(text, "frozen 1")) {
            error = 0;
            break;
        }
        int64_t left = deadline - monotonic_us() / 1000;
        struct pollfd change = {events, POLLPRI, 0};
        if (left <= 0 || (poll(&change, 1, (int)left) < 0 && errno != EINTR))
            break;
    }
    return error;
}

// Waits until the version-1 group whose state file is fd is frozen, at most most_ms: 0, or the
// system's error (ETIME). It stays FREEZING while a process cannot be frozen yet, and is asked
// again then; the kernel tells nothing of the change, so it is looked at every millisecond.
int wait_frozen_v1(int fd, int most_ms)
{
    for (int waited_ms = 0;; ++waited_ms) {
        char text[64];
        ssize_t length = pread(fd, text, sizeof text - 1, 0);
        text[length > 0 ? length : 0] = '\0';
        if (strcmp(text, "FROZEN\n") == 0)
            return 0;
        if (waited_ms >= most_ms)
            return ETIME;
        if (waited_ms % 100 == 99 && pwrite(fd, "FROZEN", 6, 0) < 0)
            return errno;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

bool open_group(const kelpa_cgroup &found, const char *text, OpenGroup *group)
{
    group->dir = open(found.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (group->dir < 0)
        return false;
    group->unified = found.kind == KELPA_CGROUP_UNIFIED;
    char type[64];
    group->threaded = group->unified && read_file(group->dir, "cgroup.type", type, sizeof type) &&
                      strcmp(type, "threaded\n") == 0;
    group->name = text;
    group->path = found.dir;
    group->events = group->unified ? openat(group->dir, "cgroup.events", O_RDONLY | O_CLOEXEC) : -1;
    return true;
}

void read_group_members(const OpenGroup &group, PidSet *members, int32_t *hidden)
{
    int32_t ignored = 0;
    char failed[KELPA_CGROUP_PATH_SIZE];
    if (cgroup_members_where(group.dir, members, hidden != nullptr ? hidden : &ignored, failed, sizeof failed) == 0)
        return;
    if (errno == ENOMEM)
        out_of_memory();
    int error = errno;
    char path[2 * KELPA_CGROUP_PATH_SIZE];
    snprintf(path, sizeof path, "%s%s%s", failed[0] == '/' ? "" : group.path, failed[0] == '/' || failed[0] == '\0' ? "" : "/",
             failed);
    file_trouble(path, error);
}

bool kill_file_available(const OpenGroup &group)
{
    return group.unified && !group.threaded && faccessat(group.dir, "cgroup.kill", F_OK, 0) == 0;
}

int kill_group(const OpenGroup &group)
{
    return write_file(group.dir, "cgroup.kill", "1");
}

bool freezer_available(const OpenGroup &group)
{
    return !group.threaded && faccessat(group.dir, group.unified ? "cgroup.freeze" : "freezer.state", F_OK, 0) == 0;
}

bool frozen(const OpenGroup &group)
{
    char text[64];
    if (group.unified)
        return read_file(group.dir, "cgroup.freeze", text, sizeof text) && text[0] == '1';
    return frozen_now(group);
}

int freeze_group(const OpenGroup &group, int most_ms)
{
    // The state file is opened before anything is frozen, and the thaw goes through it: a run
    // that cannot open a file later (its descriptors used up) can still thaw.
    int fd = openat(group.dir, group.unified ? "cgroup.freeze" : "freezer.state", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno;
    hold_frozen(fd, group.unified ? "0" : "THAWED", group.name);
    const char *freeze = group.unified ? "1" : "FROZEN";
    if (pwrite(fd, freeze, strlen(freeze), 0) < 0) {
        int error = errno;
        drop_frozen(); // nothing was frozen
        return error;
    }
    int error = group.unified ? wait_frozen_unified(group, most_ms) : wait_frozen_v1(fd, most_ms);
    if (error != 0)
        thaw_held(); // it did not freeze in time: thawed again
    return error;
}

bool populated(const OpenGroup &group)
{
    char text[256];
    ssize_t length = group.events >= 0 ? pread(group.events, text, sizeof text - 1, 0) : -1;
    text[length > 0 ? length : 0] = '\0';
    if (length > 0)
        return !has_line(text, "populated 0");
    PidSet members;
    int32_t hidden = 0;
    read_group_members(group, &members, &hidden);
    free(members.ids);
    return members.count + hidden > 0;
}
