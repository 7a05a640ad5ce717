// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process's files under /proc, opened relative to one directory, and what their failures mean.
#include "proc_files.h"
#include "finish.h"
#include "names.h"

#include "kelpa.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The /proc directory that paths are taken from; -1: "/proc" by path.
int proc_dir = -1;

// Writes "<pid>" or "<pid>/<leaf>" into buf (at least 24 bytes), relative to /proc: done once
// per process of the machine, so without the formatting machinery.
void proc_path(char *buf, int32_t pid, const char *leaf)
{
    char digits[12];
    int n = 0;
    // Negating in unsigned arithmetic keeps even INT32_MIN's magnitude in range; the digits come
    // out least significant first, so 1234 is stored as "4321" and written back reversed.
    uint32_t value = pid < 0 ? 0u - (uint32_t)pid : (uint32_t)pid;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (pid < 0)
        *buf++ = '-';
    while (n > 0)
        *buf++ = digits[--n];
    // With leaf "stat", pid 1234 becomes "1234/stat"; the caller's 40-byte buffer holds "/proc/",
    // a sign, ten digits, the slash and a short leaf.
    if (leaf != nullptr) {
        *buf++ = '/';
        strcpy(buf, leaf);
    } else {
        *buf = '\0';
    }
}

// The directory and the path that name /proc/<pid>/<leaf>; full holds the path by name.
int locate(char *full, int32_t pid, const char *leaf, const char **path)
{
    // With a /proc directory set, the path is relative to it ("1234/stat"); otherwise it is
    // absolute ("/proc/1234/stat") and taken from AT_FDCWD.
    if (proc_dir >= 0) {
        proc_path(full, pid, leaf);
        *path = full;
        return proc_dir;
    }
    memcpy(full, "/proc/", 6);
    proc_path(full + 6, pid, leaf);
    *path = full;
    return AT_FDCWD;
}

} // namespace

void refuse_foreign_proc()
{
    if (!proc_is_foreign())
        return;
    fputs("ERROR: /proc shows another PID namespace than this program's; mount its own /proc or enter its mount "
          "namespace too.\n",
          stderr);
    finish(1);
}

void set_proc_dir(int dir)
{
    proc_dir = dir;
}

bool proc_error_is_expected(int error)
{
    return error == ENOENT || error == ESRCH || error == EACCES || error == EPERM;
}

void proc_trouble(int32_t pid, const char *leaf, int error)
{
    fprintf(stderr, "%s: /proc/%d%s%s: %s\n", program_invocation_short_name, pid, leaf ? "/" : "",
            leaf ? leaf : "", strerror(error));
    finish(1);
}

void file_trouble(const char *path, int error)
{
    fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, Masked(path).text, strerror(error));
    finish(1);
}

int open_proc_file(int32_t pid, const char *leaf)
{
    char full[40];
    const char *path;
    int dir = locate(full, pid, leaf, &path);
    // A process that has ended or is hidden gives -1 to the caller; any other errno ends the
    // program.
    int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && !proc_error_is_expected(errno))
        proc_trouble(pid, leaf, errno);
    return fd;
}

ssize_t read_proc_text(int fd, char *buf, size_t size, int32_t pid, const char *leaf)
{
    // Reading at offset 0 lets a held descriptor be read again from the start, and size - 1 leaves
    // room for the terminator; an empty file gives length 0 and "".
    ssize_t length = pread(fd, buf, size - 1, 0);
    if (length < 0) {
        if (!proc_error_is_expected(errno))
            proc_trouble(pid, leaf, errno);
        return -1;
    }
    buf[length] = '\0';
    return length;
}

bool proc_dir_owner(int32_t pid, uid_t *owner)
{
    char full[40];
    const char *path;
    int dir = locate(full, pid, nullptr, &path);
    struct stat st;
    // Flag 0 follows a final symbolic link, so the owner is that of the directory it leads to.
    if (fstatat(dir, path, &st, 0) != 0) {
        if (!proc_error_is_expected(errno))
            proc_trouble(pid, nullptr, errno);
        return false;
    }
    *owner = st.st_uid;
    return true;
}

bool held_file_reads(int fd)
{
    char byte;
    // A failed read and a read of no bytes both count as not reading.
    return pread(fd, &byte, 1, 0) == 1;
}

int64_t uptime_ticks()
{
    // "SECONDS.HUNDREDTHS IDLE"
    int fd = openat(proc_dir >= 0 ? proc_dir : AT_FDCWD, proc_dir >= 0 ? "uptime" : "/proc/uptime",
                    O_RDONLY | O_CLOEXEC);
    char text[64];
    ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    // errno is kept before close, which may change it; when the open failed it holds the open's
    // reason.
    int error = errno;
    if (fd >= 0)
        close(fd);
    if (length < 0) {
        fprintf(stderr, "%s: /proc/uptime: %s\n", program_invocation_short_name, strerror(error));
        finish(1);
    }
    text[length] = '\0';
    int64_t hz = sysconf(_SC_CLK_TCK), seconds = 0, hundredths = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p)
        seconds = seconds * 10 + (*p - '0');
    // Missing hundredths digits count as zeros: "12.5" gives 50 and "12.67" gives 67.
    if (*p == '.')
        for (int digits = 0; digits < 2; ++digits) {
            hundredths *= 10;
            if (p[1] >= '0' && p[1] <= '9')
                hundredths += *++p - '0';
        }
    // "12345.67" with 100 ticks a second gives 1234500 + 67 = 1234567; with 250 the hundredths
    // give 67 * 250 / 100 = 167, the half tick dropped.
    return seconds * hz + hundredths * hz / 100;
}
