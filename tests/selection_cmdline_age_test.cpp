// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Selecting by the whole command line and by age: real children with chosen argument lists in a
// PID namespace of the test's own, kernel threads through the recorder, and ages through made-up
// stat lines and a made-up /proc/uptime in a /proc of the test's own.
#include "findings.h"
#include "harness.h"

#include <errno.h>
#include <signal.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

// The letters of the processes whose IDs the text lists a line each ("-" for an ID of none
// of them), sorted.
std::string letters(const std::string &ids, const std::map<std::string, char> &names)
{
    std::string found;
    for (const std::string &id : lines_of(ids)) {
        auto it = names.find(id);
        found += it != names.end() ? it->second : '-';
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Waits until the shell sh has started its sleep: until then a fork of the shell, not yet
// replaced, carries the shell's command line too.
void wait_for_sleep_under(pid_t sh)
{
    std::string children = "/proc/" + std::to_string(sh) + "/task/" + std::to_string(sh) + "/children";
    for (int tries = 0; tries < 2000; ++tries) {
        std::string kids = read_file(children);
        if (!kids.empty() && read_file("/proc/" + std::to_string(std::stoi(kids)) + "/comm") == "sleep\n")
            return;
        usleep(5000);
    }
}

// Children of sleep started through a link named kcl, with chosen arguments: a pattern tells
// them apart by an argument, by anchors against the joined text, by an argument with blanks;
// a zombie and the program itself never match.
TEST(CommandLine, SelectsByTheWholeCommandLine)
{
    expect_nothing_amiss([] {
        std::string report;
        std::string dir = temp_dir(), link = dir + "/kcl";
        if (symlink("/bin/sleep", link.c_str()) != 0)
            return std::string("symlink");
        std::map<std::string, char> names;
        pid_t a = spawn_program(link, {"kcl", "600"});
        pid_t b = spawn_program(link, {"kcl", "599", "1"});
        pid_t c = spawn_program(link, {"kcl worker --queue=mail", "600"});
        pid_t zombie = spawn_program(link, {"kcl", "600"});
        kill(zombie, SIGKILL);
        siginfo_t ended;
        waitid(P_PID, (id_t)zombie, &ended, WNOWAIT | WEXITED); // ended, left unreaped
        names[std::to_string(a)] = 'A';
        names[std::to_string(b)] = 'B';
        names[std::to_string(c)] = 'C';
        names[std::to_string(zombie)] = 'Z';

        struct Case {
            std::vector<std::string> args;
            std::string selected;
        } cases[] = {
            {{"--cmdline=^kcl 600$"}, "A"},
            {{"--cmdline=599 1$"}, "B"},
            {{"--cmdline=kcl"}, "ABC"},
            {{"--cmdline=queue=mail"}, "C"},
            {{"--cmdline=^kcl worker --queue=mail 600$"}, "C"},
            {{"--cmdline=^600"}, ""},
            {{"--cmdline=kcl  600"}, ""},
            {{"--cmdline=^kcl 600$", "--cmdline=599"}, "AB"},
            {{"-c", "kcl", "--cmdline=600$"}, "AC"},
            {{"--cmdline=600$", "-c", "other"}, ""},
            {{"-u", "root", "--cmdline=600$"}, "AC"},
            {{"--cmdline=(worker|599)"}, "BC"},
        };
        for (const Case &k : cases) {
            std::vector<std::string> args = k.args;
            args.push_back("-n"); // last: the argument after a cluster is always a criterion
            RunResult r = run_tyvar("tyvar", args);
            std::string got = letters(r.out, names) + " status " + std::to_string(r.status) + " " + r.err;
            if (got != k.selected + " status 0 ")
                report += testing::PrintToString(k.args) + ": got " + got + ", expected " + k.selected + "\n";
        }

        // Acting: only the process that matched gets the priority, and the signal.
        RunResult r = run_tyvar("tezzo", {"+5", "-v", "--cmdline=^kcl 600$"});
        errno = 0;
        std::string nice = std::to_string(getpriority(PRIO_PROCESS, a)) + std::to_string(getpriority(PRIO_PROCESS, b)) +
                           std::to_string(getpriority(PRIO_PROCESS, c));
        if (nice != "500" || r.status != 0 || !r.out.ends_with("kcl             \n") || lines_of(r.out).size() != 1)
            report += "tezzo +5 -v: nice values " + nice + ", output [" + r.out + r.err + "]\n";
        r = run_tyvar("tyvar", {"-KILL", "--cmdline=599 1$"});
        if (r.status != 0 || wait_status(b) != 128 + SIGKILL || waitpid(a, nullptr, WNOHANG) != 0 ||
            waitpid(c, nullptr, WNOHANG) != 0)
            report += "tyvar -KILL reached other processes than B, or not B\n";
        return report;
    });
}

// The whole command line, however long, is searched, without the NUL bytes that pad its end:
// '$' anchors after the last real character. Children of sh through a link named kpad.
TEST(CommandLine, WholeLineWithoutPadding)
{
    expect_nothing_amiss([] {
        std::string report, link = temp_dir() + "/kpad";
        if (symlink("/bin/sh", link.c_str()) != 0)
            return std::string("symlink");
        // "; :" keeps sh from replacing itself with sleep, so its arguments stay in view.
        pid_t padded = spawn_program(link, {"kpad", "-c", "sleep 600; :", "kpad", "a", "", ""});
        pid_t longer = spawn_program(link, {"kpad", "-c", "sleep 600; :", "kpad", std::string(100 * 1024, 'a'), "TAIL"});
        wait_for_sleep_under(padded);
        wait_for_sleep_under(longer);
        std::map<std::string, char> names{{std::to_string(padded), 'P'}, {std::to_string(longer), 'L'}};
        struct Case {
            std::string pattern;
            std::string selected;
        } cases[] = {
            {": kpad a$", "P"},
            {": kpad a+$", "P"},
            {": kpad a+ TAIL$", "L"},
            {"^kpad -c sleep 600; : kpad a+ TAIL$", "L"},
            {": kpad a{4000,}$", ""},
            {"^kpad -c sleep 600; : kpad a", "LP"},
        };
        for (const Case &k : cases) {
            RunResult r = run_tyvar("tyvar", {"--cmdline=" + k.pattern, "-n"});
            std::string got = letters(r.out, names) + " status " + std::to_string(r.status) + " " + r.err;
            if (got != k.selected + " status 0 ")
                report += k.pattern + ": got " + got + ", expected " + k.selected + "\n";
        }
        return report;
    });
}

// The programs that started tyvar (a shell, timeout) hold its pattern in their command lines by
// construction: a pattern never selects them, while the target gets its real TERM.
TEST(CommandLine, NeverTheProgramsThatStartedIt)
{
    expect_nothing_amiss([] {
        std::string report, marker = "kwrap" + std::to_string(getpid() % 100000);
        std::string link = temp_dir() + "/kwt";
        if (symlink("/bin/sh", link.c_str()) != 0)
            return std::string("symlink");
        const std::string tyvar = TYVAR_BIN;
        struct Wrapper {
            std::string name;
            std::vector<std::string> argv;
            std::string out;
        } wrappers[] = {
            {"sh", {"/bin/sh", "-c", tyvar + " -TERM --cmdline=" + marker + "; echo status $?"}, "status 0\n"},
            {"timeout", {"timeout", "30", tyvar, "--wait=5/KILL/1", "--cmdline=" + marker}, ""},
            {"sh and timeout", {"/bin/sh", "-c", "timeout 30 " + tyvar + " --wait=5 --cmdline=" + marker + "; echo status $?"},
             "status 0\n"},
        };
        for (const Wrapper &w : wrappers) {
            pid_t target = spawn_program(link, {"kwt", "-c", "sleep 600; :", marker});
            std::string program = w.argv[0][0] == '/' ? w.argv[0] : "/usr/bin/" + w.argv[0];
            RunResult r = run_program(program, w.argv);
            std::string got = "status " + std::to_string(r.status) + ", out [" + r.out + "], err [" + r.err + "]";
            if (got != "status 0, out [" + w.out + "], err []")
                report += w.name + ": " + got + "\n";
            usleep(100000);
            int raw = 0;
            if (waitpid(target, &raw, WNOHANG) != target) {
                report += w.name + ": the target was not ended\n";
                kill(target, SIGKILL);
                waitpid(target, &raw, 0);
            } else if (exit_code_of(raw) != 128 + SIGTERM) {
                report += w.name + ": the target ended with " + std::to_string(exit_code_of(raw)) + "\n";
            }
        }
        return report;
    });
}

// Kernel threads have no command line: even a pattern that matches any character leaves them out.
// All of the machine's processes are probed here, so only through the recorder.
TEST(CommandLine, KernelThreadsNeverMatch)
{
    std::vector<std::string> threads;
    // A kernel thread: the flag PF_KTHREAD (0x00200000) in field 9 of its stat line.
    for (int pid = 1; pid < 4096 && threads.size() < 5; ++pid) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < stat.size() && fields.size() < 7) {
            size_t end = stat.find(' ', at);
            fields.push_back(stat.substr(at, end - at));
            at = end == std::string::npos ? stat.size() : end + 1;
        }
        if (fields.size() == 7 && (std::stoul(fields[6]) & 0x00200000) != 0)
            threads.push_back(std::to_string(pid));
    }
    if (threads.empty())
        GTEST_SKIP() << "no kernel thread is visible here";
    // A quiet machine may hold no process but the test's own ancestors, which never match.
    pid_t own = spawn_named("kthreadmate");
    Recording rec = recorder();
    RunResult r = run_tyvar("tyvar", {"-n", "--cmdline=."}, {.env = rec.env});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> ids = lines_of(r.out);
    EXPECT_FALSE(ids.empty());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::to_string(own)), 1);
    for (const std::string &thread : threads)
        EXPECT_EQ(std::count(ids.begin(), ids.end(), thread), 0) << "kernel thread " << thread;
}

