// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Reports for a fleet's monitoring: the Prometheus text exposition format (version 0.0.4), its
// escapes, and a file written so that a reader never sees it half written.
#include "kelpa.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Writes text with the format's escapes: a backslash and a line end always, a double quote
// inside a label value.
void escaped(FILE *out, const char *text, bool label)
{
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\\')
            fputs("\\\\", out);
        else if (*p == '\n')
            fputs("\\n", out);
        else if (*p == '"' && label)
            fputs("\\\"", out);
        else
            putc(*p, out);
    }
}

// Writes whole and millionths as a decimal, without trailing zeros: exact, as the format wants
// what the kernel counts.
void decimal(char *text, size_t size, unsigned long long whole, unsigned long long millionths)
{
    int length = snprintf(text, size, "%llu.%06llu", whole, millionths);
    while (length > 0 && text[length - 1] == '0')
        text[--length] = '\0';
    if (length > 0 && text[length - 1] == '.')
        text[--length] = '\0';
}

// The labels of one pressure sample: those given, then resource, kind and window where given.
int pressure_labels(const char **out, const char *const *labels, int count, const char *resource, const char *kind,
                    const char *window)
{
    for (int i = 0; i < 2 * count; ++i)
        out[i] = labels[i];
    const char *extra[] = {"resource", resource, "kind", kind, "window", window};
    int pairs = window != nullptr ? 3 : 2;
    for (int i = 0; i < 2 * pairs; ++i)
        out[2 * count + i] = extra[i];
    return count + pairs;
}

} // namespace

void prometheus_pressure(FILE *out, const char *const *labels, int count, const char *const *resources,
                         const struct kelpa_pressure *const *pressures, int n)
{
    const char *all[2 * 8 + 6];
    if (count > 8)
        count = 8;
    bool any = false;
    for (int r = 0; r < n; ++r)
        any = any || pressures[r] != nullptr;
    if (!any)
        return;
    prometheus_family(out, "kelpa_pressure_stalled_seconds_total", "counter",
                      "Time in which some or all tasks were stalled waiting for the resource, in seconds.");
    for (int r = 0; r < n; ++r)
        for (int k = 0; pressures[r] != nullptr && k < 2; ++k) {
            const kelpa_pressure_line &line = k == 0 ? pressures[r]->some : pressures[r]->full;
            if (!line.given)
                continue;
            char value[48];
            decimal(value, sizeof value, line.total / 1000000, line.total % 1000000);
            int pairs = pressure_labels(all, labels, count, resources[r], k == 0 ? "some" : "full", nullptr);
            prometheus_sample(out, "kelpa_pressure_stalled_seconds_total", all, pairs, value);
        }
    prometheus_family(out, "kelpa_pressure_ratio", "gauge",
                      "Share of time in which some or all tasks were stalled waiting for the resource, averaged "
                      "over the window.");
    for (int r = 0; r < n; ++r)
        for (int k = 0; pressures[r] != nullptr && k < 2; ++k) {
            const kelpa_pressure_line &line = k == 0 ? pressures[r]->some : pressures[r]->full;
            const double averages[] = {line.avg10, line.avg60, line.avg300};
            const char *windows[] = {"10s", "60s", "300s"};
            for (int w = 0; line.given && w < 3; ++w) {
                // The kernel gives percents with two decimals: a fraction with four.
                unsigned long long hundredths = (unsigned long long)(averages[w] * 100 + 0.5);
                char value[48];
                decimal(value, sizeof value, hundredths / 10000, hundredths % 10000 * 100);
                int pairs = pressure_labels(all, labels, count, resources[r], k == 0 ? "some" : "full", windows[w]);
                prometheus_sample(out, "kelpa_pressure_ratio", all, pairs, value);
            }
        }
}

void prometheus_family(FILE *out, const char *name, const char *type, const char *help)
{
    fprintf(out, "# HELP %s ", name);
    escaped(out, help, false);
    fprintf(out, "\n# TYPE %s %s\n", name, type);
}

void prometheus_sample(FILE *out, const char *name, const char *const *labels, int count, const char *value)
{
    fputs(name, out);
    for (int i = 0; i < count; ++i) {
        fprintf(out, "%s%s=\"", i == 0 ? "{" : ",", labels[2 * i]);
        escaped(out, labels[2 * i + 1], true);
        putc('"', out);
    }
    fprintf(out, "%s %s\n", count > 0 ? "}" : "", value);
}

int write_file_atomically(const char *path, const char *text, size_t length)
{
    // The temporary file lies beside path, so that the rename is atomic; its name begins with a
    // dot and does not end in ".prom", so that a collector of that directory passes it over.
    const char *slash = strrchr(path, '/');
    size_t dir_length = slash != nullptr ? (size_t)(slash - path) + 1 : 0;
    char *temporary = (char *)malloc(strlen(path) + 16);
    if (temporary == nullptr)
        return errno = ENOMEM, -1;
    sprintf(temporary, "%.*s.%s.XXXXXX", (int)dir_length, path, path + dir_length);
    int fd = mkostemp(temporary, O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    for (size_t done = 0; error == 0 && done < length;) {
        ssize_t written = write(fd, text + done, length - done);
        if (written < 0 && errno != EINTR)
            error = errno;
        else if (written > 0)
            done += (size_t)written;
    }
    if (error == 0 && (fchmod(fd, 0644) != 0 || fsync(fd) != 0))
        error = errno;
    if (fd >= 0 && close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temporary, path) != 0)
        error = errno;
    if (error != 0 && fd >= 0)
        unlink(temporary);
    free(temporary);
    errno = error;
    return error == 0 ? 0 : -1;
}
