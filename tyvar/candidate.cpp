// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The reads of a candidate process under /proc, each under the file that holds it.
#include "candidate.h"
#include "allocation.h"
#include "proc_files.h"
#include "process_record.h"
#include "stat_text.h"

#include "kelpa.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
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

namespace {

// Reads all of the command-line file fd of pid, at most limit bytes, into buffer: the length, or
// -1 when the process has gone.
ssize_t read_all(int fd, int32_t pid, const char *leaf, size_t limit, Buffer *buffer)
{
    char *&buf = buffer->text;
    size_t &room = buffer->room;
    if (buf == nullptr) {
        room = 4096;
        buf = (char *)allocate(room + 1);
    }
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
        proc_trouble(pid, leaf, errno);
    return got < 0 ? -1 : (ssize_t)length;
}

// The command line of a process whose main thread has ended (its own file reads empty then),
// from the first of its other threads that gives one; 0 where none does, as for kernel threads.
ssize_t read_from_threads(const Candidate &c, size_t limit)
{
    int dir = open_proc_file(c.pid, "task");
    DIR *tasks = dir >= 0 ? fdopendir(dir) : nullptr;
    if (tasks == nullptr) {
        if (dir >= 0)
            close(dir);
        return 0;
    }
    ssize_t length = 0;
    while (struct dirent *entry = readdir(tasks)) {
        char leaf[40];
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || atoi(entry->d_name) == c.pid ||
            snprintf(leaf, sizeof leaf, "task/%s/cmdline", entry->d_name) >= (int)sizeof leaf)
            continue;
        int fd = open_proc_file(c.pid, leaf);
        length = fd >= 0 ? read_all(fd, c.pid, leaf, limit, c.cmdline) : 0;
        if (fd >= 0)
            close(fd);
        if (length > 0)
            break;
    }
    closedir(tasks);
    return length > 0 ? length : 0;
}

// Whether the held process has not been reaped, so its ID still names it: its held file still
// reads, be it empty (a held command line is, once the main thread has ended).
bool not_reaped(const Candidate &c)
{
    char byte;
    return c.held_by == HELD_CMDLINE ? pread(c.held, &byte, 1, 0) >= 0 : still_there(c);
}

} // namespace

ssize_t read_cmdline(const Candidate &c, char **text, size_t limit)
{
    bool is_held = c.held_by == HELD_CMDLINE;
    int fd = is_held ? c.held : open_proc_file(c.pid, "cmdline");
    if (fd < 0)
        return -1;
    ssize_t length = read_all(fd, c.pid, "cmdline", limit, c.cmdline);
    if (!is_held)
        close(fd);
    bool by_path = !is_held;
    if (length == 0) {
        length = read_from_threads(c, limit);
        by_path = by_path || length > 0;
    }
    // What was read by path belongs to the process asked while it has not been reaped.
    if (length < 0 || (by_path && !not_reaped(c)))
        return -1;
    *text = c.cmdline->text;
    return length;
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

void terminal_name(int32_t tty, int32_t pid, char *name)
{
    dev_to_tty(name, 999, (unsigned long long)(long long)tty, pid, 1);
}

void format_process_line(char *line, const char *tty, uid_t uid, int32_t pid, const char *name)
{
    // A password database may hold any bytes: the user's name is shown as command names are.
    char user[256];
    snprintf(user, sizeof user, "%s", user_from_uid(uid));
    mask_control_characters(user);
    snprintf(line, PROCESS_LINE_SIZE, "%-8s %-8s %5d %-16.16s", tty, user, pid, name);
}

bool process_line(Candidate *c, char *line)
{
    if ((!c->tty_known && !read_stat_under_held(c)) || !read_owner(c))
        return false;
    char tty[1000];
    terminal_name(c->tty, c->pid, tty);
    mask_control_characters(c->name);
    format_process_line(line, tty, c->owner, c->pid, c->name);
    return true;
}

bool process_line_of(int32_t pid, char *line)
{
    Candidate c;
    c.pid = pid;
    c.held_by = HELD_STAT;
    c.held = open_proc_file(pid, "stat");
    bool read = c.held >= 0 && read_held(&c) && process_line(&c, line);
    if (c.held >= 0)
        close(c.held);
    return read;
}

bool describe_candidate(Candidate *c, ProcessRecord *p, double boot)
{
    if (((!c->tty_known || !c->start_known) && !read_stat_under_held(c)) || !read_owner(c))
        return false;
    p->described = true;
    p->uid = c->owner;
    if (c->tty != 0) {
        char tty[1000];
        terminal_name(c->tty, c->pid, tty);
        p->terminal = copy_text(tty);
    }
    p->command = copy_text(c->name);
    p->start_known = c->start_known;
    p->start_time = boot + (double)c->start / (double)sysconf(_SC_CLK_TCK);
    char *text;
    if (read_cmdline_text(*c, &text) >= 0)
        p->cmdline = copy_text(text);
    return true;
}
