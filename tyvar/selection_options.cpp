// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Where a tyvar or tezzo command line stands, its usage text, and its long options, each value
// read once where it stands: the wait schedule, patterns, ages, the group and the tree.
#include "allocation.h"
#include "finish.h"
#include "names.h"
#include "numbers.h"
#include "patterns.h"
#include "run_state.h"
#include "selection_parse.h"
#include "wait_schedule.h"

#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Makes the next argument, whole, the current text; false when none is left.
bool advance(Parse &p)
{
    ++p.arg_index;
    if (--p.args_left <= 0)
        return false;
    p.current = p.arg_vector[p.arg_index];
    return true;
}

namespace {

void selection_usage(Personality personality, FILE *out)
{
    fputs(personality == PERSONA_TYVAR
              ? "Usage:   tyvar [signal to send] [options] process selection criteria\n"
                "Example: tyvar -KILL -v pts/*\n"
                "\n"
                "The default signal is TERM. Use -l or -L to list available signals.\n"
                "Particularly useful signals include HUP, INT, KILL, STOP, CONT, and 0.\n"
                "Alternate signals may be specified in three ways: -SIGKILL -KILL -9\n"
              : "Usage:   tezzo [new priority] [options] process selection criteria\n"
                "Example: tezzo netscape crack +7\n"
                "\n"
                "The default priority is +4. (tezzo +4 ...)\n"
                "Priority numbers range from +20 (slowest) to -20 (fastest).\n"
                "Negative priority numbers are restricted to administrative users.\n",
          out);
    fputs("\n"
          "General options:\n"
          "-f  fast mode            This is not currently useful.\n"
          "-i  interactive use      You will be asked to approve each action.\n"
          "-v  verbose output       Display information about selected processes.\n"
          "-w  warnings enabled     This is not currently useful.\n"
          "-n  no action            This only displays the process ID.\n"
          "\n"
          "Selection criteria can be: terminal, user, pid, command.\n"
          "The options below may be used to ensure correct interpretation.\n"
          "-t  The next argument is a terminal (tty or pty).\n"
          "-u  The next argument is a username.\n"
          "-p  The next argument is a process ID number.\n"
          "-c  The next argument is a command name.\n",
          out);
}

} // namespace

void show_selection_usage(Personality personality)
{
    selection_usage(personality, stderr);
    finish(1);
}

void show_selection_help(Personality personality)
{
    selection_usage(personality, stdout);
    fputs("\nMore options:\n"
          "-V, --version        Print the version.\n"
          "-l, -L               List the signal names (-L as a table).\n"
          "--cmdline=ERE        Select by the whole command line (an extended regular expression).\n"
          "--older=AGE          Select the processes older than AGE (90, 15m, 2h, 3d).\n"
          "--younger=AGE        Select the processes younger than AGE.\n"
          "--cgroup=PATH        Act on the control group PATH and the groups below it as one unit.\n"
          "--tree=PID           Act on process PID and all its descendants as one unit.\n"
          "--inode              Print PID:INODE, the process's identity, with -n.\n"
          "--json               Tell what was done as one JSON document.\n",
          stdout);
    if (personality == PERSONA_TYVAR)
        fputs("--wait[=SCHEDULE]    Wait until every process signalled has ended; a schedule such as\n"
              "                     30/KILL/5 sends KILL to those left after 30 seconds.\n"
              "--outcome            With --wait, tell how each process ended.\n",
              stdout);
    fputs("--help               Print this text.\n", stdout);
    finish(0);
}

void usage(const Parse &p)
{
    show_selection_usage(p.s.personality);
}

