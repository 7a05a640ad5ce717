// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The uptime front end and the library's status line: its parsers, its layout, the live line.
#include "findings.h"
#include "harness.h"
#include "kelpa.h"
#include "patterns.h"
#include "texts.h"
#include "uptime.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Tests the uptime program and the status-line helpers behind it. Front-end tests run UPTIME_BIN
// through run_program and compare stdout, stderr and exit status, with either a library
// environment from fake_library, whose FAKE_ variables set the up time and loads, or kernel texts
// from fake_proc_files inside namespaces. The formatters and parsers are called directly with
// fixed inputs and their text and returned length checked. Tests that need namespaces skip when
// namespaces_available reports none or unshare fails. minutes_in_words and local_seconds turn
// program output back into numbers so two runs can be compared within a tolerance.
int uptime_main(int argc, char **argv);

namespace {

// In these cases only a lone -V, -p or -s, or no option at all, succeeds; a repeated or paired
// option, a cluster, a long option, an unknown letter, a bare dash or any operand gives the usage
// on stderr, nothing on stdout and status 1.
TEST(Uptime, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{}, "<status line for 90.25, loads 0.10 0.20 1.50>\n", "", 0},
        {{"-V"}, "<version>\n", "", 0},
        {{"-p"}, "<up in words for 90.25>\n", "", 0},
        {{"-s"}, "<start for 90.25>\n", "", 0},
        {{"-V", "-V"}, "", uptime_usage, 1},
        {{"-p", "-s"}, "", uptime_usage, 1},
        {{"-ps"}, "", uptime_usage, 1},
        {{"-P"}, "", uptime_usage, 1},
        {{"-s", "x"}, "", uptime_usage, 1},
        {{"--pretty"}, "", uptime_usage, 1},
        {{"--version"}, "", uptime_usage, 1},
        {{"-v"}, "", uptime_usage, 1},
        {{"-"}, "", uptime_usage, 1},
        {{"-Vx"}, "", uptime_usage, 1},
        {{"word"}, "", uptime_usage, 1},
        {{""}, "", uptime_usage, 1},
    };
    for (const Case &c : cases) {
        // argv[0] comes first, so each case's arguments follow it as they would from a shell.
        std::vector<std::string> argv{"uptime"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Each run gets its own library environment with 90.25 seconds up and loads 0.1, 0.2, 1.5;
        // the expected out strings show those values back with two decimals.
        Recording lib = fake_library({"FAKE_UPTIME=90.25", "FAKE_LOADS=0.1,0.2,1.5"});
        RunResult r = run_program(UPTIME_BIN, argv, {.env = lib.env});
        // The arguments are printed on failure, since every case shares the same assertions.
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
    }
    // Whatever name it was started under.
    RunResult r = run_program(UPTIME_BIN, {"/some/other-name"},
                              {.env = fake_library({"FAKE_UPTIME=1", "FAKE_LOADS=0,0,0"}).env});
    // argv[0] here has a different base name, yet the plain status line comes out, so the program
    // does not choose what to do by the name it was started under.
    EXPECT_EQ(r.out, "<status line for 1.00, loads 0.00 0.00 0.00>\n");
}

TEST(Uptime, EmptyArgumentVectorGetsTheUsage)
{
    // argc is 0 and argv holds only its terminating null; the regex is anchored at both ends, so
    // the usage must be the whole of stderr.
    char *argv[] = {nullptr};
    // EXPECT_EXIT runs uptime_main in a child process, so its exit code and stderr can be checked
    // without ending the test binary.
    EXPECT_EXIT(exit(uptime_main(0, argv)), testing::ExitedWithCode(1),
                "^usage: uptime \\[-V\\]\n    -V    display version\n$");
}

