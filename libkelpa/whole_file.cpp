// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Kernel files read whole: into a buffer that grows as they are read, or at once into a small
// one.
#include "whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

char *read_whole_file(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    char *text = nullptr;
    size_t length = 0, room = 0;
    int error = 0;
    for (;;) {
        if (length + 4097 > room) {
            room = (length + 4097) * 2;
            char *grown = (char *)realloc(text, room);
            if (grown == nullptr) {
                error = ENOMEM;
                break;
            }
            text = grown;
        }
        ssize_t got = read(fd, text + length, room - length - 1);
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        length += (size_t)got;
    }
    close(fd);
    if (error != 0) {
        free(text);
        errno = error;
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

ssize_t read_small_file(const char *path, char *buf, size_t size)
{
    buf[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t length = read(fd, buf, size - 1);
    int error = errno;
    close(fd);
    if (length < 0) {
        errno = error;
        return -1;
    }
    buf[length] = '\0';
    return length;
}
