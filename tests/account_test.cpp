// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The account's arithmetic on made-up texts: the machine's parts from /proc/meminfo texts where
// every part is known (each optional part present and absent, the figures that overlap, a
// missing or damaged figure), and a group's from memory.stat texts of both hierarchies.
#include "kelpa.h"

#include <errno.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// The account as one text: "label bytes" for each part ("?" where not known, "(inside)" for one
// inside the part before it), then the unaccounted figure and the total; or the error and the
// figure named.
std::string told(int result, const kelpa_account &a)
{
    if (result != 0)
        return std::string("error ") + strerrorname_np(errno) + " " + a.missing;
    std::string text;
    for (int i = 0; i < a.count; ++i)
        text += std::string(a.parts[i].label) + (a.parts[i].inside ? " (inside)" : "") + " " +
                (a.parts[i].known ? std::to_string(a.parts[i].bytes) : "?") + "\n";
    return text + "Unaccounted " + (a.unaccounted_known ? std::to_string(a.unaccounted) : "?") + "\nTotal " +
           std::to_string(a.total) + (a.missing[0] != '\0' ? std::string("\nmissing ") + a.missing : "");
}

// text with its first from replaced by to.
std::string with(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    return at == std::string::npos ? text + " [no " + from + "]" : text.replace(at, from.size(), to);
}

std::string machine(const std::string &text)
{
    kelpa_account a;
    int result = account_meminfo_parse(text.c_str(), &a);
    return told(result, a);
}

// The figures every kernel gives, in kB: 1000 in all; parts of 100 + 200 + (300 - 50 + 10) + 50 +
// 5 + 80 + 8 + 12 + (20 - 8) + 4 = 731, leaving 269.
const std::string base = "MemTotal: 1000 kB\nMemFree: 100 kB\nAnonPages: 200 kB\nCached: 300 kB\nBuffers: 10 kB\n"
                         "Shmem: 50 kB\nSwapCached: 5 kB\nSlab: 80 kB\nSReclaimable: 30 kB\nKernelStack: 8 kB\n"
                         "PageTables: 12 kB\nVmallocUsed: 20 kB\nPercpu: 4 kB\n";

std::string parts(long long reclaimable_extra, long long hugepages, long long left)
{
    auto kib = [](long long k) { return std::to_string(k * 1024); };
    std::string text = "Free " + kib(100) + "\nPrograms " + kib(200) + "\nFile cache " + kib(260) + "\nShared memory " +
                       kib(50) + "\nSwap cache " + kib(5) + "\nKernel slabs " + kib(80) + "\n";
    if (reclaimable_extra > 0)
        text += "Kernel reclaimable " + kib(reclaimable_extra) + "\n";
    text += "Kernel stacks " + kib(8) + "\nPage tables " + kib(12) + "\nVmalloc " + kib(12) + "\nPer-CPU " + kib(4) + "\n";
    if (hugepages > 0)
        text += "Huge pages " + kib(hugepages) + "\n";
    return text + "Unaccounted " + kib(left) + "\nTotal " + kib(1000);
}

