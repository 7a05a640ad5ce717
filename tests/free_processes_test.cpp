// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --tree and --cgroup end to end: trees of the test's own whose cost is known (a parent's
// private memory shared with two children, then written by one), the same tree in a group of
// the test's own, members of another user, members that end while they are read, kernel threads,
// and the row in every unit, at an interval and in the document.
#include "findings.h"
#include "groups.h"
#include "harness.h"
#include "json_tools.h"
#include "texts.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint64_t MiB = 1024; // in KiB, free's default unit

// The figures of a Processes row, in the report's unit; count -1 where there is no such row.
struct Figures {
    long long count = -1, rss = 0, pss = 0, uss = 0, swap = 0, unreadable = 0;
};

Figures processes_row(const std::string &out)
{
    Figures f;
    size_t at = out.find("\nProcesses:  ");
    if (at == std::string::npos)
        return f;
    std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    int used = 0;
    if (sscanf(line.c_str(), "Processes:  count %lld  rss %lld  pss %lld  uss %lld  swap %lld%n", &f.count, &f.rss,
               &f.pss, &f.uss, &f.swap, &used) != 5)
        return Figures();
    if (line.substr(used) != "" && sscanf(line.c_str() + used, "  unreadable %lld", &f.unreadable) != 1)
        return Figures();
    return f;
}

