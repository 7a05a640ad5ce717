// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// A kernel file read whole, however long: such files report no size before they are read.
#ifndef KELPA_WHOLE_FILE_H
#define KELPA_WHOLE_FILE_H

// The whole text of the file at path, terminated, which the caller frees; nullptr with errno
// set when it cannot be read.
char *read_whole_file(const char *path);

#endif
