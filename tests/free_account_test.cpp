// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --account on made-up machines (a /proc and a /sys of the test's own) whose parts are
// known: the table byte for byte in every unit, the ZFS cache and zram present, missing and
// damaged, what it refuses, groups of both hierarchies, the document against its schema; and on
// the real machine: the parts add up to the total, a tmpfs file of the test's own moves shared
// memory, and a version-1 memory group of the test's own shows what its process touched.
#include "findings.h"
#include "groups.h"
#include "harness.h"
#include "json_tools.h"
#include "texts.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ProcFiles = std::vector<std::pair<std::string, std::string>>;

// 1000 kB in all; parts of 100 + 200 + 260 + 50 + 5 + 80 + 8 + 12 + 12 + 4 kB, 269 kB left.
const std::string meminfo = "MemTotal: 1000 kB\nMemFree: 100 kB\nAnonPages: 200 kB\nCached: 300 kB\nBuffers: 10 kB\n"
                            "Shmem: 50 kB\nSwapCached: 5 kB\nSlab: 80 kB\nSReclaimable: 30 kB\nKernelStack: 8 kB\n"
                            "PageTables: 12 kB\nVmallocUsed: 20 kB\nPercpu: 4 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n";

const std::string table = "Free:                         100   10.0%\n"
                          "Programs:                     200   20.0%\n"
                          "File cache:                   260   26.0%\n"
                          "Shared memory:                 50    5.0%\n"
                          "Swap cache:                     5    0.5%\n"
                          "Kernel slabs:                  80    8.0%\n"
                          "Kernel stacks:                  8    0.8%\n"
                          "Page tables:                   12    1.2%\n"
                          "Vmalloc:                       12    1.2%\n"
                          "Per-CPU:                        4    0.4%\n"
                          "Unaccounted:                  269   26.9%\n"
                          "Total:                       1000  100.0%\n";

// meminfo with the line of name changed to line (or left out where line is empty).
std::string changed(const std::string &name, const std::string &line)
{
    std::string text = meminfo;
    size_t at = text.find(name + ":");
    text.erase(at, text.find('\n', at) - at + 1);
    return text + line;
}

RunResult run_account(const std::vector<std::string> &args, const ProcFiles &proc, const Files &sys = {},
                      std::vector<std::string> env = {})
{
    std::vector<std::string> argv{"free"};
    argv.insert(argv.end(), args.begin(), args.end());
    Files tree = sys;
    tree["kernel/mm/hugepages/"] = "/";
    return run_program(FREE_BIN, argv, {.env = env, .use_fake_proc = true, .fake_proc_files = proc, .fake_sys = make_tree(tree)});
}

// The table in every unit and the human form; -l, -t and -o change nothing; the parts above the
// total leave a negative figure.
TEST(FreeAccount, TheTable)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const ProcFiles proc = {{"meminfo", meminfo}};
    EXPECT_EQ(outcome(run_account({"--account"}, proc)), outcome({table, "", 0}));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--account", "-l", "-t", "-o"}, {"-k", "--account"}, {"-lot", "--account", "-k"}})
        EXPECT_EQ(outcome(run_account(args, proc)), outcome({table, "", 0})) << testing::PrintToString(args);
    RunResult bytes = run_account({"--account", "-b"}, proc);
    EXPECT_EQ(bytes.out.substr(0, bytes.out.find('\n')), "Free:                      102400   10.0%");
    EXPECT_EQ(bytes.out.substr(bytes.out.rfind("Unaccounted")), "Unaccounted:               275456   26.9%\n"
                                                                "Total:                    1024000  100.0%\n");
    // The shares are the kernel's figures', not the rounded ones a unit shows.
    RunResult mebi = run_account({"--account", "-m"}, proc);
    EXPECT_EQ(mebi.out.substr(0, mebi.out.find('\n')), "Free:                           0   10.0%");
    RunResult human = run_account({"--account", "-h"}, proc);
    EXPECT_EQ(human.out.substr(human.out.rfind("Unaccounted")), "Unaccounted:                269Ki   26.9%\n"
                                                                "Total:                     1000Ki  100.0%\n");
    // Parts above the total: two kernel figures overlap, and the figure is signed in every unit.
    const ProcFiles over = {{"meminfo", changed("MemTotal", "MemTotal: 600 kB\n")}};
    for (const auto &[unit, line] : std::vector<std::pair<std::string, std::string>>{
             {"-k", "Unaccounted:                 -131  -21.8%\n"},
             {"-b", "Unaccounted:              -134144  -21.8%\n"},
             {"-h", "Unaccounted:               -131Ki  -21.8%\n"},
             {"-m", "Unaccounted:                   -0  -21.8%\n"}}) {
        RunResult r = run_account({"--account", unit}, over);
        EXPECT_EQ(r.out.substr(r.out.find("Unaccounted"), line.size()), line) << unit;
        EXPECT_EQ(r.status, 0);
    }
}

