// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group's files: reading them, the texts they hold, and why a read failed, named by
// the file and the reason.
#ifndef KELPA_CGROUP_FILES_H
#define KELPA_CGROUP_FILES_H

#include "kelpa.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// No limit, in bytes.
constexpr uint64_t UNLIMITED = UINT64_MAX;

// Why no figures could be had: a text for people (size bytes, none where 0), beside errno.
struct Why {
    char *text;
    size_t size;
};

// A reason of size bytes at text, empty so far.
Why empty_why(char *text, size_t size);

// Sets errno to error and writes "dir/name: REASON" into why (the system's message for error,
// or reason where given); gives false.
bool failed(Why *why, int error, const char *dir, const char *name, const char *reason = nullptr);

// Reads the small file dir/name into buf (size bytes with the terminator): its length, or -1
// with the reason.
ssize_t read_group_file(const char *dir, const char *name, char *buf, size_t size, Why *why);

// The file dir/name as a number (or "max", UNLIMITED, where allowed): 1; 0 when the file does
// not exist; -1 with the reason when it cannot be read or holds no such number (ENODATA).
int group_number(const char *dir, const char *name, uint64_t *value, Why *why, bool max_allowed = false);

// Makes dir (a group's directory, beneath a mount point of top_length bytes) its parent
// group's directory; false where it is the top already.
bool parent_group(char *dir, size_t top_length);

// The smallest of the limits in the file name on the path from the group's directory up to the
// top of its hierarchy: 1 with *limit set (UNLIMITED when none binds), 0 when no directory has
// the file, -1 with the reason.
int smallest_on_path(const kelpa_cgroup &group, const char *name, uint64_t *limit, Why *why);

// Reads a decimal number that is all of text but a final line end ("max", the greatest
// number, where max_allowed); false when the text is anything else.
bool parse_cgroup_number(const char *text, uint64_t *value, bool max_allowed);

// The value of key in the "key value" lines of a memory.stat text; false when it is absent or
// no number.
bool parse_cgroup_stat(const char *text, const char *key, uint64_t *value);

#endif
