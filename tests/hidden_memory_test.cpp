// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The library's readers of memory that hides outside the page cache, on made-up texts: the ZFS
// ARC's kstat, zswap's figures, a zram device's mm_stat, huge page pools, and what is available
// with the ARC.
#include "files.h"
#include "kelpa.h"

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

namespace {

const std::string arc_head = "13 1 0x01 123 33456 12345678 987654321\nname                            type data\n";

std::string arc_of(const std::string &text)
{
    kelpa_arc arc;
    errno = 0;
    if (arc_parse(text.c_str(), &arc) != 0)
        return errno == EINVAL ? "damaged" : "error";
    return std::to_string(arc.size) + " " + std::to_string(arc.min) + " " + std::to_string(arc.max);
}

TEST(HiddenMemory, ArcStats)
{
    const struct {
        std::string text, expected;
    } cases[] = {
        {arc_head + "hits                            4    100\nsize                            4    4096\n"
                    "c_min                           4    1024\nc_max                           4    8192\n",
         "4096 1024 8192"},
        // The order does not matter; a name that merely begins with a key is another name.
        {arc_head + "c_max 4 9\nsize_extra 4 7\nc_min 4 2\nsize 4 5\n", "5 2 9"},
        {arc_head + "size 4 5\nc_min 4 2\n", "damaged"},
        {arc_head + "size 4 x\nc_min 4 2\nc_max 4 9\n", "damaged"},
        {arc_head + "size 4 99999999999999999999\nc_min 4 2\nc_max 4 9\n", "damaged"},
        {"", "damaged"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(arc_of(c.text), c.expected) << c.text;
}

// The shrinkable part is what lies above c_min, never below 0; what is available with it never
// exceeds the total.
TEST(HiddenMemory, AvailableWithTheArc)
{
    kelpa_arc above = {40ull << 30, 8ull << 30, 60ull << 30}, below = {1ull << 30, 8ull << 30, 60ull << 30};
    EXPECT_EQ(arc_shrinkable(&above), 32ull << 30);
    EXPECT_EQ(arc_shrinkable(&below), 0u);
    EXPECT_EQ(available_with_arc(1000, 64ull << 20, &above), 1000 + (32ull << 20));
    EXPECT_EQ(available_with_arc(1000, 64ull << 20, &below), 1000u);
    EXPECT_EQ(available_with_arc(60ull << 20, 64ull << 20, &above), 64ull << 20); // capped at the total
    EXPECT_EQ(available_with_arc(1000, 64ull << 20, nullptr), 1000u);
}

TEST(HiddenMemory, Zswap)
{
    const struct {
        std::string text;
        bool stat;
        std::string expected;
    } cases[] = {
        {"MemTotal: 100 kB\nZswap:    2048 kB\nZswapped: 8192 kB\n", false, "1 8388608 2097152"},
        {"MemTotal: 100 kB\n", false, "0"},
        {"Zswap: x kB\nZswapped: 1 kB\n", false, "-1"},
        {"anon 1\nzswap 4096\nzswapped 16384\nfile 2\n", true, "1 16384 4096"},
        {"anon 1\nfile 2\n", true, "0"},
    };
    for (const auto &c : cases) {
        kelpa_zswap z = {0, 0};
        int given = c.stat ? zswap_stat_parse(c.text.c_str(), &z) : zswap_meminfo_parse(c.text.c_str(), &z);
        std::string found = std::to_string(given) + (given == 1 ? " " + std::to_string(z.stored) + " " + std::to_string(z.pool) : "");
        EXPECT_EQ(found, c.expected) << c.text;
    }
}

TEST(HiddenMemory, ZramMmStat)
{
    const struct {
        std::string text, expected;
    } cases[] = {
        {"  1048576    262144    393216        0    393216        0        0        0        0\n", "1048576 393216 0"},
        {"100 50 60 4096 60 0 0\n", "100 60 4096"},
        {"100 50 60\n", "damaged"},
        {"100 50 x 4096\n", "damaged"},
        {"", "damaged"},
    };
    for (const auto &c : cases) {
        kelpa_zram z;
        std::string found = zram_mm_stat_parse(c.text.c_str(), &z) != 0
                                ? "damaged"
                                : std::to_string(z.stored) + " " + std::to_string(z.used) + " " + std::to_string(z.limit);
        EXPECT_EQ(found, c.expected) << c.text;
    }
}

// A pool's page size from its directory's name, and its counts from its files.
TEST(HiddenMemory, HugePagePools)
{
    for (const auto &[name, expected] : {std::pair<std::string, std::string>{"hugepages-2048kB", "2048"},
                                         {"hugepages-1048576kB", "1048576"}, {"hugepages-2048", "bad"},
                                         {"hugepages-kB", "bad"}, {"pages-2048kB", "bad"}, {"hugepages-0kB", "bad"}}) {
        uint64_t kib = 0;
        EXPECT_EQ(hugepages_size_parse(name.c_str(), &kib) == 0 ? std::to_string(kib) : "bad", expected) << name;
    }
    std::string root = make_tree({{"hugepages-2048kB/nr_hugepages", "10\n"},
                                  {"hugepages-2048kB/free_hugepages", "4\n"},
                                  {"hugepages-2048kB/resv_hugepages", "1\n"},
                                  {"hugepages-2048kB/surplus_hugepages", "0\n"},
                                  {"hugepages-1048576kB/nr_hugepages", "x\n"}});
    kelpa_hugepages pool;
    ASSERT_EQ(hugepages_read((root + "/hugepages-2048kB").c_str(), &pool), 0);
    EXPECT_EQ(std::to_string(pool.size) + " " + std::to_string(pool.total) + " " + std::to_string(pool.free) + " " +
                  std::to_string(pool.reserved) + " " + std::to_string(pool.surplus),
              "2048 10 4 1 0");
    errno = 0;
    EXPECT_EQ(hugepages_read((root + "/hugepages-1048576kB").c_str(), &pool), -1);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