namespace {

// Compiles a --cmdline expression into the pattern list, or ends with its message.
void add_pattern(Parse &p, const char *expression)
{
    RunState &s = p.s;
    if (s.pattern_list == nullptr)
        s.pattern_list = (regex_t *)allocate(sizeof(regex_t) * (size_t)s.arg_capacity);
    char reason[256];
    if (!compile_pattern(expression, &s.pattern_list[s.pattern_count], reason, sizeof reason)) {
        fprintf(stderr, "ERROR: bad pattern \"%s\": %s\n", Masked(expression).text, Masked(reason).text);
        usage(p);
    }
    ++s.pattern_count;
}

// Reads a duration of --older or --younger, in seconds; ends with its message when it is not one.
uint64_t read_duration(const Parse &p, const char *text)
{
    uint64_t seconds;
    if (!parse_duration(text, &seconds)) {
        fprintf(stderr, "ERROR: bad duration \"%s\".\n", Masked(text).text);
        usage(p);
    }
    return seconds;
}

// Reads a --cgroup path, looking for the group it names (where it names none, the program says
// so once the command line is read); ends with its message where it is no path a group can have
// (relative, or with a ".." component).
void read_group(Parse &p, const char *text)
{
    RunState &s = p.s;
    kelpa_cgroup *found = (kelpa_cgroup *)allocate(sizeof(kelpa_cgroup));
    bool named = cgroup_resolve_given(text, found) == 0;
    bool refused = !named && errno == EINVAL;
    if (!named)
        free(found);
    if (refused) {
        fprintf(stderr, "ERROR: bad control group \"%s\": give an absolute path without \"..\".\n", Masked(text).text);
        usage(p);
    }
    s.cgroup_text = text;
    s.cgroup = named ? found : nullptr;
}

// Reads a --tree process ID: decimal digits alone, above 0; ends with its message otherwise.
int32_t read_tree_pid(const Parse &p, const char *text)
{
    int32_t pid;
    if (text[0] < '0' || text[0] > '9' || strspn(text, "0123456789") != strlen(text) || !whole_number(text, 10, &pid) ||
        pid <= 0 || pid == INT32_MAX) {
        fprintf(stderr, "ERROR: bad process ID \"%s\" for --tree.\n", Masked(text).text);
        usage(p);
    }
    return pid;
}

// The value of the long option name (its required value: "--NAME=VALUE", or "--NAME" and the
// next argument, which it takes) at the current text; nullptr where it is not that option.
const char *value_of(Parse &p, const char *name)
{
    size_t length = strlen(name);
    if (strncmp(p.current, name, length) != 0)
        return nullptr;
    if (p.current[length] == '=')
        return p.current + length + 1;
    if (p.current[length] != '\0' || p.args_left <= 1)
        return nullptr;
    advance(p);
    return p.current;
}

// Reads the long option at the current text; false where it is none.
bool take_long_option(Parse &p)
{
    RunState &s = p.s;
    const char *text = p.current, *value;
    if (s.personality == PERSONA_TYVAR && is_wait_option(text)) {
        if (!read_wait_option(text, &s.wait_schedule))
            usage(p);
        s.wait_given = true;
    } else if (strcmp(text, "--inode") == 0) {
        s.inode_given = true;
    } else if (strcmp(text, "--help") == 0) {
        show_selection_help(s.personality);
    } else if (strcmp(text, "--json") == 0) {
        s.json_given = true;
    } else if (s.personality == PERSONA_TYVAR && strcmp(text, "--outcome") == 0) {
        s.outcome_given = true;
    } else if ((value = value_of(p, "--cmdline")) != nullptr) {
        add_pattern(p, value);
    } else if ((value = value_of(p, "--older")) != nullptr) {
        s.older_seconds = read_duration(p, value);
        s.older_given = true;
    } else if ((value = value_of(p, "--younger")) != nullptr) {
        s.younger_seconds = read_duration(p, value);
        s.younger_given = true;
    } else if ((value = value_of(p, "--cgroup")) != nullptr) {
        read_group(p, value);
    } else if ((value = value_of(p, "--tree")) != nullptr) {
        s.tree_pid = read_tree_pid(p, value);
    } else {
        return false;
    }
    return true;
}

} // namespace

bool take_long_options_here(Parse &p)
{
    while (take_long_option(p))
        if (!advance(p))
            return false;
    return true;
}

void find_group(Parse &p)
{
    RunState &s = p.s;
    if (s.cgroup_text != nullptr && s.cgroup == nullptr) {
        fprintf(stderr, "ERROR: no control group \"%s\".\n", Masked(s.cgroup_text).text);
        usage(p);
    }
}
