// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The questions that select a candidate, against the criteria of the run's state.
#include "match.h"
#include "allocation.h"
#include "finish.h"
#include "names.h"
#include "proc_files.h"
#include "run_state.h"
#include "stat_text.h"

#include <fcntl.h>
#include <regex.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

template <typename T> bool listed(const T *list, int32_t count, T value)
{
    for (int32_t i = count - 1; i >= 0; --i)
        if (list[i] == value)
            return true;
    return false;
}

// The full name of the process behind a kernel name of full length, read under the held file.
bool full_name_is(const Candidate &c, const char *entry)
{
    char *cmdline;
    ssize_t length = read_cmdline(c, &cmdline, 4096);
    if (length <= 0)
        return false;
    const char *full = full_command_name(cmdline, (size_t)length, c.name);
    return full != nullptr && strcmp(full, entry) == 0;
}

// Whether the owner of the held file is one of the user criteria: the ID may have passed to a
// process of another owner since the directory was asked.
bool owner_matches(const RunState &s, Candidate *c)
{
    return s.uid_list == nullptr || (read_owner(c) && listed(s.uid_list, s.uid_count, c->owner));
}

bool terminal_matches(const RunState &s, const Candidate &c)
{
    return s.tty_list == nullptr || listed(s.tty_list, s.tty_count, c.tty);
}

// Whether the candidate's command name is one of the command criteria; a criterion longer than
// the kernel keeps matches by its first bytes and the full name.
bool command_matches(const RunState &s, const Candidate &c)
{
    if (s.command_list == nullptr)
        return true;
    for (int32_t i = s.command_count - 1; i >= 0; --i) {
        const char *entry = s.command_list[i];
        if (entry[0] != c.name[0])
            continue;
        if (strlen(entry) <= kernel_name_max) {
            if (strcmp(entry, c.name) == 0)
                return true;
        } else if (strlen(c.name) == kernel_name_max && strncmp(entry, c.name, kernel_name_max) == 0 &&
                   full_name_is(c, entry)) {
            return true;
        }
    }
    return false;
}

bool age_matches(const RunState &s, const Scan &scan, Candidate *c)
{
    if (!s.older_given && !s.younger_given)
        return true;
    if (!c->start_known && !read_stat_under_held(c))
        return false;
    int64_t age = scan.now_ticks - (int64_t)c->start;
    return (!s.older_given || age > scan.older_ticks) && (!s.younger_given || age < scan.younger_ticks);
}

// Whether the candidate's whole command line, its arguments joined by blanks after trailing NUL
// bytes are dropped, holds a match of one of the --cmdline patterns; never for an ancestor.
bool pattern_matches(const RunState &s, const Scan &scan, const Candidate &c)
{
    if (s.pattern_list == nullptr)
        return true;
    if (started_this(scan, c.pid))
        return false;
    // Without the padding after the last argument, '$' anchors after the last real character.
    char *text;
    if (read_cmdline_text(c, &text) <= 0)
        return false; // kernel threads and zombies have none
    for (int32_t i = s.pattern_count - 1; i >= 0; --i)
        if (regexec(&s.pattern_list[i], text, 0, nullptr, 0) == 0)
            return true;
    return false;
}

// The time of the boot on the real-time clock, in seconds: what the start times count from.
double boot_time()
{
    struct timespec now, up;
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_BOOTTIME, &up);
    return (double)(now.tv_sec - up.tv_sec) + (double)(now.tv_nsec - up.tv_nsec) / 1e9;
}

} // namespace

void open_scan(const RunState &s, Scan *scan, DIR **listing)
{
    int dir = -1;
    if (listing != nullptr) {
        *listing = opendir("/proc");
        dir = *listing != nullptr ? dirfd(*listing) : -1;
    } else {
        dir = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir < 0) {
        perror("/proc");
        finish(1);
    }
    set_proc_dir(dir);
    scan->ages_asked = s.older_given || s.younger_given;
    // Without a criterion that reads a file, every process opened matches: where each is told
    // (its line or its record needs the stat line), the stat line holds it, read once.
    bool told = s.verbose_count != 0 || s.json_given;
    scan->held_by = s.tty_list != nullptr       ? HELD_STAT
                    : s.command_list != nullptr ? HELD_COMM
                    : scan->ages_asked          ? HELD_STAT
                    : s.pattern_list != nullptr ? HELD_CMDLINE
                    : told                      ? HELD_STAT
                                                : HELD_COMM;
    if (s.json_given)
        scan->boot = boot_time();
    if (scan->ages_asked) {
        int64_t hz = sysconf(_SC_CLK_TCK);
        scan->now_ticks = uptime_ticks();
        scan->older_ticks = (int64_t)s.older_seconds * hz;
        scan->younger_ticks = (int64_t)s.younger_seconds * hz;
    }
    if (s.pattern_list != nullptr)
        find_ancestors(scan);
}

void find_ancestors(Scan *scan)
{
    if (scan->ancestors != nullptr)
        return; // found once
    int32_t room = 16;
    scan->ancestors = (int32_t *)allocate(sizeof(int32_t) * (size_t)room);
    // Up the parent field of each stat line until the first process, whose parent is 0.
    for (int32_t pid = getppid(); pid > 0;) {
        if (scan->ancestor_count == room) {
            room *= 2;
            scan->ancestors = (int32_t *)reallocate(scan->ancestors, sizeof(int32_t) * (size_t)room);
        }
        scan->ancestors[scan->ancestor_count++] = pid;
        int fd = open_proc_file(pid, "stat");
        char text[512];
        bool read = fd >= 0 && read_proc_text(fd, text, sizeof text, pid, "stat") > 0 && parse_stat_parent(text, &pid) &&
                    scan->ancestor_count < 65536;
        if (fd >= 0)
            close(fd);
        if (!read)
            break;
    }
}

bool started_this(const Scan &scan, int32_t pid)
{
    return listed(scan.ancestors, scan.ancestor_count, pid);
}

Found inspect(const RunState &s, Scan &scan, int32_t pid, Candidate *c)
{
    if (pid == s.self_pid)
        return FOUND_OTHER;
    // A user criterion is settled by the owner of the process's directory, before any open.
    uid_t owner;
    if (s.uid_list != nullptr) {
        if (!proc_dir_owner(pid, &owner))
            return FOUND_NONE;
        if (!listed(s.uid_list, s.uid_count, owner))
            return FOUND_OTHER;
    }
    c->pid = pid;
    c->held_by = scan.held_by;
    c->start_wanted = scan.ages_asked || s.json_given;
    c->cmdline = &scan.cmdline;
    c->held = open_proc_file(pid, held_leaf[scan.held_by]);
    if (c->held < 0)
        return FOUND_NONE;
    if (read_held(c) && owner_matches(s, c) && terminal_matches(s, *c) && command_matches(s, *c) &&
        age_matches(s, scan, c) && pattern_matches(s, scan, *c))
        return FOUND_MATCH;
    close(c->held);
    c->held = -1;
    return FOUND_OTHER;
}
