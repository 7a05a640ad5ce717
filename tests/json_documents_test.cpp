// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The --json documents of every program: where each program takes the option, the documents'
// exact text, their schemas, jc's reading of the same reports, and what tyvar, tezzo and kill
// tell of real processes in PID namespaces of the test's own.
#include "findings.h"
#include "harness.h"
#include "json_tools.h"
#include "patterns.h"
#include "texts.h"

#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

// A document with the values that vary from run to run made fixed: start times and send times.
std::string fixed(const std::string &document)
{
    std::string text = replaced(document, "\"start_time\":[0-9]+\\.[0-9][0-9]([,}])",
                                          "\"start_time\":S$1");
    return replaced(text, "\"at\":[0-9]+\\.[0-9][0-9][0-9]([,}])", "\"at\":A$1");
}

// How processes ended, where this machine cannot always tell: under emulation the process
// descriptor's exit information is not passed through, and "how" may be null.
std::string told(const std::string &document)
{
#ifdef KELPA_EMULATED
    return replaced(document, "\"how\":(\\{[^}]*\\}|null)", "\"how\":H");
#else
    return document;
#endif
}

// The name of the caller's user, as the documents give it.
std::string user_name()
{
    struct passwd *pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : std::to_string(getuid());
}

// Expects each line of document to be as the schema says, where the validator is at hand.
void expect_schema(Findings *f, const std::string &what, const std::string &document, const std::string &schema)
{
    if (validator_missing().empty())
        f->expect(what + ", schema", schema_findings(document, schema), "");
}

// The memory figures of the stand-in library, in KiB, in the order of the header.
const std::string fake_mem = "FAKE_MEM=8000,3000,5000,100,200,300,8000,5000,0,0,4000,1000,3000";

