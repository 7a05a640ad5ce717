// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until what was acted on has ended, by the schedule: the timed loop over the processes
// watched (watch.h), looking at those without a descriptor every 10 ms, and between the steps
// the further signals, which reach only a process that is still the one acted on.
#include "wait.h"
#include "allocation.h"
#include "clock.h"
#include "exact_action.h"
#include "reporter.h"
#include "run.h"
#include "watch.h"

#include "kelpa.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>

namespace {

// How often processes without a descriptor of their own are looked at, in milliseconds: each
// time a share of them, so that each is looked at once a period of LOOK_EVERY_MS, or of
// LOOK_COST_US for each such process when there are many (a look costs a few system calls).
constexpr int64_t LOOK_EVERY_MS = 10;
constexpr int64_t LOOK_COST_US = 100;

// How long the processes acted on may take to be seen ended once their group is empty: they have
// left the group and are ending (or were moved out of it, and are not waited for longer).
constexpr int64_t LAST_ENDS_MS = 1000;


// Whether w is watched by looking (it has no descriptor of its own to poll).
bool looked_at(const Watched &w)
{
    return w.how == BY_FILE || w.how == BY_IDENTITY || w.how == BY_PATH;
}

// Looks at the next share of the processes watched without a descriptor of their own (looked
// counts them), marking those that ended; *cursor goes round the watched list.
void look_at_share(Run &run, size_t looked, size_t *cursor)
{
    Watchlist &list = run.watched;
    int64_t period_ms = std::max<int64_t>((int64_t)looked * LOOK_COST_US / 1000, LOOK_EVERY_MS);
    size_t share = (size_t)(((int64_t)looked * LOOK_EVERY_MS + period_ms - 1) / period_ms);
    for (size_t seen = 0; seen < list.count && share > 0; ++seen) {
        Watched *w = &list.list[*cursor];
        *cursor = (*cursor + 1) % list.count;
        if (looked_at(*w)) {
            still_running(run, w);
            --share;
        }
    }
}

// The descriptors one turn of a wait polls: the processes' (their places in the watched list in
// index), then the group's events where it has them.
struct Polled {
    struct pollfd *fds;
    size_t *index;
    size_t processes = 0, count = 0, looked = 0; // looked: watched without a descriptor
};

void gather(const Watchlist &list, const GroupWait *group, Polled *p)
{
    p->processes = p->count = p->looked = 0;
    for (size_t i = 0; i < list.count; ++i) {
        const Watched &w = list.list[i];
        if (w.how == BY_DESCRIPTOR) {
            p->fds[p->count] = {w.fd, POLLIN, 0};
            p->index[p->count++] = i;
        } else if (looked_at(w)) {
            ++p->looked;
        }
    }
    p->processes = p->count;
    if (group != nullptr && group->events >= 0)
        p->fds[p->count++] = {group->events, POLLPRI, 0}; // last: it marks nothing ended
}

// Waits until every watched process has ended (for a group: until it holds no process) or, when
// limited, until the monotonic clock reaches deadline_us; the processes that ended are marked so.
// Whether some are still running (a process that cannot be watched does not keep it going).
bool wait_step(Run &run, bool limited, int64_t deadline_us, const GroupWait *group)
{
    Watchlist &list = run.watched;
    Polled p;
    p.fds = (struct pollfd *)allocate(sizeof(struct pollfd) * (list.count + 1));
    p.index = (size_t *)allocate(sizeof(size_t) * (list.count + 1));
    bool group_looked = group != nullptr && group->empty != nullptr && group->events < 0;
    int64_t last_look = -LOOK_EVERY_MS;
    size_t cursor = 0;
    bool running;
    for (;;) {
        int64_t now_us = monotonic_us(), now = now_us / 1000;
        gather(list, group, &p);
        bool looking = p.looked != 0 || group_looked;
        if (looking && now - last_look >= LOOK_EVERY_MS) {
            if (p.looked != 0)
                look_at_share(run, p.looked, &cursor);
            last_look = now;
        }
        running = group != nullptr && group->empty != nullptr ? !group->empty(group->unit)
                                                              : p.processes != 0 || p.looked != 0;
        // In microseconds: a step is never taken before its time, not even by the part of a
        // millisecond that the start of the wait was into.
        if (!running || (limited && now_us >= deadline_us))
            break;
        int64_t timeout = limited ? deadline_us - now_us : -1;
        if (looking) {
            int64_t next_look = std::max<int64_t>(last_look + LOOK_EVERY_MS - now, 0) * 1000;
            timeout = timeout < 0 || next_look < timeout ? next_look : timeout;
        }
        struct timespec pause = {(time_t)(timeout / 1000000), (long)(timeout % 1000000) * 1000};
        int ready = ppoll(p.fds, p.count, timeout < 0 ? nullptr : &pause, nullptr);
        for (size_t k = 0; ready > 0 && k < p.processes; ++k)
            if (p.fds[k].revents != 0) {
                mark_ended(run, &list.list[p.index[k]]);
                --ready;
            }
    }
    free(p.fds);
    free(p.index);
    return running;
}

// Records a later step's send of signal to the process of w (error: 0, or the system's error)
// and tells it.
void report_send(Run &run, const Watched &w, int signal, int error)
{
    ProcessRecord &record = run.records.list[w.record];
    record.sent = (Send *)reallocate(record.sent, sizeof(Send) * (record.sent_count + 1));
    record.sent[record.sent_count++] = {signal, since_first_sends(run), error};
    run.state.reporter->sent(run, w.record);
}

// What tells the process of w apart, where it is watched through a descriptor or a file.
Exact exact_of(const Watched &w)
{
    return {w.pid, w.how == BY_DESCRIPTOR ? w.fd : -1, w.how == BY_FILE ? w.fd : -1};
}

// Sends signal to w, which was just seen running (and CONT where continuing and it is stopped):
// 0, or the system's error.
int send_again(Run &run, const Watched &w, int signal, bool continuing)
{
    Exact p = exact_of(w);
    bool continued = false;
    int result = continuing ? signal_and_continue(&p, signal, &continued) : signal_exactly(&p, signal);
    int error = result == 0 ? 0 : errno;
    run.records.list[w.record].continued |= continued;
    // What the send opened for a process watched without a descriptor is not kept.
    release_exact(&p, w.fd);
    return error;
}

// A later step for a group: acted on as a whole; each process acted on that still runs learns
// of the step. 1 when the step failed, else 0.
int act_on_group(Run &run, const GroupWait &group, int signal)
{
    int error = group.act_again(group.unit, signal);
    for (size_t i = 0; i < run.watched.count && !group.tells_sends; ++i) {
        Watched *w = &run.watched.list[i];
        if (still_running(run, w))
            report_send(run, *w, signal, error);
    }
    return error != 0;
}

// Waits by the schedule, taking each later step (on the group where one is given, else on the
// processes); *status becomes 1 where a step failed.
void wait_by_schedule(Run &run, const GroupWait *group, int *status)
{
    const WaitSchedule &schedule = run.state.wait_schedule;
    run.watched.first_sends_end_us = monotonic_us();
    flush_stdout();
    for (uint32_t step = 0;; ++step) {
        bool last = !schedule.limited || step + 1 == schedule.count;
        uint64_t ms = schedule.limited ? schedule.steps[step].ms : 0;
        if (!wait_step(run, schedule.limited, monotonic_us() + (int64_t)ms * 1000, group) || last)
            return;
        int signal = schedule.steps[step].signal;
        *status |= group != nullptr ? act_on_group(run, *group, signal) : send_step(run, signal, true);
        flush_stdout();
    }
}

} // namespace

