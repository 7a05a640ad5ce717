// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What a run has frozen or stopped, kept where a signal handler can reach it, so that every way
// out of the program thaws and continues it: the end of the run, an error, a write to a closed
// pipe and every signal whose default ends the program. Only KILL and STOP can leave it held.
// While anything is held, nothing can block the run on the way to its restore: output is kept in
// memory (held_output.h) and TSTP, TTIN and TTOU wait until the restore.
#ifndef TYVAR_HELD_H
#define TYVAR_HELD_H

#include <stdint.h>

// From now on, every end through exit() and each signal whose default ends the program (and
// that is not ignored) restores what is held first, and a write to a closed pipe fails with
// EPIPE in place of ending the program.
void guard_held();

// Holds a control group about to be frozen by this run: fd is its freezer's state file, opened
// for reading and writing (taken over), writing text to it thaws the group, and name names it in
// messages (masked; kept as given). Whatever the restore needs is open before the freeze.
void hold_frozen(int fd, const char *text, const char *name);

// Lets go of the group held frozen without a thaw: the freeze was never written.
void drop_frozen();

// Thaws the group held frozen, if any: 0, or the system's error, told on standard error as
// "ERROR: cannot thaw control group "NAME": REASON."
int thaw_held();

// Holds process pid, with a descriptor for it or -1 (taken over), as about to be stopped by this
// run; drop_stopped lets go of the last one held where the stop was not sent after all (its
// descriptor goes back to the caller).
void hold_stopped(int32_t pid, int pidfd);
void drop_stopped();

// The processes held stopped, in the order they were held: their count, and each one's ID and
// descriptor (-1 where it has none).
int32_t stopped_count();
int32_t stopped_pid(int32_t i);
int stopped_pidfd(int32_t i);

// Lets go of every process held stopped, closing their descriptors: they have been continued.
void let_go_stopped();

// Restores whatever is still held and tells what could not be restored: the way out of a run
// that ends before it has let go of what it holds.
void restore_held();

#endif
