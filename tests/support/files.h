// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Temporary trees and files for the tests: made fresh, read whole, removed at exit.
#ifndef KELPA_TESTS_FILES_H
#define KELPA_TESTS_FILES_H

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

// A fresh empty temporary directory, removed with its contents at exit.
std::string temp_dir();

// Files by path under a tree, and their texts; a text of "/" makes a directory instead.
using Files = std::map<std::string, std::string>;

// Makes the files under a new temporary directory; gives its path.
std::string make_tree(const Files &files);

// Creates (or empties) the file at path, read-only, with text in it; false on failure.
bool write_new_file(const std::string &path, const std::string &text);

// Writes text to an existing file in one write, as kernel files want it; false on failure.
bool write_file_as_is(const std::string &path, const std::string &text);

// The whole content of a file ("" when it does not exist).
std::string read_file(const std::string &path);

// All that can be read from stream.
std::string read_stream(FILE *stream);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

#endif
