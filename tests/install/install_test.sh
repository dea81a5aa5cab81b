#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix, then builds and runs two library users against it:
# one through find_package, one through pkg-config.
# Usage: install_test.sh BUILD_DIR CXX_COMPILER "CXX_FLAGS"
set -euo pipefail
build=$1 compiler=$2 flags=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The second library user needs pkg-config, and the man page is read with man; CI installs
# both (exit 77: skipped).
for tool in pkg-config:pkg-config man:man-db; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "install test: skipped: ${tool%%:*} is not installed (install ${tool#*:})"
    exit 77
  fi
done

# Only the tool and the library: the PostgreSQL extension installs to PostgreSQL's own folders,
# outside any prefix, and the other front ends have suites of their own.
for component in tool dev; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

fail() { echo "install test: $*" >&2; exit 1; }
for file in bin/quorbel include/quorbel/quorbel.hpp include/quorbel/fold.hpp \
  share/man/man1/quorbel.1.gz; do
  [ -f "$prefix/$file" ] || fail "missing $file"
done
pc=$(find "$prefix" -name quorbel.pc)
[ -n "$pc" ] || fail "missing quorbel.pc"
[ -n "$(find "$prefix" -name libquorbel.a)" ] || fail "missing libquorbel.a"
[ -n "$(find "$prefix" -name quorbelConfigVersion.cmake)" ] || fail "missing the CMake package"

[ "$("$prefix/bin/quorbel" -n Kirsten)" = "$(printf 'w\n4')" ] || fail "installed quorbel answers wrongly"
MANWIDTH=80 man -l "$prefix/share/man/man1/quorbel.1.gz" 2>&1 | grep -q 'quorbel - guess the gender' ||
  fail "the installed man page does not render"

expected=$(printf '%s\n' "Kirsten 6 2 1 1" "Björn 0 3 0 0" "Alex 0 0 2 2" "MARIA  0 0 2 1")
names=(Kirsten Björn Alex "MARIA ")

cmake -S "$here/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
[ "$("$work/cmake-consumer/consumer" "${names[@]}")" = "$expected" ] ||
  fail "the find_package consumer answers wrongly"

# shellcheck disable=SC2046,SC2086 # pkg-config's words and the flags are meant to be split
"$compiler" $flags -o "$work/pkg-config-consumer" "$here/consumer/main.cpp" \
  $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs quorbel)
[ "$("$work/pkg-config-consumer" "${names[@]}")" = "$expected" ] ||
  fail "the pkg-config consumer answers wrongly"
echo "install test: installed, found by CMake and pkg-config, and answering"
