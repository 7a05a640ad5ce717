// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --detail on made-up machines: a /proc and a /sys of the test's own, with and without the
// ZFS cache, zswap, zram devices and huge page pools, their files whole, missing or damaged; every
// unit, repeated reports, the document against its schema, and a control group's report. Where
// the machine allows it, one real zram swap device of the test's own.
#include "findings.h"
#include "groups.h"
#include "harness.h"
#include "json_tools.h"
#include "kelpa.h"
#include "texts.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/swap.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ProcFiles = std::vector<std::pair<std::string, std::string>>;

// The column header each table report starts with; table below and every expected output here are
// built on it.
const char header[] = "             total       used       free     shared    buffers     cached\n";

// A machine of 8000 KiB with 6000 KiB available and no swap; zswap's figures as given.
std::string meminfo(const std::string &zswap = "Zswap:             0 kB\nZswapped:          0 kB\n",
                    const std::string &available = "MemAvailable:    6000 kB\n")
{
    // The zswap lines come last so a case can drop them or give damaged or oversized figures in
    // their place; passing "" for available drops MemAvailable as well, which the no MemAvailable
    // case uses.
    return "MemTotal:        8000 kB\nMemFree:         5000 kB\n" + available +
           "Buffers:          200 kB\nCached:           300 kB\nShmem:            100 kB\nSwapTotal:          0 kB\n"
           "SwapFree:           0 kB\n" + zswap;
}

// The plain table for meminfo(): used 3000 is MemTotal 8000 less MemFree 5000; the -/+
// buffers/cache row takes Buffers 200 and Cached 300 off used (2500) and adds them to free (5500);
// swap is all zero.
const std::string table = std::string(header) + "Mem:          8000       3000       5000        100        200        300\n"
                          "-/+ buffers/cache:       2500       5500\nSwap:            0          0          0\n";

// Builds arcstats in the kstat layout: a header line, a name/type/data line, then rows whose third
// column is the value in bytes. size, c_min and c_max are the figures free needs; hits is there
// only as a row free does not report.
std::string arcstats(uint64_t size, uint64_t min, uint64_t max)
{
    return "13 1 0x01 123 33456 12345678 987654321\nname                            type data\n"
           "hits                            4    7\nsize                            4    " + std::to_string(size) +
           "\nc_min                           4    " + std::to_string(min) + "\nc_max                           4    " +
           std::to_string(max) + "\n";
}

// Runs free with the /proc files and the /sys tree given.
RunResult run_detail(const std::vector<std::string> &args, const ProcFiles &proc, const Files &sys = {},
                     std::vector<std::string> env = {})
{
    std::vector<std::string> argv{"free"};
    argv.insert(argv.end(), args.begin(), args.end());
    // A copy, so the entry added below does not change the caller's tree.
    Files tree = sys;
    // A value of "/" makes a directory (the resv_hugepages case gets Is a directory from it), so
    // the hugepages directory exists even when no pool is given.
    tree["kernel/mm/hugepages/"] = "/"; // a /sys of no kind at all but for what is given
    return run_program(FREE_BIN, argv, {.env = env, .use_fake_proc = true, .fake_proc_files = proc, .fake_sys = make_tree(tree)});
}

// zram0 stores 8388608 bytes (8192 KiB) in 2621440 used (2560 KiB), ratio 8388608 / 2621440 = 3.2.
// zram2 stores 4096 with nothing used, so its ratio is "-", and its fourth figure, 1048576, shows
// as limit 1024. vda has no zram files and gets no row.
const Files zram_devices = {
    {"block/zram0/disksize", "1073741824\n"},
    {"block/zram0/mm_stat", "   8388608   2097152   2621440        0   2621440        0        0        0\n"},
    {"block/zram1/disksize", "0\n"}, // no disk size: no row
    {"block/zram1/mm_stat", "0 0 0 0 0 0 0 0\n"},
    {"block/zram2/disksize", "1073741824\n"},
    {"block/zram2/mm_stat", "4096 1024 0 1048576 0 0 0 0\n"},
    {"block/vda/size", "1\n"},
};

