// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory report: used and free memory and swap, of the machine or of the caller's control
// group, in a chosen unit, as a table or as JSON, once or at an interval.
#include "detail_rows.h"
#include "figures.h"
#include "pressure_rows.h"
#include "process_rows.h"
#include "kelpa.h"

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>


namespace {

[[noreturn]] void usage()
{
    fputs("usage: free [-b|-k|-m|-g] [-l] [-o] [-t] [-s delay] [-c count] [-V]\n"
          "  -b,-k,-m,-g show output in bytes, KB, MB, or GB\n"
          "  -l show detailed low and high memory statistics\n"
          "  -o use old format (no -/+buffers/cache line)\n"
          "  -t display total for RAM + swap\n"
          "  -s update every [delay] seconds\n"
          "  -c update [count] times\n"
          "  -V display version information and exit\n",
          stderr);
    exit(1);
}

// Seconds as microseconds, truncated toward zero and saturated to 32 bits; not-a-number is 0.
int32_t delay_from_seconds(double seconds)
{
    double usec = seconds * 1000000.0;
    if (isnan(usec))
        return 0;
    if (usec >= 2147483648.0)
        return INT32_MAX;
    if (usec <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)usec;
}

// A count of at most 32 bits; larger values (and negative ones, which wrap) saturate.
uint32_t count_from_text(const char *text)
{
    unsigned long count = strtoul(text, nullptr, 10);
    return count > UINT32_MAX ? UINT32_MAX : (uint32_t)count;
}

// The unit: a shift from bytes (0, 10, 20 or 30), or HUMAN for each figure in its own unit.
constexpr int HUMAN = -1;
int unit_shift = 10;

Wide kib(uint64_t figure)
{
    return {0, figure};
}

// Writes one figure, right-aligned in a field of (at least) ten characters after a blank.
void print_figure(Wide figure)
{
    char text[figure_text_size];
    if (unit_shift == HUMAN)
        format_human(figure, text);
    else
        format_decimal(scale(figure, unit_shift), text);
    printf(" %10s", text);
}

// The rows a report shows, as the options choose.
struct Layout {
    bool low_high = false, old = false, totals = false;
};

// One row of the report: its label and its figures in KiB, in the columns from the first
// (total) on, or from used on for the buffers/cache row.
struct Row {
    const char *label;
    Wide figures[6];
    int count;
};

constexpr const char *column_names[] = {"total", "used", "free", "shared", "buffers", "cached"};
constexpr const char buffers_cache_label[] = "-/+ buffers/cache:";

// The rows of a report; returns their count (at most 6).
int report_rows(const kelpa_memory &m, Layout layout, Row rows[6])
{
    // Sums are taken wide and differences stop at 0: the kernel's figures are not read
    // atomically and may disagree for a moment.
    Wide buffers_cache = plus(kib(m.main_buffers), kib(m.main_cached));
    int n = 0;
    rows[n++] = {"Mem:",
                 {kib(m.main_total), kib(m.main_used), kib(m.main_free), kib(m.main_shared), kib(m.main_buffers),
                  kib(m.main_cached)},
                 6};
    if (layout.low_high) {
        rows[n++] = {"Low:", {kib(m.low_total), less(kib(m.low_total), kib(m.low_free)), kib(m.low_free)}, 3};
        rows[n++] = {"High:", {kib(m.high_total), less(kib(m.high_total), kib(m.high_free)), kib(m.high_free)}, 3};
    }
    if (!layout.old)
        rows[n++] = {buffers_cache_label,
                     {less(kib(m.main_used), buffers_cache), plus(kib(m.main_free), buffers_cache)}, 2};
    rows[n++] = {"Swap:", {kib(m.swap_total), kib(m.swap_used), kib(m.swap_free)}, 3};
    if (layout.totals)
        rows[n++] = {"Total:",
                     {plus(kib(m.main_total), kib(m.swap_total)), plus(kib(m.main_used), kib(m.swap_used)),
                      plus(kib(m.main_free), kib(m.swap_free))},
                     3};
    return n;
}

void print_report(const kelpa_memory &m, Layout layout)
{
    Row rows[6];
    int count = report_rows(m, layout, rows);
    puts("             total       used       free     shared    buffers     cached");
    for (int r = 0; r < count; ++r) {
        // The buffers/cache label runs into the first two columns.
        if (rows[r].label == buffers_cache_label)
            fputs(rows[r].label, stdout);
        else
            printf("%-7s", rows[r].label);
        for (int i = 0; i < rows[r].count; ++i)
            print_figure(rows[r].figures[i]);
        putchar('\n');
    }
}

// Writes a figure in KiB as a JSON number in the chosen unit (bytes for the human form).
void print_json_figure(Wide figure)
{
    char text[figure_text_size];
    format_decimal(scale(figure, unit_shift == HUMAN ? 0 : unit_shift), text);
    fputs(text, stdout);
}

// Whether a figure of --detail or --pressure could not be had in some report: the run then fails
// at its end.
bool figure_missing;

// What a run reports, as its command line asks.
struct Request {
    Layout layout;
    bool json = false, detail = false, pressure = false;
    bool own_group = false;           // -C
    const char *group_path = nullptr; // --cgroup=PATH, or nullptr
    int32_t tree_root = 0;            // --tree=PID, or 0
    int32_t delay_usec = 0;
    uint32_t report_count = 0;
};

// The rows that follow a report's own (those of --detail, --cgroup or --tree, and --pressure),
// as its request asks for them.
struct Extras {
    const DetailContext *detail;
    const ProcessUnit *processes;
    const PressureSources *pressure;
};

// The report as one JSON array on one line: an object per row, and what is available (in KiB,
// or KELPA_NOT_KNOWN) in the Mem row; then the objects of --detail and --pressure, where given.
void print_json_report(const kelpa_memory &m, Layout layout, uint64_t available, const Extras &extras)
{
    Row rows[6];
    int count = report_rows(m, layout, rows);
    putchar('[');
    for (int r = 0; r < count; ++r) {
        const Row &row = rows[r];
        printf("%s{\"type\":\"%.*s\"", r == 0 ? "" : ",", (int)strlen(row.label) - 1, row.label);
        int first_column = row.count == 2 ? 1 : 0;
        for (int i = 0; i < row.count; ++i) {
            printf(",\"%s\":", column_names[first_column + i]);
            print_json_figure(row.figures[i]);
        }
        if (r == 0) {
            fputs(",\"available\":", stdout);
            if (available == KELPA_NOT_KNOWN)
                fputs("null", stdout);
            else
                print_json_figure(kib(available));
        }
        putchar('}');
    }
    if (extras.detail != nullptr && !print_detail_json_rows(*extras.detail))
        figure_missing = true;
    if (extras.processes != nullptr && !print_process_json_row(*extras.processes))
        figure_missing = true;
    if (extras.pressure != nullptr && !print_pressure_json_row(*extras.pressure))
        figure_missing = true;
    fputs("]\n", stdout);
}

[[noreturn]] void no_group_figures(const char *reason)
{
    fprintf(stderr, "free: no memory figures for this control group: %s\n", reason);
    exit(1);
}

// A report that did not reach standard output makes the run a failure.
void check_output()
{
    if (finish_stdout(program_invocation_short_name) != 0)
        _exit(1);
}

// The figures of the machine, or of the control group where one is given, and what is
// available; a failure ends the program with its message (no report is made of figures that
// were not read).
void read_figures(const kelpa_cgroup *group, kelpa_memory *figures, uint64_t *available)
{
    char reason[8192];
    if (group != nullptr) {
        if (cgroup_memory_figures(group, figures, available, reason, sizeof reason) != 0)
            no_group_figures(reason);
    } else if (meminfo_available_reason(figures, available, reason, sizeof reason) != 0) {
        fprintf(stderr, "free: %s\n", reason);
        exit(1);
    }
}

// The text rows that follow a report's own.
void print_extra_rows(const Extras &extras)
{
    if (extras.detail != nullptr && !print_detail_rows(*extras.detail))
        figure_missing = true;
    if (extras.processes != nullptr && !print_process_row(*extras.processes))
        figure_missing = true;
    if (extras.pressure != nullptr && !print_pressure_rows(*extras.pressure))
        figure_missing = true;
}

// The group a report is of: the caller's own (-C) or the one --cgroup names; nullptr for the
// machine. A failure ends the program with its message.
const kelpa_cgroup *find_group(const Request &request, kelpa_cgroup *group)
{
    char reason[8192];
    if (request.own_group && cgroup_memory_group(group, reason, sizeof reason) != 0)
        no_group_figures(reason);
    if (request.group_path != nullptr && cgroup_resolve_memory(request.group_path, group) != 0) {
        char path[KELPA_CGROUP_PATH_SIZE];
        snprintf(path, sizeof path, "%s", request.group_path);
        mask_control_characters(path);
        fprintf(stderr, "free: %s: no such control group\n", path);
        exit(1);
    }
    return request.own_group || request.group_path != nullptr ? group : nullptr;
}

// Writes the reports: one, or one at each interval until the request's count are written (0:
// without end).
void report(const Request &request)
{
    // The group and the pressure files are found once; their figures are read at each report.
    static kelpa_cgroup found;
    static PressureSources sources;
    const kelpa_cgroup *group = find_group(request, &found);
    if (request.pressure)
        find_pressure_sources(group, request.group_path == nullptr, &sources);
    ProcessUnit unit = {request.group_path != nullptr ? group : nullptr, request.tree_root, unit_shift};
    bool processes = request.group_path != nullptr || request.tree_root != 0;
    uint32_t report_count = request.report_count;
    for (;;) {
        kelpa_memory figures;
        uint64_t available = KELPA_NOT_KNOWN;
        read_figures(group, &figures, &available);
        DetailContext details = {group, figures.main_total, available, unit_shift};
        Extras extras = {request.detail ? &details : nullptr, processes ? &unit : nullptr,
                         request.pressure ? &sources : nullptr};
        if (request.json) {
            print_json_report(figures, request.layout, available, extras);
        } else {
            print_report(figures, request.layout);
            print_extra_rows(extras);
        }
        if (request.delay_usec == 0)
            break;
        if (!request.json)
            putchar('\n');
        check_output(); // the loop ends at the first report that was lost
        if (report_count != 1)
            usleep((useconds_t)request.delay_usec);
        if (--report_count == 0)
            break;
    }
}

// Reads the process ID of --tree: a positive decimal number, else the usage text; one that names
// no process ends the program with its message.
int32_t tree_root(const char *text)
{
    char *end;
    errno = 0;
    long pid = strtol(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || pid <= 0 || pid > INT32_MAX)
        usage();
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld", pid);
    if (access(path, F_OK) != 0) {
        fprintf(stderr, "free: %ld: no such process\n", pid);
        exit(1);
    }
    return (int32_t)pid;
}

} // namespace