// free takes an argument that is exactly --json out before its options are read, but for the
// value of -s or -c; errors stay text.
TEST(JsonOptions, Free)
{
    const std::string mem = "{\"type\":\"Mem\",\"total\":8000,\"used\":3000,\"free\":5000,\"shared\":100,"
                            "\"buffers\":200,\"cached\":300,\"available\":";
    const std::string rest = "{\"type\":\"-/+ buffers/cache\",\"used\":2500,\"free\":5500},"
                             "{\"type\":\"Swap\",\"total\":4000,\"used\":1000,\"free\":3000}]\n";
    const std::string text = "             total       used       free     shared    buffers     cached\n"
                             "Mem:          8000       3000       5000        100        200        300\n"
                             "-/+ buffers/cache:       2500       5500\n"
                             "Swap:         4000       1000       3000\n";
    struct Case {
        std::vector<std::string> args, extra;
        std::string out, err;
        int status;
    } cases[] = {
        {{"--json"}, {}, "[" + mem + "null}," + rest, "", 0},
        {{"--json"}, {"FAKE_AVAILABLE=6000"}, "[" + mem + "6000}," + rest, "", 0},
        {{"-k", "--json", "-k"}, {"FAKE_AVAILABLE=6000"}, "[" + mem + "6000}," + rest, "", 0},
        {{"--", "--json"}, {}, "[" + mem + "null}," + rest, "", 0},
        {{"-m", "--json"}, {"FAKE_AVAILABLE=6000"},
         "[{\"type\":\"Mem\",\"total\":7,\"used\":2,\"free\":4,\"shared\":0,\"buffers\":0,\"cached\":0,"
         "\"available\":5},{\"type\":\"-/+ buffers/cache\",\"used\":2,\"free\":5},"
         "{\"type\":\"Swap\",\"total\":3,\"used\":0,\"free\":2}]\n", "", 0},
        {{"-lot", "--json"}, {"FAKE_AVAILABLE=6000"},
         "[" + mem + "6000},{\"type\":\"Low\",\"total\":8000,\"used\":3000,\"free\":5000},"
         "{\"type\":\"High\",\"total\":0,\"used\":0,\"free\":0},"
         "{\"type\":\"Swap\",\"total\":4000,\"used\":1000,\"free\":3000},"
         "{\"type\":\"Total\",\"total\":12000,\"used\":4000,\"free\":8000}]\n", "", 0},
        {{"-h", "--json", "-o"}, {},
         "[{\"type\":\"Mem\",\"total\":8192000,\"used\":3072000,\"free\":5120000,\"shared\":102400,"
         "\"buffers\":204800,\"cached\":307200,\"available\":null},"
         "{\"type\":\"Swap\",\"total\":4096000,\"used\":1024000,\"free\":3072000}]\n", "", 0},
        {{"-C", "--json"}, {"FAKE_AVAILABLE=6000"}, "[" + mem + "6000}," + rest, "", 0},
        {{"-s", "--json"}, {}, text, "", 0},      // the delay, read as 0
        {{"-ts", "--json"}, {}, text + "Total:       12000       4000       8000\n", "", 0},
        {{"-c", "--json", "--json"}, {}, "[" + mem + "null}," + rest, "", 0},
        {{"--json", "-s", "0.01", "-c", "2"}, {}, "[" + mem + "null}," + rest + "[" + mem + "null}," + rest, "", 0},
        {{"--jsonx"}, {}, "", std::string("free: invalid option -- '-'\n") + free_usage, 1},
        {{"--json", "-x"}, {}, "", std::string("free: invalid option -- 'x'\n") + free_usage, 1},
        {{"--json"}, {"FAKE_MEMINFO_ERRNO=13"}, "", "free: /proc/meminfo: Permission denied\n", 1},
        {{"-C", "--json"}, {"FAKE_CGROUP_ERRNO=2"}, "", "free: no memory figures for this control group: <reason>\n", 1},
        {{"--json", "-V"}, {}, "<version>\n", "", 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{"free"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::string> extra{fake_mem};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        RunResult r = run_program(FREE_BIN, argv, {.env = fake_library(extra).env});
        EXPECT_EQ(outcome(r), outcome({c.out, c.err, c.status})) << testing::PrintToString(c.args);
    }
}

// uptime takes --json beside its own options; -p and -s give the same document, -C the
// container's; trouble with the kernel's figures gives its message and no document.
TEST(JsonOptions, Uptime)
{
    const std::string middle = "\"uptime\":\"3 days, 2:41\",\"uptime_days\":3,\"uptime_hours\":2,\"uptime_minutes\":41,"
                               "\"uptime_total_seconds\":268860,\"users\":2,\"load_1m\":0.10,\"load_5m\":0.20,"
                               "\"load_15m\":1.50,\"boot_time\":[0-9]+,\"uptime_seconds\":268890.50,";
    const std::string clock = "\\{\"version\":1,\"time\":\"([0-2][0-9]):([0-5][0-9]):([0-6][0-9])\",\"time_hour\":[0-9]+,"
                              "\"time_minute\":[0-9]+,\"time_second\":[0-9]+,";
    const std::vector<std::string> figures{"FAKE_UPTIME=268890.5", "FAKE_LOADS=0.1,0.2,1.5", "FAKE_USERS=2", "TZ=UTC",
                                           "FAKE_AWAKE=9.5,268881", "FAKE_BOOT_ID=6e0ef0d2-1b9a-4c3e-8d6f-0a1b2c3d4e5f"};
    // The clocks the caller sees, whatever the scope.
    const std::string clocks = ",\"awake_seconds\":9.50,\"suspended_seconds\":268881.00,"
                               "\"boot_id\":\"6e0ef0d2-1b9a-4c3e-8d6f-0a1b2c3d4e5f\"";
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--json"}, {"-p", "--json"}, {"--json", "-s"}, {"--json", "--json"}, {"-C", "--json"}, {"--json", "-Cp"}}) {
        std::vector<std::string> argv{"uptime"}, env = figures;
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("FAKE_CONTAINER_UPTIME=268890.5");
        long long before = (long long)time(nullptr);
        RunResult r = run_program(UPTIME_BIN, argv, {.env = fake_library(env).env});
        long long after = (long long)time(nullptr);
        bool container = std::find(args.begin(), args.end(), "-C") != args.end() ||
                         std::find(args.begin(), args.end(), "-Cp") != args.end();
        std::string scope = container ? "container" : "machine";
        EXPECT_TRUE(matches(r.out, clock + middle + "\"scope\":\"" + scope + "\"" + clocks + "\\}\n")) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // The start is the clock less the up time, in whole seconds, at some moment of the run.
        long long boot = std::stoll(r.out.substr(r.out.find("\"boot_time\":") + 12));
        EXPECT_TRUE(boot >= before - 268891 && boot <= after - 268890) << boot << " " << before << " " << after;
    }
    struct Case {
        std::vector<std::string> args, env;
        std::string err;
    } failures[] = {
        {{"--json", "-V"}, figures, uptime_usage},
        {{"--json", "-x"}, figures, uptime_usage},
        {{"--json", "-p", "-s"}, figures, uptime_usage},
        {{"--json="}, figures, uptime_usage},
        {{"--json"}, {"FAKE_LOADS=0,0,0"}, "uptime: /proc/uptime: No such file or directory\n"},
        {{"--json"}, {"FAKE_UPTIME=5"}, "uptime: /proc/loadavg: No such file or directory\n"},
        {{"--json", "-C"}, figures, "uptime: no start time for this PID namespace: <reason>\n"},
    };
    for (const Case &c : failures) {
        std::vector<std::string> argv{"uptime"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(UPTIME_BIN, argv, {.env = fake_library(c.env).env});
        EXPECT_EQ(outcome(r), outcome({"", c.err, 1})) << testing::PrintToString(c.args);
    }
}

// kill -l and -L with --json list the signal table; kill -l with one signal converts it.
TEST(JsonOptions, KillSignals)
{
    RunResult list = run_tyvar("kill", {"-l", "--json"});
    EXPECT_TRUE(list.out.starts_with("{\"version\":1,\"signals\":[{\"number\":1,\"name\":\"HUP\"},"
                                     "{\"number\":2,\"name\":\"INT\"},"))
        << list.out;
    EXPECT_NE(list.out.find(",{\"number\":9,\"name\":\"KILL\"},"), std::string::npos);
    EXPECT_NE(list.out.find("\"name\":\"RTMIN+1\"}"), std::string::npos);
    EXPECT_TRUE(list.out.ends_with("\"name\":\"RTMAX\"}]}\n")) << list.out;
    // Every name kill -l gives, in its order.
    std::string names;
    for (size_t at = list.out.find("\"name\":\""); at != std::string::npos; at = list.out.find("\"name\":\"", at + 1)) {
        size_t start = at + 8;
        names += (names.empty() ? "" : " ") + list.out.substr(start, list.out.find('"', start) - start);
    }
    std::string plain = run_tyvar("kill", {"-l"}).out;
    for (char &c : plain)
        if (c == '\n')
            c = ' ';
    EXPECT_EQ(names + " ", plain);
    EXPECT_EQ(outcome(run_tyvar("kill", {"--json", "-L"})), outcome(list));

    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"-l", "143", "--json"}, "{\"version\":1,\"number\":15,\"name\":\"TERM\"}\n", "", 0},
        {{"--json", "-l", "15"}, "{\"version\":1,\"number\":15,\"name\":\"TERM\"}\n", "", 0},
        {{"-l", "--json", "TERM"}, "{\"version\":1,\"number\":15,\"name\":\"TERM\"}\n", "", 0},
        {{"-l", "SIGCLD", "--json"}, "{\"version\":1,\"number\":" + std::to_string(SIGCHLD) + ",\"name\":\"CHLD\"}\n", "", 0},
        {{"-l", "RTMIN+1", "--json"}, "{\"version\":1,\"number\":" + std::to_string(SIGRTMIN + 1) + ",\"name\":\"RTMIN+1\"}\n", "", 0},
        {{"-l", "0", "--json"}, "", "ERROR: unknown signal \"0\".\n", 1},
        {{"-l", "term", "--json"}, "", "ERROR: unknown signal \"term\".\n", 1},
        {{"-l", "\x1b[2J", "--json"}, "", "ERROR: unknown signal \"?[2J\".\n", 1},
        {{"-l", "1", "2", "--json"}, "", kill_usage, 1},
        {{"-l", "-1", "--json"}, "", kill_usage, 1},
        {{"-L", "1", "--json"}, "", kill_usage, 1},
        {{"-V", "--json"}, "", kill_usage, 1},
        {{"--json"}, "", kill_usage, 1},
        {{"-s", "--json", "1"}, "", "ERROR: unknown signal name \"--json\".\n" + std::string(kill_usage), 1},
        {{"--json=1", "1"}, "", kill_usage, 1},
        // Every ID is read before anything is sent: no signal goes untold.
        {{"--json", "-0", "77001", "x"}, "", "ERROR: garbage process ID \"x\".\n" + std::string(kill_usage), 1},
    };
    for (const Case &c : cases) {
        Recording rec = recorder();
        EXPECT_EQ(outcome(run_tyvar("kill", c.args, {.env = rec.env})), outcome({c.out, c.err, c.status}))
            << testing::PrintToString(c.args);
        EXPECT_EQ(rec.calls(), std::vector<std::string>{}) << testing::PrintToString(c.args);
    }
}