// In KiB the 2048k pool is total 10 × 2048 = 20480, used (10 − 4 free) × 2048 = 12288, reserved 1
// × 2048 and surplus 2 × 2048 = 4096. Its row comes before the 1048576k one, although its
// directory name sorts after it.
const Files huge_pools = {
    {"kernel/mm/hugepages/hugepages-1048576kB/nr_hugepages", "2\n"},
    {"kernel/mm/hugepages/hugepages-1048576kB/free_hugepages", "1\n"},
    {"kernel/mm/hugepages/hugepages-1048576kB/resv_hugepages", "0\n"},
    {"kernel/mm/hugepages/hugepages-1048576kB/surplus_hugepages", "0\n"},
    {"kernel/mm/hugepages/hugepages-2048kB/nr_hugepages", "10\n"},
    {"kernel/mm/hugepages/hugepages-2048kB/free_hugepages", "4\n"},
    {"kernel/mm/hugepages/hugepages-2048kB/resv_hugepages", "1\n"},
    {"kernel/mm/hugepages/hugepages-2048kB/surplus_hugepages", "2\n"},
    {"kernel/mm/hugepages/hugepages-64kB/nr_hugepages", "0\n"}, // no pool: no row
    {"kernel/mm/hugepages/hugepages-64kB/free_hugepages", "0\n"},
    {"kernel/mm/hugepages/hugepages-64kB/resv_hugepages", "0\n"},
    {"kernel/mm/hugepages/hugepages-64kB/surplus_hugepages", "0\n"},
};

// Each kind's rows on a machine that has it, after the report's own; nothing else changes.
TEST(FreeDetail, EachKind)
{
    // The made-up /proc and /sys need these namespaces, so each test built on run_detail skips
    // without them.
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const std::string arc_path = "spl/kstat/zfs/arcstats";
    // With zswap enabled a row is told even when its figures are zero; the disabled case shows
    // that pages held in Zswapped give a row without the switch.
    Files zswap_on = {{"module/zswap/parameters/enabled", "Y\n"}};
    // One /sys with every kind; the three key sets are disjoint, so insert drops nothing.
    Files all = zram_devices;
    all.insert(huge_pools.begin(), huge_pools.end());
    all.insert(zswap_on.begin(), zswap_on.end());
    // The ARC cases in KiB: shrinkable is size less c_min, 1536 − 512 = 1024, added to
    // MemAvailable 6000 for 7024; below c_min it is 0. A 1 GiB ARC with c_min 0 would give 6000 +
    // 1048576, capped at MemTotal 8000. zswap's ratio is Zswapped over Zswap, 3584 / 1024 = 3.5,
    // and "-" when the pool is 0.
    struct Case {
        std::string what;
        ProcFiles proc;
        Files sys;
        std::string rows;
    } cases[] = {
        {"no hidden memory", {{"meminfo", meminfo()}}, {}, "Available:  6000\n"},
        {"an ARC above c_min", {{"meminfo", meminfo()}, {arc_path, arcstats(1536 << 10, 512 << 10, 4096 << 10)}}, {},
         "Available:  7024\nZFS ARC:  size 1536  shrinkable 1024  min 512  max 4096\n"},
        {"an ARC below c_min", {{"meminfo", meminfo()}, {arc_path, arcstats(256 << 10, 512 << 10, 4096 << 10)}}, {},
         "Available:  6000\nZFS ARC:  size 256  shrinkable 0  min 512  max 4096\n"},
        {"available capped at the total", {{"meminfo", meminfo()}, {arc_path, arcstats(1ull << 30, 0, 1ull << 31)}}, {},
         "Available:  8000\nZFS ARC:  size 1048576  shrinkable 1048576  min 0  max 2097152\n"},
        {"zswap enabled, empty", {{"meminfo", meminfo()}}, zswap_on, "Available:  6000\nzswap:  stored 0  pool 0  ratio -\n"},
        {"zswap disabled, holding pages", {{"meminfo", meminfo("Zswap:  1024 kB\nZswapped:  3584 kB\n")}}, {},
         "Available:  6000\nzswap:  stored 3584  pool 1024  ratio 3.5\n"},
        {"two zram devices, one without a disk size", {{"meminfo", meminfo()}}, zram_devices,
         "Available:  6000\nzram0:  stored 8192  used 2560  ratio 3.2\nzram2:  stored 4  used 0  limit 1024  ratio -\n"},
        {"two huge page sizes", {{"meminfo", meminfo()}}, huge_pools,
         "Available:  6000\nHuge 2048k:  total 20480  used 12288  reserved 2048  surplus 4096\n"
         "Huge 1048576k:  total 2097152  used 1048576  reserved 0  surplus 0\n"},
        {"every kind, in order",
         {{"meminfo", meminfo("Zswap:  1024 kB\nZswapped:  3584 kB\n")}, {arc_path, arcstats(1536 << 10, 512 << 10, 4096 << 10)}},
         all,
         "Available:  7024\nZFS ARC:  size 1536  shrinkable 1024  min 512  max 4096\n"
         "zswap:  stored 3584  pool 1024  ratio 3.5\nzram0:  stored 8192  used 2560  ratio 3.2\n"
         "zram2:  stored 4  used 0  limit 1024  ratio -\n"
         "Huge 2048k:  total 20480  used 12288  reserved 2048  surplus 4096\n"
         "Huge 1048576k:  total 2097152  used 1048576  reserved 0  surplus 0\n"},
    };
    // Each case's rows follow the unchanged table, and outcome compares output, error text and
    // status at once; cases[8], every kind, is reused below to show none of it appears without
    // --detail.
    for (const Case &c : cases)
        EXPECT_EQ(outcome(run_detail({"--detail"}, c.proc, c.sys)), outcome({table + c.rows, "", 0})) << c.what;
    // Without --detail, the report as ever.
    EXPECT_EQ(outcome(run_detail({}, cases[8].proc, all)), outcome({table, "", 0}));
}

