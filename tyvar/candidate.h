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

struct ProcessRecord;

// Room for a process line: a terminal name of up to 999 bytes, a user name and the rest.
constexpr size_t PROCESS_LINE_SIZE = 1400;

// A buffer that grows to the longest text read into it, kept for a whole run.
struct Buffer {
    char *text = nullptr;
    size_t room = 0;
};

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
    Buffer *cmdline = nullptr; // where its command line is read into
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

// The name of terminal tty (a device number; 0 for none) as the lines and the document show it,
// without "/dev/" ("?" for none), into name (1000 bytes).
void terminal_name(int32_t tty, int32_t pid, char *name);

// Formats the process line, the four fields "%-8s %-8s %5d %-16.16s" (terminal, user, ID,
// command), into line (PROCESS_LINE_SIZE bytes).
void format_process_line(char *line, const char *tty, uid_t uid, int32_t pid, const char *name);

// Reads, while the candidate is held, its process line into line (PROCESS_LINE_SIZE bytes); its
// name is masked for the terminal on the way. False when it ended meanwhile.
bool process_line(Candidate *c, char *line);

// The process line of process pid as it is now, into line; false where it has ended.
bool process_line_of(int32_t pid, char *line);

// Reads, while the candidate is held, what the document tells of it into *p (its owner,
// terminal, command, command line and start, boot being the time of the boot in seconds since
// the epoch); false when it ended meanwhile.
bool describe_candidate(Candidate *c, ProcessRecord *p, double boot);

#endif
