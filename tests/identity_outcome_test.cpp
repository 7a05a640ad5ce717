// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// PID:INODE, the identity no reuse of an ID can fool, and the lines that tell how each process
// waited for ended: real children in PID namespaces of the test's own, with process descriptors
// and with the recorder refusing them.
#include "findings.h"
#include "harness.h"
#include "patterns.h"
#include "texts.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// The end of a status as the outcome line tells it.
std::string told(int raw)
{
    if (WIFEXITED(raw))
        return ": exit status " + std::to_string(WEXITSTATUS(raw));
    const char *name = WTERMSIG(raw) == SIGTERM ? "TERM" : WTERMSIG(raw) == SIGKILL ? "KILL"
                       : WTERMSIG(raw) == SIGABRT ? "ABRT" : "?";
    return std::string(": killed by ") + name + (WCOREDUMP(raw) ? ", core dumped" : "");
}

std::vector<std::string> refusing_descriptors(const std::vector<pid_t> &allowed)
{
    Recording rec = recorder(allowed);
    rec.env.push_back("REC_PIDFD_ERRNO=" + std::to_string(ENOSYS));
    return rec.env;
}

// Texts with a colon that are no PID:INODE: garbage, with nothing sent.
TEST(Identity, GarbageForms)
{
    for (const char *text : {"1:", ":5", "1:x", "1:2:3", "0:5", "1:123456789012345678901", "1:18446744073709551616",
                             "1:+5", "1: 5", "1:-5", "x:5", "-1:5", "+1:5", " 1:5", "01:5", "1:05", "1:0", "1:00",
                             "2147483648:5", "1:5 ", "1 :5"}) {
        Recording rec = recorder();
        RunResult r = run_tyvar("kill", {"-s", "0", text}, {.env = rec.env});
        EXPECT_EQ(outcome(r), "status 1, out [], err [ERROR: garbage process ID \"" + std::string(text) + "\".\n" +
                                  kill_usage + "]");
        EXPECT_EQ(rec.calls(), std::vector<std::string>{}) << text;
    }
    // The largest identity is one; no process 1 of this identity is reached.
    Recording rec = recorder();
    RunResult r = run_tyvar("kill", {"-0", "1:18446744073709551615"}, {.env = rec.env});
    EXPECT_EQ(outcome(r), "status 1, out [], err []");
    EXPECT_EQ(rec.calls(), std::vector<std::string>{});
    r = run_tyvar("kill", {"-0", "2147483647:1"}, {.env = recorder().env});
    EXPECT_EQ(outcome(r), "status 1, out [], err []");
}

// The right identity reaches the process; a wrong one, or one whose ID has passed to another
// process, reaches nothing; tyvar -n --inode gives what kill takes.
TEST(Identity, NamesExactlyOneProcess)
{
    expect_nothing_amiss([] {
        Findings f;
        std::string name = "ki" + std::to_string(getpid() % 100000);
        pid_t a = start_child(name, "die");
        std::string id = std::to_string(a), inode = identity(a);
        f.expect("wrong identity", outcome(run_tyvar("kill", {id + ":" + std::to_string(std::stoull(inode) + 1)})),
                 "status 1, out [], err []");
        f.expect("the process after a wrong identity", state_of(a), "alive");
        f.expect("tyvar -n --inode", outcome(run_tyvar("tyvar", {"--inode", "-c", name, "-n"})),
                 "status 0, out [" + id + ":" + inode + "\n], err []");
        f.expect("tezzo -n --inode", outcome(run_tyvar("tezzo", {"-n", "--inode", "-c", name})),
                 "status 0, out [" + id + ":" + inode + "\n], err []");
        f.expect("-v --inode changes nothing", outcome(run_tyvar("tyvar", {"-0", "-v", "--inode", "-c", name})).find(id) !=
                                                       std::string::npos ? "has the line" : "no line", "has the line");
        f.expect("the right identity", outcome(run_tyvar("kill", {id + ":" + inode})), "status 0, out [], err []");
        int raw = 0;
        waitpid(a, &raw, 0);
        f.expect("the process after the right identity", told(raw), ": killed by TERM");

        // The ID passes to a new process: the old identity reaches nothing.
        pid_t b = start_child(name, "die");
        std::string old = std::to_string(b) + ":" + identity(b);
        kill(b, SIGKILL);
        waitpid(b, nullptr, 0);
        write_file_as_is("/proc/sys/kernel/ns_last_pid", std::to_string(b - 1));
        pid_t c = start_child(name, "die");
        if (c != b)
            f.text += "the ID was not reused\n";
        f.expect("an identity whose ID was reused", outcome(run_tyvar("kill", {old})), "status 1, out [], err []");
        f.expect("kill --wait on it", outcome(run_tyvar("kill", {"--wait=5", old})), "status 1, out [], err []");
        f.expect("the new holder of the ID", state_of(c), "alive");

        // A line of tyvar -n --inode, fed back to kill --wait.
        std::string line = run_tyvar("tyvar", {"--inode", "-c", name, "-n"}).out;
        line = line.substr(0, line.find('\n'));
        f.expect("kill --wait on a line of tyvar -n --inode", outcome(run_tyvar("kill", {"-KILL", "--wait=5", line})),
                 "status 0, out [], err []");
        f.expect("its process", state_of(c), "ended by 9");
        return f.text;
    });
}