// A file of a kind that exists but cannot be read or is damaged: that row is not available, the
// reason goes to standard error, the rest is told, and the status is 1.
TEST(FreeDetail, FilesMissingOrDamaged)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const std::string arc_path = "spl/kstat/zfs/arcstats";
    // zram0's disk size of 1 makes its row due, and an mm_stat of two figures is too short to
    // parse.
    Files zram_damaged = {{"block/zram0/disksize", "1\n"}, {"block/zram0/mm_stat", "1 2\n"}};
    // zram3 has a disk size but no mm_stat, so the error is the failed open's own.
    Files zram_missing = {{"block/zram3/disksize", "1\n"}};
    Files huge_damaged = {{"kernel/mm/hugepages/hugepages-2048kB/nr_hugepages", "x\n"}};
    const std::string pool = "kernel/mm/hugepages/hugepages-2048kB/";
    // A free count of -1 is refused as a page count, just as the non-number x is.
    Files huge_free_damaged = {{pool + "nr_hugepages", "4\n"}, {pool + "free_hugepages", "-1\n"},
                               {pool + "resv_hugepages", "0\n"}, {pool + "surplus_hugepages", "0\n"}};
    // resv_hugepages as a directory: reading it fails with Is a directory.
    Files huge_reserved_unreadable = {{pool + "nr_hugepages", "4\n"}, {pool + "free_hugepages", "1\n"},
                                      {pool + "resv_hugepages", "/"}, {pool + "surplus_hugepages", "0\n"}};
    // A damaged or unreadable ARC also leaves Available not available, since that figure adds the
    // ARC's shrinkable part. The oversized Zswapped is 2^54 KiB, which in bytes is 2^64, one past
    // what 64 bits hold, so it is refused as not a number.
    struct Case {
        std::string what;
        ProcFiles proc;
        Files sys;
        std::string rows, err;
    } cases[] = {
        {"a damaged ARC", {{"meminfo", meminfo()}, {arc_path, "13 1 0x01\nname type data\nsize 4 5\n"}}, {},
         "Available:  not available\nZFS ARC:  not available\n",
         "free: /proc/spl/kstat/zfs/arcstats: no size, c_min and c_max figures\n"},
        {"an unreadable ARC", {{"meminfo", meminfo()}, {arc_path, "<dir>"}}, {},
         "Available:  not available\nZFS ARC:  not available\n", "free: /proc/spl/kstat/zfs/arcstats: Is a directory\n"},
        {"no MemAvailable", {{"meminfo", meminfo("", "")}}, {}, "Available:  not available\n",
         "free: /proc/meminfo: no MemAvailable figure\n"},
        {"zswap enabled, no figures", {{"meminfo", meminfo("")}}, {{"module/zswap/parameters/enabled", "Y\n"}},
         "Available:  6000\nzswap:  not available\n", "free: /proc/meminfo: no Zswap and Zswapped figures\n"},
        {"a damaged mm_stat", {{"meminfo", meminfo()}}, zram_damaged, "Available:  6000\nzram0:  not available\n",
         "free: /sys/block/zram0/mm_stat: no figures\n"},
        {"a missing mm_stat", {{"meminfo", meminfo()}}, zram_missing, "Available:  6000\nzram3:  not available\n",
         "free: /sys/block/zram3/mm_stat: No such file or directory\n"},
        // Each file that is damaged or cannot be read is named, with the figure that is wrong.
        {"a damaged pool", {{"meminfo", meminfo()}}, huge_damaged, "Available:  6000\nHuge 2048k:  not available\n",
         "free: /sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages: no page count\n"},
        {"a damaged count of free pages", {{"meminfo", meminfo()}}, huge_free_damaged,
         "Available:  6000\nHuge 2048k:  not available\n",
         "free: /sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages: no page count\n"},
        {"an unreadable count of reserved pages", {{"meminfo", meminfo()}}, huge_reserved_unreadable,
         "Available:  6000\nHuge 2048k:  not available\n",
         "free: /sys/kernel/mm/hugepages/hugepages-2048kB/resv_hugepages: Is a directory\n"},
        {"an oversized Zswapped", {{"meminfo", meminfo("Zswap:             0 kB\nZswapped: 18014398509481984 kB\n")}},
         {{"module/zswap/parameters/enabled", "Y\n"}}, "Available:  6000\nzswap:  not available\n",
         "free: /proc/meminfo: not a number (Zswapped)\n"},
        {"a damaged Zswap", {{"meminfo", meminfo("Zswap:           x kB\nZswapped:          0 kB\n")}},
         {{"module/zswap/parameters/enabled", "Y\n"}}, "Available:  6000\nzswap:  not available\n",
         "free: /proc/meminfo: not a number (Zswap)\n"},
        {"an unreadable zswap switch", {{"meminfo", meminfo()}}, {{"module/zswap/parameters/enabled", "/"}},
         "Available:  6000\nzswap:  not available\n", "free: /sys/module/zswap/parameters/enabled: Is a directory\n"},
    };
    // Every case prints the whole table first and ends with status 1; only the detail rows and the
    // standard error differ.
    for (const Case &c : cases)
        EXPECT_EQ(outcome(run_detail({"--detail"}, c.proc, c.sys)), outcome({table + c.rows, c.err, 1})) << c.what;
}