TEST(Uptime, LiveStatusLine)
{
    // With no environment the real library and real /proc are read, so only the shape of the line
    // can be checked.
    RunResult r = run_program(UPTIME_BIN, {"uptime"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Time of day, optional "N day(s), ", then either "N min" or a right-aligned "H:MM", a user
    // count at least two columns wide, two spaces before "load average" and three loads with two
    // decimals each.
    EXPECT_TRUE(matches(r.out, " [0-2][0-9]:[0-5][0-9]:[0-6][0-9] up "
                               "([0-9]+ days?, )?([0-9]+ min|[ 0-9][0-9]:[0-5][0-9]), "
                               "[ 0-9][0-9]+ users?,  load average: "
                               "[0-9]+\\.[0-9][0-9], [0-9]+\\.[0-9][0-9], "
                               "[0-9]+\\.[0-9][0-9]\n"))
        << r.out;
    r = run_program(UPTIME_BIN, {"uptime", "-V"});
    // PROJECT_VERSION_TEXT is a string literal joined to the others at compile time.
    EXPECT_EQ(r.out, "uptime (kelpa " PROJECT_VERSION_TEXT ")\n");
}

TEST(StatusLine, Layout)
{
    // The expected tail shows each load rounded to two places: 0.004 prints as 0.00 and 12.345 as
    // 12.35.
    const double loads[3] = {0.004, 1.5, 12.345};
    struct Case {
        double up;
        int users;
        std::string middle;
    } cases[] = {
        {0, 0, "up 0 min,  0 users"},
        {59.9, 1, "up 0 min,  1 user"},
        {3599, 2, "up 59 min,  2 users"},
        {3600, 1, "up  1:00,  1 user"},
        {86399, 12, "up 23:59, 12 users"},
        {86400, 1, "up 1 day, 0 min,  1 user"},
        {86400 + 13 * 60, 0, "up 1 day, 13 min,  0 users"},
        {90061, 1, "up 1 day,  1:01,  1 user"},
        {2 * 86400 + 300, 3, "up 2 days, 5 min,  3 users"},
        {3 * 86400 + 2 * 3600 + 41 * 60 + 59, 2, "up 3 days,  2:41,  2 users"},
        {400 * 86400.0 + 36000, 123, "up 400 days, 10:00, 123 users"},
    };
    for (const Case &c : cases) {
        char line[256];
        // The hour, minute and second are passed separately and printed zero-padded; the returned
        // length must equal the length of the text written.
        int length = format_uptime(line, sizeof line, 7, 5, 9, c.up, c.users, loads);
        std::string expected = " 07:05:09 " + c.middle + ",  load average: 0.00, 1.50, 12.35\n";
        EXPECT_EQ(line, expected);
        EXPECT_EQ(length, (int)expected.size());
    }
}

// Only whole minutes count (119 s is "1 minute"), parts that are zero are dropped (3600 is "up 1
// hour"), but a total of zero still prints "0 minutes"; each unit is singular at 1. For example
// 7260 s is 2 hours and 60 s, so "up 2 hours, 1 minute".
TEST(StatusLine, UpInWords)
{
    struct Case {
        double up;
        std::string words;
    } cases[] = {
        {0, "up 0 minutes"},
        {59.9, "up 0 minutes"},
        {60, "up 1 minute"},
        {119, "up 1 minute"},
        {3600, "up 1 hour"},
        {7260, "up 2 hours, 1 minute"},
        {86400, "up 1 day"},
        {86460, "up 1 day, 1 minute"},
        {90000, "up 1 day, 1 hour"},
        {3 * 86400 + 2 * 3600 + 41 * 60, "up 3 days, 2 hours, 41 minutes"},
        {400 * 86400.0 + 23 * 3600 + 59 * 60 + 59, "up 400 days, 23 hours, 59 minutes"},
    };
    for (const Case &c : cases) {
        char line[128];
        int length = format_uptime_words(line, sizeof line, c.up);
        EXPECT_EQ(line, c.words) << c.up;
        EXPECT_EQ(length, (int)c.words.size());
    }
}

// The span as the JSON document gives it: the status line's, without its padding, and its parts.
TEST(StatusLine, Span)
{
    // A negative up time is treated as zero, giving "0 min" and zero parts; 3599.99 truncates to
    // 59 minutes.
    struct Case {
        double up;
        std::string span;
        long long days;
        int hours, minutes;
    } cases[] = {
        {0, "0 min", 0, 0, 0},
        {-5, "0 min", 0, 0, 0},
        {3599.99, "59 min", 0, 0, 59},
        {3600, "1:00", 0, 1, 0},
        {86400 + 13 * 60, "1 day, 13 min", 1, 0, 13},
        {3 * 86400 + 2 * 3600 + 41 * 60 + 59, "3 days, 2:41", 3, 2, 41},
        {400 * 86400.0 + 36000, "400 days, 10:00", 400, 10, 0},
    };
    for (const Case &c : cases) {
        char span[64];
        kelpa_uptime_parts parts;
        // uptime_span returns the text's length and fills the parts alongside the text.
        EXPECT_EQ(uptime_span(span, sizeof span, c.up, &parts), (int)c.span.size()) << c.up;
        EXPECT_EQ(span, c.span) << c.up;
        EXPECT_EQ(parts.days, c.days) << c.up;
        EXPECT_EQ(parts.hours, c.hours) << c.up;
        EXPECT_EQ(parts.minutes, c.minutes) << c.up;
    }
    // A four-byte buffer holds only three characters and the terminator: 3600 s spans "1:00", so
    // the returned 4 is the full length while the buffer keeps "1:0"; parts may be nullptr.
    char cut[4];
    EXPECT_EQ(uptime_span(cut, sizeof cut, 3600, nullptr), 4);
    EXPECT_STREQ(cut, "1:0");
}

TEST(StatusLine, BootTime)
{
    // TZ is set and tzset called so the boot time, printed in local time, is predictable; both are
    // undone at the end so later tests see the default zone.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        double now, up;
        std::string boot;
    } cases[] = {
        {1796728964.0, 0, "2026-12-08 11:22:44"},
        {1796728964.9, 0.5, "2026-12-08 11:22:44"},
        {1796728964.2, 0.5, "2026-12-08 11:22:43"},
        {1796728964.0, 3 * 86400 + 2 * 3600 + 41 * 60 + 1, "2026-12-05 08:41:43"},
    };
    for (const Case &c : cases) {
        char line[64];
        // 19 is the length of the "%Y-%m-%d %H:%M:%S" layout.
        EXPECT_EQ(format_boot_time(line, sizeof line, c.now, c.up), 19);
        EXPECT_EQ(line, c.boot) << c.now << " " << c.up;
    }
    // The same instant under another zone must print that zone's local time, not UTC.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    char line[64];
    format_boot_time(line, sizeof line, 1796728964.0, 0);
    EXPECT_STREQ(line, "2026-12-08 16:52:44");
    unsetenv("TZ");
    tzset();
}

TEST(StatusLine, KernelTexts)
{
    // up starts at -1 so a successful parse is seen to change it.
    double up = -1, loads[3];
    // Only the first number is taken; the second field of the text is ignored. Empty or
    // non-numeric text fails.
    EXPECT_TRUE(parse_uptime("12345.67 2345.67\n", &up));
    EXPECT_DOUBLE_EQ(up, 12345.67);
    EXPECT_FALSE(parse_uptime("", &up));
    EXPECT_FALSE(parse_uptime("x", &up));
    // Three numbers are required and the trailing fields are ignored; two numbers or an empty text
    // fail.
    EXPECT_TRUE(parse_loadavg("0.10 0.20 3.30 1/234 5678\n", loads));
    EXPECT_DOUBLE_EQ(loads[0], 0.10);
    EXPECT_DOUBLE_EQ(loads[2], 3.30);
    EXPECT_FALSE(parse_loadavg("0.10 0.20\n", loads));
    EXPECT_FALSE(parse_loadavg("", loads));
}

} // namespace

