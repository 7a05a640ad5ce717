// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The kill command: one signal to each process given by ID, signal lists and conversions.
#include "tyvar.h"
#include "finish.h"
#include "allocation.h"
#include "exact_action.h"
#include "identity.h"
#include "json_report.h"
#include "names.h"
#include "numbers.h"
#include "personality.h"
#include "proc_files.h"
#include "process_lines.h"
#include "run.h"
#include "wait.h"
#include "wait_schedule.h"
#include "watch.h"

#include "kelpa.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <errno.h>


namespace {

void kill_usage(FILE *out)
{
    fputs("Usage:\n"
          "  kill pid ...              Send SIGTERM to every process listed.\n"
          "  kill signal pid ...       Send a signal to every process listed.\n"
          "  kill -s signal pid ...    Send a signal to every process listed.\n"
          "  kill -l                   List all signal names.\n"
          "  kill -L                   List all signal names in a nice table.\n"
          "  kill -l signal            Convert between signal numbers and names.\n",
          out);
}

[[noreturn]] void show_kill_usage()
{
    kill_usage(stderr);
    finish(1);
}

// --help: the usage text and the options it does not show, on standard output.
[[noreturn]] void show_kill_help()
{
    kill_usage(stdout);
    fputs("\nMore options:\n"
          "  -n signal                 The same as -s.\n"
          "  --                        End the options: a negative process ID may follow.\n"
          "  pid:inode                 The process of that ID only while it has that identity.\n"
          "  -V, --version             Print the version.\n"
          "  --wait[=schedule]         Wait until every process signalled has ended; a schedule\n"
          "                            such as 30/KILL/5 sends KILL to those left after 30 seconds.\n"
          "  --outcome                 With --wait, tell how each process ended.\n"
          "  --json                    Tell what was done as one JSON document.\n"
          "  --help                    Print this text.\n",
          stdout);
    finish(0);
}

// Takes every long option of kill (--wait, --outcome, --json) out of the argument vector into
// *state, but for the signal text of -s or -n (the last wait option counts); *argc becomes the
// count of what remains.
void take_kill_long_options(int *argc, char **argv, RunState *state)
{
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        bool signal_text = kept == 2 && (strcmp(argv[1], "-s") == 0 || strcmp(argv[1], "-n") == 0);
        if (!signal_text && is_wait_option(argv[i])) {
            if (!read_wait_option(argv[i], &state->wait_schedule))
                show_kill_usage();
            state->wait_given = true;
        } else if (!signal_text && strcmp(argv[i], "--outcome") == 0) {
            state->outcome_given = true;
        } else if (!signal_text && strcmp(argv[i], "--json") == 0) {
            state->json_given = true;
        } else if (!signal_text && strcmp(argv[i], "--help") == 0) {
            show_kill_help();
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
}

// A process ID as given: its text, and whether it is one; the number, and the identity where
// PID:INODE gave one.
struct Target {
    const char *text;
    bool valid;
    int32_t pid;
    bool identified;
    uint64_t identity;
};

// Reads each ID text (or PID:INODE) once, into targets (count entries). An empty text is no
// process ID: taken as 0 it would signal the caller's group.
void read_targets(char **texts, int count, Target *targets)
{
    for (int i = 0; i < count; ++i) {
        Target &t = targets[i];
        t = {texts[i], false, 0, false, 0};
        bool colon = strchr(t.text, ':') != nullptr;
        t.identified = colon && parse_pid_inode(t.text, &t.pid, &t.identity);
        t.valid = t.identified || (!colon && whole_number(t.text, 10, &t.pid));
    }
}

// Ends the program with the message for an ID text that is none.
[[noreturn]] void garbage(const Target &t)
{
    fprintf(stderr, "ERROR: garbage process ID \"%s\".\n", Masked(t.text).text);
    show_kill_usage();
}

// Before anything is sent: where one of the IDs is PID:INODE, the kernel must give identities
// (asked once).
void check_identities(const Target *targets, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        if (!targets[i].identified)
            continue;
        if (identities_available())
            return;
        fprintf(stderr, "ERROR: process IDs with an inode need Linux 6.9 or later (\"%s\").\n",
                Masked(targets[i].text).text);
        show_kill_usage();
    }
}

// Records in the run's record index what a send to t did: sent, or the error in errno; the
// identity is the one given, or the one of the descriptor it went through.
void record_send(Run &run, int32_t index, const Target &t, bool sent, int pidfd)
{
    int error = errno;
    ProcessRecord *p = &run.records.list[index];
    p->identified = t.identified || identity_of(pidfd, &p->identity);
    if (t.identified)
        p->identity = t.identity;
    // A process not found was never seen, so it is not told as ended.
    p->result = sent ? RESULT_DONE : RESULT_FAILED;
    p->error = sent ? 0 : error;
}

// Sends signal to the process of t: through a descriptor whose identity is checked where one
// was given, else with kill. False when the send failed (errno set).
bool send_to(const Target &t, int signal, int *pidfd)
{
    *pidfd = -1;
    if (!t.identified)
        return kill(t.pid, signal) == 0;
    Exact p = {t.pid, -1, -1, true, t.identity};
    bool sent = signal_exactly(&p, signal) == 0;
    int error = errno;
    *pidfd = p.pidfd;
    p.pidfd = -1;
    release_exact(&p);
    errno = error;
    return sent;
}

// Sends signal to the process of t (and CONT where it is stopped) and watches it until it ends,
// its record being index; false when the send failed.
bool send_and_watch(Run &run, int32_t index, const Target &t, int signal)
{
    Exact p = {t.pid, -1, -1, t.identified, t.identity};
    ProcessRecord *record = &run.records.list[index];
    bool sent = signal_and_continue(&p, signal, &record->continued) == 0;
    record_send(run, index, t, sent, p.pidfd);
    if (sent) {
        watch_process(run, index, p.pidfd, p.anchor);
        p.pidfd = -1;
    }
    release_exact(&p);
    return sent;
}

// A record for each target, in the order given, but for those marked repeated (where not
// nullptr): their indexes, -1 for a repeated one.
int32_t *keep_targets(Run &run, const Target *targets, int count, const bool *repeated)
{
    int32_t *index = (int32_t *)allocate(sizeof(int32_t) * (size_t)count);
    for (int i = 0; i < count; ++i) {
        index[i] = -1;
        if (repeated != nullptr && repeated[i])
            continue;
        ProcessRecord p;
        p.pid = targets[i].pid;
        p.waited = waiting(run.state);
        char who[16];
        snprintf(who, sizeof who, "%d", p.pid);
        p.who = copy_text(who);
        index[i] = keep_record(run, p);
    }
    return index;
}

// A target's key for finding repeats: a plain ID and one with an identity name different
// processes until the identity is checked; the later of equal keys comes first.
struct Key {
    int32_t pid;
    bool identified;
    uint64_t identity;
    int index;
};

bool same_key(const Key &x, const Key &y)
{
    return x.pid == y.pid && x.identified == y.identified && x.identity == y.identity;
}

int compare_keys(const void *a, const void *b)
{
    const Key &x = *(const Key *)a, &y = *(const Key *)b;
    if (x.pid != y.pid)
        return x.pid < y.pid ? -1 : 1;
    if (x.identified != y.identified)
        return x.identified ? 1 : -1;
    if (x.identity != y.identity)
        return x.identity < y.identity ? -1 : 1;
    return y.index - x.index;
}

// Marks in repeated each target that a later one names too (the same number, and the same
// identity or none): the later (acted on first) stands for it.
void mark_repeated(const Target *targets, int count, bool *repeated)
{
    Key *keys = (Key *)allocate(sizeof(Key) * (size_t)count);
    for (int i = 0; i < count; ++i)
        keys[i] = {targets[i].pid, targets[i].identified, targets[i].identified ? targets[i].identity : 0, i};
    // The C library's sort: kill's text stays small.
    qsort(keys, (size_t)count, sizeof(Key), compare_keys);
    for (int k = 0; k < count; ++k)
        repeated[keys[k].index] = k > 0 && same_key(keys[k], keys[k - 1]);
    free(keys);
}

// Sends signal to each target, last first, and waits for them by the schedule; never returns.
// Nothing is sent unless every ID can be waited for; IDs that name the same process as written
// (the same number, and the same identity or none) are signalled and waited for once.
[[noreturn]] void send_waiting(const RunState &state, const Target *targets, int count)
{
    int32_t self = getpid();
    for (int i = count - 1; i >= 0; --i) {
        if (!targets[i].valid)
            garbage(targets[i]);
        if (targets[i].pid <= 0) {
            fprintf(stderr, "ERROR: --wait takes process IDs above 0, not \"%s\".\n", Masked(targets[i].text).text);
            show_kill_usage();
        }
        if (targets[i].pid == self) {
            fputs("ERROR: --wait cannot wait for this process itself.\n", stderr);
            show_kill_usage();
        }
    }
    check_identities(targets, count);
    Run run(state);
    begin_run(run);
    bool *repeated = (bool *)allocate((size_t)count);
    mark_repeated(targets, count, repeated);
    int32_t *index = keep_targets(run, targets, count, repeated);
    int status = 0;
    for (int i = count - 1; i >= 0; --i)
        if (!repeated[i] && !send_and_watch(run, index[i], targets[i], state.action_value))
            status = 1;
    status |= wait_for_processes(run);
    finish(end_run(run, status));
}

// Sends signal to each target, last first, and writes the JSON document, the processes in the
// order given; never returns. Every ID is checked before anything is sent, so that a garbage
// ID leaves no signal untold.
[[noreturn]] void send_reported(const RunState &state, const Target *targets, int count)
{
    for (int i = 0; i < count; ++i)
        if (!targets[i].valid)
            garbage(targets[i]);
    Run run(state);
    int32_t *index = keep_targets(run, targets, count, nullptr);
    begin_run(run);
    int status = 0;
    for (int i = count - 1; i >= 0; --i) {
        int pidfd;
        bool sent = send_to(targets[i], state.action_value, &pidfd);
        record_send(run, index[i], targets[i], sent, pidfd);
        if (pidfd >= 0)
            close(pidfd);
        status |= sent ? 0 : 1;
    }
    finish(end_run(run, status));
}

// Answers kill -l and kill -L, with what follows them, as the reporter writes them; never
// returns.
[[noreturn]] void answer_list(const RunState &state, int argc, char **argv)
{
    if (strcmp(argv[1], "-L") == 0 && argc != 2)
        show_kill_usage();
    if (argc == 2) {
        state.reporter->signals(argv[1][1] == 'L');
        finish(0);
    }
    // The document names one signal.
    if (argc > 128 || argv[2][0] == '-' || (state.json_given && argc != 3))
        show_kill_usage();
    finish(state.reporter->named_signals(argc - 2, argv + 2));
}

// Answers the requests that send nothing (version, lists, conversions) and ends the program
// there; otherwise reads the signal, and where the process-ID texts begin into *ids_from.
int read_signal_arguments(const RunState &state, int argc, char **argv, int *ids_from)
{
    const char *first = argv[1];
    if (strcmp(first, "-V") == 0 || strcmp(first, "--version") == 0) {
        if (state.json_given) // the version line has no document
            show_kill_usage();
        print_version_line(PERSONA_KILL);
        finish(0);
    }
    const char *signal_text = nullptr;
    *ids_from = 2;
    if (first[0] != '-') {
        *ids_from = 1;
    } else if (strcmp(first, "-l") == 0 || strcmp(first, "-L") == 0) {
        answer_list(state, argc, argv);
    } else if (first[1] == '-') {
        if (first[2] != '\0')
            show_kill_usage();
    } else if (strcmp(first, "-s") == 0 || strcmp(first, "-n") == 0) {
        if (argc < 3)
            show_kill_usage();
        signal_text = argv[2];
        *ids_from = 3;
    } else {
        signal_text = first + 1;
    }
    if (signal_text == nullptr)
        return SIGTERM;
    // "--" right after the signal ends the options, so that a negative ID is a process group.
    if (*ids_from < argc && strcmp(argv[*ids_from], "--") == 0)
        ++*ids_from;
    int signal = signal_name_to_number(signal_text);
    if (signal < 0) {
        fprintf(stderr, "ERROR: unknown signal name \"%s\".\n", Masked(signal_text).text);
        show_kill_usage();
    }
    return signal;
}

} // namespace

