// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Arithmetic on the kernel's figures that never wraps: they are read at different moments and
// may be of any size, so sums stop at the greatest value and differences at 0.
#ifndef KELPA_SATURATING_H
#define KELPA_SATURATING_H

#include <stdint.h>

// a + b, or the greatest value where that does not fit.
constexpr uint64_t sum_at_most(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// a - b, or 0 where b is larger.
template <typename T> constexpr T difference(T a, T b)
{
    return a > b ? a - b : 0;
}

// a times b, or the greatest value where that does not fit.
constexpr uint64_t product_at_most(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The smaller of value and limit.
constexpr uint64_t at_most(uint64_t value, uint64_t limit)
{
    return value < limit ? value : limit;
}

// value in 32 bits, or the greatest 32-bit value where it does not fit.
constexpr uint32_t narrowed(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : (uint32_t)value;
}

// value * 10 + digit, or the greatest value where that does not fit.
constexpr uint64_t decimal_at_most(uint64_t value, unsigned digit)
{
    return value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
}

#endif