RunResult run_free(const std::vector<std::string> &args, const RunOptions &options = {})
{
    std::vector<std::string> argv{"free"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(FREE_BIN, argv, options);
}

// Writes value into each page of memory[0..size). Not through memset: a sanitized build's memset
// reads the shadow of the whole range first, which adds an eighth of it to the tree's figures.
__attribute__((no_sanitize_address)) void touch_pages(char *memory, size_t size, char value)
{
    for (size_t at = 0; at < size; at += 4096)
        ((volatile char *)memory)[at] = value;
}

// A tree of the test's own: a parent that maps and touches mebibytes of private memory, then
// forks two children that leave it as it is until the first is told to write its copy. Killed
// when it goes out of scope.
struct KnownTree {
    pid_t parent = -1, first = -1, second = -1;
    int command = -1, ready = -1;

    KnownTree(size_t mebibytes, const std::string &group = "")
    {
        int to_first[2], from_tree[2];
        if (pipe(to_first) != 0 || pipe(from_tree) != 0)
            return;
        parent = fork();
        if (parent == 0) {
            if (!group.empty() && !move_into(group, getpid()))
                _exit(125);
            size_t size = mebibytes << 20;
            char *memory = size != 0 ? (char *)mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                     : nullptr;
            if (memory == MAP_FAILED)
                _exit(125);
            if (size != 0) {
                madvise(memory, size, MADV_NOHUGEPAGE); // pages of one size: figures the test can count
                touch_pages(memory, size, 0x5a);
            }
            pid_t kids[2];
            for (int i = 0; i < 2; ++i) {
                kids[i] = fork();
                if (kids[i] == 0) {
                    char c;
                    while (i == 0 && read(to_first[0], &c, 1) == 1) {
                        touch_pages(memory, size, (char)0xa5); // its own copy now
                        (void)!write(from_tree[1], "w", 1);
                    }
                    pause();
                    _exit(0);
                }
            }
            (void)!write(from_tree[1], kids, sizeof kids);
            pause();
            _exit(0);
        }
        close(to_first[0]);
        close(from_tree[1]);
        command = to_first[1];
        ready = from_tree[0];
        pid_t kids[2];
        if (read(ready, kids, sizeof kids) == (ssize_t)sizeof kids) {
            first = kids[0];
            second = kids[1];
        }
    }

    // Has the first child write its copy; whether it did.
    bool write_first()
    {
        char c;
        return write(command, "w", 1) == 1 && read(ready, &c, 1) == 1;
    }

    ~KnownTree()
    {
        for (pid_t pid : {first, second})
            if (pid > 0)
                kill(pid, SIGKILL);
        if (parent > 0) {
            kill(parent, SIGKILL);
            waitpid(parent, nullptr, 0);
        }
        close(command);
        close(ready);
    }
};

// The tree's figures in KiB, read by free --tree.
Figures tree_figures(pid_t root)
{
    return processes_row(run_free({"--tree=" + std::to_string(root)}).out);
}

// A tree of three processes that share 64 MiB costs about 64 MiB (pss), shows three times that
// resident, and has almost nothing of its own until a child writes its copy. The rest of the
// three processes (forks of the test) is measured on the same tree without the 64 MiB, and each
// figure must be within 4 MiB of what the 64 MiB add.
TEST(FreeProcesses, AKnownTree)
{
    Figures base, shared, written;
    {
        KnownTree empty(0);
        ASSERT_GT(empty.second, 0);
        base = tree_figures(empty.parent);
    }
    KnownTree tree(64);
    ASSERT_GT(tree.second, 0);
    shared = tree_figures(tree.parent);
    ASSERT_TRUE(tree.write_first());
    written = tree_figures(tree.parent);
    const long long tolerance = 4 * MiB;
    EXPECT_EQ(base.count, 3);
    EXPECT_EQ(shared.count, 3);
    EXPECT_NEAR(shared.rss - base.rss, 3 * 64 * MiB, tolerance);
    EXPECT_NEAR(shared.pss - base.pss, 64 * MiB, tolerance);
    EXPECT_NEAR(shared.uss - base.uss, 0, tolerance);
    // The first child's copy is its own: 64 MiB more unique, the parent's and the second's
    // pages now shared by two.
    EXPECT_EQ(written.count, 3);
    EXPECT_NEAR(written.rss - shared.rss, 0, tolerance);
    EXPECT_NEAR(written.uss - shared.uss, 64 * MiB, tolerance);
    EXPECT_NEAR(written.pss - shared.pss, 64 * MiB, tolerance);
    EXPECT_EQ(written.swap, shared.swap);
    EXPECT_EQ(written.unreadable, 0);
}

std::vector<std::string> split_words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Where the first lines of outside differ from inside (reports in MiB): the same rows, the same
// totals, and every other figure within slack, which free's own memory takes while it runs
// inside the group. "" where they agree.
std::string differences(const std::string &inside, const std::string &outside, long long slack)
{
    std::vector<std::string> in = lines_of(inside), out = lines_of(outside);
    std::string found;
    for (size_t i = 0; i < in.size(); ++i) {
        std::vector<std::string> a = split_words(in[i]), b = i < out.size() ? split_words(out[i]) : std::vector<std::string>();
        bool same = a.size() == b.size();
        for (size_t k = 0; same && k < a.size(); ++k) {
            bool figure = a[k].find_first_not_of("0123456789") == std::string::npos && !a[k].empty();
            bool total = k == 1 && (a[0] == "Mem:" || a[0] == "Swap:");
            same = figure && !total ? llabs(std::stoll(a[k]) - std::stoll(b[k])) <= slack : a[k] == b[k];
        }
        if (!same)
            found += "inside:  " + in[i] + "\noutside: " + (i < out.size() ? out[i] : "") + "\n";
    }
    return found;
}

// The report of a group named from outside is the one free -C gives inside it, with the row of
// its members after it.
TEST(FreeProcesses, AGroupFromOutsideAsFromInside)
{
    std::string why;
    std::string group = test_group("memory", "kelpa-free", &why);
    if (group.empty())
        group = test_group("", "kelpa-free", &why);
    if (group.empty())
        GTEST_SKIP() << why;
    std::string report;
    {
        KnownTree tree(64, group);
        ASSERT_GT(tree.second, 0);
        // Inside, free's own memory counts in the group while it reads it: a few MiB (more for
        // a program built with the sanitizers or run by an emulator).
#if defined(KELPA_SANITIZE) || defined(KELPA_EMULATED)
        const long long slack = 96;
#else
        const long long slack = 4;
#endif
        RunResult inside = run_free({"-C", "-m"}, {.in_child = [&] { move_into(group, getpid()); }});
        RunResult outside = run_free({"-m", "--cgroup=" + group});
        EXPECT_EQ(outside.status, inside.status) << outside.err;
        EXPECT_EQ(outside.err, inside.err);
        EXPECT_EQ(differences(inside.out, outside.out, slack), "");
        std::vector<std::string> rows = lines_of(outside.out);
        EXPECT_EQ(rows.size(), lines_of(inside.out).size() + 1) << outside.out;
        EXPECT_TRUE(rows.back().starts_with("Processes:  count 3  ")) << outside.out;
        Figures f = processes_row(outside.out);
        EXPECT_GE(f.rss, 3 * 64);
        // The same group by its path in the hierarchy, and in every unit the group's own rows.
        std::string path = read_file("/proc/" + std::to_string(tree.parent) + "/cgroup");
        size_t memory = path.find(":memory:");
        path = memory != std::string::npos ? path.substr(memory + 8) : path.substr(path.find("0::") + 3);
        path = path.substr(0, path.find('\n'));
        RunResult by_path = run_free({"-m", "--cgroup=" + path});
        EXPECT_EQ(processes_row(by_path.out).count, 3) << by_path.out << by_path.err;
    }
    EXPECT_TRUE(remove_group(group));
}

// A group whose memory is not accounted (a unified group where the memory controller is on
// version 1, or not enabled below its parent) still has its processes told: the row of its
// members alone, the memory rows left out with their reason, status 1.
TEST(FreeProcesses, AGroupWithoutMemoryAccounting)
{
    std::string why;
    std::string group = test_group("", "kelpa-nomemory", &why);
    if (group.empty())
        GTEST_SKIP() << why;
    if (access((group + "/memory.current").c_str(), F_OK) == 0) {
        EXPECT_TRUE(remove_group(group));
        GTEST_SKIP() << "memory is accounted in " << group;
    }
    {
        KnownTree tree(8, group);
        ASSERT_GT(tree.second, 0);
        const std::string reason = "free: no memory figures for this control group: " + group +
                                   "/memory.current: No such file or directory\n";
        RunResult text = run_free({"-m", "--cgroup", group});
        EXPECT_EQ(text.err, reason);
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(lines_of(text.out).size(), 1u) << text.out;
        EXPECT_EQ(processes_row("\n" + text.out).count, 3) << text.out;
        RunResult doc = run_free({"--json", "--cgroup=" + group});
        EXPECT_EQ(doc.err, reason);
        EXPECT_EQ(doc.status, 1);
        EXPECT_TRUE(doc.out.starts_with("[{\"type\":\"Processes\",\"count\":3,")) << doc.out;
        EXPECT_EQ(schema_findings(doc.out, "free"), "") << doc.out;
    }
    EXPECT_TRUE(remove_group(group));
}

// A member of another user is left out of the sums when read by an ordinary user: counted as
// unreadable, told on standard error, and the run fails; the rest is read.
TEST(FreeProcesses, AnotherUsersMember)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs a process of another user than the reader: root starts both";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The tree's root is the test's (root's); its child is nobody's, as is the reader.
    pid_t root = fork();
    if (root == 0) {
        pid_t child = fork();
        if (child == 0) {
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(125);
            execl("/bin/sleep", "sleep", "600", (char *)nullptr); // exec: readable by its owner
            _exit(125);
        }
        (void)!write(ready[1], &child, sizeof child);
        pause();
        _exit(0);
    }
    close(ready[1]);
    pid_t child = -1;
    ASSERT_EQ(read(ready[0], &child, sizeof child), (ssize_t)sizeof child);
    close(ready[0]);
    // Until the child has become sleep, it is still root's.
    for (int tries = 0; tries < 1000 && read_file("/proc/" + std::to_string(child) + "/comm") != "sleep\n"; ++tries)
        usleep(2000);
    RunResult r = run_free({"--tree=" + std::to_string(root)}, {.in_child = [] {
                               if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                                   _exit(125);
                           }});
    kill(child, SIGKILL);
    kill(root, SIGKILL);
    waitpid(root, nullptr, 0);
    Figures f = processes_row(r.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "free: /proc/" + std::to_string(root) + "/smaps_rollup: Permission denied\n");
    EXPECT_EQ(f.count, 1) << r.out;
    EXPECT_GT(f.rss, 0);
    EXPECT_EQ(f.unreadable, 1);
    EXPECT_TRUE(r.out.ends_with("  unreadable 1\n")) << r.out;
}

