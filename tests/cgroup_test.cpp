// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory of the calling process's control group, read from made-up trees of both hierarchy
// versions (the files the kernel shows, in a directory of the test's own), and free -C as users
// meet it: in a /proc of the test's own, and in a real group the test makes where it may.
#include "harness.h"
#include "cgroup_find.h"
#include "cgroup_memory.h"
#include "texts.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string shown(const kelpa_memory &m)
{
    auto n = [](uint64_t v) { return std::to_string(v); };
    return n(m.main_total) + "/" + n(m.main_used) + "/" + n(m.main_free) + " shared " + n(m.main_shared) + " buffers " +
           n(m.main_buffers) + " cached " + n(m.main_cached) + " low " + n(m.low_total) + "/" + n(m.low_free) + " high " +
           n(m.high_total) + "/" + n(m.high_free) + " swap " + n(m.swap_total) + "/" + n(m.swap_used) + "/" + n(m.swap_free);
}

// The figures for a made-up machine: proc/self/cgroup, proc/self/mountinfo and proc/meminfo
// (the machine's unless given), and the mounted trees under fs/; or the error's name (and the
// failure must have a reason).
std::string figures_of(Files files)
{
    files.try_emplace("proc/meminfo", machine_meminfo);
    std::string root = make_tree(files);
    kelpa_memory m;
    memset(&m, 0x5a, sizeof m);
    kelpa_memory untouched = m;
    errno = 0;
    char reason[8192] = "";
    if (cgroup_memory_at((root + "/proc").c_str(), (root + "/fs").c_str(), &m, reason, sizeof reason) == 0)
        return shown(m);
    if (std::string(reason).empty())
        return "no reason given";
    std::string error = strerrorname_np(errno) != nullptr ? strerrorname_np(errno) : std::to_string(errno);
    return memcmp(&m, &untouched, sizeof m) == 0 ? "error " + error : "error " + error + ", figures touched";
}

// The reason figures_of's tree gives for no figures, with the tree's own path as ROOT; "" when
// there are figures.
std::string reason_of(Files files)
{
    files.try_emplace("proc/meminfo", machine_meminfo);
    std::string root = make_tree(files);
    kelpa_memory m;
    char reason[8192] = "";
    if (cgroup_memory_at((root + "/proc").c_str(), (root + "/fs").c_str(), &m, reason, sizeof reason) == 0)
        return "";
    std::string text = reason;
    for (size_t at; (at = text.find(root)) != std::string::npos;)
        text.replace(at, root.size(), "ROOT");
    return text;
}

const char unified_mount[] = "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw,nsdelegate\n";
const char v2_dir[] = "fs/sys/fs/cgroup";
const std::string mib = "1048576"; // bytes

std::string bytes(uint64_t mebibytes)
{
    return std::to_string(mebibytes * 1048576) + "\n";
}

// A unified hierarchy with the group /a/b/c, its usage 100 MiB (40 MiB page cache, 4 MiB
// shared), and the given extra files (under fs/sys/fs/cgroup).
Files unified(const Files &extra)
{
    std::string g = std::string(v2_dir) + "/a/b/c/";
    Files files = {{"proc/self/cgroup", "0::/a/b/c\n"},
                   {"proc/self/mountinfo", std::string("22 1 253:1 / / rw - ext4 /dev/vda1 rw\n") + unified_mount},
                   {std::string(v2_dir) + "/cgroup.controllers", "cpuset cpu io memory pids\n"},
                   {g + "cgroup.controllers", "memory pids\n"},
                   {g + "memory.current", bytes(100)},
                   {g + "memory.stat", "anon 60000000\nfile 41943040\nkernel 1000\nshmem 4194304\nfile_mapped 0\n"}};
    for (const auto &[path, text] : extra)
        files[std::string(v2_dir) + "/" + path] = text;
    return files;
}

