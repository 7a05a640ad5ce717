// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The outcome of a process: how it ended, as a wait status, and the words for it.
#include "outcome.h"
#include "proc_files.h"
#include "stat_text.h"

#include "kelpa.h"

#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The first version of the kernel's answer to PIDFD_GET_INFO (64 bytes); later kernels take
// it as it is.
struct PidfdInfo {
    // The mask goes in as the fields asked for and comes back as the fields the kernel filled, so
    // exit_code counts only where PIDFD_INFO_EXIT is still set after the call.
    uint64_t mask;
    uint64_t cgroupid;
    uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    int32_t exit_code;
};
// _IOWR encodes this size in the request number, so the layout must stay exactly 64 bytes.
static_assert(sizeof(PidfdInfo) == 64);

constexpr unsigned long PIDFD_GET_INFO = _IOWR(0xFF, 11, PidfdInfo);
constexpr uint64_t PIDFD_INFO_EXIT = 1ull << 3;

} // namespace

bool outcome_from_descriptor(int pidfd, int *status)
{
    PidfdInfo info = {};
    info.mask = PIDFD_INFO_EXIT;
    // A negative descriptor, a failed call or the exit bit cleared on return all mean no status;
    // *status is then left untouched.
    if (pidfd < 0 || ioctl(pidfd, PIDFD_GET_INFO, &info) != 0 || (info.mask & PIDFD_INFO_EXIT) == 0)
        return false;
    *status = info.exit_code;
    return true;
}

bool reap_pending(int pidfd)
{
    PidfdInfo info = {};
    info.mask = PIDFD_INFO_EXIT;
    // This reads the same answer the other way: the call succeeds but the exit bit comes back
    // cleared, so no exit status exists yet. A failed call gives false.
    return pidfd >= 0 && ioctl(pidfd, PIDFD_GET_INFO, &info) == 0 && (info.mask & PIDFD_INFO_EXIT) == 0;
}

void format_outcome(char *line, size_t size, const char *who, bool known, int status)
{
    // A status that is neither an exit nor a signal, a stop for example, is written as if it were
    // unknown.
    if (!known || (!WIFEXITED(status) && !WIFSIGNALED(status))) {
        snprintf(line, size, "%s ended", who);
        return;
    }
    if (WIFEXITED(status)) {
        snprintf(line, size, "%s ended: exit status %d", who, WEXITSTATUS(status));
        return;
    }
    char name[32];
    // Where the signal has no name, its number is written instead.
    if (signal_number_to_name(WTERMSIG(status), name, sizeof name) != 0)
        snprintf(name, sizeof name, "%d", WTERMSIG(status));
    snprintf(line, size, "%s ended: killed by %s%s", who, name, WCOREDUMP(status) ? ", core dumped" : "");
}

bool descriptor_ended(int pidfd)
{
    struct pollfd p = {pidfd, POLLIN, 0};
    // A zero timeout makes this a check, not a wait; an error from poll reads as not ended.
    return poll(&p, 1, 0) == 1;
}

uint64_t start_while_held(int32_t pid, int pidfd, int anchor)
{
    int fd = open_proc_file(pid, "stat");
    char text[1024], state;
    int64_t threads;
    uint64_t start;
    bool read = fd >= 0 && read_proc_text(fd, text, sizeof text, pid, "stat") >= 0 &&
                parse_stat_life(text, &state, &threads, &start);
    if (fd >= 0)
        close(fd);
    // The check comes after the stat line is read. If the ID still names the process then, the
    // start that was read belongs to it.
    bool held = (pidfd >= 0 && (!descriptor_ended(pidfd) || reap_pending(pidfd))) ||
                (anchor >= 0 && held_file_reads(anchor));
    return read && held ? start : 0;
}

bool how_it_ended(int32_t pid, int pidfd, int held_stat, uint64_t start, int *status_out)
{
    int status = 0;
    bool known = pidfd >= 0 && outcome_from_descriptor(pidfd, &status);
    if (!known) {
        char text[1024], state = 0;
        uint64_t started = 0;
        // A held stat file already names the process, so it is used as given and is not closed
        // here.
        int fd = held_stat >= 0 ? held_stat : open_proc_file(pid, "stat");
        bool zombie = fd >= 0 && read_proc_text(fd, text, sizeof text, pid, "stat") > 0 &&
                      parse_stat_exit(text, &state, &started, &status) && (state == 'Z' || state == 'X');
        if (fd >= 0 && fd != held_stat)
            close(fd);
        // A stat line read by path counts only when it is surely this process's: a held file, a
        // matching start, or a descriptor that is not reaped yet.
        known = zombie && (held_stat >= 0 || (start != 0 && started == start) || (pidfd >= 0 && reap_pending(pidfd)));
        if (!known && pidfd >= 0)
            known = outcome_from_descriptor(pidfd, &status); // reaped meanwhile
    }
    *status_out = status;
    return known;
}
