// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The stand-ins a program under test runs under: the recorder of kill, pidfd_send_signal and
// setpriority, and the stand-in library, each with a log of the calls.
#ifndef KELPA_TESTS_STAND_INS_H
#define KELPA_TESTS_STAND_INS_H

#include <sys/types.h>

#include <string>
#include <vector>

// A log file for the recording stand-in and the stand-in library, and the environment
// entries that put a program under them.
struct Recording {
    std::string log;
    std::vector<std::string> env;
    std::vector<std::string> calls() const;
};

// The recording stand-in for kill/setpriority/usleep; allow lists the test's own children
// that calls may really reach, error forces every other call to fail with that code.
Recording recorder(const std::vector<pid_t> &allow = {}, int error = 0);

// The stand-in library (with its call log); extra entries are added to its environment.
Recording fake_library(const std::vector<std::string> &extra = {});

// Both stand-ins at once: one log gets both kinds of call.
Recording recorder_and_fake(const std::vector<pid_t> &allow = {},
                            const std::vector<std::string> &extra = {});

#endif
