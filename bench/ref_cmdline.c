/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference scanner for command lines: exactly the system work of searching each process's
 * whole command line for a pattern and nothing else: compile the extended regular expression
 * given as the argument, list /proc, then per process one open of cmdline (relative to the
 * listed directory), reads until the whole line is in (one, but for lines longer than the
 * buffer), one close, and the search in the arguments joined by blanks, without the NUL bytes
 * that pad the end. */
#include <dirent.h>
#include <fcntl.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    regex_t pattern;
    if (argc < 2 || regcomp(&pattern, argv[1], REG_EXTENDED | REG_NOSUB) != 0)
        return 2;
    DIR *proc = opendir("/proc");
    if (proc == NULL)
        return 1;
    struct dirent *entry;
    char path[300];
    size_t room = 4096;
    char *text = malloc(room + 1);
    int matches = 0;
    while ((entry = readdir(proc)) != NULL) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        snprintf(path, sizeof path, "%s/cmdline", entry->d_name);
        int fd = openat(dirfd(proc), path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t length = 0, got;
        while ((got = pread(fd, text + length, room - (size_t)length, length)) > 0) {
            length += got;
            if ((size_t)length < room)
                break;
            room *= 2;
            text = realloc(text, room + 1);
        }
        close(fd);
        while (length > 0 && text[length - 1] == '\0')
            --length;
        if (length <= 0)
            continue;
        for (ssize_t i = 0; i < length; ++i)
            if (text[i] == '\0')
                text[i] = ' ';
        text[length] = '\0';
        matches += regexec(&pattern, text, 0, NULL, 0) == 0;
    }
    closedir(proc);
    return matches > 1000000;
}