// kill --json tells each process in the order given, a failure with the system's message.
TEST(JsonOptions, KillSends)
{
    Recording rec = recorder({}, EPERM);
    RunResult r = run_tyvar("kill", {"--json", "-KILL", "-77001", "77002"}, {.env = rec.env});
    EXPECT_EQ(outcome(r), outcome({"{\"version\":1,\"signal\":\"KILL\",\"processes\":["
                                   "{\"pid\":-77001,\"inode\":null,\"result\":\"failed\",\"error\":\"Operation not permitted\"},"
                                   "{\"pid\":77002,\"inode\":null,\"result\":\"failed\",\"error\":\"Operation not permitted\"}]}\n",
                                   "", 1}));
    EXPECT_EQ(rec.calls(), (std::vector<std::string>{"kill 77002 9", "kill -77001 9"}));
    rec = recorder();
    r = run_tyvar("kill", {"-0", "--json", "77003", "77003"}, {.env = rec.env});
    EXPECT_EQ(outcome(r), outcome({"{\"version\":1,\"signal\":\"0\",\"processes\":["
                                   "{\"pid\":77003,\"inode\":null,\"result\":\"done\",\"error\":null},"
                                   "{\"pid\":77003,\"inode\":null,\"result\":\"done\",\"error\":null}]}\n", "", 0}));
}

