#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's two set-up commands, as the README writes them, on a clone of this tree in
# fresh Debian 12 roots, as root, as a new user of a fresh machine would:
#   minimal  only the packages the README's set-up names (and git, for the clone);
#   partial  also the build needs of the SQLite, Python and PostgreSQL front ends but none of
#            their test needs (no sqlite3 shell, pandas or pytest, no server headers).
# It fails when a command fails, a test fails, a skipped test gives no reason, or a front end
# that the root's packages can build is not built.
#
# The roots are made by Debian's mmdebstrap (variant apt) and kept as tarballs in
# QUORBEL_CI_CACHE (default /var/cache/quorbel-ci), one per package list and week, so that a
# repeated run fetches nothing; each run unpacks a pristine copy and removes it again. The
# commands run in a mount namespace of their own, so that no mount outlives them, whatever fails.
# Usage: fresh_roots.sh [VARIANT...]   (default: minimal partial)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORBEL_CI_CACHE:-/var/cache/quorbel-ci}
fail() { echo "fresh_roots: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root (mmdebstrap, chroot)"
((BASH_VERSINFO[0] >= 5)) || fail "needs bash 5"

# The README's "Set up" section: its shell blocks are the commands, and its inline
# `apt-get install ...` spans the packages they need.
setup=$(sed -n '/^## Set up$/,/^## /p' "$src/README.md")
mapfile -t commands < <(printf '%s\n' "$setup" | sed -n '/^```sh$/,/^```$/{/^```/d;p}')
((${#commands[@]} == 2)) || fail "README.md's Set up has ${#commands[@]} command lines, not 2"
mapfile -t prerequisites < <(printf '%s\n' "$setup" | grep -o '`apt-get install [^`]*`' |
  sed 's/^`apt-get install //; s/`$//' | tr ' ' '\n' | grep -v '^-' | sort -u)
((${#prerequisites[@]})) || fail "README.md's Set up names no apt-get install line"

declare -A packages expected
packages[minimal]="${prerequisites[*]} git"
expected[minimal]="batch"
packages[partial]="${packages[minimal]} libsqlite3-dev python3-dev python3-pybind11 pybind11-dev postgresql-15 libpq-dev"
expected[partial]="batch sqlite python"

if ! command -v mmdebstrap >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap
fi
mkdir -p "$cache"

work=$(mktemp -d /tmp/quorbel-fresh-roots.XXXXXX)
cleanup() { rm -rf --one-file-system "$work"; }
trap cleanup EXIT

# Prints the cached tarball of a root with these packages, making it first when there is none
# for this package list this week (a later week's brings Debian's updates).
root_tarball() {
  local list key tarball
  list=$(printf '%s\n' $1 | sort -u | tr '\n' ' ')
  key=$(printf 'bookworm apt %s %s' "$list" "$(date -u +%G-W%V)" | sha256sum | cut -c1-16)
  tarball=$cache/bookworm-$key.tar
  if [ ! -s "$tarball" ]; then
    # One maker at a time; the tarball appears whole or not at all.
    (
      flock 9
      if [ ! -s "$tarball" ]; then
        find "$cache" -maxdepth 1 -name 'bookworm-*.tar' -mtime +14 -delete
        mmdebstrap --quiet --variant=apt --include="${list// /,}" bookworm "$tarball.part" >&2
        mv "$tarball.part" "$tarball"
      fi
    ) 9>"$cache/lock"
  fi
  echo "$tarball"
}

# Runs the README's commands in a fresh copy of the root; their output goes to LOG.
run_in_root() {
  local variant=$1 tarball=$2 log=$3 root=$work/$1
  mkdir "$root"
  tar -C "$root" -xf "$tarball"
  git clone --quiet --no-hardlinks "$src" "$root/root/quorbel"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  local script=$root/root/readme-commands.sh
  {
    echo 'set -e'
    echo 'cd /root/quorbel'
    for command in "${commands[@]}"; do
      printf 'echo "=== fresh root: %q"\n' "$command"
      printf '%s\n' "$command"
    done
  } >"$script"
  # A private mount and process namespace: /dev and /proc are mounted for the commands only,
  # and go with the namespace when the commands end, however they end.
  unshare --mount --pid --fork --propagation private -- sh -c '
    mount --rbind /dev "$1/dev" && mount -t proc proc "$1/proc" &&
      exec chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        CI=true /bin/bash /root/readme-commands.sh' fresh "$root" >"$log" 2>&1
}

# Checks a root's log: the configure table, the tests' reasons for skipping.
check_log() {
  local variant=$1 log=$2 root=$work/$1 status=0 name
  for name in ${expected[$variant]}; do
    if ! grep -Eq "^  $name +built" "$log"; then
      echo "fresh_roots: $variant: the $name front end is not built:" >&2
      grep -E "^  $name " "$log" | tail -1 >&2 || true
      status=1
    fi
  done
  # Every skipped test says why in its output (the word "skip" and more): CTest's list of the
  # tests that did not run names them, and its log of the last run has each one's output.
  local last=$root/root/quorbel/build/release/Testing/Temporary/LastTest.log skipped silent=""
  [ -f "$last" ] || { echo "fresh_roots: $variant: no CTest log" >&2; return 1; }
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Skipped)$/\1/p' "$log")
  for name in $skipped; do
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Test: / { current = substr($0, index($0, ": ") + 2) }
      /^<end of output>$/ { reading = 0 }
      reading && current == name { print }
      /^Output:$/ { getline; reading = 1 }' "$last" | grep -qi 'skip' || silent+=" $name"
  done
  if [ -n "$silent" ]; then
    echo "fresh_roots: $variant: skipped without saying why:$silent" >&2
    status=1
  fi
  return $status
}

variants=("$@")
((${#variants[@]})) || variants=(minimal partial)
failed=0
for variant in "${variants[@]}"; do
  [ -n "${packages[$variant]:-}" ] || fail "no variant '$variant' (minimal, partial)"
  start=$SECONDS
  tarball=$(root_tarball "${packages[$variant]}")
  made=$SECONDS
  log=$work/$variant.log
  echo "fresh_roots: $variant: packages ${packages[$variant]}"
  if run_in_root "$variant" "$tarball" "$log" && check_log "$variant" "$log"; then
    result=passed
  else
    result=FAILED
    failed=1
    tail -n 60 "$log"
  fi
  # The configure table and CTest's closing lines, whatever the outcome.
  sed -n '/^-- quorbel front ends:/,/^-- Configuring done/p' "$log" | sed '$d' | tail -n 30
  grep -E '^[0-9]+% tests passed|\*\*\*Skipped|^=== fresh root:' "$log" || true
  echo "fresh_roots: $variant: $result (root $((made - start)) s, commands $((SECONDS - made)) s)"
  rm -rf --one-file-system "${work:?}/$variant"
done
exit $failed
