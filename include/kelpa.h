/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* The process-information library: signal names, user and terminal names,
 * memory figures, the status line and the version text. */
#ifndef KELPA_H
#define KELPA_H

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version text, such as "kelpa 1.5.0". */
extern const char kelpa_version[];

/* Prints "<program> (<kelpa_version>)" and a newline on standard output. */
void display_version(void);

/* The number of a signal written as NAME, SIGNAME, RTMIN+n, RTMAX-n or a decimal
 * number; a negative value when the text names no signal (lower case included). */
int signal_name_to_number(const char *name);

/* Prints every signal name, blank-separated, in lines shorter than 80 columns. */
void unix_print_signals(void);

/* Prints a table of signal numbers and names. */
void pretty_print_signals(void);

/* Converts each of the argc texts (a number to its name, a name to its number) and
 * prints the results blank-separated in lines shorter than max_line; reports each
 * text it cannot convert on standard error. A number above 128 is read as an exit
 * status: 128 plus the number of the signal that ended a process. Returns 0 when
 * all converted, else 1. */
int print_given_signals(int argc, const char *const *argv, int max_line);

/* The user name of uid, or its decimal form when the password database has no entry.
 * The text stays valid for the life of the process. */
const char *user_from_uid(uid_t uid);

/* Writes the name of terminal dev (of process pid) into buf, at most bound characters
 * and a terminator: "?" for no terminal; flag 1 leaves out the "/dev/" prefix.
 * Returns the length written. */
int dev_to_tty(char *buf, unsigned bound, unsigned long long dev, int pid, unsigned flags);

/* Brings the memory figures below, counts of KiB, up to date. */
void meminfo(void);
extern uint32_t kb_main_total, kb_main_used, kb_main_free, kb_main_shared, kb_main_buffers,
                kb_main_cached, kb_low_total, kb_low_free, kb_high_total, kb_high_free,
                kb_swap_total, kb_swap_used, kb_swap_free;

/* Prints the status line: time, time since boot, users and load averages. */
void print_uptime(void);

/* Since 1.1 (symbol version KELPA_1.1). */

/* The memory figures as 64-bit counts of KiB, right at any size; used is total less
 * free, never below 0. */
struct kelpa_memory {
    uint64_t main_total, main_used, main_free, main_shared, main_buffers, main_cached;
    uint64_t low_total, low_free, high_total, high_free;
    uint64_t swap_total, swap_used, swap_free;
};

/* Fills *figures from the kernel's memory report and brings the 32-bit figures above
 * up to date as meminfo does. */
void meminfo64(struct kelpa_memory *figures);

/* Prints the time since boot in words and a newline: "up 3 days, 2 hours, 41 minutes". */
void print_uptime_words(void);

/* Prints when the system started, in local time, and a newline: "2026-12-08 11:22:44". */
void print_boot_time(void);

/* Since 1.2 (symbol version KELPA_1.2). */

/* Fills *figures with the memory the calling process's control group may use, in KiB:
 * its limit (capped at the machine's memory) as the total, its usage, shared memory and
 * page cache, and its swap limit and usage; the machine's figures for a process in the root
 * group. Returns 0, or -1 with errno set (ENOENT when no memory controller can be read,
 * ENODATA for a file that holds no such figure) and *figures untouched. */
int meminfo_cgroup(struct kelpa_memory *figures);

/* Since 1.3 (symbol version KELPA_1.3). */

/* Flushes standard output and tells whether everything written to it arrived: 0, or 1 after
 * writing "PROGRAM: write error: REASON" and a newline on standard error (since 1.4 the
 * reason of the first failure that flush_stdout met, where it met one). */
int finish_stdout(const char *program);

/* As meminfo_cgroup, and on failure also writes why into reason (size bytes with the
 * terminator): the file and the system's message for it, or "not a number" for content
 * that is none, or that the group lies outside the mounted hierarchy. */
int meminfo_cgroup_reason(struct kelpa_memory *figures, char *reason, size_t size);

/* Replaces, in place, each control character of text with one '?': the bytes 0x01 to 0x1f
 * and 0x7f, the two-byte UTF-8 forms of U+0080 to U+009F, and a byte from 0x80 to 0x9f that
 * is not part of a valid UTF-8 sequence. Valid UTF-8 text stays as it is. */