// A plain ID and one with an identity are kept apart: the plain one is signalled and waited for,
// a wrong identity is not found, and no process that was not seen to end is told as ended.
TEST(Identity, PlainAndIdentifiedKeptApart)
{
    expect_nothing_amiss([] {
        Findings f;
        pid_t a = start_child("kj" + std::to_string(getpid() % 100000), "exit 3");
        std::string id = std::to_string(a), inode = identity(a), wrong = std::to_string(std::stoull(inode) + 1);
        RunResult r = run_tyvar("kill", {"--wait=5", "--json", id, id + ":" + wrong});
        std::string how = replaced(r.out, "\"how\":(\\{[^}]*\\}|null)", "\"how\":H");
        f.expect("kill --wait PID PID:INODE", outcome({how, r.err, r.status}),
                 outcome({"{\"version\":1,\"signal\":\"TERM\",\"processes\":[{\"pid\":" + id + ",\"inode\":" + inode +
                              ",\"result\":\"done\",\"error\":null,\"ended\":true,\"how\":H,\"sent\":[]},{\"pid\":" + id +
                              ",\"inode\":" + wrong + ",\"result\":\"failed\",\"error\":\"No such process\","
                              "\"ended\":false,\"how\":H,\"sent\":[]}]}\n",
                          "", 1}));
        f.expect("the process of the plain ID", state_of(a), "exited 3");
        return f.text;
    });
}

// Where process descriptors are refused, identities cannot be asked for: nothing is done.
TEST(Identity, RefusedWithoutDescriptors)
{
    pid_t child = spawn_named("kn" + std::to_string(getpid() % 100000));
    std::string text = std::to_string(child) + ":12345";
    std::vector<std::string> env = refusing_descriptors({child});
    Recording rec = recorder({child});
    rec.env = env;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{{text}, {"--wait=5", "1", text}}) {
        RunResult r = run_tyvar("kill", args, {.env = env});
        EXPECT_EQ(outcome(r), "status 1, out [], err [ERROR: process IDs with an inode need Linux 6.9 or later (\"" +
                                  text + "\").\n" + kill_usage + "]");
    }
    RunResult r = run_tyvar("tyvar", {"-n", "--inode", "-p", std::to_string(child)}, {.env = env});
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "ERROR: process IDs with an inode need Linux 6.9 or later (\"--inode\").\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(state_of(child), "alive");
}