// A process whose main thread has ended (its own command-line file reads empty then) while
// another thread runs: its command line is read from that thread, for patterns and the document.
TEST(CommandLine, ProcessWhoseMainThreadHasEnded)
{
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        pthread_t thread;
        pthread_create(&thread, nullptr, [](void *) -> void * {
            for (;;)
                pause();
        }, nullptr);
        syscall(SYS_exit, 0); // the main thread alone
    }
    std::string id = std::to_string(child), own = read_file("/proc/self/cmdline");
    for (int i = 0; i < 5000 && read_file("/proc/" + id + "/cmdline") != ""; ++i)
        usleep(1000);
    if (read_file("/proc/" + id + "/cmdline") != "") {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        GTEST_SKIP() << "this machine does not leave a process without its main thread";
    }
    // The child's command line is the test's own: its program's name as the pattern.
    std::string program = own.substr(0, own.find('\0'));
    program = program.substr(program.rfind('/') + 1);
    RunResult r = run_tyvar("tyvar", {"-p", id, "-n", "--cmdline=" + program});
    EXPECT_EQ(r.out, id + "\n");
    EXPECT_EQ(r.status, 0);
    // (Under a user-mode emulator the kernel's command line starts with the emulator's own.)
    r = run_tyvar("tyvar", {"-p", id, "-n", "--json"});
    size_t at = r.out.find("\"cmdline\":\"");
    std::string cmdline = at == std::string::npos ? "" : r.out.substr(at, r.out.find("\",\"", at) - at);
    EXPECT_NE(cmdline.find(own.substr(0, own.find('\0'))), std::string::npos) << r.out;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// The made-up machine for ages: /proc/uptime says 100000 s since boot, and each process's stat
