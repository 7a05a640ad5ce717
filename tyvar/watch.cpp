// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Keeping each process acted on watched until it ends: through its process descriptor, which
// polls readable once all its threads have exited (a zombie has ended) and names that process
// alone; where none could be had, through its held stat file or, past the open-file limit,
// through its identity or its start time. The file reads in two parts: setting up the watch of
// a process, and the checks of whether it still runs.
#include "watch.h"
#include "allocation.h"
#include "identity.h"
#include "outcome.h"
#include "proc_files.h"
#include "reporter.h"
#include "run.h"
#include "stat_text.h"

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// What a stat line says of a process's life.
struct Life {
    char state;
    int64_t threads;
    uint64_t start;
};

// The checks, below the setup that uses them.
int read_life(int fd, int32_t pid, Life *life);
bool has_ended(const Life &life);

// Sets up the watch of a process without a descriptor that can be kept (w->fd is one beyond the
// limit, or -1) through its stat file; false when it is found to have ended. The stat file
// opened by path is the process acted on while the anchor still reads, or while its descriptor
// has not polled readable (its ID stays taken until then). Where /proc does not show a process
// that was not seen to end, it cannot be watched.
bool watch_by_stat(Run &run, Watched *w, int anchor)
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
        mark_ended(run, w); // found ended: its end is told, and no more
        return false;
    }
    if (w->fd >= 0)
        close(w->fd);
    w->fd = -1;
    if (unwatchable) {
        w->how = UNWATCHABLE;
        return true;
    }
    if (!had_descriptor && fd < run.watched.keep_below) {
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

void watch_process(Run &run, int32_t record, int pidfd, int anchor)
{
    Watchlist &list = run.watched;
    int32_t pid = run.records.list[record].pid;
    Watched w = {pid, pidfd, BY_DESCRIPTOR, 0, 0, record};
    if (outcomes_told(run.state))
        w.start = start_while_held(pid, pidfd, anchor);
    uint64_t identity;
    struct stat st;
    if (pidfd >= list.keep_below && identity_of(pidfd, &identity) && fstat(pidfd, &st) == 0) {
        // Past the open-file limit the descriptor's identity stands for it: on the file system
        // of identities its inode number alone tells this process from a later holder of the ID.
        if (descriptor_ended(pidfd)) {
            mark_ended(run, &w);
            return;
        }
        close(pidfd);
        w.identity = (uint64_t)st.st_ino;
        w.fd = -1;
        w.how = BY_IDENTITY;
    } else if (pidfd < 0 || pidfd >= list.keep_below) {
        if (!watch_by_stat(run, &w, anchor))
            return;
    }
    if (list.count == list.room) {
        list.room = list.room == 0 ? 64 : list.room * 2;
        list.list = (Watched *)reallocate(list.list, sizeof(Watched) * list.room);
    }
    list.list[list.count++] = w;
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

} // namespace

void mark_ended(Run &run, Watched *w)
{
    if (w->how == ENDED)
        return;
    ProcessRecord &record = run.records.list[w->record];
    record.ended = true;
    if (outcomes_told(run.state))
        record.how_known = how_it_ended(w->pid, w->how == BY_DESCRIPTOR ? w->fd : -1, w->how == BY_FILE ? w->fd : -1,
                                        w->start, &record.status);
    if (w->fd >= 0)
        close(w->fd);
    w->fd = -1;
    w->how = ENDED;
    run.state.reporter->ended(run, w->record);
}

// Whether w is still running as the process acted on; marks it ended when not.
bool still_running(Run &run, Watched *w)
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
        mark_ended(run, w);
    return alive;
}

