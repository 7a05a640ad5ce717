#!/usr/bin/env bash
# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build tree BUILD, checks its file list, control files and
# documents, unpacks it into a temporary root and runs each installed program from there.
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail cpack; }
deb=$(ls "$work"/out/kelpa_"$version"_*.deb)

expected="./opt/kelpa/bin/free
./opt/kelpa/bin/kill -> tyvar
./opt/kelpa/bin/tezzo -> tyvar
./opt/kelpa/bin/tyvar
./opt/kelpa/bin/uptime
./opt/kelpa/include/kelpa.h
./opt/kelpa/lib/cmake/kelpa/kelpaConfig.cmake
./opt/kelpa/lib/cmake/kelpa/kelpaConfigVersion.cmake
./opt/kelpa/lib/cmake/kelpa/kelpaTargets-BUILDTYPE.cmake
./opt/kelpa/lib/cmake/kelpa/kelpaTargets.cmake
./opt/kelpa/lib/libkelpa.so -> libkelpa.so.1
./opt/kelpa/lib/libkelpa.so.1 -> libkelpa.so.$version
./opt/kelpa/lib/libkelpa.so.$version
./opt/kelpa/lib/pkgconfig/kelpa.pc
./opt/kelpa/share/bash-completion/completions/free
./opt/kelpa/share/bash-completion/completions/kill
./opt/kelpa/share/bash-completion/completions/tezzo
./opt/kelpa/share/bash-completion/completions/tyvar
./opt/kelpa/share/bash-completion/completions/uptime
./opt/kelpa/share/kelpa/schema/free.schema.json
./opt/kelpa/share/kelpa/schema/kill-signal.schema.json
./opt/kelpa/share/kelpa/schema/kill-signals.schema.json
./opt/kelpa/share/kelpa/schema/kill.schema.json
./opt/kelpa/share/kelpa/schema/tyvar.schema.json
./opt/kelpa/share/kelpa/schema/uptime.schema.json
./opt/kelpa/share/man/man1/free.1
./opt/kelpa/share/man/man1/kill.1
./opt/kelpa/share/man/man1/tezzo.1
./opt/kelpa/share/man/man1/tyvar.1
./opt/kelpa/share/man/man1/uptime.1
./opt/kelpa/share/man/man3/libkelpa.3
./usr/share/doc/kelpa/changelog.gz
./usr/share/doc/kelpa/copyright
./usr/share/lintian/overrides/kelpa"
# The exported targets' file is named after the build type.
files=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' |
  sed 's/kelpaTargets-[a-z]*\.cmake$/kelpaTargets-BUILDTYPE.cmake/' | sort)
[ "$files" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$files"))"
[ "$(dpkg-deb -f "$deb" Package)" = kelpa ] || fail "package name"

dpkg -x "$deb" "$work/root"
bin=$work/root/opt/kelpa/bin
unset LD_LIBRARY_PATH
"$bin/kill" -l | grep -q '^HUP INT QUIT' || fail "kill -l"
[ "$("$bin/tyvar" -V)" = "tyvar (kelpa $version)" ] || fail "tyvar -V"
[ "$("$bin/tezzo" -V)" = "tezzo (kelpa $version)" ] || fail "tezzo -V"
"$bin/free" | head -n 1 | grep -q '^ *total *used *free *shared *buffers *cached$' || fail free
"$bin/uptime" | grep -q ' up .* load average: ' || fail uptime
man_out=$(MANWIDTH=200 man -l "$work/root/opt/kelpa/share/man/man1/tyvar.1" 2>&1 | head -n 5)
echo "$man_out" | grep -q 'tyvar - send a signal' || fail "manual page: $man_out"
# Each program's document, validated against its installed schema where the validator is at hand.
if /usr/bin/python3 -c 'import jsonschema' 2>/dev/null; then
  schemas=$work/root/opt/kelpa/share/kelpa/schema
  for check in "free:$bin/free --json" "uptime:$bin/uptime --json" "kill-signals:$bin/kill -l --json" \
               "kill-signal:$bin/kill -l 143 --json" "tyvar:$bin/tyvar -n --json --cmdline=^kelpa-none-such"; do
    ${check#*:} | /usr/bin/python3 -c 'import json, sys, jsonschema
jsonschema.validate(json.loads(sys.stdin.read()), json.load(open(sys.argv[1])), cls=jsonschema.Draft202012Validator)' \
      "$schemas/${check%%:*}.schema.json" || fail "${check#*:}: not as its schema says"
  done
fi
grep -q '^prefix=${pcfiledir}/../..$' "$work/root/opt/kelpa/lib/pkgconfig/kelpa.pc" || fail "kelpa.pc is not relative to itself"

# No maintainer scripts and no triggers: the control archive holds the control file and the sums.
dpkg-deb -e "$deb" "$work/control"
[ "$(ls "$work/control" | tr '\n' ' ')" = "control md5sums " ] || fail "control archive holds $(ls "$work/control")"
description=$(dpkg-deb -f "$deb" Description)
[ "$(echo "$description" | wc -l)" -gt 3 ] || fail "no extended description"
echo "$description" | grep -q '/opt/kelpa' || fail "the description does not say where the tools live"

# The documents: the tree's copyright file and changelog, the latter compressed without a name
# or a time, so that the package is the same whenever it is built.
doc=$work/root/usr/share/doc/kelpa
source=$(dirname "$0")/../../cmake/debian
cmp -s "$doc/copyright" "$source/copyright" || fail "copyright file differs from the tree's"
gzip -dc "$doc/changelog.gz" | cmp -s - "$source/changelog" || fail "changelog differs from the tree's"
[ "$(od -An -tx1 -j3 -N6 "$doc/changelog.gz" | tr -d ' ')" = 000000000002 ] || fail "changelog.gz keeps a name or a time"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^kelpa ($version) " || fail "changelog does not begin with $version"
echo "package $(basename "$deb") checked"
