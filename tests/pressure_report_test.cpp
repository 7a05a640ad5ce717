// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --pressure and uptime --pressure as users meet them: in a /proc of the test's own, every
// row and line, the figures that cannot be had, and the documents; then on this machine, against
// the kernel's files read at the same moment.
#include "findings.h"
#include "harness.h"
#include "namespaces.h"
#include "texts.h"

#include <string>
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
        {{{"pressure/memory", "full avg10=0.00 avg60=0.00 avg300=0.00 total=5\n"}, {"vmstat", vmstat}},
         "{\"type\":\"Pressure\",\"some_avg10\":null,\"some_avg60\":null,\"some_avg300\":null,\"some_total\":null,"
         "\"full_avg10\":0.00,\"full_avg60\":0.00,\"full_avg300\":0.00,\"full_total\":5,\"oom_kills\":3}",
         ""},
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

} // namespace
