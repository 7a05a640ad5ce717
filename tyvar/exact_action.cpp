// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Signals and priorities that reach only the process meant.
#include "exact_action.h"
#include "identity.h"
#include "outcome.h"
#include "proc_files.h"
#include "stat_text.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

int signal_exactly(Exact *p, int signal)
{
    if (p->pidfd >= 0)
        return pidfd_send_signal(p->pidfd, signal, nullptr, 0);
    // A descriptor opened before the confirmation names the confirmed process.
    p->pidfd = pidfd_open(p->pid, 0);
    if (p->pidfd < 0 && errno == ESRCH)
        return -1;
    uint64_t identity;
    if (p->identified && !(identity_of(p->pidfd, &identity) && identity == p->identity)) {
        errno = ESRCH;
        return -1;
    }
    if (p->anchor >= 0 && !held_file_reads(p->anchor)) {
        errno = ESRCH;
        return -1;
    }
    if (p->pidfd >= 0)
        return pidfd_send_signal(p->pidfd, signal, nullptr, 0);
    if (p->anchor < 0)
        p->anchor = open_proc_file(p->pid, "stat");
    // The window left is the one between the confirmation and this call.
    return kill(p->pid, signal);
}

int renice_exactly(const Exact &p, int priority)
{
    if (p.anchor >= 0 && !held_file_reads(p.anchor)) {
        errno = ESRCH;
        return -1;
    }
    return setpriority(PRIO_PROCESS, (id_t)p.pid, priority);
}

namespace {

// Whether the process of p is stopped, as its stat line says while it is still the one meant.
bool stopped(const Exact &p)
{
    int fd = open_proc_file(p.pid, "stat");
    char text[1024], state = 0;
    int64_t threads;
    uint64_t start;
    bool read = fd >= 0 && read_proc_text(fd, text, sizeof text, p.pid, "stat") > 0 &&
                parse_stat_life(text, &state, &threads, &start);
    if (fd >= 0)
        close(fd);
    bool meant = p.pidfd >= 0 ? !descriptor_ended(p.pidfd) : p.anchor >= 0 && held_file_reads(p.anchor);
    return read && meant && state == 'T';
}

} // namespace

void continue_if_stopped(Exact *p, int signal, bool *continued)
{
    bool leaves_stopped = signal == 0 || signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN ||
                          signal == SIGTTOU || signal == SIGCONT;
    *continued = !leaves_stopped && stopped(*p) && signal_exactly(p, SIGCONT) == 0;
}

int signal_and_continue(Exact *p, int signal, bool *continued)
{
    *continued = false;
    int result = signal_exactly(p, signal);
    if (result == 0)
        continue_if_stopped(p, signal, continued);
    return result;
}

int act_exactly(Exact *p, Action action, int value)
{
    return action == ACTION_PRIORITY ? renice_exactly(*p, value) : signal_exactly(p, action == ACTION_NONE ? 0 : value);
}

void release_exact(Exact *p, int keep)
{
    if (p->pidfd >= 0 && p->pidfd != keep)
        close(p->pidfd);
    if (p->anchor >= 0 && p->anchor != keep)
        close(p->anchor);
    p->pidfd = p->anchor = -1;
}
