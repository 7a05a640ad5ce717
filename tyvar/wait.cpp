// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until the processes acted on have ended. Each is watched through its process
// descriptor, which polls readable once all its threads have exited (a zombie has ended) and
// names that process alone; where none could be had, through its held stat file or, past the
// open-file limit, through its identity or its start time, looked at every 10 ms. A further
// signal reaches only a process that is still the one acted on. The file reads in three parts:
// setting up the watch of a process, the checks of whether it still runs, and the timed loop.
#include "wait.h"
#include "allocation.h"
#include "exact_action.h"
#include "identity.h"
#include "json_report.h"
#include "outcome.h"
#include "proc_files.h"
#include "process_lines.h"
#include "stat_text.h"

#include "kelpa.h"

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// How often processes without a descriptor of their own are looked at, in milliseconds: each
// time a share of them, so that each is looked at once a period of LOOK_EVERY_MS, or of
// LOOK_COST_US for each such process when there are many (a look costs a few system calls).
constexpr int64_t LOOK_EVERY_MS = 10;
constexpr int64_t LOOK_COST_US = 100;

// Descriptors the scan itself may need at once, never taken for watching.
constexpr int RESERVE = 16;

enum Watch : uint8_t {
    BY_DESCRIPTOR, // fd is a process descriptor
    BY_FILE,       // fd is the process's stat file, opened while it was the one acted on
    BY_IDENTITY,   // past the open-file limit: a descriptor opened for each look, compared
                   // with the identity the process had when it was acted on
    BY_PATH,       // no descriptor: /proc/<pid>/stat by path, compared with its start time
    UNWATCHABLE,   // neither a descriptor nor /proc shows it: never taken for ended
    ENDED,
};

struct Watched {
    int32_t pid;
    int fd;
    Watch how;
    uint64_t start = 0;    // its start time in clock ticks after boot, 0 where not known
    uint64_t identity = 0; // BY_IDENTITY: the inode of its descriptor
    char *line = nullptr;  // its process line, or nullptr
    char *who = nullptr;   // for the line that tells how it ended; nullptr: none is written
    int32_t report = -1;   // its place in the JSON document, or -1
};

Watched *watched;
size_t watched_count, watched_room;
int keep_below = RESERVE + 3; // descriptors at or above this are not kept for watching

// What a stat line says of a process's life.
struct Life {
    char state;
    int64_t threads;
    uint64_t start;
};

// The checks, below the setup that uses them.
int read_life(int fd, int32_t pid, Life *life);
bool has_ended(const Life &life);
void mark_ended(Watched *w);

// Whether how w ends is asked for: its line, or the document.
bool outcome_wanted(const Watched &w)
{
    return w.who != nullptr || w.report >= 0;
}

// Sets up the watch of a process without a descriptor that can be kept (w->fd is one beyond the
// limit, or -1) through its stat file; false when it is found to have ended. The stat file
// opened by path is the process acted on while the anchor still reads, or while its descriptor
// has not polled readable (its ID stays taken until then). Where /proc does not show a process
// that was not seen to end, it cannot be watched.
bool watch_by_stat(Watched *w, int anchor)
{
    bool had_descriptor = w->fd >= 0;
    int fd = open_proc_file(w->pid, "stat");
    bool ended = (anchor >= 0 && !held_file_reads(anchor)) || (w->fd >= 0 && descriptor_ended(w->fd));
    Life life;
    bool same = !ended && fd >= 0 && read_life(fd, w->pid, &life) == 1 && !has_ended(life);
    bool unwatchable = !ended && fd < 0;
    if (!same && !unwatchable) {
        if (fd >= 0)
            close(fd);
        mark_ended(w); // found ended: its end is told, if asked, and no more
        return false;
    }
    if (w->fd >= 0)
        close(w->fd);
    w->fd = -1;
    if (unwatchable) {
        w->how = UNWATCHABLE;
        return true;
    }
    if (!had_descriptor && fd < keep_below) {
        w->fd = fd;
        w->how = BY_FILE;
    } else {
        close(fd);
        w->how = BY_PATH;
        w->start = life.start;
    }
    return true;
}

} // namespace

void prepare_wait()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            getrlimit(RLIMIT_NOFILE, &limit);
    }
    rlim_t room = limit.rlim_cur > (rlim_t)INT_MAX ? (rlim_t)INT_MAX : limit.rlim_cur;
    keep_below = (int)room - RESERVE;
}

