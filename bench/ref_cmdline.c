/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference scanner for command lines: exactly the system work of searching each process's
 * command line for a pattern and nothing else: compile the extended regular expression given
 * as the argument, list /proc, then per process one open of cmdline (relative to the listed
 * directory), one read of at most 4096 bytes, one close, and the search in the arguments
 * joined by blanks. */
#include <dirent.h>
#include <fcntl.h>
#include <regex.h>
#include <stdio.h>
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
    char path[300], text[4097];
    int matches = 0;
    while ((entry = readdir(proc)) != NULL) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        snprintf(path, sizeof path, "%s/cmdline", entry->d_name);
        int fd = openat(dirfd(proc), path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t length = pread(fd, text, sizeof text - 1, 0);
        close(fd);
        if (length > 0 && text[length - 1] == '\0')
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
