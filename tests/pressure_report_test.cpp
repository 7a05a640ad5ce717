// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --pressure and uptime --pressure as users meet them: in a /proc of the test's own, every
// row and line, the figures that cannot be had, and the documents; then on this machine, against
// the kernel's files read at the same moment.
#include "files.h"
#include "findings.h"
#include "groups.h"
#include "harness.h"
#include "kelpa.h"
#include "namespaces.h"
#include "pressure_lines.h"
#include "texts.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ProcFiles = std::vector<std::pair<std::string, std::string>>;

const std::string memory_both = "some avg10=1.25 avg60=0.50 avg300=0.07 total=123456\n"
                                "full avg10=0.00 avg60=0.01 avg300=100.00 total=7\n";
const std::string memory_row = "Pressure:  some avg10=1.25 avg60=0.50 avg300=0.07  full avg10=0.00 avg60=0.01 "
                               "avg300=100.00\n";
const std::string vmstat = "pgfault 100\noom_kill 3\nnr_foll_pin_acquired 0\n";

RunResult run_with(const std::string &program, const std::vector<std::string> &argv, const ProcFiles &files)
{
    return run_program(program, argv, {.use_fake_proc = true, .fake_proc_files = files});
}

// The rows follow the table that the same command line without --pressure writes, which stays
// as it was; a figure that cannot be had is told in its row and on standard error, status 1.
TEST(PressureReport, Free)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const std::string meminfo = machine_meminfo;
    struct Case {
        std::vector<std::string> args;
        ProcFiles files;
        std::string rows, err;
    } cases[] = {
        {{}, {{"pressure/memory", memory_both}, {"vmstat", vmstat}}, memory_row + "OOM kills: 3\n", ""},
        {{"-t", "-h"}, {{"pressure/memory", memory_both}, {"vmstat", vmstat}}, memory_row + "OOM kills: 3\n", ""},
        {{"-lo"},
         {{"pressure/memory", "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"}, {"vmstat", "oom_kill 0\n"}},
         "Pressure:  some avg10=0.00 avg60=0.00 avg300=0.00\nOOM kills: 0\n", ""},
        {{},
         {{"vmstat", vmstat}},
         "Pressure:  not available: /proc/pressure/memory: No such file or directory\nOOM kills: 3\n",
         "free: /proc/pressure/memory: No such file or directory\n"},
        {{"-b"},
         {{"pressure/memory", "<dir>"}, {"vmstat", "pgfault 1\n"}},
         "Pressure:  not available: /proc/pressure/memory: Is a directory\n"
         "OOM kills: not available: /proc/vmstat: no oom_kill figure\n",
         "free: /proc/pressure/memory: Is a directory\nfree: /proc/vmstat: no oom_kill figure\n"},
        {{},
         {{"pressure/memory", "some avg10=0.00\n"}, {"vmstat", vmstat}},
         "Pressure:  not available: /proc/pressure/memory: no pressure figures\nOOM kills: 3\n",
         "free: /proc/pressure/memory: no pressure figures\n"},
    };
    for (const Case &c : cases) {
        ProcFiles files = c.files;
        files.push_back({"meminfo", meminfo});
        std::vector<std::string> argv{"free"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult plain = run_with(FREE_BIN, argv, files);
        ASSERT_EQ(outcome(plain), outcome({plain.out, "", 0}));
        argv.push_back("--pressure");
        RunResult r = run_with(FREE_BIN, argv, files);
        EXPECT_EQ(outcome(r), outcome({plain.out + c.rows, c.err, c.err.empty() ? 0 : 1})) << testing::PrintToString(argv);
    }
    // At each report, and read again at each: anywhere among the options.
    ProcFiles files{{"meminfo", meminfo}, {"pressure/memory", memory_both}, {"vmstat", vmstat}};
    RunResult plain = run_with(FREE_BIN, {"free", "-s", "0.01", "-c", "2"}, files);
    RunResult r = run_with(FREE_BIN, {"free", "-s", "0.01", "--pressure", "-c", "2"}, files);
    std::string one = plain.out.substr(0, plain.out.size() / 2);
    one.pop_back(); // the blank line between reports
    EXPECT_EQ(outcome(r), outcome({one + memory_row + "OOM kills: 3\n\n" + one + memory_row + "OOM kills: 3\n\n", "", 0}));
}

