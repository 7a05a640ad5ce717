// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The account's rows: the library's parts of the machine or of a group, with the machine's zram
// devices and ZFS cache added as --detail reads them, each part's share of the total.
#include "account_rows.h"
#include "figures.h"
#include "hidden_sources.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr char arc_path[] = "/proc/spl/kstat/zfs/arcstats";

// Why each part that is not known cannot be had ("FILE: REASON"), by its place in the account.
struct Faults {
    char text[KELPA_ACCOUNT_PARTS][160];
};

// Notes why part index cannot be had, and tells it on standard error.
void fault(Faults *faults, int index, const char *file, const char *reason)
{
    snprintf(faults->text[index], sizeof faults->text[index], "%s: %s", file, reason);
    mask_control_characters(faults->text[index]);
    fprintf(stderr, "free: %s\n", faults->text[index]);
}

// The machine's zram devices, each with a disk size: what they cost (mem_used_total), summed;
// not known where one exists but cannot be read.
void add_zram(kelpa_account *a, Faults *faults)
{
    Source devices[MOST_SOURCES];
    int count = zram_devices(devices);
    uint64_t used = 0;
    char file[400] = "", reason[128] = "";
    for (int i = 0; i < count; ++i) {
        kelpa_zram zram;
        if (zram_read(devices[i].dir, &zram) == 0) {
            used = used > UINT64_MAX - zram.used ? UINT64_MAX : used + zram.used;
        } else if (file[0] == '\0') {
            snprintf(file, sizeof file, "%s/mm_stat", devices[i].dir);
            snprintf(reason, sizeof reason, "%s", errno == EINVAL ? "no figures" : strerror(errno));
        }
    }
    account_add(a, "zram", "zram", used, file[0] == '\0');
    if (file[0] != '\0')
        fault(faults, a->count - 1, file, reason);
}

// The ZFS cache's buffers, where the machine has ZFS.
void add_arc(kelpa_account *a, Faults *faults)
{
    uint64_t bytes;
    if (arc_buffers_read(arc_path, &bytes) == 0) {
        account_add(a, "ZFS ARC", "zfs_arc", bytes, 1);
        return;
    }
    if (errno == ENOENT)
        return;
    const char *reason = errno == EINVAL ? "no data_size and metadata_size figures" : strerror(errno);
    account_add(a, "ZFS ARC", "zfs_arc", 0, 0);
    fault(faults, a->count - 1, arc_path, reason);
}

// Reads the account of the machine or of the group: false with its reason told.
bool read_account(const AccountContext &c, kelpa_account *a, Faults *faults)
{
    char reason[8192];
    memset(faults, 0, sizeof *faults);
    if (c.group != nullptr) {
        if (account_cgroup_read(c.group, a, reason, sizeof reason) == 0)
            return true;
        fprintf(stderr, "free: no memory figures for this control group: %s\n", reason);
        return false;
    }
    if (account_meminfo_read(a, reason, sizeof reason) != 0) {
        fprintf(stderr, "free: %s\n", reason);
        return false;
    }
    for (int i = 0; i < a->count; ++i)
        if (!a->parts[i].known)
            fault(faults, i, "/proc/meminfo",
                  strcmp(a->parts[i].name, "vmalloc") == 0 ? "no VmallocUsed figure" : "no Percpu figure");
    add_zram(a, faults);
    add_arc(a, faults);
    return true;
}

// Writes bytes in the report's unit (the human form in bytes where json), a minus before it
// where negative.
void figure_text(const AccountContext &c, uint64_t bytes, bool negative, bool json, char *text)
{
    char digits[figure_text_size];
    Wide wide = {0, bytes};
    if (c.unit_shift < 0 && !json)
        format_human_bytes(wide, digits);
    else
        format_decimal(scale_bytes(wide, c.unit_shift < 0 ? 0 : c.unit_shift), digits);
    // Below 0 is told in every unit, also where the magnitude rounds down to 0 in it.
    snprintf(text, figure_text_size + 1, "%s%s", negative ? "-" : "", digits);
}

