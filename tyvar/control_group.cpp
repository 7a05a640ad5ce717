// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group's processes, and acting on it as a whole.
#include "control_group.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

namespace {

bool unified(const kelpa_cgroup &group)
{
    return group.kind == KELPA_CGROUP_UNIFIED;
}

// The path of the group's file name, in path (KELPA_CGROUP_PATH_SIZE + 32 bytes).
const char *file_of(const kelpa_cgroup &group, const char *name, char *path)
{
    snprintf(path, KELPA_CGROUP_PATH_SIZE + 32, "%s/%s", group.dir, name);
    return path;
}

bool file_exists(const kelpa_cgroup &group, const char *name)
{
    char path[KELPA_CGROUP_PATH_SIZE + 32];
    return access(file_of(group, name, path), F_OK) == 0;
}

// Writes text to the group's file name: 0, or the system's error.
int write_file(const kelpa_cgroup &group, const char *name, const char *text)
{
    char path[KELPA_CGROUP_PATH_SIZE + 32];
    int fd = open(file_of(group, name, path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = write(fd, text, strlen(text)) < 0 ? errno : 0;
    close(fd);
    return error;
}

// Reads the group's small file name into text (size bytes): false where it cannot be read.
bool read_file(const kelpa_cgroup &group, const char *name, char *text, size_t size)
{
    char path[KELPA_CGROUP_PATH_SIZE + 32];
    int fd = open(file_of(group, name, path), O_RDONLY | O_CLOEXEC);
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

// Adds the IDs of the cgroup.procs file in directory dir, and recursively those of the groups
// below it; false where dir cannot be opened.
bool read_members_at(int dir, PidSet *members)
{
    int procs = openat(dir, "cgroup.procs", O_RDONLY | O_CLOEXEC);
    if (procs >= 0) {
        FILE *list = fdopen(procs, "r");
        long id;
        // A process this namespace cannot see is listed as 0, where at all.
        while (list != nullptr && fscanf(list, "%ld", &id) == 1)
            if (id > 0 && id <= INT32_MAX)
                add_pid(members, (int32_t)id);
        if (list != nullptr)
            fclose(list);
        else
            close(procs);
    }
    DIR *groups = fdopendir(dir);
    if (groups == nullptr) {
        close(dir);
        return false;
    }
    while (struct dirent *entry = readdir(groups)) {
        if (entry->d_type != DT_DIR || strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        int below = openat(dirfd(groups), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (below >= 0)
            read_members_at(below, members); // a group removed meanwhile holds nothing
    }
    closedir(groups);
    return true;
}

// The freezer's file of the group frozen by this run, and the text that thaws it, for any way
// out of the program; an empty path when none is frozen.
char thaw_path[KELPA_CGROUP_PATH_SIZE + 32];
const char *thaw_text;

// Thaws the group frozen by this run, with calls that a signal handler may make.
void thaw_now()
{
    if (thaw_path[0] == '\0')
        return;
    int fd = open(thaw_path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t written = write(fd, thaw_text, strlen(thaw_text));
        (void)written; // nothing more can be done on the way out
        close(fd);
    }
    thaw_path[0] = '\0';
}

extern "C" void thaw_and_end(int signal_number)
{
    thaw_now();
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void thaw_at_exit()
{
    thaw_now();
}

// Whether the freezer says the group is frozen now.
bool frozen_now(const kelpa_cgroup &group)
{
    char text[256];
    if (unified(group))
        return read_file(group, "cgroup.events", text, sizeof text) && has_line(text, "frozen 1");
    return read_file(group, "freezer.state", text, sizeof text) && strcmp(text, "FROZEN\n") == 0;
}

} // namespace

bool read_group_members(const kelpa_cgroup &group, PidSet *members)
{
    int dir = open(group.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir >= 0 && read_members_at(dir, members);
}

bool kill_file_available(const kelpa_cgroup &group)
{
    return unified(group) && file_exists(group, "cgroup.kill");
}

int kill_group(const kelpa_cgroup &group)
{
    return write_file(group, "cgroup.kill", "1");
}

bool freezer_available(const kelpa_cgroup &group)
{
    return file_exists(group, unified(group) ? "cgroup.freeze" : "freezer.state");
}

bool frozen(const kelpa_cgroup &group)
{
    char text[64];
    if (unified(group))
        return read_file(group, "cgroup.freeze", text, sizeof text) && text[0] == '1';
    return frozen_now(group);
}

int freeze_group(const kelpa_cgroup &group, int most_ms)
{
    const char *name = unified(group) ? "cgroup.freeze" : "freezer.state";
    file_of(group, name, thaw_path);
    thaw_text = unified(group) ? "0" : "THAWED";
    static bool handlers_set;
    if (!handlers_set) {
        atexit(thaw_at_exit);
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
            signal(signal_number, thaw_and_end);
        handlers_set = true;
    }
    int error = write_file(group, name, unified(group) ? "1" : "FROZEN");
    // Version 1 stays FREEZING while a process cannot be frozen yet; it is asked again.
    for (int waited_ms = 0; error == 0 && !frozen_now(group); waited_ms += 1) {
        if (waited_ms >= most_ms)
            error = ETIME;
        else if (!unified(group) && waited_ms % 100 == 99)
            error = write_file(group, name, "FROZEN");
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (error != 0)
        thaw_now();
    return error;
}

void thaw_group()
{
    thaw_now();
}

bool populated(const kelpa_cgroup &group)
{
    char text[256];
    if (unified(group) && read_file(group, "cgroup.events", text, sizeof text))
        return !has_line(text, "populated 0");
    PidSet members;
    bool read = read_group_members(group, &members);
    free(members.ids);
    return read && members.count > 0;
}

int open_group_events(const kelpa_cgroup &group)
{
    char path[KELPA_CGROUP_PATH_SIZE + 32];
    return unified(group) ? open(file_of(group, "cgroup.events", path), O_RDONLY | O_CLOEXEC) : -1;
}