TEST(PressureReport, FreeDocument)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const std::string meminfo = machine_meminfo;
    RunResult plain = run_with(FREE_BIN, {"free", "--json"}, {{"meminfo", meminfo}});
    ASSERT_EQ(plain.status, 0);
    std::string head = plain.out.substr(0, plain.out.size() - 2); // without "]\n"
    struct Case {
        ProcFiles files;
        std::string row, err;
    } cases[] = {
        {{{"pressure/memory", memory_both}, {"vmstat", vmstat}},
         "{\"type\":\"Pressure\",\"some_avg10\":1.25,\"some_avg60\":0.50,\"some_avg300\":0.07,\"some_total\":123456,"
         "\"full_avg10\":0.00,\"full_avg60\":0.01,\"full_avg300\":100.00,\"full_total\":7,\"oom_kills\":3}",
         ""},
        // Every pressure file has its some line: one without it is damaged.
        {{{"pressure/memory", "full avg10=0.00 avg60=0.00 avg300=0.00 total=5\n"}, {"vmstat", vmstat}},
         "{\"type\":\"Pressure\",\"some_avg10\":null,\"some_avg60\":null,\"some_avg300\":null,\"some_total\":null,"
         "\"full_avg10\":null,\"full_avg60\":null,\"full_avg300\":null,\"full_total\":null,\"oom_kills\":3,"
         "\"error\":\"/proc/pressure/memory: no pressure figures\"}",
         "free: /proc/pressure/memory: no pressure figures\n"},
        {{},
         "{\"type\":\"Pressure\",\"some_avg10\":null,\"some_avg60\":null,\"some_avg300\":null,\"some_total\":null,"
         "\"full_avg10\":null,\"full_avg60\":null,\"full_avg300\":null,\"full_total\":null,\"oom_kills\":null,"
         "\"error\":\"/proc/pressure/memory: No such file or directory; /proc/vmstat: No such file or directory\"}",
         "free: /proc/pressure/memory: No such file or directory\nfree: /proc/vmstat: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        ProcFiles files = c.files;
        files.push_back({"meminfo", meminfo});
        RunResult r = run_with(FREE_BIN, {"free", "--pressure", "--json"}, files);
        EXPECT_EQ(outcome(r), outcome({head + "," + c.row + "]\n", c.err, c.err.empty() ? 0 : 1}));
    }
}

