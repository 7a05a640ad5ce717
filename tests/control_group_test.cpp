// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group as a unit, never wider than asked and never told as done when it was not: the
// group with a tree, processes outside this PID namespace, threaded groups, a kill file that
// cannot be written, input that ends at a prompt and names with control characters. The groups
// are the test's own (root only: others cannot make groups); every process runs in a PID
// namespace of the test's own but where a test needs one outside it.
#include "findings.h"
#include "groups.h"
#include "harness.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The IDs a run's output lists one per line, as one text in the order given.
std::string ids(const std::vector<pid_t> &pids)
{
    std::string text;
    for (pid_t pid : pids)
        text += std::to_string(pid) + "\n";
    return text;
}

// The lines of text, sorted: the order of a group's members is the kernel's.
std::string sorted_lines(const std::string &text)
{
    std::vector<std::string> lines = lines_of(text);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string &line : lines)
        sorted += line + "\n";
    return sorted;
}

// --cgroup and --tree together select the processes in both: none where the tree lies outside the
// group, the tree's members in the group where it reaches in; the group is never killed whole.
TEST(GroupScope, GroupAndTree)
{
    TestGroups g("kelpa-scope");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        pid_t outside = start_child("koutside", "ignore");
        std::vector<pid_t> members;
        for (int i = 0; i < 3; ++i) {
            members.push_back(start_child("kinside", "die"));
            move_into(dir, members.back());
        }
        RunResult r = run_tyvar("tyvar", {"-HUP", "-v", "--cgroup=" + dir, "--tree=" + std::to_string(outside), "--json"});
        f.expect("a tree outside the group", told(r) + (r.out.find("\"processes\":[]") != std::string::npos ? " none" : " some"),
                 "status 0 \"method\":null \"empty\":null none");
        for (pid_t member : members)
            f.expect("a member after it", state_of(member), "alive");

        // The namespace's first process is the root of every tree: the tree reaches the members.
        r = run_tyvar("tyvar", {"-n", "--cgroup=" + dir, "--tree=1"});
        f.expect("listed", outcome({sorted_lines(r.out), r.err, r.status}), outcome({ids(members), "", 0}));
        r = run_tyvar("tyvar", {"-KILL", "--cgroup=" + dir, "--tree=" + std::to_string(getpid()), "--wait=5", "--json"});
        f.expect("killed", told(r), "status 0 \"method\":\"frozen\" \"empty\":null");
        for (pid_t member : members)
            f.expect("a member after it", state_of(member), "ended by 9");
        f.expect("outside", state_of(outside), "alive");
        return f.text;
    });
}

// A group that holds a process outside this program's PID namespace (here one that the test
// started outside it) is never acted on as a whole, at once or at a later step; member by member
// with another criterion, and listing, stay possible.
TEST(GroupScope, ProcessesOutsideTheNamespace)
{
    TestGroups g("kelpa-hidden");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified;
    pid_t hidden = start_child("khidden", "die");
    move_into(dir, hidden);
    expect_nothing_amiss([&] {
        Findings f;
        pid_t member = start_child("kseen", "ignore");
        move_into(dir, member);
        const std::string refused = "ERROR: control group \"" + dir + "\" holds processes outside this program's PID namespace.\n";
        for (const std::vector<std::string> &args : {std::vector<std::string>{"-KILL"}, {"-TERM", "--json"},
                                                     {"-0", "--wait=0.2/KILL/0.2"}})
        {
            std::vector<std::string> argv{"--cgroup=" + dir};
            argv.insert(argv.end(), args.begin(), args.end());
            f.expect(testing::PrintToString(args), outcome(run_tyvar("tyvar", argv)), outcome({"", refused, 1}));
        }
        f.expect("-n", outcome(run_tyvar("tyvar", {"-n", "--cgroup=" + dir})), outcome({ids({member}), "", 0}));
        f.expect("never frozen", read_file(dir + "/cgroup.freeze"), "0\n");
        f.expect("the member", state_of(member), "alive");
        f.expect("by name", told(run_tyvar("tyvar", {"-KILL", "--cgroup=" + dir, "kseen", "--json"})),
                 "status 0 \"method\":\"passes\" \"empty\":null");
        f.expect("the member", end_of(member), "ended by 9");
        return f.text;
    });
    EXPECT_EQ(state_of(hidden), "alive");
    kill(hidden, SIGKILL);
    waitpid(hidden, nullptr, 0);
}

// A thread that pauses, and its ID once it runs.
std::atomic<pid_t> paused_thread;
void *pause_forever(void *)
{
    paused_thread = (pid_t)syscall(SYS_gettid);
    for (;;)
        pause();
}

