// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The environments that put a program under the stand-ins.
#include "stand_ins.h"
#include "files.h"

// Each line of the log file is one entry, in the order the lines were written.
std::vector<std::string> Recording::calls() const
{
    return lines_of(read_file(log));
}

Recording recorder(const std::vector<pid_t> &allow, int error)
{
    Recording r;
    r.log = temp_dir() + "/calls";
    std::string allowed;
    // Joins the pids with commas: {12, 34} gives "12,34", and an empty list leaves REC_ALLOW with
    // no value.
    for (pid_t pid : allow)
        allowed += (allowed.empty() ? "" : ",") + std::to_string(pid);
    r.env = {"LD_PRELOAD=" RECORDER_SO, "REC_LOG=" + r.log, "REC_ALLOW=" + allowed};
    // Zero adds no REC_ERRNO entry at all.
    if (error != 0)
        r.env.push_back("REC_ERRNO=" + std::to_string(error));
    return r;
}

Recording fake_library(const std::vector<std::string> &extra)
{
    Recording r;
    r.log = temp_dir() + "/calls";
    r.env = {"LD_LIBRARY_PATH=" FAKE_LIB_DIR, "FAKE_LOG=" + r.log};
    r.env.insert(r.env.end(), extra.begin(), extra.end());
    return r;
}

Recording recorder_and_fake(const std::vector<pid_t> &allow, const std::vector<std::string> &extra)
{
    Recording r = recorder(allow);
    r.env.push_back("LD_LIBRARY_PATH=" FAKE_LIB_DIR);
    // Points the library's log at the recorder's own file, so both kinds of call land in one log;
    // error stays 0 here.
    r.env.push_back("FAKE_LOG=" + r.log);
    r.env.insert(r.env.end(), extra.begin(), extra.end());
    return r;
}
