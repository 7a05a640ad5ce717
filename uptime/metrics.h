// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// uptime --prometheus: the report's figures in the Prometheus text format, for a fleet's
// monitoring: the start and the up time of the machine or of the caller's container, the time
// awake and suspended, the loads, the users, the CPUs it may use, the boot ID and the pressure.
#ifndef KELPA_UPTIME_METRICS_H
#define KELPA_UPTIME_METRICS_H

#include <stdio.h>

// Writes the families to out; each figure that cannot be had is told on standard error and left
// out, and counted in kelpa_uptime_report_errors. How many were left out.
int print_uptime_metrics(FILE *out, bool container, bool pressure);

#endif
