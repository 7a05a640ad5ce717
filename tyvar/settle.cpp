// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process selected, from its prompt to its report.
#include "settle.h"
#include "allocation.h"
#include "candidate.h"
#include "finish.h"
#include "identity.h"
#include "match.h"
#include "process_lines.h"
#include "reporter.h"
#include "run.h"
#include "wait.h"
#include "watch.h"

#include "kelpa.h"

#include <errno.h>
#include <stdio.h>

namespace {

// Asks at the prompt whether to act on the process of line; false for a no or the end of input
// (which ends the program unless processes already acted on are to be waited for).
bool approved(Run &run, const char *line)
{
    Reply reply = ask_about(line);
    if (reply == REPLY_ENDED) {
        run.state.reporter->prompt_ended(run);
        if (!waiting(run.state)) {
            run.state.reporter->finished(run);
            finish(run.failed ? 1 : 0);
        }
        run.input_ended = true; // those already signalled are still waited for
    }
    return reply == REPLY_YES;
}

// The identity of the candidate, where the document or the IDs tell it.
void identify(const RunState &s, const Candidate &c, const Exact &e, ProcessRecord *record)
{
    if (s.json_given || s.inode_given)
        record->identified = e.pidfd >= 0 ? identity_of(e.pidfd, &record->identity)
                                          : identity_while_held(c.pid, c.held, &record->identity);
}

} // namespace

bool read_told(Run &run, Scan &scan, Candidate &c, ProcessRecord *record)
{
    record->pid = c.pid;
    return run.state.reporter->describe(run, scan, c, record);
}

void settle(Run &run, ProcessRecord *record, Exact *e)
{
    const RunState &s = run.state;
    record->result = s.action == ACTION_NONE ? RESULT_LISTED : record->error == 0 ? RESULT_DONE : RESULT_FAILED;
    record->waited = waiting(s);
    record->ended = record->waited && record->error == ESRCH;
    if (record->error != 0 && record->error != ESRCH && s.action != ACTION_NONE)
        run.failed = true;
    if (record->error == 0 && s.action != ACTION_NONE)
        ++run.actions;
    ++run.selected;
    int32_t index = keep_record(run, *record);
    // The lines of a process found ended when its watch begins come after the line of its end.
    if (record->waited && record->error == 0) {
        watch_process(run, index, e->pidfd, e->anchor);
        e->pidfd = -1;
    }
    s.reporter->selected(run, index);
}

bool probe_to_hold(Run &run, Scan &scan, Candidate &c, ProcessRecord *record, int *pidfd)
{
    if (!read_told(run, scan, c, record))
        return false;
    Exact e = {c.pid, -1, c.held};
    record->error = act_exactly(&e, ACTION_NONE, 0) == 0 ? 0 : errno;
    identify(run.state, c, e, record);
    bool held = record->error == 0 || record->error == EPERM;
    if (!held)
        discard(record); // it ended before the group was acted on
    *pidfd = held ? e.pidfd : -1;
    if (held)
        e.pidfd = -1; // the holder's now
    release_exact(&e, c.held);
    return held;
}

void take_action(Run &run, Scan &scan, Candidate &c, StoppedProcess stopped, int step_signal)
{
    const RunState &s = run.state;
    ProcessRecord record;
    if (!read_told(run, scan, c, &record))
        return;
    if (s.interactive_count != 0 && !approved(run, record.line)) {
        if (run.input_ended) {
            discard(&record);
            return;
        }
        record.identified = s.json_given && identity_while_held(c.pid, c.held, &record.identity);
        record.result = RESULT_DECLINED;
        s.reporter->selected(run, keep_record(run, record));
        return;
    }
    Exact e = {c.pid, -1, c.held};
    // A stopped process that is waited for is continued, so that the signal can end it.
    bool continuing = waiting(s) && s.action == ACTION_SIGNAL && stopped == CONTINUE_STOPPED;
    int value = step_signal >= 0 ? step_signal : s.action_value;
    int result = continuing ? signal_and_continue(&e, value, &record.continued) : act_exactly(&e, s.action, value);
    record.error = result == 0 ? 0 : errno;
    identify(s, c, e, &record);
    if (step_signal >= 0) {
        record.sent = (Send *)allocate(sizeof(Send));
        record.sent[0] = {step_signal, since_first_sends(run), record.error};
        record.sent_count = 1;
    }
    settle(run, &record, &e);
    release_exact(&e, c.held);
}
