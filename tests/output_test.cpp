// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A report that does not reach standard output is a failure: the program's name, "write
// error" and the reason on standard error, status 1; a closed pipe still ends a program by
// SIGPIPE.
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Standard output on /dev/full, or closed.
void onto_full_device()
{
    int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, 1) < 0)
        _exit(125);
}

void closed()
{
    close(1);
}

TEST(Output, LostReportIsAFailure)
{
    pid_t child = spawn_named("kout" + std::to_string(getpid() % 100000));
    Recording rec = recorder();
    const struct {
        std::string program, name;
        std::vector<std::string> args;
    } cases[] = {
        {FREE_BIN, "free", {}},
        {FREE_BIN, "free", {"-s", "0.1", "-c", "3"}},
        {UPTIME_BIN, "uptime", {}},
        {UPTIME_BIN, "uptime", {"-p"}},
        {TYVAR_BIN, "kill", {"-l"}},
        {TYVAR_BIN, "kill", {"-L"}},
        {TYVAR_BIN, "kill", {"-l", "9"}},
        {TYVAR_BIN, "tyvar", {"-V"}},
        {TYVAR_BIN, "tezzo", {"-l"}},
        {TYVAR_BIN, "tyvar", {"-p", std::to_string(child), "-n"}},
        // The outcome line is flushed as soon as it is told: the reason is that first failure's.
        {TYVAR_BIN, "kill", {"--wait", "--outcome", std::to_string(child)}},
    };
    const struct {
        const char *where;
        void (*redirect)();
        std::string reason;
    } ways[] = {{"/dev/full", onto_full_device, "No space left on device"}, {"closed", closed, "Bad file descriptor"}};
    for (const auto &c : cases)
        for (const auto &way : ways) {
            std::vector<std::string> argv{c.name};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            RunResult r = run_program(c.program, argv, {.env = rec.env, .in_child = way.redirect});
            std::string shown = c.name + testing::PrintToString(c.args) + " to " + way.where;
            // Once: free -s ends at the first report that was lost.
            EXPECT_EQ(r.err, c.name + ": write error: " + way.reason + "\n") << shown;
            EXPECT_EQ(r.status, 1) << shown;
        }
    // A pipe whose reader has gone ends the program by SIGPIPE, as ever.
    RunResult r = run_program(FREE_BIN, {"free"}, {.in_child = [] {
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], 1) < 0)
            _exit(125);
        close(ends[0]);
        signal(SIGPIPE, SIG_DFL);
    }});
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
}

} // namespace
