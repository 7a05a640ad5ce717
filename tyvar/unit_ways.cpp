// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The ways of acting on a unit: one write of cgroup.kill, the freezer, the tree stopped from its
// root down, or passes until no new member appears (the members stopped first where the signal
// changes something); and a group's later steps, the same way.
#include "unit_ways.h"
#include "allocation.h"
#include "clock.h"
#include "exact_action.h"
#include "finish.h"
#include "held.h"
#include "names.h"
#include "reporter.h"
#include "run.h"
#include "settle.h"
#include "stopping.h"
#include "unit.h"
#include "wait.h"
#include "watch.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>

namespace {

// Passes stop here, with the error that the unit keeps starting processes.
constexpr int32_t MOST_PASSES = 100;
constexpr int64_t MOST_PASS_MS = 2000;


// What is done to a member that matches: acted on as the run asks (continued after its signal
// where stopped and waited for), or acted on and left stopped for the unit to be continued.
void take_continuing(Unit &u, Candidate &c)
{
    take_action(u.run, u.scan, c, CONTINUE_STOPPED);
}

void take_leaving_stopped(Unit &u, Candidate &c)
{
    take_action(u.run, u.scan, c, LEAVE_STOPPED);
}

// Holds a member for the kill file: its record, and a descriptor found answering (a process that
// answers EPERM exists: the group's action is told as failed for it).
void hold_member(Unit &u, Candidate &c)
{
    Pending held;
    if (!probe_to_hold(u.run, u.scan, c, &held.record, &held.pidfd))
        return;
    if (u.pending_count == u.pending_room) {
        u.pending_room = u.pending_room == 0 ? 64 : u.pending_room * 2;
        u.pending = (Pending *)reallocate(u.pending, sizeof(Pending) * (size_t)u.pending_room);
    }
    u.pending[u.pending_count++] = held;
}

// Settles the members held for the group's action: error is 0, or the system's error of it.
void release_pending(Unit &u, int error)
{
    for (int32_t i = 0; i < u.pending_count; ++i) {
        Pending &p = u.pending[i];
        p.record.error = error;
        Exact e = {p.record.pid, p.pidfd, -1};
        settle(u.run, &p.record, &e);
        release_exact(&e);
    }
    u.pending_count = 0;
}

// Ends the program with the message that the unit kept starting processes.
[[noreturn]] void kept_starting(const Unit &u)
{
    fprintf(stderr, "ERROR: %s \"%s\" kept starting processes: %d signalled.\n",
            u.group.dir >= 0 ? "control group" : "process tree", u.name, u.run.actions);
    finish(1);
}

// Repeats pass (which reads the members and goes over the new ones: whether there were any)
// until a pass finds no new member, counting the passes; past the bounds, ends the program with
// its message. A prompt may wait for ever: only the passes are counted then.
void in_passes(Unit &u, bool (*pass)(Unit &))
{
    int64_t start = monotonic_us() / 1000;
    while (pass(u)) {
        ++u.passes;
        bool late = u.run.state.interactive_count == 0 && monotonic_us() / 1000 - start > MOST_PASS_MS;
        if ((u.passes >= MOST_PASSES || late) && pass(u))
            kept_starting(u);
    }
}

bool act_pass(Unit &u)
{
    read_members(u);
    return act_on_new_members(u, take_continuing);
}

bool stop_pass(Unit &u)
{
    read_members(u);
    return stop_each(u.members, u.spared, &u.stop_done);
}

// Continues the processes this run stopped; one that cannot be continued is told as a failed
// action, and the run ends with status 1.
void continue_all(Unit &u)
{
    for (int32_t i = 0; i < stopped_count(); ++i) {
        Exact e = {stopped_pid(i), stopped_pidfd(i), -1};
        if (signal_exactly(&e, SIGCONT) != 0 && errno != ESRCH) {
            u.run.state.reporter->failed_later(u.run, e.pid, errno);
            u.run.failed = true;
        }
        release_exact(&e, stopped_pidfd(i));
    }
    let_go_stopped();
}

// Acts on the members with act while stop holds them stopped, then continues those it stopped:
// 0, or the system's error of act.
int while_stopped(Unit &u, void (*stop)(Unit &), int (*act)(Unit &, int signal), int signal)
{
    stop(u);
    int error = act(u, signal);
    continue_all(u);
    return error;
}

// Stops the members pass by pass, so that none can fork while the others are acted on and a
// storm cannot refill what is ended; past the bounds, ends the program with its message.
void stop_in_passes(Unit &u)
{
    in_passes(u, stop_pass);
}

// Stops the tree from its root down.
void stop_whole_tree(Unit &u)
{
    clear(&u.members);
    stop_tree(u.tree_pid, u.spared, &u.members);
    seal(&u.members);
}

// Stops the members for a later step, pass by pass, as far as the bounds allow.
void stop_for_step(Unit &u)
{
    clear(&u.stop_done);
    for (int32_t pass = 0; pass < MOST_PASSES && stop_pass(u); ++pass) {
    }
}

// Acts on the members read last (stopped, and so left for the unit to be continued).
int act_on_stopped(Unit &u, int)
{
    act_on_new_members(u, take_leaving_stopped);
    return 0;
}

int act_on_members_read_now(Unit &u, int signal)
{
    read_members(u);
    return act_on_stopped(u, signal);
}

// Sends signal to each member, once, in passes until a pass finds no new one: a later step. 0,
// or the system's error of the first send that failed for another reason than a process's end
// (EAGAIN where the group kept starting processes).
int send_to_members(Unit &u, int signal)
{
    PidSet &sent = u.sent;
    clear(&sent);
    int error = EAGAIN;
    for (int32_t pass = 0; pass < MOST_PASSES && error == EAGAIN; ++pass) {
        read_members(u);
        int32_t known = sent.count;
        error = 0;
        for (int32_t i = 0; i < u.members.count; ++i) {
            int32_t pid = u.members.ids[i];
            if (holds(u.spared, pid) || std::binary_search(sent.ids, sent.ids + known, pid))
                continue;
            add_pid(&sent, pid);
            Exact e = {pid, -1, -1};
            if (signal_exactly(&e, signal) != 0 && errno != ESRCH && error == 0)
                error = errno;
            release_exact(&e);
        }
        if (sent.count != known && error == 0)
            error = EAGAIN; // new members: one more pass
        seal(&sent);
    }
    return error;
}

// A member first found at a later step: acted on with that step's signal (unit.step_signal),
// left stopped where the tree is held stopped for the step.
void take_late_leaving_stopped(Unit &u, Candidate &c)
{
    take_action(u.run, u.scan, c, LEAVE_STOPPED, u.step_signal);
}

void take_late_continuing(Unit &u, Candidate &c)
{
    take_action(u.run, u.scan, c, CONTINUE_STOPPED, u.step_signal);
}

// The roots of a tree at a later step: its root, and each process acted on that still runs.
void tree_roots(Unit &u, PidSet *roots)
{
    clear(roots);
    add_pid(roots, u.tree_pid);
    for (size_t i = 0; i < u.run.watched.count; ++i)
        if (still_running(u.run, &u.run.watched.list[i]))
            add_pid(roots, u.run.watched.list[i].pid);
    seal(roots);
}

// Reads the tree as it is now from each root into u.members (sealed), stopping it from the roots
// down where stopping.
void read_tree_now(Unit &u, const PidSet &roots, bool stopping)
{
    clear(&u.members);
    for (int32_t i = 0; i < roots.count; ++i) {
        seal(&u.members);
        if (i > 0 && holds(u.members, roots.ids[i]))
            continue; // already read below an earlier root
        if (stopping)
            stop_tree(roots.ids[i], u.spared, &u.members);
        else
            read_tree(roots.ids[i], &u.members);
    }
    seal(&u.members);
}

// Thaws the group this run froze: 0, or the system's error (told, and the run ends with 1).
int thaw(Unit &u)
{
    int error = thaw_held();
    if (error != 0)
        u.run.failed = true;
    return error;
}

} // namespace