int main(int argc, char **argv)
{
    atexit(check_output);
    Request request;
    request.json = take_long_option(&argc, argv, "--json", "sc") != 0;
    request.pressure = take_long_option(&argc, argv, "--pressure", "sc") != 0;
    request.detail = take_long_option(&argc, argv, "--detail", "sc") != 0;
    const char *tree_text = nullptr;
    take_long_option_value(&argc, argv, "--cgroup", "sc", &request.group_path);
    take_long_option_value(&argc, argv, "--tree", "sc", &tree_text);
    int option;
    while ((option = getopt(argc, argv, "bkmghlotc:s:VC")) != -1) {
        switch (option) {
        case 'b': unit_shift = 0; break;
        case 'k': unit_shift = 10; break;
        case 'm': unit_shift = 20; break;
        case 'g': unit_shift = 30; break;
        case 'h': unit_shift = HUMAN; break;
        case 'l': request.layout.low_high = true; break;
        case 'o': request.layout.old = true; break;
        case 't': request.layout.totals = true; break;
        case 'C': request.own_group = true; break;
        case 's': request.delay_usec = delay_from_seconds(strtod(optarg, nullptr)); break;
        case 'c': request.report_count = count_from_text(optarg); break;
        case 'V': display_version(); exit(0);
        default: usage();
        }
    }
    // One group at a time, and a group or a tree.
    if ((request.own_group && request.group_path != nullptr) || (request.group_path != nullptr && tree_text != nullptr))
        usage();
    if (tree_text != nullptr)
        request.tree_root = tree_root(tree_text);
    report(request);
    return figure_missing ? 1 : 0;
}
