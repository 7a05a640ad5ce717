// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What the tests that run inside namespaces of their own find: differences collected where
// assertions cannot reach, a run told in one line, what became of a child.
#ifndef KELPA_TESTS_FINDINGS_H
#define KELPA_TESTS_FINDINGS_H

#include "harness.h"

#include <sys/wait.h>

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

// Runs body in a PID namespace of the test's own and expects it to find nothing amiss; skips,
// saying why, where the machine refuses the namespace.
inline void expect_nothing_amiss(const std::function<std::string()> &body)
{
    std::string skip, findings = in_own_pid_namespace(body, &skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(findings, "");
}

#endif