void mask_control_characters(char *text);

/* The up time of the caller's container: the seconds since the first process of its PID
 * namespace started (the boot-time clock less that process's start), never below 0; in the
 * machine's first PID namespace, the machine's up time. Returns 0, or -1 with the reason in
 * reason (size bytes with the terminator) when that process cannot be seen. */
int container_uptime(double *seconds, char *reason, size_t size);

/* print_uptime, print_uptime_words and print_boot_time with up_seconds as the time since the
 * start: the status line, the words, and the start as a local time. */
void print_uptime_for(double up_seconds);
void print_uptime_words_for(double up_seconds);
void print_boot_time_for(double up_seconds);

/* Writes the name of signal number, without its SIG prefix, as kill -l names it ("KILL",
 * "RTMIN+1") into name (size bytes with the terminator). Returns 0, or -1 when the number
 * names no signal. */
int signal_number_to_name(int number, char *name, size_t size);

/* The next signal after number that kill -l names, in its order (the first for a number below
 * 1), or -1 after the last: the signal table, walked with signal_number_to_name. */
int next_signal_number(int number);

/* The signal that a text given to kill -l names: a decimal number (above 128 an exit status,
 * 128 plus the signal) or a name as signal_name_to_number reads it; -1 for none. */
int given_signal_number(const char *text);

/* As meminfo64, without a message: 0, or -1 with errno set when the kernel's memory report
 * cannot be read (since 1.4 also ENODATA for a report without the MemTotal figure; since 1.5
 * ENODATA for one without MemFree, Buffers, Cached, Shmem, SwapTotal or SwapFree too, and EINVAL
 * for a figure that is not a number or too large for 64 bits).
 * *available gets the memory available for new programs without swapping (MemAvailable, in
 * KiB), or UINT64_MAX where the kernel does not tell it. */
int meminfo_available(struct kelpa_memory *figures, uint64_t *available);

/* As meminfo_cgroup_reason; *available gets what the group can still take, in KiB: the smaller
 * of the machine's MemAvailable and the group's limit less its usage plus its inactive file
 * pages (the machine's MemAvailable in the root group), or UINT64_MAX where not known. */
int meminfo_cgroup_available(struct kelpa_memory *figures, uint64_t *available, char *reason, size_t size);

/* The machine's time since boot in seconds: 0, or -1 with errno set (ENODATA for a report that
 * holds none). */
int uptime_seconds(double *seconds);

/* The load averages over 1, 5 and 15 minutes: 0, or -1 with errno set. */
int load_averages(double loads[3]);

/* The count of user sessions in the login records. */
int count_users(void);

/* Writes length bytes of text on standard output as a JSON string, quotes included: bytes that
 * are not UTF-8 become U+FFFD, every control character (C0, U+007F, C1) a \u escape. */
void print_json_string(const char *text, size_t length);

/* Since 1.4 (symbol version KELPA_1.4). */

/* A figure that is not known, where the functions above and below give one: UINT64_MAX. */
#define KELPA_NOT_KNOWN UINT64_MAX

/* The kinds of control-group hierarchy. */
#define KELPA_CGROUP_V1 1
#define KELPA_CGROUP_UNIFIED 2

/* The room for a control group's paths, with the terminator. */
#define KELPA_CGROUP_PATH_SIZE 4096

/* A control group as it is found in the mounted hierarchies. */
struct kelpa_cgroup {
    int kind;                          /* KELPA_CGROUP_UNIFIED or KELPA_CGROUP_V1 */
    int root;                          /* the group is the top of its hierarchy and of its mount */
    char path[KELPA_CGROUP_PATH_SIZE]; /* its path in the hierarchy, as /proc/PID/cgroup writes it */
    char top[KELPA_CGROUP_PATH_SIZE];  /* where its hierarchy is mounted */
    char dir[KELPA_CGROUP_PATH_SIZE];  /* its directory */
};

/* Finds the calling process's group in the hierarchy that accounts its memory (the unified
 * hierarchy where it holds the memory controller, else the version-1 memory hierarchy), so that
 * cgroup_memory_figures can read its figures as often as asked. Returns 0, or -1 with errno set
 * and why in reason as meminfo_cgroup_reason writes it. */
