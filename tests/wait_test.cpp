// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Waiting until the processes acted on have ended: real children in a PID namespace of the
// test's own, watched through process descriptors and, where the recorder refuses those, through
// /proc; zombies, ID reuse during the wait, many processes under a low open-file limit. Also
// sends that fail, and trouble of the machine told apart from a process's end.
#include "findings.h"
#include "harness.h"
#include "texts.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// A command name no other process has (at most 15 bytes).
std::string unique(const std::string &what)
{
    return "kw" + std::to_string(getpid() % 1000000) + what;
}

// The four fields of a process line, as the program prints them for a child without a terminal.
std::string process_line(const std::string &user, pid_t pid, const std::string &name)
{
    char line[128];
    snprintf(line, sizeof line, "%-8s %-8s %5d %-16.16s", "?", user.c_str(), (int)pid, name.c_str());
    return line;
}

// The user name of the owner of a process's /proc files, as the program tells it: in a user
// namespace a zombie leader's files belong to an ID from outside, shown as the overflow user.
std::string owner_of(pid_t pid)
{
    struct stat st;
    if (stat(("/proc/" + std::to_string(pid) + "/comm").c_str(), &st) != 0)
        return "?";
    struct passwd *pw = getpwuid(st.st_uid);
    return pw != nullptr ? pw->pw_name : std::to_string(st.st_uid);
}

// The recorder, refusing process descriptors and letting calls reach only allowed.
std::vector<std::string> descriptors_refused(const std::vector<pid_t> &allowed)
{
    Recording rec = recorder(allowed);
    rec.env.push_back("REC_PIDFD_ERRNO=" + std::to_string(ENOSYS));
    return rec.env;
}

// The two ways of watching: process descriptors, and /proc where they are refused.
const char *const ways[] = {"descriptors", "without descriptors"};

std::vector<std::string> env_for(const char *way, const std::vector<pid_t> &allowed)
{
    return std::string(way) == ways[0] ? std::vector<std::string>{} : descriptors_refused(allowed);
}

// A sleeping child named name that ignores TERM.
pid_t start_ignoring_term(const std::string &name)
{
    std::string link = temp_dir() + "/" + name;
    if (symlink("/bin/sleep", link.c_str()) != 0)
        abort();
    return spawn_program(link, {name, "600"}, [] { signal(SIGTERM, SIG_IGN); });
}

// Waits until the kernel names pid name.
void await_name(pid_t pid, const std::string &name)
{
    for (int i = 0; i < 5000 && read_file("/proc/" + std::to_string(pid) + "/comm") != name + "\n"; ++i)
        usleep(1000);
}

// A forked child named name, in a session of its own, that writes one byte to report_fd for
// each TERM it gets and goes on.
pid_t start_term_reporter(const std::string &name, int report_fd)
{
    pid_t pid = fork();
    if (pid == 0) {
        static int fd;
        fd = report_fd;
        setsid();
        prctl(PR_SET_NAME, name.c_str());
        signal(SIGTERM, [](int) {
            if (write(fd, "T", 1) != 1) {
            }
        });
        for (;;)
            pause();
    }
    await_name(pid, name);
    return pid;
}

