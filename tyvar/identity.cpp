// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Process identities, from the inode of a process descriptor.
#include "identity.h"
#include "numbers.h"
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

bool parse_pid_inode(const char *text, int32_t *pid, uint64_t *identity)
{
    const char *colon = strchr(text, ':');
    if (colon == nullptr || colon == text)
        return false;
    char id_text[16];
    size_t id_length = (size_t)(colon - text);
    if (id_length >= sizeof id_text)
        return false;
    memcpy(id_text, text, id_length);
    id_text[id_length] = '\0';
    if (!whole_number(id_text, 10, pid) || *pid <= 0)
        return false;
    const char *digits = colon + 1;
    size_t count = strlen(digits);
    if (count == 0 || count > 20)
        return false;
    uint64_t value = 0;
    for (const char *p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || value > (UINT64_MAX - (uint64_t)(*p - '0')) / 10)
            return false;
        value = value * 10 + (uint64_t)(*p - '0');
    }
    *identity = value;
    return true;
}
