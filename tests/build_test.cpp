// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What the build delivers: dynamic sections without the C++ runtime, the library's exports,
// and an install tree that runs from wherever it is copied.
#include "harness.h"

#include <ctype.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

// Runs the command through the shell and gives all it writes to standard output. The exit status
// is ignored, and a failed popen gives "", so a command that cannot run shows up only as missing
// text.
std::string command_output(const std::string &command)
{
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string text = read_stream(pipe);
    pclose(pipe);
    return text;
}

// Collects the NEEDED entries of the file's dynamic section from readelf's text, in the order
// readelf lists them. "Shared library: [" is 17 characters, so a line ending "Shared library:
// [libc.so.6]" yields "libc.so.6".
std::vector<std::string> needed(const std::string &file)
{
    std::vector<std::string> names;
    for (const std::string &line : lines_of(command_output(READELF " -d '" + file + "'"))) {
        size_t open = line.find("Shared library: [");
        if (open != std::string::npos)
            names.push_back(line.substr(open + 17, line.find(']', open) - open - 17));
    }
    return names;
}

TEST(Build, NoCxxRuntimeAtRunTime)
{
#ifdef KELPA_SANITIZE
    GTEST_SKIP() << "a sanitizer build brings its own run-time libraries";
#endif
    using List = std::vector<std::string>;
    // Whole lists are compared, so both order and count matter: any extra library, such as a C++
    // runtime, fails the test.
    EXPECT_EQ(needed(TYVAR_BIN), (List{"libkelpa.so.1", "libc.so.6"}));
    EXPECT_EQ(needed(FREE_BIN), (List{"libkelpa.so.1", "libc.so.6"}));
    EXPECT_EQ(needed(UPTIME_BIN), (List{"libkelpa.so.1", "libc.so.6"}));
    EXPECT_EQ(needed(KELPA_LIB), (List{"libc.so.6"}));
    // The library must carry the soname the programs record as NEEDED; otherwise the loader would
    // look for a different file name.
    EXPECT_NE(command_output(READELF " -d '" KELPA_LIB "'").find("Library soname: [libkelpa.so.1]"),
              std::string::npos);
}