// Reports at an interval, each followed by an empty line, the sleeps through the stand-in.
TEST(FreeAccount, Repeated)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    Recording rec = recorder();
    RunResult r = run_account({"--account", "-s", "1", "-c", "2"}, {{"meminfo", meminfo}}, {}, rec.env);
    EXPECT_EQ(outcome(r), outcome({table + "\n" + table + "\n", "", 0}));
    EXPECT_EQ(rec.calls(), std::vector<std::string>{"usleep 1000000"});
}

// What is refused: a figure every account needs, missing or damaged (no rows), and --account
// beside --tree or --detail (the usage text).
TEST(FreeAccount, Refused)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const struct {
        std::vector<std::string> args;
        std::string meminfo, err;
    } cases[] = {
        {{"--account"}, changed("AnonPages", ""), "free: /proc/meminfo: no AnonPages figure\n"},
        {{"--account", "--json"}, changed("SwapCached", ""), "free: /proc/meminfo: no SwapCached figure\n"},
        {{"--account", "-s", "1", "-c", "2"}, changed("Slab", ""), "free: /proc/meminfo: no Slab figure\n"},
        {{"--account"}, changed("Shmem", "Shmem: 5x kB\n"), "free: /proc/meminfo: not a number (Shmem)\n"},
        {{"--account", "--tree=1"}, meminfo, free_usage},
        {{"--detail", "--account"}, meminfo, free_usage},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcome(run_account(c.args, {{"meminfo", c.meminfo}})), outcome({"", c.err, 1}))
            << testing::PrintToString(c.args);
}

const std::string arc_path = "spl/kstat/zfs/arcstats";

std::string arcstats(const std::string &rows)
{
    return "13 1 0x01 123 33456 12345678 987654321\nname                            type data\nsize 4 100\n" + rows;
}

