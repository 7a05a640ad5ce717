// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A process's files under /proc. Failing because the process has ended or is hidden is
// expected; any other failure is trouble of the machine, which ends the program.
#ifndef TYVAR_PROC_FILES_H
#define TYVAR_PROC_FILES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Ends the program, with its one line and status 1, where /proc shows another PID namespace
// than the program's own (the ID that /proc/self names is not its own): every process ID read
// there would name another process here.
void refuse_foreign_proc();

// Takes later paths relative to dir, an open /proc directory; until then /proc by path.
void set_proc_dir(int dir);

// Whether error means that a /proc file is gone or hidden with its process, not trouble.
bool proc_error_is_expected(int error);

// Writes "<name>: /proc/<pid>/<leaf>: <message>" (without "/<leaf>" when leaf is nullptr),
// the name being the one the program was started under, and ends the program with status 1.
[[noreturn]] void proc_trouble(int32_t pid, const char *leaf, int error);

// Writes "<name>: <path>: <message>" (the path masked) and ends the program with status 1: a
// file the run needs could not be read, for another reason than its process's end.
[[noreturn]] void file_trouble(const char *path, int error);

// Opens /proc/<pid>/<leaf>: the descriptor, or -1 when the process has gone or is hidden.
int open_proc_file(int32_t pid, const char *leaf);

// Reads a /proc file of pid from its start into buf (size bytes with the terminator): the
// length read, or -1 when the process has gone.
ssize_t read_proc_text(int fd, char *buf, size_t size, int32_t pid, const char *leaf);

// The owner of the directory /proc/<pid> into *owner; false when the process has gone.
bool proc_dir_owner(int32_t pid, uid_t *owner);

// Whether a file held open under /proc/<pid> still reads: it stops once the process has ended,
// even when its ID has passed to a new process.
bool held_file_reads(int fd);

// The time since boot from /proc/uptime, in clock ticks; ends the program when it cannot be read.
int64_t uptime_ticks();

#endif