// Each document as its schema says, for the option sets of each program.
TEST(JsonSchemas, EveryProgram)
{
    std::string missing = validator_missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    // A tree of the test's own: the machine's whole tree keeps starting processes on a busy
    // machine, and passes over it end with that error.
    std::string root = std::to_string(spawn_named("kjsontree"));
    struct Case {
        std::string schema, program;
        std::vector<std::string> argv;
    } cases[] = {
        {"free", FREE_BIN, {"free", "--json"}},
        {"free", FREE_BIN, {"free", "--json", "-h", "-l", "-t"}},
        {"free", FREE_BIN, {"free", "--json", "-o", "-b"}},
        {"free", FREE_BIN, {"free", "--json", "-g", "-lot"}},
        {"free", FREE_BIN, {"free", "--json", "-s", "0.01", "-c", "3"}},
        {"uptime", UPTIME_BIN, {"uptime", "--json"}},
        {"uptime", UPTIME_BIN, {"uptime", "--json", "--pressure"}},
        {"uptime", UPTIME_BIN, {"uptime", "-C", "--pressure", "--json"}},
        {"free", FREE_BIN, {"free", "--json", "--pressure", "-t", "-l"}},
        {"free", FREE_BIN, {"free", "-C", "--pressure", "--json"}},
        {"kill-signals", TYVAR_BIN, {"kill", "-l", "--json"}},
        {"kill-signals", TYVAR_BIN, {"kill", "-L", "--json"}},
        {"kill-signal", TYVAR_BIN, {"kill", "-l", "137", "--json"}},
        {"kill", TYVAR_BIN, {"kill", "--json", "-0", "1"}},
        {"kill", TYVAR_BIN, {"kill", "--json", "-0", "2147483647"}},
        {"tyvar", TYVAR_BIN, {"tyvar", "-n", "--json", "-p", "1", "2147483647"}},
        {"tyvar", TYVAR_BIN, {"tezzo", "-n", "--json", "-u", "root"}},
        {"tyvar", TYVAR_BIN, {"tyvar", "-n", "--json", "--tree=" + root}},
        {"tyvar", TYVAR_BIN, {"tyvar", "-0", "--json", "--tree=" + root, "-p", root}},
    };
    for (const Case &c : cases) {
        RunResult r = run_program(c.program, c.argv, {.env = recorder().env}); // nothing is really sent
        EXPECT_EQ(r.err, "") << testing::PrintToString(c.argv);
        EXPECT_EQ(schema_findings(r.out, c.schema), "") << testing::PrintToString(c.argv) << "\n" << r.out;
    }
}

