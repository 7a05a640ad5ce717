// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The selection run: walks the listed process IDs or /proc, asks each candidate the questions of
// the selection, cheapest first, and acts on those that match, through the file that holds them,
// so the action reaches only the process that matched; then waits for them when asked.
#include "tyvar.h"
#include "finish.h"
#include "allocation.h"
#include "candidate.h"
#include "exact_action.h"
#include "identity.h"
#include "json_report.h"
#include "match.h"
#include "names.h"
#include "proc_files.h"
#include "process_lines.h"
#include "wait.h"

#include "kelpa.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

// An action failed for another reason than the process's end: the run ends with status 1.
bool action_failed;

// Standard input ended at a prompt: no further candidate is looked at.
bool input_ended;

// The file each candidate is held by, and whether an age is asked; set by run_selection.
Held held_by = HELD_COMM;
bool ages_asked;

bool waiting()
{
    return run_state.wait_given && run_state.action != ACTION_NONE;
}

void not_found(int32_t pid)
{
    if (run_state.pid_list == nullptr)
        return;
    if (run_state.json_given)
        report_missing(pid);
    else if (run_state.warn_count != 0)
        report_not_found(pid);
}

// Asks at the prompt whether to act on the process of line; false for a no or the end of
// input (which ends the program unless processes already acted on are to be waited for).
bool approved(const char *line)
{
    Reply reply = ask_about(line, !run_state.json_given);
    if (reply == REPLY_ENDED) {
        if (!waiting()) {
            if (run_state.json_given)
                print_selection_document(run_state.action, run_state.action_value);
            finish(action_failed ? 1 : 0);
        }
        input_ended = true; // those already signalled are still waited for
    }
    return reply == REPLY_YES;
}

// "PID (COMMAND)", the name as the lines about a process show it: for the line that tells how
// the process ended.
const char *who_ended(const Candidate &c)
{
    static char who[64];
    char name[32];
    snprintf(name, sizeof name, "%.16s", c.name);
    mask_control_characters(name);
    snprintf(who, sizeof who, "%d (%s)", c.pid, name);
    return who;
}

// The time of the boot on the real-time clock, in seconds: what the start times count from.
double boot_time()
{
    static double boot = -1;
    if (boot < 0) {
        struct timespec now, up;
        clock_gettime(CLOCK_REALTIME, &now);
        clock_gettime(CLOCK_BOOTTIME, &up);
        boot = (double)(now.tv_sec - up.tv_sec) + (double)(now.tv_nsec - up.tv_nsec) / 1e9;
    }
    return boot;
}

// Reads what the document tells of a selected candidate into *p, while it is held; false when
// it ended meanwhile.
bool describe(Candidate *c, ProcessRecord *p)
{
    if (((!c->tty_known || !c->start_known) && !read_stat_under_held(c)) || !read_owner(c))
        return false;
    p->described = true;
    p->uid = c->owner;
    if (c->tty != 0) {
        char tty_name[1000];
        dev_to_tty(tty_name, 999, (unsigned long long)(long long)c->tty, c->pid, 1);
        p->terminal = copy_text(tty_name);
    }
    p->command = copy_text(c->name);
    p->start_known = c->start_known;
    p->start_time = boot_time() + (double)c->start / (double)sysconf(_SC_CLK_TCK);
    char *text;
    if (read_cmdline_text(*c, &text) >= 0)
        p->cmdline = copy_text(text);
    return true;
}

// Reads, while the candidate is held, what is told of it: its description for the document
// into *p, and its process line into line where a prompt or the lines need it. False when it
// ended meanwhile.
bool read_told(Candidate *c, ProcessRecord *p, char *line)
{
    const RunState &s = run_state;
    if (s.json_given && !describe(c, p))
        return false;
    if (s.interactive_count == 0 && (s.json_given || (s.verbose_count == 0 && s.warn_count == 0)))
        return true;
    char tty_name[1000] = "?";
    if (s.json_given && p->terminal != nullptr)
        snprintf(tty_name, sizeof tty_name, "%s", p->terminal);
    else if (!s.json_given && ((!c->tty_known && !read_stat_under_held(c)) || !read_owner(c)))
        return false;
    else if (!s.json_given)
        dev_to_tty(tty_name, 999, (unsigned long long)(long long)c->tty, c->pid, 1);
    // The name is masked for the terminal; the document keeps its own copy.
    mask_control_characters(c->name);
    format_process_line(line, tty_name, c->owner, c->pid, c->name);
    return true;
}

