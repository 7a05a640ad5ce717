// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Texts as JSON strings: anybody's bytes made valid UTF-8 that no reader can take for markup
// or for a terminal's control.
#include "kelpa.h"

#include <stdio.h>

namespace {

// The length of the valid UTF-8 sequence at text (1 to 4), or 0 when it is none: a stray
// continuation byte, a form longer than needed, a surrogate, a value beyond U+10FFFF, or a
// sequence cut short.
size_t sequence_length(const unsigned char *text, size_t left)
{
    unsigned char c = text[0];
    if (c < 0x80)
        return 1;
    size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    // The second byte's range rules out the long forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    if (c == 0xe0)
        low = 0xa0;
    else if (c == 0xed)
        high = 0x9f;
    else if (c == 0xf0)
        low = 0x90;
    else if (c == 0xf4)
        high = 0x8f;
    if (text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xbf)
            return 0;
    return length;
}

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
        size_t n = sequence_length(p + i, length - i);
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