// Writes one row: the label and its colon in 22 columns, then the figure in 11 and its share of
// the total, or "not available".
void print_row(const AccountContext &c, const kelpa_account &a, const char *label, uint64_t bytes, bool negative,
               bool known)
{
    char head[64], text[figure_text_size + 1];
    snprintf(head, sizeof head, "%s:", label);
    if (!known) {
        printf("%-22snot available\n", head);
        return;
    }
    figure_text(c, bytes, negative, false, text);
    double share = a.total == 0 ? 0 : (double)bytes / (double)a.total * 100 * (negative ? -1 : 1);
    char percent[16];
    snprintf(percent, sizeof percent, "%.1f%%", share);
    printf("%-22s%11s  %6s\n", head, text, percent);
}

void print_table(const AccountContext &c, const kelpa_account &a)
{
    for (int i = 0; i < a.count; ++i)
        print_row(c, a, a.parts[i].label, a.parts[i].bytes, false, a.parts[i].known);
    bool negative = a.unaccounted < 0;
    uint64_t magnitude = negative ? 0 - (uint64_t)a.unaccounted : (uint64_t)a.unaccounted;
    print_row(c, a, "Unaccounted", magnitude, negative, a.unaccounted_known);
    print_row(c, a, "Total", a.total, false, true);
}

// Writes one part of the document: its name and value, or its error.
void print_json_part(const AccountContext &c, const kelpa_part &part, const char *error)
{
    char text[figure_text_size + 1];
    printf("{\"part\":\"%s\"", part.name);
    if (!part.known) {
        fputs(",\"error\":", stdout);
        print_json_string(error, strlen(error));
    } else {
        figure_text(c, part.bytes, false, true, text);
        printf(",\"value\":%s", text);
    }
}

void print_document(const AccountContext &c, const kelpa_account &a, const Faults &faults)
{
    char text[figure_text_size + 1];
    figure_text(c, a.total, false, true, text);
    printf("{\"type\":\"Account\",\"total\":%s,\"parts\":[", text);
    bool first = true;
    for (int i = 0; i < a.count; ++i) {
        if (a.parts[i].inside)
            continue;
        fputs(first ? "" : ",", stdout);
        first = false;
        print_json_part(c, a.parts[i], faults.text[i]);
        // The parts inside it follow it in the account.
        for (int k = i + 1; k < a.count && a.parts[k].inside; ++k) {
            fputs(k == i + 1 ? ",\"of\":[" : ",", stdout);
            print_json_part(c, a.parts[k], faults.text[k]);
            putchar('}');
            if (k + 1 == a.count || !a.parts[k + 1].inside)
                putchar(']');
        }
        putchar('}');
    }
    fputs("],\"unaccounted\":", stdout);
    if (!a.unaccounted_known) {
        fputs("null}", stdout);
        return;
    }
    bool negative = a.unaccounted < 0;
    figure_text(c, negative ? 0 - (uint64_t)a.unaccounted : (uint64_t)a.unaccounted, negative, true, text);
    printf("%s}", text);
}

} // namespace

bool print_account(const AccountContext &context, bool json, const char *before, bool *all_had)
{
    static kelpa_account account; // large: kept off the stack
    static Faults faults;
    if (!read_account(context, &account, &faults))
        return false;
    *all_had = account.unaccounted_known != 0;
    fputs(before, stdout);
    if (json)
        print_document(context, account, faults);
    else
        print_table(context, account);
    return true;
}

bool print_account_metrics(const AccountContext &context, Exposition &e)
{
    static kelpa_account account;
    static Faults faults;
    if (!read_account(context, &account, &faults)) {
        ++e.errors;
        return false;
    }
    // The parts inside another are left out: the samples add up to the total with what is left.
    family(e, "kelpa_memory_part_bytes", "gauge", "A part of the memory; the parts do not overlap.");
    for (int i = 0; i < account.count; ++i) {
        const kelpa_part &part = account.parts[i];
        if (part.inside)
            continue;
        if (!part.known) {
            ++e.errors;
            continue;
        }
        char text[figure_text_size];
        count_text({0, part.bytes}, text);
        sample(e, "kelpa_memory_part_bytes", text, "part", part.name);
    }
    if (!account.unaccounted_known)
        return false; // counted with the part that is not known
    char text[figure_text_size + 1];
    bool negative = account.unaccounted < 0;
    count_text({0, negative ? 0 - (uint64_t)account.unaccounted : (uint64_t)account.unaccounted}, text + 1);
    text[0] = '-';
    family(e, "kelpa_memory_unaccounted_bytes", "gauge",
           "The total less the parts of the memory: below 0 where two kernel figures overlap.");
    sample(e, "kelpa_memory_unaccounted_bytes", negative ? text : text + 1);
    return true;
}
