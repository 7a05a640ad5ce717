// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Where memory went: the kernel's figures of the machine (/proc/meminfo) or of a control group
// (memory.stat) taken apart into parts that do not overlap, and what the parts leave of the
// total. The parts are summed as the kernel's figures, in bytes.
#include "kelpa.h"
#include "cgroup_files.h"
#include "cgroup_memory.h"
#include "saturating.h"
#include "whole_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

// A figure of a text, looked for by name: in kB (the machine's) or in bytes (a group's).
struct Figures {
    const char *text;
    uint64_t unit;               // bytes of one unit of the text's figures
    const char *fault = nullptr; // the first figure needed that is absent or damaged
    int error = 0;               // EINVAL (damaged) or absent's
    int absent = ENODATA;        // the error of a figure needed that is absent
};

// The figure name in bytes: 1 with *bytes, 0 where absent (0 bytes), -1 where damaged (noted).
int figure(Figures &f, const char *name, uint64_t *bytes)
{
    uint64_t value = 0;
    int given = text_figure(f.text, name, &value);
    if (given < 0 && f.fault == nullptr) {
        f.fault = name;
        f.error = EINVAL;
    }
    *bytes = given > 0 ? product_at_most(value, f.unit) : 0;
    return given;
}

// A figure that every report needs: its absence is noted as the report's fault.
uint64_t needed(Figures &f, const char *name)
{
    uint64_t bytes;
    if (figure(f, name, &bytes) == 0 && f.fault == nullptr) {
        f.fault = name;
        f.error = f.absent;
    }
    return bytes;
}

// Appends a part (one inside the part before it where inside).
void add(kelpa_account *a, const char *label, const char *name, uint64_t bytes, int known, int inside = 0)
{
    if (a->count >= KELPA_ACCOUNT_PARTS)
        return;
    a->parts[a->count++] = {label, name, bytes, known, inside};
}

// A part left out where its figure is absent or 0.
void add_optional(kelpa_account *a, const char *label, const char *name, uint64_t bytes)
{
    if (bytes != 0)
        add(a, label, name, bytes, 1);
}

// Starts an account of total bytes.
void begin(kelpa_account *a, uint64_t total)
{
    memset(a, 0, sizeof *a);
    a->total = total;
}

// Ends the parse of f into a: 0, or -1 with errno and the figure named in a->missing.
int end(const Figures &f, kelpa_account *a)
{
    account_settle(a);
    if (f.fault == nullptr)
        return 0;
    snprintf(a->missing, sizeof a->missing, "%s", f.fault);
    errno = f.error;
    return -1;
}

} // namespace

void account_settle(struct kelpa_account *account)
{
    uint64_t sum = 0;
    int known = 1;
    for (int i = 0; i < account->count; ++i) {
        if (account->parts[i].inside)
            continue;
        sum = sum_at_most(sum, account->parts[i].bytes);
        known &= account->parts[i].known;
    }
    uint64_t over = sum > account->total ? sum - account->total : 0, under = account->total - (sum - over);
    account->unaccounted = over > 0 ? -(int64_t)at_most(over, INT64_MAX) : (int64_t)at_most(under, INT64_MAX);
    account->unaccounted_known = known;
}

void account_add(struct kelpa_account *account, const char *label, const char *name, uint64_t bytes, int known)
{
    if (known && bytes == 0)
        return; // a part absent or empty is left out
    add(account, label, name, bytes, known);
    account_settle(account);
}

