// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// uptime --pressure: the pressure of CPU, memory and I/O on the machine or on the caller's
// control group, and the CPUs that group may use, as lines after the report or as keys of the
// document.
#ifndef KELPA_UPTIME_PRESSURE_LINES_H
#define KELPA_UPTIME_PRESSURE_LINES_H

#include <stdio.h>

// Writes the lines ("cpus:" first, for the group), each figure that cannot be had told in its
// line and as "uptime: FILE: REASON" on standard error. Whether every figure was had.
bool print_pressure_lines(bool group);

// Writes the document's keys, each after a comma: "pressure", "errors" and, for the group,
// "cpus". Whether every figure was had.
bool print_pressure_keys(bool group);

// Writes the pressure families of the Prometheus text to out, each sample with the count labels
// given; each figure that cannot be had is told as "uptime: FILE: REASON" and left out. How many
// were left out.
int print_pressure_metrics(FILE *out, const char *const *labels, int count, bool group);

// The decimals a quota of usable CPUs is shown with: two, or below 0.01 as many as its first two
// significant digits need (0.0010, 0.0095), so that a small quota never shows as none nor as
// another.
int quota_decimals(double usable);

#endif