namespace {

// No zeros for figures that could not be read: no report, one message naming the first file
// that failed and why, status 1. A figure the kernel gives as 0 is a figure.
TEST(Uptime, WithoutKernelTexts)
{
    // The /proc texts made up by fake_proc_files need user and mount namespaces.
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> files;
        std::string err;
    } cases[] = {
        {{}, {}, "uptime: /proc/uptime: No such file or directory\n"},
        {{"-p"}, {}, "uptime: /proc/uptime: No such file or directory\n"},
        {{"-s", "--json"}, {}, "uptime: /proc/uptime: No such file or directory\n"},
        {{}, {{"uptime", "5.00 1.00\n"}}, "uptime: /proc/loadavg: No such file or directory\n"},
        {{}, {{"uptime", "up\n"}, {"loadavg", "0.00 0.00 0.00 1/1 1\n"}}, "uptime: /proc/uptime: no up time figure\n"},
        {{}, {{"uptime", "5.00 1.00\n"}, {"loadavg", "0.10 0.20\n"}}, "uptime: /proc/loadavg: no load average figures\n"},
        {{"--json"}, {{"uptime", "5.00 1.00\n"}, {"loadavg", ""}}, "uptime: /proc/loadavg: no load average figures\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{"uptime"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(UPTIME_BIN, argv, {.use_fake_proc = true, .fake_proc_files = c.files});
        // outcome compares out, err and status together, and out must be empty, so nothing is
        // printed before the failure.
        EXPECT_EQ(outcome(r), outcome({"", c.err, 1})) << testing::PrintToString(c.args) << testing::PrintToString(c.files);
    }
    // The words need the up time alone; zeros the kernel gives are figures.
    RunResult r = run_program(UPTIME_BIN, {"uptime", "-p"}, {.use_fake_proc = true, .fake_proc_files = {{"uptime", "0.00 0.00\n"}}});
    EXPECT_EQ(outcome(r), outcome({"up 0 minutes\n", "", 0}));
    r = run_program(UPTIME_BIN, {"uptime"}, {.use_fake_proc = true,
                                             .fake_proc_files = {{"uptime", "0.00 0.00\n"}, {"loadavg", "0.00 0.00 0.00 1/1 1\n"}}});
    EXPECT_TRUE(r.out.find(" up 0 min, ") != std::string::npos && r.out.ends_with("load average: 0.00, 0.00, 0.00\n"))
        << r.out;
    EXPECT_EQ(r.status, 0);
}

// The real library on made-up kernel reports: the status line, the words and the boot time.
TEST(Uptime, MadeUpKernelReports)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    // 3 days, 2 h, 41 min and 30.5 s is 268890.5, the figure in the made-up uptime text.
    const double up = 3 * 86400 + 2 * 3600 + 41 * 60 + 30.5;
    // TZ=UTC makes -s print UTC, matching the gmtime_r candidates built below.
    RunOptions options{.env = {"TZ=UTC"},
                       .use_fake_proc = true,
                       .fake_proc_files = {{"uptime", "268890.50 12.00\n"},
                                           {"loadavg", "0.10 0.20 0.30 1/234 5678\n"}}};
    RunResult r = run_program(UPTIME_BIN, {"uptime"}, options);
    EXPECT_TRUE(matches(r.out, " [0-2][0-9]:[0-5][0-9]:[0-6][0-9] up 3 days,  2:41, "
                               "[ 0-9][0-9]+ users?,  load average: 0.10, 0.20, 0.30\n"))
        << r.out;
    r = run_program(UPTIME_BIN, {"uptime", "-p"}, options);
    EXPECT_EQ(r.out, "up 3 days, 2 hours, 41 minutes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The program reads the clock between before and after, so the start lies in that window less
    // up.
    time_t before = time(nullptr);
    r = run_program(UPTIME_BIN, {"uptime", "-s"}, options);
    time_t after = time(nullptr);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> allowed;
    // The half second in up can floor the start one second further back, so the range opens one
    // second earlier: (time_t)up truncates to 268890, and a clock at T.3 gives T.3 - 268890.5,
    // floored to T - 268891.
    for (time_t t = before - (time_t)up - 1; t <= after - (time_t)up; ++t) {
        char text[32];
        struct tm utc;
        gmtime_r(&t, &utc);
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S\n", &utc);
        allowed.push_back(text);
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), r.out), allowed.end()) << r.out;
}

