// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The kill command line, as users meet it: every rule, message, usage and exit status, the
// order in which IDs are signalled, and real signals to the test's own children.
#include "harness.h"
#include "texts.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct KillCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::vector<std::string> calls; // both kill calls and the library's calls, in order
};

std::string garbage(const std::string &text)
{
    return "ERROR: garbage process ID \"" + text + "\".\n" + kill_usage;
}

std::string unknown(const std::string &text)
{
    return "ERROR: unknown signal name \"" + text + "\".\n" + kill_usage;
}

std::string name(const std::string &text)
{
    return "signal_name_to_number \"" + text + "\"";
}

void check(const KillCase &c, const std::vector<std::string> &extra_env = {})
{
    Recording rec = recorder_and_fake({}, extra_env);
    RunResult r = run_tyvar("kill", c.args, {.env = rec.env});
    std::string shown;
    for (const std::string &arg : c.args)
        shown += " [" + arg + "]";
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(rec.calls(), c.calls) << shown;
}

TEST(Kill, CommandLineRules)
{
    const std::string usage = kill_usage;
    const KillCase cases[] = {
        {{}, "", usage, 1, {}},
        {{"-V", "12"}, "kill (FAKE-VERSION)\n", "", 0, {}},
        {{"--version", "x"}, "kill (FAKE-VERSION)\n", "", 0, {}},
        {{"12", "34", "56"}, "", "", 0, {"kill 56 15", "kill 34 15", "kill 12 15"}},
        {{"12", "x", "56"}, "", garbage("x"), 1, {"kill 56 15"}},
        {{"12", "-V"}, "", garbage("-V"), 1, {}},
        {{"-l"}, "<signal list>\n", "", 0, {"unix_print_signals"}},
        {{"-l", "-9"}, "", usage, 1, {}},
        {{"-l", "9", "-9"}, "<converted>\n", "", 0, {"print_given_signals 2 \"9\" \"-9\" 80"}},
        {{"-L"}, "<signal table>\n", "", 0, {"pretty_print_signals"}},
        {{"-L", "9"}, "", usage, 1, {}},
        {{"-9"}, "", unknown("9"), 1, {name("9")}},
        {{"-KILL"}, "", usage, 1, {name("KILL")}},
        {{"--"}, "", usage, 1, {}},
        {{"--", "-1"}, "", "", 0, {"kill -1 15"}},
        {{"--", "12", "-1"}, "", "", 0, {"kill -1 15", "kill 12 15"}},
        {{"--foo", "12"}, "", usage, 1, {}},
        {{"---"}, "", usage, 1, {}},
        {{"-s", "HUP", "12"}, "", "", 0, {name("HUP"), "kill 12 1"}},
        {{"-n", "HUP", "12", "13"}, "", "", 0, {name("HUP"), "kill 13 1", "kill 12 1"}},
        {{"-s", "HUP"}, "", usage, 1, {name("HUP")}},
        {{"-s"}, "", usage, 1, {}},
        {{"-n"}, "", usage, 1, {}},
        {{"-sHUP", "12"}, "", unknown("sHUP"), 1, {name("sHUP")}},
        {{"-l9", "12"}, "", unknown("l9"), 1, {name("l9")}},
        {{"-Lx", "12"}, "", unknown("Lx"), 1, {name("Lx")}},
        {{"-Vx", "12"}, "", unknown("Vx"), 1, {name("Vx")}},
        {{"-", "12"}, "", unknown(""), 1, {name("")}},
        {{"-BOGUS", "12"}, "", unknown("BOGUS"), 1, {name("BOGUS")}},
        {{"-s", "kill", "12"}, "", unknown("kill"), 1, {name("kill")}},
        {{"-ZERO", "12"}, "", "", 0, {name("ZERO"), "kill 12 0"}},
        {{"-KILL", "  12", "\t7"}, "", "", 0, {name("KILL"), "kill 7 9", "kill 12 9"}},
        {{"+12"}, "", "", 0, {"kill 12 15"}},
        {{"12x"}, "", garbage("12x"), 1, {}},
        {{"1", "+"}, "", garbage("+"), 1, {}},
        {{" "}, "", garbage(" "), 1, {}},
        {{""}, "", garbage(""), 1, {}},
        {{"12", ""}, "", garbage(""), 1, {}},
        {{"-KILL", "", "12"}, "", garbage(""), 1, {name("KILL"), "kill 12 9"}},
        {{"12 "}, "", garbage("12 "), 1, {}},
        {{"0x10"}, "", garbage("0x10"), 1, {}},
        {{"010"}, "", "", 0, {"kill 10 15"}},
        {{"0"}, "", "", 0, {"kill 0 15"}},
        {{"99999999999"}, "", "", 0, {"kill 2147483647 15"}},
        {{"--", "-99999999999"}, "", "", 0, {"kill -2147483648 15"}},
        // "--" right after the signal, in any form, ends the options; elsewhere it is garbage.
        {{"-HUP", "--", "-1234"}, "", "", 0, {name("HUP"), "kill -1234 1"}},
        {{"-s", "HUP", "--", "-1234", "5"}, "", "", 0, {name("HUP"), "kill 5 1", "kill -1234 1"}},
        {{"-n", "KILL", "--", "-1"}, "", "", 0, {name("KILL"), "kill -1 9"}},
        {{"-HUP", "--"}, "", usage, 1, {name("HUP")}},
        {{"-HUP", "--", "--", "12"}, "", garbage("--"), 1, {name("HUP"), "kill 12 1"}},
        {{"12", "--", "13"}, "", garbage("--"), 1, {"kill 13 15"}},
        {{"--", "--"}, "", garbage("--"), 1, {}},
    };
    for (const KillCase &c : cases)
        check(c);
}

