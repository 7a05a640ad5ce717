// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The pieces of the status line: the kernel's uptime and load texts, and the line itself.
#ifndef KELPA_UPTIME_H
#define KELPA_UPTIME_H

#include "kelpa.h"

#include <stddef.h>
#include <stdint.h>

// Seconds since boot from the text of /proc/uptime; false when it holds no number.
bool parse_uptime(const char *text, double *seconds);

// The three load averages from the text of /proc/loadavg; false unless all three are there.
bool parse_loadavg(const char *text, double loads[3]);

// The whole minutes of up_seconds in days, hours and minutes; none below 0.
kelpa_uptime_parts split_uptime(double up_seconds);

// Writes the span of the status line, "3 days, 2:41", "1 day, 17 min", with the hours padded
// to two places where padded. Returns the length it needed, as snprintf does.
int format_span(char *buf, size_t size, const kelpa_uptime_parts &up, bool padded);

// Writes the status line, with its line end, into buf: the time of day, the time since boot,
// the users and the load averages. Returns the length it needed, as snprintf does.
int format_uptime(char *buf, size_t size, int hour, int minute, int second, double up_seconds,
                  int users, const double loads[3]);

// Writes the time since boot in words, without a line end: "up 3 days, 2 hours, 41 minutes",
// zero parts left out, "up 0 minutes" in the first minute. Returns the length it needed.
int format_uptime_words(char *buf, size_t size, double up_seconds);

// Writes the local time up_seconds before now (seconds since the epoch), to the second, as
// "2026-12-08 11:22:44". Returns its length.
int format_boot_time(char *buf, size_t size, double now, double up_seconds);

// Whether the NSpid line of a /proc/<pid>/status text has exactly one ID: the /proc it was read
// from belongs to the process's own PID namespace.
bool single_pid_namespace(const char *status);

// The start of a process in clock ticks after boot (field 22 of a stat text); false when the
// text lacks the name's ')' or is cut short before it.
bool parse_start_ticks(const char *stat, uint64_t *start);

// container_uptime with the /proc to read from made explicit.
int container_uptime_at(const char *proc, double *seconds, char *reason, size_t size);

#endif
