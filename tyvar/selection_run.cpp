// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Matching candidate processes against the selection and acting on them. A candidate is held by
// the first /proc file opened for it: a read on that file fails once the process has ended,
// even when its ID has passed to a new process, so the action reaches only the process that
// matched. Each candidate is asked the cheapest question that can rule it out first.
#include "tyvar.h"
#include "names.h"
#include "proc_errors.h"
#include "stat_text.h"
#include "wait.h"

#include "kelpa.h"

#include <dirent.h>
#include <regex.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" { // this C library's header declares its functions without C linkage
#include <sys/pidfd.h>
}

namespace {

// The /proc directory that candidates' paths are taken from; set by run_selection.
int proc_fd = -1;

// With the wait option: a send failed for another reason than the process's end.
bool send_failed;

// Standard input ended at a prompt: no further candidate is looked at.
bool input_ended;

// The file a candidate is held by: the one its first question reads.
enum Held { HELD_COMM, HELD_STAT, HELD_CMDLINE };
Held held_by = HELD_COMM;
constexpr const char *held_leaf[] = {"comm", "stat", "cmdline"};

// Whether an age is asked; the clock ticks since boot when the run began, and the ages in
// ticks.
bool ages_asked;
int64_t now_ticks, older_ticks, younger_ticks;

// One candidate process and what has been learnt of it.
struct Candidate {
    int32_t pid = 0;
    int held = -1;          // the first /proc file opened for it, open until it is done
    uid_t owner = 0;        // valid once owner_known
    bool owner_known = false;
    char text[512];         // the stat line (its beginning through field 22), or the name
    char *name = nullptr;   // the kernel's command name, inside text
    int32_t tty = 0;        // valid once tty_known
    bool tty_known = false;
    uint64_t start = 0;     // clock ticks after boot; valid once start_known
    bool start_known = false;
};

template <typename T> bool listed(const T *list, int32_t count, T value)
{
    for (int32_t i = count - 1; i >= 0; --i)
        if (list[i] == value)
            return true;
    return false;
}

// Writes "<pid>" or "<pid>/<leaf>" into buf (at least 24 bytes), relative to /proc: done once
// per process of the machine, so without the formatting machinery.
void proc_path(char *buf, int32_t pid, const char *leaf)
{
    char digits[12];
    int n = 0;
    uint32_t value = pid < 0 ? 0u - (uint32_t)pid : (uint32_t)pid;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (pid < 0)
        *buf++ = '-';
    while (n > 0)
        *buf++ = digits[--n];
    if (leaf != nullptr) {
        *buf++ = '/';
        strcpy(buf, leaf);
    } else {
        *buf = '\0';
    }
}

// Opens /proc/<pid>/<leaf>: the descriptor, or -1 when the process has gone or is hidden;
// any other failure is trouble of the machine and ends the program.
int open_file(int32_t pid, const char *leaf)
{
    char path[24];
    proc_path(path, pid, leaf);
    int fd = openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && !proc_error_is_expected(errno))
        proc_trouble(pid, leaf, errno);
    return fd;
}

// Reads a small /proc file of pid from its start into buf (size bytes with the terminator);
// the length read, or -1 when the process has gone. Ends the program on any other failure.
ssize_t read_text(int fd, char *buf, size_t size, int32_t pid, const char *leaf)
{
    ssize_t length = pread(fd, buf, size, 0);
    if (length < 0 && !proc_error_is_expected(errno))
        proc_trouble(pid, leaf, errno);
    if (length > (ssize_t)size - 1)
        length = (ssize_t)size - 1;
    if (length >= 0)
        buf[length] = '\0';
    return length;
}

// Reads the stat line into c->text and takes the name and the terminal from it, and the start
// when an age is asked (the beginning of the line holds the rest).
bool read_stat(Candidate *c, int fd)
{
    ssize_t length = read_text(fd, c->text, ages_asked ? sizeof c->text : 128, c->pid, "stat");
    if (length <= 0)
        return false;
    char state;
    int64_t threads;
    if (ages_asked && !(c->start_known = parse_stat_life(c->text, &state, &threads, &c->start)))
        return false;
    c->tty_known = parse_stat_text(c->text, &c->name, &c->tty);
    return c->tty_known;
}

