// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A /proc of another PID namespace is refused, by tyvar and by free's units: in a shell that
// entered a PID namespace without its mount namespace, every ID read from /proc names another
// process here. Nested PID namespaces of the test's own, with a process of the same number in each.
#include "findings.h"
#include "harness.h"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

const char foreign[] = "ERROR: /proc shows another PID namespace than this program's; mount its own /proc or enter "
                       "its mount namespace too.\n";

// In a new PID namespace that keeps the outer /proc: children of its first process up to the
// ID target (so that the ID names a process here too), then each command line of the runs,
// each of which must be refused with nothing sent. What it finds, or "".
std::string runs_inside(pid_t target, const std::string &marker)
{
    std::string result = temp_dir() + "/inner";
    pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWPID) != 0)
            _exit(3);
        pid_t first = fork();
        if (first != 0)
            _exit(first > 0 && wait_status(first) == 0 ? 0 : 4);
        // The namespace's first process: its own ID is 1 here, its children count on from 2.
        std::string found;
        pid_t same = 0;
        while (same < target) {
            same = fork();
            if (same == 0) {
                prctl(PR_SET_NAME, "kfpinner");
                for (;;)
                    pause();
            }
        }
        std::string id = std::to_string(target);
        struct Run {
            std::string name;
            std::vector<std::string> args;
        } runs[] = {
            {"tyvar", {"--cmdline=" + marker}},
            {"tyvar", {"-KILL", "-p", id}},
            {"tyvar", {"-n", "--cmdline=" + marker}},
            {"tezzo", {"+7", "--cmdline=" + marker}},
            {"kill", {"--wait=1", id}},
            {"kill", {"--json", id}},
        };
        // The leak checker of a sanitized build reads /proc at the end too, and cannot either.
        const RunOptions options{.env = {"ASAN_OPTIONS=detect_leaks=0"}};
        for (const Run &r : runs) {
            RunResult got = run_tyvar(r.name, r.args, options);
            std::string text = outcome(got);
            if (text != outcome({"", foreign, 1}))
                found += r.name + " " + r.args[0] + ": " + text + "\n";
        }
        if (state_of(same) != "alive" || getpriority(PRIO_PROCESS, (id_t)same) != getpriority(PRIO_PROCESS, 0))
            found += "the process " + id + " of the inner namespace was reached\n";
        // free's units are read under /proc too: --tree and --cgroup's row of processes.
        const std::string free_foreign = "free: /proc shows another PID namespace than this program's; mount its own "
                                         "/proc or enter its mount namespace too\n";
        for (const std::vector<std::string> &argv :
             {std::vector<std::string>{"free", "--tree=1"}, {"free", "--tree", id}, {"free", "--cgroup=/", "--json"}}) {
            RunResult got = run_program(FREE_BIN, argv, options);
            if (outcome(got) != outcome({"", free_foreign, 1}))
                found += argv[1] + ": " + outcome(got) + "\n";
        }
        // Plain kill reads no /proc: it sends by number here, as it should.
        RunResult plain = run_tyvar("kill", {"-0", id}, options);
        if (outcome(plain) != outcome({"", "", 0}))
            found += "plain kill: " + outcome(plain) + "\n";
        write_new_file(result, found);
        _exit(0);
    }
    int status = wait_status(child);
    return status == 0 ? read_file(result) : "the inner namespace could not be made (" + std::to_string(status) + ")";
}

TEST(ForeignProc, RefusedBeforeAnythingIsDone)
{
    expect_nothing_amiss([] {
        std::string marker = "kfpbackup" + std::to_string(getpid() % 100000);
        std::string link = temp_dir() + "/kfp";
        if (symlink("/bin/sh", link.c_str()) != 0)
            return std::string("symlink");
        // The target matches the pattern; an ID of the inner namespace is the same number.
        pid_t target = spawn_program(link, {"kfp", "-c", "sleep 600; :", marker});
        std::string found = runs_inside(target, marker);
        if (state_of(target) != "alive")
            found += "the target was signalled\n";
        if (getpriority(PRIO_PROCESS, (id_t)target) != getpriority(PRIO_PROCESS, 0))
            found += "the target was reniced\n";
        kill(target, SIGKILL);
        return found;
    });
}

} // namespace