// The lines follow the report; the machine's "full" line for CPU is left out.
TEST(PressureReport, Uptime)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const std::string cpu = "some avg10=12.00 avg60=6.50 avg300=1.00 total=999\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    const std::string io = "some avg10=0.10 avg60=0.20 avg300=0.30 total=40\nfull avg10=0.01 avg60=0.02 avg300=0.03 total=4\n";
    const ProcFiles base{{"uptime", "100000.50 1.00\n"}, {"loadavg", "0.10 0.20 0.30 1/100 42\n"}};
    const std::string words = "up 1 day, 3 hours, 46 minutes\n";
    struct Case {
        std::vector<std::string> args;
        ProcFiles files;
        std::string out, err;
    } cases[] = {
        {{"-p", "--pressure"},
         {{"pressure/cpu", cpu}, {"pressure/memory", memory_both}, {"pressure/io", io}},
         words + "cpu:     some avg10=12.00 avg60=6.50 avg300=1.00\n"
                 "memory:  some avg10=1.25 avg60=0.50 avg300=0.07  full avg10=0.00 avg60=0.01 avg300=100.00\n"
                 "io:      some avg10=0.10 avg60=0.20 avg300=0.30  full avg10=0.01 avg60=0.02 avg300=0.03\n",
         ""},
        {{"--pressure", "-p"},
         {{"pressure/cpu", "<dir>"}, {"pressure/io", io}},
         words + "cpu:     not available: /proc/pressure/cpu: Is a directory\n"
                 "memory:  not available: /proc/pressure/memory: No such file or directory\n"
                 "io:      some avg10=0.10 avg60=0.20 avg300=0.30  full avg10=0.01 avg60=0.02 avg300=0.03\n",
         "uptime: /proc/pressure/cpu: Is a directory\nuptime: /proc/pressure/memory: No such file or directory\n"},
        // A file without its some line is damaged: the CPU's has no other line to show.
        {{"-p", "--pressure"},
         {{"pressure/cpu", "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"}, {"pressure/memory", memory_both},
          {"pressure/io", io}},
         words + "cpu:     not available: /proc/pressure/cpu: no pressure figures\n"
                 "memory:  some avg10=1.25 avg60=0.50 avg300=0.07  full avg10=0.00 avg60=0.01 avg300=100.00\n"
                 "io:      some avg10=0.10 avg60=0.20 avg300=0.30  full avg10=0.01 avg60=0.02 avg300=0.03\n",
         "uptime: /proc/pressure/cpu: no pressure figures\n"},
        {{"-p", "--pressure"},
         {},
         words + "cpu:     not available: /proc/pressure/cpu: No such file or directory\n"
                 "memory:  not available: /proc/pressure/memory: No such file or directory\n"
                 "io:      not available: /proc/pressure/io: No such file or directory\n",
         "uptime: /proc/pressure/cpu: No such file or directory\nuptime: /proc/pressure/memory: No such file or "
         "directory\nuptime: /proc/pressure/io: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        ProcFiles files = base;
        files.insert(files.end(), c.files.begin(), c.files.end());
        std::vector<std::string> argv{"uptime"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_with(UPTIME_BIN, argv, files);
        EXPECT_EQ(outcome(r), outcome({c.out, c.err, c.err.empty() ? 0 : 1})) << testing::PrintToString(argv);
    }
    // The version stands alone, as with --json; an unknown option is no less unknown.
    const std::string usage = "usage: uptime [-V]\n    -V    display version\n";
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"uptime", "-V", "--pressure"}, {"uptime", "--pressure", "-x"}, {"uptime", "--pressure=1"}})
        EXPECT_EQ(outcome(run_with(UPTIME_BIN, argv, base)), outcome({"", usage, 1})) << testing::PrintToString(argv);

    // After the status line too, and the status line as it was.
    ProcFiles files = base;
    files.insert(files.end(), {{"pressure/cpu", cpu}, {"pressure/memory", memory_both}, {"pressure/io", io}});
    RunResult line = run_with(UPTIME_BIN, {"uptime", "--pressure"}, files);
    EXPECT_EQ(line.status, 0);
    EXPECT_NE(line.out.find(" load average: 0.10, 0.20, 0.30\ncpu:     some avg10=12.00 avg60=6.50 avg300=1.00\nmemory:  "),
              std::string::npos)
        << line.out;

    // The document: each resource, null where it cannot be had, with its reason.
    files = base;
    files.insert(files.end(), {{"pressure/cpu", cpu}, {"pressure/io", io}});
    RunResult doc = run_with(UPTIME_BIN, {"uptime", "--json", "--pressure"}, files);
    EXPECT_EQ(doc.status, 1);
    EXPECT_EQ(doc.err, "uptime: /proc/pressure/memory: No such file or directory\n");
    const std::string keys = ",\"pressure\":{\"cpu\":{\"some\":{\"avg10\":12.00,\"avg60\":6.50,\"avg300\":1.00,\"total\":999},"
                             "\"full\":null},\"memory\":null,\"io\":{\"some\":{\"avg10\":0.10,\"avg60\":0.20,\"avg300\":0.30,"
                             "\"total\":40},\"full\":{\"avg10\":0.01,\"avg60\":0.02,\"avg300\":0.03,\"total\":4}}},"
                             "\"errors\":{\"memory\":\"/proc/pressure/memory: No such file or directory\"}}\n";
    EXPECT_TRUE(doc.out.ends_with(keys)) << doc.out;
}

// The decimals of a CPU quota: two, and below a hundredth as many as its first two significant
// digits need, so that it shows neither as none nor rounded to another figure.
TEST(PressureReport, QuotaDecimals)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {2, "2.00"},           {0.2, "0.20"},         {0.05, "0.05"},          {0.01, "0.01"},
        {0.0095, "0.0095"},    {0.0096, "0.0096"},    {1000 / 1e6, "0.0010"},  {0.0012, "0.0012"},
        {0.00999, "0.0100"},   {0.00015, "0.00015"},  {1e-6, "0.0000010"},     {9500 / 1e6, "0.0095"},
    };
    for (const auto &[usable, shown] : cases) {
        char text[32];
        snprintf(text, sizeof text, "%.*f", quota_decimals(usable), usable);
        EXPECT_EQ(text, shown) << usable;
    }
}