// The wait option is taken out of the command line wherever it stands, but as the signal text
// of -s or -n; the rest must send, and every ID must be a process above 0 before anything is.
// Under the recorder every descriptor is a stand-in whose process has ended at once.
TEST(Kill, WaitCommandLine)
{
    const std::string usage = kill_usage;
    auto above_0 = [](const std::string &text) {
        return "ERROR: --wait takes process IDs above 0, not \"" + text + "\".\n" + kill_usage;
    };
    auto bad = [](const std::string &text) { return "ERROR: bad wait schedule \"" + text + "\".\n" + kill_usage; };
    const KillCase cases[] = {
        {{"--wait", "12", "34"}, "", "", 0, {"kill 34 15", "kill 12 15"}},
        {{"12", "--wait=5", "34"}, "", "", 0, {"kill 34 15", "kill 12 15"}},
        // --outcome goes where --wait goes, and needs it.
        {{"--outcome", "12", "--wait"}, "12 ended\n", "", 0, {"kill 12 15"}},
        {{"--outcome", "12"}, "", usage, 1, {}},
        {{"-s", "--outcome", "--wait", "12"}, "", unknown("--outcome"), 1, {name("--outcome")}},
        {{"-KILL", "12", "--wait"}, "", "", 0, {name("KILL"), "kill 12 9"}},
        {{"--wait=5/HUP/1", "-s", "KILL", "12"}, "", "", 0, {name("HUP"), name("KILL"), "kill 12 9"}},
        {{"--wait", "--", "12"}, "", "", 0, {"kill 12 15"}},
        {{"-ZERO", "--wait", "12"}, "", "", 0, {name("ZERO"), "kill 12 0"}},
        {{"-s", "--wait", "12"}, "", unknown("--wait"), 1, {name("--wait")}},
        {{"-n", "--wait=5", "--wait", "12"}, "", unknown("--wait=5"), 1, {name("--wait=5")}},
        {{"--wait"}, "", usage, 1, {}},
        {{"--wait", "-l"}, "", usage, 1, {}},
        {{"-l", "9", "--wait"}, "", usage, 1, {}},
        {{"-L", "--wait=1"}, "", usage, 1, {}},
        {{"--wait", "-V"}, "", usage, 1, {}},
        {{"--version", "--wait"}, "", usage, 1, {}},
        {{"--wait", "-KILL"}, "", usage, 1, {name("KILL")}},
        {{"--wait", "--", "-1"}, "", above_0("-1"), 1, {}},
        {{"--wait", "12", "0", "34"}, "", above_0("0"), 1, {}},
        {{"--wait", "12", "x", "34"}, "", garbage("x"), 1, {}},
        {{"--wait", "", "34"}, "", garbage(""), 1, {}},
        {{"--wait=0", "12"}, "", bad("0"), 1, {}},
        {{"--wait=5/NOPE/1", "12"}, "", bad("5/NOPE/1"), 1, {name("NOPE")}},
        {{"12", "--wait=1e3"}, "", bad("1e3"), 1, {}},
        {{"--wait=x", "--wait=5", "12"}, "", bad("x"), 1, {}},
        {{"--waiting", "12"}, "", usage, 1, {}},
    };
    for (const KillCase &c : cases)
        check(c);
}

// A send that fails makes the status 1 with the wait as without it; nothing is waited for.
TEST(Kill, WaitAfterFailedSends)
{
    for (int error : {ESRCH, EPERM}) {
        Recording rec = recorder({}, error);
        RunResult r = run_tyvar("kill", {"--wait", "12", "34"}, {.env = rec.env});
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(rec.calls(), (std::vector<std::string>{"kill 34 15", "kill 12 15"}));
    }
}

