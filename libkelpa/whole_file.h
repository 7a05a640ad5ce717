// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Kernel files read whole: such files report no size before they are read. The one home of the
// library's reading of its input files.
#ifndef KELPA_WHOLE_FILE_H
#define KELPA_WHOLE_FILE_H

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/types.h>

// The whole text of the file at path, terminated, which the caller frees; nullptr with errno
// set when it cannot be read.
char *read_whole_file(const char *path);

// Reads a small file (one the kernel gives in one read: a figure, a status line) into buf, at
// most size - 1 bytes and a terminator: the length, or -1 with errno set when it cannot be
// read (buf then holds the empty text).
ssize_t read_small_file(const char *path, char *buf, size_t size);

// Reads the whole file at path and gives its text to parse, which fills *out: parse's result, or
// -1 with errno set where the file cannot be read.
template <typename T> int parse_whole_file(const char *path, int (*parse)(const char *, T *), T *out)
{
    char *text = read_whole_file(path);
    if (text == nullptr)
        return -1;
    int result = parse(text, out);
    int error = errno;
    free(text);
    errno = error;
    return result;
}

#endif
