// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The kernel's memory report reduced to the library's figures.
#include "meminfo.h"

#include <gtest/gtest.h>

namespace {

// Goes through the 64-bit figures and then narrows them, so the 32-bit checks below exercise the
// same parser as the wide ones.
MemFigures parse(const char *text)
{
    // Left uninitialized: parse_meminfo is relied on to set every field, which the empty-text case
    // in OddTexts shows by expecting all zeros.
    kelpa_memory wide;
    parse_meminfo(text, &wide);
    return narrow_figures(wide);
}

kelpa_memory parse_wide(const char *text)
{
    kelpa_memory wide;
    parse_meminfo(text, &wide);
    return wide;
}

// Each expected literal gets a pasted u suffix, so 4294967295 becomes 4294967295u and compares
// unsigned against the fields. The arguments follow the field order checked below, and do/while(0)
// lets the macro stand as one statement.
#define EXPECT_FIGURES(f, total, used, free_, shared, buffers, cached, lt, lf, ht, hf, st, su, sf) \
    do {                                                                                        \
        EXPECT_EQ((f).main_total, total##u);                                                    \
        EXPECT_EQ((f).main_used, used##u);                                                      \
        EXPECT_EQ((f).main_free, free_##u);                                                     \
        EXPECT_EQ((f).main_shared, shared##u);                                                  \
        EXPECT_EQ((f).main_buffers, buffers##u);                                                \
        EXPECT_EQ((f).main_cached, cached##u);                                                  \
        EXPECT_EQ((f).low_total, lt##u);                                                        \
        EXPECT_EQ((f).low_free, lf##u);                                                         \
        EXPECT_EQ((f).high_total, ht##u);                                                       \
        EXPECT_EQ((f).high_free, hf##u);                                                        \
        EXPECT_EQ((f).swap_total, st##u);                                                       \
        EXPECT_EQ((f).swap_used, su##u);                                                        \
        EXPECT_EQ((f).swap_free, sf##u);                                                        \
    } while (0)

TEST(Meminfo, TodaysKernel)
{
    MemFigures f = parse("MemTotal:       24683676 kB\n"
                         "MemFree:        24180424 kB\n"
                         "MemAvailable:   24000000 kB\n"
                         "Buffers:            2060 kB\n"
                         "Cached:           300000 kB\n"
                         "SwapCached:            0 kB\n"
                         "SwapTotal:       2097148 kB\n"
                         "SwapFree:        2000000 kB\n"
                         "Shmem:             12204 kB\n"
                         "SReclaimable:      53144 kB\n"
                         "HugePages_Total:       0\n");
    // used is total minus free (24683676 - 24180424 = 503252), not less buffers or cache. cached
    // is Cached plus SReclaimable (300000 + 53144 = 353144). With no LowTotal/LowFree lines, low
    // takes main total and free and high is 0. Swap used is 2097148 - 2000000 = 97148.
    EXPECT_FIGURES(f, 24683676, 503252, 24180424, 12204, 2060, 353144, 24683676, 24180424, 0, 0,
                   2097148, 97148, 2000000);
}

// MemAvailable beside the figures, where the kernel tells it (since Linux 3.14).
TEST(Meminfo, Available)
{
    struct Case {
        const char *text;
        uint64_t available;
    } cases[] = {
        {"MemTotal: 100 kB\nMemFree: 50 kB\nMemAvailable:      70 kB\n", 70},
        {"MemAvailable: 0 kB\nMemTotal: 100 kB\n", 0},
        {"MemAvailable: 99999999999999999999999 kB\n", UINT64_MAX},
        {"MemTotal: 100 kB\nMemFree: 50 kB\n", KELPA_NOT_KNOWN},
        {"", KELPA_NOT_KNOWN},
    };
    for (const Case &c : cases) {
        kelpa_memory wide;
        // The sentinel 12345 matches no expected value, so each case proves the parser wrote the
        // result rather than leaving it.
        uint64_t available = 12345;
        // The optional third argument receives MemAvailable. A line of 0 gives 0, distinct from
        // KELPA_NOT_KNOWN for an absent line, and an overlong number saturates to UINT64_MAX.
        parse_meminfo(c.text, &wide, &available);
        EXPECT_EQ(available, c.available) << c.text;
    }
}

TEST(Meminfo, HighMemoryKernel)
{
    MemFigures f = parse("MemTotal:  1000 kB\nMemFree: 400 kB\nBuffers: 10 kB\nCached: 20 kB\n"
                         "HighTotal: 300 kB\nHighFree: 100 kB\nLowTotal: 700 kB\nLowFree: 300 kB\n"
                         "SwapTotal: 0 kB\nSwapFree: 0 kB\n");
    // LowTotal/LowFree and HighTotal/HighFree are taken as given here. used is still 1000 - 400 =
    // 600, and cached is 20 because there is no SReclaimable.
    EXPECT_FIGURES(f, 1000, 600, 400, 0, 10, 20, 700, 300, 300, 100, 0, 0, 0);
}

TEST(Meminfo, OddTexts)
{
    // Beyond 32 bits saturates; free beyond total shows no use; junk lines are ignored.
    MemFigures f = parse("MemTotal: 99999999999 kB\nMemFree: 5 kB\njunk\n: 7\nCached: 4294967295 kB\n"
                         "SReclaimable: 10 kB\nSwapTotal: 5 kB\nSwapFree: 9 kB\nMemTotalX: 1 kB\n"
                         "Buffers: 123456789012345678901234567890 kB");
    // Narrow used is the saturated total less free (4294967295 - 5 = 4294967290). Cached
    // 4294967295 + 10 stays at 4294967295. Swap free 9 above total 5 gives used 0. MemTotalX does
    // not overwrite MemTotal, and the last line counts without a trailing newline.
    EXPECT_FIGURES(f, 4294967295, 4294967290, 5, 0, 4294967295, 4294967295, 4294967295, 5, 0, 0,
                   5, 0, 9);
    EXPECT_FIGURES(parse(""), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// The 64-bit figures are exact past 4 TiB, saturate only at 2^64 - 1 KiB, and follow the same
// rules; the 32-bit figures of the same report stay saturated.
TEST(Meminfo, WideFigures)
{
    // MemTotal is 6 TiB in KiB, beyond 32 bits. Cached is already 2^64 - 1, so adding
    // SReclaimable's 7 must saturate.
    const char *six_tib = "MemTotal: 6442450944 kB\nMemFree: 3493068800 kB\nBuffers: 5000000000 kB\n"
                          "Cached: 18446744073709551615 kB\nSReclaimable: 7 kB\n"
                          "SwapTotal: 4294967296 kB\nSwapFree: 4294967297 kB\n";
    kelpa_memory w = parse_wide(six_tib);
    EXPECT_EQ(w.main_total, 6442450944u);
    EXPECT_EQ(w.main_free, 3493068800u);
    EXPECT_EQ(w.main_used, 2949382144u);
    EXPECT_EQ(w.main_buffers, 5000000000u);
    EXPECT_EQ(w.main_cached, UINT64_MAX);
    EXPECT_EQ(w.low_total, 6442450944u);
    EXPECT_EQ(w.low_free, 3493068800u);
    EXPECT_EQ(w.swap_total, 4294967296u);
    // SwapFree exceeds SwapTotal by one, so used clamps to 0 instead of wrapping.
    EXPECT_EQ(w.swap_used, 0u);
    EXPECT_EQ(w.swap_free, 4294967297u);
    EXPECT_FIGURES(parse(six_tib), 4294967295, 801898495, 3493068800, 0, 4294967295, 4294967295,
                   4294967295, 3493068800, 0, 0, 4294967295, 0, 4294967295);

    w = parse_wide("MemTotal: 18446744073709551615 kB\nMemFree: 18446744073709551616 kB\n"
                   "SwapTotal: 99999999999999999999999 kB\nSwapFree: 1 kB\n");
    EXPECT_EQ(w.main_total, UINT64_MAX);
    // 2^64 saturates to UINT64_MAX like MemTotal, so used is MAX - MAX = 0. Swap used is MAX - 1
    // from the saturated total less 1.
    EXPECT_EQ(w.main_free, UINT64_MAX);
    EXPECT_EQ(w.main_used, 0u);
    EXPECT_EQ(w.swap_total, UINT64_MAX);
    EXPECT_EQ(w.swap_used, UINT64_MAX - 1);
}

// What keeps a report from being whole: the first figure it needs that it lacks, in the report's
// order, else the first figure that is no number or too large for 64 bits; low and high figures
// and MemAvailable are never needed.
TEST(Meminfo, Faults)
{
    // whole holds every line the parser needs; SReclaimable is absent yet not reported missing.
    const std::string whole = "MemTotal: 9 kB\nMemFree: 5 kB\nBuffers: 1 kB\nCached: 1 kB\nShmem: 0 kB\n"
                              "SwapTotal: 0 kB\nSwapFree: 0 kB\n";
    struct Case {
        std::string text;
        std::string missing, damaged;
    } cases[] = {
        {whole, "", ""},
        {"", "MemTotal", ""},
        {"SwapFree: 0 kB\nMemTotal: 9 kB\n", "MemFree", ""},
        {"MemTotal: 9 kB\nMemFree: 5 kB\nCached: 1 kB\n", "Buffers", ""},
        {"MemTotal: 9 kB\nMemFree: 5 kB\nBuffers: 1 kB\nCached: 1 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n", "Shmem", ""},
        {"MemTotal: 9 kB\nMemFree: 5 kB\nBuffers: 1 kB\nCached: 1 kB\nShmem: 0 kB\nSwapTotal: 0 kB\n", "SwapFree", ""},
        {whole + "MemAvailable: 18446744073709551616 kB\n", "", "MemAvailable"},
        {"MemTotal: 18446744073709551615 kB\n" + whole.substr(whole.find('\n') + 1), "", ""},
        {"MemTotal: 99999999999999999999999 kB\n" + whole.substr(whole.find('\n') + 1), "", "MemTotal"},
        {"MemTotal: kB\n" + whole.substr(whole.find('\n') + 1), "", "MemTotal"},
        {"MemTotal: 9 kB\nMemFree: x\n", "Buffers", "MemFree"},
    };
    for (const Case &c : cases) {
        kelpa_memory wide;
        MeminfoFault fault;
        // nullptr skips MemAvailable. The fault still names a too-large MemAvailable as damaged,
        // while 2^64 - 1 in MemTotal is accepted.
        parse_meminfo(c.text.c_str(), &wide, nullptr, &fault);
        // A null name means no fault, compared as "". The last case reports both: MemFree damaged,
        // and Buffers as the first figure missing.
        EXPECT_EQ(fault.missing != nullptr ? fault.missing : "", c.missing) << c.text;
        EXPECT_EQ(fault.damaged != nullptr ? fault.damaged : "", c.damaged) << c.text;
    }
}

} // namespace
