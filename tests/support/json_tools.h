// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The outside tools the JSON documents are checked with: Debian's JSON Schema validator and jc,
// each run by Debian's own Python.
#ifndef KELPA_TESTS_JSON_TOOLS_H
#define KELPA_TESTS_JSON_TOOLS_H

#include <string>

// Why the schema validator cannot be run here, or "" when it can.
std::string validator_missing();

// Why jc cannot be run here, or "" when it can.
std::string jc_missing();

// Whether each line of documents (one document per line) is valid JSON as the schema file
// SCHEMA_DIR/<schema>.schema.json says: "" when all are, else what the validator found.
std::string schema_findings(const std::string &documents, const std::string &schema);

// Compares our document with what jc's parser (free or uptime) makes of text: each of jc's
// keys (for free, in the rows Mem, Low, High, Swap and Total) must be in ours with the same
// value, jc's strings of digits read as integers; uptime's clock within two seconds, since the
// text and the document come from two runs. "" when all agree, else the differences.
std::string jc_differences(const std::string &parser, const std::string &text, const std::string &document);

#endif
