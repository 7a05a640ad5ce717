// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The multi-call signaller and renicer: its run state and the entry points of its parts.
#ifndef TYVAR_H
#define TYVAR_H

#include "exact_action.h"
#include "personality.h"
#include "wait.h"
#include "wait_schedule.h"

#include "kelpa.h"

#include <regex.h>
#include <stdint.h>
#include <sys/types.h>

// Everything the selection command line hands to matching and action; zero at start.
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
    const char *cgroup_text; // --cgroup: the group's path as given, or nullptr
    kelpa_cgroup *cgroup;    // the group it names, once found
    int32_t tree_pid;        // --tree: the root of the process tree, or 0
};

extern RunState run_state;

// The program entry: chooses the personality from argv[0] and returns the exit status.
int tyvar_main(int argc, char **argv);

// The kill command: signals processes by ID, lists and converts signals. Never returns.
[[noreturn]] void run_kill(int argc, char **argv);

// Reads the tyvar/tezzo command line into run_state and runs the selection; returns the
// exit status, or ends the process itself on every other outcome.
int parse_selection_args(int argc, char **argv);

// A way to reach the processes other than a scan of /proc or the listed IDs: a control group
// or a process tree acted on as one unit.
struct UnitWalk {
    void (*act)();                // acts on the unit's processes, through inspect_process
    const WaitUnit *(*to_wait)(); // with --wait: the unit waited for as a whole, or nullptr
};

// Acts on the selected processes (reached through unit where it is not nullptr) and waits for
// them when asked; returns the exit status.
int run_selection(const UnitWalk *unit);

// Examines one candidate process and acts on it when it matches.
void inspect_process(int32_t pid);

// While on, each process that inspect_process selects is held (its record, and a descriptor
// for it) for an action that a control group takes for all its processes at once, until
// release_held tells what became of them: error is 0, or the system's error of that action.
void hold_selected(bool on);
void release_held(int error);

// Makes the run end with status 1: an action failed after the process was acted on.
void note_failure();

// The actions done so far (signals sent, priorities set), failures not counted; and the
// processes selected so far, whatever became of them.
int32_t actions_done();
int32_t processes_selected();

// While on, a stopped process that is waited for is not sent CONT after its signal: the tree it
// belongs to is continued as a whole.
void leave_stopped(bool on);

// The walk of a control group or a process tree (--cgroup, --tree): acts on its processes, the
// other criteria applied to each, and ends the program where they cannot be had, or where the
// group holds this program or those that started it; with --wait, a group as the only
// criterion is waited for as a whole.
extern const UnitWalk unit_walk;

#endif