// Past January 2038 (the clock moved there by a stand-in), the status line, the start and the
// document's boot time are right: time is 64-bit on every target.
TEST(Uptime, PastTheYear2038)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    // CLOCK_SO is preloaded with FAKE_NOW so the program's clock reads 2240000000 seconds.
    RunOptions options{.env = {"TZ=UTC", "LD_PRELOAD=" CLOCK_SO, "FAKE_NOW=2240000000"},
                       .use_fake_proc = true,
                       .fake_proc_files = {{"uptime", "100.00 1.00\n"}, {"loadavg", "0.10 0.20 0.30 1/234 5678\n"}}};
    RunResult r = run_program(UPTIME_BIN, {"uptime", "-s"}, options);
    // The start is 100 seconds before the 22:13:20 the status line shows.
    EXPECT_EQ(outcome(r), outcome({"2040-12-24 22:11:40\n", "", 0}));
    r = run_program(UPTIME_BIN, {"uptime"}, options);
    // 100 seconds up prints as "1 min".
    EXPECT_TRUE(matches(r.out, " 22:13:20 up 1 min, [ 0-9][0-9]+ users?,  load average: 0.10, 0.20, 0.30\n")) << r.out;
    r = run_program(UPTIME_BIN, {"uptime", "--json"}, options);
    EXPECT_NE(r.out.find("\"time\":\"22:13:20\""), std::string::npos) << r.out;
    // boot_time is 2240000000 minus 100, printed in full, without truncation.
    EXPECT_NE(r.out.find("\"boot_time\":2239999900,"), std::string::npos) << r.out;
}