// Starts a process named name with a second thread; its ID, and the thread's in *thread.
pid_t start_threaded(const std::string &name, pid_t *thread)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        pthread_t t;
        pthread_create(&t, nullptr, pause_forever, nullptr);
        while (paused_thread == 0)
            usleep(1000);
        pid_t tid = paused_thread;
        prctl(PR_SET_NAME, name.c_str());
        if (write(ready[1], &tid, sizeof tid) != sizeof tid)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    if (read(ready[0], thread, sizeof *thread) != sizeof *thread)
        *thread = -1;
    close(ready[0]);
    return pid;
}

// A threaded group cannot list its processes: they are read from its threads, acted on member by
// member, and a group where a thread of what started tyvar lives is refused.
TEST(GroupScope, ThreadedGroups)
{
    TestGroups g("kelpa-threads");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified, sub = g.unified + "/threads";
    if (mkdir(sub.c_str(), 0755) != 0 || !write_file_as_is(sub + "/cgroup.type", "threaded"))
        GTEST_SKIP() << "no threaded groups here";
    expect_nothing_amiss([&] {
        Findings f;
        pid_t thread;
        pid_t member = start_threaded("kthreaded", &thread);
        move_into(dir, member);
        f.expect("the thread moved", std::to_string(write_file_as_is(sub + "/cgroup.threads", std::to_string(thread))), "1");
        f.expect("-n", outcome(run_tyvar("tyvar", {"-n", "--cgroup=" + sub})), outcome({ids({member}), "", 0}));
        f.expect("-KILL", told(run_tyvar("tyvar", {"-KILL", "--cgroup=" + sub, "--wait=5", "--json"})),
                 "status 0 \"method\":\"passes\" \"empty\":true");
        f.expect("the member", state_of(member), "ended by 9");

        // A thread of the namespace's first process, which starts every tyvar here.
        pthread_t t;
        paused_thread = 0;
        pthread_create(&t, nullptr, pause_forever, nullptr);
        while (paused_thread == 0)
            usleep(1000);
        move_into(dir, getpid());
        write_file_as_is(sub + "/cgroup.threads", std::to_string(paused_thread));
        f.expect("a group that holds a thread of the starter",
                 outcome(run_tyvar("tyvar", {"-KILL", "--cgroup=" + sub})),
                 outcome({"", "ERROR: control group \"" + sub + "\" holds this program or the programs that started it.\n", 1}));
        return f.text;
    });
}

// Run as an ordinary user on a group of root's: the kill file cannot be written, each member is
// told as failed (its probe answered EPERM: it exists), status 1; the group's name is masked in
// the message; input that ends at the prompt still gives the document its group.
TEST(GroupScope, FailuresAreTold)
{
    TestGroups g("kelpa-failures");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified + "/k\x1b[31m";
    if (mkdir(dir.c_str(), 0755) != 0)
        GTEST_SKIP() << "no group name with a control character here";
    std::string masked = g.unified + "/k?[31m";
    expect_nothing_amiss([&] {
        Findings f;
        pid_t member = start_child("kfailure", "die");
        move_into(dir, member);
        auto as_nobody = [] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(125);
        };
        RunResult r = run_tyvar("tyvar", {"-KILL", "--cgroup=" + dir, "--json"}, {.in_child = as_nobody});
        f.expect("the run", told(r), "status 1 \"method\":\"kill file\" \"empty\":null err [tyvar: " + masked +
                                         "/cgroup.kill: Permission denied\n]");
        f.expect("the member's result", r.out.find("\"result\":\"failed\",\"error\":\"Permission denied\"") != std::string::npos
                                            ? "failed" : r.out, "failed");
        r = run_tyvar("tyvar", {"-KILL", "-w", "--cgroup=" + dir}, {.in_child = as_nobody});
        f.expect("-w", std::to_string(r.status) + (r.err.find(std::to_string(member) + " kfailure") != std::string::npos &&
                                                           r.err.ends_with("Permission denied\n") ? " told" : " " + r.err),
                 "1 told");
        f.expect("the member", state_of(member), "alive");

        r = run_tyvar("tyvar", {"-i", "--cgroup=" + dir, "--json"});
        f.expect("input ended at the prompt", r.out.find(",\"group\":{\"kind\":\"cgroup\"") != std::string::npos ? "group told" : r.out,
                 "group told");
        kill(member, SIGKILL);
        waitpid(member, nullptr, 0);
        return f.text;
    });
}

} // namespace
