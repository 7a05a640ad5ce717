// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Valid UTF-8 sequences.
#include "utf8.h"

size_t utf8_sequence(const unsigned char *p, size_t left)
{
    size_t length;
    unsigned min_second = 0x80, max_second = 0xbf; // narrower after some lead bytes: no overlong
    if (p[0] >= 0xc2 && p[0] <= 0xdf) {            // forms, surrogates or values past U+10FFFF
        length = 2;
    } else if (p[0] >= 0xe0 && p[0] <= 0xef) {
        length = 3;
        min_second = p[0] == 0xe0 ? 0xa0 : 0x80;
        max_second = p[0] == 0xed ? 0x9f : 0xbf;
    } else if (p[0] >= 0xf0 && p[0] <= 0xf4) {
        length = 4;
        min_second = p[0] == 0xf0 ? 0x90 : 0x80;
        max_second = p[0] == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (length > left || p[1] < min_second || p[1] > max_second)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;
    return length;
}