TEST(Build, LibraryExportsExactlyItsInterface)
{
    std::vector<std::string> exported;
    for (const std::string &line :
         lines_of(command_output(NM " -D --defined-only '" KELPA_LIB "'"))) {
        // An nm line ends in the symbol, as in "T name@@KELPA_1.1". Its last field is kept and cut
        // at the first '@', dropping the version tag.
        std::string symbol = line.substr(line.rfind(' ') + 1);
        symbol = symbol.substr(0, symbol.find('@'));
        // The version nodes show up as defined names of their own; they are left out, so only
        // functions and data are compared.
        if (!symbol.starts_with("KELPA_1"))
            exported.push_back(symbol);
    }
    // Both lists are sorted, so order does not matter. A symbol exported twice, or one that is
    // missing or extra, still makes them differ.
    std::sort(exported.begin(), exported.end());
    std::vector<std::string> expected{
        "dev_to_tty",      "display_version", "kb_high_free",          "kb_high_total",
        "kb_low_free",     "kb_low_total",    "kb_main_buffers",       "kb_main_cached",
        "kb_main_free",    "kb_main_shared",  "kb_main_total",         "kb_main_used",
        "kb_swap_free",    "kb_swap_total",   "kb_swap_used",          "kelpa_version",
        "meminfo",         "pretty_print_signals", "print_given_signals", "print_uptime",
        "signal_name_to_number", "unix_print_signals", "user_from_uid"};
    // The expected list grows one interface version at a time, so each block holds exactly the
    // names that version added.
    std::vector<std::string> since_1_1{"meminfo64", "print_boot_time", "print_uptime_words"};
    expected.insert(expected.end(), since_1_1.begin(), since_1_1.end());
    expected.push_back("meminfo_cgroup"); // since 1.2
    for (const char *symbol : {"finish_stdout", "meminfo_cgroup_reason", "mask_control_characters", "container_uptime",
                               "print_uptime_for", "print_uptime_words_for", "print_boot_time_for",
                               "signal_number_to_name", "next_signal_number", "given_signal_number",
                               "meminfo_available", "meminfo_cgroup_available", "uptime_seconds",
                               "load_averages", "count_users", "print_json_string"})
        expected.push_back(symbol); // since 1.3
    for (const char *symbol : {"cgroup_memory_group", "cgroup_memory_figures", "uptime_span", "take_long_option",
                               "print_uptime_line", "flush_stdout", "cgroup_resolve", "pressure_parse",
                               "pressure_read", "pressure_format", "oom_kills_parse", "oom_kills_read",
                               "cgroup_unified_group", "cpu_max_parse", "cpu_quota_v1_parse", "cpu_list_count",
                               "usable_cpus"})
        expected.push_back(symbol); // since 1.4
    for (const char *symbol : {"meminfo_available_reason", "cgroup_resolve_given", "cgroup_resolve_memory", "arc_parse", "arc_read",
                               "arc_shrinkable", "available_with_arc", "zswap_meminfo_parse", "zswap_stat_parse",
                               "zram_mm_stat_parse", "zram_read", "hugepages_size_parse", "hugepages_read",
                               "cgroup_procs_parse", "cgroup_members_at", "cgroup_members", "children_parse",
                               "process_children", "process_descendants", "smaps_rollup_parse", "smaps_rollup_read",
                               "take_long_option_value"})
        expected.push_back(symbol); // since 1.5
    for (const char *symbol : {"cgroup_members_where", "process_children_where", "process_descendants_where",
                               "meminfo_shown_reason", "hugepages_read_where", "text_figure",
                               "proc_is_foreign", "account_meminfo_parse", "account_meminfo_read",
                               "account_cgroup_parse", "account_cgroup_read", "account_add", "account_settle",
                               "arc_buffers_parse", "arc_buffers_read",
                               "prometheus_family", "prometheus_sample", "prometheus_pressure", "write_file_atomically", "awake_seconds",
                               "boot_id", "format_uptime_words"})
        expected.push_back(symbol); // since 1.6
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(exported, expected);
}

// A program built against the 1.0.0 header binds only to the 1.0.0 version node and runs
// unchanged with this library.
TEST(Build, ProgramOfTheFirstInterfaceStillRuns)
{
    RunResult r = run_program(OLD_CONSUMER_BIN, {"old_consumer"});
    EXPECT_EQ(r.out, "kelpa " PROJECT_VERSION_TEXT "|9|root|15 KILL\n0|figures\n");
    EXPECT_EQ(r.status, 0);
    // Every undefined symbol naming KELPA must end in "@KELPA_1" itself; one bound to "@KELPA_1.1"
    // or later does not match and fails.
    std::string symbols = command_output(NM " -D --undefined-only '" OLD_CONSUMER_BIN "'");
    for (const std::string &line : lines_of(symbols))
        EXPECT_TRUE(line.find("KELPA") == std::string::npos || line.ends_with("@KELPA_1")) << line;
    // Also proves that meminfo is bound to the first node at all, rather than left unversioned.
    EXPECT_NE(symbols.find("meminfo@KELPA_1"), std::string::npos) << symbols;
}