// Processes that end while the tree is read are left out without a word: a zombie that nobody
// reaps, and the short-lived children of a process that forks without pause.
TEST(FreeProcesses, MembersThatEnd)
{
    pid_t root = fork();
    if (root == 0) {
        setpgid(0, 0); // a process group of the tree's own, to end it by
        if (fork() == 0) // stays
            pause();
        if (fork() == 0) // ends, and is never reaped
            _exit(0);
        if (fork() == 0)
            for (;;) {
                pid_t brief = fork();
                if (brief == 0)
                    _exit(0);
                if (brief > 0)
                    waitpid(brief, nullptr, 0);
            }
        pause();
        _exit(0);
    }
    ASSERT_GT(root, 0);
    setpgid(root, root);
    std::string report;
    usleep(100000);
    for (int run = 0; run < 20; ++run) {
        RunResult r = run_free({"--tree=" + std::to_string(root), "-k"});
        Figures f = processes_row(r.out);
        // The root, the one that stays, the one that forks, and perhaps a brief one.
        if (r.status != 0 || r.err != "" || f.count < 3 || f.count > 4 || f.unreadable != 0)
            report += "status " + std::to_string(r.status) + " " + r.err + r.out.substr(r.out.rfind("Proc")) + "\n";
    }
    kill(-root, SIGKILL);
    waitpid(root, nullptr, 0);
    EXPECT_EQ(report, "");
}