TEST(ControlGroup, UnifiedHierarchy)
{
    // Used 100 MiB of the limit; 40 MiB cached, 4 MiB shared; swap is the machine's.
    auto limited = [](uint64_t total, uint64_t used) {
        return std::to_string(total) + "/" + std::to_string(used) + "/" + std::to_string(total - used) +
               " shared 4096 buffers 0 cached 40960 low " + std::to_string(total) + "/" +
               std::to_string(total - used) + " high 0/0";
    };
    const std::string machine_swap = " swap 1048576/0/1048576";
    struct Case {
        const char *what;
        Files extra;
        std::string expected;
    } cases[] = {
        {"the smallest limit in the middle of the path",
         {{"a/memory.max", bytes(1024)}, {"a/b/memory.max", bytes(512)}, {"a/b/c/memory.max", "max\n"}},
         limited(524288, 102400) + machine_swap},
        {"the smallest at the group", {{"a/memory.max", bytes(1024)}, {"a/b/c/memory.max", bytes(256)}},
         limited(262144, 102400) + machine_swap},
        {"the smallest at the top of the mount", {{"memory.max", bytes(128)}, {"a/b/c/memory.max", bytes(256)}},
         limited(131072, 102400) + machine_swap},
        {"no limit anywhere", {{"a/memory.max", "max\n"}, {"a/b/c/memory.max", "max\n"}},
         limited(8388608, 102400) + machine_swap},
        {"a limit above the machine's memory", {{"a/memory.max", bytes(16384)}}, limited(8388608, 102400) + machine_swap},
        {"swap limited to 0", {{"a/b/c/memory.swap.max", "0\n"}, {"a/b/c/memory.swap.current", "0\n"}},
         limited(8388608, 102400) + " swap 0/0/0"},
        {"swap unlimited", {{"a/b/memory.swap.max", "max\n"}, {"a/b/c/memory.swap.current", bytes(10)}},
         limited(8388608, 102400) + " swap 1048576/10240/1038336"},
        {"swap limited above", {{"a/memory.swap.max", bytes(512)}, {"a/b/c/memory.swap.max", "max\n"},
                                {"a/b/c/memory.swap.current", bytes(600)}},
         limited(8388608, 102400) + " swap 524288/524288/0"},
        {"usage above the limit for a moment", {{"a/b/c/memory.max", bytes(64)}}, limited(65536, 65536) + machine_swap},
        {"byte counts that are no whole KiB", {{"a/b/c/memory.max", "1048577\n"}, {"a/b/c/memory.current", "1023\n"}},
         "1024/0/1024 shared 4096 buffers 0 cached 40960 low 1024/1024 high 0/0" + machine_swap},
    };
    for (const Case &c : cases)
        EXPECT_EQ(figures_of(unified(c.extra)), c.expected) << c.what;
}

