/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* A stand-in for the process-information library, bound by the programs when LD_LIBRARY_PATH
 * names its directory. It answers in fixed, recognisable texts and appends every call it gets,
 * with its arguments, to the file named by FAKE_LOG, so the tests see exactly what the programs
 * pass and print, independent of the real library's wording.
 *   signal names: KILL is 9, HUP is 1, ZERO is 0; every other text names no signal.
 *   FAKE_STATUS: what print_given_signals returns (default 0).
 *   FAKE_TTY: the terminal name dev_to_tty writes (default "tty<dev>").
 *   FAKE_MEM: the thirteen memory figures, comma-separated, in the order of the header; the
 *   32-bit figures keep the low 32 bits of each, the 64-bit ones all of it; a control group's
 *   figures are the same;
 *   FAKE_CGROUP_ERRNO: the error code a control group's figures fail with;
 *   FAKE_AVAILABLE: MemAvailable (default: not reported); FAKE_MEMINFO_ERRNO: the error code
 *   the machine's figures fail with (meminfo_available, meminfo_available_reason and
 *   meminfo_shown_reason).
 *   FAKE_CGROUP_ERRNO fails the finding of the group too.
 *   FAKE_UPTIME, FAKE_LOADS ("a,b,c"), FAKE_USERS: the status line's figures; without them
 *   uptime_seconds and load_averages fail with ENOENT, and there are no users.
 *   FAKE_AWAKE ("awake,suspended") and FAKE_BOOT_ID: the clocks and the boot ID; without them
 *   awake_seconds and boot_id fail with ENOENT.
 *   The signal table has 1 (HUP), 9 (KILL) and 64 (RTMAX); JSON strings are written as <text>. */
#define _GNU_SOURCE
#include "kelpa.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "call_log.h"

const char kelpa_version[] = "FAKE-VERSION";

uint32_t kb_main_total, kb_main_used, kb_main_free, kb_main_shared, kb_main_buffers, kb_main_cached,
    kb_low_total, kb_low_free, kb_high_total, kb_high_free, kb_swap_total, kb_swap_used, kb_swap_free;

#define log_call(...) append_call("FAKE_LOG", __VA_ARGS__)

/* As the library does, and not logged: every program calls them on its way out. */
static int first_error;

int flush_stdout(void)
{
    if (fflush(stdout) == 0)
        return 0;
    if (first_error == 0)
        first_error = errno;
    return EOF;
}

int finish_stdout(const char *program)
{
    int flushed = fflush(stdout) == 0;
    int error = errno;
    if (flushed && !ferror(stdout))
        return 0;
    fprintf(stderr, "%s: write error: %s\n", program, strerror(first_error ? first_error : flushed ? EIO : error));
    return 1;
}

void display_version(void)
{
    log_call("display_version\n");
    printf("<version>\n");
}

int signal_number_to_name(int number, char *name, size_t size)
{
    log_call("signal_number_to_name %d\n", number);
    snprintf(name, size, "<%d>", number);
    return 0;
}

int signal_name_to_number(const char *name)
{
    log_call("signal_name_to_number \"%s\"\n", name);
    if (strcmp(name, "KILL") == 0)
        return 9;
    if (strcmp(name, "HUP") == 0)
        return 1;
    if (strcmp(name, "ZERO") == 0)
        return 0;
    return -1;
}

void unix_print_signals(void)
{
    log_call("unix_print_signals\n");
    printf("<signal list>\n");
}

void pretty_print_signals(void)
{
    log_call("pretty_print_signals\n");
    printf("<signal table>\n");
}

int print_given_signals(int argc, const char *const *argv, int max_line)
{
    log_call("print_given_signals %d", argc);
    for (int i = 0; i < argc; ++i)
        log_call(" \"%s\"", argv[i]);
    log_call(" %d\n", max_line);
    printf("<converted>\n");
    const char *status = getenv("FAKE_STATUS");
    return status ? atoi(status) : 0;
}

const char *user_from_uid(uid_t uid)
{
    static char name[32];
    log_call("user_from_uid %u\n", (unsigned)uid);
    snprintf(name, sizeof name, "user%u", (unsigned)uid);
    return name;
}

int dev_to_tty(char *buf, unsigned bound, unsigned long long dev, int pid, unsigned flags)
{
    log_call("dev_to_tty %u %llu %d %u\n", bound, dev, pid, flags);
    const char *fixed = getenv("FAKE_TTY");
    if (fixed != NULL)
        return snprintf(buf, bound + 1, "%s", fixed);
    return snprintf(buf, bound + 1, "tty%lld", (long long)dev);
}

