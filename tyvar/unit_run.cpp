// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group or a process tree acted on as one unit (--cgroup, --tree): its members are
// read, the way of acting is chosen (one write of cgroup.kill, the freezer, the tree stopped
// from its root down, or passes until no new member appears), each member is asked the other
// criteria and acted on exactly, and with --wait a group can be waited for until it is empty.
#include "tyvar.h"
#include "control_group.h"
#include "finish.h"
#include "held.h"
#include "json_report.h"
#include "match.h"
#include "names.h"
#include "pid_set.h"
#include "process_lines.h"
#include "process_tree.h"
#include "proc_files.h"
#include "stat_text.h"

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

enum Method { METHOD_NONE, METHOD_KILL_FILE, METHOD_FROZEN, METHOD_STOPPED, METHOD_PASSES };
constexpr const char *method_names[] = {nullptr, "kill file", "frozen", "stopped", "passes"};

// Passes stop here, with the error that the unit keeps starting processes.
constexpr int32_t MOST_PASSES = 100;
constexpr int64_t MOST_PASS_MS = 2000;

PidSet members, seen; // the members as last read; those looked at, sealed
int32_t passes;
WaitUnit whole; // the group waited for as a whole, where it is
bool whole_wanted;
OpenGroup opened; // the group, held open for the run
int32_t hidden;   // the processes the group held, as last read, that this program cannot see
bool kill_file_failed;

const OpenGroup *group()
{
    return opened.dir >= 0 ? &opened : nullptr;
}

// This program and those that started it: never stopped nor acted on as members.
bool spared(int32_t pid)
{
    return pid == run_state.self_pid || started_this(pid);
}

int64_t now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Reads the members as they are now into members, sealed: the group's (a group removed
// meanwhile holds none), the tree's, or, where both are given, those in both.
void read_members()
{
    clear(&members);
    hidden = 0;
    if (group() == nullptr) {
        read_tree(run_state.tree_pid, &members);
        seal(&members);
        return;
    }
    read_group_members(*group(), &members, &hidden);
    seal(&members);
    if (run_state.tree_pid == 0)
        return;
    static PidSet tree;
    clear(&tree);
    read_tree(run_state.tree_pid, &tree);
    seal(&tree);
    int32_t kept = 0;
    for (int32_t i = 0; i < members.count; ++i)
        if (holds(tree, members.ids[i]))
            members.ids[kept++] = members.ids[i];
    members.count = kept;
}

// Whether the group or the tree is the only criterion.
bool alone()
{
    const RunState &s = run_state;
    return s.tty_list == nullptr && s.uid_list == nullptr && s.command_list == nullptr && s.pid_list == nullptr &&
           s.pattern_list == nullptr && !s.older_given && !s.younger_given &&
           (s.cgroup == nullptr || s.tree_pid == 0);
}

// Whether signal is tyvar's, changes something, and is sent without a prompt: only then may
// the unit be frozen or killed at once.
bool changes(int signal)
{
    const RunState &s = run_state;
    return s.action == ACTION_SIGNAL && signal != 0 && s.interactive_count == 0;
}

// Whether the members are stopped before they get signal: neither STOP nor CONT is sent so.
bool stopping_first(int signal)
{
    return changes(signal) && signal != SIGSTOP && signal != SIGCONT;
}

// The way to act with signal: the whole group at once where the kernel allows it and the
// action changes something without a prompt; tezzo, -n, -i and signal 0 go in passes, and so
// does a group that holds processes this program cannot see, or that is read by its threads.
Method way_for(int signal)
{
    if (group() == nullptr)
        return stopping_first(signal) ? METHOD_STOPPED : METHOD_PASSES;
    if (hidden > 0)
        return METHOD_PASSES;
    if (changes(signal) && signal == SIGKILL && alone() && kill_file_available(*group()))
        return METHOD_KILL_FILE;
    return changes(signal) && freezer_available(*group()) ? METHOD_FROZEN : METHOD_PASSES;
}

// Asks each member not looked at yet (and listed, where -p lists IDs) the questions of the
// selection, and acts on those that match; whether there was one.
bool act_on_new_members()
{
    const RunState &s = run_state;
    static PidSet fresh;
    clear(&fresh);
    for (int32_t i = 0; i < members.count; ++i)
        if (!holds(seen, members.ids[i]) && !spared(members.ids[i]))
            add_pid(&fresh, members.ids[i]);
    for (int32_t i = 0; i < fresh.count; ++i)
        add_pid(&seen, fresh.ids[i]);
    seal(&seen);
    for (int32_t i = 0; i < fresh.count; ++i) {
        bool listed = s.pid_list == nullptr;
        for (int32_t k = 0; k < s.pid_count && !listed; ++k)
            listed = s.pid_list[k] == fresh.ids[i];
        if (listed)
            inspect_process(fresh.ids[i]);
    }
    return fresh.count > 0;
}

// The unit's name in messages: the group's path as given (masked), or the tree's root.
const char *unit_name()
{
    static char name[32];
    if (group() != nullptr)
        return group()->name;
    snprintf(name, sizeof name, "%d", run_state.tree_pid);
    return name;
}

