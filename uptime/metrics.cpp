// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The uptime report as Prometheus families, each read once and written with its scope.
#include "metrics.h"
#include "pressure_lines.h"
#include "kelpa.h"

#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

// The families of one report, where they are written, and how many figures were left out.
struct Exposition {
    // The stream that every family below is written to.
    FILE *out;
    // One label as a name and value pair, "scope" and then "machine" or "container", passed to
    // prometheus_sample with a pair count of 1.
    const char *labels[2];
    // Each figure left out adds one; print_uptime_metrics returns the total.
    int errors = 0;
};

// Writes a family of one sample whose value is text (nullptr: left out, and counted).
void family(Exposition &e, const char *name, const char *help, const char *value)
{
    // A missing value writes neither the family's header nor its sample, so the output holds only
    // families that have a sample.
    if (value == nullptr) {
        ++e.errors;
        return;
    }
    prometheus_family(e.out, name, "gauge", help);
    prometheus_sample(e.out, name, e.labels, 1, value);
}

// Tells a figure that cannot be had on standard error: nullptr, for family.
const char *unread(const char *file, const char *missing)
{
    // Where errno is ENODATA or EINVAL, the caller's missing text is written in place of
    // strerror's message.
    fprintf(stderr, "uptime: %s: %s\n", file, errno == ENODATA || errno == EINVAL ? missing : strerror(errno));
    return nullptr;
}

} // namespace

// Writes one family per figure, skips each figure that cannot be read, and counts it, with the
// pressure report's count added. The count is returned and is also written as the last family.
int print_uptime_metrics(FILE *out, bool container, bool pressure)
{
    Exposition e = {out, {"scope", container ? "container" : "machine"}};
    char up_text[32], boot_text[32], awake_text[32], suspended_text[32], loads_text[3][16], users_text[16],
        cpus_text[32], reason[1024], id[40];
    double up, awake, suspended, loads[3];
    const char *up_value = up_text, *boot_value = boot_text;
    if ((container ? container_uptime(&up, reason, sizeof reason) : uptime_seconds(&up)) != 0) {
        mask_control_characters(reason);
        if (container)
            fprintf(stderr, "uptime: no start time for this PID namespace: %s\n", reason);
        else
            unread("/proc/uptime", "no up time figure");
        // The boot time is derived from the up time, so both families are left out and each adds
        // an error.
        up_value = boot_value = nullptr; // the start stands on the up time
    } else {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        snprintf(up_text, sizeof up_text, "%.2f", up);
        // The boot time is the wall clock now less the up time, cut to whole seconds: now 1000.6
        // and up 200.25 give 800.35, written as "800".
        snprintf(boot_text, sizeof boot_text, "%lld", (long long)((double)now.tv_sec + now.tv_nsec / 1e9 - up));
    }
    family(e, "kelpa_boot_time_seconds", "When the machine (or the container) started, in seconds since the epoch.",
           boot_value);
    family(e, "kelpa_uptime_seconds", "Time since the machine (or the container) started, suspended time included.",
           up_value);
    bool clocks = awake_seconds(&awake, &suspended) == 0;
    if (clocks) {
        snprintf(awake_text, sizeof awake_text, "%.3f", awake);
        snprintf(suspended_text, sizeof suspended_text, "%.3f", suspended);
    } else {
        fprintf(stderr, "uptime: the monotonic and boot-time clocks: %s\n", strerror(errno));
    }
    family(e, "kelpa_awake_seconds", "Time the machine has been awake since it started (the monotonic clock).",
           clocks ? awake_text : nullptr);
    family(e, "kelpa_suspended_seconds", "Time the machine has been suspended since it started.",
           clocks ? suspended_text : nullptr);
    // unread returns nullptr, which converts to false, so loaded holds only when load_averages
    // gives 0, and the message is written only on failure.
    bool loaded = load_averages(loads) == 0 || unread("/proc/loadavg", "no load average figures");
    const char *names[] = {"kelpa_load1", "kelpa_load5", "kelpa_load15"};
    const char *helps[] = {"Load average over 1 minute.", "Load average over 5 minutes.", "Load average over 15 minutes."};
    for (int i = 0; i < 3; ++i) {
        // The text is filled even when nothing was read, but it is not used then; a failed read
        // leaves out all three families and adds 3 errors.
        snprintf(loads_text[i], sizeof loads_text[i], "%.2f", loaded ? loads[i] : 0);
        family(e, names[i], helps[i], loaded ? loads_text[i] : nullptr);
    }
    // This figure is always written and never counts as an error.
    snprintf(users_text, sizeof users_text, "%d", count_users());
    family(e, "kelpa_users", "Users logged in.", users_text);
    // The machine's CPUs are those online; a container's, what its groups and affinity allow.
    kelpa_cpus cpus;
    // For the machine, counted is always true and the online count is written; for a container, a
    // quota gives a decimal value, any other limit a whole number.
    bool counted = !container || usable_cpus(&cpus, reason, sizeof reason) == 0;
    if (!container)
        snprintf(cpus_text, sizeof cpus_text, "%ld", sysconf(_SC_NPROCESSORS_ONLN));
    else if (counted && cpus.limited_by == KELPA_CPUS_QUOTA)
        snprintf(cpus_text, sizeof cpus_text, "%.*f", quota_decimals(cpus.usable), cpus.usable);
    else if (counted)
        snprintf(cpus_text, sizeof cpus_text, "%d", (int)cpus.usable);
    else
        fprintf(stderr, "uptime: %s\n", reason);
    family(e, "kelpa_usable_cpus", "CPUs the machine has online, or that the container may use.",
           counted ? cpus_text : nullptr);
    // Written directly rather than through family because the sample carries two label pairs,
    // scope and boot_id, with a constant value of 1.
    if (boot_id(id, sizeof id) == 0) {
        prometheus_family(out, "kelpa_boot_info", "gauge", "The kernel's boot ID, which changes at every boot.");
        const char *labels[] = {"scope", e.labels[1], "boot_id", id};
        prometheus_sample(out, "kelpa_boot_info", labels, 2, "1");
    } else {
        unread("/proc/sys/kernel/random/boot_id", "no boot ID");
        // Counted here by hand, since family is not called on this path.
        ++e.errors;
    }
    if (pressure)
        e.errors += print_pressure_metrics(out, e.labels, 1, container);
    char errors_text[16];
    snprintf(errors_text, sizeof errors_text, "%d", e.errors);
    // Written last, so the count takes in every figure above, including the pressure figures.
    prometheus_family(out, "kelpa_uptime_report_errors", "gauge", "Figures of this report that could not be read.");
    prometheus_sample(out, "kelpa_uptime_report_errors", e.labels, 1, errors_text);
    return e.errors;
}