// line gives its start in clock ticks, some with the start past the first 127 bytes.
class Age : public testing::Test {
protected:
    void SetUp() override
    {
        if (!namespaces_available())
            GTEST_SKIP() << "no user or mount namespaces here";
    }

    // A stat line with start ticks in field 22; wide makes fields 10 to 17 long.
    static std::string stat_line(int pid, int64_t start, bool wide = false)
    {
        return fake_stat_line(pid, "kage", "0", start, wide);
    }

    // The IDs tyvar -n selects with args, sorted, on processes started these many ticks
    // before the made-up uptime (pid 100 + index).
    static std::vector<std::string> select(const std::vector<std::string> &args, const std::vector<int64_t> &ages,
                                           bool wide = false)
    {
        int64_t hz = sysconf(_SC_CLK_TCK), now = 100000 * hz;
        std::vector<FakeProcess> procs;
        for (size_t i = 0; i < ages.size(); ++i)
            procs.push_back({std::to_string(100 + i), stat_line(100 + (int)i, now - ages[i], wide), 0});
        Recording rec = recorder();
        std::vector<std::string> argv = args;
        argv.push_back("-n");
        RunResult r = run_tyvar("tyvar", argv,
                                {.env = rec.env, .use_fake_proc = true, .fake_proc = procs,
                                 .fake_proc_files = {{"uptime", "100000.00 190000.00\n"}}});
        EXPECT_EQ(r.err, "") << testing::PrintToString(args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        std::vector<std::string> ids = lines_of(r.out);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

using Ids = std::vector<std::string>;

TEST_F(Age, OlderYoungerAndAWindow)
{
    int64_t hz = sysconf(_SC_CLK_TCK), minute = 60 * hz;
    // Ten minutes old, a tick more, a tick less; a minute old; just started.
    std::vector<int64_t> ages{10 * minute, 10 * minute + 1, 10 * minute - 1, minute, 0};
    EXPECT_EQ(select({"--older=10m"}, ages), (Ids{"101"}));
    EXPECT_EQ(select({"--younger=10m"}, ages), (Ids{"102", "103", "104"}));
    EXPECT_EQ(select({"--older=59", "--younger=600"}, ages), (Ids{"102", "103"}));
    EXPECT_EQ(select({"--older=1m", "--younger=10m"}, ages), (Ids{"102"}));
    EXPECT_EQ(select({"--older=0"}, ages), (Ids{"100", "101", "102", "103"}));
    EXPECT_EQ(select({"--younger=0"}, ages), (Ids{}));
    EXPECT_EQ(select({"--older=10m", "--younger=10m"}, ages), (Ids{}));
    EXPECT_EQ(select({"--older=5", "--older=700"}, ages), (Ids{}));
    // With a command criterion the name is asked first, then the stat line.
    EXPECT_EQ(select({"-c", "kage", "--older=10m"}, ages), (Ids{"101"}));
    EXPECT_EQ(select({"-c", "other", "--younger=1d"}, ages), (Ids{}));
    EXPECT_EQ(select({"?", "--younger=2m"}, ages), (Ids{"103", "104"}));
}

TEST_F(Age, UnitsAndStartsPastTheFirst127Bytes)
{
    int64_t hz = sysconf(_SC_CLK_TCK);
    // Just over and just under each duration, in a line whose field 22 lies past byte 127.
    struct Case {
        std::string duration;
        int64_t seconds;
    } cases[] = {{"90", 90}, {"90s", 90}, {"15m", 900}, {"2h", 7200}, {"1d", 86400}, {"0d", 0}};
    for (const Case &c : cases) {
        int64_t ticks = c.seconds * hz;
        ASSERT_GT(stat_line(100, 100000 * hz - ticks, true).find(" 20 0 1 0 "), 127u);
        EXPECT_EQ(select({"--older=" + c.duration}, {ticks + 1, ticks}, true), (Ids{"100"})) << c.duration;
        EXPECT_EQ(select({"--younger=" + c.duration}, {ticks, ticks - 1}, true), (Ids{"101"})) << c.duration;
    }
    // Started after the clock was read: younger than anything, older than nothing.
    EXPECT_EQ(select({"--younger=0"}, {-hz}), (Ids{"100"}));
    EXPECT_EQ(select({"--older=0"}, {-hz}), (Ids{}));
}

} // namespace
