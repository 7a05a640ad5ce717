// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The command name and terminal field of a stat line, whatever the name holds, and what the
// line tells of a process's life: state, threads and start.
#include "stat_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The name must run from the first '(' to the last ')', whatever it holds, and the terminal is the
// fourth field after it; a refused line must stay exactly as given.
TEST(StatText, NameAndTerminal)
{
    // In "7 (x) S 1 2 3 4 (y) S 1 7 7 1025 -1" the name ends at the last ')', so the fields after
    // it are S, 1, 7, 7 and 1025, which is the terminal.
    struct Case {
        std::string text;
        bool ok;
        std::string name;
        int32_t tty;
    } cases[] = {
        {"1 (init) S 0 1 1 0 -1 4194560", true, "init", 0},
        {"42 (bash) S 41 42 42 34816 42 4194304", true, "bash", 34816},
        {"7 (a b) c) S 1 7 7 -2147450880 7", true, "a b) c", -2147450880},
        {"7 ((x)) S 1 7 7 259", true, "(x)", 259},
        {"7 (x) S 1 2 3 4 (y) S 1 7 7 1025 -1", true, "x) S 1 2 3 4 (y", 1025},
        {"7 () S 1 7 7 5", true, "", 5},
        {"7 (x) S 1 7 7 12abc", true, "x", 12},
        {"7 (x) S 1 7 7 ", true, "x", 0},
        {"7 (x) S 1 7 7", false, "", 0},
        {"7 (x S 1 7 7 5", false, "", 0},
        {"7 x) S 1 7 7 5", false, "", 0},
        {"7 )x( S 1 7 7 5", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case &c : cases) {
        // The parser gets a writable buffer that the name is read from afterwards, and a copy
        // keeps c.text whole to compare against when a parse is refused.
        std::string buffer = c.text;
        char *name = nullptr;
        int32_t tty = -1;
        // ASSERT ends the test at a wrong verdict, so a name that was never set is not read.
        ASSERT_EQ(parse_stat_text(buffer.data(), &name, &tty), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::string(name), c.name) << c.text;
            EXPECT_EQ(tty, c.tty) << c.text;
        } else {
            EXPECT_EQ(buffer, c.text) << "left untouched";
        }
    }
}

// parse_stat_life must take the state, the thread count (field 20) and the start (field 22),
// counting the fields from after the last ')'.
TEST(StatText, Life)
{
    // These are sixteen fields, 4 to 19, so in "... 1 0 4242" the 1 is field 20 (threads) and 4242
    // is field 22 (start).
    const std::string fields_4_to_19 = "1 7 7 0 -1 4194560 1 2 3 4 5 6 7 8 20 0";
    struct Case {
        std::string text;
        bool ok;
        char state;
        int64_t threads;
        // The largest unsigned 64-bit start must come through whole, while a negative one ("-5")
        // is refused.
        uint64_t start;
    } cases[] = {
        {"7 (x) S " + fields_4_to_19 + " 1 0 4242 7340032 100", true, 'S', 1, 4242},
        {"7 (x) Z " + fields_4_to_19 + " 3 0 18446744073709551615 0", true, 'Z', 3, 18446744073709551615ull},
        {"7 (a) b) R " + fields_4_to_19 + " 12 0 99", true, 'R', 12, 99},
        {"7 (x) S " + fields_4_to_19 + " 1 0 77\n", true, 'S', 1, 77},
        {"7 (x) S " + fields_4_to_19 + " 1 0 ", false, 0, 0, 0},
        {"7 (x) S " + fields_4_to_19 + " 1 0 -5", false, 0, 0, 0},
        {"7 (x) S " + fields_4_to_19 + " 1", false, 0, 0, 0},
        {"7 (x) S 1 7 7 0 -1", false, 0, 0, 0},
        {"7 (x)", false, 0, 0, 0},
        {"7 (x) ", false, 0, 0, 0},
        {"7 (x)S " + fields_4_to_19 + " 1 0 5", false, 0, 0, 0},
        {"7 x S " + fields_4_to_19 + " 1 0 5", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        char state = 0;
        int64_t threads = -1;
        uint64_t start = 0;
        ASSERT_EQ(parse_stat_life(c.text.c_str(), &state, &threads, &start), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(state, c.state) << c.text;
            EXPECT_EQ(threads, c.threads) << c.text;
            EXPECT_EQ(start, c.start) << c.text;
        }
    }
}

TEST(StatText, ExitAndParent)
{
    // The parent, 42, sits in field 4 after a name holding ')'. Fields 10 to 21 hold their own
    // numbers, so a start taken from the wrong field would not match 31337.
    std::string line = "7 (a) b) Z 42 7 7 0 -1 4194560";
    for (int field = 10; field <= 21; ++field)
        line += " " + std::to_string(field);
    line += " 31337"; // field 22, the start
    for (int field = 23; field <= 51; ++field)
        line += " 0";
    char state = 0;
    uint64_t start = 0;
    int code = -1;
    int32_t parent = 0;
    // Field 52 is added as 768, and it must come back unchanged as the raw status.
    EXPECT_TRUE(parse_stat_exit((line + " 768\n").c_str(), &state, &start, &code));
    EXPECT_EQ(state, 'Z');
    EXPECT_EQ(start, 31337u);
    EXPECT_EQ(code, 768); // exit status 3
    EXPECT_FALSE(parse_stat_exit(line.c_str(), &state, &start, &code)) << "cut short before field 52";
    EXPECT_FALSE(parse_stat_exit((line + " -1").c_str(), &state, &start, &code));
    // Only field 4 is needed, so the line cut short before field 52 still gives the parent.
    EXPECT_TRUE(parse_stat_parent(line.c_str(), &parent));
    EXPECT_EQ(parent, 42);
    // Each of these is refused: no field 4, a negative parent, a two-letter state, no closing ')',
    // a parent beyond the 32-bit range, and an empty line.
    for (const char *text : {"7 (a) Z", "7 (a) Z -1 7", "7 (a) ZZ 4 7", "7 (a Z 4", "7 (a) S 8100608096 1", ""})
        EXPECT_FALSE(parse_stat_parent(text, &parent)) << text;
}

} // namespace
