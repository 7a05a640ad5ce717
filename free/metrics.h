// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --prometheus: where a report's families are written in the Prometheus text format, with
// the labels of its scope, and how many of its figures were left out.
#ifndef KELPA_FREE_METRICS_H
#define KELPA_FREE_METRICS_H

#include "figures.h"
#include "kelpa.h"

#include <stdint.h>
#include <stdio.h>

// One report as it is written: the labels every sample has (scope, and unit for a group or a
// tree), and the figures left out so far.
struct Exposition {
    FILE *out;
    const char *labels[4];
    int count; // pairs in labels
    int errors = 0;
};

// Writes a gauge family of one sample, value a count of bytes (or a count); where value is
// nullptr, nothing is written and the figure is counted as left out.
void gauge(Exposition &e, const char *name, const char *help, const Wide *value);

// Writes a family's head, then its samples one by one: each with the report's labels and
// key=label where key is given, value as the format writes it.
void family(Exposition &e, const char *name, const char *type, const char *help);
void sample(Exposition &e, const char *name, const char *value, const char *key = nullptr, const char *label = nullptr);

// Writes the families of the report's own rows, in bytes: Mem (and what is available, where the
// kernel tells it), Swap, and with low_high the low and high memory.
void print_memory_metrics(Exposition &e, const kelpa_memory &m, bool low_high, uint64_t available);

// The text of a count of bytes (or of anything) as the format writes it: exact.
void count_text(Wide value, char *text);

#endif
