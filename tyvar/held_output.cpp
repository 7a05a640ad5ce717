// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Output kept in memory while a unit is held: stdout and stderr are replaced by streams that
// append to one log (the C library lets a program assign them), so that every writer of the
// program and of the library is kept without a change of its own, in the order of its writes.
#include "held_output.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// A run of bytes written to one of the two streams.
struct Piece {
    FILE *to;
    size_t from, length;
};

struct Kept {
    FILE *out = nullptr, *err = nullptr; // the real streams while they are replaced
    char *bytes = nullptr;
    size_t length = 0, room = 0;
    Piece *pieces = nullptr;
    size_t count = 0, piece_room = 0;
};
Kept kept;

// Makes room for more bytes of *list: false where memory ran out.
template <typename T> bool grow(T **list, size_t *room, size_t needed)
{
    if (needed <= *room)
        return true;
    size_t more = *room < 4096 ? 4096 : *room * 2;
    while (more < needed)
        more *= 2;
    T *grown = (T *)realloc(*list, sizeof(T) * more);
    if (grown == nullptr)
        return false;
    *list = grown;
    *room = more;
    return true;
}

// Appends a write meant for the real stream to of the kept log. Where memory has run out, the
// bytes go to the real stream at once: a message such as "No memory." is not lost.
ssize_t keep(void *to, const char *bytes, size_t size)
{
    FILE *real = (FILE *)to;
    bool same = kept.count > 0 && kept.pieces[kept.count - 1].to == real;
    if (!grow(&kept.bytes, &kept.room, kept.length + size) ||
        (!same && !grow(&kept.pieces, &kept.piece_room, kept.count + 1)))
        return (ssize_t)fwrite(bytes, 1, size, real);
    memcpy(kept.bytes + kept.length, bytes, size);
    if (same)
        kept.pieces[kept.count - 1].length += size;
    else
        kept.pieces[kept.count++] = {real, kept.length, size};
    kept.length += size;
    return (ssize_t)size;
}

// A stream that keeps what is written to it for the real stream real: unbuffered, so that each
// write takes its place in the log at once.
FILE *keeping_for(FILE *real)
{
    cookie_io_functions_t io = {};
    io.write = keep;
    FILE *stream = fopencookie(real, "w", io);
    if (stream != nullptr)
        setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

} // namespace

void keep_output()
{
    if (kept.out != nullptr)
        return;
    FILE *out = keeping_for(stdout), *err = keeping_for(stderr);
    if (out == nullptr || err == nullptr) { // without memory for them, output is not kept
        if (out != nullptr)
            fclose(out);
        if (err != nullptr)
            fclose(err);
        return;
    }
    kept.out = stdout;
    kept.err = stderr;
    stdout = out;
    stderr = err;
}

void write_kept_output()
{
    if (kept.out == nullptr)
        return;
    FILE *out = stdout, *err = stderr;
    stdout = kept.out;
    stderr = kept.err;
    kept.out = kept.err = nullptr;
    fclose(out);
    fclose(err);
    // In small writes, as the program writes its lines: a write too large for the stream's buffer
    // goes past it, and where it fails, the reason of the failure is lost to the end of the run.
    for (size_t i = 0; i < kept.count; ++i)
        for (size_t done = 0; done < kept.pieces[i].length; done += 512) {
            size_t length = kept.pieces[i].length - done < 512 ? kept.pieces[i].length - done : 512;
            fwrite(kept.bytes + kept.pieces[i].from + done, 1, length, kept.pieces[i].to);
        }
    kept.count = kept.length = 0;
}