int cgroup_memory_group(struct kelpa_cgroup *group, char *reason, size_t size);

/* As meminfo_cgroup_available, for a group that cgroup_memory_group found, read now. */
int cgroup_memory_figures(const struct kelpa_cgroup *group, struct kelpa_memory *figures, uint64_t *available,
                          char *reason, size_t size);

/* Finds the control group that path names: a directory of a mounted control-group file system,
 * or, where no such path exists, a group path as /proc/PID/cgroup writes it, looked for in the
 * unified hierarchy and then in each version-1 hierarchy in mountinfo order (with each mount's
 * root taken into account). Returns 0, or -1 with errno set (ENOENT where it names no group). */
int cgroup_resolve(const char *path, struct kelpa_cgroup *group);

/* The time since boot as the status line counts it: whole minutes, in days, hours and minutes. */
struct kelpa_uptime_parts {
    long long days;
    int hours, minutes;
};

/* Splits up_seconds into *parts (where parts is not NULL) and writes the span the status line
 * shows, without its padding, into buf (size bytes with the terminator): "3 days, 2:41",
 * "1 day, 17 min", "0 min". Returns the length it needed, as snprintf does. */
int uptime_span(char *buf, size_t size, double up_seconds, struct kelpa_uptime_parts *parts);

/* Prints the status line as print_uptime_for does, with the load averages given: a program
 * that reads the figures itself (uptime_seconds, load_averages) prints no zeros for figures
 * that could not be read. */
void print_uptime_line(double up_seconds, const double loads[3]);

/* Flushes standard output now: 0, or EOF. A failure is remembered, so that finish_stdout
 * names its reason even where the stream has dropped what it could not write. */
int flush_stdout(void);

/* Takes every argument that is exactly option (a long option such as "--json") out of the
 * argument vector, but one that is the value of an option letter of value_letters (the rest
 * of its cluster, or the next argument); *argc becomes the count of what is left, and argv
 * stays terminated. Returns 1 when one was taken, else 0. */
int take_long_option(int *argc, char **argv, const char *option, const char *value_letters);

/* One line of a pressure file: the share of time, in percent, in which some (or all) tasks
 * waited for the resource, averaged over 10, 60 and 300 seconds, and the whole wait in
 * microseconds since boot. given is 0 where the file has no such line. */
struct kelpa_pressure_line {
    int given;
    double avg10, avg60, avg300;
    uint64_t total;
};

/* A pressure file: its "some" and its "full" line. */
struct kelpa_pressure {
    struct kelpa_pressure_line some, full;
};

/* Reads the text of a pressure file (/proc/pressure/memory, a group's memory.pressure). Returns
 * 0 with its "some" line and its "full" line where given, or -1 with errno EINVAL where the text
 * has no "some" line (every pressure file has one) or a damaged line. */
int pressure_parse(const char *text, struct kelpa_pressure *pressure);

/* Reads the pressure file at path. Returns 0, or -1 with errno set: the read's error
 * (EOPNOTSUPP where pressure is switched off) or EINVAL where the text holds no figures. */
int pressure_read(const char *path, struct kelpa_pressure *pressure);

/* Writes a pressure as the reports show it, "some avg10=0.00 avg60=0.00 avg300=0.00", then
 * two blanks and the full line alike where it is given and with_full is not 0, into buf (size
 * bytes with the terminator). Returns the length it needed, as snprintf does. */
int pressure_format(char *buf, size_t size, const struct kelpa_pressure *pressure, int with_full);

/* Reads the count of OOM kills from a text of "key value" lines (/proc/vmstat, memory.events,
 * memory.oom_control). Returns 0, or -1 with errno ENODATA where it has no oom_kill figure. */
int oom_kills_parse(const char *text, uint64_t *kills);

/* Reads the count of OOM kills from the file at path, as oom_kills_parse reads its text.
 * Returns 0, or -1 with errno set. */
int oom_kills_read(const char *path, uint64_t *kills);

/* Finds the calling process's group on the unified hierarchy, where its pressure files are.
 * Returns 0, or -1 with errno set and why in reason ("FILE: REASON"). */
int cgroup_unified_group(struct kelpa_cgroup *group, char *reason, size_t size);

