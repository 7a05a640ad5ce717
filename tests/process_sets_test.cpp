// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The library's readers of a unit's processes and of what each costs: cgroup.procs and children
// texts, smaps_rollup texts, and a real tree of the test's own walked from its root.
#include "harness.h"
#include "kelpa.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The IDs a parser added, joined by blanks, and what it returned: "damaged" for EINVAL.
std::string listed(const std::string &text, bool procs, int32_t *hidden = nullptr)
{
    kelpa_pids pids = {nullptr, 0, 0};
    int32_t none = 0;
    errno = 0;
    int result = procs ? cgroup_procs_parse(text.c_str(), 0, &pids, hidden != nullptr ? hidden : &none)
                       : children_parse(text.c_str(), &pids);
    std::string found;
    for (int32_t i = 0; i < pids.count; ++i)
        found += (i == 0 ? "" : " ") + std::to_string(pids.ids[i]);
    free(pids.ids);
    return result == 0 ? found : errno == EINVAL ? "damaged" : "error";
}

TEST(ProcessSets, CgroupProcsAndChildrenTexts)
{
    const struct {
        std::string text, procs, children;
    } cases[] = {
        {"", "", ""},
        {"1\n", "1", "1"},
        {"12\n345\n2147483647\n", "12 345 2147483647", "12 345 2147483647"},
        {"7 8 9 ", "7 8 9", "7 8 9"}, // the children file's form: blanks, a blank at the end
        {"12\nx\n", "damaged", "damaged"},
        {"12\n-3\n", "damaged", "damaged"},
        {"+3\n", "damaged", "damaged"},
        {"2147483648\n", "damaged", "damaged"},
        {"99999999999999999999\n", "damaged", "damaged"},
        {"12abc\n", "damaged", "damaged"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(listed(c.text, true), c.procs) << c.text;
        EXPECT_EQ(listed(c.text, false), c.children) << c.text;
    }
    // A process outside the reader's PID namespace is listed as 0: counted, not added.
    int32_t hidden = 0;
    EXPECT_EQ(listed("0\n5\n0\n", true, &hidden), "5");
    EXPECT_EQ(hidden, 2);
}

// A list grows past its first room and keeps what it had.
TEST(ProcessSets, ListsGrow)
{
    std::string text;
    for (int i = 1; i <= 1000; ++i)
        text += std::to_string(i) + "\n";
    kelpa_pids pids = {nullptr, 0, 0};
    ASSERT_EQ(children_parse("5000", &pids), 0);
    int32_t hidden = 0;
    ASSERT_EQ(cgroup_procs_parse(text.c_str(), 0, &pids, &hidden), 0);
    ASSERT_EQ(pids.count, 1001);
    EXPECT_EQ(pids.ids[0], 5000);
    EXPECT_EQ(pids.ids[1], 1);
    EXPECT_EQ(pids.ids[1000], 1000);
    free(pids.ids);
}

std::string rollup_of(const std::string &text)
{
    kelpa_rollup r;
    errno = 0;
    if (smaps_rollup_parse(text.c_str(), &r) != 0)
        return errno == EINVAL ? "damaged" : "error";
    return std::to_string(r.rss) + " " + std::to_string(r.pss) + " " + std::to_string(r.uss) + " " +
           std::to_string(r.swap) + (r.kernel_thread ? " kthread" : "");
}

TEST(ProcessSets, SmapsRollupTexts)
{
    const std::string head = "55d4c8a00000-7ffd1e5ff000 ---p 00000000 00:00 0                          [rollup]\n";
    const std::string full = head +
                             "Rss:                3072 kB\nPss:                1100 kB\nPss_Dirty:           600 kB\n"
                             "Pss_Anon:            512 kB\nShared_Clean:       2000 kB\nShared_Dirty:          0 kB\n"
                             "Private_Clean:        48 kB\nPrivate_Dirty:       900 kB\nReferenced:         3072 kB\n"
                             "Anonymous:           900 kB\nSwap:                 64 kB\nSwapPss:              40 kB\n"
                             "Locked:                 0 kB\n";
    const struct {
        std::string text, expected;
    } cases[] = {
        // uss is the private pages, clean and dirty (and huge pages of hugetlbfs where given).
        {full, "3072 1100 948 40"},
        {full + "Private_Hugetlb:     2048 kB\n", "3072 1100 2996 40"},
        // An older kernel: no SwapPss, no private lines; Pss_Dirty is not Pss.
        {head + "Rss: 10 kB\nPss: 5 kB\n", "10 5 0 0"},
        {head + "Pss_Dirty: 7 kB\nRss: 10 kB\nPss: 5 kB\n", "10 5 0 0"},
        // The last line without its newline still counts.
        {head + "Rss: 10 kB\nPss: 5 kB\nSwapPss: 3 kB", "10 5 0 3"},
        {head + "Rss:\t10 kB\nPss:\t5 kB\n", "10 5 0 0"},
        // Without Rss or Pss there are no figures; a damaged number is not read as 0.
        {head + "Pss: 5 kB\n", "damaged"},
        {head + "Rss: 10 kB\n", "damaged"},
        {head + "Rss: x kB\nPss: 5 kB\n", "damaged"},
        {head + "Rss: -10 kB\nPss: 5 kB\n", "damaged"},
        {head + "Rss: 10\nPss: 5 kB\n", "damaged"},
        {head + "Rss: 10 kB\nPss: 5 kB\nSwapPss: 99999999999999999999 kB\n", "damaged"},
        {"", "damaged"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rollup_of(c.text), c.expected) << c.text;
    // Private pages that together pass 64 bits stop at the largest figure.
    EXPECT_EQ(rollup_of(head + "Rss: 1 kB\nPss: 1 kB\nPrivate_Clean: 18446744073709551615 kB\nPrivate_Dirty: 9 kB\n"),
              "1 1 18446744073709551615 0");
}

// The test's own tree, walked from its root: the root, its children and grandchildren, each
// once; a process that has ended has no descendants and no figures.
TEST(ProcessSets, ARealTree)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t root = fork();
    if (root == 0) {
        setpgid(0, 0); // a group of the tree's own, to end it by
        // The root starts two children, the first of which starts one of its own.
        for (int i = 0; i < 2; ++i)
            if (fork() == 0) {
                if (i == 0 && fork() == 0) {
                    (void)!write(ready[1], "g", 1);
                    pause();
                    _exit(0);
                }
                (void)!write(ready[1], "c", 1);
                pause();
                _exit(0);
            }
        (void)!write(ready[1], "r", 1);
        pause();
        _exit(0);
    }
    setpgid(root, root);
    close(ready[1]);
    char mark[4];
    size_t got = 0;
    while (got < 4) {
        ssize_t n = read(ready[0], mark, sizeof mark - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(ready[0]);
    kelpa_pids pids = {nullptr, 0, 0};
    ASSERT_EQ(process_descendants(root, &pids), 0);
    std::vector<int32_t> ids(pids.ids, pids.ids + pids.count);
    free(pids.ids);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.empty() ? 0 : ids[0], root);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());

    kelpa_rollup r;
    ASSERT_EQ(smaps_rollup_read(root, &r), 0);
    EXPECT_GT(r.rss, 0u);
    EXPECT_GE(r.rss, r.pss);
    EXPECT_EQ(r.kernel_thread, 0);

    // The whole tree ends once its process group is killed; then nothing is left to read.
    kill(-root, SIGKILL);
    waitpid(root, nullptr, 0);
    pids = {nullptr, 0, 0};
    ASSERT_EQ(process_children(root, &pids), 0);
    EXPECT_EQ(pids.count, 0);
    free(pids.ids);
    errno = 0;
    EXPECT_EQ(smaps_rollup_read(root, &r), -1);
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
