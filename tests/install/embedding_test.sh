#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the README's library example in a project that adds this source tree with
# add_subdirectory, in a folder of the build tree, and checks that such a project gets the
# library alone: no test, no front end, no program and no install rule but the library's.
# Usage: embedding_test.sh BUILD_DIR CXX_COMPILER "CXX_FLAGS"
set -euo pipefail
build=$1 compiler=$2 flags=$3
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
work=$build/install-embedding
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "embedding test: $*" >&2; exit 1; }
# The language standards are read from the compile commands with Debian's Python; CI installs
# it (exit 77: skipped).
if [ ! -x /usr/bin/python3 ]; then
  echo "embedding test: skipped: /usr/bin/python3 is not installed (install python3)"
  exit 77
fi

# The example as the README shows it: its C++ block with a main.
awk '/^```cpp$/ { block = ""; inside = 1; next }
  /^```$/ && inside { inside = 0; if (block ~ /int main/) { printf "%s", block; exit } }
  inside { block = block $0 "\n" }' "$src/README.md" >"$work/example.cpp"
[ -s "$work/example.cpp" ] || fail "README.md has no C++ example with a main"

if ! cmake -S "$here/embedding" -B "$work/build" -G Ninja -DQUORBEL_SOURCE_DIR="$src" \
  -DQUORBEL_PROGRAM="$work/example.cpp" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  fail "configuring the embedding project failed"
fi
# The front ends' table is printed only when their folders are configured.
! grep -q 'quorbel front ends' "$work/configure.log" || fail "the front ends were configured"
[ ! -e "$work/build/quorbel/CTestTestfile.cmake" ] || fail "quorbel's tests were configured"
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the build failed"; }
[ "$("$work/build/program")" = "$(printf 'w\nfemale')" ] || fail "the README's example answers wrongly"
archives=$(cd "$work/build/quorbel" && find . -name '*.a')
[ "$archives" = ./lib/libquorbel.a ] || fail "more is built than the library: $archives"

# The library is C++20 inside; its user is compiled as the C++17 it asked for.
/usr/bin/python3 - "$work/build/compile_commands.json" <<'PYTHON' || fail "wrong language standards"
import json, sys
for entry in json.load(open(sys.argv[1])):
    want = "-std=c++17" if entry["file"].endswith("example.cpp") else "-std=c++20"
    if want not in entry["command"].split():
        sys.exit(f"{entry['file']} is not compiled with {want}: {entry['command']}")
PYTHON

# Of quorbel's install rules only the library's are left: headers, archive, CMake, pkg-config.
DESTDIR=$work/stage cmake --install "$work/build" --prefix /opt/embedding >/dev/null
installed=$(cd "$work/stage" && find . -type f | sort)
expected=$(printf './opt/embedding/%s\n' include/quorbel/fold.hpp include/quorbel/labels.hpp \
  include/quorbel/quorbel.hpp include/quorbel/utf8.hpp lib/cmake/quorbel/quorbelConfig.cmake \
  lib/cmake/quorbel/quorbelConfigVersion.cmake lib/cmake/quorbel/quorbelTargets-release.cmake \
  lib/cmake/quorbel/quorbelTargets.cmake lib/libquorbel.a lib/pkgconfig/quorbel.pc)
[ "$installed" = "$expected" ] || fail "installs more or less than the library: $installed"
echo "embedding test: the library alone, C++17 to its user, and the README's example answers"
