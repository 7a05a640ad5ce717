// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until the processes acted on have ended, by the schedule: the timed loop over the
// processes watched (watch.h), looking at those without a descriptor every 10 ms, and between
// the steps the further signals, which reach only a process that is still the one acted on.
#include "wait.h"
#include "watch.h"
#include "allocation.h"
#include "exact_action.h"
#include "json_report.h"
#include "process_lines.h"

#include "kelpa.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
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

// Sends sig to w, which was just seen running (and CONT where it is stopped): 0, or -1 with
// errno set.
int send_again(const Watched &w, int sig)
{
    Exact p = {w.pid, w.how == BY_DESCRIPTOR ? w.fd : -1, w.how == BY_FILE ? w.fd : -1};
    bool continued;
    int result = signal_and_continue(&p, sig, &continued);
    int error = errno;
    if (continued && w.report >= 0)
        report_continued(w.report);
    // What the send opened for a process watched without a descriptor is not kept.
    release_exact(&p, w.fd);
    errno = error;
    return result;
}

int64_t now_us()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

// When the first sends ended, on the monotonic clock: the document's sends count from there.
int64_t first_sends_end_us;

// Looks at the next share of the processes watched without a descriptor of their own (looked
// counts them), marking those that ended; *cursor goes round the watched list.
void look_at_share(size_t looked, size_t *cursor)
{
    int64_t period_ms = (int64_t)looked * LOOK_COST_US / 1000;
    if (period_ms < LOOK_EVERY_MS)
        period_ms = LOOK_EVERY_MS;
    size_t share = (size_t)(((int64_t)looked * LOOK_EVERY_MS + period_ms - 1) / period_ms);
    for (size_t seen = 0; seen < watched_count && share > 0; ++seen) {
        Watched *w = &watched[*cursor];
        *cursor = (*cursor + 1) % watched_count;
        if (w->how == BY_FILE || w->how == BY_IDENTITY || w->how == BY_PATH) {
            still_running(w);
            --share;
        }
    }
}

// Waits until every watched process has ended (where unit is given: until it holds no process)
// or, when limited, until the monotonic clock reaches deadline; the processes that ended are
// marked so. Whether some are still running (a process that cannot be watched does not keep
// the wait going). What has no descriptor to poll (processes, a group without cgroup.events) is
// looked at every LOOK_EVERY_MS.
bool wait_step(bool limited, int64_t deadline, const WaitUnit *unit = nullptr)
{
    struct pollfd *polled = (struct pollfd *)allocate(sizeof(struct pollfd) * (watched_count + 2));
    size_t *index = (size_t *)allocate(sizeof(size_t) * (watched_count + 2));
    bool unit_looked = unit != nullptr && unit->events < 0;
    int64_t last_look = -LOOK_EVERY_MS;
    size_t cursor = 0;
    for (;;) {
        int64_t now = now_us() / 1000;
        size_t count = 0, looked = 0; // looked: watched without a descriptor of their own
        for (size_t i = 0; i < watched_count; ++i) {
            Watched *w = &watched[i];
            if (w->how == BY_DESCRIPTOR) {
                polled[count] = {w->fd, POLLIN, 0};
                index[count++] = i;
            } else if (w->how == BY_FILE || w->how == BY_IDENTITY || w->how == BY_PATH) {
                ++looked;
            }
        }
        if ((looked != 0 || unit_looked) && now - last_look >= LOOK_EVERY_MS) {
            if (looked != 0)
                look_at_share(looked, &cursor);
            last_look = now;
        }
        bool running = unit != nullptr ? !unit->empty() : count != 0 || looked != 0;
        size_t processes = count;
        if (unit != nullptr && unit->events >= 0)
            polled[count++] = {unit->events, POLLPRI, 0}; // last: it marks nothing ended
        if (!running || (limited && now >= deadline)) {
            free(polled);
            free(index);
            return running;
        }
        int64_t timeout = limited ? deadline - now : -1;
        if (looked != 0 || unit_looked) {
            int64_t next_look = std::max<int64_t>(last_look + LOOK_EVERY_MS - now, 0);
            timeout = timeout < 0 || next_look < timeout ? next_look : timeout;
        }
        struct timespec pause = {(time_t)(timeout / 1000), (long)(timeout % 1000) * 1000000};
        int ready = ppoll(polled, count, timeout < 0 ? nullptr : &pause, nullptr);
        for (size_t k = 0; ready > 0 && k < processes; ++k)
            if (polled[k].revents != 0) {
                mark_ended(&watched[index[k]]);
                --ready;
            }
    }
}