void meminfo(void)
{
    log_call("meminfo\n");
    uint32_t *figures[] = {&kb_main_total, &kb_main_used, &kb_main_free, &kb_main_shared,
                           &kb_main_buffers, &kb_main_cached, &kb_low_total, &kb_low_free,
                           &kb_high_total, &kb_high_free, &kb_swap_total, &kb_swap_used,
                           &kb_swap_free};
    const char *text = getenv("FAKE_MEM");
    for (size_t i = 0; i < sizeof figures / sizeof figures[0]; ++i) {
        char *end = NULL;
        *figures[i] = text ? (uint32_t)strtoul(text, &end, 10) : 0;
        text = end && *end == ',' ? end + 1 : NULL;
    }
}

/* The 64-bit figures of FAKE_MEM. */
static void fill_wide(struct kelpa_memory *figures)
{
    uint64_t *wide[] = {&figures->main_total, &figures->main_used, &figures->main_free,
                        &figures->main_shared, &figures->main_buffers, &figures->main_cached,
                        &figures->low_total, &figures->low_free, &figures->high_total,
                        &figures->high_free, &figures->swap_total, &figures->swap_used,
                        &figures->swap_free};
    const char *text = getenv("FAKE_MEM");
    for (size_t i = 0; i < sizeof wide / sizeof wide[0]; ++i) {
        char *end = NULL;
        *wide[i] = text ? (uint64_t)strtoull(text, &end, 10) : 0;
        text = end && *end == ',' ? end + 1 : NULL;
    }
}

void meminfo64(struct kelpa_memory *figures)
{
    log_call("meminfo64\n");
    fill_wide(figures);
}

int meminfo_cgroup(struct kelpa_memory *figures)
{
    log_call("meminfo_cgroup\n");
    const char *error = getenv("FAKE_CGROUP_ERRNO");
    if (error != NULL) {
        errno = atoi(error);
        return -1;
    }
    meminfo64(figures);
    return 0;
}

/* A control group's figures, or the failure FAKE_CGROUP_ERRNO asks for. */
static int fake_cgroup(struct kelpa_memory *figures, char *reason, size_t size)
{
    const char *error = getenv("FAKE_CGROUP_ERRNO");
    if (error != NULL) {
        errno = atoi(error);
        snprintf(reason, size, "<reason>");
        return -1;
    }
    fill_wide(figures);
    return 0;
}

int meminfo_cgroup_reason(struct kelpa_memory *figures, char *reason, size_t size)
{
    log_call("meminfo_cgroup_reason\n");
    return fake_cgroup(figures, reason, size);
}

int container_uptime(double *seconds, char *reason, size_t size)
{
    log_call("container_uptime\n");
    const char *seen = getenv("FAKE_CONTAINER_UPTIME");
    if (seen == NULL) {
        snprintf(reason, size, "<reason>");
        return -1;
    }
    *seconds = atof(seen);
    return 0;
}

void print_uptime_for(double up_seconds)
{
    log_call("print_uptime_for %.2f\n", up_seconds);
    printf("<status line for %.2f>\n", up_seconds);
}

void print_uptime_words_for(double up_seconds)
{
    log_call("print_uptime_words_for %.2f\n", up_seconds);
    printf("<up in words for %.2f>\n", up_seconds);
}

void print_boot_time_for(double up_seconds)
{
    log_call("print_boot_time_for %.2f\n", up_seconds);
    printf("<start for %.2f>\n", up_seconds);
}

void print_uptime_line(double up_seconds, const double loads[3])
{
    log_call("print_uptime_line %.2f %.2f %.2f %.2f\n", up_seconds, loads[0], loads[1], loads[2]);
    printf("<status line for %.2f, loads %.2f %.2f %.2f>\n", up_seconds, loads[0], loads[1], loads[2]);
}

void print_uptime(void)
{
    log_call("print_uptime\n");
    printf("<status line>\n");
}

void print_uptime_words(void)
{
    log_call("print_uptime_words\n");
    printf("<up in words>\n");
}

void print_boot_time(void)
{
    log_call("print_boot_time\n");
    printf("<boot time>\n");
}

int next_signal_number(int number)
{
    log_call("next_signal_number %d\n", number);
    return number < 1 ? 1 : number < 9 ? 9 : number < 64 ? 64 : -1;
}

