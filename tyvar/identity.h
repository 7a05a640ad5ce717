// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process's identity that no reuse of its ID can fool (Linux 6.9 and later): the inode number
// of its process descriptor on the file system of process descriptors, written PID:INODE.
#ifndef TYVAR_IDENTITY_H
#define TYVAR_IDENTITY_H

#include <stdint.h>

// The identity of the process behind a process descriptor into *identity: its inode number,
// with the generation above it where a 32-bit kernel keeps one. False where the kernel has no
// such identities (or the descriptor is none).
bool identity_of(int pidfd, uint64_t *identity);

// The identity of process pid into *identity, while anchor (an open /proc file of it) shows that
// it is still the process meant; false where that cannot be told.
bool identity_while_held(int32_t pid, int anchor, uint64_t *identity);

// Whether this kernel gives processes identities: asked of the caller's own descriptor.
bool identities_available();

// Reads "PID:INODE": a process ID above 0, a colon, and an inode above 0, each in decimal
// digits alone (no sign, blank or leading zero), not above 2^31-1 and 2^64-1. False for any
// other text.
bool parse_pid_inode(const char *text, int32_t *pid, uint64_t *identity);

#endif