void act_in_passes(Unit &u)
{
    if (stopping_first(u.run.state, u.run.state.action_value))
        while_stopped(u, stop_in_passes, act_on_members_read_now, 0);
    else
        in_passes(u, act_pass);
}

void act_frozen(Unit &u)
{
    bool was_frozen = frozen(u.group);
    int error = was_frozen ? 0 : freeze_group(u.group);
    if (error != 0) {
        fprintf(stderr, "ERROR: cannot freeze control group \"%s\": %s.\n", u.name, strerror(error));
        finish(1);
    }
    read_members(u);
    act_on_new_members(u, take_continuing);
    if (!was_frozen)
        thaw(u);
}

// Where the members are told of, those read just before the write are held for their records.
// The group is frozen meanwhile where it freezes at once, so that the members read are those the
// write reaches, and a storm cannot hold the reading back; a member that cannot be frozen yet (in
// uninterruptible sleep) does not hold the write back. Where nothing is told of them, the write
// is all: the group was checked when the unit was opened.
void act_by_kill_file(Unit &u)
{
    const RunState &s = u.run.state;
    bool told = s.verbose_count != 0 || s.warn_count != 0 || s.json_given || s.outcome_given;
    bool frozen_here = told && !frozen(u.group) && freeze_group(u.group, 100) == 0;
    if (told) {
        read_members(u);
        act_on_new_members(u, hold_member);
    }
    int error = kill_group(u.group);
    if (error != 0) {
        fprintf(stderr, "%s: %s/cgroup.kill: %s\n", program_invocation_short_name, Masked(u.run.state.cgroup->dir).text,
                strerror(error));
        u.kill_file_failed = true;
        u.run.failed = true;
    }
    if (frozen_here)
        thaw(u);
    release_pending(u, error);
}