// The process line of pid as it is now into line (PROCESS_LINE_SIZE bytes); false where it has
// ended.
bool line_of(int32_t pid, char *line)
{
    int fd = open_proc_file(pid, "stat");
    char text[1024], *name, tty_name[1000];
    int32_t tty;
    struct stat st;
    bool read = fd >= 0 && read_proc_text(fd, text, sizeof text, pid, "stat") > 0 &&
                parse_stat_text(text, &name, &tty) && fstat(fd, &st) == 0;
    if (fd >= 0)
        close(fd);
    if (!read)
        return false;
    dev_to_tty(tty_name, 999, (unsigned long long)(long long)tty, pid, 1);
    mask_control_characters(name);
    format_process_line(line, tty_name, st.st_uid, pid, name);
    return true;
}

// A process this run stopped could not be continued: told as any failed action is, and the run
// ends with status 1.
void not_continued(int32_t pid, int error)
{
    const RunState &s = run_state;
    char line[PROCESS_LINE_SIZE];
    if (s.json_given)
        report_failed_later(pid, error);
    else if ((s.warn_count != 0 || s.verbose_count != 0) && line_of(pid, line))
        report_failure(line, error);
    note_failure();
}

// Continues the processes this run stopped.
void continue_all()
{
    continue_held(not_continued);
}

// Thaws the group this run froze; a failure ends the run with status 1.
void thaw()
{
    if (thaw_held() != 0)
        note_failure();
}

// Ends the program with the message that the unit kept starting processes.
[[noreturn]] void kept_starting()
{
    fprintf(stderr, "ERROR: %s \"%s\" kept starting processes: %d signalled.\n",
            group() != nullptr ? "control group" : "process tree", unit_name(), actions_done());
    finish(1);
}

// Repeats pass (which reads the members and goes over the new ones: whether there were any)
// until a pass finds no new member, counting the passes; past the bounds, ends the program
// with its message. A prompt may wait for ever: only the passes are counted then.
void in_passes(bool (*pass)())
{
    int64_t start = now_ms();
    while (pass()) {
        ++passes;
        bool late = run_state.interactive_count == 0 && now_ms() - start > MOST_PASS_MS;
        if ((passes >= MOST_PASSES || late) && pass())
            kept_starting();
    }
}

bool act_pass()
{
    read_members();
    return act_on_new_members();
}

PidSet stop_done;

bool stop_pass()
{
    read_members();
    return stop_each(members, spared, &stop_done);
}

// Acts on the members in passes. Where the action changes something without a prompt, every
// member is stopped first, pass by pass, so that none can fork while the others are acted on
// and a storm cannot refill what is ended; then each is acted on, and continued (but after
// KILL).
void act_in_passes()
{
    if (!stopping_first(run_state.action_value)) {
        in_passes(act_pass);
        return;
    }
    in_passes(stop_pass);
    read_members();
    leave_stopped(true);
    act_on_new_members();
    leave_stopped(false);
    continue_all(); // after KILL, those that have not ended yet
}

// Acts on the members of the frozen group; one that was frozen before the run stays frozen.
void act_frozen()
{
    bool was_frozen = frozen(*group());
    int error = was_frozen ? 0 : freeze_group(*group());
    if (error != 0) {
        fprintf(stderr, "ERROR: cannot freeze control group \"%s\": %s.\n", unit_name(), strerror(error));
        finish(1);
    }
    read_members();
    act_on_new_members();
    if (!was_frozen)
        thaw();
}

// Kills the group in one write, the members read just before it held for their records. The
// group is frozen meanwhile where it freezes at once, so that the members read are those the
// write reaches, and a storm cannot hold the reading back; a member that cannot be frozen yet
// (in uninterruptible sleep) does not hold the write back.
void act_by_kill_file()
{
    bool frozen_here = !frozen(*group()) && freeze_group(*group(), 100) == 0;
    read_members();
    hold_selected(true);
    act_on_new_members();
    hold_selected(false);
    int error = kill_group(*group());
    if (error != 0) {
        fprintf(stderr, "%s: %s/cgroup.kill: %s\n", program_invocation_short_name, masked_copy(run_state.cgroup->dir),
                strerror(error));
        kill_file_failed = true;
        note_failure();
    }
    if (frozen_here)
        thaw();
    release_held(error);
}

// Stops the tree from its root down, acts on its members, and continues those it stopped
// (but after KILL).
void act_on_stopped_tree()
{
    clear(&members);
    stop_tree(run_state.tree_pid, spared, &members);
    seal(&members);
    leave_stopped(true);
    act_on_new_members();
    leave_stopped(false);
    continue_all();
}

