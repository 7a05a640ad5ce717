// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Texts as they may reach a terminal: every control character shown as '?', valid UTF-8 kept.
#include "kelpa.h"
#include "utf8.h"

#include <stdint.h>

void mask_control_characters(char *name)
{
    unsigned char *in = (unsigned char *)name, *out = in;
    while (*in != '\0') {
        size_t sequence = utf8_sequence(in, SIZE_MAX); // the terminator ends every sequence
        if (sequence == 2 && in[0] == 0xc2 && in[1] <= 0x9f) {
            *out++ = '?';
            in += 2;
        } else if (sequence > 0) {
            for (size_t i = 0; i < sequence; ++i)
                *out++ = *in++;
        } else {
            unsigned char c = *in++;
            *out++ = c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) ? '?' : c;
        }
    }
    *out = '\0';
}