// The lines the options ask for about a process acted on: its failure (-w), its line (-v) or
// its ID (-n).
void write_lines(const ProcessRecord &p, const char *line)
{
    const RunState &s = run_state;
    // A failed action is never told as done: -v gets the failure report too.
    if (p.error != 0 && (s.warn_count != 0 || (s.verbose_count != 0 && s.action != ACTION_NONE)))
        report_failure(line, p.error);
    else if (s.interactive_count == 0 && s.verbose_count != 0)
        report_acted(line);
    else if (s.interactive_count == 0 && s.noaction_count != 0 && (!s.inode_given || p.identified))
        report_id(p.pid, s.inode_given, p.identity);
}

// Tells what became of a process: its lines at once (where line is the process line), or its
// record kept for the document; its place in the document, or -1.
int32_t tell(const ProcessRecord &p, const char *line)
{
    if (run_state.json_given)
        return report_process(p);
    write_lines(p, line);
    return -1;
}

// The actions done and the processes selected; the processes held for an action of the group
// as a whole; whether stopped processes are left for their tree to continue.
int32_t actions, selected;
bool holding, stopped_left;
struct Pending {
    ProcessRecord record;
    int pidfd;
    char *line, *who;
};
Pending *pending;
int32_t pending_count, pending_room;

// Tells what became of a process acted on (p->error set) and hands it to the wait: its record
// to the document, or its lines. pidfd (or -1) is taken over; anchor is an open /proc file of
// the process, or -1.
void settle(ProcessRecord *p, int pidfd, int anchor, const char *line, const char *who)
{
    const RunState &s = run_state;
    p->result = s.action == ACTION_NONE ? RESULT_LISTED : p->error == 0 ? RESULT_DONE : RESULT_FAILED;
    p->waited = waiting();
    p->ended = p->waited && p->error == ESRCH;
    // The document learns of later sends and the end by its index; the lines come after the watch.
    int32_t index = s.json_given ? tell(*p, line) : -1;
    if (p->waited && p->error == 0) {
        watch_process(p->pid, pidfd, anchor, s.json_given || line[0] == '\0' ? nullptr : line, who, index);
        pidfd = -1;
    }
    if (pidfd >= 0)
        close(pidfd);
    if (p->error != 0 && p->error != ESRCH && s.action != ACTION_NONE)
        action_failed = true;
    if (p->error == 0 && s.action != ACTION_NONE)
        ++actions;
    ++selected;
    if (!s.json_given)
        tell(*p, line);
}

// Keeps a process for an action of the whole group, with its record, its descriptor (taken
// over), its line and the name its end is told by.
void hold(const ProcessRecord &p, int pidfd, const char *line, const char *who)
{
    if (pending_count == pending_room) {
        pending_room = pending_room == 0 ? 64 : pending_room * 2;
        pending = (Pending *)reallocate(pending, sizeof(Pending) * (size_t)pending_room);
    }
    pending[pending_count++] = {p, pidfd, copy_text(line), who != nullptr ? copy_text(who) : nullptr};
}

// Acts on a selected candidate, only while it is the one that matched (where the whole group
// is to be acted on, only holds it); takes its identity where it is told, and settles it.
void act_on(Candidate *c, ProcessRecord *p, const char *line)
{
    const RunState &s = run_state;
    Exact e = {c->pid, -1, c->held};
    // A stopped process that is waited for is continued, so that the signal can end it.
    int result = holding                                     ? act_exactly(&e, ACTION_NONE, 0)
                 : waiting() && s.action == ACTION_SIGNAL && !stopped_left
                     ? signal_and_continue(&e, s.action_value, &p->continued)
                                                           : act_exactly(&e, s.action, s.action_value);
    p->error = result == 0 ? 0 : errno;
    if (s.json_given || s.inode_given)
        p->identified = e.pidfd >= 0 ? identity_of(e.pidfd, &p->identity)
                                     : identity_while_held(c->pid, c->held, &p->identity);
    const char *who = s.outcome_given && !s.json_given ? who_ended(*c) : nullptr;
    // A process that answers EPERM exists: the group's action is told as failed for it.
    if (holding && (result == 0 || p->error == EPERM)) {
        hold(*p, e.pidfd, line, who);
        return;
    }
    if (holding) {
        discard(p); // it ended before the group was acted on
        release_exact(&e, c->held);
        return;
    }
    settle(p, e.pidfd, c->held, line, who);
    e.pidfd = -1;
    release_exact(&e, c->held);
}