// The ZFS cache's buffers and the zram devices' memory are parts of their own, as --detail reads
// them; one that exists but cannot be read is not available, and so is what is left.
TEST(FreeAccount, HiddenMemory)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const Files zram = {{"block/zram0/disksize", "1\n"}, {"block/zram0/mm_stat", "4096 1024 20480 0 0 0 0 0\n"},
                        {"block/zram1/disksize", "0\n"}, {"block/zram1/mm_stat", "1 1 99999 0 0 0 0 0\n"},
                        {"block/zram2/disksize", "1\n"}, {"block/zram2/mm_stat", "4096 1024 10240 0 0 0 0 0\n"}};
    const std::string rows = "Vmalloc:                       12    1.2%\nPer-CPU:                        4    0.4%\n";
    const struct {
        std::string what;
        ProcFiles proc;
        Files sys;
        std::string tail, err;
    } cases[] = {
        {"zram and the ARC", {{"meminfo", meminfo}, {arc_path, arcstats("data_size 4 51200\nmetadata_size 4 10240\n")}}, zram,
         rows + "zram:                          30    3.0%\nZFS ARC:                       60    6.0%\n"
                "Unaccounted:                  179   17.9%\n",
         ""},
        {"neither", {{"meminfo", meminfo}}, {}, rows + "Unaccounted:                  269   26.9%\n", ""},
        {"an empty ARC", {{"meminfo", meminfo}, {arc_path, arcstats("data_size 4 0\nmetadata_size 4 0\n")}}, {},
         rows + "Unaccounted:                  269   26.9%\n", ""},
        {"a damaged ARC", {{"meminfo", meminfo}, {arc_path, arcstats("data_size 4 51200\n")}}, {},
         rows + "ZFS ARC:              not available\nUnaccounted:          not available\n",
         "free: /proc/spl/kstat/zfs/arcstats: no data_size and metadata_size figures\n"},
        {"an unreadable ARC", {{"meminfo", meminfo}, {arc_path, "<dir>"}}, {},
         rows + "ZFS ARC:              not available\nUnaccounted:          not available\n",
         "free: /proc/spl/kstat/zfs/arcstats: Is a directory\n"},
        {"a damaged mm_stat", {{"meminfo", meminfo}}, {{"block/zram0/disksize", "1\n"}, {"block/zram0/mm_stat", "1 2\n"}},
         rows + "zram:                 not available\nUnaccounted:          not available\n",
         "free: /sys/block/zram0/mm_stat: no figures\n"},
        {"no VmallocUsed", {{"meminfo", changed("VmallocUsed", "")}}, {},
         "Vmalloc:              not available\nPer-CPU:                        4    0.4%\n"
         "Unaccounted:          not available\n",
         "free: /proc/meminfo: no VmallocUsed figure\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run_account({"--account"}, c.proc, c.sys);
        std::string tail = r.out.substr(std::min(r.out.find("Vmalloc:"), r.out.size()));
        EXPECT_EQ(outcome({tail, r.err, r.status}),
                  outcome({c.tail + "Total:                       1000  100.0%\n", c.err, c.err.empty() ? 0 : 1}))
            << c.what;
        RunResult doc = run_account({"--account", "--json", "-b"}, c.proc, c.sys);
        EXPECT_EQ(schema_findings(doc.out, "free"), "") << c.what << doc.out;
        EXPECT_EQ(doc.status, c.err.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(doc.out.find("\"unaccounted\":null") != std::string::npos, !c.err.empty()) << c.what << doc.out;
    }
}

// The document: the parts in order in the report's unit, the unaccounted figure signed, a part
// not available with its error.
TEST(FreeAccount, TheDocument)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    RunResult r = run_account({"--account", "--json", "-h"}, {{"meminfo", changed("MemTotal", "MemTotal: 600 kB\n")}});
    EXPECT_EQ(outcome(r),
              outcome({"[{\"type\":\"Account\",\"total\":614400,\"parts\":[{\"part\":\"free\",\"value\":102400},"
                       "{\"part\":\"programs\",\"value\":204800},{\"part\":\"file_cache\",\"value\":266240},"
                       "{\"part\":\"shared_memory\",\"value\":51200},{\"part\":\"swap_cache\",\"value\":5120},"
                       "{\"part\":\"kernel_slabs\",\"value\":81920},{\"part\":\"kernel_stacks\",\"value\":8192},"
                       "{\"part\":\"page_tables\",\"value\":12288},{\"part\":\"vmalloc\",\"value\":12288},"
                       "{\"part\":\"per_cpu\",\"value\":4096}],\"unaccounted\":-134144}]\n",
                       "", 0}));
    RunResult missing = run_account({"--account", "--json", "-k"}, {{"meminfo", changed("Percpu", "")}});
    EXPECT_NE(missing.out.find("{\"part\":\"per_cpu\",\"error\":\"/proc/meminfo: no Percpu figure\"}],\"unaccounted\":null}]"),
              std::string::npos)
        << missing.out;
    EXPECT_EQ(schema_findings(missing.out + r.out, "free"), "");
}

