// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until the processes acted on have ended. Each is watched through its process
// descriptor, which polls readable once all its threads have exited (a zombie has ended) and
// names that process alone; where none could be had, through its held stat file or, past the
// open-file limit, through its start time, looked at every 10 ms. A further signal reaches only
// a process that is still the one acted on.
#include "wait.h"
#include "allocation.h"
#include "exact_action.h"
#include "proc_files.h"
#include "process_lines.h"
#include "stat_text.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

// How often a process without a descriptor is looked at, in milliseconds.
constexpr int64_t LOOK_EVERY_MS = 10;

// Descriptors the scan itself may need at once, never taken for watching.
constexpr int RESERVE = 16;

enum Watch : uint8_t {
    BY_DESCRIPTOR, // fd is a process descriptor
    BY_FILE,       // fd is the process's stat file, opened while it was the one acted on
    BY_PATH,       // no descriptor: /proc/<pid>/stat by path, with the start time it had
    ENDED,
};

struct Watched {
    int32_t pid;
    int fd;
    Watch how;
    uint64_t start;
    char *line;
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
    ssize_t length = pread(fd, text, sizeof text - 1, 0);
    if (length < 0) {
        if (proc_error_is_expected(errno))
            return 0;
        proc_trouble(pid, "stat", errno);
    }
    text[length] = '\0';
    return parse_stat_life(text, &life->state, &life->threads, &life->start) ? 1 : 0;
}

// Whether a process descriptor tells that its process has ended.
bool descriptor_ended(int pidfd)
{
    struct pollfd p = {pidfd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

void mark_ended(Watched *w)
{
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
    case BY_PATH: {
        int fd = open_proc_file(w->pid, "stat");
        alive = fd >= 0 && read_life(fd, w->pid, &life) == 1 && life.start == w->start &&
                !has_ended(life);
        if (fd >= 0)
            close(fd);
        break;
    }
    default:
        return false;
    }
    if (!alive)
        mark_ended(w);
    return alive;
}

// Sends sig to w, which was just seen running: 0, or -1 with errno set.
int send_again(const Watched &w, int sig)
{
    Exact p = {w.pid, w.how == BY_DESCRIPTOR ? w.fd : -1, w.how == BY_FILE ? w.fd : -1};
    int result = signal_exactly(&p, sig);
    int error = errno;
    // What the send opened for a process watched without a descriptor is not kept.
    if (p.pidfd >= 0 && p.pidfd != w.fd)
        close(p.pidfd);
    if (p.anchor >= 0 && p.anchor != w.fd)
        close(p.anchor);
    errno = error;
    return result;
}

int64_t now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits until every watched process has ended or, when limited, until the monotonic clock
// reaches deadline; the processes that ended are marked so. Whether some are still running.
bool wait_step(bool limited, int64_t deadline)
{
    struct pollfd *polled = (struct pollfd *)allocate(sizeof(struct pollfd) * (watched_count + 1));
    size_t *index = (size_t *)allocate(sizeof(size_t) * (watched_count + 1));
    int64_t last_look = -LOOK_EVERY_MS;
    for (;;) {
        int64_t now = now_ms();
        size_t count = 0;
        bool looked_at = false; // some are watched without a descriptor
        for (size_t i = 0; i < watched_count; ++i) {
            Watched *w = &watched[i];
            if (w->how == BY_DESCRIPTOR) {
                polled[count] = {w->fd, POLLIN, 0};
                index[count++] = i;
            } else if (w->how != ENDED) {
                if (now - last_look >= LOOK_EVERY_MS)
                    still_running(w);
                looked_at = looked_at || w->how != ENDED;
            }
        }
        if (looked_at && now - last_look >= LOOK_EVERY_MS)
            last_look = now;
        bool running = count != 0 || looked_at;
        if (!running || (limited && now >= deadline)) {
            free(polled);
            free(index);
            return running;
        }
        int64_t timeout = limited ? deadline - now : -1;
        if (looked_at) {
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
        if (!still_running(w))
            continue;
        if (send_again(*w, signal) == 0) {
            if (verbose)
                report_acted(w->line);
            continue;
        }
        int error = errno;
        if (error == ESRCH) { // it ended meanwhile: what was asked for
            mark_ended(w);
            continue;
        }
        status = 1;
        if (warn)
            report_failure(w->line, error);
    }
    return status;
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

void watch_process(int32_t pid, int pidfd, int anchor, const char *line)
{
    Watched w = {pid, pidfd, BY_DESCRIPTOR, 0, nullptr};
    if (pidfd < 0 || pidfd >= keep_below) {
        int fd = open_proc_file(pid, "stat");
        Life life;
        // The stat file opened by path is the process acted on while the anchor still reads,
        // or while its descriptor has not polled readable (its ID stays taken until then).
        char byte;
        bool same = fd >= 0 && read_life(fd, pid, &life) == 1 && !has_ended(life) &&
                    (anchor < 0 || pread(anchor, &byte, 1, 0) == 1) &&
                    (pidfd < 0 || !descriptor_ended(pidfd));
        if (pidfd >= 0)
            close(pidfd);
        if (!same) {
            if (fd >= 0)
                close(fd);
            return;
        }
        if (pidfd < 0 && fd < keep_below) {
            w.fd = fd;
            w.how = BY_FILE;
        } else {
            close(fd);
            w.fd = -1;
            w.how = BY_PATH;
            w.start = life.start;
        }
    }
    if (line != nullptr)
        w.line = copy_text(line);
    if (watched_count == watched_room) {
        watched_room = watched_room == 0 ? 64 : watched_room * 2;
        watched = (Watched *)reallocate(watched, sizeof(Watched) * watched_room);
    }
    watched[watched_count++] = w;
}

int wait_for_watched(const WaitSchedule &schedule, bool verbose, bool warn)
{
    fflush(stdout);
    int status = 0;
    for (uint32_t step = 0;; ++step) {
        bool last = !schedule.limited || step + 1 == schedule.count;
        uint64_t ms = schedule.limited ? schedule.steps[step].ms : 0;
        if (!wait_step(schedule.limited, now_ms() + (int64_t)ms) || last)
            break;
        status |= send_to_running(schedule.steps[step].signal, verbose, warn);
        fflush(stdout);
    }
    for (size_t i = 0; i < watched_count; ++i)
        if (still_running(&watched[i])) {
            status = 1;
            if (warn)
                report_still_running(watched[i].line);
        }
    return status;
}
