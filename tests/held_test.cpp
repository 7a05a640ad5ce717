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
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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

// Reaps every child that has ended, so that the namespace keeps no zombies between cases.
void reap_all()
{
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// The word a unit's state file gives while the unit is not frozen: "0" or "THAWED".
std::string freezer_file(const std::string &dir)
{
    return access((dir + "/cgroup.freeze").c_str(), F_OK) == 0 ? dir + "/cgroup.freeze" : dir + "/freezer.state";
}

// How many of members (children of this process) have ended, waiting at most ms for all of them.
int ended_within(const std::vector<pid_t> &members, int ms)
{
    int ended = 0;
    std::vector<bool> done(members.size());
    for (int waited = 0; waited <= ms; waited += 10) {
        for (size_t i = 0; i < members.size(); ++i)
            if (!done[i] && state_of(members[i]) != "alive") {
                done[i] = true;
                ++ended;
            }
        if (ended == (int)members.size())
            break;
        usleep(10000);
    }
    return ended;
}

// Sets the open-file limit of the started program, soft and hard, to limit.
std::function<void()> open_files(int limit)
{
    return [limit] {
        struct rlimit r = {(rlim_t)limit, (rlim_t)limit};
        setrlimit(RLIMIT_NOFILE, &r);
    };
}

// Under every open-file limit from 4 to 16 a run on a unit (the group of dir, or a tree where dir
// is empty) either acts and tells it (status 0: every member ended, each told where -v or the
// document asks) or fails with status 1 and its reason; never is the unit left frozen or
// stopped, and never is a list that could not be read taken for an empty unit.
std::string sweep_limits(const std::string &kind, const std::string &dir)
{
#ifdef KELPA_EMULATED
    const int count = 4; // each fork of an emulated program is slow
#else
    const int count = 12;
#endif
    Findings f;
    const std::vector<std::vector<std::string>> option_sets = {
        {"-TERM"}, {"-TERM", "-v"}, {"-TERM", "--wait=1"}, {"-TERM", "--json"}, {"-KILL", "--wait=5", "-v"}};
    for (int limit = 4; limit <= 16; ++limit)
        for (const std::vector<std::string> &options : option_sets) {
            std::string what = kind + " under " + std::to_string(limit) + " files,";
            for (const std::string &option : options)
                what += " " + option;
            std::vector<pid_t> members;
            std::string unit;
            if (dir.empty()) {
                pid_t root = start_tree("klimittree", count - 1, &members);
                members.push_back(root);
                unit = "--tree=" + std::to_string(root);
            } else {
                for (int i = 0; i < count; ++i) {
                    members.push_back(start_child("klimit", "die"));
                    move_into(dir, members.back());
                }
                unit = "--cgroup=" + dir;
            }
            std::vector<std::string> args = options;
            args.push_back(unit);
            RunResult r = run_tyvar("tyvar", args, {.in_child = open_files(limit)});
            if (!dir.empty()) {
                std::string state = read_file(freezer_file(dir));
                f.expect(what + " the group after it", state == "0\n" || state == "THAWED\n" ? "thawed" : state, "thawed");
            }
            f.expect(what + " members left stopped", std::to_string(stopped_among(members)), "0");
            if (r.status == 0) {
                int ended = ended_within(members, 5000);
                f.expect(what + " members ended after status 0", std::to_string(ended), std::to_string(members.size()));
                bool json = options.size() > 1 && options[1] == "--json";
                size_t told = 0;
                for (size_t at = 0; (at = r.out.find(json ? "\"command\":" : "klimit", at)) != std::string::npos; ++at)
                    ++told;
                if (options.size() > 1 && (options[1] == "-v" || json))
                    f.expect(what + (json ? " processes in the document" : " lines"), std::to_string(told),
                             std::to_string(members.size()));
            } else {
                // Below what the loader needs, the program cannot start at all (nor, below what it
                // needs, can an emulator, which then ends by a signal without a word).
                bool loader = r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos;
#ifdef KELPA_EMULATED
                loader = loader || (r.status > 128 && r.out.empty() && r.err.empty() && limit <= 6);
#endif
                f.expect(what + " status", loader ? "1" : std::to_string(r.status), "1");
                f.expect(what + " a reason told", r.err.empty() && !loader ? "none" : "told", "told");
            }
            // What a faulty run left held, let go of, so that its members can be ended.
            if (!dir.empty())
                write_file_as_is(freezer_file(dir), freezer_file(dir).ends_with("cgroup.freeze") ? "0" : "THAWED");
            for (pid_t member : members)
                kill(member, SIGKILL);
            for (pid_t member : members)
                waitpid(member, nullptr, 0);
            reap_all();
        }
    return f.text;
}

TEST(Held, UnderDescriptorLimitsUnified)
{
    TestGroups g("kelpa-limits");
    if (g.unified.empty())
        GTEST_SKIP() << g.why_unified;
    expect_nothing_amiss([&] { return sweep_limits("unified group", g.unified); });
}

TEST(Held, UnderDescriptorLimitsVersion1)
{
    TestGroups g("kelpa-limits");
    if (g.freezer.empty())
        GTEST_SKIP() << g.why_freezer;
    expect_nothing_amiss([&] { return sweep_limits("version-1 group", g.freezer); });
}

TEST(Held, UnderDescriptorLimitsTree)
{
    expect_nothing_amiss([&] { return sweep_limits("tree", ""); });
}

// TSTP, TTIN and TTOU to tyvar while it holds a group frozen or a tree stopped take effect only
// once the unit is restored: tyvar stops as asked, with the unit already let go.
TEST(Held, JobControlWaitsForTheRestore)
{
    TestGroups g("kelpa-job");
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        // tyvar in a process group of its own, whose parent is in another of the same session:
        // not orphaned, so that the default action of these signals stops it.
        auto own_group = [] { setpgid(0, 0); };
        for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
            std::string what = signal_name(signal_number);
            if (!dir.empty()) {
                std::vector<pid_t> members;
                for (int i = 0; i < 2; ++i) {
                    members.push_back(start_child("kjobmember", "ignore"));
                    move_into(dir, members.back());
                }
                Recording slow = recorder(members);
                slow.env.push_back("REC_DELAY_MS=800");
                Started run = start_program(TYVAR_BIN, {"tyvar", "-CONT", "-v", "--cgroup=" + dir},
                                            {.env = slow.env, .in_child = own_group});
                for (int i = 0; i < 3000 && read_file(dir + "/cgroup.events").find("frozen 1") == std::string::npos; ++i)
                    usleep(1000);
                kill(run.pid, signal_number);
                int raw = 0;
                waitpid(run.pid, &raw, WUNTRACED);
                f.expect(what + ", group: tyvar", WIFSTOPPED(raw) ? "stopped by " + signal_name(WSTOPSIG(raw)) : "ended",
                         "stopped by " + what);
                f.expect(what + ", group: when tyvar stopped", read_file(dir + "/cgroup.freeze"), "0\n");
                kill(run.pid, SIGCONT);
                RunResult r = finish_program(run);
                f.expect(what + ", group: the run", std::to_string(r.status) + ", " + std::to_string(std::count(r.out.begin(), r.out.end(), '\n')) + " lines", "0, 2 lines");
                write_file_as_is(dir + "/cgroup.freeze", "0");
                for (pid_t member : members) {
                    kill(member, SIGKILL);
                    waitpid(member, nullptr, 0);
                }
            }
            std::vector<pid_t> all;
            pid_t root = start_tree("kjobtree", 2, &all);
            all.push_back(root);
            Recording slow = recorder(all);
            slow.env.push_back("REC_DELAY_MS=200");
            Started run = start_program(TYVAR_BIN, {"tyvar", "-WINCH", "-v", "--tree=" + std::to_string(root)},
                                        {.env = slow.env, .in_child = own_group});
            for (int i = 0; i < 5000 && stopped_among(all) < 3; ++i)
                usleep(1000);
            kill(run.pid, signal_number);
            int raw = 0;
            waitpid(run.pid, &raw, WUNTRACED);
            f.expect(what + ", tree: tyvar", WIFSTOPPED(raw) ? "stopped by " + signal_name(WSTOPSIG(raw)) : "ended",
                     "stopped by " + what);
            f.expect(what + ", tree: stopped when tyvar stopped", std::to_string(stopped_among(all)), "0");
            kill(run.pid, SIGCONT);
            RunResult r = finish_program(run);
            f.expect(what + ", tree: the run", std::to_string(r.status) + ", " + std::to_string(std::count(r.out.begin(), r.out.end(), '\n')) + " lines", "0, 3 lines");
            for (pid_t pid : all)
                kill(pid, SIGKILL);
            waitpid(root, nullptr, 0);
            reap_all();
        }
        return f.text;
    });
}

