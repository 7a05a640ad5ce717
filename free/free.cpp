// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory report: used and free memory and swap, of the machine or of the caller's control
// group, in a chosen unit, as a table or as JSON, once or at an interval.
#include "account_rows.h"
#include "detail_rows.h"
#include "figures.h"
#include "metrics.h"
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

void usage_text(FILE *out)
{
    fputs("usage: free [-b|-k|-m|-g] [-l] [-o] [-t] [-s delay] [-c count] [-V]\n"
          "  -b,-k,-m,-g show output in bytes, KB, MB, or GB\n"
          "  -l show detailed low and high memory statistics\n"
          "  -o use old format (no -/+buffers/cache line)\n"
          "  -t display total for RAM + swap\n"
          "  -s update every [delay] seconds\n"
          "  -c update [count] times\n"
          "  -V display version information and exit\n",
          out);
}

[[noreturn]] void usage()
{
    usage_text(stderr);
    exit(1);
}

// --help: the usage text and the options it does not show, on standard output.
[[noreturn]] void help()
{
    usage_text(stdout);
    fputs("\nMore options:\n"
          "  -h               show each figure in its own unit (B, Ki, Mi, Gi, Ti, Pi)\n"
          "  -C               report the memory of the control group free runs in\n"
          "  --json           print each report as one JSON document\n"
          "  --detail         add a row for each kind of memory kept outside the page cache\n"
          "  --account        show where every byte of the memory went, in parts that add up\n"
          "  --pressure       add the memory pressure and the OOM kills\n"
          "  --cgroup=PATH    report the control group PATH, and what its processes cost\n"
          "  --tree=PID       add what process PID and its descendants cost\n"
          "  --prometheus     print each report in the Prometheus text format\n"
          "  --textfile=FILE  write that text to FILE atomically, at each report\n"
          "  --help           print this text\n",
          stdout);
    exit(0);
}

// Seconds as microseconds, truncated toward zero: a positive delay whole (saturated to 64 bits),
// a negative one saturated to 32 bits, as usleep has always been given it; not-a-number is 0.
int64_t delay_from_seconds(double seconds)
{
    double usec = seconds * 1000000.0;
    if (isnan(usec))
        return 0;
    if (usec >= 9223372036854775807.0)
        return INT64_MAX;
    if (usec <= -2147483648.0)
        return INT32_MIN;
    return (int64_t)usec;
}

// Sleeps for a delay of usec microseconds: a positive one for its whole length, in sleeps that
// usleep takes; a negative one handed to usleep as it is, which takes it as unsigned.
void sleep_for(int64_t usec)
{
    if (usec < 0) {
        usleep((useconds_t)(int32_t)usec);
        return;
    }
    for (int64_t left = usec; left > 0; left -= INT32_MAX)
        usleep((useconds_t)(left < INT32_MAX ? left : INT32_MAX));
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
    bool json = false, detail = false, pressure = false, account = false, prometheus = false;
    const char *textfile = nullptr;   // --textfile=FILE, or nullptr
    bool own_group = false;           // -C
    const char *group_path = nullptr; // --cgroup=PATH, or nullptr
    int32_t tree_root = 0;            // --tree=PID, or 0
    int64_t delay_usec = 0;
    uint32_t report_count = 0;
};

// The rows that follow a report's own (those of --detail, --cgroup or --tree, and --pressure),
// as its request asks for them.
struct Extras {
    const DetailContext *detail;
    const ProcessUnit *processes;
    const PressureSources *pressure;
};

// The report's rows as JSON objects: an object per row, and what is available (in KiB, or
// KELPA_NOT_KNOWN) in the Mem row.
void print_json_rows(const kelpa_memory &m, Layout layout, uint64_t available)
{
    Row rows[6];
    int count = report_rows(m, layout, rows);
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
}

