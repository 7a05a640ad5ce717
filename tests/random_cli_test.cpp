// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Random command lines through kill, tyvar, tezzo and free: the grammar's own tokens mixed with
// junk bytes, empty arguments, huge arguments and huge vectors. Every run must end by itself
// with status 0, 1 or 2. Each runs under the recording stand-in, which carries out no call,
// and in a PID namespace of its own, so no signal could reach another process whatever happens.
#include "harness.h"

#include <chrono>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> kill_tokens = {
    "-l", "-L", "-s", "-n", "-V", "--version", "--", "-9", "-KILL", "-HUP", "-SIGTERM", "-0",
    "0", "-1", "1", "12", "99999999999", "-99999999999", "x", " ", "", "-", "+", "RTMIN+1",
    "-RTMAX-1", "64", "65", "-sHUP", "--foo", "1 ", " 7", "0x10"};
const std::vector<std::string> selection_tokens = {
    "-v", "-n", "-w", "-f", "-i", "-t", "-u", "-p", "-c", "-KILL", "-HUP", "-9", "+7", "-5",
    "+999", "-1000", "?", "-", "pts/0", "tty1", "console", "null", "root", "nobody", "0x1f",
    "010", "08", "0", "1", "-cname", "-tpts/0", "-vt", "-tv", "-ctv", "-nw", "-vw", "-l", "-L",
    "-V", "--version", "sleep", "kworker/0:0", "x", "", " ", "12abc", "+", "-ww", "-pq", "-u0"};
const std::vector<std::string> free_tokens = {
    "-b", "-k", "-m", "-g", "-l", "-o", "-t", "-s", "-c", "-V", "0.5", "-1", "abc", "1e300",
    "3", "0", "-x", "--", "-lot", "-s0.001", "-c2", "nan", "-0.5", "4294967297", ""};

std::string junk(std::mt19937 &rng)
{
    std::string text(rng() % 24, '\0');
    for (char &c : text)
        c = (char)(1 + rng() % 255); // any byte but the terminator
    return text;
}

std::vector<std::string> random_args(std::mt19937 &rng, const std::vector<std::string> &tokens)
{
    std::vector<std::string> args;
    unsigned shape = rng() % 100;
    size_t count = shape < 2 ? 20000 + rng() % 20000 : rng() % 8;
    for (size_t i = 0; i < count; ++i) {
        unsigned pick = rng() % 10;
        if (pick < 6)
            args.push_back(tokens[rng() % tokens.size()]);
        else if (pick < 8)
            args.push_back(junk(rng));
        else if (pick < 9)
            args.push_back(tokens[rng() % tokens.size()] + junk(rng));
        else
            args.push_back("");
    }
    if (shape >= 2 && shape < 4)
        args.push_back(std::string(100 * 1024, "a-9?/ "[rng() % 6]));
    return args;
}

std::string shown(const std::string &name, const std::vector<std::string> &args)
{
    std::string text = name;
    for (const std::string &arg : args) {
        text += " '";
        for (unsigned char c : arg.substr(0, 64))
            text += c >= 0x20 && c < 0x7f && c != '\'' ? std::string(1, (char)c) : "\\x" + std::to_string(c);
        text += arg.size() > 64 ? "...'" : "'";
    }
    return text.size() > 400 ? text.substr(0, 400) + " ... (" + std::to_string(args.size()) + " args)" : text;
}

TEST(RandomCommandLines, EveryRunEndsCleanly)
{
    if (!namespaces_available())
        GTEST_SKIP() << "no namespaces here";
#if defined(KELPA_EMULATED)
    int runs = 300;
#elif defined(KELPA_SANITIZE)
    int runs = 1000; // each run costs several times more; keeps well inside the time limit
#else
    int runs = 2000;
#endif
    if (const char *wanted = getenv("KELPA_RANDOM_RUNS"))
        runs = atoi(wanted);
    unsigned seed = 20261211;
    std::mt19937 rng(seed);

    // The stand-in must be in place before any broad selection may run.
    Recording canary = recorder();
    run_tyvar("tyvar", {"-V"}, {.env = canary.env});
    ASSERT_FALSE(canary.calls().empty()) << "the recording stand-in did not load";

    // A loaded machine makes each run dearer: past the budget, well inside the test's time limit,
    // the runs stop, but never before the floor.
    const auto budget = std::chrono::seconds(120);
    const int floor = std::min(runs, 200);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        if (i >= floor && std::chrono::steady_clock::now() - start > budget) {
            printf("[ NOTE     ] %d of %d runs within the time budget\n", i, runs);
            break;
        }
        Recording rec = recorder({}, i % 7 == 0 ? 1 : 0);
        rec.env.push_back("REC_USLEEP_LIMIT=3");
        RunOptions options{.input = i % 3 ? "y\nn\n" : "", .has_input = true, .env = rec.env,
                           .timeout_seconds = 60, .own_pid_namespace = true};
        unsigned which = rng() % 4;
        RunResult r;
        std::string name;
        std::vector<std::string> args;
        if (which == 3) {
            name = "free";
            args = random_args(rng, free_tokens);
            std::vector<std::string> argv{name};
            argv.insert(argv.end(), args.begin(), args.end());
            r = run_program(FREE_BIN, argv, options);
        } else {
            name = which == 0 ? "kill" : which == 1 ? "tyvar" : "tezzo";
            args = random_args(rng, which == 0 ? kill_tokens : selection_tokens);
            r = run_tyvar(name, args, options);
        }
        bool ok = r.status == 0 || r.status == 1 || r.status == 2 ||
                  (name == "free" && r.status == 77); // the stand-in ended a repeating report
        ASSERT_TRUE(ok) << "run " << i << " (seed " << seed << ") ended with status " << r.status
                        << ": " << shown(name, args) << "\n" << r.err.substr(0, 2000);
    }
}

} // namespace
