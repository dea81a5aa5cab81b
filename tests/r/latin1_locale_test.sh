#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the R suite's locale file in an ISO-8859-1 session, with a locale that localedef makes
# in WORK_DIR (nothing is installed into the system's locales).
# Usage: latin1_locale_test.sh WORK_DIR RSCRIPT SUITE_ARGUMENT...
set -euo pipefail
work=$1
shift
if ! command -v localedef >/dev/null || [ ! -e /usr/share/i18n/locales/de_DE ]; then
  echo "R latin1 locale test: skipped: install locales"
  exit 77
fi
mkdir -p "$work"
[ -d "$work/de_DE.ISO-8859-1" ] || localedef -c -i de_DE -f ISO-8859-1 "$work/de_DE.ISO-8859-1" || true
[ -d "$work/de_DE.ISO-8859-1" ] || { echo "R latin1 locale test: localedef made no locale" >&2; exit 1; }
export LOCPATH=$work LC_ALL=de_DE.ISO-8859-1
exec "$@" native-locale