// The figures of free and uptime, key by key, as jc reads the text report of the same machine: a
// made-up /proc, so that both runs see the same figures.
TEST(JsonAgainstJc, Free)
{
    std::string missing = jc_missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    const std::string meminfo = std::string(machine_meminfo) + "MemAvailable:    5000000 kB\n"
                                "LowTotal:        1000000 kB\nLowFree:          500000 kB\n"
                                "HighTotal:       7388608 kB\nHighFree:        3694304 kB\n";
    for (const std::vector<std::string> &options : std::vector<std::vector<std::string>>{
             {}, {"-l"}, {"-o"}, {"-t"}, {"-lot"}, {"-b"}, {"-k", "-l"}, {"-m", "-t"}, {"-g"}, {"-b", "-l", "-t", "-o"}}) {
        std::vector<std::string> argv{"free"};
        argv.insert(argv.end(), options.begin(), options.end());
        RunOptions fake{.use_fake_proc = true, .fake_proc_files = {{"meminfo", meminfo}}};
        RunResult text = run_program(FREE_BIN, argv, fake);
        argv.push_back("--json");
        RunResult json = run_program(FREE_BIN, argv, fake);
        ASSERT_EQ(text.status, 0) << text.err;
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(jc_differences("free", text.out, json.out), "") << testing::PrintToString(options) << "\n"
                                                                  << text.out << json.out;
    }
}

TEST(JsonAgainstJc, Uptime)
{
    std::string missing = jc_missing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    if (!namespaces_available())
        GTEST_SKIP() << "no user or mount namespaces here";
    for (std::string up : {"12.34", "3599.99", "3600", "86400", "90061.5", "268890.5", "34560000.25"})
        for (std::string loads : {"0.00 0.01 0.10", "12.34 5.67 100.00"}) {
            RunOptions fake{.env = {"TZ=UTC"},
                            .use_fake_proc = true,
                            .fake_proc_files = {{"uptime", up + " 1.00\n"}, {"loadavg", loads + " 1/234 5678\n"}}};
            RunResult text = run_program(UPTIME_BIN, {"uptime"}, fake);
            RunResult json = run_program(UPTIME_BIN, {"uptime", "--json"}, fake);
            ASSERT_EQ(json.status, 0) << json.err;
            EXPECT_EQ(jc_differences("uptime", text.out, json.out), "") << up << " " << loads;
        }
}

