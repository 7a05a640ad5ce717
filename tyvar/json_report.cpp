// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The run as one JSON document, written once at its end.
#include "json_report.h"
#include "allocation.h"
#include "candidate.h"
#include "match.h"
#include "names.h"
#include "run.h"

#include "kelpa.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

namespace {

// Declared ahead of its definition because print_how and print_process, which come first, write
// signal names through it.
void print_signal_json(int signal);

void print_text(const char *text)
{
    // A missing text is written as JSON null; any other text becomes a quoted JSON string, its
    // length taken with strlen.
    if (text == nullptr)
        fputs("null", stdout);
    else
        print_json_string(text, strlen(text));
}

// How a process ended: {"exit_status":N}, {"signal":NAME,"core_dumped":B}, or null.
void print_how(const ProcessRecord &p)
{
    // A status that was never read, or one that shows neither an exit nor a killing signal, has no
    // "how" and is written as null.
    if (!p.how_known || (!WIFEXITED(p.status) && !WIFSIGNALED(p.status))) {
        fputs("null", stdout);
    } else if (WIFEXITED(p.status)) {
        printf("{\"exit_status\":%d}", WEXITSTATUS(p.status));
    } else {
        fputs("{\"signal\":", stdout);
        print_signal_json(WTERMSIG(p.status));
        printf(",\"core_dumped\":%s}", WCOREDUMP(p.status) ? "true" : "false");
    }
}

void print_process(const ProcessRecord &p)
{
    // Indexed by p.result, so the order of these words must follow the values of the result kinds.
    static constexpr const char *results[] = {"done", "failed", "declined", "listed"};
    printf("{\"pid\":%d,\"inode\":", p.pid);
    if (p.identified)
        printf("%llu", (unsigned long long)p.identity);
    else
        fputs("null", stdout);
    // User, uid, terminal, command, cmdline and start_time are written only for a described
    // process; otherwise these members are left out rather than set to null.
    if (p.described) {
        fputs(",\"user\":", stdout);
        print_text(user_from_uid(p.uid));
        printf(",\"uid\":%u,\"terminal\":", (unsigned)p.uid);
        print_text(p.terminal);
        fputs(",\"command\":", stdout);
        print_text(p.command);
        fputs(",\"cmdline\":", stdout);
        print_text(p.cmdline);
        fputs(",\"start_time\":", stdout);
        if (p.start_known)
            printf("%.2f", p.start_time);
        else
            fputs("null", stdout);
    }
    printf(",\"result\":\"%s\",\"error\":", results[p.result]);
    // An error of 0 is written as null; any other value as the system's text for it.
    print_text(p.error != 0 ? strerror(p.error) : nullptr);
    // ended, how, sent and continued belong only to processes waited for, so a run without a wait
    // writes none of them.
    if (p.waited) {
        printf(",\"ended\":%s,\"how\":", p.ended ? "true" : "false");
        print_how(p);
        fputs(",\"sent\":[", stdout);
        for (uint32_t i = 0; i < p.sent_count; ++i) {
            // Only the first entry has no leading comma, so an empty list is written as [].
            fputs(i == 0 ? "{\"signal\":" : ",{\"signal\":", stdout);
            print_signal_json(p.sent[i].signal);
            printf(",\"at\":%.3f", p.sent[i].at);
            if (p.sent[i].error != 0) {
                fputs(",\"error\":", stdout);
                print_text(strerror(p.sent[i].error));
            }
            putchar('}');
        }
        putchar(']');
        // continued appears only when true; a reader takes its absence as false.
        if (p.continued)
            fputs(",\"continued\":true", stdout);
    }
    putchar('}');
}

// The unit of the run: {"kind":..,"path":..,"pid":..,"method":..,"passes":N,"empty":..}.
void print_group(const GroupReport &group)
{
    fputs(",\"group\":{\"kind\":", stdout);
    print_text(group.kind);
    fputs(",\"path\":", stdout);
    print_text(group.path);
    // A pid of 0 or below is written as null.
    if (group.pid > 0)
        printf(",\"pid\":%d,\"method\":", group.pid);
    else
        fputs(",\"pid\":null,\"method\":", stdout);
    print_text(group.method);
    // empty has three states: a negative value is unknown (null), 0 is false, and any other value
    // is true.
    printf(",\"passes\":%d,\"empty\":%s}", group.passes, group.empty < 0 ? "null" : group.empty ? "true" : "false");
}

void print_processes(const Records &records)
{
    fputs("\"processes\":[", stdout);
    for (int32_t i = 0; i < records.count; ++i) {
        if (i != 0)
            putchar(',');
        print_process(records.list[i]);
    }
    putchar(']');
}

void print_signal_json(int signal)
{
    char name[32];
    // Signal 0, and any number without a name, is written as its decimal text, still quoted: an
    // unnamed 40 becomes "40".
    if (signal == 0 || signal_number_to_name(signal, name, sizeof name) != 0)
        snprintf(name, sizeof name, "%d", signal);
    print_text(name);
}

void print_selection_document(const Run &run)
{
    static constexpr const char *names[] = {"none", "signal", "priority"};
    const RunState &s = run.state;
    // names is indexed by s.action; the signal and priority members are null unless the action is
    // that kind.
    printf("{\"version\":1,\"action\":\"%s\",\"signal\":", names[s.action]);
    if (s.action == ACTION_SIGNAL)
        print_signal_json(s.action_value);
    else
        fputs("null", stdout);
    fputs(",\"priority\":", stdout);
    if (s.action == ACTION_PRIORITY)
        printf("%d", s.action_value);
    else
        fputs("null", stdout);
    putchar(',');
    print_processes(run.records);
    fputs(",\"not_found\":[", stdout);
    for (int32_t i = 0; i < run.records.missing_count; ++i)
        printf(i == 0 ? "%d" : ",%d", run.records.missing[i]);
    putchar(']');
    // The group member is written only when a unit was set for the run.
    if (run.group.kind != nullptr)
        print_group(run.group);
    fputs("}\n", stdout);
}

void print_kill_document(const Run &run)
{
    fputs("{\"version\":1,\"signal\":", stdout);
    print_signal_json(run.state.action_value);
    putchar(',');
    print_processes(run.records);
    fputs("}\n", stdout);
}

// The description of a candidate, and its line where a prompt needs it (the terminal as the
// document names it).
bool describe(Run &run, Scan &scan, Candidate &c, ProcessRecord *record)
{
    if (!describe_candidate(&c, record, scan.boot))
        return false;
    // The line is built only when some prompt will show it; without prompts, the description alone
    // is enough.
    if (run.state.interactive_count == 0)
        return true;
    char line[PROCESS_LINE_SIZE];
    mask_control_characters(c.name); // the document keeps its own copy
    format_process_line(line, record->terminal != nullptr ? record->terminal : "?", c.owner, c.pid, c.name);
    record->line = copy_text(line);
    return true;
}

void nothing_for(Run &, int32_t)
{
}

void nothing(Run &)
{
}

// Searches from the newest record back, so that where a pid has more than one record, the latest
// is marked; with no match, nothing changes.
void failed_later(Run &run, int32_t pid, int error)
{
    for (int32_t i = run.records.count - 1; i >= 0; --i)
        if (run.records.list[i].pid == pid) {
            run.records.list[i].result = RESULT_FAILED;
            run.records.list[i].error = error;
            return;
        }
}

void finished(Run &run)
{
    // The only place where a run's document is written: every earlier event is kept in the records
    // until now.
    if (run.state.personality == PERSONA_KILL)
        print_kill_document(run);
    else
        print_selection_document(run);
}

// Writes "number" and "name" of a signal as JSON members.
void print_signal_members(int signal)
{
    printf("\"number\":%d,\"name\":", signal);
    print_signal_json(signal);
}

// Writes the document of kill -l and kill -L: every signal kill -l names, in its order.
void print_signals_document()
{
    fputs("{\"version\":1,\"signals\":[", stdout);
    const char *separator = "{";
    // next_signal_number(0) gives the first signal, and the loop stops at the first result that is
    // not above 0.
    for (int signal = next_signal_number(0); signal > 0; signal = next_signal_number(signal)) {
        fputs(separator, stdout);
        separator = ",{";
        print_signal_members(signal);
        putchar('}');
    }
    fputs("]}\n", stdout);
}

// Writes the document of kill -l SIGNAL: the signal's number and name.
void print_signal_document(int signal)
{
    fputs("{\"version\":1,", stdout);
    print_signal_members(signal);
    fputs("}\n", stdout);
}

// -l and -L give the same document, so the flag is ignored.
void signals(bool)
{
    print_signals_document();
}

// The signal the one text names, as a number, a name or an exit status.
int named_signals(int, char **texts)
{
    // A negative number means the text names no signal; this ends with status 1 and writes no
    // document.
    int signal = given_signal_number(texts[0]);
    if (signal < 0) {
        fprintf(stderr, "ERROR: unknown signal \"%s\".\n", Masked(texts[0]).text);
        return 1;
    }
    print_signal_document(signal);
    return 0;
}

} // namespace

// Apart from describe, failed_later, finished and the two list answers, every event does nothing:
// during the run, nothing is written to standard output.
const Reporter document_reporter = {.describe = describe, .prompt_ended = nothing, .selected = nothing_for,
    .sent = nothing_for, .ended = nothing_for, .left = nothing_for, .left_member = nothing_for,
    .failed_later = failed_later, .missing = nothing_for, .finished = finished, .signals = signals,
    .named_signals = named_signals};
