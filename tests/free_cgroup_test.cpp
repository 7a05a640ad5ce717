// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free -C end to end: the real library in a /proc of the test's own over a made-up group, and
// in a real group of the test's own where it may make one.
#include "harness.h"
#include "texts.h"

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

std::string bytes(uint64_t mebibytes)
{
    return std::to_string(mebibytes * 1048576) + "\n";
}

const char free_header[] = "             total       used       free     shared    buffers     cached\n";

// free -C with the real library in a /proc of the test's own: the process's group is /job of a
// unified hierarchy mounted in a made-up tree, limited to 256 MiB, using 100 MiB.
RunResult free_in_group(const std::vector<std::string> &args, const std::string &cgroup = "0::/job\n",
                        std::vector<std::string> env = {}, std::function<void()> in_child = {})
{
    std::string tree = make_tree({{"cg/cgroup.controllers", "memory\n"},
                                  {"cg/job/cgroup.controllers", "memory\n"},
                                  {"cg/job/memory.max", bytes(256)},
                                  {"cg/job/memory.current", bytes(100)},
                                  {"cg/job/memory.swap.max", bytes(64)},
                                  {"cg/job/memory.swap.current", bytes(16)},
                                  {"cg/job/memory.stat", "anon 1\nfile 41943040\nshmem 4194304\n"}});
    std::vector<std::string> argv{"free"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(FREE_BIN, argv,
                       {.env = env,
                        .in_child = in_child,
                        .use_fake_proc = true,
                        .fake_proc_files = {{"meminfo", machine_meminfo},
                                            {"self/cgroup", cgroup},
                                            {"self/mountinfo", "30 25 0:26 / " + tree + "/cg rw - cgroup2 cgroup2 rw\n"}}});
}

TEST(FreeControlGroup, ReportsTheGroup)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const std::string mem_m = "Mem:           256        100        156          4          0         40\n";
    RunResult r = free_in_group({"-C", "-m"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, free_header + mem_m + "-/+ buffers/cache:         60        196\n" +
                         "Swap:           64         16         48\n");

    r = free_in_group({"-Ch", "-t", "-o"});
    EXPECT_EQ(r.out, free_header + std::string("Mem:         256Mi      100Mi      156Mi      4.0Mi         0B       40Mi\n") +
                         "Swap:         64Mi       16Mi       48Mi\n" + "Total:       320Mi      116Mi      204Mi\n");
    EXPECT_EQ(r.status, 0);

    // Read again for every report: the recorder's sleep returns at once.
    Recording rec = recorder();
    r = free_in_group({"-C", "-m", "-o", "-s", "1", "-c", "2"}, "0::/job\n", rec.env);
    std::string once = free_header + mem_m + "Swap:           64         16         48\n\n";
    EXPECT_EQ(r.out, once + once);
    EXPECT_EQ(rec.calls(), std::vector<std::string>{"usleep 1000000"});

    // A report that did not arrive is a failure.
    r = free_in_group({"-C", "-m"}, "0::/job\n", {}, [] { close(1); });
    EXPECT_EQ(r.err, "free: write error: Bad file descriptor\n");
    EXPECT_EQ(r.status, 1);

    // Without -C the machine's figures, as ever.
    r = free_in_group({"-m", "-o"});
    EXPECT_EQ(r.out, free_header + std::string("Mem:          8192       4096       4096          0          1          3\n") +
                         "Swap:         1024        256        768\n");
}

TEST(FreeControlGroup, NoFiguresNoReport)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    // The message names the file and the reason (the made-up tree's path stands before it).
    struct Case {
        std::string cgroup;
        std::string message;
    } cases[] = {
        {"0::/elsewhere\n", "/cg/elsewhere/cgroup.controllers: No such file or directory"},
        {"4:cpu:/job\n", "/proc/self/cgroup: no mounted hierarchy holds the memory controller"},
    };
    const std::string head = "free: no memory figures for this control group: ";
    for (const Case &c : cases) {
        RunResult r = free_in_group({"-C", "-s", "1", "-c", "3"}, c.cgroup);
        EXPECT_EQ(r.out, "") << c.cgroup;
        EXPECT_TRUE(r.err.starts_with(head) && r.err.ends_with(c.message + "\n")) << r.err;
        EXPECT_EQ(r.status, 1) << c.cgroup;
    }
}

