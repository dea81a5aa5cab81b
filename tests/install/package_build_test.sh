#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages twice from the source tree, in two build folders and at two
# different times, and checks that they are byte-identical and carry no build path and no time
# stamp but SOURCE_DATE_EPOCH. The first build's .deb files stay in WORK_DIR/first for the
# lintian and install tests.
# Usage: package_build_test.sh SOURCE_DIR WORK_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
src=$1 work=$2
shift 2
fail() { echo "package build test: $*" >&2; exit 1; }

# When SOURCE_DATE_EPOCH is unset, cpack takes it from the last commit (outside a git checkout,
# from the changelog); this checks that it did.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null ||
  dpkg-parsechangelog -l "$src/packaging/debian/changelog" -S Timestamp)}

rm -rf "$work"
mkdir -p "$work"
build() {
  local dir=$work/$1
  shift
  if ! { cmake -S "$src" -B "$dir" --preset package "$@" && cmake --build "$dir" &&
    (cd "$dir" && cpack); } >"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    fail "building in $dir failed"
  fi
}
build first "$@"
# A second later at least, so that anything taken from the clock would differ.
sleep 1
build second "$@"

mapfile -t debs < <(cd "$work/first" && ls -- *.deb)
((${#debs[@]})) || fail "no .deb built"
for package in quorbel libquorbel-dev; do
  [ -n "$(find "$work/first" -maxdepth 1 -name "${package}_*.deb")" ] || fail "no $package package"
done
[ "$(cd "$work/second" && ls -- *.deb)" = "$(printf '%s\n' "${debs[@]}")" ] ||
  fail "the two builds made different sets of packages"

for deb in "${debs[@]}"; do
  first=$work/first/$deb
  cmp "$first" "$work/second/$deb" || fail "$deb differs between the two builds"

  # The .deb's own members, and every file and folder inside, dated SOURCE_DATE_EPOCH.
  stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
  ar_dates=$(/usr/bin/python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
position = 8  # after the "!<arch>" magic
while position < len(data):
    header = data[position : position + 60]
    print(int(header[16:28]))  # modification time
    size = int(header[48:58])
    position += 60 + size + size % 2
' "$first" | sort -u)
  [ "$ar_dates" = "$epoch" ] || fail "$deb: ar members dated $ar_dates"
  for part in --fsys-tarfile --ctrl-tarfile; do
    dates=$(dpkg-deb "$part" "$first" | TZ=UTC tar tv --full-time | awk '{print $4, $5}' | sort -u)
    [ "$dates" = "$stamp" ] || fail "$deb ($part): entries dated $dates, not $stamp"
  done

  root=$work/root/$deb
  mkdir -p "$root"
  dpkg-deb -x "$first" "$root"
done

# No path of the source tree or of either build folder in any packaged file.
for path in "$src" "$work"; do
  leaks=$(grep -rlF -- "$(realpath "$path")" "$work/root" || true)
  [ -z "$leaks" ] || fail "build path $path in: $leaks"
done
rm -rf "$work/root" "$work/second"
echo "package build test: ${#debs[@]} packages, identical from both builds, dated $stamp"