/* Reads a CPU quota as the CPUs it gives: cpu.max's text ("50000 100000", or "max ..." for
 * none), or version 1's quota and period texts ("-1" for none). Return 1 with *cpus set, 0
 * where there is no quota, -1 with errno EINVAL where a text is damaged. */
int cpu_max_parse(const char *text, double *cpus);
int cpu_quota_v1_parse(const char *quota, const char *period, double *cpus);

/* The count of CPUs in a list text such as "0-3,8,10-11" (cpuset.cpus), or -1 with errno
 * EINVAL where it is damaged; an empty list counts 0. */
int cpu_list_count(const char *text);

/* What bounds the CPUs a group may use. */
#define KELPA_CPUS_NONE 0
#define KELPA_CPUS_QUOTA 1
#define KELPA_CPUS_CPUSET 2
#define KELPA_CPUS_AFFINITY 3

/* The CPUs the calling process's group may use: usable, the smallest of its CPU quota over the
 * group and every ancestor it can see, the size of its cpuset and its affinity mask, against
 * the machine's online CPUs; limited_by names the smallest (on a tie the first of quota,
 * cpuset, affinity; NONE where it may use every online CPU). */
struct kelpa_cpus {
    double usable;
    int online;
    int limited_by;
};

/* Fills *cpus for the calling process. Returns 0, or -1 with errno set and why in reason
 * ("FILE: REASON"). */
int usable_cpus(struct kelpa_cpus *cpus, char *reason, size_t size);

/* Since 1.5 (symbol version KELPA_1.5). */

/* As meminfo_available; on failure also writes why into reason (size bytes with the
 * terminator): "/proc/meminfo: " and the system's message, "no NAME figure" for the first
 * figure it needs that the report lacks, or "not a number (NAME)". */
int meminfo_available_reason(struct kelpa_memory *figures, uint64_t *available, char *reason, size_t size);

/* The ZFS cache (the ARC), in bytes, from /proc/spl/kstat/zfs/arcstats: its size, the least it
 * shrinks to (c_min) and the most it grows to (c_max). */
struct kelpa_arc {
    uint64_t size, min, max;
};

/* Reads an arcstats text (two header lines, then "name type data" lines). Returns 0, or -1 with
 * errno EINVAL where it lacks size, c_min or c_max, or one of them is no number. */
int arc_parse(const char *text, struct kelpa_arc *arc);

/* Reads the arcstats file at path as arc_parse reads its text. Returns 0, or -1 with errno set
 * (ENOENT where the machine has no ZFS). */
int arc_read(const char *path, struct kelpa_arc *arc);

/* What the ARC can still give back, in bytes: its size less c_min, never below 0. */
uint64_t arc_shrinkable(const struct kelpa_arc *arc);

/* What can be given to programs without swapping, in KiB: the kernel's MemAvailable (available)
 * plus the shrinkable part of the ARC (where arc is not NULL), never above total. */
uint64_t available_with_arc(uint64_t available, uint64_t total, const struct kelpa_arc *arc);

/* Compressed swap in zswap, in bytes: the pages it stores, and the pool it keeps them in. */
struct kelpa_zswap {
    uint64_t stored, pool;
};

/* Reads zswap's figures from a /proc/meminfo text (Zswapped and Zswap, in kB), or from a
 * group's memory.stat text (zswapped and zswap, in bytes). Returns 1 with *zswap set, 0 where
 * the text has no such figures, or -1 with errno EINVAL where one is damaged. */
int zswap_meminfo_parse(const char *text, struct kelpa_zswap *zswap);
int zswap_stat_parse(const char *text, struct kelpa_zswap *zswap);

/* A zram device's figures from its mm_stat, in bytes: the data stored in it (orig_data_size),
 * the memory that costs (mem_used_total) and its limit (mem_limit, 0 for none). */
struct kelpa_zram {
    uint64_t stored, used, limit;
};

/* Reads an mm_stat line (at least four decimal fields). Returns 0, or -1 with errno EINVAL. */
int zram_mm_stat_parse(const char *text, struct kelpa_zram *zram);

/* Reads the mm_stat of the zram device whose directory is dir (/sys/block/zram0). Returns 0, or
 * -1 with errno set. */
int zram_read(const char *dir, struct kelpa_zram *zram);

