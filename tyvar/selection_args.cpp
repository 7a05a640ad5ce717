// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The tyvar and tezzo command line: signal or priority, general options and selection criteria,
// read into the run's state.
#include "tyvar.h"
#include "allocation.h"
#include "finish.h"
#include "identity.h"
#include "json_report.h"
#include "names.h"
#include "numbers.h"
#include "process_lines.h"
#include "run_state.h"
#include "selection_parse.h"

#include "kelpa.h"

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <initializer_list>

namespace {

// No priority given yet: outside every priority a user can give (-999 to 999).
constexpr int32_t NO_PRIORITY = (int32_t)0xDEAFBEEF;

// Whether arg is a long option that is a criterion of its own: alone it is a whole command
// line, not a request.
bool is_long_criterion(const char *arg)
{
    for (const char *prefix : {"--cmdline=", "--older=", "--younger=", "--cgroup=", "--tree="})
        if (strncmp(arg, prefix, strlen(prefix)) == 0)
            return true;
    return false;
}

// The requests that stand alone on the command line: lists and the version line.
[[noreturn]] void answer_request(Personality personality, const char *arg)
{
    if (strcmp(arg, "-L") == 0)
        pretty_print_signals();
    else if (strcmp(arg, "-l") == 0)
        unix_print_signals();
    else if (strcmp(arg, "-V") == 0 || strcmp(arg, "--version") == 0)
        print_version_line(personality);
    else if (strcmp(arg, "--help") == 0)
        show_selection_help(personality);
    else
        show_selection_usage(personality);
    finish(0);
}

[[noreturn]] void reject(const Parse &p, const char *message)
{
    fputs(message, stderr);
    usage(p);
}

// Stores value in a selection list, which gets room for one entry per argument with its first.
template <typename T> void append_selection(const Parse &p, T **list, int32_t *count, T value)
{
    if (*list == nullptr)
        *list = (T *)allocate(sizeof(T) * (size_t)p.s.arg_capacity);
    (*list)[(*count)++] = value;
}

bool terminal_test(Parse &p)
{
    char path[32];
    struct stat st;
    // A path cut to fit could name a different device: such a text is no device name.
    if ((size_t)snprintf(path, sizeof path, "/dev/%s", p.current) < sizeof path && stat(path, &st) == 0 &&
        S_ISCHR(st.st_mode)) {
        append_selection(p, &p.s.tty_list, &p.s.tty_count, (int32_t)(uint32_t)st.st_rdev);
        p.found_count = 1;
        advance(p);
        return true;
    }
    const char *t = p.current;
    if (t[0] != '\0' && t[1] == '\0' && (t[0] == '-' || t[0] == '?' || stat(t, &st) == 0)) {
        append_selection(p, &p.s.tty_list, &p.s.tty_count, (int32_t)0);
        p.found_count = 1;
        advance(p);
        return true;
    }
    return false;
}

bool user_test(Parse &p)
{
    struct passwd *pw = getpwnam(p.current);
    if (pw == nullptr)
        return false;
    append_selection(p, &p.s.uid_list, &p.s.uid_count, pw->pw_uid);
    ++p.found_count;
    advance(p);
    return true;
}

bool pid_test(Parse &p)
{
    int32_t pid;
    if (p.current[0] < '0' || p.current[0] > '9' || !whole_number(p.current, 0, &pid))
        return false;
    append_selection(p, &p.s.pid_list, &p.s.pid_count, pid);
    ++p.found_count;
    advance(p);
    return true;
}

void command_step(Parse &p)
{
    append_selection(p, &p.s.command_list, &p.s.command_count, p.current);
    p.found_count = 1;
    advance(p);
}

// Tries terminal, user, process ID and command in turn; an accepted terminal or user makes
// the following argument the next test's text.
void classify_untagged(Parse &p)
{
    p.found_count = 0;
    if (terminal_test(p) && p.args_left <= 0)
        return;
    if (user_test(p) && p.args_left <= 0)
        return;
    if (pid_test(p) || p.found_count != 0)
        return;
    command_step(p);
}

void classify_tagged(Parse &p, char letter)
{
    p.found_count = 0;
    switch (letter) {
    case 't': terminal_test(p); break;
    case 'u': user_test(p); break;
    case 'p': pid_test(p); break;
    default: command_step(p); break;
    }
}

// Reads the option letters of the current text; returns the criterion letter it ends with,
// or 0 when it ended with the argument.
char read_option_cluster(Parse &p)
{
    RunState &s = p.s;
    for (const char *letter = p.current + 1;; ++letter) {
        switch (*letter) {
        case 'f': ++s.fast_count; break;
        case 'i': ++s.interactive_count; break;
        case 'v': ++s.verbose_count; break;
        case 'w': ++s.warn_count; break;
        case 'n': ++s.noaction_count; break;
        case 't':
        case 'u':
        case 'p':
        case 'c':
            if (letter[1] != '\0') {
                p.current = letter + 1;
            } else if (!advance(p)) {
                fprintf(stderr, "ERROR: -%c with nothing after it.\n", *letter);
                usage(p);
            }
            classify_tagged(p, *letter);
            return *letter;
        case '\0':
            // A long option (or a slip of one) after a cluster is read at the loop head, never
            // taken for a command name.
            if (advance(p) && take_long_options_here(p) && strncmp(p.current, "--", 2) != 0)
                classify_untagged(p);
            return 0;
        default:
            usage(p);
        }
    }
}

// Takes the signal (tyvar) or the new priority (tezzo) at the current text, once: the first
// text that is one. True when it was taken.
bool take_action_value(Parse &p, int32_t *signal_number, int32_t *priority)
{
    Personality personality = p.s.personality;
    const char *text = p.current;
    if (personality == PERSONA_TYVAR && *signal_number < 0 && text[0] == '-') {
        *signal_number = signal_name_to_number(text + 1);
        if (*signal_number >= 0) {
            advance(p);
            return true;
        }
    }
    if (personality == PERSONA_TEZZO && *priority == NO_PRIORITY && (text[0] == '+' || text[0] == '-') &&
        text[1] != '\0') {
        int32_t value;
        if (whole_number(text, 10, &value) && value >= -999 && value <= 999) {
            *priority = value;
            advance(p);
            return true;
        }
    }
    return false;
}

// Rejects a selection without criteria and options that make no sense together.
void check_selection(Parse &p)
{
    const RunState &s = p.s;
    if (s.tty_count == 0 && s.uid_count == 0 && s.command_count == 0 && s.pid_count == 0 && s.pattern_count == 0 &&
        !s.older_given && !s.younger_given && s.cgroup_text == nullptr && s.tree_pid == 0)
        reject(p, "ERROR: no process selection criteria.\n");
    if (s.fast_count > 1 || s.interactive_count > 1 || s.verbose_count > 1 || s.warn_count > 1 || s.noaction_count > 1)
        reject(p, "ERROR: general flags may not be repeated.\n");
    if (s.interactive_count != 0 && (s.verbose_count != 0 || s.fast_count != 0 || s.noaction_count != 0))
        reject(p, "ERROR: -i makes no sense with -v, -f, and -n.\n");
    if (s.verbose_count != 0 && (s.interactive_count != 0 || s.fast_count != 0))
        reject(p, "ERROR: -v makes no sense with -i and -f.\n");
    // How a process ended is told only of processes waited for.
    if (s.outcome_given && !s.wait_given)
        usage(p);
    if (s.inode_given && !identities_available())
        reject(p, "ERROR: process IDs with an inode need Linux 6.9 or later (\"--inode\").\n");
    find_group(p);
}

// Settles the action and its value: the signal (TERM by default) or the priority (+4); -n lists
// with signal 0.
void settle_action(RunState *s, int32_t signal_number, int32_t priority)
{
    if (signal_number < 0)
        signal_number = 15;
    if (priority == NO_PRIORITY)
        priority = 4;
    s->action = s->personality == PERSONA_TYVAR ? ACTION_SIGNAL : ACTION_PRIORITY;
    if (s->noaction_count != 0) {
        s->personality = PERSONA_TYVAR;
        s->action = ACTION_NONE;
        signal_number = 0;
    }
    s->action_value = s->personality == PERSONA_TYVAR ? signal_number : priority;
}

} // namespace

void read_selection_args(int argc, char **argv, RunState *state)
{
    if (argc <= 1)
        show_selection_usage(state->personality);
    if (argc == 2 && argv[1][0] == '-' && !is_long_criterion(argv[1]))
        answer_request(state->personality, argv[1]);

    Parse p = {*state, argv, 1, argc - 1, argv[1]};
    int32_t signal_number = -1, priority = NO_PRIORITY;
    char pending = 0;
    while (p.args_left > 0) {
        if (pending != 0 && p.found_count == 0) {
            fprintf(stderr, "ERROR: -%c used with bad data.\n", pending);
            usage(p);
        }
        pending = 0;
        if (!take_long_options_here(p))
            break;
        if (take_action_value(p, &signal_number, &priority))
            continue;
        if (p.current[0] == '-' && p.current[1] != '\0')
            pending = read_option_cluster(p);
        else
            classify_untagged(p);
    }
    check_selection(p);
    settle_action(state, signal_number, priority);
    state->reporter = state->json_given ? &document_reporter : &line_reporter;
}
