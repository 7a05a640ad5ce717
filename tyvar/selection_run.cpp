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

// With the wait option: a send failed for another reason than the process's end.
bool send_failed;

// Standard input ended at a prompt: no further candidate is looked at.
bool input_ended;

// The file each candidate is held by, and whether an age is asked; set by run_selection.
Held held_by = HELD_COMM;
bool ages_asked;

bool waiting()
{
    return run_state.wait_given && run_state.noaction_count == 0;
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

// Writes the JSON document of the run.
void print_document()
{
    const RunState &s = run_state;
    const char *action = s.noaction_count != 0              ? "none"
                         : s.personality == PERSONA_TYVAR ? "signal"
                                                            : "priority";
    print_selection_document(action, s.action_value);
}

// Asks at the prompt whether to act on the process of line; false for a no or the end of
// input (which ends the program unless processes already acted on are to be waited for).
bool approved(const char *line)
{
    Reply reply = ask_about(line, !run_state.json_given);
    if (reply == REPLY_ENDED) {
        if (!waiting()) {
            if (run_state.json_given)
                print_document();
            finish(0);
        }
        input_ended = true; // those already signalled are still waited for
    }
    return reply == REPLY_YES;
}

// Sends the signal or sets the priority, only while the held process is the one that matched;
// 0, or -1 with errno set (ESRCH when it has ended). *pidfd gets the process descriptor the
// signal went through, or -1; the caller closes it.
int act(const Candidate &c, int *pidfd)
{
    Exact p = {c.pid, -1, c.held};
    int result = run_state.personality == PERSONA_TYVAR ? signal_exactly(&p, run_state.action_value)
                                                        : renice_exactly(p, run_state.action_value);
    *pidfd = p.pidfd;
    return result;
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
bool describe(Candidate *c, ReportedProcess *p)
{
    if (((!c->tty_known || !c->start_known) && !read_stat_under_held(c)) || !read_owner(c))
        return false;
    p->pid = c->pid;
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

// Acts on a selected candidate for the JSON document: as take_action, with no lines but the
// prompt, and what became of it recorded.
void take_action_reported(Candidate *c)
{
    const RunState &s = run_state;
    ReportedProcess p;
    if (!describe(c, &p))
        return;
    char line[PROCESS_LINE_SIZE] = "";
    if (s.interactive_count != 0) {
        // The name is masked for the terminal; the document keeps its own copy.
        mask_control_characters(c->name);
        format_process_line(line, p.terminal != nullptr ? p.terminal : "?", c->owner, c->pid, c->name);
        if (!approved(line)) {
            if (input_ended) {
                discard(&p);
                return;
            }
            p.identified = identity_while_held(c->pid, c->held, &p.identity);
            p.result = RESULT_DECLINED;
            report_process(p);
            return;
        }
    }
    int pidfd;
    int result = act(*c, &pidfd);
    int error = errno;
    p.identified = pidfd >= 0 ? identity_of(pidfd, &p.identity) : identity_while_held(c->pid, c->held, &p.identity);
    p.result = s.noaction_count != 0 ? RESULT_LISTED : result == 0 ? RESULT_DONE : RESULT_FAILED;
    p.error = result == 0 ? 0 : error;
    p.waited = waiting();
    p.ended = p.waited && result != 0 && error == ESRCH;
    int32_t index = report_process(p);
    if (waiting()) {
        if (result == 0) {
            watch_process(c->pid, pidfd, c->held, nullptr, nullptr, index);
            pidfd = -1;
        } else if (error != ESRCH) {
            send_failed = true;
        }
    }
    if (pidfd >= 0)
        close(pidfd);
}

// Acts on a selected candidate, with the prompt and the lines about it that the options ask
// for, and hands it to the wait.
void take_action(Candidate *c)
{
    const RunState &s = run_state;
    if (s.json_given) {
        take_action_reported(c);
        return;
    }
    bool lines = s.interactive_count != 0 || s.verbose_count != 0 || s.warn_count != 0;
    char line[PROCESS_LINE_SIZE] = "";
    if (lines) {
        if ((!c->tty_known && !read_stat_under_held(c)) || !read_owner(c))
            return;
        char tty_name[1000];
        dev_to_tty(tty_name, 999, (unsigned long long)(long long)c->tty, c->pid, 1);
        mask_control_characters(c->name);
        format_process_line(line, tty_name, c->owner, c->pid, c->name);
    }
    if (s.interactive_count != 0 && !approved(line))
        return;

    int pidfd;
    int result = act(*c, &pidfd);
    int error = errno;
    uint64_t identity = 0;
    bool identified = s.inode_given && identity_of(pidfd, &identity);
    if (waiting()) {
        if (result == 0) {
            const char *who = s.outcome_given ? who_ended(*c) : nullptr;
            watch_process(c->pid, pidfd, c->held, lines ? line : nullptr, who);
            pidfd = -1;
        } else if (error != ESRCH) {
            send_failed = true;
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    if (result != 0 && s.warn_count != 0)
        report_failure(line, error);
    else if (s.interactive_count == 0 && s.verbose_count != 0)
        report_acted(line);
    else if (s.interactive_count == 0 && s.noaction_count != 0 && (!s.inode_given || identified))
        report_id(c->pid, s.inode_given, identity);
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

int run_selection()
{
    const RunState &s = run_state;
    if (waiting())
        prepare_wait();
    ages_asked = s.older_given || s.younger_given;
    // Each candidate is held by the file of the cheapest question that can rule it out.
    held_by = s.tty_list != nullptr       ? HELD_STAT
              : s.command_list != nullptr ? HELD_COMM
              : ages_asked                ? HELD_STAT
              : s.pattern_list != nullptr ? HELD_CMDLINE
                                          : HELD_COMM;
    if (s.pid_list != nullptr) {
        open_proc(nullptr);
        for (int32_t i = s.pid_count - 1; i >= 0 && !input_ended; --i)
            inspect_process(s.pid_list[i]);
    } else {
        scan_proc();
    }
    int status = 0;
    if (waiting()) {
        bool lines = !s.json_given;
        status = wait_for_watched(s.wait_schedule, lines && s.verbose_count != 0, lines && s.warn_count != 0);
        if (send_failed)
            status = 1;
    }
    if (s.json_given)
        print_document();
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