// What tyvar, tezzo and kill tell of real processes (each test in a PID namespace of its own):
// listed, signalled, refused, waited for until a KILL or their own exit, names and command lines
// that are no clean text, and IDs not found.

// What the documents tell of the test's children, which all share the test's command line.
struct Children {
    std::string tag = std::to_string(getpid() % 100000);
    std::string ignorer = "ji" + tag, exiter = "je" + tag;
    // The keys from "user" to the opening quote of "command".
    std::string described = ",\"user\":\"" + user_name() + "\",\"uid\":" + std::to_string(getuid()) +
                            ",\"terminal\":null,\"command\":\"";
    std::string cmdline;

    // Reads the command line the kernel shows for child (under emulation with the emulator's
    // words before it), with its arguments joined by blanks.
    explicit Children(pid_t child)
    {
        cmdline = read_file("/proc/" + std::to_string(child) + "/cmdline");
        while (!cmdline.empty() && cmdline.back() == '\0')
            cmdline.pop_back();
        for (char &c : cmdline)
            if (c == '\0')
                c = ' ';
    }

    // A process of the document up to its "error" value, without the closing brace.
    std::string process(pid_t pid, const std::string &name, const std::string &result, const std::string &error) const
    {
        return "{\"pid\":" + std::to_string(pid) + ",\"inode\":" + identity(pid) + described + name +
               "\",\"cmdline\":\"" + cmdline + "\",\"start_time\":S,\"result\":\"" + result + "\",\"error\":" + error;
    }
};

const std::string selection_head = "{\"version\":1,\"action\":";

TEST(JsonRuns, Listed)
{
    expect_nothing_amiss([] {
        Findings f;
        pid_t a = start_child("ji" + std::to_string(getpid() % 100000), "ignore");
        Children k(a);
        pid_t b = start_child(k.exiter, "exit 3");
        RunResult r = run_tyvar("tyvar", {"--json", "-c", k.ignorer, "-c", k.exiter, "-n"});
        f.expect("-n", outcome({fixed(r.out), r.err, r.status}),
                 outcome({selection_head + "\"none\",\"signal\":null,\"priority\":null,\"processes\":[" +
                              k.process(a, k.ignorer, "listed", "null") + "}," + k.process(b, k.exiter, "listed", "null") +
                              "}],\"not_found\":[]}\n", "", 0}));
        expect_schema(&f, "-n", r.out, "tyvar");
        kill(a, SIGKILL);
        kill(b, SIGKILL);
        return f.text;
    });
}

// An ID not found is told apart; the start time is the process's own, on the real-time clock.
TEST(JsonRuns, NotFoundAndStartTime)
{
    expect_nothing_amiss([] {
        Findings f;
        pid_t a = start_child("ji" + std::to_string(getpid() % 100000), "ignore");
        Children k(a);
        RunResult r = run_tyvar("tyvar", {"--json", "-p", "77777", "-p", std::to_string(a), "-n"});
        f.expect("not found", fixed(r.out), selection_head + "\"none\",\"signal\":null,\"priority\":null,\"processes\":[" +
                                                k.process(a, k.ignorer, "listed", "null") + "}],\"not_found\":[77777]}\n");
        size_t at = r.out.find("\"start_time\":");
        double start = at == std::string::npos ? 0 : std::stod(r.out.substr(at + 13));
        f.expect("start time", std::abs(start - (double)time(nullptr)) < 10 ? "near" : std::to_string(start), "near");
        kill(a, SIGKILL);
        return f.text;
    });
}