/* A pool of huge pages of one size: the size in KiB, and the pages in all, free, reserved and
 * surplus. */
struct kelpa_hugepages {
    uint64_t size, total, free, reserved, surplus;
};

/* Reads the page size of a pool from its directory's name ("hugepages-2048kB"). Returns 0, or
 * -1 with errno EINVAL. */
int hugepages_size_parse(const char *name, uint64_t *kib);

/* Reads the pool whose directory is dir (/sys/kernel/mm/hugepages/hugepages-2048kB). Returns 0,
 * or -1 with errno set (EINVAL where a file holds no count). */
int hugepages_read(const char *dir, struct kelpa_hugepages *pool);

/* A list of process IDs that the library grows with realloc as it adds to it (the caller frees
 * ids): zero at start. */
struct kelpa_pids {
    int32_t *ids;
    int32_t count, room;
};

/* Adds the IDs of a cgroup.procs text to *pids, or where threads is not 0 those of the processes
 * of a cgroup.threads text (each thread's process, read from /proc); counts in *hidden the
 * entries listed as 0 (processes outside the reader's PID namespace). Returns 0, or -1 with
 * errno set (EINVAL for a damaged text, ENOMEM). */
int cgroup_procs_parse(const char *text, int threads, struct kelpa_pids *pids, int32_t *hidden);

/* Adds the processes of a group (its directory open as dir, or found as group) and of every
 * group below it to *pids, as the caller's PID namespace sees them; a threaded group by its
 * threads' processes. *hidden counts those it cannot see. A group removed meanwhile holds none.
 * Returns 0, or -1 with errno set where a list or a directory of the group cannot be read for
 * another reason (EMFILE, EACCES, EIO...: never taken for an empty group) or memory ran out. */
int cgroup_members_at(int dir, struct kelpa_pids *pids, int32_t *hidden);
int cgroup_members(const struct kelpa_cgroup *group, struct kelpa_pids *pids, int32_t *hidden);

/* Adds the IDs of a children text (/proc/PID/task/TID/children) to *pids. Returns 0, or -1 with
 * errno set (EINVAL, ENOMEM). */
int children_parse(const char *text, struct kelpa_pids *pids);

/* Adds the children of pid, as they are now, to *pids: through the children files of its
 * threads, or the parent field of every process where the kernel has none. Adds root and all its
 * descendants, as they are now. A process that ends meanwhile has no children. Return 0, or -1
 * with errno set: ENOMEM, or the error of a file that cannot be read for another reason than its
 * process's end (never taken for a process without children). */
int process_children(int32_t pid, struct kelpa_pids *pids);
int process_descendants(int32_t root, struct kelpa_pids *pids);

/* What a process's memory costs, in KiB, from its smaps_rollup: resident (Rss), proportional
 * (Pss: each shared page divided among those that map it), private (Private_Clean,
 * Private_Dirty and Private_Hugetlb) and proportional swap (SwapPss); kernel_thread is 1 for a
 * kernel thread, which has none of its own. */
struct kelpa_rollup {
    uint64_t rss, pss, uss, swap;
    int kernel_thread;
};

/* Reads a smaps_rollup text (figures in kB; Rss and Pss needed, the rest 0 where a kernel does
 * not give them). Returns 0, or -1 with errno EINVAL. */
int smaps_rollup_parse(const char *text, struct kelpa_rollup *rollup);

/* Reads the smaps_rollup of pid, in one read; a kernel thread gives zeros. Returns 0, or -1 with
 * errno set (ESRCH where the process has ended). */
int smaps_rollup_read(int32_t pid, struct kelpa_rollup *rollup);

/* As take_long_option, for an option with a value: takes out every argument that is option, an
 * '=' and a value ("--cgroup=/system.slice"), or option alone and the argument after it (since
 * 1.6), *value being the last one's value. Returns 1 when one was taken, else 0. */
int take_long_option_value(int *argc, char **argv, const char *option, const char *value_letters,
                           const char **value);

/* As cgroup_resolve, for a path given on a command line: one that is not absolute or has a ".."
 * component names no group, and fails with EINVAL before anything is read. */
int cgroup_resolve_given(const char *path, struct kelpa_cgroup *group);

