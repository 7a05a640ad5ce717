#!/usr/bin/env bash
# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# Compares the built library LIB with the description BASELINE of an earlier release's
# interface: what it exported must stay as it was, each version node NODE it had must hold
# exactly the symbols it held, and additions must come under a later node.
set -euo pipefail
lib=$1 baseline=$2
shift 2
if ! command -v abidiff >/dev/null; then
  echo "abidiff is not installed (Debian's abigail-tools): interface not checked"
  exit 77
fi
release=$(basename "$baseline" .abi)
abidiff --no-added-syms "$baseline" "$lib" || { echo "FAIL: the interface of $release changed"; exit 1; }
for node in "$@"; do
  old=$(grep -o "elf-symbol name='[^']*' [^>]*version='$node' " "$baseline" | sed "s/elf-symbol name='\([^']*\)'.*/\1/" | sort)
  now=$(nm -D --defined-only "$lib" | awk -v node="@@$node" '{ n = length(node) } substr($3, length($3) - n + 1) == node { sub(/@@.*/, "", $3); print $3 }' | sort)
  [ -n "$old" ] || { echo "FAIL: $release has no node $node"; exit 1; }
  [ "$old" = "$now" ] || { echo "FAIL: the $node node differs from $release:"; diff <(echo "$old") <(echo "$now"); exit 1; }
done
echo "interface of $(basename "$lib") keeps $release ($*)"
