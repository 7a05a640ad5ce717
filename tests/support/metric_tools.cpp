// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The Prometheus text read by the client library for Python, and checked by promtool.
#include "metric_tools.h"
#include "harness.h"

#include <unistd.h>

namespace {

constexpr char python[] = "/usr/bin/python3";
constexpr char promtool[] = "/usr/bin/promtool";

// Reads the text with the client library and compares it with the document. Figures within
// two seconds where they are clocks read at two moments.
constexpr char compare[] = R"py(
import json, sys
from prometheus_client.parser import text_string_to_metric_families
program, text, wanted, live = sys.argv[1], open(sys.argv[2]).read(), sys.argv[4], sys.argv[5] == "live"
documents = [json.loads(line) for line in open(sys.argv[3]).read().split("\n") if line]
document = documents[0]
if program == "free":  # several documents of one report: their rows together, the first of each kind
    document = [row for d in documents for row in d]
wanted = dict(pair.split("=", 1) for pair in wanted.split(","))
samples, seen, problems = {}, set(), []
for family in text_string_to_metric_families(text):
    if family.name in seen:
        problems.append("family given twice: " + family.name)
    seen.add(family.name)
    for s in family.samples:
        labels = dict(s.labels)
        for key, value in wanted.items():
            if labels.get(key) != value:
                problems.append("%s %s: %s is not %s" % (s.name, labels, key, value))
        if s.timestamp is not None:
            problems.append("%s has a timestamp" % s.name)
        extra = tuple(sorted((k, v) for k, v in labels.items() if k not in wanted))
        samples[(s.name, extra)] = s.value
used = set()
def expect(name, value, slack=0, **labels):
    key = (name, tuple(sorted(labels.items())))
    used.add(key)
    if value is None:
        if key in samples:
            problems.append("%s %s: given, but the document has null" % key)
        return
    if key not in samples:
        problems.append("%s %s: missing (document: %s)" % (key[0], labels, value))
    elif abs(samples[key] - value) > slack + 1e-9 * abs(value):
        problems.append("%s %s: %s, the document %s" % (key[0], labels, samples[key], value))
def pressure(resource, p):
    for kind in ("some", "full"):
        line = p.get(kind) if p else None
        if line is None:
            continue
        # Live figures move between the two reports.
        expect("kelpa_pressure_stalled_seconds_total", line["total"] / 1e6, 5 if live else 0, resource=resource, kind=kind)
        for window in ("10", "60", "300"):
            expect("kelpa_pressure_ratio", line["avg" + window] / 100, 0.1 if live else 0, resource=resource, kind=kind,
                   window=window + "s")
if program == "free":
    rows = {}
    for row in document:
        rows.setdefault(row["type"], row)
    for kind, prefix in (("Mem", "kelpa_memory_"), ("Swap", "kelpa_swap_")):
        if kind in rows:
            for key in ("total", "used", "free", "shared", "buffers", "cached", "available"):
                if key in rows[kind]:
                    # A live machine's memory moves between two reports.
                    expect(prefix + key + "_bytes", rows[kind][key], 64 << 20 if live else 0)
    for kind in ("Low", "High"):
        if kind in rows:
            for key in ("total", "free"):
                expect("kelpa_memory_%s_%s_bytes" % (kind.lower(), key), rows[kind][key])
    for kind, row in rows.items():
        if "error" in row:
            continue
        if kind == "Available":
            expect("kelpa_memory_available_with_arc_bytes", row["available"])
        elif kind == "ZFS ARC":
            for key in ("size", "shrinkable", "min", "max"):
                expect("kelpa_zfs_arc_%s_bytes" % key, row[key])
        elif kind == "zswap":
            for key in ("stored", "pool"):
                expect("kelpa_zswap_%s_bytes" % key, row[key])
        elif kind.startswith("zram"):
            for key in ("stored", "used", "limit"):
                if key in row:
                    expect("kelpa_zram_%s_bytes" % key, row[key], device=kind)
        elif kind.startswith("Huge "):
            size = str(int(kind[5:-1]) * 1024)
            for key in ("total", "used", "reserved", "surplus"):
                expect("kelpa_hugepages_%s_bytes" % key, row[key], page_size_bytes=size)
        elif kind == "Account":
            for part in row["parts"]:
                if "value" in part:
                    expect("kelpa_memory_part_bytes", part["value"], part=part["part"])
            expect("kelpa_memory_unaccounted_bytes", row["unaccounted"])
        elif kind == "Processes":
            expect("kelpa_processes", row["count"])
            for key in ("rss", "pss", "uss", "swap"):
                # A process's proportional share moves as other processes map its pages.
                expect("kelpa_processes_%s_bytes" % key, row[key], row[key] / 20 + 65536 if live else 0)
            expect("kelpa_processes_unreadable", row["unreadable"])
        elif kind == "Pressure":
            p = {kind: {k: row["%s_%s" % (kind, k)] for k in ("avg10", "avg60", "avg300", "total")}
                 for kind in ("some", "full") if row["%s_avg10" % kind] is not None}
            pressure("memory", p)
            expect("kelpa_oom_kills_total", row["oom_kills"])
    used.add(("kelpa_free_report_errors", ()))
else:
    d = document
    expect("kelpa_boot_time_seconds", d["boot_time"], slack=2)
    expect("kelpa_uptime_seconds", d["uptime_seconds"], slack=2)
    expect("kelpa_awake_seconds", d["awake_seconds"], slack=2)
    expect("kelpa_suspended_seconds", d["suspended_seconds"], slack=2)
    for window in ("1", "5", "15"):
        expect("kelpa_load" + window, d["load_%sm" % window])
    expect("kelpa_users", d["users"])
    if "cpus" in d and d["cpus"] is not None:
        expect("kelpa_usable_cpus", d["cpus"]["usable"])
    else:
        used.add(("kelpa_usable_cpus", ()))
    if d["boot_id"] is not None:
        expect("kelpa_boot_info", 1, boot_id=d["boot_id"])
    for resource, p in (d.get("pressure") or {}).items():
        pressure(resource, p)
    used.add(("kelpa_uptime_report_errors", ()))
for key in samples:
    if key not in used:
        problems.append("%s %s: not in the document" % (key[0], dict(key[1])))
print("\n".join(problems))
)py";