/* As cgroup_resolve_given, for a report of a group's memory: a group path that lies, as found,
 * where memory is not accounted (the unified hierarchy without the memory controller) is looked
 * for in the version-1 memory hierarchy too, and the group there is taken where it exists. */
int cgroup_resolve_memory(const char *path, struct kelpa_cgroup *group);

/* Since 1.6 (symbol version KELPA_1.6). */

/* As cgroup_members_at, process_children and process_descendants, naming the file that could
 * not be read: where they return -1 with another error than ENOMEM, failed (size bytes) holds its
 * path (a path that does not begin with '/' is relative to the group's directory dir, the
 * empty text being that directory itself); else it holds the empty text. */
int cgroup_members_where(int dir, struct kelpa_pids *pids, int32_t *hidden, char *failed, size_t size);
int process_children_where(int32_t pid, struct kelpa_pids *pids, char *failed, size_t size);
int process_descendants_where(int32_t root, struct kelpa_pids *pids, char *failed, size_t size);

/* As meminfo_available_reason, refusing a report only for a figure it shows: those of the Mem
 * and Swap rows always, those of the Low and High rows where shown has KELPA_SHOWN_LOW_HIGH, and
 * MemAvailable where it has KELPA_SHOWN_AVAILABLE (a negative shown: every figure). A damaged
 * figure that is not shown is taken for not known (*available KELPA_NOT_KNOWN, the others 0). */
#define KELPA_SHOWN_LOW_HIGH 1
#define KELPA_SHOWN_AVAILABLE 2
int meminfo_shown_reason(struct kelpa_memory *figures, uint64_t *available, int shown, char *reason, size_t size);

/* As hugepages_read, naming in failed (size bytes) the file that could not be read or holds no
 * count where it returns -1 (the directory itself where its name gives no page size). */
int hugepages_read_where(const char *dir, struct kelpa_hugepages *pool, char *failed, size_t size);

/* The figure of the line "NAME: N" or "NAME N" of a text of such lines (/proc/meminfo, a group's
 * memory.stat). Returns 1 with *value, 0 where no line has the name, -1 where its figure is not a
 * number (no digits, or too large for 64 bits). */
int text_figure(const char *text, const char *name, uint64_t *value);

/* Whether /proc shows another PID namespace than the caller's (the ID that /proc/self names is
 * not its own): every process ID read there names another process here. 0 where /proc cannot be
 * read. */
int proc_is_foreign(void);

/* Where memory went: parts of the memory that do not overlap, each in bytes as the kernel's
 * figures give it, and what they leave of the total. A part is known where the figures it needs
 * are given (else it, and what is left, cannot be told truly); one inside the part before it
 * (an "of which" part of a group's kernel memory) is not summed. */
#define KELPA_ACCOUNT_PARTS 32
struct kelpa_part {
    const char *label; /* as a report shows it: "Free", "File cache", "  Slabs" */
    const char *name;  /* as a document names it: "free", "file_cache", "slabs" */
    uint64_t bytes;
    int known;
    int inside;
};
struct kelpa_account {
    struct kelpa_part parts[KELPA_ACCOUNT_PARTS];
    int count;
    uint64_t total;          /* bytes */
    int64_t unaccounted;     /* the total less the parts summed: below 0 where they overlap */
    int unaccounted_known;   /* 0 where a part is not known */
    char missing[32];        /* the first figure not given (or damaged, on failure), or "" */
};

/* The machine's account from a /proc/meminfo text (figures in kB): Free, Programs, File cache,
 * Shared memory, Swap cache, Kernel slabs, Kernel reclaimable, Kernel stacks, Page tables,
 * Vmalloc, Per-CPU, Huge pages, Unaccepted, Hardware corrupted and zswap pool, in that order; the
 * optional ones left out where absent or 0; Vmalloc and Per-CPU not known where absent (the
 * first named in missing). Returns 0, or -1 with errno ENODATA where MemTotal, MemFree,
 * AnonPages, Cached, Buffers, Shmem, SwapCached, Slab, KernelStack or PageTables is absent, or
 * EINVAL where a figure is not a number (named in missing). account_meminfo_read reads
 * /proc/meminfo so and writes the reason of a failure into reason ("/proc/meminfo: no NAME
 * figure", "not a number (NAME)", or the system's message). */
