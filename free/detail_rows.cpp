// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// free --detail: the kinds of hidden memory this machine has, found and read at each report
// from the kernel's own files, and written as the table's rows or the document's objects.
#include "detail_rows.h"
#include "figures.h"
#include "hidden_sources.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr char arc_path[] = "/proc/spl/kstat/zfs/arcstats";

// One row: its label, its named figures in bytes, and a ratio where it has one; or why it is not
// available ("FILE: REASON", a text of its own).
struct Row {
    char label[40];
    const char *names[4];
    Wide bytes[4];
    int count;
    bool has_ratio;
    double ratio; // -1: none, where the pool is empty
    char *error;
};

// The rows of one report; only those counted are set.
struct Rows {
    Row list[2 * MOST_SOURCES + 4];
    int count;
    bool all_had;
};

Wide bytes_of(uint64_t bytes)
{
    return {0, bytes};
}

Wide kib_in_bytes(uint64_t kib)
{
    return scale({0, kib}, 0);
}

Row *add_row(Rows *rows, const char *label)
{
    Row *row = &rows->list[rows->count++];
    snprintf(row->label, sizeof row->label, "%s", label);
    row->count = 0;
    row->has_ratio = false;
    row->ratio = -1;
    row->error = nullptr;
    return row;
}

// Sets row's reason (a text of its own, masked for the terminal), and that not every figure
// was had.
void set_error(Rows *rows, Row *row, const char *file, const char *reason)
{
    if (asprintf(&row->error, "%s: %s", file, reason) < 0)
        row->error = strdup("?");
    if (row->error != nullptr)
        mask_control_characters(row->error);
    rows->all_had = false;
}

void add_figure(Row *row, const char *name, Wide bytes)
{
    row->names[row->count] = name;
    row->bytes[row->count++] = bytes;
}

void add_ratio(Row *row, uint64_t stored, uint64_t used)
{
    row->has_ratio = true;
    row->ratio = used == 0 ? -1 : (double)stored / (double)used;
}

// Marks row not available, for file and the system's error (or reason), told on standard error.
void not_available(Rows *rows, Row *row, const char *file, const char *reason = nullptr)
{
    set_error(rows, row, file, reason != nullptr ? reason : strerror(errno));
    fprintf(stderr, "free: %s\n", row->error != nullptr ? row->error : "?");
}

// The ARC, where the machine has ZFS: 1 read, 0 none, -1 there but unreadable (*why the reason,
// told on standard error).
int read_arc(kelpa_arc *arc, const char **why)
{
    if (arc_read(arc_path, arc) == 0)
        return 1;
    if (errno == ENOENT)
        return 0;
    *why = errno == EINVAL ? "no size, c_min and c_max figures" : strerror(errno);
    fprintf(stderr, "free: %s: %s\n", arc_path, *why);
    return -1;
}

// What can be given to programs without swapping: not told truly where the ARC exists but cannot
// be read.
void available_row(const DetailContext &c, Rows *rows, const kelpa_arc *arc, int arc_state, const char *arc_why)
{
    Row *row = add_row(rows, "Available");
    if (arc_state < 0)
        set_error(rows, row, arc_path, arc_why);
    else if (c.available == KELPA_NOT_KNOWN) {
        not_available(rows, row, c.group != nullptr ? c.group->dir : "/proc/meminfo", "no MemAvailable figure");
    } else {
        add_figure(row, "available", kib_in_bytes(available_with_arc(c.available, c.total, arc_state > 0 ? arc : nullptr)));
    }
}

void arc_row(Rows *rows, const kelpa_arc &arc)
{
    Row *row = add_row(rows, "ZFS ARC");
    add_figure(row, "size", bytes_of(arc.size));
    add_figure(row, "shrinkable", bytes_of(arc_shrinkable(&arc)));
    add_figure(row, "min", bytes_of(arc.min));
    add_figure(row, "max", bytes_of(arc.max));
}

