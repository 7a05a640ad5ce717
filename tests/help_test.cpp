// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// --help of every program: the usage text as today, then every option it does not show, on
// standard output with status 0, wherever --help stands as an option; every long option of the
// manual's synopsis among them; anything else keeps today's answer.
#include "findings.h"
#include "harness.h"
#include "texts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The long options the synopsis of the manual page name names.
std::vector<std::string> synopsis_options(const std::string &name)
{
    std::string page = read_file(SCHEMA_DIR "/../man/" + name + ".1");
    size_t from = page.find(".SH SYNOPSIS"), to = page.find(".SH", from + 1);
    std::string synopsis = page.substr(from, to - from);
    std::vector<std::string> options;
    for (size_t at = synopsis.find("\\-\\-"); at != std::string::npos; at = synopsis.find("\\-\\-", at + 1)) {
        size_t end = at + 4;
        while (end < synopsis.size() && (islower((unsigned char)synopsis[end]) || synopsis[end] == '-'))
            ++end;
        std::string option = "--" + synopsis.substr(at + 4, end - at - 4);
        if (std::find(options.begin(), options.end(), option) == options.end())
            options.push_back(option);
    }
    return options;
}

RunResult run_named(const std::string &name, const std::vector<std::string> &args)
{
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    const char *program = name == "free" ? FREE_BIN : name == "uptime" ? UPTIME_BIN : TYVAR_BIN;
    return run_program(program, argv);
}

TEST(Help, EveryProgram)
{
    const struct {
        std::string name, usage;
        std::vector<std::vector<std::string>> places; // where --help stands
    } programs[] = {
        {"kill", kill_usage, {{"--help"}, {"-9", "--help", "1"}, {"--json", "--help"}}},
        {"tyvar", std::string(tyvar_usage_head) + selection_usage_tail, {{"--help"}, {"-v", "--help", "x"}, {"x", "--help"}}},
        {"tezzo", std::string(tezzo_usage_head) + selection_usage_tail, {{"--help"}, {"+5", "--help", "x"}}},
        {"free", free_usage, {{"--help"}, {"-m", "--help"}, {"--help", "-x"}}},
        {"uptime", uptime_usage, {{"--help"}, {"-p", "--help"}, {"--help", "-V"}}},
    };
    for (const auto &p : programs)
        for (const auto &args : p.places) {
            RunResult r = run_named(p.name, args);
            std::string what = p.name + " " + testing::PrintToString(args);
            EXPECT_EQ(r.status, 0) << what << r.err;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_TRUE(r.out.starts_with(p.usage + "\nMore options:\n")) << what << r.out;
            for (const std::string &option : synopsis_options(p.name))
                EXPECT_NE(r.out.find(option), std::string::npos) << what << " lacks " << option;
            EXPECT_NE(r.out.find("--help"), std::string::npos) << what;
        }
}

// Anything but --help as an option keeps today's answer: a longer word is no option, and the
// data of a criterion letter is a text to match.
TEST(Help, ElsewhereAsBefore)
{
    const struct {
        std::string name;
        std::vector<std::string> args;
        RunResult expected;
    } cases[] = {
        {"free", {"--helps"}, {"", "free: invalid option -- '-'\n" + std::string(free_usage), 1}},
        {"free", {"-s", "--help", "-c", "1"}, {"", "", -1}},
        {"uptime", {"--help=1"}, {"", uptime_usage, 1}},
        {"uptime", {"--version"}, {"", uptime_usage, 1}},
        {"tyvar", {"--helpx"}, {"", std::string(tyvar_usage_head) + selection_usage_tail, 1}},
        {"tyvar", {"-c", "--help"}, {"", "", 0}},
        {"kill", {"-s", "--help", "1"}, {"", "", -1}},
    };
    for (const auto &c : cases) {
        RunResult r = run_named(c.name, c.args);
        std::string what = c.name + " " + testing::PrintToString(c.args);
        if (c.expected.status == -1) { // a report or an error, but no help
            EXPECT_EQ(r.out.find("More options:"), std::string::npos) << what;
            continue;
        }
        EXPECT_EQ(outcome(r), outcome(c.expected)) << what;
    }
}

} // namespace
