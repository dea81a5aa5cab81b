#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# R CMD check --as-cran --no-manual of the source tarball, offline: every check must pass but
# the one that needs the network to tell the time ("unable to verify current time").
# Usage: check_test.sh R TARBALL WORK_DIR
set -euo pipefail
r=$1 tarball=$2 work=$3
fail() { echo "R CMD check test: $*" >&2; exit 1; }
missing=$("$(dirname "$r")/Rscript" --vanilla -e \
  "for (p in c('testthat', 'knitr', 'rmarkdown', 'dplyr', 'data.table')) if (!requireNamespace(p, quietly = TRUE)) cat('', paste0('r-cran-', p))")
command -v pandoc >/dev/null || missing+=" pandoc"
command -v qpdf >/dev/null || missing+=" qpdf"
if [ -n "$missing" ]; then
  echo "R CMD check test: skipped: install$missing"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/repository/src/contrib" "$work/tmp"
# An empty repository of its own, so that the check of dependencies asks no server.
: >"$work/repository/src/contrib/PACKAGES"
echo "options(repos = c(CRAN = 'file://$work/repository'))" >"$work/profile.R"
cd "$work"
status=0
env R_PROFILE_USER="$work/profile.R" R_LIBS_USER="$work/no-user-library" TMPDIR="$work/tmp" \
  _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_USE_ASPELL_=false \
  "$r" CMD check --as-cran --no-manual "$tarball" >check.out 2>&1 || status=$?
cat check.out
((status == 0)) || fail "R CMD check exited with status $status"
log=quorbel.Rcheck/00check.log
# Each finding is a line ending in ERROR, WARNING or NOTE; only the clock's may stand.
findings=$(grep -E '\.\.\. *(ERROR|WARNING|NOTE)$|^ *(ERROR|WARNING|NOTE)$' "$log" || true)
allowed='* checking for future file timestamps ... NOTE'
others=$(grep -vxF -- "$allowed" <<<"$findings" || true)
[ -z "$others" ] || fail "findings besides the offline clock's: $others"
if [ -n "$findings" ]; then
  grep -qx 'unable to verify current time' "$log" || fail "the timestamps note is not the offline one"
fi
grep -E '^Status: ' check.out
echo "R CMD check test: 0 errors, 0 warnings, no note but the offline clock's"
