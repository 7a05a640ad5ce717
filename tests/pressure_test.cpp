// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The readers of pressure files, OOM kill counters, CPU quotas and cpu lists, and the CPUs a
// group may use, read from made-up group trees of both hierarchy versions.
#include "files.h"
#include "usable_cpus.h"

#include <errno.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// A pressure as the reports write it, or the error's name.
std::string parsed(const char *text)
{
    kelpa_pressure p;
    memset(&p, 0x5a, sizeof p);
    errno = 0;
    if (pressure_parse(text, &p) != 0)
        return std::string("error ") + strerrorname_np(errno);
    char shown[256];
    pressure_format(shown, sizeof shown, &p, 1);
    std::string totals = (p.some.given ? " some_total=" + std::to_string(p.some.total) : "") +
                         (p.full.given ? " full_total=" + std::to_string(p.full.total) : "");
    return shown + totals;
}

TEST(Pressure, Parse)
{
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"some avg10=1.25 avg60=0.50 avg300=0.07 total=123456\nfull avg10=0.00 avg60=0.01 avg300=100.00 total=7\n",
         "some avg10=1.25 avg60=0.50 avg300=0.07  full avg10=0.00 avg60=0.01 avg300=100.00 some_total=123456 full_total=7"},
        // A kernel without the full line (the CPU's before 5.13): not given, and no error. Every
        // file has its some line: one without it is damaged.
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n", "some avg10=0.00 avg60=0.00 avg300=0.00 some_total=0"},
        {"full avg10=3.10 avg60=2.00 avg300=1.00 total=18446744073709551615\n", "error EINVAL"},
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0", "some avg10=0.00 avg60=0.00 avg300=0.00 some_total=0"},
        {"", "error EINVAL"},
        {"\n", "error EINVAL"},
        {"some avg10=0.00 avg60=0.00 avg300=0.00\n", "error EINVAL"},
        {"some avg10=0.00 avg60=0.00 total=0\n", "error EINVAL"},
        {"some avg10=101.00 avg60=0.00 avg300=0.00 total=0\n", "error EINVAL"},
        {"some avg10=-1 avg60=0.00 avg300=0.00 total=0\n", "error EINVAL"},
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=-1\n", "error EINVAL"},
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=18446744073709551616\n", "error EINVAL"},
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=1x\n", "error EINVAL"},
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=1\nsome avg10=0.00 avg60=0.00 avg300=0.00 total=1\n",
         "error EINVAL"},
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=1\nirq avg10=0.00\n", "error EINVAL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

TEST(Pressure, Format)
{
    kelpa_pressure p{};
    p.some = {1, 1.005, 22.5, 0, 9};
    p.full = {1, 0.1, 0.2, 0.3, 1};
    char text[256];
    pressure_format(text, sizeof text, &p, 0);
    EXPECT_STREQ(text, "some avg10=1.00 avg60=22.50 avg300=0.00");
    pressure_format(text, sizeof text, &p, 1);
    EXPECT_STREQ(text, "some avg10=1.00 avg60=22.50 avg300=0.00  full avg10=0.10 avg60=0.20 avg300=0.30");
    p.some.given = 0;
    EXPECT_EQ(pressure_format(text, 8, &p, 1), 38);
    EXPECT_STREQ(text, "full av");
}

TEST(Pressure, OomKills)
{
    const struct {
        const char *text;
        std::string expected;
    } cases[] = {
        {"pgfault 100\noom_kill 3\nnr_foll_pin_acquired 0\n", "3"},            // /proc/vmstat
        {"low 0\nhigh 0\nmax 12\noom 2\noom_kill 2\noom_group_kill 0\n", "2"}, // memory.events
        {"oom_kill_disable 0\nunder_oom 0\noom_kill 1\n", "1"},                 // memory.oom_control
        {"oom_kill_disable 0\nunder_oom 0\n", "error ENODATA"},
        {"oom_kill x\n", "error ENODATA"},
        {"", "error ENODATA"},
    };
    for (const auto &c : cases) {
        uint64_t kills = 0;
        errno = 0;
        EXPECT_EQ(oom_kills_parse(c.text, &kills) == 0 ? std::to_string(kills) : std::string("error ") + strerrorname_np(errno),
                  c.expected)
            << c.text;
    }
}

