#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs Debian's package checker over every .deb: any error or warning fails, and the only
# override in use is the one for the deliberately static quorbel.
# Usage: package_lintian_test.sh DEB_DIR
set -euo pipefail
debs=$1
fail() { echo "package lintian test: $*" >&2; exit 1; }
# A machine without Debian's checker cannot run this; CI installs it (exit 77: skipped).
if ! command -v lintian >/dev/null; then
  echo "package lintian test: skipped: lintian is not installed"
  exit 77
fi
mapfile -t files < <(find "$debs" -maxdepth 1 -name '*.deb' | sort)
((${#files[@]})) || fail "no .deb in $debs"

# lintian warns on standard error when it runs as root; that says nothing about the packages.
report=$(lintian --fail-on error,warning "${files[@]}" 2>/dev/null) ||
  { echo "$report" >&2; fail "lintian found errors or warnings"; }
# Overridden findings count as failures when shown, so they are listed in a run of their own.
overrides=$(lintian --fail-on none --show-overrides "${files[@]}" 2>/dev/null | grep '^O: ' || true)
[ "$overrides" = "O: quorbel: statically-linked-binary [usr/bin/quorbel]" ] ||
  fail "overrides in use other than the static quorbel's: $overrides"
echo "package lintian test: ${#files[@]} packages without errors or warnings"
