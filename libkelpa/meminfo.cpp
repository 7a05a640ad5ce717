// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The memory figures, in KiB, read from the kernel's memory report.
#include "kelpa.h"
#include "meminfo.h"
#include "saturating.h"
#include "whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

// The library's 32-bit figures in KiB, rewritten by set_narrow after each read through meminfo64,
// meminfo_available or meminfo_shown_reason; each is saturated rather than wrapped.
uint32_t kb_main_total, kb_main_used, kb_main_free, kb_main_shared, kb_main_buffers, kb_main_cached,
    kb_low_total, kb_low_free, kb_high_total, kb_high_free, kb_swap_total, kb_swap_used, kb_swap_free;

namespace {

// Each Field indexes field_names, value and seen, and is the bit position in damaged_set and
// shown_fields, so the order must match field_names and FIELD_COUNT must stay within 32 bits.
enum Field { MEM_TOTAL, MEM_FREE, SHMEM, BUFFERS, CACHED, SRECLAIMABLE, LOW_TOTAL, LOW_FREE,
             HIGH_TOTAL, HIGH_FREE, SWAP_TOTAL, SWAP_FREE, MEM_AVAILABLE, FIELD_COUNT };

// Held in place rather than by pointer: the table needs no relocation at load time.
constexpr char field_names[FIELD_COUNT][16] = {
    "MemTotal", "MemFree", "Shmem", "Buffers", "Cached", "SReclaimable", "LowTotal", "LowFree",
    "HighTotal", "HighFree", "SwapTotal", "SwapFree", "MemAvailable"};

// The figures a report needs, in the order their absence is told.
constexpr Field needed[] = {MEM_TOTAL, MEM_FREE, BUFFERS, CACHED, SHMEM, SWAP_TOTAL, SWAP_FREE};

// Reads the decimal figure at p into *number (saturated); false where it is no number: no
// digits, or too large for 64 bits.
bool read_figure(const char *p, uint64_t *number)
{
    // Blanks after the colon are skipped; a line such as "MemTotal:  8000 kB" gives 8000 and stops
    // at the unit.
    while (*p == ' ' || *p == '\t')
        ++p;
    bool digits = *p >= '0' && *p <= '9', fits = true;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Overflow is only recorded here, while value keeps saturating, so a damaged figure still
        // leaves a usable number in *number.
        fits = fits && value <= (UINT64_MAX - (unsigned)(*p - '0')) / 10;
        value = decimal_at_most(value, (unsigned)(*p - '0'));
    }
    *number = value;
    return digits && fits;
}

} // namespace

// Each line's key is the text before its first colon, matched against every name; a repeated key
// overwrites the earlier figure, and lines with unknown keys or no colon are skipped.
bool parse_meminfo(const char *text, kelpa_memory *out, uint64_t *available, MeminfoFault *fault)
{
    MeminfoFault found;
    uint64_t value[FIELD_COUNT] = {};
    bool seen[FIELD_COUNT] = {};
    while (*text != '\0') {
        const char *colon = strchr(text, ':');
        const char *end = strchr(text, '\n');
        if (end == nullptr)
            end = text + strlen(text);
        // Requiring the colon before end keeps a colon from a later line from being taken as this
        // line's key.
        if (colon != nullptr && colon < end) {
            std::string_view key(text, (size_t)(colon - text));
            for (int f = 0; f < FIELD_COUNT; ++f) {
                if (key != field_names[f])
                    continue;
                if (!read_figure(colon + 1, &value[f])) {
                    if (found.damaged == nullptr)
                        found.damaged = field_names[f];
                    found.damaged_set |= 1u << f;
                }
                // A damaged figure still counts as seen, so it is told as not a number rather than
                // as missing.
                seen[f] = true;
                break;
            }
        }
        // On a last line without a newline, end is the terminator and the loop stops.
        text = *end == '\n' ? end + 1 : end;
    }
    out->main_total = value[MEM_TOTAL];
    out->main_free = value[MEM_FREE];
    out->main_used = difference(out->main_total, out->main_free); // so used + free = total
    out->main_shared = value[SHMEM];
    out->main_buffers = value[BUFFERS];
    // Cached here includes reclaimable slab; the sum saturates instead of wrapping.
    out->main_cached = sum_at_most(value[CACHED], value[SRECLAIMABLE]);
    // Where the kernel gives no Low rows, low memory is all memory, so low_total and low_free take
    // main_total and main_free.
    out->low_total = seen[LOW_TOTAL] ? value[LOW_TOTAL] : out->main_total;
    out->low_free = seen[LOW_FREE] ? value[LOW_FREE] : out->main_free;
    out->high_total = value[HIGH_TOTAL];
    out->high_free = value[HIGH_FREE];
    out->swap_total = value[SWAP_TOTAL];
    out->swap_free = value[SWAP_FREE];
    out->swap_used = difference(out->swap_total, out->swap_free);
    if (available != nullptr)
        *available = seen[MEM_AVAILABLE] ? value[MEM_AVAILABLE] : KELPA_NOT_KNOWN;
    // The missing figure named is the first in the order of needed, not the first absent in the
    // text.
    for (Field f : needed)
        if (!seen[f] && found.missing == nullptr)
            found.missing = field_names[f];
    if (fault != nullptr)
        *fault = found;
    // The result depends only on whether a MemTotal line was seen, even if its figure is damaged.
    return seen[MEM_TOTAL];
}

