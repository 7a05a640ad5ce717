// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What a run freezes or stops is restored on every way out: a group the run froze is thawed and
// a tree it stopped is continued when tyvar ends by a signal, writes to a closed pipe, or has its
// group renamed under it. Every process runs in a PID namespace of the test's own; the groups are
// the test's own (root only: others cannot make groups).
#include "findings.h"
#include "groups.h"
#include "harness.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The state letter of pid's stat line, or '?' where it has gone.
char state_letter(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Starts a process named name whose count children, named name too, pause; they are reaped by
// the namespace's first process. The root's ID, and the children's in *children.
pid_t start_tree(const std::string &name, int count, std::vector<pid_t> *children)
{
    pid_t root = fork();
    if (root == 0) {
        for (int i = 0; i < count; ++i)
            if (fork() == 0) {
                prctl(PR_SET_NAME, name.c_str());
                for (;;)
                    pause();
            }
        prctl(PR_SET_NAME, name.c_str());
        for (;;)
            pause();
    }
    for (int i = 0; i < 5000; ++i) {
        std::string list = read_file("/proc/" + std::to_string(root) + "/task/" + std::to_string(root) + "/children");
        children->clear();
        for (const char *p = list.c_str(); *p != '\0';) {
            char *end;
            long id = strtol(p, &end, 10);
            if (end == p)
                break;
            children->push_back((pid_t)id);
            p = end;
        }
        if ((int)children->size() == count && count_named(name) == count + 1)
            break;
        usleep(1000);
    }
    return root;
}

// The processes of pids stopped (state T), as a count.
int stopped_among(const std::vector<pid_t> &pids)
{
    int count = 0;
    for (pid_t pid : pids)
        count += state_letter(pid) == 'T';
    return count;
}

// How a started tyvar ended: "ended by SIGNAL" or "status N".
std::string ending(const Started &run)
{
    int raw = 0;
    waitpid(run.pid, &raw, 0);
    return WIFSIGNALED(raw) ? "ended by " + std::to_string(WTERMSIG(raw)) : "status " + std::to_string(WEXITSTATUS(raw));
}

// The name of a signal for the findings.
std::string signal_name(int signal_number)
{
    const char *name = sigabbrev_np(signal_number);
    return name != nullptr ? name : std::to_string(signal_number);
}

// The signals whose default ends a program, as a caller might send them to tyvar.
const int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGRTMIN + 3};

// A group frozen by tyvar is thawed whichever of these signals ends it; a tree stopped by it is
// continued, but a member stopped before the run stays stopped. Sends are slowed down by the
// stand-in, so that tyvar is caught holding what it froze or stopped.
TEST(Held, RestoredOnEverySignal)
{
    TestGroups g("kelpa-held");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        for (int signal_number : ending_signals) {
            std::string what = "group, " + signal_name(signal_number);
            std::vector<pid_t> members;
            for (int i = 0; i < 2; ++i) {
                members.push_back(start_child("kheldmember", "ignore"));
                move_into(dir, members.back());
            }
            Recording slow = recorder(members);
            slow.env.push_back("REC_DELAY_MS=2000");
            Started run = start_program(TYVAR_BIN, {"tyvar", "-CONT", "--cgroup=" + dir}, {.env = slow.env});
            for (int i = 0; i < 3000 && read_file(dir + "/cgroup.events").find("frozen 1") == std::string::npos; ++i)
                usleep(1000);
            f.expect(what + ": frozen by the run", read_file(dir + "/cgroup.freeze"), "1\n");
            kill(run.pid, signal_number);
            f.expect(what + ": tyvar", ending(run), "ended by " + std::to_string(signal_number));
            f.expect(what + ": thawed on the way out", read_file(dir + "/cgroup.freeze"), "0\n");
            write_file_as_is(dir + "/cgroup.freeze", "0"); // what a faulty run left, for the next case
            for (pid_t member : members) {
                kill(member, SIGKILL);
                waitpid(member, nullptr, 0);
            }
        }

        for (int signal_number : {SIGTERM, SIGQUIT, SIGALRM, SIGUSR2}) {
            std::string what = "tree, " + signal_name(signal_number);
            std::vector<pid_t> children;
            pid_t root = start_tree("kheldtree", 3, &children);
            kill(children[0], SIGSTOP); // stopped before the run: left stopped
            for (int i = 0; i < 2000 && state_letter(children[0]) != 'T'; ++i)
                usleep(1000);
            std::vector<pid_t> all = children;
            all.push_back(root);
            Recording slow = recorder(all);
            slow.env.push_back("REC_DELAY_MS=300");
            Started run = start_program(TYVAR_BIN, {"tyvar", "-WINCH", "--tree=" + std::to_string(root)}, {.env = slow.env});
            for (int i = 0; i < 5000 && stopped_among(all) < 4; ++i)
                usleep(1000);
            f.expect(what + ": stopped by the run", std::to_string(stopped_among(all)), "4");
            kill(run.pid, signal_number);
            f.expect(what + ": tyvar", ending(run), "ended by " + std::to_string(signal_number));
            f.expect(what + ": continued on the way out", std::to_string(stopped_among(all)), "1");
            f.expect(what + ": the one stopped before", std::string(1, state_letter(children[0])), "T");
            kill(root, SIGKILL);
            for (pid_t child : children)
                kill(child, SIGKILL);
            waitpid(root, nullptr, 0);
        }
        return f.text;
    });
}