TEST(Pressure, QuotasAndCpuLists)
{
    auto max = [](const char *text) {
        double cpus = -1;
        int r = cpu_max_parse(text, &cpus);
        return r < 0 ? std::string("error") : r == 0 ? std::string("none") : std::to_string(cpus).substr(0, 4);
    };
    EXPECT_EQ(max("150000 100000\n"), "1.50");
    EXPECT_EQ(max("20000 100000"), "0.20");
    EXPECT_EQ(max("max 100000\n"), "none");
    for (const char *bad : {"", "max", "max\n", "150000\n", "0 100000", "-5 100000", "1 0", "x 100000", "1  100000",
                            "1 100000 3", "max 0"})
        EXPECT_EQ(max(bad), "error") << bad;

    auto v1 = [](const char *quota, const char *period) {
        double cpus = -1;
        int r = cpu_quota_v1_parse(quota, period, &cpus);
        return r < 0 ? std::string("error") : r == 0 ? std::string("none") : std::to_string(cpus).substr(0, 4);
    };
    EXPECT_EQ(v1("20000\n", "100000\n"), "0.20");
    EXPECT_EQ(v1("-1\n", "100000\n"), "none");
    for (auto [quota, period] : {std::pair{"0", "100000"}, {"-2", "100000"}, {"1", "0"}, {"", "1"}, {"5", "x"}})
        EXPECT_EQ(v1(quota, period), "error") << quota << " " << period;

    const struct {
        const char *text;
        int count;
    } lists[] = {{"0-3\n", 4}, {"0-3,8,10-11\n", 7}, {"5", 1}, {"", 0}, {"\n", 0}, {"3-1", -1}, {"0-", -1},
                 {"-1", -1},   {"0,,1", -1},         {"0,", -1}, {"a", -1}, {"0-3 ", -1}, {"0\n1", -1}};
    for (const auto &l : lists)
        EXPECT_EQ(cpu_list_count(l.text), l.count) << l.text;
}

// The CPUs a made-up machine of 8 online CPUs lets the caller's group use: "usable by" and the
// limit, or the reason there is no answer, with the tree's own path as ROOT.
std::string usable(const Files &files, int affinity = 8)
{
    std::string root = make_tree(files);
    kelpa_cpus cpus;
    char reason[8192] = "";
    Why why{reason, sizeof reason};
    if (usable_cpus_at({(root + "/proc").c_str(), (root + "/fs").c_str()}, 8, affinity, &cpus, &why) != 0) {
        std::string text = reason;
        for (size_t at; (at = text.find(root)) != std::string::npos;)
            text.replace(at, root.size(), "ROOT");
        return "error " + text;
    }
    static const char *const names[] = {"none", "quota", "cpuset", "affinity"};
    char shown[64];
    snprintf(shown, sizeof shown, "%.2f of %d by %s", cpus.usable, cpus.online, names[cpus.limited_by]);
    return shown;
}

const std::string v2 = "fs/sys/fs/cgroup/";
const std::string unified_only = "30 25 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";

// A unified hierarchy with the caller in /a/b and the given files under it.
Files unified(const Files &extra)
{
    Files files = {{"proc/self/cgroup", "0::/a/b\n"}, {"proc/self/mountinfo", unified_only}, {v2 + "a/b/cgroup.procs", ""}};
    for (const auto &[path, text] : extra)
        files[v2 + path] = text;
    return files;
}