// The group at the mount point (a container's view), the top group of a host, and a group that
// shows as the top in a control-group namespace of its own.
TEST(ControlGroup, WhereTheGroupSits)
{
    const std::string confined = "262144/102400/159744 shared 4096 buffers 0 cached 40960 low 262144/159744 high 0/0 "
                                 "swap 1048576/0/1048576";
    Files container = {{"proc/self/cgroup", "0::/docker/abc\n"},
                       {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
                       {std::string(v2_dir) + "/cgroup.controllers", "memory pids\n"},
                       {std::string(v2_dir) + "/memory.max", bytes(256)},
                       {std::string(v2_dir) + "/memory.current", bytes(100)},
                       {std::string(v2_dir) + "/memory.stat", "file 41943040\nshmem 4194304\n"}};
    EXPECT_EQ(figures_of(container), confined);

    Files below = container;
    below["proc/self/cgroup"] = "0::/docker/abc/job\n";
    below[std::string(v2_dir) + "/job/cgroup.controllers"] = "memory\n";
    below[std::string(v2_dir) + "/job/memory.max"] = "max\n";
    below[std::string(v2_dir) + "/job/memory.current"] = bytes(100);
    below[std::string(v2_dir) + "/job/memory.stat"] = "file 41943040\nshmem 4194304\n";
    EXPECT_EQ(figures_of(below), confined) << "the limit of the group at the mount point binds the one below";

    Files host = {{"proc/self/cgroup", "0::/\n"},
                  {"proc/self/mountinfo", unified_mount},
                  {std::string(v2_dir) + "/cgroup.controllers", "cpu memory\n"},
                  {std::string(v2_dir) + "/memory.stat", "file 1\nshmem 1\n"}};
    EXPECT_EQ(figures_of(host), "8388608/4194304/4194304 shared 512 buffers 1024 cached 3072 low 8388608/4194304 high 0/0 "
                                "swap 1048576/262144/786432");

    Files namespaced = container;
    namespaced["proc/self/cgroup"] = "0::/\n";
    namespaced["proc/self/mountinfo"] = unified_mount;
    EXPECT_EQ(figures_of(namespaced), confined) << "a group with memory.max is never the top group";
}

// A version-1 memory hierarchy beside a unified one without controllers, as on this kind of
// machine; the limit comes from hierarchical_memory_limit, swap from the memory+swap figures.
Files hybrid(const Files &group)
{
    Files files = {{"proc/self/cgroup", "9:name=systemd:/\n4:memory:/a/b\n2:cpu,cpuacct:/\n0::/\n"},
                   {"proc/self/mountinfo",
                    "32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
                    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
                    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime shared:12 - cgroup cgroup rw,memory\n"
                    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"},
                   {"fs/sys/fs/cgroup/unified/cgroup.controllers", "hugetlb\n"},
                   {"fs/sys/fs/cgroup/memory/memory.usage_in_bytes", bytes(2000)}};
    for (const auto &[path, text] : group)
        files["fs/sys/fs/cgroup/memory/a/b/" + path] = text;
    return files;
}

TEST(ControlGroup, VersionOneHierarchy)
{
    const std::string no_limit = "9223372036854771712";
    struct Case {
        const char *what;
        Files group;
        std::string expected;
    } cases[] = {
        // Without swap accounting the group's swap use is not known: the machine's swap.
        {"a memory limit, no memory+swap figures",
         {{"memory.usage_in_bytes", bytes(200)},
          {"memory.stat", "cache 7\nhierarchical_memory_limit 268435456\ntotal_cache 52428800\ntotal_shmem 1048576\n"}},
         "262144/204800/57344 shared 1024 buffers 0 cached 51200 low 262144/57344 high 0/0 swap 1048576/262144/786432"},
        {"memory+swap limited",
         {{"memory.usage_in_bytes", bytes(200)},
          {"memory.memsw.usage_in_bytes", bytes(300)},
          {"memory.stat", "hierarchical_memory_limit 268435456\nhierarchical_memsw_limit 402653184\n"
                          "total_cache 52428800\ntotal_shmem 1048576\n"}},
         "262144/204800/57344 shared 1024 buffers 0 cached 51200 low 262144/57344 high 0/0 swap 131072/102400/28672"},
        {"no limits, as a 64-bit kernel writes them",
         {{"memory.usage_in_bytes", bytes(200)},
          {"memory.memsw.usage_in_bytes", bytes(200)},
          {"memory.stat", "hierarchical_memory_limit " + no_limit + "\nhierarchical_memsw_limit " + no_limit +
                              "\ntotal_cache 0\ntotal_shmem 0\n"}},
         "8388608/204800/8183808 shared 0 buffers 0 cached 0 low 8388608/8183808 high 0/0 swap 1048576/0/1048576"},
        {"a memory+swap limit that cannot bind, and usage above the limit",
         {{"memory.usage_in_bytes", bytes(300)},
          {"memory.memsw.usage_in_bytes", bytes(250)},
          {"memory.stat", "hierarchical_memory_limit 268435456\nhierarchical_memsw_limit 9663676416\n"
                          "total_cache 0\ntotal_shmem 0\n"}},
         "262144/262144/0 shared 0 buffers 0 cached 0 low 262144/0 high 0/0 swap 1048576/0/1048576"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(figures_of(hybrid(c.group)), c.expected) << c.what;

    // A 32-bit kernel's "no limit" is about 2 GiB, more than such a machine has.
    Files small = hybrid({{"memory.usage_in_bytes", bytes(200)},
                          {"memory.stat", "hierarchical_memory_limit 2147479552\ntotal_cache 0\ntotal_shmem 0\n"}});
    small["proc/meminfo"] = "MemTotal: 1048576 kB\nMemFree: 524288 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n";
    EXPECT_EQ(figures_of(small), "1048576/204800/843776 shared 0 buffers 0 cached 0 low 1048576/843776 high 0/0 swap 0/0/0");

    // The memory controller sharing a hierarchy, mounted where the path has a blank.
    Files shared = {{"proc/self/cgroup", "3:cpu,memory:/job\n0::/\n"},
                    {"proc/self/mountinfo", "36 32 0:33 / /sys/fs/cgroup/cpu\\040mem rw - cgroup cgroup rw,cpu,memory\n"},
                    {"fs/sys/fs/cgroup/cpu mem/job/memory.usage_in_bytes", bytes(10)},
                    {"fs/sys/fs/cgroup/cpu mem/job/memory.stat",
                     "hierarchical_memory_limit 104857600\ntotal_cache 0\ntotal_shmem 0\n"}};
    EXPECT_EQ(figures_of(shared), "102400/10240/92160 shared 0 buffers 0 cached 0 low 102400/92160 high 0/0 swap 1048576/262144/786432");

    // The top group of the version-1 hierarchy (which alone has cgroup.sane_behavior): the
    // machine's figures.
    Files top = hybrid({});
    top["proc/self/cgroup"] = "4:memory:/\n0::/\n";
    top["fs/sys/fs/cgroup/memory/cgroup.sane_behavior"] = "0\n";
    EXPECT_EQ(figures_of(top), "8388608/4194304/4194304 shared 512 buffers 1024 cached 3072 low 8388608/4194304 high 0/0 "
                               "swap 1048576/262144/786432");
}

// What a group can still take: its room below the limit and its inactive file pages, never more
// than the machine's MemAvailable; unknown where either figure is missing.
TEST(ControlGroup, Available)
{
    auto available_of = [](Files files) {
        files.try_emplace("proc/meminfo", std::string(machine_meminfo) + "MemAvailable: 5000000 kB\n");
        std::string root = make_tree(files);
        kelpa_memory m;
        uint64_t available = 12345;
        char reason[8192] = "";
        if (cgroup_memory_at((root + "/proc").c_str(), (root + "/fs").c_str(), &m, reason, sizeof reason, &available) != 0)
            return std::string("error ") + reason;
        return available == UINT64_MAX ? std::string("unknown") : std::to_string(available);
    };
    const std::string stat = "anon 60000000\nfile 41943040\nshmem 4194304\ninactive_file 20971520\n";
    // 256 MiB limit, 100 MiB used, 20 MiB inactive file pages: 176 MiB.
    EXPECT_EQ(available_of(unified({{"a/b/c/memory.max", bytes(256)}, {"a/b/c/memory.stat", stat}})), "180224");
    // Without a limit the room is the machine's memory less the usage, held at MemAvailable.
    EXPECT_EQ(available_of(unified({{"a/b/c/memory.stat", stat}})), "5000000");
    EXPECT_EQ(available_of(unified({{"a/b/c/memory.max", bytes(256)}})), "unknown");
    Files no_machine_figure = unified({{"a/b/c/memory.max", bytes(256)}, {"a/b/c/memory.stat", stat}});
    no_machine_figure["proc/meminfo"] = machine_meminfo;
    EXPECT_EQ(available_of(no_machine_figure), "unknown");
    // Version 1: the hierarchy's total_inactive_file.
    EXPECT_EQ(available_of(hybrid({{"memory.usage_in_bytes", bytes(200)},
                                   {"memory.stat", "hierarchical_memory_limit 268435456\ntotal_cache 52428800\n"
                                                   "total_shmem 0\ntotal_inactive_file 10485760\n"}})),
              "67584");
    // The machine's top group: the machine's MemAvailable.
    Files top = hybrid({});
    top["proc/self/cgroup"] = "4:memory:/\n0::/\n";
    top["fs/sys/fs/cgroup/memory/cgroup.sane_behavior"] = "0\n";
    EXPECT_EQ(available_of(top), "5000000");
}

TEST(ControlGroup, Errors)
{
    const std::string c = std::string(v2_dir) + "/a/b/c/";
    struct Case {
        const char *what;
        Files files;
        std::string expected;
    } cases[] = {
        {"no control-group file system", {{"proc/self/cgroup", "0::/a/b/c\n"}, {"proc/self/mountinfo", "22 1 253:1 / / rw - ext4 /dev/vda1 rw\n"}},
         "error ENOENT"},
        {"no /proc/self/cgroup", {{"proc/self/mountinfo", unified_mount}}, "error ENOENT"},
        {"no memory controller", unified({{"a/b/c/cgroup.controllers", "cpu pids\n"}}), "error ENOENT"},
        {"a group outside what the mount shows",
         {{"proc/self/cgroup", "0::/other\n"},
          {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
          {std::string(v2_dir) + "/cgroup.controllers", "memory\n"}},
         "error ENOENT"},
        {"no usage file", unified({{"a/b/c/memory.current", "/"}}), "error EISDIR"},
        {"a usage that is no number", unified({{"a/b/c/memory.current", "12x\n"}}), "error ENODATA"},
        {"an empty usage", unified({{"a/b/c/memory.current", ""}}), "error ENODATA"},
        {"a limit that is no number", unified({{"a/memory.max", "max\n1\n"}}), "error ENODATA"},
        {"statistics without page cache", unified({{"a/b/c/memory.stat", "anon 1\nshmem 4194304\n"}}), "error ENODATA"},
        {"shared memory that is no number", unified({{"a/b/c/memory.stat", "file 1\nshmem -4\n"}}), "error ENODATA"},
        {"version 1 without a limit in its statistics",
         hybrid({{"memory.usage_in_bytes", bytes(1)}, {"memory.stat", "total_cache 0\ntotal_shmem 0\n"}}), "error ENODATA"},
        {"version 1 without its usage", hybrid({{"memory.stat", "hierarchical_memory_limit 1\ntotal_cache 0\ntotal_shmem 0\n"}}),
         "error ENOENT"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(figures_of(k.files), k.expected) << k.what;
    Files missing = unified({});
    missing.erase(c + "memory.current");
    EXPECT_EQ(figures_of(missing), "error ENOENT") << "no usage file at all";
}

// A container with a control-group namespace of its own that mounts the version-1 hierarchy
// afresh sees its group as the root: it is confined all the same, by the smallest limit on the
// whole path, which memory.stat holds.
TEST(ControlGroup, VersionOneAtANamespaceRoot)
{
    Files files = {{"proc/self/cgroup", "4:memory:/\n0::/\n"},
                   {"proc/self/mountinfo", "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
                   {"fs/sys/fs/cgroup/memory/memory.usage_in_bytes", bytes(10)},
                   {"fs/sys/fs/cgroup/memory/memory.stat",
                    "hierarchical_memory_limit 67108864\ntotal_cache 1048576\ntotal_shmem 0\n"}};
    EXPECT_EQ(figures_of(files), "65536/10240/55296 shared 0 buffers 0 cached 1024 low 65536/55296 high 0/0 "
                                 "swap 1048576/262144/786432");
}

// Stacked mounts: the topmost one at a place is what can be seen there.
TEST(ControlGroup, StackedMounts)
{
    const std::string stat = "file 0\nshmem 0\n";
    Files over = {{"proc/self/cgroup", "0::/a/b/c\n"},
                  {"proc/self/mountinfo", "30 25 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                                          "40 30 0:26 /a/b /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
                  {std::string(v2_dir) + "/c/cgroup.controllers", "memory\n"},
                  {std::string(v2_dir) + "/c/memory.max", bytes(64)},
                  {std::string(v2_dir) + "/c/memory.current", bytes(1)},
                  {std::string(v2_dir) + "/c/memory.stat", stat}};
    EXPECT_EQ(figures_of(over), "65536/1024/64512 shared 0 buffers 0 cached 0 low 65536/64512 high 0/0 swap 1048576/0/1048576");
    Files hidden = unified({});
    hidden["proc/self/mountinfo"] += "41 30 0:50 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n";
    EXPECT_EQ(reason_of(hidden), "ROOT/proc/self/cgroup: no mounted hierarchy holds the memory controller");
}

// A failure names the file and the system's reason, or "not a number", never a later file's.
TEST(ControlGroup, ErrorsNameTheFileAndTheReason)
{
    const std::string v2 = "ROOT/fs/sys/fs/cgroup", v1 = "ROOT/fs/sys/fs/cgroup/memory/a/b";
    const std::string limit = "hierarchical_memory_limit 1048576\n";
    struct Case {
        const char *what;
        Files files;
        std::string reason;
    } cases[] = {
        {"a usage that is no number", unified({{"a/b/c/memory.current", "12x\n"}}), v2 + "/a/b/c/memory.current: not a number"},
        {"a usage that is a directory", unified({{"a/b/c/memory.current", "/"}}), v2 + "/a/b/c/memory.current: Is a directory"},
        {"a limit that is no number", unified({{"a/memory.max", "max\n1\n"}}), v2 + "/a/memory.max: not a number"},
        {"statistics without page cache", unified({{"a/b/c/memory.stat", "anon 1\nshmem 4194304\n"}}),
         v2 + "/a/b/c/memory.stat: not a number (file)"},
        {"version 1: a usage that is no number, and no memory+swap file",
         hybrid({{"memory.usage_in_bytes", "garbage\n"}, {"memory.stat", limit + "total_cache 0\ntotal_shmem 0\n"}}),
         v1 + "/memory.usage_in_bytes: not a number"},
        {"version 1: a memory+swap usage that is no number",
         hybrid({{"memory.usage_in_bytes", bytes(1)}, {"memory.memsw.usage_in_bytes", "-1\n"},
                 {"memory.stat", limit + "total_cache 0\ntotal_shmem 0\n"}}),
         v1 + "/memory.memsw.usage_in_bytes: not a number"},
        {"version 1 without a limit in its statistics",
         hybrid({{"memory.usage_in_bytes", bytes(1)}, {"memory.stat", "total_cache 0\ntotal_shmem 0\n"}}),
         v1 + "/memory.stat: not a number (hierarchical_memory_limit)"},
        {"version 1 without its usage", hybrid({{"memory.stat", limit}}), v1 + "/memory.usage_in_bytes: No such file or directory"},
        {"a group outside what the mount shows",
         {{"proc/self/cgroup", "0::/other\n"},
          {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"}},
         "its group is outside the mounted hierarchy (/other)"},
        {"a control-group namespace without a fresh mount",
         {{"proc/self/cgroup", "4:memory:/\n"},
          {"proc/self/mountinfo", "36 32 0:33 /.. /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"}},
         "its group is outside the mounted hierarchy (/)"},
        {"a group above the namespace's root, as a control-group namespace writes it",
         {{"proc/self/cgroup", "0::/../sibling\n"}, {"proc/self/mountinfo", unified_mount},
          {std::string(v2_dir) + "/cgroup.controllers", "memory\n"}},
         "its group is outside the mounted hierarchy (/../sibling)"},
        {"a group path with a \"..\" within",
         {{"proc/self/cgroup", "4:memory:/a/../../b\n"},
          {"proc/self/mountinfo", "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"}},
         "its group is outside the mounted hierarchy (/a/../../b)"},
        {"a group path with control bytes",
         {{"proc/self/cgroup", "0::/x\x1b[2J\n"},
          {"proc/self/mountinfo", "30 25 0:26 /docker /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"}},
         "its group is outside the mounted hierarchy (/x?[2J)"},
        {"no /proc/self/cgroup", {{"proc/self/mountinfo", unified_mount}}, "ROOT/proc/self/cgroup: No such file or directory"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(reason_of(k.files), k.reason) << k.what;
}

// A path given to select a group: a group's directory, or a group path looked for in the unified
// hierarchy first, then in each version-1 hierarchy in mountinfo order, through each mount's
// root; anything else names no group.
TEST(ControlGroup, ResolvingAPath)
{
    const std::string top = "fs/sys/fs/cgroup/";
    std::string root = make_tree({
        {"proc/self/mountinfo", "30 25 0:26 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
                                "31 25 0:27 / /sys/fs/cgroup/freezer rw - cgroup cgroup rw,freezer\n"
                                "32 25 0:28 /outer /sys/fs/cgroup/pids rw - cgroup cgroup rw,pids\n"},
        {top + "unified/cgroup.procs", ""},
        {top + "unified/svc/cgroup.procs", ""},
        {top + "freezer/svc/cgroup.procs", ""},
        {top + "freezer/job/cgroup.procs", ""},
        {top + "freezer/job/notes/readme", ""},
        {top + "pids/cgroup.procs", ""},
        {top + "pids/inner/cgroup.procs", ""},
    });
    auto resolved = [&](const std::string &path) {
        kelpa_cgroup g;
        errno = 0;
        if (resolve_group_at({(root + "/proc").c_str(), (root + "/fs").c_str()}, path.c_str(), &g) != 0)
            return std::string(errno == ENOENT ? "none" : strerror(errno));
        std::string dir = g.dir, at = g.top;
        for (std::string *text : {&dir, &at})
            if (text->starts_with(root))
                text->replace(0, root.size(), "ROOT");
        return std::string(g.kind == KELPA_CGROUP_UNIFIED ? "unified " : "v1 ") + g.path + (g.root ? " (root)" : "") +
               " at " + dir + " under " + at;
    };
    const std::string real = root + "/" + top;
    const struct {
        std::string path, expected;
    } cases[] = {
        {"/svc", "unified /svc at ROOT/fs/sys/fs/cgroup/unified/svc under ROOT/fs/sys/fs/cgroup/unified"},
        {"/", "none"}, // the file system's root exists, and is no group
        {"//svc//", "unified /svc at ROOT/fs/sys/fs/cgroup/unified/svc under ROOT/fs/sys/fs/cgroup/unified"},
        {"/job", "v1 /job at ROOT/fs/sys/fs/cgroup/freezer/job under ROOT/fs/sys/fs/cgroup/freezer"},
        {"/job/", "v1 /job at ROOT/fs/sys/fs/cgroup/freezer/job under ROOT/fs/sys/fs/cgroup/freezer"},
        {"/outer/inner", "v1 /outer/inner at ROOT/fs/sys/fs/cgroup/pids/inner under ROOT/fs/sys/fs/cgroup/pids"},
        {"/inner", "none"},                // beneath no mount's root
        {"/job/notes", "none"},            // a directory, but no group
        {"/svc/../job", "none"},
        {"/nothing", "none"},
        {real + "freezer/svc", "v1 /svc at ROOT/fs/sys/fs/cgroup/freezer/svc under ROOT/fs/sys/fs/cgroup/freezer"},
        {real + "pids", "v1 /outer at ROOT/fs/sys/fs/cgroup/pids under ROOT/fs/sys/fs/cgroup/pids"},
        {real + "freezer/job/../svc/", "v1 /svc at ROOT/fs/sys/fs/cgroup/freezer/svc under ROOT/fs/sys/fs/cgroup/freezer"},
        {real + "unified/svc/cgroup.procs", "none"},
        {real + "freezer/job/notes", "none"},
        {root + "/proc", "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolved(c.path), c.expected) << c.path;
}

// A memory report's group path is taken where memory is accounted: a group of the unified
// hierarchy without the memory controller gives way to the same group of the version-1 memory
// hierarchy where there is one; a directory named is kept as it is.
TEST(ControlGroup, ResolvedWhereMemoryIsAccounted)
{
    const std::string top = "fs/sys/fs/cgroup/";
    std::string root = make_tree({
        {"proc/self/mountinfo", "30 25 0:26 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
                                "31 25 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
                                "32 25 0:28 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
        {top + "unified/cgroup.procs", ""},
        {top + "unified/svc/cgroup.procs", ""},
        {top + "unified/svc/cgroup.controllers", "cpu io pids\n"},
        {top + "unified/web/cgroup.procs", ""},
        {top + "unified/web/cgroup.controllers", "cpu memory\n"},
        {top + "unified/alone/cgroup.procs", ""},
        {top + "unified/alone/cgroup.controllers", "memoryx\n"},
        {top + "cpu/cgroup.procs", ""},
        {top + "cpu/alone/cgroup.procs", ""},
        {top + "memory/cgroup.procs", ""},
        {top + "memory/svc/cgroup.procs", ""},
        {top + "memory/svc/memory.usage_in_bytes", "0\n"},
        {top + "memory/web/cgroup.procs", ""},
        {top + "memory/web/memory.usage_in_bytes", "0\n"},
    });
    auto resolved = [&](const std::string &path) {
        kelpa_cgroup g;
        errno = 0;
        if (resolve_memory_group_at({(root + "/proc").c_str(), (root + "/fs").c_str()}, path.c_str(), &g) != 0)
            return std::string(errno == ENOENT ? "none" : strerror(errno));
        std::string dir = g.dir;
        return dir.starts_with(root + "/" + top) ? dir.substr(root.size() + 1 + top.size()) : dir;
    };
    const struct {
        std::string path, expected;
    } cases[] = {
        {"/svc", "memory/svc"},
        {"/web", "unified/web"},
        {"/alone", "unified/alone"}, // nowhere better: its report says what it lacks
        {root + "/" + top + "unified/svc", "unified/svc"},
        {"/nothing", "none"},
        {"svc", "Invalid argument"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolved(c.path), c.expected) << c.path;
}

// A path given on a command line names a group from the top and never climbs: anything else is
// refused before anything is read; the rest is found as cgroup_resolve finds it.
TEST(ControlGroup, GivenPaths)
{
    for (const char *path : {"", "svc", "sys/fs/cgroup", "/svc/..", "/svc/../job", "/..", "/a/../../b"}) {
        kelpa_cgroup g;
        errno = 0;
        EXPECT_EQ(cgroup_resolve_given(path, &g), -1) << path;
        EXPECT_EQ(errno, EINVAL) << path;
    }
    for (const char *path : {"/kelpa-no-such-group", "/a..b/c", "/..a"}) {
        kelpa_cgroup g;
        errno = 0;
        EXPECT_EQ(cgroup_resolve_given(path, &g), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
    }
}

} // namespace
