// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A control group or a process tree acted on as one unit: what its run keeps, its members, and
// the questions the run asks of them. The ways of acting are unit_ways.h's; the run that chooses
// among them is unit_run.cpp.
#ifndef TYVAR_UNIT_H
#define TYVAR_UNIT_H

#include "control_group.h"
#include "match.h"
#include "pid_set.h"
#include "process_record.h"
#include "process_tree.h"

#include <stdint.h>

struct Run;
struct RunState;

// The ways of acting on a unit, as the document names them.
enum Method { METHOD_NONE, METHOD_KILL_FILE, METHOD_FROZEN, METHOD_STOPPED, METHOD_PASSES };

// A member held for an action of its group as a whole: its record and a descriptor for it.
struct Pending {
    ProcessRecord record;
    int pidfd;
};

struct Unit {
    Run &run;
    Scan scan;
    OpenGroup group;           // dir -1: a tree alone
    int32_t tree_pid = 0;      // 0: a group alone
    PidSet spared;             // this program and those that started it, never acted on (sealed)
    PidSet members, seen;      // the members as last read, and those looked at (both sealed)
    PidSet stop_done, sent, scratch; // the passes' own sets
    Pending *pending = nullptr;
    int32_t pending_count = 0, pending_room = 0;
    int32_t hidden = 0;        // processes of the group as last read that this program cannot see
    int32_t passes = 0;
    int step_signal = -1;      // the signal of the later step being taken, or -1
    bool kill_file_failed = false;
    const char *name = nullptr; // in messages: the group as given (masked), or the tree's root
    char root_text[16] = "";

    explicit Unit(Run &acting) : run(acting) {}
};

// What is done to a member that matches (held by *c).
using MemberAction = void (*)(Unit &u, Candidate &c);

// Reads the members as they are now into u.members, sealed: the group's, the tree's, or, where
// both are given, those in both.
void read_members(Unit &u);

// Asks each member not looked at yet (and listed, where -p lists IDs) the questions of the
// selection, and does act to those that match; whether there was one.
bool act_on_new_members(Unit &u, MemberAction act);

// Whether the group or the tree is the only criterion.
bool alone(const RunState &s);

// Whether signal is tyvar's, changes something and is sent without a prompt (only then may a
// unit be frozen, killed at once or stopped), and whether its members are stopped before they
// get it (neither STOP nor CONT is sent so).
bool changes(const RunState &s, int signal);
bool stopping_first(const RunState &s, int signal);

// The way to act on u with signal.
Method way_for(const Unit &u, int signal);

#endif
