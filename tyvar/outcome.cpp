// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The outcome of a process, as a status and as its line.
#include "outcome.h"

#include "kelpa.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

namespace {

// The first version of the kernel's answer to PIDFD_GET_INFO (64 bytes); later kernels take
// it as it is.
struct PidfdInfo {
    uint64_t mask;
    uint64_t cgroupid;
    uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    int32_t exit_code;
};
static_assert(sizeof(PidfdInfo) == 64);

constexpr unsigned long PIDFD_GET_INFO = _IOWR(0xFF, 11, PidfdInfo);
constexpr uint64_t PIDFD_INFO_EXIT = 1ull << 3;

} // namespace

bool outcome_from_descriptor(int pidfd, int *status)
{
    PidfdInfo info = {};
    info.mask = PIDFD_INFO_EXIT;
    if (pidfd < 0 || ioctl(pidfd, PIDFD_GET_INFO, &info) != 0 || (info.mask & PIDFD_INFO_EXIT) == 0)
        return false;
    *status = info.exit_code;
    return true;
}

bool reap_pending(int pidfd)
{
    PidfdInfo info = {};
    info.mask = PIDFD_INFO_EXIT;
    return pidfd >= 0 && ioctl(pidfd, PIDFD_GET_INFO, &info) == 0 && (info.mask & PIDFD_INFO_EXIT) == 0;
}

void format_outcome(char *line, size_t size, const char *who, bool known, int status)
{
    if (!known || (!WIFEXITED(status) && !WIFSIGNALED(status))) {
        snprintf(line, size, "%s ended", who);
        return;
    }
    if (WIFEXITED(status)) {
        snprintf(line, size, "%s ended: exit status %d", who, WEXITSTATUS(status));
        return;
    }
    char name[32];
    if (signal_number_to_name(WTERMSIG(status), name, sizeof name) != 0)
        snprintf(name, sizeof name, "%d", WTERMSIG(status));
    snprintf(line, size, "%s ended: killed by %s%s", who, name, WCOREDUMP(status) ? ", core dumped" : "");
}
