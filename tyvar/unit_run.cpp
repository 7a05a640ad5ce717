// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group or a process tree acted on as one unit (--cgroup, --tree), from start to end:
// the unit opened and its members read, what must be refused refused, the way of acting chosen
// (one write of cgroup.kill, the freezer, the tree stopped from its root down, or passes until no
// new member appears), and with --wait a group alone waited for until it is empty. Each member is
// asked the other criteria and acted on exactly, as any process selected.
#include "tyvar.h"
#include "allocation.h"
#include "finish.h"
#include "held.h"
#include "names.h"
#include "proc_files.h"
#include "reporter.h"
#include "run.h"
#include "settle.h"
#include "unit.h"
#include "unit_ways.h"
#include "wait.h"
#include "watch.h"

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

namespace {

constexpr const char *method_names[] = {nullptr, "kill file", "frozen", "stopped", "passes"};

// Whether the run would act on the group alone with a signal that changes something, at first
// or at a later step of the wait.
bool acts_on_whole_group(const RunState &s)
{
    bool changing = changes(s, s.action_value);
    for (uint32_t i = 0; s.wait_given && s.wait_schedule.limited && i + 1 < s.wait_schedule.count; ++i)
        changing = changing || changes(s, s.wait_schedule.steps[i].signal);
    return alone(s) && changing;
}

// Ends the program with its message about the group.
[[noreturn]] void refuse(const Unit &u, const char *why)
{
    fprintf(stderr, "ERROR: control group \"%s\" %s.\n", u.name, why);
    finish(1);
}

// Refuses, before anything is done, a group that holds this program or one that started it
// (listing it is allowed), and one that holds processes this program cannot see where it would
// be acted on as a whole: what started this program may be among them.
void refuse_group(Unit &u)
{
    const RunState &s = u.run.state;
    if (s.action == ACTION_NONE)
        return;
    clear(&u.members);
    u.hidden = 0;
    read_group_members(u.group, &u.members, &u.hidden);
    seal(&u.members);
    for (int32_t i = 0; i < u.members.count; ++i)
        if (holds(u.spared, u.members.ids[i]))
            refuse(u, "holds this program or the programs that started it");
    if (u.hidden > 0 && u.group.unified && acts_on_whole_group(s))
        refuse(u, "holds processes outside this program's PID namespace");
}

// Opens the unit: the group found, or the tree's root that must exist; this program and those
// that started it are spared; from here on every way out restores what the run holds.
void open_unit(Unit &u)
{
    const RunState &s = u.run.state;
    u.tree_pid = s.tree_pid;
    find_ancestors(&u.scan);
    add_pid(&u.spared, s.self_pid);
    for (int32_t i = 0; i < u.scan.ancestor_count; ++i)
        add_pid(&u.spared, u.scan.ancestors[i]);
    seal(&u.spared);
    if (s.tree_pid != 0 && !process_exists(s.tree_pid)) {
        fprintf(stderr, "ERROR: no process %d.\n", s.tree_pid);
        finish(1);
    }
    snprintf(u.root_text, sizeof u.root_text, "%d", s.tree_pid);
    u.name = u.root_text;
    if (s.cgroup != nullptr) {
        char *name = copy_text(s.cgroup_text);
        mask_control_characters(name); // the group's name in every message of the run
        if (!open_group(*s.cgroup, name, &u.group)) {
            fprintf(stderr, "ERROR: no control group \"%s\".\n", name);
            finish(1);
        }
    }
    if (u.group.dir >= 0)
        u.name = u.group.name;
    guard_held();
}

// The group waited for as a whole: whether it holds no process now, a later step, and the
// processes it still holds at the end.
bool holds_none(void *unit)
{
    return !populated(((Unit *)unit)->group);
}

int step_again(void *unit, int signal)
{
    Unit &u = *(Unit *)unit;
    int error = act_on_group_again(u, signal);
    continue_watched(u.run, signal);
    return error;
}

bool members_left(void *unit)
{
    Unit &u = *(Unit *)unit;
    read_members(u);
    for (int32_t i = 0; i < u.members.count; ++i)
        u.run.state.reporter->left_member(u.run, u.members.ids[i]);
    return true;
}

// The tree waited for: each later step on the tree as it is then, and what it still holds.
int tree_step(void *unit, int signal)
{
    return act_on_tree_again(*(Unit *)unit, signal);
}

bool tree_left(void *unit)
{
    return tell_tree_left(*(Unit *)unit);
}

} // namespace

void run_unit(const RunState &state)
{
    Run run(state);
    begin_run(run);
    Unit u(run);
    open_scan(state, &u.scan);
    open_unit(u);
    run.group.kind = u.group.dir >= 0 ? "cgroup" : "tree";
    run.group.path = u.group.dir >= 0 ? state.cgroup->dir : nullptr;
    run.group.pid = state.tree_pid; // told even where input ends at a prompt
    if (u.group.dir >= 0)
        refuse_group(u);
    Method method = way_for(u, state.action_value);
    switch (method) {
    case METHOD_KILL_FILE: act_by_kill_file(u); break;
    case METHOD_FROZEN: act_frozen(u); break;
    case METHOD_STOPPED: act_on_stopped_tree(u); break;
    default: act_in_passes(u); break;
    }
    run.group.method = run.selected > 0 || u.kill_file_failed ? method_names[method] : nullptr;
    run.group.passes = method == METHOD_PASSES ? u.passes : 0;
    // A member stopped before the run gets CONT after its signal, as -p gives it, so that the
    // signal takes effect: the unit has been restored by now.
    if (waiting(state) && state.action == ACTION_SIGNAL)
        continue_watched(run, state.action_value);
    int status = 0;
    if (waiting(state) && u.group.dir >= 0 && alone(state)) {
        GroupWait whole = {u.group.events, &u, holds_none, step_again, members_left, false};
        status = wait_for_group(run, whole);
        run.group.empty = holds_none(&u) ? 1 : 0;
    } else if (waiting(state) && u.group.dir < 0) {
        GroupWait tree = {-1, &u, nullptr, tree_step, tree_left, true};
        status = wait_for_group(run, tree);
    } else if (waiting(state)) {
        status = wait_for_processes(run);
    }
    finish(end_run(run, status));
}