// The reports against the kernel's files read just before and just after: where those two
// reads agree, the report must say the same (the averages move every two seconds).
TEST(PressureReport, AgainstTheKernel)
{
    auto row = [](const std::string &path, bool with_full) {
        kelpa_pressure p;
        std::string text = read_file(path);
        if (pressure_parse(text.c_str(), &p) != 0)
            return std::string("unreadable");
        char shown[256];
        pressure_format(shown, sizeof shown, &p, with_full);
        return std::string(shown);
    };
    if (row("/proc/pressure/memory", true) == "unreadable")
        GTEST_SKIP() << "this kernel gives no pressure figures";
    auto free_rows = [&] {
        uint64_t kills = 0;
        oom_kills_parse(read_file("/proc/vmstat").c_str(), &kills);
        return "Pressure:  " + row("/proc/pressure/memory", true) + "\nOOM kills: " + std::to_string(kills) + "\n";
    };
    auto uptime_lines = [&] {
        return "cpu:     " + row("/proc/pressure/cpu", false) + "\nmemory:  " + row("/proc/pressure/memory", true) +
               "\nio:      " + row("/proc/pressure/io", true) + "\n";
    };
    using Run = std::tuple<std::string, std::vector<std::string>, std::function<std::string()>>;
    for (const auto &[program, argv, expected] : {Run{FREE_BIN, {"free", "--pressure"}, free_rows},
                                                  Run{UPTIME_BIN, {"uptime", "-p", "--pressure"}, uptime_lines}}) {
        std::string seen;
        for (int attempt = 0; attempt < 10; ++attempt) {
            std::string before = expected();
            RunResult r = run_program(program, argv);
            if (before != expected())
                continue;
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out.ends_with(before)) << r.out << "\nagainst\n" << before;
            seen = before;
            break;
        }
        EXPECT_NE(seen, "") << "the kernel's figures never held still for one run";
    }
}

// The total of the "some" line of a resource in uptime's document, or -1.
long long some_total(const std::string &document, const std::string &resource)
{
    size_t at = document.find("\"" + resource + "\":{\"some\":{");
    at = at == std::string::npos ? at : document.find("\"total\":", at);
    return at == std::string::npos ? -1 : atoll(document.c_str() + at + 8);
}

