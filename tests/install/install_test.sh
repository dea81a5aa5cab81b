#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix in a folder of the build tree, then builds and runs
# library users against it: consumer/ and the README's library example, through find_package
# and through pkg-config. Then installs each install component alone, staged, and checks that
# none carries the Debian packages' own files.
# Usage: install_test.sh BUILD_DIR CXX_COMPILER "CXX_FLAGS" [COMPONENT...]
set -euo pipefail
build=$1 compiler=$2 flags=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$build/install-test
rm -rf "$work"
mkdir -p "$work"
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
for file in bin/quorbel include/quorbel/quorbel.hpp include/quorbel/fold.hpp include/quorbel/utf8.hpp \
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

# The README's library example, as it stands there: its C++ block with a main.
example=$work/example.cpp
awk '/^```cpp$/ { block = ""; inside = 1; next }
  /^```$/ && inside { inside = 0; if (block ~ /int main/) { printf "%s", block; exit } }
  inside { block = block $0 "\n" }' "$here/../../README.md" >"$example"
[ -s "$example" ] || fail "README.md has no C++ example with a main"
example_output=$(printf 'w\nfemale')

cmake -S "$here/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" -DQUORBEL_EXAMPLE="$example" \
  >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
[ "$("$work/cmake-consumer/consumer" "${names[@]}")" = "$expected" ] ||
  fail "the find_package consumer answers wrongly"
[ "$("$work/cmake-consumer/example")" = "$example_output" ] ||
  fail "the README's example, found by find_package, answers wrongly"

# As the README compiles it with pkg-config, in C++17.
for program in "$here/consumer/main.cpp" "$example"; do
  # shellcheck disable=SC2046,SC2086 # pkg-config's words and the flags are meant to be split
  "$compiler" -std=c++17 $flags -o "$work/pkg-config-$(basename "$program" .cpp)" "$program" \
    $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs quorbel)
done
[ "$("$work/pkg-config-main" "${names[@]}")" = "$expected" ] ||
  fail "the pkg-config consumer answers wrongly"
[ "$("$work/pkg-config-example")" = "$example_output" ] ||
  fail "the README's example, built with pkg-config, answers wrongly"

# Each component alone, staged under DESTDIR (the PostgreSQL one names absolute folders):
# the copyright file, the changelog and the lintian override belong in the packages alone.
for component in "$@"; do
  stage=$work/stage-$component
  DESTDIR=$stage cmake --install "$build" --prefix /opt/quorbel --component "$component" >/dev/null
  debian_files=$(cd "$stage" && find . -path '*/share/doc*' -o -path '*/share/lintian*')
  [ -z "$debian_files" ] || fail "the $component component installs Debian's files: $debian_files"
done
echo "install test: installed, found by CMake and pkg-config, and answering;" \
  "no Debian files in the components $*"