// Reads the file path, which the kernel gives in one read, into text (size bytes): false where it
// cannot be read.
bool read_text(const char *path, char *text, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t length = fd >= 0 ? read(fd, text, size - 1) : -1;
    int error = errno;
    if (fd >= 0)
        close(fd);
    text[length > 0 ? length : 0] = '\0';
    errno = error;
    return length >= 0;
}

// Why the zswap figures of text (/proc/meminfo, or a group's memory.stat where group) cannot be
// had: the figure that is not a number (in bytes, too large for 64 bits counts so), or that
// neither is given.
const char *zswap_fault(const char *text, bool group)
{
    const char *names[] = {group ? "zswapped" : "Zswapped", group ? "zswap" : "Zswap"};
    static char reason[64];
    for (const char *name : names) {
        uint64_t value;
        int given = text_figure(text, name, &value);
        if (given < 0 || (given > 0 && !group && value > UINT64_MAX / 1024)) {
            snprintf(reason, sizeof reason, "not a number (%s)", name);
            return reason;
        }
    }
    return "no Zswap and Zswapped figures";
}

// zswap: the machine's where it is enabled or holds pages, the group's where its memory.stat
// tells it. A switch that cannot be read is said, unless zswap holds pages all the same.
void zswap_row(const DetailContext &c, Rows *rows)
{
    char path[KELPA_CGROUP_PATH_SIZE + 32];
    if (c.group != nullptr)
        snprintf(path, sizeof path, "%s/memory.stat", c.group->dir);
    else
        snprintf(path, sizeof path, "/proc/meminfo");
    static char text[16384]; // as much as the library reads of /proc/meminfo
    bool read = read_text(path, text, sizeof text);
    kelpa_zswap zswap = {0, 0};
    int given = !read ? -1 : c.group != nullptr ? zswap_stat_parse(text, &zswap) : zswap_meminfo_parse(text, &zswap);
    bool holds = given == 1 && (c.group != nullptr || zswap.stored != 0 || zswap.pool != 0);
    static const char switch_path[] = "/sys/module/zswap/parameters/enabled";
    char enabled[8] = "";
    bool switch_read = c.group != nullptr || read_text(switch_path, enabled, sizeof enabled);
    int switch_error = switch_read ? 0 : errno;
    bool on = c.group == nullptr && switch_read && enabled[0] == 'Y';
    bool unknown = !switch_read && switch_error != ENOENT;
    if (!on && !holds && !unknown)
        return; // no zswap here, or none that can be told of
    Row *row = add_row(rows, "zswap");
    if (!read || (given <= 0 && (on || unknown))) {
        not_available(rows, row, path, read ? zswap_fault(text, c.group != nullptr) : nullptr);
        return;
    }
    if (!holds && !on) {
        errno = switch_error;
        not_available(rows, row, switch_path);
        return;
    }
    add_figure(row, "stored", bytes_of(zswap.stored));
    add_figure(row, "pool", bytes_of(zswap.pool));
    add_ratio(row, zswap.stored, zswap.pool);
}

void zram_rows(Rows *rows)
{
    Source devices[MOST_SOURCES];
    int count = zram_devices(devices);
    for (int i = 0; i < count; ++i) {
        char path[400], label[32];
        snprintf(label, sizeof label, "zram%llu", (unsigned long long)devices[i].number);
        Row *row = add_row(rows, label);
        kelpa_zram zram;
        if (zram_read(devices[i].dir, &zram) != 0) {
            snprintf(path, sizeof path, "%s/mm_stat", devices[i].dir);
            not_available(rows, row, path, errno == EINVAL ? "no figures" : nullptr);
            continue;
        }
        add_figure(row, "stored", bytes_of(zram.stored));
        add_figure(row, "used", bytes_of(zram.used));
        if (zram.limit != 0)
            add_figure(row, "limit", bytes_of(zram.limit));
        add_ratio(row, zram.stored, zram.used);
    }
}

