#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the extension's component into a scratch folder and runs the suite (run_suite.sh)
# against a throw-away server of the pg_config's version that looks for extensions there first
# (Debian's extension_destdir), so that the real server folders are never written.
# Usage: postgresql_test.sh BUILD_DIR PG_CONFIG ANSWERS_PROGRAM NAMES_FILE [sanitized]
# Exit status 77: skipped, with the reason on standard output.
set -euo pipefail
build=$1 pg_config=$2 answers=$3 names=$4 sanitized=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "postgresql test: skipped: $*"
  exit 77
}
[ -z "$sanitized" ] || skip "the module is built with sanitizers, which the server cannot load"
bindir=$("$pg_config" --bindir)
version=$("$pg_config" --version | sed -E 's/^PostgreSQL ([0-9]+).*/\1/')
[ -x "$bindir/postgres" ] || skip "no server in $bindir (install postgresql-$version)"
command -v pg_virtualenv >/dev/null || skip "no pg_virtualenv (install postgresql-common)"

# The server runs as postgres when the test runs as root: it must be able to read the files.
umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
root=$work/root
DESTDIR=$root cmake --install "$build" --component postgresql >/dev/null
for file in "$("$pg_config" --pkglibdir)/quorbel.so" \
  "$("$pg_config" --sharedir)/extension/quorbel.control" \
  "$("$pg_config" --sharedir)/extension/quorbel--0.1.0.sql"; do
  [ -f "$root$file" ] || { echo "postgresql test: the component does not install $file" >&2; exit 1; }
done

# From /, since the server's user may not enter the current folder.
cd /
pg_virtualenv -t -v "$version" -o "extension_destdir=$root" \
  "$here/run_suite.sh" "$here" "$work" "$pg_config" "$answers" "$names"
