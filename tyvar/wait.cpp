// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until the processes acted on have ended. Each is watched through its process
// descriptor, which polls readable once all its threads have exited (a zombie has ended) and
// names that process alone; where none could be had, through its held stat file or, past the
// open-file limit, through its start time, looked at every 10 ms. A further signal reaches only
// a process that is still the one acted on.
#include "wait.h"
#include "proc_errors.h"
#include "stat_text.h"

#include "kelpa.h"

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

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

namespace {

// The longest wait a schedule may give for one step, in milliseconds.
constexpr uint64_t LONGEST_STEP_MS = 1000000ull * 1000;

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

// Opens /proc/<pid>/stat by path: the descriptor, -1 when the process has gone, or the end
// of the program on any other error.
int open_stat(int32_t pid)
{
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && !proc_error_is_expected(errno))
        proc_trouble(pid, "stat", errno);
    return fd;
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
        int fd = open_stat(w->pid);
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
    if (w.how == BY_DESCRIPTOR)
        return pidfd_send_signal(w.fd, sig, nullptr, 0);
    // Without a descriptor the window is the one between the look and the send.
    return kill(w.pid, sig);
}

int64_t now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Reads a time of a schedule at *cursor, ending at '/' or at the end of the text, into *ms:
// digits, and up to three decimals after a point; above 0 and at most 1000000 seconds.
bool read_time(const char **cursor, uint64_t *ms)
{
    const char *p = *cursor;
    uint64_t value = 0;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (uint64_t)(*p++ - '0');
        if (value > LONGEST_STEP_MS / 1000)
            return false;
    }
    value *= 1000;
    if (*p == '.') {
        ++p;
        uint64_t scale = 100;
        int decimals = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++decimals, scale /= 10) {
            if (decimals == 3)
                return false;
            value += (uint64_t)(*p - '0') * scale;
        }
        if (decimals == 0)
            return false;
    }
    if ((*p != '\0' && *p != '/') || value == 0 || value > LONGEST_STEP_MS)
        return false;
    *cursor = p;
    *ms = value;
    return true;
}

// Reads "/SIGNAL/" of a schedule at *cursor into *signal.
bool read_signal(const char **cursor, int *signal)
{
    const char *p = *cursor;
    if (*p != '/')
        return false;
    const char *end = strchr(++p, '/');
    char name[32];
    if (end == nullptr || end == p || (size_t)(end - p) >= sizeof name)
        return false;
    memcpy(name, p, (size_t)(end - p));
    name[end - p] = '\0';
    *signal = signal_name_to_number(name);
    if (*signal < 0)
        return false;
    *cursor = end + 1;
    return true;
}

// Waits until every watched process has ended or, when limited, until the monotonic clock
// reaches deadline; the processes that ended are marked so. Whether some are still running.
bool wait_step(bool limited, int64_t deadline)
{
    struct pollfd *polled = (struct pollfd *)malloc(sizeof(struct pollfd) * (watched_count + 1));
    size_t *index = (size_t *)malloc(sizeof(size_t) * (watched_count + 1));
    if (polled == nullptr || index == nullptr) {
        fputs("No memory.\n", stderr);
        exit(2);
    }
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

// Writes a process's line with end after it on stream.
void put_line(FILE *stream, const Watched &w, const char *end)
{
    fputs(w.line, stream);
    fputs(end, stream);
}

} // namespace

bool is_wait_option(const char *arg)
{
    return strncmp(arg, "--wait", 6) == 0 && (arg[6] == '\0' || arg[6] == '=');
}

bool check_wait_option(const char *arg)
{
    if (arg[6] == '\0')
        return true;
    const char *p = arg + 7;
    uint64_t ms;
    int signal;
    bool good = read_time(&p, &ms);
    while (good && *p != '\0')
        good = read_signal(&p, &signal) && read_time(&p, &ms);
    if (!good)
        fprintf(stderr, "ERROR: bad wait schedule \"%s\".\n", arg + 7);
    return good;
}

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
        int fd = open_stat(pid);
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
    if (line != nullptr && (w.line = strdup(line)) == nullptr) {
        fputs("No memory.\n", stderr);
        exit(2);
    }
    if (watched_count == watched_room) {
        size_t room = watched_room == 0 ? 64 : watched_room * 2;
        Watched *grown = (Watched *)realloc(watched, sizeof(Watched) * room);
        if (grown == nullptr) {
            fputs("No memory.\n", stderr);
            exit(2);
        }
        watched = grown;
        watched_room = room;
    }
    watched[watched_count++] = w;
}

int wait_for_watched(const char *option, bool verbose, bool warn)
{
    fflush(stdout);
    const char *schedule = option[6] == '=' ? option + 7 : nullptr;
    int status = 0;
    for (;;) {
        uint64_t ms = 0;
        if (schedule != nullptr && !read_time(&schedule, &ms))
            break; // checked when it was read: not reached
        if (!wait_step(schedule != nullptr, now_ms() + (int64_t)ms))
            break;
        int signal;
        if (schedule == nullptr || *schedule == '\0' || !read_signal(&schedule, &signal))
            break;
        for (size_t i = 0; i < watched_count; ++i) {
            Watched *w = &watched[i];
            if (!still_running(w))
                continue;
            if (send_again(*w, signal) == 0) {
                if (verbose)
                    put_line(stdout, *w, "\n");
                continue;
            }
            int error = errno;
            if (error == ESRCH) { // it ended meanwhile: what was asked for
                mark_ended(w);
                continue;
            }
            status = 1;
            if (warn) {
                put_line(stderr, *w, "   ");
                errno = error;
                perror("");
            }
        }
        fflush(stdout);
    }
    for (size_t i = 0; i < watched_count; ++i)
        if (still_running(&watched[i])) {
            status = 1;
            if (warn)
                put_line(stderr, watched[i], "   still running\n");
        }
    return status;
}