// Both the -c and the script come in args; with no input option, standard input is /dev/null.
RunResult run_python(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{python};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(python, argv);
}

} // namespace

std::string client_missing()
{
    if (access(python, X_OK) != 0)
        return "no /usr/bin/python3 here";
    RunResult r = run_python({"-c", "import prometheus_client"});
    return r.status == 0 ? "" : "python3-prometheus-client is not installed: " + r.err;
}

std::string promtool_missing()
{
    return access(promtool, X_OK) == 0 ? "" : "promtool is not installed (Debian's prometheus)";
}

std::string metric_differences(const std::string &program, const std::string &text, const std::string &document,
                               const std::string &labels, bool live)
{
    std::string dir = temp_dir();
    write_new_file(dir + "/text", text);
    write_new_file(dir + "/document", document);
    // The script reads sys.argv[2] and [3] as files, hence the fresh temporary directory. Labels
    // such as "scope=tree,unit=42" become {"scope": "tree", "unit": "42"} and must be on every
    // sample. Each sample is keyed by its name plus its other labels, sorted. expect() marks a key
    // used and allows slack plus a billionth of the value; a null in the document requires the
    // sample to be absent. Families without a document figure are reported unless marked used, as
    // the report-error families are, and usable CPUs when the document has none.
    RunResult r = run_python({"-c", compare, program, dir + "/text", dir + "/document", labels, live ? "live" : "made up"});
    // The script always prints its problems joined by line ends, so with none it prints just "\n".
    // Only that output with status 0 counts as agreement, and a crash returns its traceback.
    return r.out == "\n" && r.status == 0 ? "" : r.out + r.err;
}

std::string promtool_findings(const std::string &text)
{
    // promtool reads the exposition from standard input. Anything printed on either stream is
    // returned as a finding, even with status 0.
    RunResult r = run_program(promtool, {"promtool", "check", "metrics"}, {.input = text, .has_input = true});
    return r.status == 0 && r.out.empty() && r.err.empty() ? "" : r.out + r.err;
}