// Kernel threads have no memory of their own: each counts, with nothing, without a word.
TEST(FreeProcesses, KernelThreads)
{
    if (read_file("/proc/2/comm") != "kthreadd\n")
        GTEST_SKIP() << "process 2 is not the kernel's thread starter here";
    RunResult r = run_free({"--tree=2", "-b"});
    Figures f = processes_row(r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_GE(f.count, 2);
    EXPECT_TRUE(r.out.ends_with("  rss 0  pss 0  uss 0  swap 0\n")) << r.out;
}

// The row in each unit, at an interval, and as the document's object, which the schema allows.
TEST(FreeProcesses, UnitsIntervalsAndTheDocument)
{
    KnownTree tree(16);
    ASSERT_GT(tree.second, 0);
    std::string root = "--tree=" + std::to_string(tree.parent);
    // The tree's rss is at least its 48 MiB; in each unit it is the bytes' figure cut to that
    // unit (within what a sleeping tree's figures move by: 2 %).
    Figures bytes = processes_row(run_free({"-b", root}).out);
    EXPECT_GE(bytes.rss, 48ll << 20);
    for (const auto &[unit, shift] : {std::pair{"-k", 10}, {"-m", 20}, {"-g", 30}}) {
        RunResult r = run_free({unit, root});
        Figures f = processes_row(r.out);
        long long expected = bytes.rss >> shift;
        EXPECT_EQ(r.status, 0) << unit << r.err;
        EXPECT_EQ(f.count, 3) << unit << r.out;
        EXPECT_LE(llabs(f.rss - expected), expected / 50) << unit << r.out;
    }
    RunResult human = run_free({"-h", root});
    EXPECT_NE(human.out.find("\nProcesses:  count 3  rss "), std::string::npos) << human.out;
    EXPECT_NE(human.out.find("Mi  pss "), std::string::npos) << human.out;

    // Two reports, each with its row, a blank line after each.
    RunResult twice = run_free({"-s", "0.05", "-c", "2", root});
    std::vector<std::string> lines = lines_of(twice.out);
    ASSERT_EQ(lines.size(), 12u) << twice.out;
    EXPECT_TRUE(lines[4].starts_with("Processes:  count 3  ")) << twice.out;
    EXPECT_EQ(lines[5], "");
    EXPECT_TRUE(lines[10].starts_with("Processes:  count 3  ")) << twice.out;

    // In the document, figures in bytes (for -h too), unreadable always there.
    for (const char *unit : {"-k", "-h"}) {
        RunResult doc = run_free({"--json", unit, root});
        EXPECT_EQ(doc.status, 0) << doc.err;
        size_t at = doc.out.find(",{\"type\":\"Processes\",\"count\":3,\"rss\":");
        EXPECT_NE(at, std::string::npos) << doc.out;
        EXPECT_TRUE(doc.out.ends_with(",\"unreadable\":0}]\n")) << doc.out;
        if (validator_missing().empty()) {
            EXPECT_EQ(schema_findings(doc.out, "free"), "") << doc.out;
        }
    }
}

// The row stands after --detail's rows and before --pressure's, in the table and the document.
TEST(FreeProcesses, WhereTheRowStands)
{
    auto labels = [](const std::string &out, bool json) {
        std::string found;
        if (json) {
            for (size_t at = out.find("\"type\":\""); at != std::string::npos; at = out.find("\"type\":\"", at + 1))
                found += out.substr(at + 8, out.find('"', at + 8) - at - 8) + "|";
        } else {
            for (const std::string &line : lines_of(out))
                found += line.substr(0, line.find(':')) + "|";
        }
        return found;
    };
    std::string tree = "--tree=" + std::to_string(getpid());
    for (bool json : {false, true}) {
        std::vector<std::string> plain{"--detail", "--pressure"}, with{"--detail", tree, "--pressure"};
        if (json) {
            plain.push_back("--json");
            with.push_back("--json");
        }
        std::string without_row = labels(run_free(plain).out, json);
        std::string with_row = labels(run_free(with).out, json);
        // What --detail gives ends where the report of free --detail alone ends.
        std::string detail = labels(run_free(json ? std::vector<std::string>{"--detail", "--json"}
                                                  : std::vector<std::string>{"--detail"})
                                        .out,
                                    json);
        ASSERT_TRUE(without_row.starts_with(detail)) << without_row << "\n" << detail;
        EXPECT_EQ(with_row, detail + "Processes|" + without_row.substr(detail.size()));
    }
}

// What free refuses: a process ID that is not a positive decimal number, two units at once; and
// what names nothing.
TEST(FreeProcesses, Refused)
{
    const std::string usage_text = free_usage;
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--tree=0"}, usage_text},
        {{"--tree=-1"}, usage_text},
        {{"--tree=+1"}, usage_text},
        {{"--tree= 1"}, usage_text},
        {{"--tree="}, usage_text},
        {{"--tree=1x"}, usage_text},
        {{"--tree=0x10"}, usage_text},
        {{"--tree=99999999999"}, usage_text},
        {{"-C", "--cgroup=/kelpa-x"}, usage_text},
        {{"--cgroup=/kelpa-x", "--tree=1"}, usage_text},
        {{"--tree=2147483647"}, "free: 2147483647: no such process\n"},
        {{"--cgroup=/kelpa-no-such-group"}, "free: /kelpa-no-such-group: no such control group\n"},
        {{"--cgroup=kelpa"}, "free: kelpa: no such control group\n"},
        {{"--cgroup=/a/../b"}, "free: /a/../b: no such control group\n"},
        {{"--cgroup=/kelpa\x1b[2J"}, "free: /kelpa?[2J: no such control group\n"},
        {{"--cgroup="}, "free: : no such control group\n"},
        // The value may stand as the next argument; without one, the option is unknown.
        {{"--tree", "0"}, usage_text},
        {{"--tree", "2147483647"}, "free: 2147483647: no such process\n"},
        {{"-m", "--cgroup", "/kelpa-no-such-group"}, "free: /kelpa-no-such-group: no such control group\n"},
        {{"--tree"}, "free: invalid option -- '-'\n" + usage_text},
    };
    for (const auto &c : cases) {
        RunResult r = run_free(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    }
}

} // namespace
