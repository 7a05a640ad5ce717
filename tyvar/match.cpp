// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The questions that select a candidate, against the criteria of the run state.
#include "match.h"
#include "names.h"
#include "allocation.h"
#include "proc_files.h"
#include "stat_text.h"
#include "tyvar.h"

#include <regex.h>
#include <string.h>
#include <unistd.h>

namespace {

// The clock ticks since boot when the run began, and the asked ages in ticks.
int64_t now_ticks, older_ticks, younger_ticks;

// The processes that started this one, found once.
int32_t *ancestors;
int32_t ancestor_count;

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

} // namespace

void prepare_ages()
{
    int64_t hz = sysconf(_SC_CLK_TCK);
    now_ticks = uptime_ticks();
    older_ticks = (int64_t)run_state.older_seconds * hz;
    younger_ticks = (int64_t)run_state.younger_seconds * hz;
}

void prepare_patterns()
{
    if (ancestors != nullptr)
        return; // found once
    int32_t room = 16;
    ancestors = (int32_t *)allocate(sizeof(int32_t) * (size_t)room);
    // Up the parent field of each stat line until the first process, whose parent is 0.
    for (int32_t pid = getppid(); pid > 0;) {
        if (ancestor_count == room) {
            room *= 2;
            ancestors = (int32_t *)reallocate(ancestors, sizeof(int32_t) * (size_t)room);
        }
        ancestors[ancestor_count++] = pid;
        int fd = open_proc_file(pid, "stat");
        char text[512];
        bool read = fd >= 0 && read_proc_text(fd, text, sizeof text, pid, "stat") > 0 &&
                    parse_stat_parent(text, &pid) && ancestor_count < 65536;
        if (fd >= 0)
            close(fd);
        if (!read)
            break;
    }
}

bool started_this(int32_t pid)
{
    return listed(ancestors, ancestor_count, pid);
}

bool uid_listed(uid_t owner)
{
    return listed(run_state.uid_list, run_state.uid_count, owner);
}

bool owner_matches(Candidate *c)
{
    return run_state.uid_list == nullptr || (read_owner(c) && uid_listed(c->owner));
}

bool terminal_matches(const Candidate &c)
{
    return run_state.tty_list == nullptr || listed(run_state.tty_list, run_state.tty_count, c.tty);
}

bool command_matches(const Candidate &c)
{
    if (run_state.command_list == nullptr)
        return true;
    for (int32_t i = run_state.command_count - 1; i >= 0; --i) {
        const char *entry = run_state.command_list[i];
        if (entry[0] != c.name[0])
            continue;
        if (strlen(entry) <= kernel_name_max) {
            if (strcmp(entry, c.name) == 0)
                return true;
        } else if (strlen(c.name) == kernel_name_max &&
                   strncmp(entry, c.name, kernel_name_max) == 0 && full_name_is(c, entry)) {
            return true;
        }
    }
    return false;
}

bool age_matches(Candidate *c)
{
    const RunState &s = run_state;
    if (!s.older_given && !s.younger_given)
        return true;
    if (!c->start_known && !read_stat_under_held(c))
        return false;
    int64_t age = now_ticks - (int64_t)c->start;
    return (!s.older_given || age > older_ticks) && (!s.younger_given || age < younger_ticks);
}

bool pattern_matches(const Candidate &c)
{
    if (run_state.pattern_list == nullptr)
        return true;
    if (started_this(c.pid))
        return false;
    // Without the padding after the last argument, '$' anchors after the last real character.
    char *text;
    if (read_cmdline_text(c, &text) <= 0)
        return false; // kernel threads and zombies have none
    for (int32_t i = run_state.pattern_count - 1; i >= 0; --i)
        if (regexec(&run_state.pattern_list[i], text, 0, nullptr, 0) == 0)
            return true;
    return false;
}