// A child that ignores TERM: a bounded wait ends with it still running (status 1, and the line
// with -w); a schedule that sends KILL ends it (status 0). kill and tyvar, with -i too.
TEST(Wait, ChildThatIgnoresTerm)
{
    expect_nothing_amiss([] {
        Findings f;
        for (const char *way : ways) {
            std::string name = unique("-ig"), w = std::string(way) + ": ";
            pid_t child = start_ignoring_term(name);
            std::vector<std::string> env = env_for(way, {child});
            std::string line = process_line("root", child, name), id = std::to_string(child);

            f.expect(w + "tyvar -w --wait=0.3",
                     outcome(run_tyvar("tyvar", {"-w", "--wait=0.3", "-c", name}, {.env = env})),
                     "status 1, out [], err [" + line + "   still running\n]");
            f.expect(w + "kill --wait=0.3", outcome(run_tyvar("kill", {"--wait=0.3", id}, {.env = env})),
                     "status 1, out [], err []");
            f.expect(w + "tyvar -iw --wait=0.3",
                     outcome(run_tyvar("tyvar", {"-iw", "--wait=0.3", name}, {.input = "y\n", .env = env})),
                     "status 1, out [], err [" + line + "   ? " + line + "   still running\n]");
            // The end of input at the second prompt ends the questions, not the wait.
            pid_t other = start_ignoring_term(name);
            std::string other_line = process_line("root", other, name);
            f.expect(w + "tyvar -iw --wait=0.3, input ending at the second prompt",
                     outcome(run_tyvar("tyvar", {"-iw", "--wait=0.3", name}, {.input = "y\n", .env = env_for(way, {child, other})})),
                     "status 1, out [\n], err [" + line + "   ? " + other_line + "   ? " + line + "   still running\n]");
            f.expect(w + "the one not signalled", state_of(other), "alive");
            kill(other, SIGKILL);
            wait_status(other);
            f.expect(w + "still there", state_of(child), "alive");

            f.expect(w + "tyvar -v --wait=0.3/KILL/20",
                     outcome(run_tyvar("tyvar", {"-v", "--wait=0.3/KILL/20", "-c", name}, {.env = env})),
                     "status 0, out [" + line + "\n" + line + "\n], err []");
            f.expect(w + "ended by the schedule", state_of(child), "ended by 9");

            child = start_ignoring_term(name);
            env = env_for(way, {child});
            id = std::to_string(child);
            f.expect(w + "kill --wait=0.3/KILL/20",
                     outcome(run_tyvar("kill", {id, "--wait=0.3/KILL/20"}, {.env = env})), "status 0, out [], err []");
            f.expect(w + "ended by kill's schedule", state_of(child), "ended by 9");
        }
        return f.text;
    });
}

// A child that exits 3 at TERM, stopped, and once the kernel says so.
pid_t start_stopped(const std::string &name)
{
    pid_t pid = start_child(name, "exit 3");
    kill(pid, SIGSTOP);
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 5000; ++i) {
        std::string stat = read_file(path);
        size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T')
            break;
        usleep(1000);
    }
    return pid;
}