void huge_rows(Rows *rows)
{
    Source pools[MOST_SOURCES];
    int count = huge_pools(pools);
    for (int i = 0; i < count; ++i) {
        char label[40], failed[400];
        kelpa_hugepages pool;
        bool read = hugepages_read_where(pools[i].dir, &pool, failed, sizeof failed) == 0;
        if (read && pool.total == 0)
            continue;
        snprintf(label, sizeof label, "Huge %lluk", (unsigned long long)pools[i].number);
        Row *row = add_row(rows, label);
        if (!read) {
            not_available(rows, row, failed, errno == EINVAL ? "no page count" : nullptr);
            continue;
        }
        uint64_t used = pool.total - (pool.free < pool.total ? pool.free : pool.total);
        add_figure(row, "total", scale(product(pool.total, pool.size), 0));
        add_figure(row, "used", scale(product(used, pool.size), 0));
        add_figure(row, "reserved", scale(product(pool.reserved, pool.size), 0));
        add_figure(row, "surplus", scale(product(pool.surplus, pool.size), 0));
    }
}

// Reads every row of one report.
void read_rows(const DetailContext &c, Rows *rows)
{
    kelpa_arc arc;
    const char *arc_why = nullptr;
    int arc_state = c.group == nullptr ? read_arc(&arc, &arc_why) : 0;
    available_row(c, rows, &arc, arc_state, arc_why);
    if (arc_state > 0)
        arc_row(rows, arc);
    if (arc_state < 0)
        set_error(rows, add_row(rows, "ZFS ARC"), arc_path, arc_why);
    zswap_row(c, rows);
    if (c.group != nullptr)
        return;
    zram_rows(rows);
    huge_rows(rows);
}

void forget_errors(Rows *rows)
{
    for (int r = 0; r < rows->count; ++r)
        free(rows->list[r].error);
}

// Writes a figure in the report's unit.
void figure_text(const DetailContext &c, Wide bytes, char *text)
{
    if (c.unit_shift < 0)
        format_human_bytes(bytes, text);
    else
        format_decimal(scale_bytes(bytes, c.unit_shift), text);
}

} // namespace

bool print_detail_rows(const DetailContext &c)
{
    Rows rows;
    rows.count = 0;
    rows.all_had = true;
    read_rows(c, &rows);
    for (int r = 0; r < rows.count; ++r) {
        const Row &row = rows.list[r];
        printf("%s:", row.label);
        if (row.error != nullptr) {
            puts("  not available");
            continue;
        }
        for (int i = 0; i < row.count; ++i) {
            char text[figure_text_size];
            figure_text(c, row.bytes[i], text);
            if (row.count == 1 && strcmp(row.names[0], "available") == 0)
                printf("  %s", text);
            else
                printf("  %s %s", row.names[i], text);
        }
        if (row.has_ratio && row.ratio < 0)
            fputs("  ratio -", stdout);
        else if (row.has_ratio)
            printf("  ratio %.1f", row.ratio);
        putchar('\n');
    }
    forget_errors(&rows);
    return rows.all_had;
}

bool print_detail_json_rows(const DetailContext &c)
{
    Rows rows;
    rows.count = 0;
    rows.all_had = true;
    read_rows(c, &rows);
    DetailContext json = c;
    json.unit_shift = c.unit_shift < 0 ? 0 : c.unit_shift; // the human form is given in bytes
    for (int r = 0; r < rows.count; ++r) {
        const Row &row = rows.list[r];
        fputs(",{\"type\":", stdout);
        print_json_string(row.label, strlen(row.label));
        if (row.error != nullptr) {
            fputs(",\"error\":", stdout);
            print_json_string(row.error, strlen(row.error));
        }
        for (int i = 0; i < row.count && row.error == nullptr; ++i) {
            char text[figure_text_size];
            figure_text(json, row.bytes[i], text);
            printf(",\"%s\":%s", row.names[i], text);
        }
        if (row.has_ratio && row.error == nullptr)
            row.ratio < 0 ? fputs(",\"ratio\":null", stdout) : printf(",\"ratio\":%.1f", row.ratio);
        putchar('}');
    }
    forget_errors(&rows);
    return rows.all_had;
}

