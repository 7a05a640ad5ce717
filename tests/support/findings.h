// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What the tests that run inside namespaces of their own find: differences collected where
// assertions cannot reach, a run told in one line, what became of a child.
#ifndef KELPA_TESTS_FINDINGS_H
#define KELPA_TESTS_FINDINGS_H

#include "harness.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

// Collects the differences between what happened and what was expected, inside a namespace
// where the test's assertions cannot reach.
struct Findings {
    std::string text;
    void expect(const std::string &what, const std::string &actual, const std::string &expected)
    {
        if (actual != expected)
            text += what + ":\n  got      [" + actual + "]\n  expected [" + expected + "]\n";
    }
};

inline std::string outcome(const RunResult &r)
{
    return "status " + std::to_string(r.status) + ", out [" + r.out + "], err [" + r.err + "]";
}

// What a run on a group or a tree told, as far as most tests look: its status, the way it acted,
// whether the group ended empty, and its standard error.
inline std::string told(const RunResult &r)
{
    std::string text = "status " + std::to_string(r.status);
    for (const char *key : {"\"method\":", "\"empty\":"}) {
        size_t at = r.out.find(key);
        if (at != std::string::npos)
            text += " " + r.out.substr(at, r.out.find_first_of(",}", at) - at);
    }
    return r.err.empty() ? text : text + " err [" + r.err + "]";
}

// What became of a child: "alive", or how it ended (it is reaped then).
inline std::string state_of(pid_t pid)
{
    int raw = 0;
    pid_t got = waitpid(pid, &raw, WNOHANG);
    if (got == 0)
        return "alive";
    if (got != pid)
        return "gone";
    return WIFSIGNALED(raw) ? "ended by " + std::to_string(WTERMSIG(raw)) : "exited " + std::to_string(WEXITSTATUS(raw));
}

// What became of a child that was sent a signal that ends it, once that has taken effect: the
// kernel delivers a signal after the sender's call returns, so its end is waited for (at most
// five seconds); "alive" where it has not ended by then.
inline std::string end_of(pid_t pid)
{
    std::string state = state_of(pid);
    for (int tries = 0; tries < 500 && state == "alive"; ++tries) {
        usleep(10000);
        state = state_of(pid);
    }
    return state;
}

// Runs body in a PID namespace of the test's own and expects it to find nothing amiss; skips,
// saying why, where the machine refuses the namespace.
inline void expect_nothing_amiss(const std::function<std::string()> &body)
{
    std::string skip, findings = in_own_pid_namespace(body, &skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(findings, "");
}

// The identity of a process as the kernel gives it: the inode of a descriptor for it.
inline std::string identity(pid_t pid)
{
    int fd = (int)syscall(SYS_pidfd_open, pid, 0);
    struct stat st;
    std::string text = fd >= 0 && fstat(fd, &st) == 0 ? std::to_string((unsigned long long)st.st_ino) : "?";
    if (fd >= 0)
        close(fd);
    return text;
}

// A forked child named name that, at TERM, does what mode says: "exit N", "die" (the default
// action), "ignore", or "abort" (without a core file). It is left for the caller to reap.
inline pid_t start_child(const std::string &name, const std::string &mode)
{
    pid_t pid = fork();
    if (pid == 0) {
        static int code;
        setsid();
        if (mode.starts_with("exit ")) {
            code = atoi(mode.c_str() + 5);
            signal(SIGTERM, [](int) { _exit(code); });
        } else if (mode == "ignore") {
            signal(SIGTERM, SIG_IGN);
        } else if (mode == "abort") {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            signal(SIGTERM, [](int) { abort(); });
        }
        prctl(PR_SET_NAME, name.c_str()); // last: the name tells the caller it is ready
        for (;;)
            pause();
    }
    for (int i = 0; i < 5000 && read_file("/proc/" + std::to_string(pid) + "/comm") != name + "\n"; ++i)
        usleep(1000);
    return pid;
}

#endif