// Acts on a selected candidate, with the prompt where asked, and tells what became of it.
void take_action(Candidate *c)
{
    ProcessRecord p;
    p.pid = c->pid;
    char line[PROCESS_LINE_SIZE] = "";
    if (!read_told(c, &p, line))
        return;
    if (run_state.interactive_count != 0 && !approved(line)) {
        if (input_ended) {
            discard(&p);
            return;
        }
        p.identified = run_state.json_given && identity_while_held(c->pid, c->held, &p.identity);
        p.result = RESULT_DECLINED;
        tell(p, line);
        return;
    }
    act_on(c, &p, line);
}

// Opens /proc for the scan, or ends the program with its message.
void open_proc(DIR **listing)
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
    if (ages_asked)
        prepare_ages();
    if (run_state.pattern_list != nullptr)
        prepare_patterns();
}

// Inspects every process that /proc lists, until input ends at a prompt.
void scan_proc()
{
    DIR *proc;
    open_proc(&proc);
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(proc);
        if (entry == nullptr) {
            if (errno != 0) {
                fprintf(stderr, "%s: /proc: %s\n", program_invocation_short_name, strerror(errno));
                finish(1);
            }
            break;
        }
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        int32_t pid = 0;
        for (const char *p = entry->d_name; *p >= '0' && *p <= '9'; ++p)
            pid = pid * 10 + (*p - '0');
        inspect_process(pid);
        if (input_ended)
            break;
    }
    closedir(proc);
    set_proc_dir(-1); // the wait opens by path what it looks at later
}

} // namespace

void hold_selected(bool on)
{
    holding = on;
}

void release_held(int error)
{
    for (int32_t i = 0; i < pending_count; ++i) {
        Pending &h = pending[i];
        h.record.error = error;
        settle(&h.record, h.pidfd, -1, h.line, h.who);
        free(h.line);
        free(h.who);
    }
    pending_count = 0;
}

void note_failure()
{
    action_failed = true;
}

int32_t actions_done()
{
    return actions;
}

int32_t processes_selected()
{
    return selected;
}

void leave_stopped(bool on)
{
    stopped_left = on;
}

int run_selection(const UnitWalk *unit)
{
    const RunState &s = run_state;
    refuse_foreign_proc();
    if (waiting())
        prepare_wait();
    ages_asked = s.older_given || s.younger_given;
    // Each candidate is held by the file of the cheapest question that can rule it out.
    held_by = s.tty_list != nullptr       ? HELD_STAT
              : s.command_list != nullptr ? HELD_COMM
              : ages_asked                ? HELD_STAT
              : s.pattern_list != nullptr ? HELD_CMDLINE
                                          : HELD_COMM;
    if (unit != nullptr) {
        open_proc(nullptr);
        unit->act();
    } else if (s.pid_list != nullptr) {
        open_proc(nullptr);
        for (int32_t i = s.pid_count - 1; i >= 0 && !input_ended; --i)
            inspect_process(s.pid_list[i]);
    } else {
        scan_proc();
    }
    int status = 0;
    if (waiting()) {
        bool verbose = !s.json_given && s.verbose_count != 0, warn = !s.json_given && s.warn_count != 0;
        const WaitUnit *whole = unit != nullptr ? unit->to_wait() : nullptr;
        status = whole != nullptr ? wait_for_unit(s.wait_schedule, *whole, verbose, warn)
                                  : wait_for_watched(s.wait_schedule, verbose, warn);
        if (whole != nullptr)
            report_group_empty(whole->empty());
    }
    if (action_failed)
        status = 1;
    if (s.json_given)
        print_selection_document(s.action, s.action_value);
    return status;
}

void inspect_process(int32_t pid)
{
    if (pid == run_state.self_pid)
        return;
    // A user criterion is settled by the owner of the process's directory, before any open.
    uid_t owner;
    if (run_state.uid_list != nullptr) {
        if (!proc_dir_owner(pid, &owner)) {
            not_found(pid);
            return;
        }
        if (!uid_listed(owner))
            return;
    }
    Candidate c;
    c.pid = pid;
    c.held_by = held_by;
    c.start_wanted = ages_asked || run_state.json_given;
    c.held = open_proc_file(pid, held_leaf[held_by]);
    if (c.held < 0) {
        not_found(pid);
        return;
    }
    if (read_held(&c) && owner_matches(&c) && terminal_matches(c) && command_matches(c) &&
        age_matches(&c) && pattern_matches(c))
        take_action(&c);
    close(c.held);
}