// The rows in every unit and in the human form; repeated reports; the document, against its
// schema, its figures in the unit (bytes for the human form) and its errors.
TEST(FreeDetail, UnitsReportsAndDocument)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    // Zswap of 1024 KiB holding 3584 KiB, and an ARC of 1536 KiB with a 512 KiB minimum, so
    // Available is 6000 + 1024 = 7024 KiB.
    const ProcFiles proc = {{"meminfo", meminfo("Zswap:  1024 kB\nZswapped:  3584 kB\n")},
                            {"spl/kstat/zfs/arcstats", arcstats(1536 << 10, 512 << 10, 4096 << 10)}};
    // Everything from the Available row on; the table before it is checked elsewhere.
    auto rows_of = [](const std::string &out) { return out.substr(out.find("Available:")); };
    // Fixed units cut down rather than round: 7024 KiB is 7192576 bytes, 6 MiB (7024 / 1024 =
    // 6.86) and 0 GiB, while the ratio stays 3.5 in every unit; -h shows 7192576 bytes as 6.9Mi.
    struct Case {
        std::string option, rows;
    } cases[] = {
        {"-b", "Available:  7192576\nZFS ARC:  size 1572864  shrinkable 1048576  min 524288  max 4194304\n"
               "zswap:  stored 3670016  pool 1048576  ratio 3.5\n"},
        {"-k", "Available:  7024\nZFS ARC:  size 1536  shrinkable 1024  min 512  max 4096\n"
               "zswap:  stored 3584  pool 1024  ratio 3.5\n"},
        {"-m", "Available:  6\nZFS ARC:  size 1  shrinkable 1  min 0  max 4\nzswap:  stored 3  pool 1  ratio 3.5\n"},
        {"-g", "Available:  0\nZFS ARC:  size 0  shrinkable 0  min 0  max 0\nzswap:  stored 0  pool 0  ratio 3.5\n"},
        {"-h", "Available:  6.9Mi\nZFS ARC:  size 1.5Mi  shrinkable 1.0Mi  min 512Ki  max 4.0Mi\n"
               "zswap:  stored 3.5Mi  pool 1.0Mi  ratio 3.5\n"},
    };
    for (const Case &c : cases) {
        RunResult r = run_detail({c.option, "--detail"}, proc);
        EXPECT_EQ(r.status, 0) << c.option << r.err;
        EXPECT_EQ(rows_of(r.out), c.rows) << c.option;
    }
    // Each report has its rows, before the pressure rows; the recorder's sleep returns at once.
    Recording rec = recorder();
    // Pressure and vmstat files for --pressure; its row leaves out the total= field.
    ProcFiles with_pressure = proc;
    with_pressure.push_back({"pressure/memory", "some avg10=0.00 avg60=0.00 avg300=0.00 total=1\n"});
    with_pressure.push_back({"vmstat", "oom_kill 0\n"});
    RunResult r = run_detail({"-k", "-s", "1", "-c", "2", "--pressure", "--detail"}, with_pressure, {}, rec.env);
    // One report is the table, the detail rows in KiB, then Pressure and OOM kills and a blank
    // line; -c 2 gives it twice, the same each time because the files do not change.
    std::string once = table + cases[1].rows + "Pressure:  some avg10=0.00 avg60=0.00 avg300=0.00\nOOM kills: 0\n\n";
    EXPECT_EQ(outcome(r), outcome({once + once, "", 0}));

    // In the document the figures are bytes even under -h, and zram2's ratio, with nothing used,
    // is null rather than "-".
    r = run_detail({"-h", "--json", "--detail"}, proc, zram_devices);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(",{\"type\":\"Available\",\"available\":7192576},{\"type\":\"ZFS ARC\",\"size\":1572864,"
                         "\"shrinkable\":1048576,\"min\":524288,\"max\":4194304},{\"type\":\"zswap\",\"stored\":3670016,"
                         "\"pool\":1048576,\"ratio\":3.5},{\"type\":\"zram0\",\"stored\":8388608,\"used\":2621440,"
                         "\"ratio\":3.2},{\"type\":\"zram2\",\"stored\":4096,\"used\":0,\"limit\":1048576,\"ratio\":null}]\n"),
              std::string::npos)
        << r.out;
    // An empty reason means the schema validator is present.
    std::string why = validator_missing();
    if (why.empty()) {
        EXPECT_EQ(schema_findings(r.out, "free"), "");
        // No MemAvailable, and a zram0 with a disk size but no mm_stat: the document still meets
        // the schema, with the zram row carried as an error object, and the status is 1.
        RunResult damaged = run_detail({"--json", "--detail"}, {{"meminfo", meminfo("", "")}},
                                       {{"block/zram0/disksize", "1\n"}});
        EXPECT_EQ(damaged.status, 1);
        EXPECT_NE(damaged.out.find("{\"type\":\"zram0\",\"error\":\"/sys/block/zram0/mm_stat: No such file or directory\"}"),
                  std::string::npos)
            << damaged.out;
        EXPECT_EQ(schema_findings(damaged.out, "free"), "");
    } else {
        printf("[ NOTE     ] the documents were not checked against their schema: %s\n", why.c_str());
    }
}

