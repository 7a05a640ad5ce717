// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The reads of a candidate process under /proc, each under the file that holds it.
#include "candidate.h"
#include "allocation.h"
#include "proc_files.h"
#include "stat_text.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the stat line into c->text and takes the name and the terminal from it, and the start
// when an age is asked (the beginning of the line holds the rest).
bool read_stat(Candidate *c, int fd)
{
    ssize_t length = read_proc_text(fd, c->text, c->start_wanted ? sizeof c->text : 128, c->pid, "stat");
    if (length <= 0)
        return false;
    char state;
    int64_t threads;
    if (c->start_wanted && !(c->start_known = parse_stat_life(c->text, &state, &threads, &c->start)))
        return false;
    c->tty_known = parse_stat_text(c->text, &c->name, &c->tty);
    return c->tty_known;
}

// Reads the name from comm into c->text.
bool read_comm(Candidate *c)
{
    ssize_t length = read_proc_text(c->held, c->text, sizeof c->text, c->pid, "comm");
    if (length <= 0 || c->text[length - 1] != '\n')
        return false;
    c->text[length - 1] = '\0';
    c->name = c->text;
    return true;
}

} // namespace

bool read_held(Candidate *c)
{
    switch (c->held_by) {
    case HELD_STAT: return read_stat(c, c->held);
    case HELD_COMM: return read_comm(c);
    default: return true;
    }
}

bool read_owner(Candidate *c)
{
    struct stat st;
    if (!c->owner_known && fstat(c->held, &st) == 0) {
        c->owner = st.st_uid;
        c->owner_known = true;
    }
    return c->owner_known;
}

bool still_there(const Candidate &c)
{
    return held_file_reads(c.held);
}

bool read_stat_under_held(Candidate *c)
{
    int fd = open_proc_file(c->pid, "stat");
    bool read = fd >= 0 && read_stat(c, fd);
    if (fd >= 0)
        close(fd);
    return read && still_there(*c);
}

ssize_t read_cmdline(const Candidate &c, char **text, size_t limit)
{
    // One buffer for the run, grown to the longest command line met.
    static char *buf;
    static size_t room;
    if (buf == nullptr) {
        room = 4096;
        buf = (char *)allocate(room + 1);
    }
    bool is_held = c.held_by == HELD_CMDLINE;
    int fd = is_held ? c.held : open_proc_file(c.pid, "cmdline");
    if (fd < 0)
        return -1;
    size_t length = 0;
    ssize_t got = 0;
    // The kernel gives all it has in one read: a read that fills less than asked is the end.
    size_t want;
    while ((want = (limit < room ? limit : room) - length) > 0 &&
           (got = pread(fd, buf + length, want, (off_t)length)) > 0) {
        length += (size_t)got;
        if (length < room || length >= limit)
            break;
        room *= 2;
        buf = (char *)reallocate(buf, room + 1);
    }
    if (got < 0 && !proc_error_is_expected(errno))
        proc_trouble(c.pid, "cmdline", errno);
    if (!is_held)
        close(fd);
    if (got < 0 || (!is_held && !still_there(c)))
        return -1;
    *text = buf;
    return (ssize_t)length;
}

ssize_t read_cmdline_text(const Candidate &c, char **text)
{
    ssize_t length = read_cmdline(c, text, SIZE_MAX);
    if (length < 0)
        return -1;
    char *p = *text;
    while (length > 0 && p[length - 1] == '\0')
        --length;
    for (ssize_t i = 0; i < length; ++i)
        if (p[i] == '\0')
            p[i] = ' ';
    p[length] = '\0';
    return length;
}