TEST(JsonRuns, PriorityRefused)
{
    expect_nothing_amiss([] {
        Findings f;
        pid_t a = start_child("ji" + std::to_string(getpid() % 100000), "ignore");
        Children k(a);
        Recording refusing = recorder({}, EPERM);
        RunResult r = run_tyvar("tezzo", {"+5", "--json", "-c", k.ignorer}, {.env = refusing.env});
        f.expect("tezzo refused", outcome({fixed(r.out), r.err, r.status}),
                 outcome({selection_head + "\"priority\",\"signal\":null,\"priority\":5,\"processes\":[" +
                              replaced(k.process(a, k.ignorer, "failed", "\"Operation not permitted\""),
                                       "\"inode\":[0-9]+", "\"inode\":null") +
                              "}],\"not_found\":[]}\n",
                          "", 1}));
        kill(a, SIGKILL);
        return f.text;
    });
}

TEST(JsonRuns, SignalRefusedWhileWaiting)
{
    expect_nothing_amiss([] {
        Findings f;
        pid_t a = start_child("ji" + std::to_string(getpid() % 100000), "ignore");
        Children k(a);
        Recording refusing = recorder({}, EPERM);
        RunResult r = run_tyvar("tyvar", {"--json", "--wait=1", "-HUP", "-c", k.ignorer}, {.env = refusing.env});
        f.expect("tyvar refused", outcome({fixed(r.out), r.err, r.status}),
                 outcome({selection_head + "\"signal\",\"signal\":\"HUP\",\"priority\":null,\"processes\":[{\"pid\":" +
                              std::to_string(a) + ",\"inode\":null" + k.described + k.ignorer + "\",\"cmdline\":\"" +
                              k.cmdline + "\",\"start_time\":S,\"result\":\"failed\",\"error\":\"Operation not permitted\","
                              "\"ended\":false,\"how\":null,\"sent\":[]}],\"not_found\":[]}\n",
                          "", 1}));
        kill(a, SIGKILL);
        return f.text;
    });
}

// One ends by the schedule's KILL, one by its own exit at the TERM.
TEST(JsonRuns, WaitedForUntilTheyEnded)
{
    expect_nothing_amiss([] {
        Findings f;
        pid_t a = start_child("ji" + std::to_string(getpid() % 100000), "ignore");
        Children k(a);
        pid_t b = start_child(k.exiter, "exit 3");
        std::string expected = selection_head + "\"signal\",\"signal\":\"TERM\",\"priority\":null,\"processes\":[" +
                               k.process(a, k.ignorer, "done", "null") +
                               ",\"ended\":true,\"how\":{\"signal\":\"KILL\",\"core_dumped\":false},"
                               "\"sent\":[{\"signal\":\"KILL\",\"at\":A}]}," +
                               k.process(b, k.exiter, "done", "null") +
                               ",\"ended\":true,\"how\":{\"exit_status\":3},\"sent\":[]}],\"not_found\":[]}\n";
        RunResult r = run_tyvar("tyvar", {"--json", "--outcome", "--wait=0.3/KILL/5", "-c", k.ignorer, "-c", k.exiter, "-vw"});
        expect_schema(&f, "waited", r.out, "tyvar");
        f.expect("waited", told(outcome({fixed(r.out), r.err, r.status})), told(outcome({expected, "", 0})));
        size_t at = r.out.find("\"at\":");
        double sent_at = at == std::string::npos ? 0 : std::stod(r.out.substr(at + 5));
        f.expect("the KILL after 0.3 s", sent_at >= 0.3 && sent_at < 5 ? "in time" : std::to_string(sent_at), "in time");
        f.expect("ignorer", state_of(a), "ended by 9");
        f.expect("exiter", state_of(b), "exited 3");
        return f.text;
    });
}

