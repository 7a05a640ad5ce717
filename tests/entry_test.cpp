// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The program entry: personalities by invocation name, refusals and the priority raise.
#include "harness.h"
#include "texts.h"
#include "tyvar.h"

#include <gtest/gtest.h>

namespace {

// A zero-length argv holds only its null terminator, so there is no invocation name. The regex is
// anchored at both ends, so stderr must hold exactly that one line, with status 1.
TEST(Entry, EmptyArgumentVectorIsRefused)
{
    char *argv[] = {nullptr};
    EXPECT_EXIT(tyvar_main(0, argv), testing::ExitedWithCode(1),
                "^ERROR: could not determine own name\\.\n$");
}

// Only the base name of argv[0] picks the personality and names it in the version line, so
// directory prefixes make no difference.
TEST(Entry, VersionLinePerPersonality)
{
    struct Case {
        const char *name;
        const char *out;
    } cases[] = {
        {"kill", "kill (FAKE-VERSION)\n"},
        {"/usr/local/bin/kill", "kill (FAKE-VERSION)\n"},
        {"tyvar", "tyvar (FAKE-VERSION)\n"},
        {"./sub/tezzo", "tezzo (FAKE-VERSION)\n"},
    };
    for (const Case &c : cases) {
        // fake_library's environment supplies the version text that -V prints as "FAKE-VERSION".
        RunResult r = run_tyvar(c.name, {"-V"}, {.env = fake_library().env});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

TEST(Entry, UnknownNamesAreRefusedWithStatus1)
{
    struct Case {
        const char *argv0;
        // shown is the base name echoed in the refusal: a trailing slash or an empty argv0 leaves
        // it empty. Names match exactly and case-sensitively.
        const char *shown;
    } cases[] = {
        {"tfoo", "tfoo"},       {"Kill", "Kill"},       {"kill.old", "kill.old"},
        {"killall", "killall"}, {"/bin/tyvarx", "tyvarx"}, {"/usr/bin/", ""},
        {"", ""},               {"TYVAR", "TYVAR"},
    };
    for (const Case &c : cases) {
        RunResult r = run_tyvar(c.argv0, {"-V"});
        EXPECT_EQ(r.err, std::string("ERROR: no \"") + c.shown + "\" support.\n") << c.argv0;
        EXPECT_EQ(r.out, "") << c.argv0;
        EXPECT_EQ(r.status, 1) << c.argv0;
    }
}

// The raise comes first, for every name that begins with 't', whatever follows.
TEST(Entry, PriorityRaiseOnlyForNamesBeginningWithT)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool raised;
    } cases[] = {
        {"tyvar", {"-V"}, true},   {"tezzo", {}, true},        {"tfoo", {"1"}, true},
        {"/x/tyvar", {"-Q"}, true}, {"kill", {"-V"}, false},   {"kill", {"-l"}, false},
        {"xtyvar", {}, false},
    };
    for (const Case &c : cases) {
        Recording rec = recorder();
        // The recorder's environment logs intercepted calls as text lines, which rec.calls()
        // returns in order.
        RunResult r = run_tyvar(c.name, c.args, {.env = rec.env});
        std::vector<std::string> calls = rec.calls();
        if (c.raised) {
            ASSERT_FALSE(calls.empty()) << c.name;
            // The first call must be setpriority with which 0 and value -20, and the pid field
            // lies between them.
            EXPECT_TRUE(calls[0].starts_with("setpriority 0 ") && calls[0].ends_with(" -20"))
                << c.name << ": " << calls[0];
            // A who of 0 would mean the calling process implicitly, so its own ID must appear.
            EXPECT_NE(calls[0], "setpriority 0 0 -20") << "the own process ID is named";
        } else {
            // Names not beginning with 't', such as "xtyvar", leave no recorded call at all.
            EXPECT_TRUE(calls.empty()) << c.name;
        }
    }
}

} // namespace