MemFigures narrow_figures(const kelpa_memory &wide)
{
    MemFigures f;
    f.main_total = narrowed(wide.main_total);
    f.main_free = narrowed(wide.main_free);
    // Used is taken from the saturated total and free, so the 32-bit used + free still equals the
    // 32-bit total when total saturates.
    f.main_used = difference(f.main_total, f.main_free);
    f.main_shared = narrowed(wide.main_shared);
    f.main_buffers = narrowed(wide.main_buffers);
    f.main_cached = narrowed(wide.main_cached);
    f.low_total = narrowed(wide.low_total);
    f.low_free = narrowed(wide.low_free);
    f.high_total = narrowed(wide.high_total);
    f.high_free = narrowed(wide.high_free);
    f.swap_total = narrowed(wide.swap_total);
    f.swap_free = narrowed(wide.swap_free);
    f.swap_used = difference(f.swap_total, f.swap_free);
    return f;
}

namespace {

// The figures whose damage refuses a report that shows what shown says.
uint32_t shown_fields(unsigned shown)
{
    // MemTotal refuses every report, including one that shows only the total.
    uint32_t fields = 1u << MEM_TOTAL;
    if (shown & SHOWN_ROWS)
        fields |= 1u << MEM_FREE | 1u << SHMEM | 1u << BUFFERS | 1u << CACHED | 1u << SRECLAIMABLE | 1u << SWAP_TOTAL |
                  1u << SWAP_FREE;
    if (shown & SHOWN_LOW_HIGH)
        fields |= 1u << LOW_TOTAL | 1u << LOW_FREE | 1u << HIGH_TOTAL | 1u << HIGH_FREE;
    if (shown & SHOWN_AVAILABLE)
        fields |= 1u << MEM_AVAILABLE;
    return fields;
}

} // namespace

bool read_meminfo(const char *path, kelpa_memory *out, uint64_t *available, char *why, size_t size, unsigned shown)
{
    char text[16384];
    ssize_t length = read_small_file(path, text, sizeof text);
    // errno is captured at once, before parsing, so a failed read keeps its own reason.
    int error = length < 0 ? errno : 0;
    MeminfoFault fault;
    bool total = parse_meminfo(text, out, available, &fault);
    // With only the total shown, and MemTotal present, no other absent figure fails the read.
    if (shown == SHOWN_TOTAL_ONLY && total)
        fault.missing = nullptr;
    // The first damaged figure that the report shows; one it does not show is not known.
    const char *damaged = nullptr;
    // The damaged figure named follows Field order, not the order of the text.
    uint32_t refusing = fault.damaged_set & shown_fields(shown);
    for (int f = 0; f < FIELD_COUNT && damaged == nullptr; ++f)
        if (refusing & (1u << f))
            damaged = field_names[f];
    // A damaged MemAvailable is always returned as not known, even when it does not refuse the
    // report.
    if (available != nullptr && (fault.damaged_set & (1u << MEM_AVAILABLE)))
        *available = KELPA_NOT_KNOWN;
    // A read error outranks a missing figure, which outranks a damaged one.
    if (error == 0 && fault.missing != nullptr)
        error = ENODATA;
    else if (error == 0 && damaged != nullptr)
        error = EINVAL;
    if (error != 0 && why != nullptr) {
        if (length < 0)
            snprintf(why, size, "%s", strerror(error));
        else if (fault.missing != nullptr)
            snprintf(why, size, "no %s figure", fault.missing);
        else
            snprintf(why, size, "not a number (%s)", damaged);
    }
    // errno is also set on success, where it becomes 0.
    errno = error;
    return error == 0;
}