void run_kill(int argc, char **argv)
{
    RunState state = {};
    state.personality = PERSONA_KILL;
    state.self_pid = getpid();
    take_kill_long_options(&argc, argv, &state);
    state.reporter = state.json_given ? &document_reporter : &line_reporter;
    // The outcome is told only of processes waited for.
    if (argc < 2 || (state.outcome_given && !state.wait_given))
        show_kill_usage();
    const char *first = argv[1];
    // With a wait option only a command line that sends is left to read.
    if (state.wait_given && (strcmp(first, "-V") == 0 || strcmp(first, "--version") == 0 || strcmp(first, "-l") == 0 ||
                             strcmp(first, "-L") == 0))
        show_kill_usage();
    int ids_from;
    state.action = ACTION_SIGNAL;
    state.action_value = read_signal_arguments(state, argc, argv, &ids_from);
    if (ids_from >= argc)
        show_kill_usage();
    int count = argc - ids_from;
    // Most command lines give a few IDs: no allocation for them.
    Target few[16];
    Target *targets = count <= 16 ? few : (Target *)allocate(sizeof(Target) * (size_t)count);
    read_targets(argv + ids_from, count, targets);
    if (state.wait_given)
        send_waiting(state, targets, count);
    check_identities(targets, count);
    if (state.json_given)
        send_reported(state, targets, count);
    int status = 0;
    for (int i = count - 1; i >= 0; --i) {
        if (!targets[i].valid)
            garbage(targets[i]);
        int pidfd;
        if (!send_to(targets[i], state.action_value, &pidfd))
            status = 1;
        if (pidfd >= 0)
            close(pidfd);
    }
    finish(status);
}
