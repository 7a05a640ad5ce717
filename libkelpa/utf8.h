// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// UTF-8 as the library reads anybody's text: which bytes form a valid sequence.
#ifndef KELPA_UTF8_H
#define KELPA_UTF8_H

#include <stddef.h>

// The length of the valid UTF-8 sequence of two to four bytes at p, of which left bytes may be
// read, or 0 for anything else: a byte below 0x80, a stray continuation byte, a form longer than
// needed, a surrogate, a value past U+10FFFF, or a sequence cut short. A NUL ends a sequence, so
// a terminated text may pass any left.
size_t utf8_sequence(const unsigned char *p, size_t left);

#endif
