// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The run as one JSON document, written once at its end.
#include "json_report.h"
#include "allocation.h"

#include "kelpa.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

namespace {

ProcessRecord *processes;
int32_t process_count, process_room;
int32_t *missing;
int32_t missing_count, missing_room;
GroupReport group;
int group_empty = -1; // -1: not waited for as a whole

template <typename T> void grow(T **list, int32_t count, int32_t *room)
{
    if (count < *room)
        return;
    *room = *room == 0 ? 16 : *room * 2;
    *list = (T *)reallocate(*list, sizeof(T) * (size_t)*room);
}

void print_text(const char *text)
{
    if (text == nullptr)
        fputs("null", stdout);
    else
        print_json_string(text, strlen(text));
}

// How a process ended: {"exit_status":N}, {"signal":NAME,"core_dumped":B}, or null.
void print_how(const ProcessRecord &p)
{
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
    static constexpr const char *results[] = {"done", "failed", "declined", "listed"};
    printf("{\"pid\":%d,\"inode\":", p.pid);
    if (p.identified)
        printf("%llu", (unsigned long long)p.identity);
    else
        fputs("null", stdout);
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
    print_text(p.error != 0 ? strerror(p.error) : nullptr);
    if (p.waited) {
        printf(",\"ended\":%s,\"how\":", p.ended ? "true" : "false");
        print_how(p);
        fputs(",\"sent\":[", stdout);
        for (uint32_t i = 0; i < p.sent_count; ++i) {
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
        if (p.continued)
            fputs(",\"continued\":true", stdout);
    }
    putchar('}');
}

// The unit of the run: {"kind":..,"path":..,"pid":..,"method":..,"passes":N,"empty":..}.
void print_group()
{
    fputs(",\"group\":{\"kind\":", stdout);
    print_text(group.kind);
    fputs(",\"path\":", stdout);
    print_text(group.path);
    if (group.pid > 0)
        printf(",\"pid\":%d,\"method\":", group.pid);
    else
        fputs(",\"pid\":null,\"method\":", stdout);
    print_text(group.method);
    printf(",\"passes\":%d,\"empty\":%s}", group.passes, group_empty < 0 ? "null" : group_empty ? "true" : "false");
}

void print_processes()
{
    fputs("\"processes\":[", stdout);
    for (int32_t i = 0; i < process_count; ++i) {
        if (i != 0)
            putchar(',');
        print_process(processes[i]);
    }
    putchar(']');
}

} // namespace

int32_t report_process(const ProcessRecord &process)
{
    grow(&processes, process_count, &process_room);
    processes[process_count] = process;
    return process_count++;
}

void discard(ProcessRecord *process)
{
    free(process->terminal);
    free(process->command);
    free(process->cmdline);
    *process = ProcessRecord();
}

ProcessRecord *reported(int32_t index)
{
    return &processes[index];
}

void report_send(int32_t index, int signal, double at, int error)
{
    ProcessRecord *p = &processes[index];
    p->sent = (Send *)reallocate(p->sent, sizeof(Send) * (p->sent_count + 1));
    p->sent[p->sent_count++] = {signal, at, error};
}

void report_continued(int32_t index)
{
    processes[index].continued = true;
}

void report_failed_later(int32_t pid, int error)
{
    for (int32_t i = process_count - 1; i >= 0; --i)
        if (processes[i].pid == pid) {
            processes[i].result = RESULT_FAILED;
            processes[i].error = error;
            return;
        }
}

void report_end(int32_t index, bool known, int status)
{
    ProcessRecord *p = &processes[index];
    p->ended = true;
    p->how_known = known;
    p->status = status;
}

void report_group(const GroupReport &unit)
{
    group = unit;
}

void report_group_empty(bool empty)
{
    group_empty = empty ? 1 : 0;
}

void report_missing(int32_t pid)
{
    grow(&missing, missing_count, &missing_room);
    missing[missing_count++] = pid;
}

void print_signal_json(int signal)
{
    char name[32];
    if (signal == 0 || signal_number_to_name(signal, name, sizeof name) != 0)
        snprintf(name, sizeof name, "%d", signal);
    print_text(name);
}

void print_selection_document(Action action, int value)
{
    static constexpr const char *names[] = {"none", "signal", "priority"};
    printf("{\"version\":1,\"action\":\"%s\",\"signal\":", names[action]);
    if (action == ACTION_SIGNAL)
        print_signal_json(value);
    else
        fputs("null", stdout);
    fputs(",\"priority\":", stdout);
    if (action == ACTION_PRIORITY)
        printf("%d", value);
    else
        fputs("null", stdout);
    putchar(',');
    print_processes();
    fputs(",\"not_found\":[", stdout);
    for (int32_t i = 0; i < missing_count; ++i)
        printf(i == 0 ? "%d" : ",%d", missing[i]);
    putchar(']');
    if (group.kind != nullptr)
        print_group();
    fputs("}\n", stdout);
}

void print_kill_document(int signal)
{
    fputs("{\"version\":1,\"signal\":", stdout);
    print_signal_json(signal);
    putchar(',');
    print_processes();
    fputs("}\n", stdout);
}

namespace {

// Writes "number" and "name" of a signal as JSON members.
void print_signal_members(int signal)
{
    printf("\"number\":%d,\"name\":", signal);
    print_signal_json(signal);
}

} // namespace

void print_signals_document()
{
    fputs("{\"version\":1,\"signals\":[", stdout);
    const char *separator = "{";
    for (int signal = next_signal_number(0); signal > 0; signal = next_signal_number(signal)) {
        fputs(separator, stdout);
        separator = ",{";
        print_signal_members(signal);
        putchar('}');
    }
    fputs("]}\n", stdout);
}

void print_signal_document(int signal)
{
    fputs("{\"version\":1,", stdout);
    print_signal_members(signal);
    fputs("}\n", stdout);
}