// With a wait, a stopped process can end: after a signal other than STOP, TSTP, TTIN, TTOU,
// CONT or 0 it is sent CONT, and the document says so; after one of those it is not.
TEST(Wait, StoppedProcessesAreContinued)
{
    expect_nothing_amiss([] {
        Findings f;
        for (const char *way : ways) {
            std::string name = unique("-st"), w = std::string(way) + ": ";
            pid_t child = start_stopped(name);
            std::string id = std::to_string(child);
            RunResult r = run_tyvar("kill", {"--wait=5", "--json", id}, {.env = env_for(way, {child})});
            f.expect(w + "kill --wait", std::to_string(r.status) + (r.out.find(",\"sent\":[],\"continued\":true}") !=
                                                                      std::string::npos ? " continued" : " " + r.out),
                     "0 continued");
            f.expect(w + "kill --wait: the child", state_of(child), "exited 3");

            child = start_stopped(name);
            r = run_tyvar("tyvar", {"--wait=5", "-c", name}, {.env = env_for(way, {child})});
            f.expect(w + "tyvar --wait", outcome(r), "status 0, out [], err []");
            f.expect(w + "tyvar --wait: the child", state_of(child), "exited 3");

            // A later step's signal continues it too.
            child = start_stopped(name);
            r = run_tyvar("tyvar", {"--json", "--wait=0.2/TERM/5", "-STOP", "-c", name}, {.env = env_for(way, {child})});
            f.expect(w + "tyvar -STOP --wait=0.2/TERM/5", std::to_string(r.status) +
                         (r.out.find("\"sent\":[{\"signal\":\"TERM\",\"at\":") != std::string::npos &&
                                  r.out.find(",\"continued\":true}") != std::string::npos ? " continued" : " " + r.out),
                     "0 continued");
            f.expect(w + "the later step's child", state_of(child), "exited 3");

            // After a signal that leaves it stopped, no CONT.
            child = start_stopped(name);
            r = run_tyvar("tyvar", {"--json", "--wait=0.2", "-TSTP", "-c", name}, {.env = env_for(way, {child})});
            f.expect(w + "tyvar -TSTP", std::to_string(r.status) + (r.out.find("continued") == std::string::npos ? " stopped" : " " + r.out),
                     "1 stopped");
            std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
            f.expect(w + "the child left stopped", stat.substr(stat.rfind(')') + 2, 1), "T");
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        return f.text;
    });
}

// A process has ended when all its threads have: a zombie nobody reaps has; a leader that is a
// zombie while another thread of it runs has not.
TEST(Wait, ZombiesAndLingeringThreads)
{
    expect_nothing_amiss([] {
        Findings f;
        for (const char *way : ways) {
            std::string zombie_name = unique("-zo"), lingering = unique("-th"), w = std::string(way) + ": ";
            // The zombie's parent runs a program that never reaps it.
            int ids[2];
            if (pipe(ids) != 0)
                return std::string("pipe");
            pid_t parent = fork();
            if (parent == 0) {
                pid_t zombie = start_term_reporter(zombie_name, -1);
                if (write(ids[1], &zombie, sizeof zombie) != sizeof zombie)
                    _exit(1);
                execl("/bin/sleep", "sleep", "600", (char *)nullptr);
                _exit(127);
            }
            pid_t zombie = 0;
            if (read(ids[0], &zombie, sizeof zombie) != sizeof zombie)
                return std::string("no zombie");
            close(ids[0]);
            close(ids[1]);
            std::vector<std::string> env = env_for(way, {zombie});
            f.expect(w + "tyvar -KILL --wait=20 on the unreaped",
                     outcome(run_tyvar("tyvar", {"-KILL", "--wait=20", "-c", zombie_name}, {.env = env})),
                     "status 0, out [], err []");
            f.expect(w + "it is a zombie", read_file("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") != std::string::npos ? "yes" : "no", "yes");
            f.expect(w + "kill --wait=20 on the zombie",
                     outcome(run_tyvar("kill", {"-0", "--wait=20", std::to_string(zombie)}, {.env = env})),
                     "status 0, out [], err []");
            kill(parent, SIGKILL);
            waitpid(parent, nullptr, 0);

            pid_t leader = fork();
            if (leader == 0) {
                setsid();
                prctl(PR_SET_NAME, lingering.c_str());
                pthread_t thread;
                pthread_create(&thread, nullptr, [](void *) -> void * { for (;;) pause(); }, nullptr);
                syscall(SYS_exit, 0); // this thread alone, without unwinding into the test framework
                _exit(1);
            }
            await_name(leader, lingering);
            for (int i = 0; i < 5000 && read_file("/proc/" + std::to_string(leader) + "/stat").find(") Z ") == std::string::npos; ++i)
                usleep(1000);
            env = env_for(way, {leader});
            f.expect(w + "tyvar -0 -w --wait=0.3 on a zombie leader",
                     outcome(run_tyvar("tyvar", {"-0", "-w", "--wait=0.3", "-c", lingering}, {.env = env})),
                     "status 1, out [], err [" + process_line(owner_of(leader), leader, lingering) + "   still running\n]");
            f.expect(w + "kill -0 --wait=0.3 on a zombie leader",
                     outcome(run_tyvar("kill", {"-0", "--wait=0.3", std::to_string(leader)}, {.env = env})),
                     "status 1, out [], err []");
            kill(leader, SIGKILL);
            waitpid(leader, nullptr, 0);
        }
        return f.text;
    });
}

// While the program waits (stopped, so that it cannot look in between), the process it
// signalled ends and a new one of the same name gets its ID: the wait ends, and the new process
// gets no signal of the schedule.
TEST(Wait, ReusedIdIsNeitherWaitedForNorSignalled)
{
    expect_nothing_amiss([] {
        Findings f;
        for (const char *way : ways)
            for (const char *personality : {"tyvar", "kill"}) {
                std::string name = unique("-re"), w = std::string(way) + ", " + personality + ": ";
                int report[2];
                if (pipe2(report, O_CLOEXEC) != 0)
                    return std::string("pipe");
                pid_t first = start_term_reporter(name, report[1]);
                std::vector<std::string> args{"--wait=0.3/KILL/20"};
                args.push_back(std::string(personality) == "kill" ? std::to_string(first) : "-c" + name);
                std::vector<std::string> env = env_for(way, {first});
                args.insert(args.begin(), personality);
                Started started = start_program(TYVAR_BIN, args, {.env = env});
                pid_t tool = started.pid;
                struct pollfd p = {report[0], POLLIN, 0};
                char byte;
                if (poll(&p, 1, 20000) != 1 || read(report[0], &byte, 1) != 1) {
                    f.text += w + "the first TERM never came\n";
                    continue;
                }
                kill(tool, SIGSTOP);
                kill(first, SIGKILL);
                waitpid(first, nullptr, 0);
                write_file_as_is("/proc/sys/kernel/ns_last_pid", std::to_string(first - 1));
                pid_t second = start_term_reporter(name, report[1]);
                kill(tool, SIGCONT);
                if (second != first) {
                    f.text += w + "the ID was not reused\n";
                    kill(second, SIGKILL);
                    wait_status(tool);
                    continue;
                }
                f.expect(w + "outcome", outcome(finish_program(started)), "status 0, out [], err []");
                f.expect(w + "the new process", state_of(second), "alive");
                kill(second, SIGKILL);
                waitpid(second, nullptr, 0);
                close(report[0]);
                close(report[1]);
            }
        return f.text;
    });
}

// 1500 processes that ignore TERM, under an open-file limit of 1024 that cannot be raised: each
// is still watched, and each gets the schedule's KILL.
TEST(Wait, ManyProcessesUnderALowOpenFileLimit)
{
    expect_nothing_amiss([] {
        Findings f;
        for (const char *way : ways) {
            std::string name = unique("-ma"), w = std::string(way) + ": ";
            std::string link = temp_dir() + "/" + name;
            if (symlink("/bin/sleep", link.c_str()) != 0)
                return std::string("symlink");
            std::vector<pid_t> children;
            for (int i = 0; i < 1500; ++i)
                children.push_back(spawn_program(link, {name, "600"}, [] { signal(SIGTERM, SIG_IGN); }));
            RunOptions options{.env = env_for(way, children)};
            options.in_child = [] {
                struct rlimit limit = {1024, 1024};
                setrlimit(RLIMIT_NOFILE, &limit);
            };
            f.expect(w + "tyvar", outcome(run_tyvar("tyvar", {"--wait=0.5/KILL/60", "-c", name}, options)),
                     "status 0, out [], err []");
            int killed = 0;
            for (pid_t child : children)
                killed += state_of(child) == "ended by 9";
            f.expect(w + "ended by KILL", std::to_string(killed), "1500");
        }
        return f.text;
    });
}

// Sends that fail: one that fails because the process had just ended does not count; any
// other does, with its failure line under -w. Nothing real is sent here.
TEST(Wait, FailedSends)
{
    std::string name = unique("-fs");
    pid_t child = spawn_named(name);
    struct passwd *pw = getpwuid(geteuid());
    std::string line = process_line(pw != nullptr ? pw->pw_name : std::to_string(geteuid()), child, name);
    Recording rec = recorder({}, EPERM);
    RunResult r = run_tyvar("tyvar", {"-w", "--wait=20", "-c", name}, {.env = rec.env});
    EXPECT_EQ(outcome(r), "status 1, out [], err [" + line + "   Operation not permitted\n]");
    rec = recorder({}, ESRCH);
    r = run_tyvar("tyvar", {"-w", "--wait=20", "-c", name}, {.env = rec.env});
    EXPECT_EQ(outcome(r), "status 0, out [], err [" + line + "   No such process\n]");
    EXPECT_EQ(rec.calls().back(), "kill " + std::to_string(child) + " 15");
    r = run_tyvar("tyvar", {"-n", "--wait=20", "-c", name});
    EXPECT_EQ(outcome(r), "status 0, out [" + std::to_string(child) + "\n], err []");
}

// With every descriptor taken, a /proc file that cannot be opened is trouble of the machine,
// not a process that has gone: its message and status 1, and nothing after it.
TEST(Wait, MachineTroubleIsNotNoSuchProcess)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int limit;
        std::string err;
    } cases[] = {
        {"tyvar", {"-nc", "kw-nothere"}, 4, "tyvar: /proc/1/comm: Too many open files\n"},
        {"tyvar", {"-nw", "1"}, 4, "tyvar: /proc/1/comm: Too many open files\n"},
        {"tyvar", {"-n", "?"}, 4, "tyvar: /proc/1/stat: Too many open files\n"},
        {"tyvar", {"-u", "root", "--wait"}, 4, "tyvar: /proc/1/comm: Too many open files\n"},
        {"tezzo", {"-nc", "kw-nothere"}, 4, "tezzo: /proc/1/comm: Too many open files\n"},
        {"tezzo", {"+5", "-wp", "1"}, 4, "tezzo: /proc/1/comm: Too many open files\n"},
    };
    for (const Case &c : cases) {
        // The leak check at exit needs descriptors of its own.
        RunOptions options{.env = {"ASAN_OPTIONS=detect_leaks=0"}, .own_pid_namespace = true};
        int limit = c.limit;
        options.in_child = [limit] {
            close_range(3, ~0u, 0);
            struct rlimit l = {(rlim_t)limit, (rlim_t)limit};
            setrlimit(RLIMIT_NOFILE, &l);
        };
        RunResult r = run_tyvar(c.name, c.args, options);
        if (r.status == 125)
            GTEST_SKIP() << "this machine refuses a user or PID namespace";
        std::string shown = c.name;
        for (const std::string &arg : c.args)
            shown += " " + arg;
        EXPECT_EQ(outcome(r), "status 1, out [], err [" + c.err + "]") << shown << ", limit " << c.limit;
    }
}