// A group of the test's own beneath its current memory group, limited to 64 MiB, with a child
// of the test's in it. Only where the test may make groups: as root, on a writable controller.
TEST(FreeControlGroup, RealGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a control group needs root";
    // The process's memory group: unified if it holds memory, else the version-1 hierarchy.
    std::string own, limit_file, base;
    for (const std::string &line : lines_of(read_file("/proc/self/cgroup"))) {
        if (line.starts_with("0::") && read_file("/sys/fs/cgroup" + line.substr(3) + "/cgroup.controllers").find("memory") != std::string::npos &&
            read_file("/sys/fs/cgroup" + line.substr(3) + "/cgroup.subtree_control").find("memory") != std::string::npos) {
            base = "/sys/fs/cgroup" + line.substr(3);
            limit_file = "memory.max";
        }
        size_t memory = line.find(":memory:");
        if (base.empty() && memory != std::string::npos) {
            base = "/sys/fs/cgroup/memory" + line.substr(memory + 8);
            limit_file = "memory.limit_in_bytes";
        }
    }
    std::string group = base + "/kelpa-test-" + std::to_string(getpid());
    if (base.empty() || mkdir(group.c_str(), 0755) != 0)
        GTEST_SKIP() << "no writable memory controller here (" << base << ")";
    bool limited = write_file_as_is(group + "/" + limit_file, std::to_string(64 << 20));
    RunResult r;
    if (limited) {
        std::string procs = group + "/cgroup.procs";
        r = run_program(FREE_BIN, {"free", "-C", "-m"},
                        {.in_child = [procs] { write_file_as_is(procs, std::to_string(getpid())); }});
    }
    EXPECT_EQ(rmdir(group.c_str()), 0) << "the test's group is removed";
    ASSERT_TRUE(limited);
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out << r.err;
    EXPECT_TRUE(lines[1].starts_with("Mem:            64 ")) << r.out;
    EXPECT_EQ(r.status, 0);
}

// A real version-1 group of the test's own, limited to 48 MiB, seen from inside a control-group
// namespace of its own, where the group shows as the root: with the memory hierarchy mounted
// afresh (where the kernel allows it) or the group's directory bound over the old mount, as
// container runtimes do, the group's limit; with neither, the old mount shows nothing of the
// namespace's root, and the message says so.
TEST(FreeControlGroup, RealVersionOneGroupInANamespace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a control group needs root";
    std::string base;
    for (const std::string &line : lines_of(read_file("/proc/self/cgroup"))) {
        size_t memory = line.find(":memory:");
        if (memory != std::string::npos)
            base = "/sys/fs/cgroup/memory" + line.substr(memory + 8);
    }
    std::string group = base + "/kelpa-ns-" + std::to_string(getpid());
    if (base.empty() || mkdir(group.c_str(), 0755) != 0)
        GTEST_SKIP() << "no writable version-1 memory hierarchy here (" << base << ": " << strerror(errno) << ")";
    bool limited = write_file_as_is(group + "/memory.limit_in_bytes", std::to_string(48 << 20));
    const char *const layouts[] = {"fresh mount", "bound directory", "no mount"};
    std::string refused = temp_dir() + "/refused";
    for (const char *layout : layouts) {
        if (!limited)
            break;
        std::string procs = group + "/cgroup.procs", how = layout;
        RunResult r = run_program(FREE_BIN, {"free", "-C", "-m"}, {.in_child = [procs, group, how, refused] {
            if (!write_file_as_is(procs, std::to_string(getpid())) || unshare(CLONE_NEWCGROUP | CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                _exit(125);
            if ((how == "fresh mount" && mount("cgroup", "/sys/fs/cgroup/memory", "cgroup", 0, "memory") != 0) ||
                (how == "bound directory" && mount(group.c_str(), "/sys/fs/cgroup/memory", nullptr, MS_BIND, nullptr) != 0)) {
                write_new_file(refused, strerror(errno));
                _exit(124);
            }
        }});
        if (r.status == 125 || r.status == 124) {
            printf("[ NOTE     ] %s refused here: %s\n", layout, read_file(refused).c_str());
            continue;
        }
        if (how == "no mount") {
            EXPECT_EQ(r.err, "free: no memory figures for this control group: its group is outside the mounted hierarchy (/)\n");
            EXPECT_EQ(r.status, 1);
            continue;
        }
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 4u) << layout << ": " << r.out << r.err;
        EXPECT_TRUE(lines[1].starts_with("Mem:            48 ")) << layout << ": " << r.out;
        EXPECT_EQ(r.status, 0) << layout;
    }
    EXPECT_EQ(rmdir(group.c_str()), 0) << "the test's group is removed";
    ASSERT_TRUE(limited);
}

} // namespace
