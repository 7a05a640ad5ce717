// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Running the built programs as a user meets them: chosen invocation name, arguments,
// standard input, environment and working directory; captured output and exit status. Brings
// the tests' files, namespaces and stand-ins along.
#ifndef KELPA_TESTS_HARNESS_H
#define KELPA_TESTS_HARNESS_H

#include "exit_status.h"
#include "files.h"
#include "namespaces.h"
#include "stand_ins.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct RunResult {
    std::string out;
    std::string err;
    int status; // exit status, or 128 + signal number when killed
};

struct RunOptions {
    std::string input;             // standard input; /dev/null when empty and !has_input
    bool has_input = false;
    std::vector<std::string> env;  // NAME=VALUE entries added to the environment
    std::string cwd;               // working directory; the test's own when empty
    int timeout_seconds = 30;
    std::function<void()> in_child;  // run in the child just before exec
    bool own_pid_namespace = false;  // run in a PID namespace of its own, alone with its /proc
    bool use_fake_proc = false;      // give the program a /proc of its own with only these:
    std::vector<FakeProcess> fake_proc;
    // name in /proc, text ("<dir>" for an empty directory; a name may stand in directories of
    // its own, as pressure/cpu); a name under self/ is put over the program's own file of that name
    std::vector<std::pair<std::string, std::string>> fake_proc_files;
    std::string fake_sys;            // with use_fake_proc: a directory put over /sys, or ""
    bool own_session = false;        // in a session of its own, without a terminal
};

// A program started and not yet waited for: its process ID, and the directory whose files out
// and err receive its standard output and error.
struct Started {
    pid_t pid;
    std::string dir;
};

// Starts program with argv (argv[0] is the invocation name) as options say, without waiting.
// An in_child that does not return replaces the program (the parser tests run the entry so).
Started start_program(const std::string &program, const std::vector<std::string> &argv,
                      const RunOptions &options = {});

// Waits for a started program, killing it after timeout_seconds, and gives what it wrote.
RunResult finish_program(const Started &started, int timeout_seconds = 30);

// Runs program with argv (argv[0] is the invocation name) and waits for it.
RunResult run_program(const std::string &program, const std::vector<std::string> &argv,
                      const RunOptions &options = {});

// The multi-call program under invocation name name, with the given arguments.
RunResult run_tyvar(const std::string &name, const std::vector<std::string> &args,
                    const RunOptions &options = {});

// Starts the program at path with argv, in a session of its own without a terminal, its
// standard input and output on /dev/null; in_child runs in it before exec. Waits until the
// kernel names the process after the file, and kills it at exit if still running.
pid_t spawn_program(const std::string &path, const std::vector<std::string> &argv,
                    const std::function<void()> &in_child = {});

// Starts a child that sleeps, under command name name (at most 15 bytes are kept by the
// kernel), in a session of its own without a terminal; in_child runs in it before exec. It
// is killed at exit if still running.
pid_t spawn_named(const std::string &name, const std::string &seconds = "60",
                  const std::function<void()> &in_child = {});

#endif
