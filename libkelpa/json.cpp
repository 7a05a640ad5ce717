// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Texts as JSON strings: anybody's bytes made valid UTF-8 that no reader can take for markup
// or for a terminal's control.
#include "kelpa.h"
#include "utf8.h"

#include <stdio.h>

namespace {

void put_escape(unsigned code)
{
    printf("\\u%04x", code);
}

} // namespace

void print_json_string(const char *text, size_t length)
{
    const unsigned char *p = (const unsigned char *)text;
    putchar('"');
    for (size_t i = 0; i < length;) {
        unsigned char c = p[i];
        size_t n = c < 0x80 ? 1 : utf8_sequence(p + i, length - i);
        if (n == 0) {
            fputs("\xef\xbf\xbd", stdout); // U+FFFD for each byte that is not UTF-8
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            put_escape(c);
            ++i;
        } else if (c == 0xc2 && p[i + 1] < 0xa0) {
            put_escape(p[i + 1]); // U+0080 to U+009F
            i += 2;
        } else if (c == '"' || c == '\\') {
            putchar('\\');
            putchar(c);
            ++i;
        } else {
            fwrite(p + i, 1, n, stdout);
            i += n;
        }
    }
    putchar('"');
}