int given_signal_number(const char *text)
{
    log_call("given_signal_number \"%s\"\n", text);
    if (strcmp(text, "9") == 0 || strcmp(text, "137") == 0 || strcmp(text, "KILL") == 0)
        return 9;
    return -1;
}

static int fake_available(uint64_t *available)
{
    const char *text = getenv("FAKE_AVAILABLE");
    *available = text != NULL ? strtoull(text, NULL, 10) : UINT64_MAX;
    return 0;
}

int meminfo_available(struct kelpa_memory *figures, uint64_t *available)
{
    log_call("meminfo_available\n");
    fill_wide(figures);
    const char *error = getenv("FAKE_MEMINFO_ERRNO");
    if (error != NULL) {
        errno = atoi(error);
        return -1;
    }
    return fake_available(available);
}

static int meminfo_available_reason_unlogged(struct kelpa_memory *figures, uint64_t *available, char *reason,
                                             size_t size)
{
    fill_wide(figures);
    const char *error = getenv("FAKE_MEMINFO_ERRNO");
    if (error != NULL) {
        errno = atoi(error);
        snprintf(reason, size, "/proc/meminfo: %s", strerror(errno));
        return -1;
    }
    return fake_available(available);
}

int meminfo_available_reason(struct kelpa_memory *figures, uint64_t *available, char *reason, size_t size)
{
    log_call("meminfo_available_reason\n");
    return meminfo_available_reason_unlogged(figures, available, reason, size);
}

int meminfo_shown_reason(struct kelpa_memory *figures, uint64_t *available, int shown, char *reason, size_t size)
{
    log_call("meminfo_shown_reason %d\n", shown);
    return meminfo_available_reason_unlogged(figures, available, reason, size);
}

/* As the library does, and not logged: every run of tyvar asks it. */
int proc_is_foreign(void)
{
    char text[16], own[16];
    ssize_t length = readlink("/proc/self", text, sizeof text - 1);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    snprintf(own, sizeof own, "%d", (int)getpid());
    return strcmp(text, own) != 0;
}

int meminfo_cgroup_available(struct kelpa_memory *figures, uint64_t *available, char *reason, size_t size)
{
    log_call("meminfo_cgroup_available\n");
    if (fake_cgroup(figures, reason, size) != 0)
        return -1;
    return fake_available(available);
}

int cgroup_memory_group(struct kelpa_cgroup *group, char *reason, size_t size)
{
    log_call("cgroup_memory_group\n");
    const char *error = getenv("FAKE_CGROUP_ERRNO");
    if (error != NULL) {
        errno = atoi(error);
        snprintf(reason, size, "<reason>");
        return -1;
    }
    memset(group, 0, sizeof *group);
    return 0;
}

int cgroup_memory_figures(const struct kelpa_cgroup *group, struct kelpa_memory *figures, uint64_t *available,
                          char *reason, size_t size)
{
    (void)group;
    log_call("cgroup_memory_figures\n");
    if (fake_cgroup(figures, reason, size) != 0)
        return -1;
    return fake_available(available);
}

int uptime_seconds(double *seconds)
{
    log_call("uptime_seconds\n");
    const char *text = getenv("FAKE_UPTIME");
    if (text == NULL) {
        errno = ENOENT;
        return -1;
    }
    *seconds = atof(text);
    return 0;
}

int load_averages(double loads[3])
{
    log_call("load_averages\n");
    const char *text = getenv("FAKE_LOADS");
    if (text == NULL || sscanf(text, "%lf,%lf,%lf", &loads[0], &loads[1], &loads[2]) != 3) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int count_users(void)
{
    log_call("count_users\n");
    const char *text = getenv("FAKE_USERS");
    return text != NULL ? atoi(text) : 0;
}

void print_json_string(const char *text, size_t length)
{
    printf("\"<%.*s>\"", (int)length, text);
}

int awake_seconds(double *awake, double *suspended)
{
    log_call("awake_seconds\n");
    const char *text = getenv("FAKE_AWAKE");
    if (text == NULL || sscanf(text, "%lf,%lf", awake, suspended) != 2) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int boot_id(char *id, size_t size)
{
    log_call("boot_id\n");
    const char *text = getenv("FAKE_BOOT_ID");
    if (text == NULL) {
        errno = ENOENT;
        return -1;
    }
    snprintf(id, size, "%s", text);
    return 0;
}