int account_meminfo_parse(const char *text, struct kelpa_account *account);
int account_meminfo_read(struct kelpa_account *account, char *reason, size_t size);

/* A control group's account from its memory.stat text (figures in bytes) and total (its
 * memory.current, or on version 1 memory.usage_in_bytes): on the unified hierarchy Programs,
 * File cache, Shared memory, Swap cache, Kernel (with the parts inside it that the text gives:
 * Slabs, Stacks, Page tables, Vmalloc, Per-CPU) and Network buffers; on version 1 Programs, File
 * cache, Shared memory and Kernel (kernel: memory.kmem.usage_in_bytes, or KELPA_NOT_KNOWN where
 * the group has no such file: no such part). Returns 0, or -1 with errno EINVAL where a figure
 * it needs is absent or not a number (named in missing). account_cgroup_read reads the group's
 * files so, and writes the reason of a failure into reason ("FILE: REASON"). */
int account_cgroup_parse(const char *stat, uint64_t total, int unified, uint64_t kernel,
                         struct kelpa_account *account);
int account_cgroup_read(const struct kelpa_cgroup *group, struct kelpa_account *account, char *reason, size_t size);

/* Appends a part of bytes (known or not; one known and 0 is left out) to the account, and what
 * the parts leave of the total is told again; account_settle tells it after parts were changed. */
void account_add(struct kelpa_account *account, const char *label, const char *name, uint64_t bytes, int known);
void account_settle(struct kelpa_account *account);

/* The ARC's buffers, in bytes, from an arcstats text: data_size and metadata_size (its headers
 * sit in the kernel's slabs). Returns 0, or -1 with errno EINVAL where either is absent or not
 * a number; arc_buffers_read reads the file at path so (-1 with errno set where it cannot). */
int arc_buffers_parse(const char *text, uint64_t *bytes);
int arc_buffers_read(const char *path, uint64_t *bytes);

/* The Prometheus text exposition format (version 0.0.4), written to out. prometheus_family
 * writes a family's "# HELP" and "# TYPE" lines (the help escaped as the format says);
 * prometheus_sample one sample of it: its count labels, given as pairs of name and value in
 * labels (each value escaped), and value, a number as the format writes it. */
void prometheus_family(FILE *out, const char *name, const char *type, const char *help);
void prometheus_sample(FILE *out, const char *name, const char *const *labels, int count, const char *value);

/* Writes the families kelpa_pressure_stalled_seconds_total (a counter, the files' totals in
 * seconds) and kelpa_pressure_ratio (a gauge, the averages as fractions) for n resources, each
 * sample with the count labels given (at most 8) and resource, kind ("some", "full") and, for
 * the ratio, window ("10s", "60s", "300s"). A resource whose pressure is nullptr, and a line not
 * given, has no samples; nothing is written where none has. */
void prometheus_pressure(FILE *out, const char *const *labels, int count, const char *const *resources,
                         const struct kelpa_pressure *const *pressures, int n);

/* Writes length bytes of text to the file path so that a reader sees it whole or not at all: a
 * temporary file beside it (".NAME.XXXXXX", which does not end in ".prom"), written whole,
 * flushed to disk, given mode 0644, renamed over path. Returns 0, or -1 with errno set, path
 * left as it was and no temporary file left. */
int write_file_atomically(const char *path, const char *text, size_t length);

/* The clocks of the caller's time namespace, in seconds: awake, the monotonic clock, which stops
 * while the machine is suspended, and suspended, the boot-time clock (the up time) less it,
 * never below 0. Returns 0, or -1 with errno set. */
int awake_seconds(double *awake, double *suspended);

/* The kernel's boot ID (/proc/sys/kernel/random/boot_id), which changes at every boot, into id
 * (size bytes, 37 for the text and its terminator). Returns 0, or -1 with errno set (EINVAL where
 * the file holds no such ID). */
int boot_id(char *id, size_t size);

/* Writes the time up_seconds in uptime -p's words into buf (size bytes with the terminator):
 * "up 1 day, 18 hours, 3 minutes", "up 0 minutes". Returns the length of the whole text. */
int format_uptime_words(char *buf, size_t size, double up_seconds);

#ifdef __cplusplus
}
#endif

#endif