// In groups of the test's own: uptime -C tells the CPUs a quota of 0.2 CPU leaves, and the
// group's CPU pressure rises while a child spins under that quota; free -C counts an OOM kill
// in a group limited to 16 MiB.
TEST(PressureReport, OwnGroups)
{
    std::string why_unified, why_cpu, why_memory;
    std::string unified = test_group("", "kelpa-pressure", &why_unified);
    if (unified.empty())
        GTEST_SKIP() << why_unified;
    if (read_file(unified + "/cpu.pressure").empty()) {
        remove_group(unified);
        GTEST_SKIP() << "no pressure figures for control groups here";
    }
    // The quota where the unified hierarchy has the cpu controller, else version 1's.
    std::string cpu = unified;
    bool v2_cpu = write_file_as_is(unified + "/cpu.max", "20000 100000");
    if (!v2_cpu) {
        cpu = test_group("cpu", "kelpa-pressure", &why_cpu);
        if (!cpu.empty() && !write_file_as_is(cpu + "/cpu.cfs_quota_us", "20000")) {
            remove_group(cpu);
            cpu.clear();
        }
    }
    auto in_groups = [&](const std::vector<std::string> &dirs) {
        return [dirs] {
            for (const std::string &dir : dirs)
                if (!move_into(dir, getpid()))
                    _exit(125);
        };
    };
    if (!cpu.empty()) {
        std::vector<std::string> dirs{unified};
        if (cpu != unified)
            dirs.push_back(cpu);
        RunResult before = run_program(UPTIME_BIN, {"uptime", "-C", "--pressure", "--json"}, {.in_child = in_groups(dirs)});
        pid_t spinner = fork();
        if (spinner == 0) {
            in_groups(dirs)();
            alarm(2);
            for (;;) {
            }
        }
        usleep(1500000);
        kill(spinner, SIGKILL);
        waitpid(spinner, nullptr, 0);
        RunResult lines = run_program(UPTIME_BIN, {"uptime", "-C", "-p", "--pressure"}, {.in_child = in_groups(dirs)});
        RunResult after = run_program(UPTIME_BIN, {"uptime", "-C", "--pressure", "--json"}, {.in_child = in_groups(dirs)});
        std::string online = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
        EXPECT_EQ(lines.status, 0) << lines.err;
        EXPECT_NE(lines.out.find("\ncpus:    0.20 of " + online + "\ncpu:     some avg10="), std::string::npos) << lines.out;
        EXPECT_NE(after.out.find("\"cpus\":{\"usable\":0.20,\"online\":" + online + ",\"limited_by\":\"quota\"}"),
                  std::string::npos)
            << after.out;
        EXPECT_GT(some_total(after.out, "cpu"), some_total(before.out, "cpu")) << before.out << "\n" << after.out;
        EXPECT_GE(some_total(before.out, "cpu"), 0) << before.out;

        // A quota below a hundredth of a CPU shows its first two significant digits, never as no
        // CPU at all (or as rounded up to 0.01). 9.5 ms a second rather than the kernel's smallest,
        // 1 ms: the same rule, and a sanitized uptime, which needs some 40 ms of CPU, still ends
        // in seconds. (A run under emulation takes a hundred times the CPU time: minutes.)
#if !defined(KELPA_EMULATED)
        bool smallest = v2_cpu ? write_file_as_is(unified + "/cpu.max", "9500 1000000")
                               : write_file_as_is(cpu + "/cpu.cfs_period_us", "1000000") &&
                                     write_file_as_is(cpu + "/cpu.cfs_quota_us", "9500");
        EXPECT_TRUE(smallest);
        lines = run_program(UPTIME_BIN, {"uptime", "-C", "-p", "--pressure"}, {.in_child = in_groups(dirs)});
        after = run_program(UPTIME_BIN, {"uptime", "-C", "--pressure", "--json"}, {.in_child = in_groups(dirs)});
        EXPECT_NE(lines.out.find("\ncpus:    0.0095 of " + online + "\n"), std::string::npos) << lines.out;
        EXPECT_NE(after.out.find("\"cpus\":{\"usable\":0.0095,\"online\":" + online + ","), std::string::npos) << after.out;
#endif
    } else {
        printf("[ NOTE     ] no CPU quota tried: %s\n", why_cpu.c_str());
    }
    if (cpu != unified && !cpu.empty()) {
        EXPECT_TRUE(remove_group(cpu));
    }

    // An OOM kill: memory is limited where it is accounted, the unified hierarchy first.
    // With swap, the limit must hold swap too, or the child swaps instead of being killed.
    bool swap = lines_of(read_file("/proc/swaps")).size() > 1;
    std::string memory = write_file_as_is(unified + "/memory.max", "16777216") &&
                                 (!swap || write_file_as_is(unified + "/memory.swap.max", "0"))
                             ? unified
                             : "";
    if (memory.empty()) {
        memory = test_group("memory", "kelpa-pressure", &why_memory);
        if (!memory.empty() && (!write_file_as_is(memory + "/memory.limit_in_bytes", "16777216") ||
                                (swap && !write_file_as_is(memory + "/memory.memsw.limit_in_bytes", "16777216")))) {
            why_memory = "the memory group takes no limit";
            remove_group(memory);
            memory.clear();
        }
    }
    if (!memory.empty()) {
        std::vector<std::string> dirs{memory};
        if (memory != unified)
            dirs.push_back(unified);
        pid_t hog = fork();
        if (hog == 0) {
            in_groups(dirs)();
            for (size_t size = 0;; size += 1 << 20) {
                char *block = (char *)malloc(1 << 20);
                if (block == nullptr)
                    _exit(1);
                memset(block, 1, 1 << 20);
                if (size > (256u << 20))
                    _exit(2); // no limit held it
            }
        }
        int raw = 0;
        waitpid(hog, &raw, 0);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) << "the child ended with " << raw;
        RunResult r = run_program(FREE_BIN, {"free", "-C", "--pressure"}, {.in_child = in_groups(dirs)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\nOOM kills: 1\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nPressure:  some avg10="), std::string::npos) << r.out;
        if (memory != unified) {
            EXPECT_TRUE(remove_group(memory));
        }
    } else {
        printf("[ NOTE     ] no OOM kill tried: %s\n", why_memory.c_str());
    }
    // A group whose pressure is switched off has no pressure files: told, never zeros.
    if (write_file_as_is(unified + "/cgroup.pressure", "0")) {
        RunResult off = run_program(UPTIME_BIN, {"uptime", "-C", "-p", "--pressure"}, {.in_child = in_groups({unified})});
        std::string told;
        for (const char *resource : {"cpu", "memory", "io"}) {
            std::string label = std::string(resource) + ":";
            label.resize(9, ' ');
            told += label + "not available: " + unified + "/" + resource + ".pressure: No such file or directory\n";
        }
        EXPECT_NE(off.out.find(told), std::string::npos) << off.out;
        EXPECT_EQ(off.status, 1);
        EXPECT_NE(off.err.find("uptime: " + unified + "/cpu.pressure: No such file or directory\n"), std::string::npos)
            << off.err;
    }
    EXPECT_TRUE(remove_group(unified));
}

} // namespace