// A group's account, of the unified hierarchy (with its kernel's parts, and network buffers) and
// of version 1 (its kernel memory where it has the file).
TEST(FreeAccount, Groups)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    std::string unified = make_tree({{"cg/cgroup.controllers", "memory\n"},
                                     {"cg/job/cgroup.controllers", "memory\n"},
                                     {"cg/job/memory.max", "268435456\n"},
                                     {"cg/job/memory.current", "104857600\n"},
                                     {"cg/job/memory.stat", "anon 10485760\nfile 52428800\nkernel 8388608\nkernel_stack 1048576\n"
                                                            "pagetables 2097152\npercpu 0\nsock 1048576\nshmem 4194304\n"
                                                            "vmalloc 0\nslab 4194304\nswapcached 0\n"}});
    ProcFiles proc = {{"meminfo", meminfo},
                      {"self/cgroup", "0::/job\n"},
                      {"self/mountinfo", "30 25 0:26 / " + unified + "/cg rw - cgroup2 cgroup2 rw\n"}};
    RunResult r = run_account({"-C", "--account", "-m"}, proc);
    EXPECT_EQ(outcome(r), outcome({"Programs:                      10   10.0%\n"
                                   "File cache:                    46   46.0%\n"
                                   "Shared memory:                  4    4.0%\n"
                                   "Kernel:                         8    8.0%\n"
                                   "  Slabs:                        4    4.0%\n"
                                   "  Stacks:                       1    1.0%\n"
                                   "  Page tables:                  2    2.0%\n"
                                   "  Vmalloc:                      0    0.0%\n"
                                   "  Per-CPU:                      0    0.0%\n"
                                   "Network buffers:                1    1.0%\n"
                                   "Unaccounted:                   31   31.0%\n"
                                   "Total:                        100  100.0%\n",
                                   "", 0}));
    RunResult doc = run_account({"-C", "--account", "--json", "-m"}, proc);
    EXPECT_NE(doc.out.find("{\"part\":\"kernel\",\"value\":8,\"of\":[{\"part\":\"slabs\",\"value\":4},{\"part\":\"stacks\","
                           "\"value\":1},{\"part\":\"page_tables\",\"value\":2},{\"part\":\"vmalloc\",\"value\":0},"
                           "{\"part\":\"per_cpu\",\"value\":0}]},{\"part\":\"network_buffers\",\"value\":1}],\"unaccounted\":31}"),
              std::string::npos)
        << doc.out;
    EXPECT_EQ(schema_findings(doc.out, "free"), "");

    for (bool kernel : {true, false}) {
        Files files = {{"mem/memory.usage_in_bytes", "1048576\n"}, {"mem/memory.limit_in_bytes", "9223372036854771712\n"},
                       {"mem/cgroup.sane_behavior", "0\n"},
                       {"mem/job/memory.usage_in_bytes", "1048576\n"},
                       {"mem/job/memory.stat", "hierarchical_memory_limit 4194304\ntotal_cache 524288\ntotal_rss 262144\n"
                                               "total_shmem 131072\n"}};
        if (kernel)
            files["mem/job/memory.kmem.usage_in_bytes"] = "65536\n";
        std::string v1 = make_tree(files);
        ProcFiles v1proc = {{"meminfo", meminfo},
                            {"self/cgroup", "4:memory:/job\n0::/\n"},
                            {"self/mountinfo", "30 25 0:26 / " + v1 + "/mem rw - cgroup cgroup rw,memory\n"}};
        RunResult v = run_account({"-C", "--account"}, v1proc);
        EXPECT_EQ(outcome(v), outcome({"Programs:                     256   25.0%\n"
                                       "File cache:                   384   37.5%\n"
                                       "Shared memory:                128   12.5%\n" +
                                           std::string(kernel ? "Kernel:                        64    6.2%\n"
                                                                "Unaccounted:                  192   18.8%\n"
                                                              : "Unaccounted:                  256   25.0%\n") +
                                           "Total:                       1024  100.0%\n",
                                       "", 0}))
            << (kernel ? "with kernel memory" : "without");
    }
    // The top group of version 1 sums its usage from its pages alone: its kernel memory, which the
    // kernel charges to every other group's usage, is no part of it.
    std::string top = make_tree({{"mem/memory.usage_in_bytes", "1048576\n"}, {"mem/cgroup.sane_behavior", "0\n"},
                                 {"mem/memory.kmem.usage_in_bytes", "524288\n"},
                                 {"mem/memory.stat", "total_cache 524288\ntotal_rss 524288\ntotal_shmem 0\n"}});
    ProcFiles top_proc = {{"meminfo", meminfo},
                          {"self/cgroup", "4:memory:/\n0::/\n"},
                          {"self/mountinfo", "30 25 0:26 / " + top + "/mem rw - cgroup cgroup rw,memory\n"}};
    EXPECT_EQ(outcome(run_account({"-C", "--account"}, top_proc)),
              outcome({"Programs:                     512   50.0%\n"
                       "File cache:                   512   50.0%\n"
                       "Shared memory:                  0    0.0%\n"
                       "Unaccounted:                    0    0.0%\n"
                       "Total:                       1024  100.0%\n",
                       "", 0}));
}

