#!/usr/bin/env bash
# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build tree BUILD and runs Debian's package checker on it:
# no error and no warning but those the package's own overrides file explains.
set -uo pipefail
build=$1
command -v lintian >/dev/null || { echo "lintian is not installed: the package is not checked"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
# The checker's own notice that it runs as root is no finding about the package.
report=$(lintian --tag-display-limit 0 --fail-on error,warning "$work"/out/kelpa_*.deb 2>&1)
status=$?
report=$(echo "$report" | grep -v '^running with root privileges is not recommended!$')
[ -z "$report" ] || echo "$report"
[ "$status" -eq 0 ] || { echo "FAIL: lintian found errors or warnings"; exit 1; }
echo "lintian: nothing but the overridden tags"
