// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory report: used and free memory and swap, of the machine or of the caller's control
// group, in a chosen unit, as a table or as JSON, once or at an interval.
#include "detail_rows.h"
#include "figures.h"
#include "pressure_rows.h"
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
    bool low_high, old, totals;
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

// What the rows of --detail are read with, for the report of m.
DetailContext detail_context(const kelpa_cgroup *group, const kelpa_memory &m, uint64_t available)
{
    return {group, m.main_total, available, unit_shift};
}

// The report as one JSON array on one line: an object per row, and what is available (in KiB,
// or KELPA_NOT_KNOWN) in the Mem row; then the objects of --detail and --pressure, where given.
void print_json_report(const kelpa_memory &m, Layout layout, uint64_t available, const DetailContext *detail,
                       const PressureSources *pressure)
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
    if (detail != nullptr && !print_detail_json_rows(*detail))
        figure_missing = true;
    if (pressure != nullptr && !print_pressure_json_row(*pressure))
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

// Writes the reports: one, or one at each interval of delay_usec until report_count are
// written (0: without end).
void report(Layout layout, bool control_group, bool json, bool detail, bool pressure, int32_t delay_usec,
            uint32_t report_count)
{
    // The group and the pressure files are found once; their figures are read at each report.
    static kelpa_cgroup group;
    static PressureSources sources;
    char reason[8192];
    if (control_group && cgroup_memory_group(&group, reason, sizeof reason) != 0)
        no_group_figures(reason);
    if (pressure)
        find_pressure_sources(control_group ? &group : nullptr, &sources);
    for (;;) {
        kelpa_memory figures;
        uint64_t available = KELPA_NOT_KNOWN;
        read_figures(control_group ? &group : nullptr, &figures, &available);
        DetailContext details = detail_context(control_group ? &group : nullptr, figures, available);
        if (json)
            print_json_report(figures, layout, available, detail ? &details : nullptr, pressure ? &sources : nullptr);
        else
            print_report(figures, layout);
        if (detail && !json && !print_detail_rows(details))
            figure_missing = true;
        if (pressure && !json && !print_pressure_rows(sources))
            figure_missing = true;
        if (delay_usec == 0)
            break;
        if (!json)
            putchar('\n');
        check_output(); // the loop ends at the first report that was lost
        if (report_count != 1)
            usleep((useconds_t)delay_usec);
        if (--report_count == 0)
            break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    atexit(check_output);
    bool json = take_long_option(&argc, argv, "--json", "sc") != 0;
    bool pressure = take_long_option(&argc, argv, "--pressure", "sc") != 0;
    bool detail = take_long_option(&argc, argv, "--detail", "sc") != 0;
    bool want_low_high = false, old_layout = false, want_totals = false, control_group = false;
    int32_t delay_usec = 0;
    uint32_t report_count = 0;
    int option;
    while ((option = getopt(argc, argv, "bkmghlotc:s:VC")) != -1) {
        switch (option) {
        case 'b': unit_shift = 0; break;
        case 'k': unit_shift = 10; break;
        case 'm': unit_shift = 20; break;
        case 'g': unit_shift = 30; break;
        case 'h': unit_shift = HUMAN; break;
        case 'l': want_low_high = true; break;
        case 'o': old_layout = true; break;
        case 't': want_totals = true; break;
        case 'C': control_group = true; break;
        case 's': delay_usec = delay_from_seconds(strtod(optarg, nullptr)); break;
        case 'c': report_count = count_from_text(optarg); break;
        case 'V': display_version(); exit(0);
        default: usage();
        }
    }

    report(Layout{want_low_high, old_layout, want_totals}, control_group, json, detail, pressure, delay_usec,
           report_count);
    return figure_missing ? 1 : 0;
}
