// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A candidate process and its reads under /proc. It is held by the first file opened for it:
// a read on that file fails once the process has ended, even when its ID has passed to a new
// process, so whatever is read under it belongs to the process that was asked.
#ifndef TYVAR_CANDIDATE_H
#define TYVAR_CANDIDATE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// The file a candidate is held by: the one its first question reads.
enum Held { HELD_COMM, HELD_STAT, HELD_CMDLINE };

// The leaf names of the held files, in the order of Held.
constexpr const char *held_leaf[] = {"comm", "stat", "cmdline"};

// One candidate process and what has been learnt of it.
struct Candidate {
    int32_t pid = 0;
    Held held_by = HELD_COMM;
    bool start_wanted = false; // an age is asked: stat reads take the start too
    int held = -1;             // the first /proc file opened for it, open until it is done
    uid_t owner = 0;           // valid once owner_known
    bool owner_known = false;
    char text[512];            // the stat line (its beginning through field 22), or the name
    char *name = nullptr;      // the kernel's command name, inside text
    int32_t tty = 0;           // valid once tty_known
    bool tty_known = false;
    uint64_t start = 0;        // clock ticks after boot; valid once start_known
    bool start_known = false;
};

// Reads the held file's question: the name from comm or the stat line's fields; a held
// command line is read later, by what asks for it. False when the process ended under us or
// the text is cut short.
bool read_held(Candidate *c);

// Reads the owner of the held file into c->owner (once).
bool read_owner(Candidate *c);

// Reads the stat line of a candidate held by another file, while that file shows it is the
// same process.
bool read_stat_under_held(Candidate *c);

// Whether the held process is still the one that was read.
bool still_there(const Candidate &c);

// Reads the process's command line, at most limit bytes of it (SIZE_MAX: the whole line, however
// long), as the held file or under it, from a live thread where its main thread has ended: the
// length, or -1 when it could not be read for this process. *text points to it (with room for
// a terminator after it) until the next call.
ssize_t read_cmdline(const Candidate &c, char **text, size_t limit);

// The whole command line as one text, as patterns and the JSON document see it: the arguments
// apart by blanks, the NUL padding after the last (a title long-running programs leave) left
// out, and a terminator. Its length, or -1 as read_cmdline; *text as read_cmdline.
ssize_t read_cmdline_text(const Candidate &c, char **text);

#endif