// A process signalled where neither a descriptor nor /proc can show it is never taken for
// ended: status 1 once the schedule is over (at once without one). Nothing real is sent here:
// the made-up /proc has no stat file for it, and the recorder refuses descriptors.
TEST(Wait, WhatCannotBeWatchedIsNotEnded)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"kill", {"--wait=0.3", "7"}},
        {"kill", {"--wait", "7"}},
        {"kill", {"--wait=0.2/KILL/0.2", "7"}},
        {"tyvar", {"--wait=0.3", "-c", "kunwatched"}},
        {"tyvar", {"--wait", "-c", "kunwatched"}},
    };
    for (const Case &c : cases) {
        Recording rec = recorder();
        rec.env.push_back("REC_PIDFD_ERRNO=" + std::to_string(ENOSYS));
        RunResult r = run_tyvar(c.name, c.args,
                                {.env = rec.env, .use_fake_proc = true, .fake_proc = {{"7", "-"}},
                                 .fake_proc_files = {{"7/comm", "kunwatched\n"}}});
        std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(outcome(r), "status 1, out [], err []") << c.name << " " << shown;
        // One signal: a process that cannot be told from a later holder of its ID gets no more.
        std::vector<std::string> sends;
        for (const std::string &call : rec.calls())
            if (call.starts_with("kill "))
                sends.push_back(call);
        EXPECT_EQ(sends, std::vector<std::string>{"kill 7 15"}) << c.name << " " << shown;
    }
}