// The rows that follow a report's own (those of --detail, --cgroup or --tree, and --pressure), as
// text rows or as the document's objects (first: no object stands before them).
void print_extras(const Extras &extras, bool json, bool first)
{
    bool all_had = true;
    if (extras.detail != nullptr)
        all_had &= json ? print_detail_json_rows(*extras.detail) : print_detail_rows(*extras.detail);
    if (extras.processes != nullptr) {
        all_had &= json ? print_process_json_row(*extras.processes, first) : print_process_row(*extras.processes);
        first = false;
    }
    if (extras.pressure != nullptr)
        all_had &= json ? print_pressure_json_row(*extras.pressure, first) : print_pressure_rows(*extras.pressure);
    if (!all_had)
        figure_missing = true;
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
// available. A failure ends the program with its message (no report is made of figures that were
// not read), but for a group whose processes are reported all the same (rows_optional): its
// reason is told and false given back.
bool read_figures(const kelpa_cgroup *group, unsigned shown, bool rows_optional, kelpa_memory *figures,
                  uint64_t *available)
{
    char reason[8192];
    if (group == nullptr) {
        if (meminfo_shown_reason(figures, available, (int)shown, reason, sizeof reason) == 0)
            return true;
        fprintf(stderr, "free: %s\n", reason);
        if (!rows_optional)
            exit(1);
        figure_missing = true;
        return false;
    }
    if (cgroup_memory_figures(group, figures, available, reason, sizeof reason) == 0)
        return true;
    if (!rows_optional)
        no_group_figures(reason);
    fprintf(stderr, "free: no memory figures for this control group: %s\n", reason);
    figure_missing = true;
    return false;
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

// One report of the figures, in the table or the document, and the rows that follow.
void machine_or_group_report(const Request &request, const kelpa_cgroup *group, unsigned shown, const ProcessUnit *unit,
                             const PressureSources *sources)
{
    kelpa_memory figures;
    uint64_t available = KELPA_NOT_KNOWN;
    // A group without memory figures still has its processes to tell of.
    bool rows = read_figures(group, shown, unit != nullptr && group != nullptr, &figures, &available);
    DetailContext details = {group, figures.main_total, available, unit_shift};
    Extras extras = {request.detail && rows ? &details : nullptr, unit, request.pressure ? sources : nullptr};
    if (request.json) {
        putchar('[');
        if (rows)
            print_json_rows(figures, request.layout, available);
        print_extras(extras, true, !rows);
        fputs("]\n", stdout);
    } else {
        if (rows)
            print_report(figures, request.layout);
        print_extras(extras, false, !rows);
    }
}

// One report of where the memory went, in the table or the document, and the rows that follow.
// An account that cannot be read at all refuses the report, but for a group whose processes
// are told all the same.
void account_report(const Request &request, const kelpa_cgroup *group, const ProcessUnit *unit,
                    const PressureSources *sources)
{
    bool all_had = true;
    bool rows = print_account({group, unit_shift}, request.json, request.json ? "[" : "", &all_had);
    if (!rows && unit == nullptr)
        exit(1);
    if (!rows && request.json)
        putchar('[');
    if (!rows || !all_had)
        figure_missing = true;
    print_extras({nullptr, unit, request.pressure ? sources : nullptr}, request.json, !rows);
    if (request.json)
        fputs("]\n", stdout);
}

// The report in the Prometheus text, into out: every family the request asks for, each sample
// with the labels of its scope, and the count of the figures left out. That count.
int print_metrics(FILE *out, const Request &request, const kelpa_cgroup *group, unsigned shown, const ProcessUnit *unit,
                  const PressureSources *sources)
{
    char root[16];
    snprintf(root, sizeof root, "%d", request.tree_root);
    Exposition e = {out, {"scope", "machine"}, 1};
    if (request.tree_root != 0)
        e = {out, {"scope", "tree", "unit", root}, 2};
    else if (request.group_path != nullptr)
        e = {out, {"scope", "cgroup", "unit", request.group_path}, 2};
    else if (request.own_group)
        e = {out, {"scope", "container"}, 1};
    kelpa_memory figures;
    uint64_t available = KELPA_NOT_KNOWN;
    bool rows = read_figures(group, shown, true, &figures, &available);
    if (rows)
        print_memory_metrics(e, figures, request.layout.low_high, available);
    else
        ++e.errors;
    DetailContext details = {group, figures.main_total, available, 0};
    if (request.detail && rows)
        print_detail_metrics(details, e);
    if (request.account)
        print_account_metrics({group, 0}, e);
    if (unit != nullptr)
        print_process_metrics(*unit, e);
    if (request.pressure)
        print_pressure_metrics(*sources, e);
    char errors[16];
    snprintf(errors, sizeof errors, "%d", e.errors);
    family(e, "kelpa_free_report_errors", "gauge", "Figures of this report that could not be read.");
    sample(e, "kelpa_free_report_errors", errors);
    return e.errors;
}

// One report in the Prometheus text: on standard output, followed by an empty line where reports
// repeat, or written whole to the request's file, a failure told (the next report is still
// written).
void metrics_report(const Request &request, const kelpa_cgroup *group, unsigned shown, const ProcessUnit *unit,
                    const PressureSources *sources)
{
    if (request.textfile == nullptr) {
        if (print_metrics(stdout, request, group, shown, unit, sources) != 0)
            figure_missing = true;
        if (request.delay_usec != 0)
            putchar('\n');
        return;
    }
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    if (out == nullptr) {
        fputs("No memory.\n", stderr);
        exit(2);
    }
    if (print_metrics(out, request, group, shown, unit, sources) != 0)
        figure_missing = true;
    fclose(out);
    if (write_file_atomically(request.textfile, text, length) != 0) {
        char path[KELPA_CGROUP_PATH_SIZE];
        snprintf(path, sizeof path, "%s", request.textfile);
        mask_control_characters(path);
        fprintf(stderr, "free: %s: %s\n", path, strerror(errno));
        figure_missing = true;
    }
    free(text);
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
    unsigned shown = (request.layout.low_high ? KELPA_SHOWN_LOW_HIGH : 0) |
                     (request.json || request.detail ? KELPA_SHOWN_AVAILABLE : 0);
    for (;;) {
        if (request.prometheus)
            metrics_report(request, group, shown, processes ? &unit : nullptr, &sources);
        else if (request.account)
            account_report(request, group, processes ? &unit : nullptr, &sources);
        else
            machine_or_group_report(request, group, shown, processes ? &unit : nullptr, &sources);
        if (request.delay_usec == 0)
            break;
        if (!request.json && !request.prometheus)
            putchar('\n');
        check_output(); // the loop ends at the first report that was lost
        if (report_count != 1)
            sleep_for(request.delay_usec);
        if (--report_count == 0)
            break;
    }
}

// Ends the program where /proc shows another PID namespace than this program's: every process ID
// read there would name another process here.
void refuse_foreign_proc()
{
    if (!proc_is_foreign())
        return;
    fputs("free: /proc shows another PID namespace than this program's; mount its own /proc or enter its mount "
          "namespace too\n",
          stderr);
    exit(1);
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
    if (take_long_option(&argc, argv, "--help", "sc") != 0)
        help();
    Request request;
    request.json = take_long_option(&argc, argv, "--json", "sc") != 0;
    request.pressure = take_long_option(&argc, argv, "--pressure", "sc") != 0;
    request.detail = take_long_option(&argc, argv, "--detail", "sc") != 0;
    request.account = take_long_option(&argc, argv, "--account", "sc") != 0;
    request.prometheus = (take_long_option(&argc, argv, "--prometheus", "sc") |
                          take_long_option_value(&argc, argv, "--textfile", "sc", &request.textfile)) != 0;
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
    // One group at a time, and a group or a tree; an account has a total to account for, which
    // a tree has not, and answers another question than the detail's rows.
    if ((request.own_group && request.group_path != nullptr) || (request.group_path != nullptr && tree_text != nullptr) ||
        (request.account && (tree_text != nullptr || request.detail)) || (request.json && request.prometheus))
        usage();
    if (tree_text != nullptr || request.group_path != nullptr)
        refuse_foreign_proc(); // the unit's processes are read under /proc
    if (tree_text != nullptr)
        request.tree_root = tree_root(tree_text);
    report(request);
    return figure_missing ? 1 : 0;
}