// -C alone, or with -p or -s (apart, in either order, or clustered); any other command line
// with -C is the usage text. The stand-in library tells the container's up time.
TEST(Uptime, ContainerCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-C"}, "<status line for 90.25, loads 0.10 0.20 1.50>\n"},
        {{"-Cp"}, "<up in words for 90.25>\n"},     {{"-pC"}, "<up in words for 90.25>\n"},
        {{"-C", "-p"}, "<up in words for 90.25>\n"}, {{"-p", "-C"}, "<up in words for 90.25>\n"},
        {{"-Cs"}, "<start for 90.25>\n"},          {{"-sC"}, "<start for 90.25>\n"},
        {{"-C", "-s"}, "<start for 90.25>\n"},     {{"-s", "-C"}, "<start for 90.25>\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{"uptime"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(UPTIME_BIN, argv,
                                  {.env = fake_library({"FAKE_CONTAINER_UPTIME=90.25", "FAKE_LOADS=0.1,0.2,1.5"}).env});
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(c.args);
    }
    // -C twice, with both -p and -s, with an operand, with -V, the lower-case -c, or an empty
    // argument each give the usage and status 1.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"-C", "-C"}, {"-CC"}, {"-Cps"}, {"-C", "-p", "-s"}, {"-C", "x"}, {"-C", "-V"}, {"-CV"}, {"-c"}, {"-C", ""}}) {
        std::vector<std::string> argv{"uptime"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = run_program(UPTIME_BIN, argv, {.env = fake_library({"FAKE_CONTAINER_UPTIME=1"}).env});
        EXPECT_EQ(r.err, uptime_usage) << testing::PrintToString(args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
    }
    // When the library has no container up time, the program prints its reason after a fixed
    // prefix, nothing on stdout, and exits 1.
    RunResult r = run_program(UPTIME_BIN, {"uptime", "-C"}, {.env = fake_library().env});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "uptime: no start time for this PID namespace: <reason>\n");
    EXPECT_EQ(r.status, 1);
}

// The minutes of "up 3 days, 2 hours, 41 minutes"; -1000 for a text that is none.
long long minutes_in_words(const std::string &text)
{
    std::vector<std::string> m;
    // Every group is optional, so texts with only some units match; groups 2, 5 and 8 hold days,
    // hours and minutes.
    if (!matches(text, "up (([0-9]+) days?)?(, )?(([0-9]+) hours?)?(, )?(([0-9]+) minutes?)?\n", &m))
        return -1000;
    auto part = [&](int i) { return m[i].empty() ? 0 : std::stoll(m[i]); };
    // A missing group counts as 0; "up 3 days, 2 hours, 41 minutes" gives 3*1440 + 2*60 + 41 =
    // 4481.
    return part(2) * 1440 + part(5) * 60 + part(8);
}

// The local time "2026-12-08 11:22:44" as seconds since the epoch; -1000 for a text that is none.
long long local_seconds(const std::string &text)
{
    struct tm local = {};
    // The newline in the format matches the newline the program prints.
    if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S\n", &local) == nullptr)
        return -1000;
    // -1 lets mktime decide daylight saving for the local zone; the zeroed struct would otherwise
    // claim standard time and could shift the result by an hour.
    local.tm_isdst = -1;
    return (long long)mktime(&local);
}

