// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The lines about the processes, written as the run goes.
#include "process_lines.h"
#include "allocation.h"
#include "candidate.h"
#include "outcome.h"
#include "run.h"

#include "kelpa.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

// A failed action on the process of line: the line and the system's message for error, on
// standard error.
void report_failure(const char *line, int error)
{
    fprintf(stderr, "%s   ", line);
    errno = error;
    perror("");
}

void report_acted(const char *line)
{
    fputs(line, stdout);
    putchar('\n');
}

void report_still_running(const char *line)
{
    fprintf(stderr, "%s   still running\n", line);
}

// Reads the process line where -v, -w or a prompt needs it, and the name the line of its end
// gives it where --outcome asks for that line.
bool describe(Run &run, Scan &, Candidate &c, ProcessRecord *record)
{
    const RunState &s = run.state;
    if (s.outcome_given) {
        char name[32], who[64];
        snprintf(name, sizeof name, "%.16s", c.name);
        mask_control_characters(name);
        snprintf(who, sizeof who, "%d (%s)", c.pid, name);
        record->who = copy_text(who);
    }
    if (s.interactive_count == 0 && s.verbose_count == 0 && s.warn_count == 0)
        return true;
    char line[PROCESS_LINE_SIZE];
    if (!process_line(&c, line))
        return false;
    record->line = copy_text(line);
    return true;
}

void prompt_ended(Run &)
{
    putchar('\n');
}

// What the options ask for about a process acted on: its failure (-w; -v too, so that a failure
// is never told as done), its line (-v) or its ID (-n).
void selected(Run &run, int32_t index)
{
    const RunState &s = run.state;
    const ProcessRecord &p = run.records.list[index];
    if (p.error != 0 && (s.warn_count != 0 || (s.verbose_count != 0 && s.action != ACTION_NONE)))
        report_failure(p.line, p.error);
    else if (s.interactive_count == 0 && s.verbose_count != 0)
        report_acted(p.line);
    else if (s.interactive_count == 0 && s.noaction_count != 0 && (!s.inode_given || p.identified))
        printf(s.inode_given ? "%d:%llu\n" : "%d\n", p.pid, (unsigned long long)p.identity);
}

void sent(Run &run, int32_t index)
{
    const RunState &s = run.state;
    const ProcessRecord &p = run.records.list[index];
    int error = p.sent[p.sent_count - 1].error;
    if (error == 0 && s.verbose_count != 0)
        report_acted(p.line);
    else if (error != 0 && (s.warn_count != 0 || s.verbose_count != 0))
        report_failure(p.line, error);
}

void ended(Run &run, int32_t index)
{
    if (!run.state.outcome_given)
        return;
    const ProcessRecord &p = run.records.list[index];
    char line[PROCESS_LINE_SIZE + 64];
    format_outcome(line, sizeof line, p.who, p.how_known, p.status);
    puts(line);
    flush_stdout();
}

void left(Run &run, int32_t index)
{
    if (run.state.warn_count != 0)
        report_still_running(run.records.list[index].line);
}

void left_member(Run &run, int32_t pid)
{
    char line[PROCESS_LINE_SIZE];
    if (run.state.warn_count != 0 && process_line_of(pid, line)) // else it has just ended
        report_still_running(line);
}

void failed_later(Run &run, int32_t pid, int error)
{
    char line[PROCESS_LINE_SIZE];
    if ((run.state.warn_count != 0 || run.state.verbose_count != 0) && process_line_of(pid, line))
        report_failure(line, error);
}

void missing(Run &run, int32_t pid)
{
    if (run.state.warn_count != 0)
        printf("WARNING: process %d could not be found.", pid);
}

void finished(Run &)
{
}

void signals(bool table)
{
    if (table)
        pretty_print_signals();
    else
        unix_print_signals();
}

int named_signals(int count, char **texts)
{
    return print_given_signals(count, texts, 80);
}

} // namespace

Reply ask_about(const char *line)
{
    fprintf(stderr, "%s   ? ", line);
    char reply[7];
    if (fgets(reply, sizeof reply, stdin) == nullptr)
        return REPLY_ENDED;
    // One line answers one prompt: the rest of it is read and dropped.
    if (strchr(reply, '\n') == nullptr)
        for (int c = getchar(); c != '\n' && c != EOF; c = getchar()) {
        }
    return reply[0] == 'y' || reply[0] == 'Y' ? REPLY_YES : REPLY_NO;
}

const Reporter line_reporter = {.describe = describe, .prompt_ended = prompt_ended, .selected = selected,
    .sent = sent, .ended = ended, .left = left, .left_member = left_member, .failed_later = failed_later,
    .missing = missing, .finished = finished, .signals = signals, .named_signals = named_signals};