// The interface carries no type whose size the C library's time or file-offset setting chooses
// (a 32-bit target builds with 64-bit time and offsets): the library's ABI is the same either way.
TEST(Build, InterfaceCarriesNoTimeOrOffsetType)
{
    std::string header = read_file(SCHEMA_DIR "/../include/kelpa.h"), code;
    // Comments out: they may name such types in words.
    for (size_t at = 0; at < header.size();) {
        // This copies the text up to the next comment opener, then jumps past its closer. An
        // opener with no closer drops the rest of the header.
        size_t open = header.find("/*", at);
        code += header.substr(at, open == std::string::npos ? std::string::npos : open - at);
        if (open == std::string::npos)
            break;
        size_t close = header.find("*/", open + 2);
        at = close == std::string::npos ? header.size() : close + 2;
    }
    for (const char *type : {"time_t", "timespec", "timeval", "suseconds_t", "clock_t", "off_t", "ino_t",
                             "blkcnt_t", "struct stat", "rlim_t", "fsblkcnt_t"}) {
        std::string name = type;
        for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
            // A match counts only when no letter, digit or '_' touches it on either side. So
            // "my_time_t" or "time_t64" pass, while "time_t x" fails.
            bool alone = (at == 0 || !(isalnum((unsigned char)code[at - 1]) || code[at - 1] == '_')) &&
                         !(isalnum((unsigned char)code[at + name.size()]) || code[at + name.size()] == '_');
            EXPECT_FALSE(alone) << "kelpa.h uses " << name;
        }
    }
}

TEST(Build, InstalledTreeRunsFromAnywhere)
{
    std::string prefix = temp_dir() + "/prefix";
    std::string log = temp_dir() + "/install.log";
    // The install output goes to a log, which is shown only when the install fails.
    ASSERT_EQ(system((std::string(CMAKE_COMMAND) + " --install '" BINARY_DIR "' --prefix '" + prefix +
                      "' > '" + log + "' 2>&1")
                         .c_str()),
              0)
        << read_file(log);

    std::string bin = prefix + "/bin/", lib = prefix + "/" LIBDIR "/";
    for (const char *name : {"kill", "tezzo"}) {
        // readlink writes no terminator. The zeroed buffer, read with one byte to spare, keeps the
        // target a terminated string.
        char target[64] = {};
        ASSERT_GT(readlink((bin + name).c_str(), target, sizeof target - 1), 0) << name;
        EXPECT_STREQ(target, "tyvar") << name;
    }
    struct stat st;
    for (std::string file : {bin + "tyvar", bin + "free", bin + "uptime", lib + "libkelpa.so.1",
                             prefix + "/include/kelpa.h"})
        EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    // libkelpa.so.1 must be a link to the file named by the full version, as the soname check
    // above relies on.
    char target[64] = {};
    ASSERT_GT(readlink((lib + "libkelpa.so.1").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "libkelpa.so." PROJECT_VERSION_TEXT);
    // The $ORIGIN runpath makes the library path relative to the program, which is what lets the
    // tree move.
    EXPECT_NE(command_output(READELF " -d '" + bin + "tyvar'").find("Library runpath: [$ORIGIN/../" LIBDIR "]"),
              std::string::npos);

    // Moved elsewhere, the tree still finds its own library, not the build's.
    std::string moved = temp_dir() + "/elsewhere";
    // The tree is moved after installing, so a path fixed at install time would no longer resolve.
    ASSERT_EQ(system(("mv '" + prefix + "' '" + moved + "'").c_str()), 0);
    RunResult r = run_program(moved + "/bin/kill", {"kill", "-V"});
    EXPECT_EQ(r.out, "kill (kelpa " PROJECT_VERSION_TEXT ")\n");
    EXPECT_EQ(r.status, 0);
    // The loader's trace must show the library found through the moved tree's bin/../ path, not
    // the build directory's copy.
    EXPECT_NE(command_output("LD_DEBUG=libs '" + moved + "/bin/kill' -V 2>&1").find(moved + "/bin/../" LIBDIR "/libkelpa.so.1"),
              std::string::npos);

    // And LD_LIBRARY_PATH can still point it at another build of the library.
    r = run_program(moved + "/bin/tyvar", {"tezzo", "-V"}, {.env = fake_library().env});
    EXPECT_EQ(r.out, "tezzo (FAKE-VERSION)\n");
}

} // namespace