// On this machine: the parts and what is left add up to the total exactly, and what is left is
// small on a quiet machine.
TEST(FreeAccount, TheMachineAddsUp)
{
    RunResult r = run_program(FREE_BIN, {"free", "--account", "-b", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(schema_findings(r.out, "free"), "");
    long long total = -1, sum = 0, left = 0;
    sscanf(r.out.c_str(), "[{\"type\":\"Account\",\"total\":%lld", &total);
    for (size_t at = r.out.find("\"value\":"); at != std::string::npos; at = r.out.find("\"value\":", at + 1))
        sum += atoll(r.out.c_str() + at + 8);
    sscanf(r.out.c_str() + r.out.find("\"unaccounted\":") + 14, "%lld", &left);
    EXPECT_EQ(sum + left, total) << r.out;
    EXPECT_LT(std::llabs(left) * 50, total) << "more than 2% unaccounted: " << r.out;
}

// The figure of label in a table of KiB.
long long part_of(const std::string &rows, const std::string &label)
{
    size_t at = rows.starts_with(label + ":") ? 0 : rows.find("\n" + label + ":");
    if (at == std::string::npos)
        return -1;
    return atoll(rows.c_str() + (at == 0 ? 0 : at + 1) + 22);
}

// A tmpfs file of 64 MiB of the test's own is shared memory, not programs' memory. Other tests
// running meanwhile move the machine's figures too: a few tries, one of which must be clean.
TEST(FreeAccount, ATmpfsFileIsSharedMemory)
{
    expect_nothing_amiss([] {
        std::string dir = temp_dir() + "/tmpfs", found;
        mkdir(dir.c_str(), 0700);
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (mount("kelpa", dir.c_str(), "tmpfs", 0, "size=80m") != 0)
                return std::string("no tmpfs: ") + strerror(errno);
            RunResult before = run_program(FREE_BIN, {"free", "--account"});
            int fd = open((dir + "/file").c_str(), O_RDWR | O_CREAT, 0600);
            std::string block(1 << 20, 'k');
            for (int i = 0; i < 64; ++i)
                if (write(fd, block.data(), block.size()) != (ssize_t)block.size())
                    return std::string("the file not written: ") + strerror(errno);
            close(fd);
            RunResult after = run_program(FREE_BIN, {"free", "--account"});
            umount(dir.c_str());
            long long shared = part_of(after.out, "Shared memory") - part_of(before.out, "Shared memory");
            long long programs = part_of(after.out, "Programs") - part_of(before.out, "Programs");
            // Programs' memory moves with what else runs: a quarter of the file at most says it
            // is not there.
            if (std::llabs(shared - 65536) <= 4096 && std::llabs(programs) < 16384)
                return std::string();
            found = "shared memory moved by " + std::to_string(shared) + " KiB, programs by " + std::to_string(programs) +
                    " KiB:\n" + before.out + after.out;
        }
        return found;
    });
}

// A version-1 memory group of the test's own holding a process that touches 64 MiB: they are
// its programs' memory.
TEST(FreeAccount, AGroupsPrograms)
{
    std::string why, group = test_group("memory", "kelpa-account", &why);
    if (group.empty())
        GTEST_SKIP() << why;
    int moved[2], ready[2], done[2];
    ASSERT_EQ(pipe(moved), 0);
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        // Pages are charged to the group they are touched in: only once in it.
        char byte;
        (void)!read(moved[0], &byte, 1);
        char *memory = (char *)mmap(nullptr, 64 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        for (size_t at = 0; at < (64u << 20); at += 4096)
            ((volatile char *)memory)[at] = 1;
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        _exit(0);
    }
    move_into(group, child);
    char byte = 1;
    ASSERT_EQ(write(moved[1], &byte, 1), 1);
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    RunResult r = run_program(FREE_BIN, {"free", "--account", "--cgroup=" + group});
    EXPECT_EQ(r.status, 0) << r.err;
    long long programs = part_of(r.out, "Programs");
    // The child is a fork of the test, whose own memory is small but for a sanitized build's or
    // an emulator's.
#if defined(KELPA_SANITIZE) || defined(KELPA_EMULATED)
    const long long slack = 96 * 1024;
#else
    const long long slack = 4 * 1024;
#endif
    EXPECT_GE(programs, 64 * 1024) << r.out;
    EXPECT_LE(programs, 64 * 1024 + slack) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n") && r.out.find("\nProcesses:  count 1 ") != std::string::npos) << r.out;
    (void)!write(done[1], &byte, 1);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(remove_group(group));
}

} // namespace
