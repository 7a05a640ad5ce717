// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The selection run: walks the listed process IDs or /proc, asks each candidate the questions of
// the selection, cheapest first, and acts on those that match through the file that holds them,
// so the action reaches only the process that matched; then waits for them when asked.
#include "tyvar.h"
#include "finish.h"
#include "match.h"
#include "proc_files.h"
#include "run.h"
#include "settle.h"
#include "wait.h"
#include "watch.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Examines process pid and acts on it where it matches; a listed ID that names no process is
// told.
void consider(Run &run, Scan &scan, int32_t pid)
{
    Candidate c;
    Found found = inspect(run.state, scan, pid, &c);
    if (found == FOUND_NONE && run.state.pid_list != nullptr)
        note_missing(run, pid);
    if (found != FOUND_MATCH)
        return;
    take_action(run, scan, c, CONTINUE_STOPPED);
    close(c.held);
}

// Considers every process that /proc lists, until input ends at a prompt.
void scan_proc(Run &run, Scan &scan, DIR *proc)
{
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(proc);
        if (entry == nullptr) {
            if (errno != 0) {
                fprintf(stderr, "%s: /proc: %s\n", program_invocation_short_name, strerror(errno));
                finish(1);
            }
            return;
        }
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        int32_t pid = 0;
        for (const char *p = entry->d_name; *p >= '0' && *p <= '9'; ++p)
            pid = pid * 10 + (*p - '0');
        consider(run, scan, pid);
        if (run.input_ended)
            return;
    }
}

} // namespace

void run_selection(const RunState &state)
{
    Run run(state);
    begin_run(run);
    Scan scan;
    if (state.pid_list != nullptr) {
        open_scan(state, &scan);
        for (int32_t i = state.pid_count - 1; i >= 0 && !run.input_ended; --i)
            consider(run, scan, state.pid_list[i]);
    } else {
        DIR *proc;
        open_scan(state, &scan, &proc);
        scan_proc(run, scan, proc);
    }
    finish(end_run(run, waiting(state) ? wait_for_processes(run) : 0));
}