// Lines into a pipe nobody reads: the unit is let go of while tyvar still waits to write them, and
// every line arrives once the pipe is read.
TEST(Held, ReaderThatDoesNotRead)
{
    TestGroups g("kelpa-reader");
    std::string dir = g.unified;
    expect_nothing_amiss([&] {
        Findings f;
        for (bool tree : {false, true}) {
            if (!tree && dir.empty())
                continue;
            std::string what = tree ? "tree" : "group";
            std::vector<pid_t> members;
            std::string unit;
            if (tree) {
                pid_t root = start_tree("kreadertree", 299, &members);
                members.push_back(root);
                unit = "--tree=" + std::to_string(root);
            } else {
                for (int i = 0; i < 300; ++i) {
                    members.push_back(start_child("kreader", "ignore"));
                    move_into(dir, members.back());
                }
                unit = "--cgroup=" + dir;
            }
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0)
                return std::string("no pipe");
            fcntl(ends[1], F_SETPIPE_SZ, 4096); // 300 lines fill it several times over
            Started run = start_program(TYVAR_BIN, {"tyvar", "-WINCH", "-v", unit},
                                        {.in_child = [&] { dup2(ends[1], 1); }});
            close(ends[1]);
            // Blocked on the full pipe: asleep, with a pipe's worth waiting.
            int waiting = 0;
            for (int i = 0; i < 10000; ++i) {
                ioctl(ends[0], FIONREAD, &waiting);
                if (waiting >= 4096 && state_letter(run.pid) == 'S')
                    break;
                usleep(1000);
            }
            usleep(100000);
            f.expect(what + ": tyvar waits to write", std::to_string(waiting >= 4096) + state_letter(run.pid), "1S");
            if (tree)
                f.expect(what + ": stopped meanwhile", std::to_string(stopped_among(members)), "0");
            else
                f.expect(what + ": frozen meanwhile", read_file(dir + "/cgroup.freeze"), "0\n");
            std::string lines;
            char buf[4096];
            for (ssize_t got; (got = read(ends[0], buf, sizeof buf)) > 0;)
                lines.append(buf, (size_t)got);
            close(ends[0]);
            RunResult r = finish_program(run);
            f.expect(what + ": the run", std::to_string(r.status) + ", " + std::to_string(std::count(lines.begin(), lines.end(), '\n')) + " lines", "0, 300 lines");
            if (!tree)
                write_file_as_is(dir + "/cgroup.freeze", "0");
            for (pid_t member : members)
                kill(member, SIGKILL);
            for (pid_t member : members)
                waitpid(member, nullptr, 0);
            reap_all();
        }
        return f.text;
    });
}

} // namespace
