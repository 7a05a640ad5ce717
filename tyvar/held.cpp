// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What a run froze or stopped, and its restore on every way out. The record is global because a
// signal handler must reach it; it is written so that a handler that interrupts any change of it
// still finds every entry it needs whole.
#include "held.h"
#include "allocation.h"

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

struct Stopped {
    int32_t pid; // 0: let go of
    int pidfd;
};

// Everything held, in one record: the frozen group (dir -1: none) and the stopped processes.
struct Held {
    volatile int dir = -1;
    const char *file = nullptr, *text = nullptr, *name = nullptr;
    Stopped *volatile stopped = nullptr;
    volatile int32_t count = 0;
    int32_t room = 0;
    bool guarded = false;
};
Held held;

void fence()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Writes the thaw text to the frozen group's file: 0, or the system's error. Safe in a handler.
int thaw_now()
{
    int dir = held.dir;
    if (dir < 0)
        return 0;
    int fd = openat(dir, held.file, O_WRONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : write(fd, held.text, strlen(held.text)) < 0 ? errno : 0;
    if (fd >= 0)
        close(fd);
    held.dir = -1;
    return error;
}

// Sends CONT to each process still held stopped and lets go of it, with calls a signal handler
// may make: the way out of a run that ends while it holds them.
void continue_now()
{
    for (int32_t i = 0; i < held.count; ++i) {
        Stopped *entry = &held.stopped[i];
        int32_t pid = entry->pid;
        int pidfd = entry->pidfd;
        entry->pid = 0;
        entry->pidfd = -1;
        fence();
        if (pid == 0)
            continue;
        if (pidfd >= 0) {
            pidfd_send_signal(pidfd, SIGCONT, nullptr, 0);
            close(pidfd);
        } else {
            kill(pid, SIGCONT);
        }
    }
    held.count = 0;
}

extern "C" void restore_and_end(int signal_number, siginfo_t *info, void *)
{
    // A write to a closed pipe: the write fails, and the end of the run tells it.
    if (signal_number == SIGPIPE && info->si_code == SI_USER && info->si_pid == getpid())
        return;
    int saved = errno;
    restore_held();
    errno = saved;
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

// Whether the default action of signal_number ends the program.
bool ends_program(int signal_number)
{
    switch (signal_number) {
    case SIGKILL: case SIGSTOP: case SIGCHLD: case SIGCONT: case SIGTSTP: case SIGTTIN: case SIGTTOU:
    case SIGURG: case SIGWINCH:
        return false;
    default:
        return true;
    }
}

} // namespace

void guard_held()
{
    if (held.guarded)
        return;
    held.guarded = true;
    atexit(restore_held); // every end through exit(), errors included
    struct sigaction guard = {};
    guard.sa_sigaction = restore_and_end;
    guard.sa_flags = SA_SIGINFO;
    sigfillset(&guard.sa_mask); // the signal raised again is let through once the handler returns
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction old;
        // An ignored signal does not end the program; one that has a handler (a sanitizer's) keeps it.
        if (ends_program(signal_number) && sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            (old.sa_flags & SA_SIGINFO) == 0)
            sigaction(signal_number, &guard, nullptr);
    }
}

void hold_frozen(int dir, const char *file, const char *text, const char *name)
{
    held.file = file;
    held.text = text;
    held.name = name;
    fence();
    held.dir = dir;
}

void drop_frozen()
{
    held.dir = -1;
}

int thaw_held()
{
    const char *name = held.name;
    int error = thaw_now();
    if (error != 0)
        fprintf(stderr, "ERROR: cannot thaw control group \"%s\": %s.\n", name, strerror(error));
    return error;
}

void hold_stopped(int32_t pid, int pidfd)
{
    if (held.count == held.room) {
        // The new array is whole before it is published, and the old one is freed after.
        int32_t room = held.room == 0 ? 64 : held.room * 2;
        Stopped *grown = (Stopped *)allocate(sizeof(Stopped) * (size_t)room);
        Stopped *old = held.stopped;
        if (held.count > 0)
            memcpy(grown, old, sizeof(Stopped) * (size_t)held.count);
        fence();
        held.stopped = grown;
        held.room = room;
        fence();
        free(old);
    }
    held.stopped[held.count] = {pid, pidfd};
    fence();
    held.count = held.count + 1;
}

void drop_stopped()
{
    held.count = held.count - 1;
    fence();
}

int32_t stopped_count()
{
    return held.count;
}

int32_t stopped_pid(int32_t i)
{
    return held.stopped[i].pid;
}

int stopped_pidfd(int32_t i)
{
    return held.stopped[i].pidfd;
}

void let_go_stopped()
{
    int32_t count = held.count;
    held.count = 0;
    fence();
    for (int32_t i = 0; i < count; ++i)
        if (held.stopped[i].pidfd >= 0)
            close(held.stopped[i].pidfd);
}

void restore_held()
{
    thaw_now();
    continue_now();
}
