// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// The outside tools the Prometheus text is checked with: Prometheus's client library for Python
// (run by Debian's own Python) and promtool.
#ifndef KELPA_TESTS_METRIC_TOOLS_H
#define KELPA_TESTS_METRIC_TOOLS_H

#include <string>

// Why the client library or promtool cannot be run here, or "" when they can.
std::string client_missing();
std::string promtool_missing();

// Reads text (a Prometheus exposition) with the client library and compares it, family by
// family, with document, the --json document of program ("free", with -b, or "uptime") of the
// same report (for free, several documents, one per line, whose rows stand together): every
// figure of the document that is a sample's must be that sample's value (within a little where
// live: processes' memory and pressure move between two reports), every sample must have the
// labels given ("scope=machine", "scope=tree,unit=42"), no family may be given twice, and none
// may stand that the document does not explain. "" when all agree, else the differences.
std::string metric_differences(const std::string &program, const std::string &text, const std::string &document,
                               const std::string &labels, bool live = false);

// What promtool check metrics finds in text: "" where nothing.
std::string promtool_findings(const std::string &text);

#endif
