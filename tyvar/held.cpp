// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What a run froze or stopped, and its restore on every way out. The record is global because a
// signal handler must reach it; it is written so that a handler that interrupts any change of it
// still finds every entry it needs whole.
#include "held.h"
#include "allocation.h"
#include "held_output.h"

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

// A process that could not be continued on the way out, told once the restore is done.
struct Failed {
    int32_t pid;
    int error;
};

// Everything held, in one record: the frozen group (fd -1: none) and the stopped processes; and
// what a restore on the way out could not do.
struct Held {
    volatile int fd = -1;
    const char *text = nullptr, *name = nullptr;
    Stopped *volatile stopped = nullptr;
    volatile int32_t count = 0;
    int32_t room = 0;
    bool guarded = false;
    bool holding = false; // output kept and job control held back
    sigset_t job_control, before;
    volatile int thaw_error = 0;
    Failed failed[16];
    volatile int32_t failed_count = 0, failed_more = 0;
};
Held held;

void fence()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// From the first thing held on: output is kept and TSTP, TTIN and TTOU wait.
void begin_holding()
{
    if (held.holding)
        return;
    held.holding = true;
    sigemptyset(&held.job_control);
    sigaddset(&held.job_control, SIGTSTP);
    sigaddset(&held.job_control, SIGTTIN);
    sigaddset(&held.job_control, SIGTTOU);
    sigprocmask(SIG_BLOCK, &held.job_control, &held.before);
    keep_output();
}

// Once nothing is held: a job-control signal that came meanwhile takes effect (the program stops
// as asked), then what was kept is written.
void end_holding()
{
    if (!held.holding || held.fd >= 0 || held.count > 0)
        return;
    held.holding = false;
    sigset_t release;
    sigemptyset(&release);
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU})
        if (!sigismember(&held.before, signal_number))
            sigaddset(&release, signal_number);
    sigprocmask(SIG_UNBLOCK, &release, nullptr);
    write_kept_output();
}

// Writes the thaw text to the frozen group's state file and closes it: 0, or the system's error.
// Safe in a handler.
int thaw_now()
{
    int fd = held.fd;
    if (fd < 0)
        return 0;
    held.fd = -1;
    fence();
    int error = pwrite(fd, held.text, strlen(held.text), 0) < 0 ? errno : 0;
    close(fd);
    return error;
}

// Sends CONT to each process still held stopped and lets go of it, with calls a signal handler
// may make: the way out of a run that ends while it holds them. Those that cannot be continued
// are noted for the telling.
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
        int result = pidfd >= 0 ? pidfd_send_signal(pidfd, SIGCONT, nullptr, 0) : kill(pid, SIGCONT);
        if (result != 0 && errno != ESRCH) {
            if (held.failed_count < (int32_t)(sizeof held.failed / sizeof *held.failed)) {
                held.failed[held.failed_count] = {pid, errno};
                held.failed_count = held.failed_count + 1;
            } else {
                held.failed_more = held.failed_more + 1;
            }
        }
        if (pidfd >= 0)
            close(pidfd);
    }
    held.count = 0;
}

// Restores what is held, noting what fails; safe in a handler.
void restore_now()
{
    int error = thaw_now();
    if (error != 0)
        held.thaw_error = error;
    continue_now();
}

// Appends text to the line being built at *end (within line's size), with calls a handler may make.
void append(char *line, size_t size, size_t *end, const char *text)
{
    while (*text != '\0' && *end + 1 < size)
        line[(*end)++] = *text++;
    line[*end] = '\0';
}

// Appends a count or a process ID in decimal, as append does.
void append_number(char *line, size_t size, size_t *end, unsigned long number)
{
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    do {
        digits[--i] = (char)('0' + number % 10);
        number /= 10;
    } while (number != 0);
    append(line, size, end, digits + i);
}

// Tells what the restore could not do, straight to the descriptor of standard error (a handler
// may not use the streams): the group that did not thaw, the processes not continued.
void tell_failures()
{
    char line[512];
    size_t end = 0;
    if (held.thaw_error != 0) {
        append(line, sizeof line, &end, "ERROR: cannot thaw control group \"");
        append(line, sizeof line, &end, held.name != nullptr ? held.name : "");
        append(line, sizeof line, &end, "\": ");
        append(line, sizeof line, &end, strerrordesc_np(held.thaw_error));
        append(line, sizeof line, &end, ".\n");
        (void)!write(2, line, end);
        held.thaw_error = 0;
    }
    for (int32_t i = 0; i < held.failed_count; ++i) {
        end = 0;
        append(line, sizeof line, &end, "ERROR: cannot continue process ");
        append_number(line, sizeof line, &end, held.failed[i].pid);
        append(line, sizeof line, &end, ": ");
        append(line, sizeof line, &end, strerrordesc_np(held.failed[i].error));
        append(line, sizeof line, &end, ".\n");
        (void)!write(2, line, end);
    }
    if (held.failed_more > 0) {
        end = 0;
        append(line, sizeof line, &end, "ERROR: cannot continue ");
        append_number(line, sizeof line, &end, held.failed_more);
        append(line, sizeof line, &end, " more processes.\n");
        (void)!write(2, line, end);
    }
    held.failed_count = 0;
    held.failed_more = 0;
}

extern "C" void restore_and_end(int signal_number, siginfo_t *info, void *)
{
    // A write to a closed pipe: the write fails, and the end of the run tells it.
    if (signal_number == SIGPIPE && info->si_code == SI_USER && info->si_pid == getpid())
        return;
    int saved = errno;
    restore_now();
    tell_failures();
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

void hold_frozen(int fd, const char *text, const char *name)
{
    begin_holding();
    held.text = text;
    held.name = name;
    fence();
    held.fd = fd;
}

void drop_frozen()
{
    int fd = held.fd;
    held.fd = -1;
    fence();
    if (fd >= 0)
        close(fd);
    end_holding();
}

int thaw_held()
{
    int error = thaw_now();
    end_holding();
    if (error != 0)
        fprintf(stderr, "ERROR: cannot thaw control group \"%s\": %s.\n", held.name, strerror(error));
    return error;
}

void hold_stopped(int32_t pid, int pidfd)
{
    begin_holding();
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
    end_holding();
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
    end_holding();
}

void restore_held()
{
    restore_now();
    end_holding();
    fflush(stdout); // what was kept comes before the telling of what failed
    tell_failures();
}