void act_on_stopped_tree(Unit &u)
{
    while_stopped(u, stop_whole_tree, act_on_stopped, 0);
}

int act_on_group_again(Unit &u, int signal)
{
    switch (way_for(u, signal)) {
    case METHOD_KILL_FILE:
        return kill_group(u.group);
    case METHOD_FROZEN: {
        bool was_frozen = frozen(u.group);
        int error = was_frozen ? 0 : freeze_group(u.group);
        // A frozen group cannot fork: its members are not stopped first.
        if (error == 0)
            error = send_to_members(u, signal);
        if (!was_frozen && thaw(u) != 0 && error == 0)
            error = EIO; // the thaw's own message names the reason
        return error;
    }
    default:
        if (stopping_first(u.run.state, signal))
            return while_stopped(u, stop_for_step, send_to_members, signal);
        return send_to_members(u, signal);
    }
}

int act_on_tree_again(Unit &u, int signal)
{
    const RunState &s = u.run.state;
    bool stopping = stopping_first(s, signal);
    PidSet roots;
    tree_roots(u, &roots);
    read_tree_now(u, roots, stopping);
    free(roots.ids);
    int failed = send_step(u.run, signal, !stopping);
    // A prompt is never asked in a step: new members are acted on only where none is asked.
    if (s.interactive_count == 0) {
        u.step_signal = signal;
        act_on_new_members(u, stopping ? take_late_leaving_stopped : take_late_continuing);
        u.step_signal = -1;
    }
    if (stopping)
        continue_all(u);
    continue_watched(u.run, signal);
    return failed != 0 ? EIO : 0;
}

bool tell_tree_left(Unit &u)
{
    bool left = false;
    if (!alone(u.run.state)) {
        for (size_t i = 0; i < u.run.watched.count; ++i)
            if (still_running(u.run, &u.run.watched.list[i])) {
                u.run.state.reporter->left(u.run, u.run.watched.list[i].record);
                left = true;
            }
        return left;
    }
    PidSet roots;
    tree_roots(u, &roots);
    read_tree_now(u, roots, false);
    free(roots.ids);
    for (int32_t i = 0; i < u.members.count; ++i)
        if (!holds(u.spared, u.members.ids[i]) && process_running(u.members.ids[i])) {
            u.run.state.reporter->left_member(u.run, u.members.ids[i]);
            left = true;
        }
    return left;
}
