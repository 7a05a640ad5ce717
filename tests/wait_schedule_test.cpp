// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The times written on the command line: the wait schedule read into steps, and the ages of
// --older and --younger.
#include "numbers.h"
#include "wait_schedule.h"

#include <signal.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// A schedule as "ms/signal/ms/.../ms", or "bad".
std::string steps_of(const std::string &text)
{
    // The schedule starts unlimited with no steps, so any step count or limit seen afterwards was
    // set by the parser.
    WaitSchedule schedule = {false, 0, nullptr};
    if (!parse_wait_schedule(text.c_str(), &schedule))
        return "bad";
    std::string shown;
    // Each step's milliseconds are shown, and its signal only when another step follows. For
    // example, "30/KILL/5" shows as "30000/9/5000".
    for (uint32_t i = 0; i < schedule.count; ++i) {
        shown += (i == 0 ? "" : "/") + std::to_string(schedule.steps[i].ms);
        if (i + 1 < schedule.count)
            shown += "/" + std::to_string(schedule.steps[i].signal);
    }
    // Every text that parses here names at least one time, so the schedule it gives must be
    // limited.
    EXPECT_TRUE(schedule.limited) << text;
    // After a successful parse the caller owns the steps array and releases it with free.
    free(schedule.steps);
    return shown;
}

TEST(WaitSchedule, Steps)
{
    // SIGRTMIN need not be a compile-time constant, so the expected number is built at run time.
    const std::string rtmin1 = std::to_string(SIGRTMIN + 1);
    const struct {
        std::string text, steps;
    } cases[] = {
        {"30", "30000"},
        {"0.001", "1"},
        {"2.5", "2500"},
        {"1000000", "1000000000"},
        {"30/KILL/5", "30000/9/5000"},
        {"1/SIGHUP/2/0/3", "1000/1/2000/0/3000"},
        {"0.001/SIGKILL/1000000/9/0.5/RTMIN+1/1", "1/9/1000000000/9/500/" + rtmin1 + "/1000"},
        {"1/HUP/1/HUP/1/HUP/1/HUP/1/HUP/1/HUP/1/HUP/1/HUP/1", "1000/1/1000/1/1000/1/1000/1/1000/1/1000/1/1000/1/1000/1/1000"},
        {"", "bad"},
        {"0", "bad"},
        {"0.000", "bad"},
        {"-1", "bad"},
        {"+1", "bad"},
        {" 1", "bad"},
        {"1 ", "bad"},
        {"5/", "bad"},
        {"5/KILL", "bad"},
        {"5/KILL/", "bad"},
        {"5//1", "bad"},
        {"5/NOPE/1", "bad"},
        {"5/KILL/0", "bad"},
        {"/KILL/5", "bad"},
        {"2.", "bad"},
        {".5", "bad"},
        {"2.5000", "bad"},
        {"1e3", "bad"},
        {"1000000.001", "bad"},
        {"1000001", "bad"},
        {"99999999999999999999999", "bad"},
        {"5/kill/1", "bad"},
        {"5/KILL/1/HUP", "bad"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(steps_of(c.text), c.steps) << "[" << c.text << "]";
}

TEST(WaitSchedule, Option)
{
    WaitSchedule schedule = {false, 0, nullptr};
    EXPECT_TRUE(is_wait_option("--wait"));
    EXPECT_TRUE(is_wait_option("--wait=5"));
    EXPECT_FALSE(is_wait_option("--waitx"));
    EXPECT_FALSE(is_wait_option("--wai"));
    // "5/TERM/1" reads as two steps: 5000 ms, then TERM, then 1000 ms.
    ASSERT_TRUE(read_wait_option("--wait=5/TERM/1", &schedule));
    EXPECT_EQ(schedule.count, 2u);
    // The last option read is the one that holds.
    ASSERT_TRUE(read_wait_option("--wait", &schedule));
    // A bare --wait read into the same schedule replaces the earlier steps, leaving it unlimited
    // and with a count of 0.
    EXPECT_FALSE(schedule.limited);
    EXPECT_EQ(schedule.count, 0u);
}

TEST(Durations, Ages)
{
    // Ages are whole seconds with an optional s, m, h or d suffix. The number part may be at most
    // 999999999, so "999999999d" is accepted and "1000000000" is not.
    const struct {
        const char *text;
        bool ok;
        uint64_t seconds;
    } cases[] = {
        {"0", true, 0},          {"90", true, 90},          {"90s", true, 90},
        {"5m", true, 300},       {"2h", true, 7200},        {"3d", true, 259200},
        {"999999999d", true, 999999999ull * 86400}, {"1000000000", false, 0},
        {"", false, 0},          {"s", false, 0},           {"5ms", false, 0},
        {"5w", false, 0},        {"-5", false, 0},          {" 5", false, 0},
        {"1.5h", false, 0},      {"0x10", false, 0},
    };
    for (const auto &c : cases) {
        // The value is preset so that a wrong write shows up, and it is compared only when parsing
        // succeeds.
        uint64_t seconds = 12345;
        EXPECT_EQ(parse_duration(c.text, &seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

} // namespace
