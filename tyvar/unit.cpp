// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A unit's members and the questions its run asks of them: who the members are now, which of
// them match, and which way of acting a signal calls for.
#include "unit.h"
#include "run.h"

#include <signal.h>
#include <unistd.h>

namespace {

// Whether pid is among those the command line lists, where it lists any.
bool listed(const RunState &s, int32_t pid)
{
    bool listed = s.pid_list == nullptr;
    for (int32_t k = 0; k < s.pid_count && !listed; ++k)
        listed = s.pid_list[k] == pid;
    return listed;
}

} // namespace

bool alone(const RunState &s)
{
    return s.tty_list == nullptr && s.uid_list == nullptr && s.command_list == nullptr && s.pid_list == nullptr &&
           s.pattern_list == nullptr && !s.older_given && !s.younger_given && (s.cgroup == nullptr || s.tree_pid == 0);
}

void read_members(Unit &u)
{
    clear(&u.members);
    u.hidden = 0;
    if (u.group.dir < 0) {
        read_tree(u.tree_pid, &u.members);
        seal(&u.members);
        return;
    }
    read_group_members(u.group, &u.members, &u.hidden); // a group removed meanwhile holds none
    seal(&u.members);
    if (u.tree_pid == 0)
        return;
    clear(&u.scratch);
    read_tree(u.tree_pid, &u.scratch);
    seal(&u.scratch);
    int32_t kept = 0;
    for (int32_t i = 0; i < u.members.count; ++i)
        if (holds(u.scratch, u.members.ids[i]))
            u.members.ids[kept++] = u.members.ids[i];
    u.members.count = kept;
}

bool act_on_new_members(Unit &u, MemberAction act)
{
    const RunState &s = u.run.state;
    PidSet &fresh = u.scratch;
    clear(&fresh);
    for (int32_t i = 0; i < u.members.count; ++i)
        if (!holds(u.seen, u.members.ids[i]) && !holds(u.spared, u.members.ids[i]))
            add_pid(&fresh, u.members.ids[i]);
    for (int32_t i = 0; i < fresh.count; ++i)
        add_pid(&u.seen, fresh.ids[i]);
    seal(&u.seen);
    for (int32_t i = 0; i < fresh.count; ++i) {
        if (!listed(s, fresh.ids[i]))
            continue;
        Candidate c;
        Found found = inspect(s, u.scan, fresh.ids[i], &c);
        if (found == FOUND_NONE && s.pid_list != nullptr)
            note_missing(u.run, fresh.ids[i]);
        if (found != FOUND_MATCH)
            continue;
        act(u, c);
        close(c.held);
    }
    return fresh.count > 0;
}

bool changes(const RunState &s, int signal)
{
    return s.action == ACTION_SIGNAL && signal != 0 && s.interactive_count == 0;
}

bool stopping_first(const RunState &s, int signal)
{
    return changes(s, signal) && signal != SIGSTOP && signal != SIGCONT;
}

// The whole group at once where the kernel allows it and the action changes something without a
// prompt; tezzo, -n, -i and signal 0 go in passes, and so does a group that holds processes this
// program cannot see, or that is read by its threads.
Method way_for(const Unit &u, int signal)
{
    const RunState &s = u.run.state;
    if (u.group.dir < 0)
        return stopping_first(s, signal) ? METHOD_STOPPED : METHOD_PASSES;
    if (u.hidden > 0)
        return METHOD_PASSES;
    if (changes(s, signal) && signal == SIGKILL && alone(s) && kill_file_available(u.group))
        return METHOD_KILL_FILE;
    return changes(s, signal) && freezer_available(u.group) ? METHOD_FROZEN : METHOD_PASSES;
}