// kill --wait never waits for itself; an ID given twice (as 12 and 012 alike) names one
// process, signalled once per step and waited for once.
TEST(Wait, KillItselfAndRepeatedIds)
{
    RunResult r = run_program("/bin/sh", {"sh", "-c", "exec " + std::string(TYVAR_BIN).replace(std::string(TYVAR_BIN).rfind('/') + 1, std::string::npos, "kill") + " -0 --wait $$"});
    EXPECT_EQ(outcome(r), "status 1, out [], err [ERROR: --wait cannot wait for this process itself.\n" +
                              std::string(kill_usage) + "]");
    expect_nothing_amiss([] {
        Findings f;
        for (const char *way : ways) {
            std::string w = std::string(way) + ": ";
            pid_t child = start_ignoring_term(unique("-rp"));
            Recording rec = recorder({child});
            if (std::string(way) == ways[1])
                rec.env.push_back("REC_PIDFD_ERRNO=" + std::to_string(ENOSYS));
            std::string id = std::to_string(child);
            f.expect(w + "kill --wait=0.3/KILL/20 P 0P P",
                     outcome(run_tyvar("kill", {"--wait=0.3/KILL/20", id, "0" + id, id}, {.env = rec.env})),
                     "status 0, out [], err []");
            std::string calls;
            for (const std::string &call : rec.calls())
                calls += call + ";";
            f.expect(w + "the sends", calls, "kill " + id + " 15;kill " + id + " 9;");
            f.expect(w + "the child", state_of(child), "ended by 9");
        }
        return f.text;
    });
}

} // namespace
