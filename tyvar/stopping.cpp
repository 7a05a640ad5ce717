// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Stopping the members of a unit: each is held stopped (held.h) before its STOP goes, through
// the exact action, and those stopped together are waited for together.
#include "stopping.h"
#include "clock.h"
#include "exact_action.h"
#include "finish.h"
#include "held.h"
#include "outcome.h"

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Stops pid, through a descriptor for it where it can, unless it is gone, stopped before or dead;
// whether it was sent. It is held stopped before the signal goes, so that no way out of the
// program can miss it.
bool send_stop(int32_t pid)
{
    // The descriptor first: while its process lives the ID names it, so the state read next is
    // its own, and a STOP through it reaches no other process.
    int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) {
        // What continues it must be open before it stops: the run ends here, and what it
        // stopped so far is continued on the way out.
        fprintf(stderr, "ERROR: cannot stop process %d: %s.\n", pid, strerror(errno));
        finish(1);
    }
    char state = process_state(pid);
    if (state == 0 || state == 'T' || state == 't' || state == 'Z' || state == 'X') {
        if (pidfd >= 0)
            close(pidfd);
        return false;
    }
    hold_stopped(pid, pidfd);
    Exact e = {pid, pidfd, -1};
    bool sent = signal_exactly(&e, SIGSTOP) == 0;
    if (!sent)
        drop_stopped();
    release_exact(&e, sent ? pidfd : -1); // the descriptor held is closed when it is let go
    return sent;
}

// Whether the process stopped through pidfd (or -1) has stopped (a traced one in its tracing
// stop) or ended.
bool has_stopped(int32_t pid, int pidfd)
{
    char state = process_state(pid);
    return state == 'T' || state == 't' || state == 'Z' || state == 'X' || state == 0 ||
           (pidfd >= 0 && descriptor_ended(pidfd));
}

// Stops each of pids[0..count) that is not spared, all at once, then waits until they have
// stopped or ended, for as long as they keep stopping: up to patience_us past the last one seen
// to stop, after which one still running (asleep in the kernel for good) is passed over. Waiting
// for them together keeps a starved machine from making the wait one per member.
void stop_all(const int32_t *pids, int32_t count, const PidSet &spared, int64_t patience_us)
{
    int32_t first = stopped_count(); // those before it have stopped
    for (int32_t i = 0; i < count; ++i)
        if (!holds(spared, pids[i]))
            send_stop(pids[i]);
    PidSet left; // the places among those held of the ones not seen stopped yet
    for (int32_t i = first; i < stopped_count(); ++i)
        add_pid(&left, i);
    int64_t last_stop = monotonic_us();
    long pause_ns = 1000000;
    while (left.count > 0 && monotonic_us() - last_stop < patience_us) {
        int32_t kept = 0;
        for (int32_t k = 0; k < left.count; ++k)
            if (!has_stopped(stopped_pid(left.ids[k]), stopped_pidfd(left.ids[k])))
                left.ids[kept++] = left.ids[k];
        // Looked at less often while none stops, so that the looking does not starve them.
        pause_ns = kept < left.count ? 1000000 : std::min(pause_ns * 2, 16000000L);
        if (kept < left.count)
            last_stop = monotonic_us();
        left.count = kept;
        struct timespec pause = {0, pause_ns};
        if (kept > 0)
            nanosleep(&pause, nullptr);
    }
    free(left.ids);
}

} // namespace

void stop_tree(int32_t root, const PidSet &spared, PidSet *members)
{
    int32_t level = members->count;
    add_pid(members, root);
    while (level < members->count) { // one generation at a time: stopped, then its children read
        int32_t next = members->count;
        // A member caught in the middle of a fork sleeps in the kernel until the fork is done,
        // and only then is the child among its children: on a starved machine, seconds later.
        // A child is stopped only after its parent has, so none waits here on a vfork child held.
        stop_all(members->ids + level, next - level, spared, 30000000);
        for (int32_t i = level; i < next; ++i)
            read_children(members->ids[i], members);
        level = next;
    }
}

bool stop_each(const PidSet &pids, const PidSet &spared, PidSet *done)
{
    int32_t known = done->count;
    for (int32_t i = 0; i < pids.count; ++i)
        if (!std::binary_search(done->ids, done->ids + known, pids.ids[i]))
            add_pid(done, pids.ids[i]);
    stop_all(done->ids + known, done->count - known, spared, 2000000);
    bool fresh = done->count != known;
    seal(done);
    return fresh;
}