namespace {

// Brings the 32-bit figures up to date from figures.
void set_narrow(const kelpa_memory *figures)
{
    MemFigures f = narrow_figures(*figures);
    uint32_t *const globals[] = {&kb_main_total, &kb_main_used, &kb_main_free, &kb_main_shared, &kb_main_buffers,
                                 &kb_main_cached, &kb_low_total, &kb_low_free, &kb_high_total, &kb_high_free,
                                 &kb_swap_total, &kb_swap_used, &kb_swap_free};
    const uint32_t values[] = {f.main_total, f.main_used, f.main_free, f.main_shared, f.main_buffers,
                               f.main_cached, f.low_total, f.low_free, f.high_total, f.high_free,
                               f.swap_total, f.swap_used, f.swap_free};
    // This ties the pointer table to MemFigures, so adding a field to one without the other fails
    // to compile.
    static_assert(sizeof globals / sizeof globals[0] == sizeof(MemFigures) / sizeof(uint32_t));
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
        *globals[i] = values[i];
}

} // namespace

// Figures are filled and the globals refreshed even when the read fails; only system errors are
// printed.
void meminfo64(struct kelpa_memory *figures)
{
    static const char path[] = "/proc/meminfo";
    // As ever: a report without its figures gives its zeros without a word.
    if (!read_meminfo(path, figures) && errno != ENODATA && errno != EINVAL)
        perror(path);
    set_narrow(figures);
}

int meminfo_available(struct kelpa_memory *figures, uint64_t *available)
{
    bool read = read_meminfo("/proc/meminfo", figures, available);
    // errno is saved around set_narrow so the caller sees the read's own reason.
    int error = errno;
    set_narrow(figures);
    errno = error;
    return read ? 0 : -1;
}

int meminfo_shown_reason(struct kelpa_memory *figures, uint64_t *available, int shown, char *reason, size_t size)
{
    char why[256];
    // A negative shown refuses on any figure. Otherwise the caller's KELPA_SHOWN flags are shifted
    // one bit to line up with SHOWN_LOW_HIGH and SHOWN_AVAILABLE, and the Mem and Swap rows always
    // refuse; for example KELPA_SHOWN_AVAILABLE gives SHOWN_ROWS | SHOWN_AVAILABLE.
    unsigned refusing = shown < 0 ? SHOWN_ALL : SHOWN_ROWS | (unsigned)shown << 1;
    bool read = read_meminfo("/proc/meminfo", figures, available, why, sizeof why, refusing);
    int error = errno;
    set_narrow(figures);
    // The reason is prefixed with the path, giving for example "/proc/meminfo: no Shmem figure".
    if (!read && reason != nullptr && size > 0)
        snprintf(reason, size, "/proc/meminfo: %s", why);
    errno = error;
    return read ? 0 : -1;
}

int meminfo_available_reason(struct kelpa_memory *figures, uint64_t *available, char *reason, size_t size)
{
    // Refused for any figure, as it always was.
    return meminfo_shown_reason(figures, available, -1, reason, size);
}

// This only refreshes the exported 32-bit globals; the 64-bit figures are dropped.
void meminfo(void)
{
    kelpa_memory figures;
    meminfo64(&figures);
}