TEST(UsableCpus, UnifiedHierarchy)
{
    const struct {
        Files extra;
        int affinity;
        std::string expected;
    } cases[] = {
        {{}, 8, "8.00 of 8 by none"},
        // A quota on an ancestor binds; the group's own "max" does not lift it.
        {{{"a/cpu.max", "150000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}}, 8, "1.50 of 8 by quota"},
        {{{"cpu.max", "100000 100000\n"}, {"a/cpu.max", "400000 100000\n"}, {"a/b/cpu.max", "250000 100000\n"}},
         8, "1.00 of 8 by quota"},
        {{{"a/b/cpu.max", "1600000 100000\n"}}, 8, "8.00 of 8 by none"},
        // A cpuset narrower than the quota, an affinity mask narrower than both.
        {{{"a/cpu.max", "300000 100000\n"}, {"a/b/cpuset.cpus.effective", "0-1\n"}}, 8, "2.00 of 8 by cpuset"},
        {{{"a/cpu.max", "300000 100000\n"}, {"a/b/cpuset.cpus.effective", "0-1\n"}}, 1, "1.00 of 8 by affinity"},
        // On a tie the first of quota, cpuset, affinity.
        {{{"a/cpu.max", "200000 100000\n"}, {"a/b/cpuset.cpus.effective", "2-3\n"}}, 2, "2.00 of 8 by quota"},
        {{{"a/b/cpuset.cpus.effective", "0-7\n"}}, 8, "8.00 of 8 by none"},
        {{{"a/cpu.max", "150000\n"}}, 8, "error ROOT/fs/sys/fs/cgroup/a/cpu.max: not a quota"},
        {{{"a/b/cpuset.cpus.effective", "0-x\n"}}, 8, "error ROOT/fs/sys/fs/cgroup/a/b/cpuset.cpus.effective: not a list of CPUs"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usable(unified(c.extra), c.affinity), c.expected) << testing::PrintToString(c.extra);
}

// The cpu and cpuset controllers on version 1, beside a unified hierarchy without them; the
// caller's groups under a namespace root.
TEST(UsableCpus, VersionOne)
{
    const std::string mounts = "30 25 0:26 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
                               "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
                               "32 25 0:28 /job /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n";
    const std::string cpu = "fs/sys/fs/cgroup/cpu,cpuacct/", cpuset = "fs/sys/fs/cgroup/cpuset/";
    Files files = {{"proc/self/cgroup", "3:cpuset:/job/w\n2:cpu,cpuacct:/svc/w\n0::/svc/w\n"},
                   {"proc/self/mountinfo", mounts},
                   {"fs/sys/fs/cgroup/unified/svc/w/cgroup.procs", ""},
                   {cpu + "svc/cpu.cfs_quota_us", "50000\n"},
                   {cpu + "svc/cpu.cfs_period_us", "100000\n"},
                   {cpu + "svc/w/cpu.cfs_quota_us", "-1\n"},
                   {cpu + "svc/w/cpu.cfs_period_us", "100000\n"},
                   {cpuset + "w/cpuset.cpus", "0-3\n"}};
    EXPECT_EQ(usable(files), "0.50 of 8 by quota");
    files[cpu + "svc/cpu.cfs_quota_us"] = "-1\n";
    EXPECT_EQ(usable(files), "4.00 of 8 by cpuset");
    files[cpuset + "w/cpuset.effective_cpus"] = "2\n"; // what the kernel applies, where it says
    EXPECT_EQ(usable(files), "1.00 of 8 by cpuset");
    // The message names the file that is wrong.
    files[cpu + "svc/w/cpu.cfs_period_us"] = "0\n";
    EXPECT_EQ(usable(files), "error ROOT/fs/sys/fs/cgroup/cpu,cpuacct/svc/w/cpu.cfs_period_us: not a quota");
    files[cpu + "svc/w/cpu.cfs_period_us"] = "100000\n";
    files[cpu + "svc/w/cpu.cfs_quota_us"] = "0\n";
    EXPECT_EQ(usable(files), "error ROOT/fs/sys/fs/cgroup/cpu,cpuacct/svc/w/cpu.cfs_quota_us: not a quota");
    files.erase(cpu + "svc/w/cpu.cfs_period_us");
    EXPECT_EQ(usable(files), "error ROOT/fs/sys/fs/cgroup/cpu,cpuacct/svc/w/cpu.cfs_period_us: No such file or directory");
}

} // namespace