TEST(Account, Machine)
{
    const struct {
        std::string what, text, expected;
    } cases[] = {
        {"every part needed, none optional", base, parts(0, 0, 269)},
        // KReclaimable holds SReclaimable: equal, no part of its own; above, the rest is one.
        {"KReclaimable equal to SReclaimable", base + "KReclaimable: 30 kB\n", parts(0, 0, 269)},
        {"KReclaimable above SReclaimable", base + "KReclaimable: 45 kB\n", parts(15, 0, 254)},
        {"KReclaimable below SReclaimable", base + "KReclaimable: 10 kB\n", parts(0, 0, 269)},
        // Every size's pool, or without Hugetlb (an old kernel) the default size's: 4 pages of 2048 kB.
        {"a pool told by Hugetlb", base + "Hugetlb: 64 kB\nHugePages_Total: 1\nHugepagesize: 2048 kB\n", parts(0, 64, 205)},
        {"a pool without Hugetlb", "MemTotal: 9000 kB\n" + base.substr(base.find('\n') + 1) +
                                       "HugePages_Total: 4\nHugepagesize: 2048 kB\n",
         "Free 102400\nPrograms 204800\nFile cache 266240\nShared memory 51200\nSwap cache 5120\nKernel slabs 81920\n"
         "Kernel stacks 8192\nPage tables 12288\nVmalloc 12288\nPer-CPU 4096\nHuge pages 8388608\nUnaccounted 78848\n"
         "Total 9216000"},
        // The parts adding up to more than the total: two kernel figures overlap.
        {"the parts above the total", "MemTotal: 500 kB\n" + base.substr(base.find('\n') + 1),
         "Free 102400\nPrograms 204800\nFile cache 266240\nShared memory 51200\nSwap cache 5120\nKernel slabs 81920\n"
         "Kernel stacks 8192\nPage tables 12288\nVmalloc 12288\nPer-CPU 4096\nUnaccounted -236544\nTotal 512000"},
        // Stacks mapped by vmalloc are in both figures: Vmalloc never below 0.
        {"VmallocUsed below KernelStack", with(base, "VmallocUsed: 20", "VmallocUsed: 2"),
         with(parts(0, 0, 281), "Vmalloc 12288", "Vmalloc 0")},
        {"VmallocUsed missing", [] {
             std::string t = base;
             t.erase(t.find("VmallocUsed"), t.find('\n', t.find("VmallocUsed")) - t.find("VmallocUsed") + 1);
             return t;
         }(),
         with(with(parts(0, 0, 0), "Vmalloc 12288", "Vmalloc ?"), "Unaccounted 0", "Unaccounted ?") +
             "\nmissing VmallocUsed"},
        {"Percpu missing", base.substr(0, base.find("Percpu")),
         with(with(parts(0, 0, 0), "Per-CPU 4096", "Per-CPU ?"), "Unaccounted 0", "Unaccounted ?") + "\nmissing Percpu"},
        {"Shmem large, the file cache small", "MemTotal: 1000 kB\nMemFree: 100 kB\nAnonPages: 10 kB\nCached: 610 kB\n"
                                              "Buffers: 0 kB\nShmem: 600 kB\nSwapCached: 0 kB\nSlab: 0 kB\nKernelStack: 0 kB\n"
                                              "PageTables: 0 kB\nVmallocUsed: 0 kB\nPercpu: 0 kB\n",
         "Free 102400\nPrograms 10240\nFile cache 10240\nShared memory 614400\nSwap cache 0\nKernel slabs 0\n"
         "Kernel stacks 0\nPage tables 0\nVmalloc 0\nPer-CPU 0\nUnaccounted 286720\nTotal 1024000"},
        {"every optional part", base + "KReclaimable: 31 kB\nSecPageTables: 3 kB\nHugetlb: 16 kB\nUnaccepted: 7 kB\n"
                                       "HardwareCorrupted: 1 kB\nZswap: 9 kB\n",
         "Free 102400\nPrograms 204800\nFile cache 266240\nShared memory 51200\nSwap cache 5120\nKernel slabs 81920\n"
         "Kernel reclaimable 1024\nKernel stacks 8192\nPage tables 15360\nVmalloc 12288\nPer-CPU 4096\nHuge pages 16384\n"
         "Unaccepted 7168\nHardware corrupted 1024\nzswap pool 9216\nUnaccounted 237568\nTotal 1024000"},
        {"optional parts of 0", base + "KReclaimable: 30 kB\nHugetlb: 0 kB\nUnaccepted: 0 kB\nHardwareCorrupted: 0 kB\n"
                                       "Zswap: 0 kB\n",
         parts(0, 0, 269)},
        {"a damaged optional figure", base + "Zswap: x kB\n", "error EINVAL Zswap"},
        {"a figure too large", base + "HardwareCorrupted: 99999999999999999999999 kB\n", "error EINVAL HardwareCorrupted"},
        {"empty", "", "error ENODATA MemTotal"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(machine(c.text), c.expected) << c.what;
    // Each figure every report needs, missing: the first in this order is named.
    for (const char *name : {"MemTotal", "MemFree", "AnonPages", "Cached", "Buffers", "Shmem", "SwapCached", "Slab",
                             "KernelStack", "PageTables"}) {
        std::string text = base, line = std::string(name) + ":";
        text.erase(text.find(line), text.find('\n', text.find(line)) - text.find(line) + 1);
        EXPECT_EQ(machine(text), std::string("error ENODATA ") + name);
    }
}

// Parts added after the kernel's own (zram, the ZFS cache): an empty one is left out, one not
// known makes what is left unknown.
TEST(Account, AddedParts)
{
    kelpa_account a;
    ASSERT_EQ(account_meminfo_parse(base.c_str(), &a), 0);
    account_add(&a, "zram", "zram", 0, 1);
    EXPECT_EQ(a.count, 10);
    account_add(&a, "zram", "zram", 100 * 1024, 1);
    EXPECT_EQ(a.unaccounted, 169 * 1024);
    account_add(&a, "ZFS ARC", "zfs_arc", 0, 0);
    EXPECT_EQ(a.count, 12);
    EXPECT_EQ(a.unaccounted_known, 0);
}

std::string group(const std::string &stat, uint64_t total, bool unified, uint64_t kernel = KELPA_NOT_KNOWN)
{
    kelpa_account a;
    int result = account_cgroup_parse(stat.c_str(), total, unified ? 1 : 0, kernel, &a);
    return told(result, a);
}

TEST(Account, Groups)
{
    const std::string v2 = "anon 1000\nfile 5000\nkernel 700\nkernel_stack 100\npagetables 50\nsec_pagetables 5\n"
                           "percpu 20\nsock 30\nshmem 2000\nvmalloc 10\nslab 400\nswapcached 300\n";
    const struct {
        std::string what, expected;
        std::string stat;
        uint64_t total;
        bool unified;
        uint64_t kernel;
    } cases[] = {
        {"unified, with kernel and sock",
         "Programs 1000\nFile cache 2700\nShared memory 2000\nSwap cache 300\nKernel 700\n  Slabs (inside) 400\n"
         "  Stacks (inside) 100\n  Page tables (inside) 55\n  Vmalloc (inside) 10\n  Per-CPU (inside) 20\n"
         "Network buffers 30\nUnaccounted 1270\nTotal 8000",
         v2, 8000, true, KELPA_NOT_KNOWN},
        // Before 5.18: the kernel's share is the sum of those given.
        {"unified, without kernel", "Programs 10\nFile cache 5\nShared memory 2\nKernel 9\n  Slabs (inside) 4\n"
                                    "  Stacks (inside) 5\nUnaccounted -6\nTotal 20",
         "anon 10\nfile 7\nshmem 2\nslab 4\nkernel_stack 5\n", 20, true, KELPA_NOT_KNOWN},
        {"unified, the least", "Programs 1\nFile cache 0\nShared memory 0\nKernel 0\nUnaccounted 9\nTotal 10",
         "anon 1\nfile 0\nshmem 0\n", 10, true, KELPA_NOT_KNOWN},
        {"unified, no anon", "error EINVAL anon", "file 0\nshmem 0\n", 10, true, KELPA_NOT_KNOWN},
        {"unified, a damaged sock", "error EINVAL sock", "anon 1\nfile 0\nshmem 0\nsock -1\n", 10, true, KELPA_NOT_KNOWN},
        {"version 1, with kernel memory", "Programs 100\nFile cache 40\nShared memory 10\nKernel 25\nUnaccounted 25\nTotal 200",
         "cache 1\nrss 1\ntotal_cache 50\ntotal_rss 100\ntotal_shmem 10\n", 200, false, 25},
        {"version 1, no kernel file", "Programs 100\nFile cache 40\nShared memory 10\nUnaccounted 50\nTotal 200",
         "total_cache 50\ntotal_rss 100\ntotal_shmem 10\n", 200, false, KELPA_NOT_KNOWN},
        {"version 1, no total_shmem", "error EINVAL total_shmem", "total_cache 50\ntotal_rss 100\n", 200, false, 25},
    };
    for (const auto &c : cases)
        EXPECT_EQ(group(c.stat, c.total, c.unified, c.kernel), c.expected) << c.what;
}

} // namespace