// A control group's report: its own available figure and nothing of the host's ARC, its own
// zswap figures from its memory.stat, and no zram or huge page rows, which are the machine's.
TEST(FreeDetail, ControlGroup)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    // One group, job, limited to 256 MiB and using 100 MiB with no swap; its memory.stat has
    // inactive_file 1048576 and zswap figures of 1048576 pool and 4194304 stored.
    std::string tree = make_tree({{"cg/cgroup.controllers", "memory\n"},
                                  {"cg/job/cgroup.controllers", "memory\n"},
                                  {"cg/job/memory.max", "268435456\n"},
                                  {"cg/job/memory.current", "104857600\n"},
                                  {"cg/job/memory.swap.max", "0\n"},
                                  {"cg/job/memory.swap.current", "0\n"},
                                  {"cg/job/memory.stat", "anon 1\nfile 41943040\nshmem 4194304\ninactive_file 1048576\n"
                                                         "zswap 1048576\nzswapped 4194304\n"}});
    // The host's 1 GiB ARC is there to show that it does not enter the group's figures.
    ProcFiles proc = {{"meminfo", meminfo()},
                      {"spl/kstat/zfs/arcstats", arcstats(1ull << 30, 0, 1ull << 31)},
                      {"self/cgroup", "0::/job\n"},
                      {"self/mountinfo", "30 25 0:26 / " + tree + "/cg rw - cgroup2 cgroup2 rw\n"}};
    // zram devices and huge pools are present, yet give no rows under -C.
    Files sys = zram_devices;
    sys.insert(huge_pools.begin(), huge_pools.end());
    RunResult r = run_detail({"-C", "-m", "--detail"}, proc, sys);
    EXPECT_EQ(r.status, 0) << r.err;
    // In MiB: Available 1 (1048576 bytes, equal to inactive_file), and zswap stored 4194304 over
    // pool 1048576 gives ratio 4.0.
    EXPECT_EQ(r.out.substr(r.out.find("\nAvailable:") + 1), "Available:  1\nzswap:  stored 4  pool 1  ratio 4.0\n");
    // The same figure as the report's own available one.
    RunResult doc = run_detail({"-C", "-b", "--json", "--detail"}, proc, sys);
    // The Available row's figure equals the available figure of the -/+ buffers/cache object.
    EXPECT_NE(doc.out.find("\"available\":1048576},{\"type\":\"-/+ buffers/cache\""), std::string::npos) << doc.out;
    EXPECT_NE(doc.out.find(",{\"type\":\"Available\",\"available\":1048576},{\"type\":\"zswap\",\"stored\":4194304,"
                           "\"pool\":1048576,\"ratio\":4.0}]\n"),
              std::string::npos)
        << doc.out;
}

