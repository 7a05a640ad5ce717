#!/usr/bin/env bash
# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# Every file of the source tree SOURCE says under which license it is and whose it is, as the
# REUSE tool checks it.
set -uo pipefail
source=$1
command -v reuse >/dev/null || { echo "reuse is not installed: licensing not checked"; exit 77; }
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "$source is no git work tree: what belongs to the tree is unknown"; exit 77; }
reuse --root "$source" lint