int account_meminfo_parse(const char *text, struct kelpa_account *account)
{
    Figures f = {text, 1024};
    begin(account, needed(f, "MemTotal"));
    uint64_t free_bytes = needed(f, "MemFree"), anon = needed(f, "AnonPages"), cached = needed(f, "Cached"),
             buffers = needed(f, "Buffers"), shmem = needed(f, "Shmem"), swap_cache = needed(f, "SwapCached"),
             slab = needed(f, "Slab"), stacks = needed(f, "KernelStack"), tables = needed(f, "PageTables");
    uint64_t reclaimable, slab_reclaimable, secure_tables, vmalloc, percpu, hugetlb, pages, page_size, unaccepted,
        corrupted, zswap;
    int has_reclaimable = figure(f, "KReclaimable", &reclaimable);
    figure(f, "SReclaimable", &slab_reclaimable);
    figure(f, "SecPageTables", &secure_tables);
    int has_vmalloc = figure(f, "VmallocUsed", &vmalloc), has_percpu = figure(f, "Percpu", &percpu);
    int has_hugetlb = figure(f, "Hugetlb", &hugetlb);
    figure(f, "HugePages_Total", &pages);
    figure(f, "Hugepagesize", &page_size);
    figure(f, "Unaccepted", &unaccepted);
    figure(f, "HardwareCorrupted", &corrupted);
    figure(f, "Zswap", &zswap);
    add(account, "Free", "free", free_bytes, 1);
    add(account, "Programs", "programs", anon, 1);
    // Shmem is inside Cached; the swap cache is not (Cached leaves it out).
    add(account, "File cache", "file_cache", sum_at_most(difference(cached, shmem), buffers), 1);
    add(account, "Shared memory", "shared_memory", shmem, 1);
    add(account, "Swap cache", "swap_cache", swap_cache, 1);
    add(account, "Kernel slabs", "kernel_slabs", slab, 1);
    // KReclaimable holds SReclaimable, which Slab holds: only the rest is a part of its own.
    if (has_reclaimable > 0)
        add_optional(account, "Kernel reclaimable", "kernel_reclaimable", difference(reclaimable, slab_reclaimable));
    add(account, "Kernel stacks", "kernel_stacks", stacks, 1);
    add(account, "Page tables", "page_tables", sum_at_most(tables, secure_tables), 1);
    // Kernels that map thread stacks with vmalloc count them in both figures.
    add(account, "Vmalloc", "vmalloc", difference(vmalloc, stacks), has_vmalloc > 0);
    add(account, "Per-CPU", "per_cpu", percpu, has_percpu > 0);
    // HugePages_Total is counted in pages, Hugepagesize in kB: the pool of the default size alone.
    add_optional(account, "Huge pages", "huge_pages", has_hugetlb > 0 ? hugetlb : product_at_most(pages / 1024, page_size));
    add_optional(account, "Unaccepted", "unaccepted", unaccepted);
    add_optional(account, "Hardware corrupted", "hardware_corrupted", corrupted);
    add_optional(account, "zswap pool", "zswap_pool", zswap);
    int result = end(f, account);
    if (result == 0 && (has_vmalloc <= 0 || has_percpu <= 0))
        snprintf(account->missing, sizeof account->missing, "%s", has_vmalloc <= 0 ? "VmallocUsed" : "Percpu");
    return result;
}

int account_meminfo_read(struct kelpa_account *account, char *reason, size_t size)
{
    char text[16384]; // as much as the library reads of /proc/meminfo
    if (read_small_file("/proc/meminfo", text, sizeof text) < 0) {
        int error = errno;
        memset(account, 0, sizeof *account);
        if (size > 0)
            snprintf(reason, size, "/proc/meminfo: %s", strerror(error));
        errno = error;
        return -1;
    }
    int result = account_meminfo_parse(text, account);
    int error = errno;
    if (result != 0 && size > 0)
        snprintf(reason, size, error == ENODATA ? "/proc/meminfo: no %s figure" : "/proc/meminfo: not a number (%s)",
                 account->missing);
    errno = error;
    return result;
}