void watch_process(int32_t pid, int pidfd, int anchor, const char *line, const char *who, int32_t report)
{
    Watched w = {pid, pidfd, BY_DESCRIPTOR};
    w.report = report;
    if (who != nullptr)
        w.who = copy_text(who);
    if (outcome_wanted(w))
        w.start = start_while_held(pid, pidfd, anchor);
    uint64_t identity;
    struct stat st;
    if (pidfd >= keep_below && identity_of(pidfd, &identity) && fstat(pidfd, &st) == 0) {
        // Past the open-file limit the descriptor's identity stands for it: on the file system
        // of identities its inode number alone tells this process from a later holder of the ID.
        if (descriptor_ended(pidfd)) {
            mark_ended(&w);
            return;
        }
        close(pidfd);
        w.identity = (uint64_t)st.st_ino;
        w.fd = -1;
        w.how = BY_IDENTITY;
    } else if (pidfd < 0 || pidfd >= keep_below) {
        if (!watch_by_stat(&w, anchor))
            return;
    }
    if (line != nullptr)
        w.line = copy_text(line);
    if (watched_count == watched_room) {
        watched_room = watched_room == 0 ? 64 : watched_room * 2;
        watched = (Watched *)reallocate(watched, sizeof(Watched) * watched_room);
    }
    watched[watched_count++] = w;
}

// The checks: whether a watched process still runs, as the process acted on.
namespace {

// A leader that is a zombie while other threads of it still run has not ended.
bool has_ended(const Life &life)
{
    return (life.state == 'Z' || life.state == 'X' || life.state == 'x') && life.threads <= 1;
}

// Reads the stat line of pid from fd: 1, 0 when the process has gone, or the end of the
// program on any other error.
int read_life(int fd, int32_t pid, Life *life)
{
    char text[1024];
    return read_proc_text(fd, text, sizeof text, pid, "stat") >= 0 &&
                   parse_stat_life(text, &life->state, &life->threads, &life->start)
               ? 1
               : 0;
}

// Whether the process watched by its identity still runs: its ID names the same process, and
// that process has not ended.
bool identity_running(const Watched &w)
{
    int pidfd = pidfd_open(w.pid, 0);
    if (pidfd < 0)
        return errno != ESRCH; // out of descriptors for a moment: looked at again later
    struct stat st;
    bool alive = fstat(pidfd, &st) == 0 && (uint64_t)st.st_ino == w.identity && !descriptor_ended(pidfd);
    close(pidfd);
    return alive;
}

void mark_ended(Watched *w)
{
    if (outcome_wanted(*w) && w->how != ENDED)
        tell_outcome(w->pid, w->how == BY_DESCRIPTOR ? w->fd : -1, w->how == BY_FILE ? w->fd : -1, w->start, w->who,
                     w->report);
    free(w->who); // told once
    w->who = nullptr;
    if (w->fd >= 0)
        close(w->fd);
    w->fd = -1;
    w->how = ENDED;
}

// Whether w is still running as the process acted on; marks it ended when not.
bool still_running(Watched *w)
{
    Life life;
    bool alive;
    switch (w->how) {
    case BY_DESCRIPTOR:
        alive = !descriptor_ended(w->fd);
        break;
    case BY_FILE:
        alive = read_life(w->fd, w->pid, &life) == 1 && !has_ended(life);
        break;
    case BY_IDENTITY:
        alive = identity_running(*w);
        break;
    case BY_PATH: {
        int fd = open_proc_file(w->pid, "stat");
        alive = fd >= 0 && read_life(fd, w->pid, &life) == 1 && life.start == w->start && !has_ended(life);
        if (fd >= 0)
            close(fd);
        break;
    }
    case UNWATCHABLE:
        return true;
    default:
        return false;
    }
    if (!alive)
        mark_ended(w);
    return alive;
}

} // namespace

// The timed loop: waiting by the schedule, with its later sends.
namespace {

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

// Waits until every watched process has ended or, when limited, until the monotonic clock
// reaches deadline; the processes that ended are marked so. Whether some are still running
// (a process that cannot be watched does not keep the wait going).
bool wait_step(bool limited, int64_t deadline)
{
    struct pollfd *polled = (struct pollfd *)allocate(sizeof(struct pollfd) * (watched_count + 1));
    size_t *index = (size_t *)allocate(sizeof(size_t) * (watched_count + 1));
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
        if (looked != 0 && now - last_look >= LOOK_EVERY_MS) {
            look_at_share(looked, &cursor);
            last_look = now;
        }
        bool running = count != 0 || looked != 0;
        if (!running || (limited && now >= deadline)) {
            free(polled);
            free(index);
            return running;
        }
        int64_t timeout = limited ? deadline - now : -1;
        if (looked != 0) {
            int64_t next_look = last_look + LOOK_EVERY_MS - now;
            timeout = timeout < 0 || next_look < timeout ? next_look : timeout;
        }
        struct timespec pause = {(time_t)(timeout / 1000), (long)(timeout % 1000) * 1000000};
        int ready = ppoll(polled, count, timeout < 0 ? nullptr : &pause, nullptr);
        for (size_t k = 0; ready > 0 && k < count; ++k)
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
