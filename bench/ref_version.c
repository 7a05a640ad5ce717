/* Copyright (c) 2026 The kelpa authors
 * SPDX-License-Identifier: MIT */
/* Reference for a version line: one line on standard output. */
#include <stdio.h>

int main(void)
{
    puts("tyvar (kelpa 1.6.0)");
    return 0;
}