// Whether the process's age, from its start, lies within what --older and --younger ask.
bool age_matches(const Candidate &c)
{
    int64_t age = now_ticks - (int64_t)c.start;
    return (!run_state.older_given || age > older_ticks) && (!run_state.younger_given || age < younger_ticks);
}

// Reads the name from comm into c->text.
bool read_comm(Candidate *c)
{
    ssize_t length = read_text(c->held, c->text, sizeof c->text, c->pid, "comm");
    if (length <= 0 || c->text[length - 1] != '\n')
        return false;
    c->text[length - 1] = '\0';
    c->name = c->text;
    return true;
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

// Whether the held process is still the one that was read; a read fails once it has ended.
bool still_there(const Candidate &c)
{
    char byte;
    return pread(c.held, &byte, 1, 0) == 1;
}

// Reads the stat line of a candidate held by another file, while that file shows it is the
// same process.
bool read_stat_under_held(Candidate *c)
{
    int fd = open_file(c->pid, "stat");
    bool read = fd >= 0 && read_stat(c, fd);
    if (fd >= 0)
        close(fd);
    return read && still_there(*c);
}

// Reads up to size bytes of the process's command line, as the held file or under it: the
// length read, or -1 when it could not be read for this process.
ssize_t read_cmdline(const Candidate &c, char *buf, size_t size)
{
    bool is_held = held_by == HELD_CMDLINE;
    int fd = is_held ? c.held : open_file(c.pid, "cmdline");
    if (fd < 0)
        return -1;
    ssize_t length = pread(fd, buf, size, 0);
    if (length < 0 && !proc_error_is_expected(errno))
        proc_trouble(c.pid, "cmdline", errno);
    if (!is_held)
        close(fd);
    return length < 0 || (!is_held && !still_there(c)) ? -1 : length;
}

// The full name of the process behind a kernel name of full length, read under the held file.
bool full_name_is(const Candidate &c, const char *entry)
{
    char cmdline[4096];
    ssize_t length = read_cmdline(c, cmdline, sizeof cmdline);
    if (length <= 0)
        return false;
    const char *full = full_command_name(cmdline, (size_t)length, c.name);
    return full != nullptr && strcmp(full, entry) == 0;
}

// Whether the process's command line, its arguments joined by blanks (at most 4096 bytes),
// holds a match of one of the --cmdline patterns.
bool pattern_matches(const Candidate &c)
{
    char text[4097];
    ssize_t length = read_cmdline(c, text, sizeof text - 1);
    if (length <= 0)
        return false;
    if (text[length - 1] == '\0')
        --length;
    if (length == 0)
        return false; // kernel threads and zombies have none
    for (ssize_t i = 0; i < length; ++i)
        if (text[i] == '\0')
            text[i] = ' ';
    text[length] = '\0';
    for (int32_t i = run_state.pattern_count - 1; i >= 0; --i)
        if (regexec(&run_state.pattern_list[i], text, 0, nullptr, 0) == 0)
            return true;
    return false;
}

// A criterion longer than the kernel keeps matches by its first bytes and the full name.
bool command_listed(const Candidate &c)
{
    for (int32_t i = run_state.command_count - 1; i >= 0; --i) {
        const char *entry = run_state.command_list[i];
        if (entry[0] != c.name[0])
            continue;
        if (strlen(entry) <= kernel_name_max) {
            if (strcmp(entry, c.name) == 0)
                return true;
        } else if (strlen(c.name) == kernel_name_max &&
                   strncmp(entry, c.name, kernel_name_max) == 0 && full_name_is(c, entry)) {
            return true;
        }
    }
    return false;
}

// The process line's four fields, followed by end.
void print_fields(FILE *stream, const char *tty, uid_t uid, int32_t pid, const char *name,
                  const char *end)
{
    fprintf(stream, "%-8s %-8s %5d %-16.16s%s", tty, user_from_uid(uid), pid, name, end);
}

// Sends the signal or sets the priority, only while the held process is the one that matched;
// 0, or -1 with errno set (ESRCH when it has ended). *pidfd gets the process descriptor the
// signal went through, or -1; the caller closes it.
int act(const Candidate &c, int *pidfd)
{
    *pidfd = -1;
    if (run_state.personality != PERSONA_TYVAR) {
        // No descriptor form of setpriority: the window is the one between these two calls.
        if (!still_there(c)) {
            errno = ESRCH;
            return -1;
        }
        return setpriority(PRIO_PROCESS, (id_t)c.pid, run_state.action_value);
    }
    // A descriptor opened before the confirmation names the confirmed process.
    *pidfd = pidfd_open(c.pid, 0);
    if ((*pidfd < 0 && errno == ESRCH) || !still_there(c)) {
        errno = ESRCH;
        return -1;
    }
    // Where descriptors are refused (old kernels, sandboxes, thread IDs), the window left is
    // the one between the confirmation and this call.
    if (*pidfd < 0)
        return kill(c.pid, run_state.action_value);
    return pidfd_send_signal(*pidfd, run_state.action_value, nullptr, 0);
}

// Reads the time since boot, in clock ticks, from /proc/uptime ("SECONDS.HUNDREDTHS ..."), and
// the asked ages in ticks.
void read_clock()
{
    int fd = openat(proc_fd, "uptime", O_RDONLY | O_CLOEXEC);
    char text[64];
    ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    int error = errno;
    if (fd >= 0)
        close(fd);
    if (length < 0) {
        fprintf(stderr, "%s: /proc/uptime: %s\n", program_invocation_short_name, strerror(error));
        exit(1);
    }
    text[length] = '\0';
    int64_t hz = sysconf(_SC_CLK_TCK), seconds = 0, hundredths = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p)
        seconds = seconds * 10 + (*p - '0');
    if (*p == '.')
        for (int digits = 0; digits < 2; ++digits) {
            hundredths *= 10;
            if (p[1] >= '0' && p[1] <= '9')
                hundredths += *++p - '0';
        }
    now_ticks = seconds * hz + hundredths * hz / 100;
    older_ticks = (int64_t)run_state.older_seconds * hz;
    younger_ticks = (int64_t)run_state.younger_seconds * hz;
}

