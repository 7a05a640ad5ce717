// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The suite's own way into namespaces, for an ordinary user whose ID-mapping tools refuse: it
// falls back to mapping the user's own ID, and nothing of the tools reaches a program's output.
#include "harness.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Harness, RefusingIdMappingToolsStayQuiet)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root needs no ID-mapping tools";
    // Tools that refuse as an unset setuid bit makes them, first on the path.
    std::string dir = temp_dir();
    for (const char *tool : {"newuidmap", "newgidmap"}) {
        std::string path = dir + "/" + tool;
        FILE *script = fopen(path.c_str(), "w");
        ASSERT_NE(script, nullptr);
        fprintf(script, "#!/bin/sh\necho \"%s: Permission denied\" >&2\nexit 1\n", tool);
        fclose(script);
        chmod(path.c_str(), 0755);
    }
    std::string old_path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    RunResult r = run_program(FREE_BIN, {"free", "-o"}, {.use_fake_proc = true});
    setenv("PATH", old_path.c_str(), 1);
    if (r.status == 125)
        GTEST_SKIP() << "this machine refuses user namespaces";
    // Only free's own word on the made-up /proc, which has no memory report.
    EXPECT_EQ(r.err, "free: /proc/meminfo: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