// Sends signal to each member, once, in passes until a pass finds no new one: a later step of
// the wait on the group (the members stopped first where stop, as act_in_passes does; a frozen
// group cannot fork). 0, or the system's error of the first send that failed for another reason
// than a process's end (EAGAIN where the group kept starting processes).
int send_to_members(int signal, bool stop)
{
    clear(&stop_done);
    for (int32_t pass = 0; stop && pass < MOST_PASSES && stop_pass(); ++pass) {
    }
    static PidSet sent;
    clear(&sent);
    int error = EAGAIN;
    for (int32_t pass = 0; pass < MOST_PASSES && error == EAGAIN; ++pass) {
        read_members();
        int32_t known = sent.count;
        error = 0;
        for (int32_t i = 0; i < members.count; ++i) {
            int32_t pid = members.ids[i];
            if (spared(pid) || std::binary_search(sent.ids, sent.ids + known, pid))
                continue;
            add_pid(&sent, pid);
            int pidfd = pidfd_open(pid, 0);
            int result = pidfd >= 0 ? pidfd_send_signal(pidfd, signal, nullptr, 0) : kill(pid, signal);
            if (result != 0 && errno != ESRCH && error == 0)
                error = errno;
            if (pidfd >= 0)
                close(pidfd);
        }
        if (sent.count != known && error == 0)
            error = EAGAIN; // new members: one more pass
        seal(&sent);
    }
    if (stop)
        continue_all();
    return error;
}

// The group waited for as a whole: whether it holds no process now.
bool group_empty()
{
    return !populated(*group());
}

// A later step of the wait on the group: acted on again, the same way as the first time for
// this signal. 0, or the system's error.
int act_on_group_again(int signal)
{
    switch (way_for(signal)) {
    case METHOD_KILL_FILE:
        return kill_group(*group());
    case METHOD_FROZEN: {
        bool was_frozen = frozen(*group());
        int error = was_frozen ? 0 : freeze_group(*group());
        if (error == 0)
            error = send_to_members(signal, false);
        if (!was_frozen && thaw_held() != 0 && error == 0)
            error = EIO; // the thaw's own message names the reason
        return error;
    }
    default:
        return send_to_members(signal, stopping_first(signal));
    }
}

// The lines of the processes the group still holds at the end, for -w.
void tell_left()
{
    read_members();
    char line[PROCESS_LINE_SIZE];
    for (int32_t i = 0; i < members.count; ++i)
        if (line_of(members.ids[i], line)) // else it has just ended
            report_still_running(line);
}

// Whether the run would act on the group alone with a signal that changes something, at first
// or at a later step of the wait.
bool acts_on_whole_group()
{
    const RunState &s = run_state;
    bool changing = changes(s.action_value);
    for (uint32_t i = 0; s.wait_given && s.wait_schedule.limited && i + 1 < s.wait_schedule.count; ++i)
        changing = changing || changes(s.wait_schedule.steps[i].signal);
    return alone() && changing;
}

// Refuses, before anything is done, a group that holds this program or one that started it
// (listing it is allowed), and one that holds processes this program cannot see where it would
// be acted on as a whole: what started this program may be among them.
void refuse_group()
{
    if (run_state.action == ACTION_NONE)
        return;
    clear(&members);
    hidden = 0;
    read_group_members(*group(), &members, &hidden);
    seal(&members);
    for (int32_t i = 0; i < members.count; ++i)
        if (spared(members.ids[i])) {
            fprintf(stderr, "ERROR: control group \"%s\" holds this program or the programs that started it.\n",
                    unit_name());
            finish(1);
        }
    if (hidden > 0 && group()->unified && acts_on_whole_group()) {
        fprintf(stderr, "ERROR: control group \"%s\" holds processes outside this program's PID namespace.\n",
                unit_name());
        finish(1);
    }
}

} // namespace

namespace {

void act_on_unit()
{
    const RunState &s = run_state;
    prepare_patterns(); // the programs that started this one are spared
    if (s.tree_pid != 0 && !process_exists(s.tree_pid)) {
        fprintf(stderr, "ERROR: no process %d.\n", s.tree_pid);
        finish(1);
    }
    if (s.cgroup != nullptr && !open_group(*s.cgroup, masked_copy(s.cgroup_text), &opened)) {
        fprintf(stderr, "ERROR: no control group \"%s\".\n", masked_copy(s.cgroup_text));
        finish(1);
    }
    guard_held();
    GroupReport report;
    report.kind = group() != nullptr ? "cgroup" : "tree";
    report.path = group() != nullptr ? s.cgroup->dir : nullptr;
    report.pid = s.tree_pid;
    report_group(report); // told even where input ends at a prompt
    if (group() != nullptr)
        refuse_group();
    Method method = way_for(s.action_value);
    switch (method) {
    case METHOD_KILL_FILE: act_by_kill_file(); break;
    case METHOD_FROZEN: act_frozen(); break;
    case METHOD_STOPPED: act_on_stopped_tree(); break;
    default: act_in_passes(); break;
    }
    whole_wanted = group() != nullptr && alone() && s.wait_given && s.action != ACTION_NONE;
    if (whole_wanted)
        whole = {open_group_events(*group()), group_empty, act_on_group_again, tell_left};
    report.method = processes_selected() > 0 || kill_file_failed ? method_names[method] : nullptr;
    report.passes = method == METHOD_PASSES ? passes : 0;
    report_group(report);
}

const WaitUnit *unit_to_wait()
{
    return whole_wanted ? &whole : nullptr;
}

} // namespace

const UnitWalk unit_walk = {act_on_unit, unit_to_wait};