// How each process waited for ended: an exit status, a signal (with a core dump where the
// kernel says so), also for a zombie nobody reaps and for a process its own parent reaped.
TEST(Outcome, HowEachProcessEnded)
{
    expect_nothing_amiss([] {
        Findings f;
        for (bool descriptors : {true, false}) {
            std::string w = descriptors ? "descriptors: " : "without descriptors: ";
            struct Case {
                const char *mode;
                const char *schedule;
            } cases[] = {{"exit 0", "--wait=5"}, {"exit 3", "--wait=5"}, {"die", "--wait=5"},
                         {"ignore", "--wait=0.2/KILL/5"}, {"abort", "--wait=5"}};
            for (const Case &c : cases) {
                pid_t child = start_child("ko" + std::to_string(getpid() % 1000), c.mode);
                std::string id = std::to_string(child);
                std::vector<std::string> env = descriptors ? recorder({child}).env : refusing_descriptors({child});
                RunResult r = run_tyvar("kill", {c.schedule, "--outcome", id}, {.env = env});
                int raw = 0;
                waitpid(child, &raw, 0);
                std::string expected = "status 0, out [" + id + " ended" + told(raw) + "\n], err []";
#ifdef KELPA_EMULATED
                if (outcome(r) == "status 0, out [" + id + " ended\n], err []")
                    continue; // under emulation a zombie's start may not be checked
#endif
                f.expect(w + "kill " + c.mode, outcome(r), expected);
            }
            // tyvar names the command too.
            std::string name = "kt" + std::to_string(getpid() % 1000);
            pid_t child = start_child(name, "exit 4");
            std::vector<std::string> env = descriptors ? recorder({child}).env : refusing_descriptors({child});
            RunResult r = run_tyvar("tyvar", {"--wait=5", "--outcome", "-c", name}, {.env = env});
            waitpid(child, nullptr, 0);
            std::string id = std::to_string(child);
#ifdef KELPA_EMULATED
            if (outcome(r) != "status 0, out [" + id + " (" + name + ") ended\n], err []")
#endif
                f.expect(w + "tyvar", outcome(r), "status 0, out [" + id + " (" + name + ") ended: exit status 4\n], err []");

            // A zombie nobody reaps: its exit code from its stat line.
            pid_t zombie = start_child(name, "exit 7");
            kill(zombie, SIGTERM);
            for (int i = 0; i < 5000 && read_file("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") == std::string::npos; ++i)
                usleep(1000);
            env = descriptors ? recorder({zombie}).env : refusing_descriptors({zombie});
            r = run_tyvar("kill", {"-0", "--wait=5", "--outcome", std::to_string(zombie)}, {.env = env});
            std::string zid = std::to_string(zombie);
#ifdef KELPA_EMULATED
            if (outcome(r) != "status 0, out [" + zid + " ended\n], err []")
#endif
                f.expect(w + "a zombie", outcome(r), "status 0, out [" + zid + " ended: exit status 7\n], err []");
            waitpid(zombie, nullptr, 0);
        }

        // A process its own parent reaps at once: the status from the descriptor, where the
        // kernel keeps it for a reaped process (Linux 6.15).
        int ids[2];
        if (pipe(ids) != 0)
            return std::string("pipe");
        pid_t parent = fork();
        if (parent == 0) {
            pid_t child = start_child("kr" + std::to_string(getpid() % 1000), "exit 5");
            if (write(ids[1], &child, sizeof child) != sizeof child)
                _exit(1);
            waitpid(child, nullptr, 0);
            _exit(0);
        }
        pid_t reaped = 0;
        if (read(ids[0], &reaped, sizeof reaped) != sizeof reaped)
            return std::string("no child");
        RunResult r = run_tyvar("kill", {"--wait=5", "--outcome", std::to_string(reaped)}, {.env = recorder({reaped}).env});
        waitpid(parent, nullptr, 0);
        std::string rid = std::to_string(reaped);
#ifdef KELPA_EMULATED
        f.expect("reaped by its parent, under emulation", outcome(r) == "status 0, out [" + rid + " ended\n], err []" ||
                 outcome(r) == "status 0, out [" + rid + " ended: exit status 5\n], err []" ? "ok" : outcome(r), "ok");
#else
        f.expect("reaped by its parent", outcome(r), "status 0, out [" + rid + " ended: exit status 5\n], err []");
#endif
        return f.text;
    });
}

} // namespace