// Output to a closed pipe: the write error is told after the restore, with status 1, and tyvar
// does not die of SIGPIPE while it holds a group frozen or a tree stopped.
TEST(Held, ClosedPipe)
{
    TestGroups g("kelpa-pipe");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        auto closed_pipe = [] {
            int ends[2];
            if (pipe(ends) != 0)
                _exit(125);
            close(ends[0]);
            dup2(ends[1], 1);
        };
        // Enough members that their -v lines fill the output's buffer while they are held.
        std::vector<pid_t> children;
        pid_t root = start_tree("kpipetree", 120, &children);
        std::vector<pid_t> all = children;
        all.push_back(root);
        RunResult r = run_tyvar("tyvar", {"-WINCH", "-v", "--tree=" + std::to_string(root)}, {.in_child = closed_pipe});
        f.expect("the tree's run", outcome(r), outcome({"", "tyvar: write error: Broken pipe\n", 1}));
        f.expect("stopped after it", std::to_string(stopped_among(all)), "0");
        for (pid_t child : children)
            move_into(dir, child);
        r = run_tyvar("tyvar", {"-CONT", "-v", "--cgroup=" + dir}, {.in_child = closed_pipe});
        f.expect("the group's run", outcome(r), outcome({"", "tyvar: write error: Broken pipe\n", 1}));
        f.expect("the group after it", read_file(dir + "/cgroup.freeze"), "0\n");
        write_file_as_is(dir + "/cgroup.freeze", "0");
        kill(root, SIGKILL);
        for (pid_t child : children)
            kill(child, SIGKILL);
        return f.text;
    });
}

// A version-1 group renamed by its owner while tyvar holds it frozen is thawed all the same: the
// run reaches it through the directory it opened at the start.
TEST(Held, RenamedWhileFrozen)
{
    TestGroups g("kelpa-renamed");
    if (g.freezer.empty())
        GTEST_SKIP() << g.why_freezer;
    std::string dir = g.freezer, renamed = g.freezer + "-renamed";
    std::string found = [&] {
        std::string skip, text = in_own_pid_namespace([&] {
            Findings f;
            pid_t member = start_child("krenamed", "ignore");
            move_into(dir, member);
            Recording slow = recorder({member});
            slow.env.push_back("REC_DELAY_MS=1000");
            Started run = start_program(TYVAR_BIN, {"tyvar", "-CONT", "--cgroup=" + dir}, {.env = slow.env});
            for (int i = 0; i < 3000 && read_file(dir + "/freezer.state") != "FROZEN\n"; ++i)
                usleep(1000);
            f.expect("frozen by the run", read_file(dir + "/freezer.state"), "FROZEN\n");
            f.expect("renamed", std::to_string(rename(dir.c_str(), renamed.c_str())), "0");
            RunResult r = finish_program(run);
            f.expect("the run", outcome(r), outcome({"", "", 0}));
            f.expect("the group, renamed", read_file(renamed + "/freezer.state"), "THAWED\n");
            write_file_as_is(renamed + "/freezer.state", "THAWED"); // a frozen member could not be killed
            kill(member, SIGKILL);
            waitpid(member, nullptr, 0);
            return f.text;
        }, &skip);
        return skip.empty() ? text : "";
    }();
    if (access(renamed.c_str(), F_OK) == 0)
        rename(renamed.c_str(), dir.c_str()); // for the test's groups to be removed
    EXPECT_EQ(found, "");
}

} // namespace