namespace {

// The figure name of row, or nullptr where it has none (or the row is not available).
const Wide *figure_of(const Row &row, const char *name)
{
    for (int i = 0; row.error == nullptr && i < row.count; ++i)
        if (strcmp(row.names[i], name) == 0)
            return &row.bytes[i];
    return nullptr;
}

// Writes, for each available row whose label begins with prefix, its figure name as a sample of
// family (key its label, as its device or page size gives it).
void per_row(Exposition &e, const Rows &rows, const char *prefix, const char *name, const char *family_name,
             const char *help, const char *key)
{
    bool headed = false;
    for (int r = 0; r < rows.count; ++r) {
        const Row &row = rows.list[r];
        if (strncmp(row.label, prefix, strlen(prefix)) != 0)
            continue;
        const Wide *value = figure_of(row, name);
        if (value == nullptr)
            continue;
        if (!headed)
            family(e, family_name, "gauge", help);
        headed = true;
        char text[figure_text_size], label[40];
        count_text(*value, text);
        unsigned long long kib;
        // A pool's label gives its page size in KiB: the label value is in bytes.
        if (sscanf(row.label, "Huge %lluk", &kib) == 1)
            snprintf(label, sizeof label, "%llu", kib * 1024);
        else
            snprintf(label, sizeof label, "%s", row.label);
        sample(e, family_name, text, key, label);
    }
}

// The row labelled label, or nullptr.
const Row *row_of(const Rows &rows, const char *label)
{
    for (int r = 0; r < rows.count; ++r)
        if (strcmp(rows.list[r].label, label) == 0)
            return &rows.list[r];
    return nullptr;
}

} // namespace

bool print_detail_metrics(const DetailContext &c, Exposition &e)
{
    Rows rows;
    rows.count = 0;
    rows.all_had = true;
    read_rows(c, &rows);
    const struct {
        const char *label, *figure, *name, *help;
    } singles[] = {
        {"Available", "available", "kelpa_memory_available_with_arc_bytes",
         "Memory available for starting new programs without swapping, the ZFS cache's shrinkable part included."},
        {"ZFS ARC", "size", "kelpa_zfs_arc_size_bytes", "Size of the ZFS cache (the ARC)."},
        {"ZFS ARC", "shrinkable", "kelpa_zfs_arc_shrinkable_bytes", "What the ZFS cache can still give back."},
        {"ZFS ARC", "min", "kelpa_zfs_arc_min_bytes", "Smallest size of the ZFS cache."},
        {"ZFS ARC", "max", "kelpa_zfs_arc_max_bytes", "Greatest size of the ZFS cache."},
        {"zswap", "stored", "kelpa_zswap_stored_bytes", "Memory that zswap stores, as it was before compression."},
        {"zswap", "pool", "kelpa_zswap_pool_bytes", "Memory that zswap's compressed pool costs."},
    };
    // A row not available is one figure left out, however many it has.
    for (int r = 0; r < rows.count; ++r)
        e.errors += rows.list[r].error != nullptr;
    for (const auto &single : singles) {
        const Row *row = row_of(rows, single.label);
        if (row != nullptr && row->error == nullptr)
            gauge(e, single.name, single.help, figure_of(*row, single.figure));
    }
    per_row(e, rows, "zram", "stored", "kelpa_zram_stored_bytes", "Data a zram device stores, as it was before compression.",
            "device");
    per_row(e, rows, "zram", "used", "kelpa_zram_used_bytes", "Memory a zram device costs.", "device");
    per_row(e, rows, "zram", "limit", "kelpa_zram_limit_bytes", "The limit of a zram device's memory.", "device");
    per_row(e, rows, "Huge ", "total", "kelpa_hugepages_total_bytes", "Memory of a pool of huge pages.", "page_size_bytes");
    per_row(e, rows, "Huge ", "used", "kelpa_hugepages_used_bytes", "Memory of a pool of huge pages in use.",
            "page_size_bytes");
    per_row(e, rows, "Huge ", "reserved", "kelpa_hugepages_reserved_bytes", "Memory of a pool of huge pages reserved.",
            "page_size_bytes");
    per_row(e, rows, "Huge ", "surplus", "kelpa_hugepages_surplus_bytes", "Memory of a pool of huge pages in surplus.",
            "page_size_bytes");
    forget_errors(&rows);
    return rows.all_had;
}
