# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
"""Prints the benchmark's table of medians and ratios from the files bench/run wrote."""
import sys

out, sizes = sys.argv[1], sys.argv[2:]


def medians(path):
    with open(path) as f:
        return {name: float(median) for name, median, _ in (line.rstrip("\n").split("\t") for line in f)}


def mark(ok):
    return "met" if ok else "MISSED"


print("## Full /proc scan (median ms; ratio to the reference scanner)\n")
print("| extra processes | tyvar -nc | tyvar -n -c | reference | comm reference | killall | pidof | tyvar -nc/ref | tyvar -n -c/ref | tyvar -nc/comm ref | killall/ref | pidof/ref | µs per process (ref) | goal ≤ 1.05 |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
first_ref = medians(f"{out}/scan-{sizes[0]}.tsv")["reference"]
for size in sizes:
    m = medians(f"{out}/scan-{size}.tsv")
    ref = m["reference"]
    ratio = m["tyvar"] / ref
    per = "-" if size == sizes[0] else f"{(ref - first_ref) * 1e6 / (int(size) - int(sizes[0])):.1f}"
    comm = m["comm reference"]
    print(f"| {size} | {m['tyvar']*1e3:.2f} | {m['tyvar -n -c']*1e3:.2f} | {ref*1e3:.2f} | {comm*1e3:.2f} "
          f"| {m['killall']*1e3:.2f} | {m['pidof']*1e3:.2f} | {ratio:.3f} | {m['tyvar -n -c']/ref:.3f} "
          f"| {m['tyvar']/comm:.3f} | {m['killall']/ref:.2f} | {m['pidof']/ref:.2f} | {per} | {mark(ratio <= 1.05)} |")

print("\n## Each kind of criterion on a mix with many threads (median ms)\n")
with open(f"{out}/mix.txt") as f:
    extra, threaded, threads, processes, tasks, idle_user = f.read().split()
print(f"{extra} extra processes, {threaded} of them with {threads} threads each: {processes} processes, "
      f"{tasks} threads in all.\n")
m = medians(f"{out}/mix.tsv")
ref = m["reference"]
print("| command | median | reference (stat floor) | ratio | goal | minimal program for the same question | ratio | goal ≤ 1.05 |")
print("|---|---|---|---|---|---|---|---|")
for label, name, goal, own_ref in [("tyvar -nc NAME (command)", "command", 0.80, "comm reference"),
                                   (f"tyvar -nu {idle_user} (user)", "user", 0.40, "owner reference"),
                                   ("tyvar -nt null (terminal)", "terminal", 1.05, None),
                                   ("tyvar -n --older=999d (age)", "older", 1.05, None),
                                   ("tyvar -n --cmdline=PATTERN (command line)", "cmdline", None, "cmdline reference")]:
    ratio = m[name] / ref
    own = f"{m[own_ref]*1e3:.2f} ({own_ref})" if own_ref else "- (the stat floor itself)"
    own_ratio = m[name] / m[own_ref] if own_ref else ratio
    against_floor = f"{mark(ratio <= goal)} ≤ {goal:.2f}" if goal else "-"
    print(f"| {label} | {m[name]*1e3:.2f} | {ref*1e3:.2f} | {ratio:.3f} | {against_floor} "
          f"| {own} | {own_ratio:.3f} | {mark(own_ratio <= 1.05)} |")
for other in ["killall", "pidof"]:
    print(f"| {other} | {m[other]*1e3:.2f} | {ref*1e3:.2f} | {m[other]/ref:.3f} | | | | |")

print("\n## Start-up (median ms; ratio to a minimal C program doing the same work, bound to one empty shared library)\n")
print("A plain report's goal is ≤ 1.10, one that reads several files (a group's, pressure, hidden memory) ≤ 1.15.\n")
print("| command | ours | minimal | ratio | goal |")
print("|---|---|---|---|---|")
m = medians(f"{out}/startup.tsv")
for ours, ref, goal in [("kill -0", "ref kill -0", 1.10), ("free", "ref free", 1.10), ("free -C", "ref free -C", 1.15),
                        ("uptime", "ref uptime", 1.10), ("uptime -C", "ref uptime -C", 1.15),
                        ("tyvar -V", "ref version", 1.10), ("free --json", "ref free", 1.10),
                        ("uptime --json", "ref uptime", 1.15), ("kill -l --json", "ref signals", 1.10),
                        ("free --pressure", "ref free --pressure", 1.15), ("free --detail", "ref free --detail", 1.15),
                        ("free --account", "ref free --account", 1.15),
                        ("free --prometheus", "ref free --prometheus", 1.15),
                        ("uptime --prometheus", "ref uptime --prometheus", 1.15),
                        ("uptime --pressure", "ref uptime --pressure", 1.15)]:
    ratio = m[ours] / m[ref]
    print(f"| {ours} | {m[ours]*1e3:.3f} | {m[ref]*1e3:.3f} | {ratio:.3f} | {mark(ratio <= goal)} ≤ {goal:.2f} |")

m = medians(f"{out}/tree.tsv")
ratio = m["free --tree"] / m["ref free --tree"]
print("\n## free --tree over a tree of 300 processes (median ms; ratio to a minimal program reading the same files)\n")
print("| free --tree=PID | minimal | ratio | goal ≤ 1.10 |")
print("|---|---|---|---|")
print(f"| {m['free --tree']*1e3:.3f} | {m['ref free --tree']*1e3:.3f} | {ratio:.3f} | {mark(ratio <= 1.10)} |")

print("\n## Peak resident memory (KiB, median)\n")
print("| command | ours | minimal | ratio | goal ≤ 1.10 |")
print("|---|---|---|---|---|")
with open(f"{out}/rss.txt") as f:
    for line in f:
        ours_name, ours, ref_name, ref = line.split()[-4:] if False else line.split()
        ratio = int(ours) / int(ref)
        print(f"| {ours_name.replace('_', ' ')} | {ours} | {ref} ({ref_name}) | {ratio:.3f} | {mark(ratio <= 1.10)} |")

print("\n## User-space instructions per scanned process (callgrind)\n")
with open(f"{out}/callgrind.txt") as f:
    rows = [list(map(int, line.split())) for line in f if line.strip()]
(s1, p1, t1, r1), (s2, p2, t2, r2) = rows[0], rows[-1]
print("| | tyvar | reference |")
print("|---|---|---|")
print(f"| instructions at {p1} processes | {t1} | {r1} |")
print(f"| instructions at {p2} processes | {t2} | {r2} |")
print(f"| per process | {(t2 - t1) / (p2 - p1):.0f} | {(r2 - r1) / (p2 - p1):.0f} |")

print("\n## Waiting for a process to end\n")
print("| waiting program | reaction, median ms | reaction, max ms | runs | goal: median ≤ 2 ms |")
print("|---|---|---|---|---|")
for label, name in [("tyvar --wait -c NAME", "tyvar"), ("killall -w NAME", "killall")]:
    with open(f"{out}/reaction-{name}.txt") as f:
        times = sorted(float(line) for line in f if line.strip())
    median = times[len(times) // 2] if len(times) % 2 else (times[len(times) // 2 - 1] + times[len(times) // 2]) / 2
    goal = mark(median <= 2) if name == "tyvar" else ""
    print(f"| {label} | {median:.3f} | {times[-1]:.3f} | {len(times)} | {goal} |")
cost = {}
with open(f"{out}/wait-cost.txt") as f:
    for key, value in (line.split() for line in f if line.strip()):
        cost.setdefault(key, []).append(float(value))
seconds = int(cost.pop("seconds")[0])


def median_of(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


m = {key: median_of(values) for key, values in cost.items()}
runs = len(cost["tyvar"])
waiting = m["tyvar"] - m["tyvar_scan_only"]
print(f"\nCPU time (user and system, median of {runs} runs) of waiting {seconds} s for a process that ignores TERM:\n")
print("| waiting program | CPU ms | goal ≤ 5 ms |")
print("|---|---|---|")
print(f"| tyvar --wait={seconds} -c NAME, scan and wait | {m['tyvar']:.3f} | |")
print(f"| tyvar --wait=0.001 -c NAME, the scan alone | {m['tyvar_scan_only']:.3f} | |")
print(f"| the wait of tyvar (the difference) | {waiting:.3f} | {mark(waiting <= 5)} |")
print(f"| killall -w NAME, scan and wait | {m['killall']:.3f} | |")

crowd = {"wait": [], "scan": [], "reaction": []}
with open(f"{out}/crowd.txt") as f:
    for line in f:
        key, value = line.split(maxsplit=1)
        if key == "crowd":
            count, limit, seconds = value.split()
        else:
            crowd[key].append(float(value))
share = (median_of(crowd["wait"]) - median_of(crowd["scan"])) / (float(seconds) * 1e3) * 100
reaction = median_of(crowd["reaction"])
print(f"\n## Waiting for {count} processes past an open-file limit of {limit}\n")
print(f"Median of {len(crowd['wait'])} runs; the CPU share is the wait's own (the scan alone subtracted) over {seconds} s.\n")
print("| figure | value | goal |")
print("|---|---|---|")
print(f"| CPU share of one core | {share:.1f} % | {mark(share <= 10)} ≤ 10 % |")
print(f"| the last end, noticed after (median ms) | {reaction:.1f} | {mark(reaction <= 250)} ≤ 250 ms |")

with open(f"{out}/json.txt") as f:
    json_crowd = f.read().strip()
m = medians(f"{out}/json.tsv")
ratio = m["tyvar -n --json -c"] / m["tyvar -n -c"]
print(f"\n## The JSON document of a selection: 10 processes selected among {json_crowd} extra (median ms)\n")
print("| tyvar -n -c NAME | tyvar -n --json -c NAME | ratio | goal ≤ 1.10 |")
print("|---|---|---|---|")
print(f"| {m['tyvar -n -c']*1e3:.3f} | {m['tyvar -n --json -c']*1e3:.3f} | {ratio:.3f} | {mark(ratio <= 1.10)} |")

print("\n## Nested repetitions in a --cmdline pattern (s; no goal)\n")
print("| pattern | " + " | ".join(f"{size} bytes of a" for size in sorted({l.split(chr(9))[0] for l in open(f'{out}/nested.txt')}, key=int)) + " |")
rows = {}
with open(f"{out}/nested.txt") as f:
    for line in f:
        size, pattern, seconds_taken = line.rstrip("\n").split("\t")
        rows.setdefault(pattern, []).append(float(seconds_taken))
print("|---|" + "---|" * len(next(iter(rows.values()))))
for pattern, times in rows.items():
    print(f"| `{pattern}` | " + " | ".join(f"{t:.3f}" for t in times) + " |")

service = {}
with open(f"{out}/service.txt") as f:
    for line in f:
        way, ms, left = line.split()
        service.setdefault(way, []).append((float(ms), int(left)))
print("\n## A respawning service of 281 processes in a control group, acted on as a unit\n")
if not service:
    print("Not measured: it needs root, a PID namespace and a unified control-group hierarchy.")
else:
    start = median_of([ms for ms, _ in service["start-up"]])
    print(f"Median of {len(service['start-up'])} runs, in ms from tyvar's start until the group held no process, "
          f"less tyvar's own start-up ({start:.2f} ms, tyvar -V); the processes left 100 ms after the run.\n")
    print("| way | command | to empty (ms) | processes left | goal |")
    print("|---|---|---|---|---|")
    rows = [("kill-file", "tyvar --cgroup=G -KILL --wait=5", 100), ("unified-freezer", "tyvar --cgroup=G --wait=5", 500),
            ("v1-freezer", "tyvar --cgroup=G --wait=5 (version 1)", 500), ("tree", "tyvar --tree=SUPERVISOR --wait=5", 500),
            ("by-name", "tyvar -KILL -c WORKER", None)]
    for way, command, goal in rows:
        if way not in service:
            continue
        ms = median_of([m for m, _ in service[way]]) - start
        left = max(l for _, l in service[way])
        if goal is None:
            print(f"| by name | `{command}` | - | {left} | - |")
        else:
            print(f"| {way.replace('-', ' ')} | `{command}` | {ms:.1f} | {left} | {mark(ms <= goal and left == 0)} ≤ {goal} ms, none left |")

floor = {}
try:
    with open(f"{out}/floor.txt") as f:
        for line in f:
            index, _, ended, left = line.split()
            floor.setdefault(int(index), []).append(float(ended))
except FileNotFoundError:
    pass
if floor:
    ref = median_of(floor[2])
    print(f"\nEmptying the group by its kill file against the floor, a minimal program that writes `1` to "
          f"`cgroup.kill` and polls `cgroup.events` until `populated 0` (in turn, {len(floor[2])} runs each; median "
          f"ms from the start to the exit):\n")
    told = median_of(floor[3])
    print(f"A stop that names what it kills is measured against its own floor, a minimal program that freezes the "
          f"group, reads each member's stat line and owner, prints a line for each, writes the kill file, thaws "
          f"and polls (median {told:.2f} ms).\n")
    print("| command | ms | floor | ratio | goal |")
    print("|---|---|---|---|---|")
    for index, command, goal, base, base_name in [(0, "tyvar --cgroup=G -KILL --wait=5", 1.10, ref, "write and poll"),
                                                  (1, "tyvar --cgroup=G -KILL -v --wait=5", 1.15, told, "told stop")]:
        ms = median_of(floor[index])
        print(f"| `{command}` | {ms:.2f} | {base:.2f} ({base_name}) | {ms / base:.3f} | {mark(ms / base <= goal)} ≤ {goal:.2f} |")
