// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The families of free's Prometheus text, written through the library's writer with the
// report's labels.
#include "metrics.h"

#include "kelpa.h"

void count_text(Wide value, char *text)
{
    // text must hold at least figure_text_size bytes, which is the size gauge gives it.
    format_decimal(value, text);
}

void gauge(Exposition &e, const char *name, const char *help, const Wide *value)
{
    // A figure that could not be had writes neither head nor sample, so its family is left out
    // whole and counted once in errors.
    if (value == nullptr) {
        ++e.errors;
        return;
    }
    char text[figure_text_size];
    count_text(*value, text);
    // The head comes first, then the family's single sample with the report's labels.
    family(e, name, "gauge", help);
    sample(e, name, text);
}

void family(Exposition &e, const char *name, const char *type, const char *help)
{
    prometheus_family(e.out, name, type, help);
}

void sample(Exposition &e, const char *name, const char *value, const char *key, const char *label)
{
    // Copies the report's pairs (at most two fit in the four slots) and leaves room for one more
    // pair: with count 1, key and label go to labels[2] and labels[3], and count becomes 2.
    const char *labels[6] = {e.labels[0], e.labels[1], e.labels[2], e.labels[3]};
    int count = e.count;
    if (key != nullptr) {
        labels[2 * count] = key;
        labels[2 * count + 1] = label;
        ++count;
    }
    prometheus_sample(e.out, name, labels, count, value);
}

void print_memory_metrics(Exposition &e, const kelpa_memory &m, bool low_high, uint64_t available)
{
    const struct {
        const char *name, *help;
        uint64_t kib;
        bool shown;
    } families[] = {
        {"kelpa_memory_total_bytes", "Total memory (of the group: its limit, held at the machine's).", m.main_total, true},
        {"kelpa_memory_used_bytes", "Memory in use.", m.main_used, true},
        {"kelpa_memory_free_bytes", "Memory not in use.", m.main_free, true},
        {"kelpa_memory_shared_bytes", "Shared memory (tmpfs, shared anonymous mappings).", m.main_shared, true},
        {"kelpa_memory_buffers_bytes", "Memory of block device buffers.", m.main_buffers, true},
        {"kelpa_memory_cached_bytes", "Memory of the page cache and reclaimable slabs.", m.main_cached, true},
        // A kernel that does not tell what is available has no such figure: nothing is left out.
        {"kelpa_memory_available_bytes", "Memory available for starting new programs without swapping.", available,
         available != KELPA_NOT_KNOWN},
        {"kelpa_swap_total_bytes", "Total swap.", m.swap_total, true},
        {"kelpa_swap_used_bytes", "Swap in use.", m.swap_used, true},
        {"kelpa_swap_free_bytes", "Swap not in use.", m.swap_free, true},
        {"kelpa_memory_low_total_bytes", "Total low memory.", m.low_total, low_high},
        {"kelpa_memory_low_free_bytes", "Low memory not in use.", m.low_free, low_high},
        {"kelpa_memory_high_total_bytes", "Total high memory.", m.high_total, low_high},
        {"kelpa_memory_high_free_bytes", "High memory not in use.", m.high_free, low_high},
    };
    // A row that is not shown writes nothing and, unlike a nullptr value, is not counted in
    // errors.
    for (const auto &f : families) {
        // scale with shift 0 turns the KiB figure into bytes, as the _bytes names call for; the
        // high part of the Wide starts at 0.
        Wide bytes = scale({0, f.kib}, 0);
        if (f.shown)
            gauge(e, f.name, f.help, &bytes);
    }
}
