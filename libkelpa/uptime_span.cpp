// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The time since boot as the status line counts it: whole minutes, in days, hours and minutes,
// and the span it shows.
#include "kelpa.h"
#include "uptime.h"

#include <stdio.h>

kelpa_uptime_parts split_uptime(double up_seconds)
{
    long long up_minutes = up_seconds > 0 ? (long long)(up_seconds / 60) : 0;
    return {up_minutes / 1440, (int)(up_minutes / 60 % 24), (int)(up_minutes % 60)};
}

int format_span(char *buf, size_t size, const kelpa_uptime_parts &up, bool padded)
{
    char days[32] = "";
    if (up.days > 0)
        snprintf(days, sizeof days, "%lld day%s, ", up.days, up.days == 1 ? "" : "s");
    if (up.hours > 0)
        return snprintf(buf, size, padded ? "%s%2d:%02d" : "%s%d:%02d", days, up.hours, up.minutes);
    return snprintf(buf, size, "%s%d min", days, up.minutes);
}

int uptime_span(char *buf, size_t size, double up_seconds, struct kelpa_uptime_parts *parts)
{
    kelpa_uptime_parts up = split_uptime(up_seconds);
    if (parts != nullptr)
        *parts = up;
    return format_span(buf, size, up, false);
}