// Sends signal to every watched process still running: 1 when a send failed for another
// reason than the process's end, else 0.
int send_to_running(int signal, bool verbose, bool warn)
{
    int status = 0;
    for (size_t i = 0; i < watched_count; ++i) {
        Watched *w = &watched[i];
        // Without a way to tell it from a later holder of its ID, it gets no further signal.
        if (!still_running(w) || w->how == UNWATCHABLE)
            continue;
        int error = send_again(*w, signal) == 0 ? 0 : errno;
        if (error == ESRCH) { // it ended meanwhile: what was asked for
            mark_ended(w);
            continue;
        }
        if (w->report >= 0)
            report_send(w->report, signal, (double)(now_us() - first_sends_end_us) / 1e6, error);
        if (error == 0) {
            if (verbose)
                report_acted(w->line);
            continue;
        }
        status = 1;
        if (warn || verbose) // never told as done
            report_failure(w->line, error);
    }
    return status;
}

} // namespace

int wait_for_watched(const WaitSchedule &schedule, bool verbose, bool warn)
{
    first_sends_end_us = now_us();
    flush_stdout();
    int status = 0;
    for (uint32_t step = 0;; ++step) {
        bool last = !schedule.limited || step + 1 == schedule.count;
        uint64_t ms = schedule.limited ? schedule.steps[step].ms : 0;
        if (!wait_step(schedule.limited, now_us() / 1000 + (int64_t)ms) || last)
            break;
        status |= send_to_running(schedule.steps[step].signal, verbose, warn);
        flush_stdout();
    }
    for (size_t i = 0; i < watched_count; ++i)
        if (still_running(&watched[i])) {
            status = 1;
            if (warn)
                report_still_running(watched[i].line);
        }
    return status;
}

int wait_for_unit(const WaitSchedule &schedule, const WaitUnit &unit, bool verbose, bool warn)
{
    first_sends_end_us = now_us();
    flush_stdout();
    int status = 0;
    for (uint32_t step = 0;; ++step) {
        bool last = !schedule.limited || step + 1 == schedule.count;
        uint64_t ms = schedule.limited ? schedule.steps[step].ms : 0;
        if (!wait_step(schedule.limited, now_us() / 1000 + (int64_t)ms, &unit) || last)
            break;
        int signal = schedule.steps[step].signal, error = unit.act_again(signal);
        status |= error != 0;
        // What the processes acted on learn of the step: the document and the lines.
        for (size_t i = 0; i < watched_count; ++i) {
            Watched *w = &watched[i];
            if (!still_running(w))
                continue;
            if (w->report >= 0)
                report_send(w->report, signal, (double)(now_us() - first_sends_end_us) / 1e6, error);
            if (error == 0 && verbose)
                report_acted(w->line);
            else if (error != 0 && (warn || verbose))
                report_failure(w->line, error);
        }
        flush_stdout();
    }
    // The processes acted on that ended are told; the group alone decides the status. A group
    // is empty a moment before its last processes are seen to end: they are waited for a little.
    bool empty = unit.empty();
    if (empty)
        wait_step(true, now_us() / 1000 + LAST_ENDS_MS);
    for (size_t i = 0; i < watched_count; ++i)
        still_running(&watched[i]);
    if (empty)
        return status;
    if (warn)
        unit.tell_left();
    return 1;
}
