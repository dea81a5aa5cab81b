#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The offline page in headless Chromium beside its floor, and a workbook beside LibreOffice
# (bench/web_bench.mjs says what is measured). Installs puppeteer-core from tests/web's
# lockfile into the build folder (npm ci, never downloading a browser) unless it is there already.
# Usage: bench/web_bench.sh [build folder]   (default: build/bench, from the bench preset)
set -euo pipefail
build=$(realpath "${1:-build/bench}")
here=$(cd "$(dirname "$0")" && pwd)
page=$build/web/page
[ -f "$page/index.html" ] || { echo "web_bench: no page in $page (is emscripten installed?)" >&2; exit 1; }
npm_dir=$build/web-bench-npm
if [ ! -d "$npm_dir/node_modules/puppeteer-core" ]; then
  mkdir -p "$npm_dir"
  cp "$here/../tests/web/package.json" "$here/../tests/web/package-lock.json" "$npm_dir/"
  (cd "$npm_dir" && npm_config_cache=$npm_dir/cache npm_config_update_notifier=false \
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --no-progress)
fi
# The workbook that LibreOffice writes for it is kept beside, and made again only when missing.
QUORBEL_WEB_PAGE=$page QUORBEL_WEB_FLOOR=$build/web/bench/web-floor.wasm QUORBEL_BATCH=$build/quorbel-batch \
  QUORBEL_WEB_BENCH_WORKBOOKS=$build/web-bench-workbook \
  QUORBEL_WEB_NODE_MODULES=$npm_dir/node_modules exec node "$here/web_bench.mjs"
