// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Process identities, from the inode of a process descriptor.
#include "identity.h"
#include "proc_files.h"

#include <errno.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

namespace {

// The magic number of the file system of process descriptors.
constexpr unsigned long PIDFS_MAGIC = 0x50494446;

} // namespace

bool identity_of(int pidfd, uint64_t *identity)
{
    struct statfs fs;
    struct stat st;
    if (pidfd < 0 || fstatfs(pidfd, &fs) != 0 || (unsigned long)fs.f_type != PIDFS_MAGIC || fstat(pidfd, &st) != 0)
        return false;
    *identity = (uint64_t)st.st_ino;
    // A 32-bit kernel keeps a 32-bit inode number and counts its wraps in the generation.
    unsigned int generation = 0;
    if (*identity <= UINT32_MAX && ioctl(pidfd, FS_IOC_GETVERSION, &generation) == 0 && generation != 0)
        *identity |= (uint64_t)generation << 32;
    return true;
}

bool identity_while_held(int32_t pid, int anchor, uint64_t *identity)
{
    int pidfd = pidfd_open(pid, 0);
    bool known = identity_of(pidfd, identity) && held_file_reads(anchor);
    if (pidfd >= 0)
        close(pidfd);
    return known;
}

bool identities_available()
{
    int pidfd = pidfd_open(getpid(), 0);
    uint64_t identity;
    bool available = identity_of(pidfd, &identity);
    if (pidfd >= 0)
        close(pidfd);
    return available;
}

namespace {

// Reads the decimal digits of text (no sign, no blank, no leading zero) into *value, not
// above limit; false for any other text, "0" included.
bool plain_digits(const char *text, size_t length, uint64_t limit, uint64_t *value)
{
    if (length == 0 || length > 20 || text[0] == '0')
        return false;
    uint64_t number = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned digit = (unsigned)(text[i] - '0');
        if (digit > 9 || number > (limit - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

} // namespace

bool parse_pid_inode(const char *text, int32_t *pid, uint64_t *identity)
{
    const char *colon = strchr(text, ':');
    uint64_t id;
    if (colon == nullptr || !plain_digits(text, (size_t)(colon - text), INT32_MAX, &id) ||
        !plain_digits(colon + 1, strlen(colon + 1), UINT64_MAX, identity))
        return false;
    *pid = (int32_t)id;
    return true;
}