TEST(Kill, ConversionStatusComesFromTheLibrary)
{
    check({{"-l", "9", "HUP"}, "<converted>\n", "", 3, {"print_given_signals 2 \"9\" \"HUP\" 80"}},
          {"FAKE_STATUS=3"});
}

// At most 126 texts after -l are converted; one more and the usage text follows.
TEST(Kill, ConversionArgumentLimit)
{
    std::vector<std::string> args{"-l"};
    args.insert(args.end(), 126, "9");
    std::string expected = "print_given_signals 126";
    for (int i = 0; i < 126; ++i)
        expected += " \"9\"";
    check({args, "<converted>\n", "", 0, {expected + " 80"}});
    args.push_back("9");
    check({args, "", kill_usage, 1, {}});
}

TEST(Kill, FailedSignalsMakeStatus1WithoutAWord)
{
    Recording rec = recorder({}, ESRCH);
    RunResult r = run_tyvar("kill", {"12", "34"}, {.env = rec.env});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rec.calls(), (std::vector<std::string>{"kill 34 15", "kill 12 15"}));
}

// Real signals, to the test's own children only, through the real library.
TEST(Kill, SignalsOwnChildren)
{
    pid_t term = spawn_named("kelpa-kt-term");
    pid_t hup = spawn_named("kelpa-kt-hup");
    pid_t probe = spawn_named("kelpa-kt-probe");

    RunResult r = run_tyvar("kill", {std::to_string(term)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wait_status(term), 128 + SIGTERM);

    r = run_tyvar("kill", {"-s", "SIGHUP", std::to_string(hup)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wait_status(hup), 128 + SIGHUP);

    r = run_tyvar("kill", {"-0", std::to_string(probe)});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_tyvar("kill", {"-KILL", std::to_string(probe)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wait_status(probe), 128 + SIGKILL);
}

TEST(Kill, MissingProcessGivesStatus1)
{
    // Beyond any pid_max the kernel allows, so it can never name a process.
    RunResult r = run_tyvar("kill", {"-0", "2147483647"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(Kill, RealLibraryListings)
{
    RunResult r = run_tyvar("kill", {"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("HUP INT QUIT ILL TRAP ABRT ")) << r.out;
    EXPECT_TRUE(r.out.ends_with(" RTMAX\n")) << r.out;

    // An error ends the line of the names before it, so that on a terminal it stands alone.
    r = run_tyvar("kill", {"-l", "9", "SIGHUP", "nosuch", "15"});
    EXPECT_EQ(r.out, "KILL 1\nTERM\n");
    EXPECT_EQ(r.err, "ERROR: unknown signal \"nosuch\".\n");
    EXPECT_EQ(r.status, 1);
    std::string link = temp_dir() + "/kill";
    ASSERT_EQ(symlink(TYVAR_BIN, link.c_str()), 0);
    r = run_program("/bin/sh", {"sh", "-c", "exec \"$0\" -l 9 \"$1\" 15 2>&1", link, "no\x1b[2Jsuch"});
    EXPECT_EQ(r.out, "KILL\nERROR: unknown signal \"no?[2Jsuch\".\nTERM\n");
    EXPECT_EQ(r.status, 1);

    // As a script names what ended a child: kill -l $?
    r = run_tyvar("kill", {"-l", "143", "137"});
    EXPECT_EQ(r.out, "TERM KILL\n");
    EXPECT_EQ(r.status, 0);
}

// A text echoed in a message shows each control byte as '?', so no argument can drive the
// terminal: garbage IDs, unknown signal names, IDs a wait cannot take, the invocation name.
TEST(Kill, MessagesShowControlBytesAsQuestionMarks)
{
    const KillCase cases[] = {
        {{"1\x07"}, "", garbage("1?"), 1, {}},
        {{"-s", "\x1b[31m", "1"}, "", unknown("?[31m"), 1, {name("\x1b[31m")}},
        {{"-\xc2\x9b" "2J", "1"}, "", unknown("?2J"), 1, {name("\xc2\x9b" "2J")}},
        {{"--wait", "\t-1"}, "", "ERROR: --wait takes process IDs above 0, not \"?-1\".\n" + std::string(kill_usage), 1, {}},
    };
    for (const KillCase &c : cases)
        check(c);
    std::string link = temp_dir() + "/k\x01x";
    ASSERT_EQ(symlink(TYVAR_BIN, link.c_str()), 0);
    RunResult r = run_program(link, {"k\x01x", "1"});
    EXPECT_EQ(r.err, "ERROR: no \"k?x\" support.\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