int wait_for_processes(Run &run)
{
    int status = 0;
    wait_by_schedule(run, nullptr, &status);
    for (size_t i = 0; i < run.watched.count; ++i)
        if (still_running(run, &run.watched.list[i])) {
            status = 1;
            run.state.reporter->left(run, run.watched.list[i].record);
        }
    return status;
}

int wait_for_group(Run &run, const GroupWait &group)
{
    int status = 0;
    wait_by_schedule(run, &group, &status);
    // The processes acted on that ended are told; the unit alone decides the status. A group
    // is empty a moment before its last processes are seen to end: they are waited for a little.
    bool empty = group.empty != nullptr && group.empty(group.unit);
    if (empty)
        wait_step(run, true, monotonic_us() + LAST_ENDS_MS * 1000, nullptr);
    for (size_t i = 0; i < run.watched.count; ++i)
        still_running(run, &run.watched.list[i]);
    if (empty)
        return status;
    return group.tell_left(group.unit) ? 1 : status;
}

int send_step(Run &run, int signal, bool continuing)
{
    int status = 0;
    for (size_t i = 0; i < run.watched.count; ++i) {
        Watched *w = &run.watched.list[i];
        // Without a way to tell it from a later holder of its ID, it gets no further signal.
        if (!still_running(run, w) || w->how == UNWATCHABLE)
            continue;
        int error = send_again(run, *w, signal, continuing);
        if (error == ESRCH) { // it ended meanwhile: what was asked for
            mark_ended(run, w);
            continue;
        }
        report_send(run, *w, signal, error);
        status |= error != 0;
    }
    return status;
}

void continue_watched(Run &run, int signal)
{
    for (size_t i = 0; i < run.watched.count; ++i) {
        Watched *w = &run.watched.list[i];
        if (!still_running(run, w) || w->how == UNWATCHABLE)
            continue;
        Exact p = exact_of(*w);
        bool continued;
        continue_if_stopped(&p, signal, &continued);
        run.records.list[w->record].continued |= continued;
        release_exact(&p, w->fd);
    }
}

double since_first_sends(const Run &run)
{
    return (double)(monotonic_us() - run.watched.first_sends_end_us) / 1e6;
}
