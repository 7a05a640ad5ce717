// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The library's taking of a long option out of an argument vector, as free and uptime read it.
#include "kelpa.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The arguments left after taking option out (joined by '|'), and "+" where it was taken; with
// value, option=VALUE is taken, and the value given after the "+" and a blank.
std::string taken(std::vector<std::string> args, const char *option, const char *value_letters,
                  bool with_value = false)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = (int)args.size();
    const char *value = nullptr;
    int found = with_value ? take_long_option_value(&argc, argv.data(), option, value_letters, &value)
                           : take_long_option(&argc, argv.data(), option, value_letters);
    std::string left = !found ? "" : with_value ? "+" + std::string(value) + " " : "+";
    for (int i = 0; i < argc; ++i)
        left += (i == 0 ? "" : "|") + std::string(argv[i]);
    return argv[argc] == nullptr ? left : left + " (not terminated)";
}

TEST(LongOptions, TakenWhereverTheyStandButAsAValue)
{
    struct Case {
        std::vector<std::string> args;
        const char *letters;
        std::string left;
    } cases[] = {
        {{"free"}, "sc", "free"},
        {{"free", "--json"}, "sc", "+free"},
        {{"free", "--json", "-m", "--json"}, "sc", "+free|-m"},
        {{"free", "-s", "--json"}, "sc", "free|-s|--json"},
        {{"free", "-bs", "--json", "--json"}, "sc", "+free|-bs|--json"},
        {{"free", "-s1", "--json"}, "sc", "+free|-s1"},
        {{"free", "-c", "--json", "-s", "--json"}, "sc", "free|-c|--json|-s|--json"},
        {{"free", "--", "-s", "--json"}, "sc", "+free|--|-s"},
        {{"free", "--jsonx", "-json", "--JSON"}, "sc", "free|--jsonx|-json|--JSON"},
        {{"uptime", "-s", "--json"}, "", "+uptime|-s"},
        {{"uptime", "--json", "--json"}, "", "+uptime"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taken(c.args, "--json", c.letters), c.left) << testing::PrintToString(c.args);
    // An empty vector keeps its terminator.
    char *argv[] = {nullptr};
    int argc = 0;
    EXPECT_EQ(take_long_option(&argc, argv, "--json", "sc"), 0);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv[0], nullptr);
}

TEST(LongOptions, WithAValueTheLastOneHolds)
{
    struct Case {
        std::vector<std::string> args;
        std::string left;
    } cases[] = {
        {{"free", "--cgroup=/a"}, "+/a free"},
        {{"free", "--cgroup=/a", "-m", "--cgroup=/b/c"}, "+/b/c free|-m"},
        {{"free", "--cgroup="}, "+ free"},
        {{"free", "--cgroup=a=b"}, "+a=b free"},
        // Alone, it takes the next argument as its value; as the last argument it is not this
        // option (getopt refuses it); a longer name is another one.
        {{"free", "--cgroup", "/a"}, "+/a free"},
        {{"free", "--cgroup", "/a", "-m", "--cgroup"}, "+/a free|-m|--cgroup"},
        {{"free", "--cgroup", "--cgroup=/b", "-t"}, "+--cgroup=/b free|-t"},
        {{"free", "-s", "--cgroup", "/a"}, "free|-s|--cgroup|/a"},
        {{"free", "--cgroup"}, "free|--cgroup"},
        {{"free", "--cgroups=/a"}, "free|--cgroups=/a"},
        // A long option that ends in a value letter is no cluster: the next argument is not its.
        {{"free", "--prometheus", "--cgroup=/a"}, "+/a free|--prometheus"},
        // The value of -s or -c is never taken.
        {{"free", "-s", "--cgroup=/a"}, "free|-s|--cgroup=/a"},
        {{"free", "-c", "--cgroup=/a", "--cgroup=/b"}, "+/b free|-c|--cgroup=/a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taken(c.args, "--cgroup", "sc", true), c.left) << testing::PrintToString(c.args);
}

} // namespace
