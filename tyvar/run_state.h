// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// What the command line settled for a run of kill, tyvar or tezzo: one record, built by the
// command line's reader, handed down by reference and never changed afterwards.
#ifndef TYVAR_RUN_STATE_H
#define TYVAR_RUN_STATE_H

#include "action.h"
#include "personality.h"

#include "kelpa.h"

#include <regex.h>
#include <stdint.h>
#include <sys/types.h>

struct Reporter;

// One step of a wait's schedule: a wait, then a signal to those still running (but after the
// last).
struct WaitStep {
    uint64_t ms;
    int signal;
};

// A parsed wait option.
struct WaitSchedule {
    bool limited;    // false: wait until every process has ended
    uint32_t count;  // steps; at least 1 when limited
    WaitStep *steps; // count entries
};

// Everything the command line hands to the run; zero at start.
struct RunState {
    int32_t fast_count;
    int32_t interactive_count;
    int32_t verbose_count;
    int32_t warn_count;
    int32_t noaction_count;
    int32_t tty_count;
    int32_t uid_count;
    int32_t command_count;
    int32_t pid_count;
    int32_t *tty_list;
    uid_t *uid_list;
    const char **command_list;
    int32_t *pid_list;
    int32_t self_pid;
    int32_t arg_capacity;
    Action action;           // what is done to each process selected, with action_value
    int32_t action_value;    // the signal or the priority
    Personality personality;
    bool wait_given;         // the last "--wait" or "--wait=..." argument, read into wait_schedule
    WaitSchedule wait_schedule;
    int32_t pattern_count;   // --cmdline expressions, searched for in the whole command line
    regex_t *pattern_list;
    bool inode_given;        // --inode: ID lines as PID:INODE
    bool outcome_given;      // --outcome: a line for each process waited for when it ends
    bool json_given;         // --json: one JSON document after the run in place of the lines
    bool older_given;        // --older: started more than older_seconds ago
    bool younger_given;      // --younger: started less than younger_seconds ago
    uint64_t older_seconds;
    uint64_t younger_seconds;
    const char *cgroup_text; // --cgroup: the group's path as given (for messages), or nullptr
    kelpa_cgroup *cgroup;    // the group it names, once the command line is read (its directory
                             // for files and the document)
    int32_t tree_pid;        // --tree: the root of the process tree, or 0
    const Reporter *reporter; // the lines or the document, chosen once from --json
};

// Whether the run waits for what it acted on.
inline bool waiting(const RunState &s)
{
    return s.wait_given && s.action != ACTION_NONE;
}

#endif