// In a PID namespace of the test's own, started a known time ago, the container's start is
// that moment; in the machine's namespace -C changes nothing; a /proc that does not show the
// namespace's first process gives the reason.
TEST(Uptime, ContainerUpTime)
{
    std::string skip;
    // The lambda runs in a PID namespace of its own and returns a report; skip is filled instead
    // when that namespace cannot be made.
    std::string findings = in_own_pid_namespace([] {
        std::string report;
        time_t started = time(nullptr);
        // After the 1.5 s pause -Cp must still read 0 minutes, while -s must still give the
        // namespace's start.
        usleep(1500000);
        RunResult r = run_program(UPTIME_BIN, {"uptime", "-C", "-s"});
        // Within a second either way: the start is kept in clock ticks, and a second may begin
        // between the namespace's start and the reading of the clock.
        struct tm local;
        char expected[3][64];
        // expected[0], [1] and [2] are the start one second before, at and one second after the
        // recorded time, in local time.
        for (int off = 0; off < 3; ++off) {
            time_t t = started + off - 1;
            localtime_r(&t, &local);
            strftime(expected[off], sizeof expected[off], "%Y-%m-%d %H:%M:%S\n", &local);
        }
        // Failures collect into the report text, which the outer test expects to be empty.
        if (r.status != 0 || (r.out != expected[0] && r.out != expected[1] && r.out != expected[2]))
            report += "uptime -C -s: [" + r.out + r.err + "], expected [" + expected[1] + "]\n";
        r = run_program(UPTIME_BIN, {"uptime", "-Cp"});
        if (r.out != "up 0 minutes\n")
            report += "uptime -Cp: [" + r.out + r.err + "]\n";
        r = run_program(UPTIME_BIN, {"uptime", "-C"});
        if (r.out.find(" up 0 min, ") == std::string::npos)
            report += "uptime -C: [" + r.out + r.err + "]\n";
        return report;
    }, &skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(findings, "");

    struct stat ns;
    // Only when the inode of this process's PID namespace equals this fixed value is -C compared
    // with a plain run: minutes within one, start seconds within one.
    if (stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino == 4026531836) {
        // Two runs: a minute may begin between them, and the start is a second apart either way.
        RunResult plain = run_program(UPTIME_BIN, {"uptime", "-p"});
        RunResult container = run_program(UPTIME_BIN, {"uptime", "-C", "-p"});
        EXPECT_LE(std::abs(minutes_in_words(container.out) - minutes_in_words(plain.out)), 1)
            << container.out << plain.out;
        plain = run_program(UPTIME_BIN, {"uptime", "-s"});
        container = run_program(UPTIME_BIN, {"uptime", "-C", "-s"});
        EXPECT_LE(std::abs(local_seconds(container.out) - local_seconds(plain.out)), 1) << container.out << plain.out;
    }

    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    // An own PID namespace whose made-up /proc lacks /proc/1/stat makes the program name that file
    // and its errno text as the reason.
    RunResult r = run_program(UPTIME_BIN, {"uptime", "-C"}, {.own_pid_namespace = true, .use_fake_proc = true});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "uptime: no start time for this PID namespace: /proc/1/stat: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

// Inside a time namespace whose boot-time clock runs a day ahead, the machine has been up a
// day longer, and the container, started now, still has not.
TEST(Uptime, ContainerInATimeNamespace)
{
    // A new user namespace mapped to root, a time namespace whose boot-time clock is offset by
    // 86400 s, and a new PID namespace with its own /proc mounted.
    std::vector<std::string> unshare{"unshare", "--user", "--map-root-user", "--time", "--boottime", "86400",
                                     "--pid", "--fork", "--mount-proc"};
    std::vector<std::string> plain = unshare, container = unshare;
    plain.insert(plain.end(), {UPTIME_BIN, "-p"});
    container.insert(container.end(), {UPTIME_BIN, "-C", "-p"});
    RunResult machine = run_program("/usr/bin/unshare", plain);
    // unshare failing means this kernel or setup offers no time namespace, so the test skips.
    if (machine.status != 0)
        GTEST_SKIP() << "no time namespace here: " << machine.err;
    // The machine reads at least a day up, while the container, whose first process has just
    // started, reads 0 minutes.
    EXPECT_TRUE(machine.out.starts_with("up 1 day")) << machine.out;
    RunResult r = run_program("/usr/bin/unshare", container);
    EXPECT_EQ(r.out, "up 0 minutes\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
