// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: any bytes written as a JSON string are one valid JSON string of valid UTF-8, with
// no control character left raw.
#include "kelpa.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The length of the valid UTF-8 sequence at p (of left bytes), or 0: checked independently of
// the writer, by decoding.
size_t valid_sequence(const unsigned char *p, size_t left)
{
    if (p[0] < 0x80)
        return 1;
    size_t length = (p[0] & 0xe0) == 0xc0 ? 2 : (p[0] & 0xf0) == 0xe0 ? 3 : (p[0] & 0xf8) == 0xf0 ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    uint32_t code = p[0] & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (p[i] & 0x3f);
    }
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *written = nullptr;
    size_t length = 0;
    FILE *saved = stdout;
    stdout = open_memstream(&written, &length);
    print_json_string(reinterpret_cast<const char *>(data), size);
    fclose(stdout);
    stdout = saved;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(written);
    if (length < 2 || p[0] != '"' || p[length - 1] != '"')
        abort();
    for (size_t i = 1; i + 1 < length;) {
        if (p[i] == '"')
            abort();
        if (p[i] == '\\') {
            if (p[i + 1] == 'u') {
                if (i + 6 >= length || strspn(written + i + 2, "0123456789abcdef") < 4)
                    abort();
                i += 6;
            } else if (p[i + 1] == '"' || p[i + 1] == '\\') {
                i += 2;
            } else {
                abort();
            }
            continue;
        }
        size_t n = valid_sequence(p + i, length - 1 - i);
        bool c1 = n == 2 && p[i] == 0xc2 && p[i + 1] < 0xa0;
        if (n == 0 || p[i] < 0x20 || p[i] == 0x7f || c1)
            abort();
        i += n;
    }
    free(written);
    return 0;
}
