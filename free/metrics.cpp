// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The families of free's Prometheus text, written through the library's writer with the
// report's labels.
#include "metrics.h"

#include "kelpa.h"

void count_text(Wide value, char *text)
{
    format_decimal(value, text);
}

void gauge(Exposition &e, const char *name, const char *help, const Wide *value)
{
    if (value == nullptr) {
        ++e.errors;
        return;
    }
    char text[figure_text_size];
    count_text(*value, text);
    family(e, name, "gauge", help);
    sample(e, name, text);
}

void family(Exposition &e, const char *name, const char *type, const char *help)
{
    prometheus_family(e.out, name, type, help);
}

void sample(Exposition &e, const char *name, const char *value, const char *key, const char *label)
{
    const char *labels[6] = {e.labels[0], e.labels[1], e.labels[2], e.labels[3]};
    int count = e.count;
    if (key != nullptr) {
        labels[2 * count] = key;
        labels[2 * count + 1] = label;
        ++count;
    }
    prometheus_sample(e.out, name, labels, count, value);
}