int account_cgroup_parse(const char *stat, uint64_t total, int unified, uint64_t kernel, struct kelpa_account *account)
{
    // A group's file is damaged where it lacks a figure: the kernel writes every one it has.
    Figures f = {stat, 1, nullptr, 0, EINVAL};
    begin(account, total);
    if (!unified) {
        uint64_t rss = needed(f, "total_rss"), cache = needed(f, "total_cache"), shmem = needed(f, "total_shmem");
        add(account, "Programs", "programs", rss, 1);
        add(account, "File cache", "file_cache", difference(cache, shmem), 1);
        add(account, "Shared memory", "shared_memory", shmem, 1);
        if (kernel != KELPA_NOT_KNOWN)
            add(account, "Kernel", "kernel", kernel, 1);
        return end(f, account);
    }
    uint64_t anon = needed(f, "anon"), file = needed(f, "file"), shmem = needed(f, "shmem");
    uint64_t swap_cache, sock, slab, stacks, tables, secure_tables, vmalloc, percpu, whole;
    figure(f, "swapcached", &swap_cache);
    figure(f, "sock", &sock);
    int has_slab = figure(f, "slab", &slab), has_stacks = figure(f, "kernel_stack", &stacks);
    int has_tables = figure(f, "pagetables", &tables), has_vmalloc = figure(f, "vmalloc", &vmalloc);
    int has_percpu = figure(f, "percpu", &percpu);
    figure(f, "sec_pagetables", &secure_tables);
    tables = sum_at_most(tables, secure_tables);
    // Kernels before 5.18 have no kernel figure: the sum of those they give.
    if (figure(f, "kernel", &whole) <= 0)
        whole = sum_at_most(sum_at_most(sum_at_most(stacks, tables), sum_at_most(percpu, slab)), vmalloc);
    add(account, "Programs", "programs", anon, 1);
    // The kernel counts the swap cache among file pages, and shared memory too.
    add(account, "File cache", "file_cache", difference(difference(file, shmem), swap_cache), 1);
    add(account, "Shared memory", "shared_memory", shmem, 1);
    add_optional(account, "Swap cache", "swap_cache", swap_cache);
    add(account, "Kernel", "kernel", whole, 1);
    const struct {
        int given;
        const char *label, *name;
        uint64_t bytes;
    } inside[] = {{has_slab, "  Slabs", "slabs", slab},           {has_stacks, "  Stacks", "stacks", stacks},
                  {has_tables, "  Page tables", "page_tables", tables}, {has_vmalloc, "  Vmalloc", "vmalloc", vmalloc},
                  {has_percpu, "  Per-CPU", "per_cpu", percpu}};
    for (const auto &part : inside)
        if (part.given > 0)
            add(account, part.label, part.name, part.bytes, 1, 1);
    add_optional(account, "Network buffers", "network_buffers", sock);
    return end(f, account);
}

int account_cgroup_read(const struct kelpa_cgroup *group, struct kelpa_account *account, char *reason, size_t size)
{
    Why why = empty_why(reason, size);
    bool unified = group->kind == KELPA_CGROUP_UNIFIED;
    const char *total_file = unified ? "memory.current" : "memory.usage_in_bytes";
    uint64_t total, kernel = KELPA_NOT_KNOWN;
    char stat[16384];
    memset(account, 0, sizeof *account);
    int total_read = group_number(group->dir, total_file, &total, &why);
    if (total_read == 0)
        failed(&why, ENOENT, group->dir, total_file);
    // Version 1 charges a group's kernel memory to its usage too, but the top group's usage is
    // summed from its pages alone: its kernel memory is no part of that total.
    bool kernel_inside = !unified && !machine_top(*group);
    if (total_read <= 0 || read_group_file(group->dir, "memory.stat", stat, sizeof stat, &why) < 0 ||
        (kernel_inside && group_number(group->dir, "memory.kmem.usage_in_bytes", &kernel, &why) < 0)) {
        mask_control_characters(reason);
        return -1;
    }
    if (account_cgroup_parse(stat, total, unified, kernel, account) == 0)
        return 0;
    char fault[64];
    snprintf(fault, sizeof fault, "not a number (%s)", account->missing);
    failed(&why, EINVAL, group->dir, "memory.stat", fault);
    mask_control_characters(reason);
    return -1;
}