void report_not_found(int32_t pid)
{
    if (run_state.pid_list != nullptr && run_state.warn_count != 0)
        printf("WARNING: process %d could not be found.", pid);
}

// Looks at one candidate with its held file open: whether it matches, and then the action
// and the lines about it. The caller closes the file.
void inspect_held(Candidate *c)
{
    bool tty_criterion = run_state.tty_list != nullptr;
    bool read = held_by == HELD_STAT ? read_stat(c, c->held) : held_by == HELD_COMM ? read_comm(c) : true;
    if (!read)
        return; // ended under us, or the text is cut short: nothing to match
    // The ID may have passed to a process of another owner since the directory was asked.
    if (run_state.uid_list != nullptr &&
        (!read_owner(c) || !listed(run_state.uid_list, run_state.uid_count, c->owner)))
        return;
    if ((tty_criterion && !listed(run_state.tty_list, run_state.tty_count, c->tty)) ||
        (run_state.command_list != nullptr && !command_listed(*c)))
        return;
    if (ages_asked) {
        if (!c->start_known && !read_stat_under_held(c))
            return;
        if (!age_matches(*c))
            return;
    }
    if (run_state.pattern_list != nullptr && !pattern_matches(*c))
        return;

    // Selected. Lines about it need its terminal and its owner.
    bool lines = run_state.interactive_count != 0 || run_state.verbose_count != 0 ||
                 run_state.warn_count != 0;
    char tty_name[1000];
    if (lines) {
        if (!c->tty_known && !read_stat_under_held(c))
            return;
        if (!read_owner(c))
            return;
        dev_to_tty(tty_name, 999, (unsigned long long)(long long)c->tty, c->pid, 1);
        mask_control_characters(c->name);
    }

    if (run_state.interactive_count != 0) {
        print_fields(stderr, tty_name, c->owner, c->pid, c->name, "   ? ");
        char reply[7];
        if (fgets(reply, sizeof reply, stdin) == nullptr) {
            putchar('\n');
            if (run_state.wait_option == nullptr)
                exit(0);
            input_ended = true; // those already signalled are still waited for
            return;
        }
        if (reply[0] != 'y' && reply[0] != 'Y')
            return;
    }

    int pidfd;
    int result = act(*c, &pidfd);
    int error = errno;
    if (run_state.wait_option != nullptr && run_state.noaction_count == 0) {
        if (result == 0) {
            char line[1100];
            if (lines)
                snprintf(line, sizeof line, "%-8s %-8s %5d %-16.16s", tty_name,
                         user_from_uid(c->owner), c->pid, c->name);
            watch_process(c->pid, pidfd, c->held, lines ? line : nullptr);
            pidfd = -1;
        } else if (error != ESRCH) {
            send_failed = true;
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    if (result != 0 && run_state.warn_count != 0) {
        print_fields(stderr, tty_name, c->owner, c->pid, c->name, "   ");
        errno = error;
        perror("");
    } else if (run_state.interactive_count == 0) {
        if (run_state.verbose_count != 0)
            print_fields(stdout, tty_name, c->owner, c->pid, c->name, "\n");
        else if (run_state.noaction_count != 0)
            printf("%d\n", c->pid);
    }
}

} // namespace

int run_selection()
{
    const RunState &s = run_state;
    bool waiting = s.wait_option != nullptr && s.noaction_count == 0;
    if (waiting)
        prepare_wait();
    ages_asked = s.older_given || s.younger_given;
    // Each candidate is held by the file of the cheapest question that can rule it out.
    held_by = s.tty_list != nullptr       ? HELD_STAT
              : s.command_list != nullptr ? HELD_COMM
              : ages_asked                ? HELD_STAT
              : s.pattern_list != nullptr ? HELD_CMDLINE
                                          : HELD_COMM;
    if (s.pid_list != nullptr) {
        proc_fd = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (proc_fd < 0) {
            perror("/proc");
            exit(1);
        }
        if (ages_asked)
            read_clock();
        for (int32_t i = run_state.pid_count - 1; i >= 0 && !input_ended; --i)
            inspect_process(run_state.pid_list[i]);
    } else {
        DIR *proc = opendir("/proc");
        if (proc == nullptr) {
            perror("/proc");
            exit(1);
        }
        proc_fd = dirfd(proc);
        if (ages_asked)
            read_clock();
        for (;;) {
            errno = 0;
            struct dirent *entry = readdir(proc);
            if (entry == nullptr) {
                if (errno != 0) {
                    fprintf(stderr, "%s: /proc: %s\n", program_invocation_short_name, strerror(errno));
                    exit(1);
                }
                break;
            }
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            int32_t pid = 0;
            for (const char *p = entry->d_name; *p >= '0' && *p <= '9'; ++p)
                pid = pid * 10 + (*p - '0');
            inspect_process(pid);
            if (input_ended)
                break;
        }
        closedir(proc);
    }
    if (!waiting)
        return 0;
    int status = wait_for_watched(run_state.wait_option, run_state.verbose_count != 0,
                                  run_state.warn_count != 0);
    return send_failed ? 1 : status;
}

void inspect_process(int32_t pid)
{
    if (pid == run_state.self_pid)
        return;
    Candidate c;
    c.pid = pid;
    // A user criterion is settled by the owner of the process's directory, before any open.
    if (run_state.uid_list != nullptr) {
        char path[24];
        struct stat st;
        proc_path(path, pid, nullptr);
        if (fstatat(proc_fd, path, &st, 0) != 0) {
            if (!proc_error_is_expected(errno))
                proc_trouble(pid, nullptr, errno);
            report_not_found(pid);
            return;
        }
        if (!listed(run_state.uid_list, run_state.uid_count, st.st_uid))
            return;
    }
    c.held = open_file(pid, held_leaf[held_by]);
    if (c.held < 0) {
        report_not_found(pid);
        return;
    }
    inspect_held(&c);
    close(c.held);
}
