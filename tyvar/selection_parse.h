// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The reading of one tyvar or tezzo command line, shared by its grammar (selection_args.cpp) and
// its long options (selection_options.cpp): the state it fills and where it stands.
#ifndef TYVAR_SELECTION_PARSE_H
#define TYVAR_SELECTION_PARSE_H

#include "personality.h"

struct RunState;

struct Parse {
    RunState &s;
    char **arg_vector;
    int arg_index;
    int args_left;
    const char *current; // the text read now
    int found_count = 0; // what the last criterion accepted
};

// Makes the next argument, whole, the current text; false when none is left.
bool advance(Parse &p);

// Writes the usage text of personality to standard error and ends the program with status 1.
[[noreturn]] void show_selection_usage(Personality personality);

// --help: the usage text of personality and the options it does not show, on standard output,
// and status 0.
[[noreturn]] void show_selection_help(Personality personality);

// The usage text of the command line being read.
[[noreturn]] void usage(const Parse &p);

// Takes the long options that stand at the current text, as if they were not on the command
// line: the wait option and --outcome (tyvar only), --inode, --json, patterns, ages, the group and
// the tree; each value is read where it stands, or the program ends with its message. False when
// no argument is left.
bool take_long_options_here(Parse &p);

// Settles the group that --cgroup named, once the command line is read: ends the program with
// its message where it names none.
void find_group(Parse &p);

#endif