// kill --json --wait: the same keys, the identity of the descriptor the signal went through.
TEST(JsonRuns, KillWaits)
{
    expect_nothing_amiss([] {
        Findings f;
        pid_t c = start_child("ji" + std::to_string(getpid() % 100000), "ignore");
        std::string ic = identity(c);
        RunResult r = run_tyvar("kill", {"--wait=0.2/KILL/5", std::to_string(c), "--json"});
        f.expect("kill --wait", told(outcome({fixed(r.out), r.err, r.status})),
                 told(outcome({"{\"version\":1,\"signal\":\"TERM\",\"processes\":[{\"pid\":" + std::to_string(c) +
                                   ",\"inode\":" + ic + ",\"result\":\"done\",\"error\":null,\"ended\":true,\"how\":{"
                                   "\"signal\":\"KILL\",\"core_dumped\":false},\"sent\":[{\"signal\":\"KILL\",\"at\":A}]}]}\n",
                               "", 0})));
        expect_schema(&f, "kill --wait", r.out, "kill");
        state_of(c);
        return f.text;
    });
}

// A name with an escape, a command line with bytes that are no UTF-8 and control bytes.
TEST(JsonRuns, UncleanNamesAndCommandLines)
{
    expect_nothing_amiss([] {
        Findings f;
        std::string tag = std::to_string(getpid() % 100000);
        pid_t d = start_child("jo\x1b" + tag, "die");
        pid_t e = spawn_program("/bin/sleep", {"sl\xff\x01\x7f" "p", "60"});
        RunResult r = run_tyvar("tyvar", {"--json", "-p", std::to_string(d), "-p", std::to_string(e), "-n"});
        std::string text = fixed(r.out);
        f.expect("escaped name", text.find("\"command\":\"jo\\u001b" + tag + "\"") != std::string::npos ? "escaped" : text,
                 "escaped");
        f.expect("escaped command line", text.find("\"cmdline\":\"sl\xef\xbf\xbd\\u0001\\u007fp 60\"") != std::string::npos
                                             ? "escaped" : text, "escaped");
        kill(d, SIGKILL);
        kill(e, SIGKILL);
        state_of(d);
        return f.text;
    });
}

// -i: prompts on standard error, the document alone on standard output; the end of input ends
// the questions, and the document holds the processes so far.
TEST(JsonRuns, Interactive)
{
    expect_nothing_amiss([] {
        Findings f;
        pid_t g = start_child("je" + std::to_string(getpid() % 100000), "exit 3");
        Children k(g);
        pid_t h = start_child(k.exiter, "exit 3");
        std::string first = std::to_string(std::max(g, h)), second = std::to_string(std::min(g, h));
        RunResult r = run_tyvar("tyvar", {"--json", "-p", second, "-p", first, "-i"}, {.input = "n\n", .has_input = true});
        f.expect("-i, declined then the end", replaced(fixed(r.out), "\"pid\":[0-9]+,\"inode\":[0-9]+", "P"),
                 selection_head + "\"signal\",\"signal\":\"TERM\",\"priority\":null,\"processes\":[{P" + k.described +
                     k.exiter + "\",\"cmdline\":\"" + k.cmdline +
                     "\",\"start_time\":S,\"result\":\"declined\",\"error\":null}],\"not_found\":[]}\n");
        size_t prompts = 0;
        for (size_t p = r.err.find("   ? "); p != std::string::npos; p = r.err.find("   ? ", p + 1))
            ++prompts;
        f.expect("-i prompts", std::to_string(prompts), "2");
        f.expect("declined left alone", state_of(g) + " " + state_of(h), "alive alive");
        r = run_tyvar("tyvar", {"--json", "--wait", "-p", second, "-p", first, "-i"}, {.input = "y\n", .has_input = true});
        f.expect("-i, one signalled and waited for", std::to_string(r.status) + " " +
                     std::to_string(std::count(r.out.begin(), r.out.end(), '\n')) +
                     (r.out.find("\"result\":\"done\",\"error\":null,\"ended\":true,\"how\":") !=
                              std::string::npos ? " done" : " " + r.out) + replaced(r.err, ".*   \\? ", ""),
                 "0 1 done");
        kill(g, SIGKILL);
        kill(h, SIGKILL);
        state_of(g);
        state_of(h);
        return f.text;
    });
}

} // namespace
