/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* One empty shared library, which every minimal program is bound to as ours are bound to the
 * library: the loader's work for a needed library is part of every floor. */
void kelpa_bench_empty(void);
void kelpa_bench_empty(void)
{
}