// The row a zram device's mm_stat text gives, in bytes.
std::string zram_row(const std::string &device, const std::string &mm_stat)
{
    // zram_mm_stat_parse is the library's own parser, so the row is rebuilt from mm_stat as free
    // reads it; a text it refuses returns a marker holding that text.
    kelpa_zram z;
    if (zram_mm_stat_parse(mm_stat.c_str(), &z) != 0)
        return "damaged: " + mm_stat;
    // The ratio is stored over used to one decimal, and "-" where nothing is used, as for zram2
    // above.
    char ratio[32] = "-";
    if (z.used != 0)
        snprintf(ratio, sizeof ratio, "%.1f", (double)z.stored / (double)z.used);
    // Figures stay in bytes to match free -b, and the limit appears only when nonzero.
    return device + ":  stored " + std::to_string(z.stored) + "  used " + std::to_string(z.used) +
           (z.limit != 0 ? "  limit " + std::to_string(z.limit) : "") + "  ratio " + ratio + "\n";
}

// A real zram swap device of the test's own, filled by a child held in a memory group of the
// test's own that allows it less than it writes: free's row says what the device's mm_stat says.
TEST(FreeDetail, RealZramSwap)
{
#if defined(KELPA_EMULATED)
    GTEST_SKIP() << "under emulation the emulator's own memory counts against the child's limit";
#endif
    const std::string control = "/sys/class/zram-control/";
    // hot_add is zram-control's file for adding a device, and mkswap formats the device as swap.
    if (geteuid() != 0 || access((control + "hot_add").c_str(), R_OK) != 0 || access("/sbin/mkswap", X_OK) != 0)
        GTEST_SKIP() << "needs root, the zram control files and mkswap";
    std::string why;
    // test_group makes a memory group for the child, or gives the reason to skip.
    std::string group = test_group("memory", "kelpa-zram", &why);
    if (group.empty())
        GTEST_SKIP() << why;
    // Reading hot_add adds a zram device and returns its number followed by a newline.
    std::string id = read_file(control + "hot_add");
    id = id.substr(0, id.find('\n'));
    std::string name = "zram" + id, block = "/sys/block/" + name, device = "/dev/" + name;
    // A disk size of 64 MiB (67108864 bytes) sets the device up; without a number nothing is made.
    bool made = !id.empty() && write_file_as_is(block + "/disksize", "67108864");
    if (made && access(device.c_str(), F_OK) != 0) { // no device nodes made for us: one of our own
        unsigned major = 0, minor = 0;
        // The block device's dev file reads major:minor, and those numbers make the node.
        sscanf(read_file(block + "/dev").c_str(), "%u:%u", &major, &minor);
        made = mknod(device.c_str(), S_IFBLK | 0600, makedev(major, minor)) == 0;
    }
    // Priority 32767 is the highest, so the child's pages go to this device before any other swap.
    made = made && run_program("/sbin/mkswap", {"mkswap", device}).status == 0 &&
           swapon(device.c_str(), SWAP_FLAG_PREFER | (32767 & SWAP_FLAG_PRIO_MASK)) == 0;
    pid_t child = -1;
    // The group's limit is 16 MiB against the child's 48 MiB, so most of its pages must leave
    // memory for swap.
    if (made && write_file_as_is(group + "/memory.limit_in_bytes", "16777216")) {
        child = fork();
        if (child == 0) {
            // The child joins the group before touching memory, so every page it writes counts
            // against the limit.
            if (!move_into(group, getpid()))
                _exit(125);
            // 48 MiB that compress well (each page its own number, then zeros), three times the limit.
            size_t size = 48u << 20;
            char *memory = (char *)malloc(size);
            for (size_t at = 0; memory != nullptr && at < size; at += 4096) {
                memset(memory + at, 0, 4096);
                snprintf(memory + at, 64, "kelpa page %zu", at / 4096);
            }
            // Stopping itself tells the parent, waiting with WUNTRACED, that all pages are
            // written, and keeps them in place while free reads.
            raise(SIGSTOP);
            _exit(0);
        }
        int raw;
        waitpid(child, &raw, WUNTRACED);
        std::string row, seen;
        for (int attempt = 0; attempt < 10 && row != seen; ++attempt) {
            // mm_stat is read before and after free runs, and the row is kept only when the two
            // agree, so a device whose figures moved meanwhile is not compared with free's.
            std::string before = zram_row(name, read_file(block + "/mm_stat"));
            RunResult r = run_program(FREE_BIN, {"free", "-b", "--detail"});
            std::string after = zram_row(name, read_file(block + "/mm_stat"));
            size_t at = r.out.find(name + ":");
            // free's own line for the device, or the whole output where there is none, so a
            // missing row shows in the failure.
            seen = at == std::string::npos ? r.out : r.out.substr(at, r.out.find('\n', at) + 1 - at);
            row = before == after ? before : "";
        }
        EXPECT_EQ(seen, row);
        EXPECT_EQ(row.find("stored 0 "), std::string::npos) << "the child's pages never reached the device: " << row;
    } else {
        ADD_FAILURE() << "the zram swap device could not be made";
    }
    if (child > 0) {
        // The stopped child is killed and reaped before swapoff, so its pages no longer hold the
        // device.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    swapoff(device.c_str());
    // hot_remove takes the number hot_add gave.
    write_file_as_is(control + "hot_remove", id);
    EXPECT_TRUE(remove_group(group));
}

} // namespace
