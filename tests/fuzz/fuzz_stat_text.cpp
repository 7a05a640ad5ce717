// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Fuzz target: the stat text of a process, as the selection run reads it (at most 127 bytes,
// or 511 when an age is asked) and as the wait reads it (at most 1023 bytes).
#include "stat_text.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char whole[1024];
    size_t whole_length = size < sizeof whole - 1 ? size : sizeof whole - 1;
    memcpy(whole, data, whole_length);
    whole[whole_length] = '\0';
    char state = 0;
    int64_t threads = 0;
    uint64_t start = 0;
    // The state is the byte after the name's ')' and its blank, within the text.
    if (parse_stat_life(whole, &state, &threads, &start) && (state == '\0' || !memchr(whole, state, whole_length)))
        abort();

    // The end and the parent lie within the text too.
    uint64_t born = 0;
    int code = 0;
    int32_t parent = 0;
    if (parse_stat_exit(whole, &state, &born, &code) && (state == '\0' || !memchr(whole, state, whole_length)))
        abort();
    if (parse_stat_parent(whole, &parent) && parent < 0)
        abort();

    char text[128];
    size_t length = size < 127 ? size : 127;
    memcpy(text, data, length);
    text[length] = '\0';
    char *name = nullptr;
    int32_t tty = 0;
    if (parse_stat_text(text, &name, &tty)) {
        // The name lies inside the text and is terminated there.
        if (name < text || name > text + length || strlen(name) > length)
            abort();
    }
    return 0;
}
