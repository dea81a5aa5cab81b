#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the .deb files with dpkg, uses what they installed as a user would (the commands,
# the man pages, quorbel-serve, the SQLite and PostgreSQL extensions, the Python module, the R
# package, the library from CMake and pkg-config), then purges them and checks that none of their
# files is left.
# It changes the system, so it needs root and runs alone; it exits 77 (skipped) without root.
# Usage: deb_install_test.sh DEB_DIR SOURCE_DIR CXX_COMPILER
set -euo pipefail
debs=$1 src=$2 compiler=$3
fail() { echo "package install test: $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "package install test: skipped, dpkg -i needs root"
  exit 77
fi

mapfile -t files < <(find "$debs" -maxdepth 1 -name '*.deb' | sort)
((${#files[@]})) || fail "no .deb in $debs"
packages=()
for deb in "${files[@]}"; do
  packages+=("$(dpkg-deb -f "$deb" Package)")
done
# Someone's own installation is not this test's to replace or remove.
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed$'; then
    fail "$package is installed already; remove it (dpkg --purge $package) to run this test"
  fi
done
has() { [[ " ${packages[*]} " == *" $1 "* ]]; }

work=$(mktemp -d)
# The folders that the packages bring and the system does not have yet: removal must take them
# away again, with whatever was written into them (byte code, say).
for deb in "${files[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./\(.*[^/]\)/$|/\1|p'
done | sort -u | while read -r folder; do [ -e "$folder" ] || echo "$folder"; done >"$work/new-folders"
installed=0
cleanup() {
  if ((installed)); then
    dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

installed=1
dpkg -i "${files[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
# What the packages put on the system (folders aside, which other packages share).
for package in "${packages[@]}"; do
  dpkg-query -L "$package"
done | while read -r path; do [ -d "$path" ] || echo "$path"; done >"$work/files"

# Compares a command's standard output with the expected text; stderr must stay empty.
expect() {
  local what=$1 want=$2 got
  shift 2
  got=$("$@" 2>"$work/stderr") || fail "$what: exit status $?: $(cat "$work/stderr")"
  [ ! -s "$work/stderr" ] || fail "$what: wrote on standard error: $(cat "$work/stderr")"
  [ "$got" = "$want" ] || fail "$what: printed '$got', expected '$want'"
}

expect "quorbel -n Kirsten" $'w\n4' /usr/bin/quorbel -n Kirsten
expect "man quorbel" /usr/share/man/man1/quorbel.1.gz man -w quorbel
MANWIDTH=80 man quorbel 2>&1 | grep -q 'quorbel - guess the gender' || fail "man quorbel does not render"
if [ -e /usr/bin/quorbel-batch ]; then
  expect "quorbel-batch" $'w\nm' sh -c "printf 'Kirsten\nOtto\n' | /usr/bin/quorbel-batch"
  expect "man quorbel-batch" /usr/share/man/man1/quorbel-batch.1.gz man -w quorbel-batch
  MANWIDTH=80 man quorbel-batch 2>&1 | grep -q 'quorbel-batch - guess the gender' ||
    fail "man quorbel-batch does not render"
fi

if has quorbel-serve; then
  expect "man quorbel-serve" /usr/share/man/man1/quorbel-serve.1.gz man -w quorbel-serve
  unit=/lib/systemd/system/quorbel-serve.service
  [ -f "$unit" ] || fail "quorbel-serve's unit is not in /lib/systemd/system"
  [ ! -e /etc/systemd/system/multi-user.target.wants/quorbel-serve.service ] ||
    fail "installing quorbel-serve enabled its unit"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log" >&2; fail "systemd-analyze verify $unit failed"; }
  fi
  # Started as a user would, on a free port of the loopback, asked once, stopped.
  /usr/bin/quorbel-serve --listen 127.0.0.1:0 2>"$work/serve.log" &
  serve_pid=$!
  for _ in $(seq 50); do
    port=$(sed -n 's/^quorbel-serve: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/serve.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { kill "$serve_pid"; fail "quorbel-serve did not listen: $(cat "$work/serve.log")"; }
  if command -v curl >/dev/null; then
    expect "quorbel-serve GET /?name=Kirsten" \
      '{"name": "Kirsten", "gender": "w", "oestrogen": 6, "testosteron": 2}' \
      curl -sS "http://127.0.0.1:$port/?name=Kirsten"
  fi
  kill -TERM "$serve_pid"
  wait "$serve_pid" || fail "quorbel-serve exited with status $? on SIGTERM"
fi

if has libsqlite3-mod-quorbel; then
  module=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/sqlite3/quorbel
  expect "sqlite3 .load $module" w sqlite3 -batch :memory: ".load $module" "SELECT quorbel('Kirsten');"
fi

# The extension's package is named for the server's major version, which pg_config gave it.
pg_major=$(printf '%s\n' "${packages[@]}" | sed -n 's/^postgresql-\([0-9][0-9]*\)-quorbel$/\1/p')
if [ -n "$pg_major" ]; then
  # A server of its own, created and removed by pg_virtualenv, which talks on standard output.
  pg_virtualenv -v "$pg_major" psql -XAtq -v ON_ERROR_STOP=1 -o "$work/psql.out" \
    -c 'CREATE EXTENSION quorbel' -c "SELECT quorbel('Kirsten')" >"$work/pg.log" 2>&1 ||
    { cat "$work/pg.log" >&2; fail "CREATE EXTENSION quorbel failed"; }
  expect "CREATE EXTENSION quorbel" w cat "$work/psql.out"
fi

if has python3-quorbel; then
  # As a user's first import, from /, so that only the installed module can answer; as root it
  # may write byte code beside the module, which removal must clean up.
  expect "python3 -c 'import quorbel'" $'/usr/lib/python3/dist-packages/quorbel/__init__.py\nw' \
    sh -c "cd / && /usr/bin/python3 -c 'import quorbel; print(quorbel.__file__); print(quorbel.label(\"Kirsten\"))'"
  [ -d /usr/lib/python3/dist-packages/quorbel/__pycache__ ] ||
    fail "python3-quorbel's postinst did not byte-compile the module"
fi

if has r-other-quorbel; then
  # As a user without a library of their own, from /, so that only the site library can answer.
  expect "library(quorbel) as nobody" $'/usr/lib/R/site-library/quorbel\nw m' \
    runuser -u nobody -- sh -c "cd / && R_LIBS_USER=/nonexistent Rscript --vanilla -e \
      'library(quorbel); cat(find.package(\"quorbel\"), paste(quorbel_label(c(\"Kirsten\", \"Otto\")), collapse = \" \"), sep = \"\n\")'"
fi

# The library, found where the package put it, without any hint.
if ! { cmake -S "$src/tests/install/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF &&
  cmake --build "$work/consumer"; } >"$work/consumer.log" 2>&1; then
  cat "$work/consumer.log" >&2
  fail "the CMake consumer does not build"
fi
grep -qx "quorbel_DIR:PATH=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake/quorbel" \
  "$work/consumer/CMakeCache.txt" || fail "the CMake consumer found quorbel somewhere else"
expected=$(printf '%s\n' "Kirsten 6 2 1 1" "Björn 0 3 0 0" "Alex 0 0 2 2" "MARIA  0 0 2 1")
expect "the CMake consumer" "$expected" "$work/consumer/consumer" Kirsten Björn Alex "MARIA "
# shellcheck disable=SC2046 # pkg-config's words are meant to be split
"$compiler" -o "$work/pkg-config-consumer" "$src/tests/install/consumer/main.cpp" \
  $(pkg-config --cflags --libs quorbel) || fail "the pkg-config consumer does not build"
expect "the pkg-config consumer" "$expected" "$work/pkg-config-consumer" Kirsten Björn Alex "MARIA "

installed=0
dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge failed"; }
while read -r path; do
  [ ! -e "$path" ] || fail "$path is left after dpkg --purge"
done <"$work/files"
while read -r folder; do
  [ ! -e "$folder" ] || fail "$folder is left after dpkg --purge: $(find "$folder" | head -5)"
done <"$work/new-folders"
echo "package install test: ${packages[*]} installed, working and purged"
