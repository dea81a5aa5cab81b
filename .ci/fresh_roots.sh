#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's two set-up commands, as the README writes them, on a clone of this tree in
# fresh Debian 12 roots, as root, as a new user of a fresh machine would:
#   tool     only the packages the README names for the run command (and git, for the clone):
#            the run command passes, and the test command fails at once, naming libgtest-dev;
#   minimal  the packages the README names for both commands: both pass;
#   partial  also the build needs of the SQLite, Python and PostgreSQL front ends but none of
#            their test needs (no sqlite3 shell, pandas or pytest, no server headers): both
#            pass, with SQLite and Python built and their tests skipped.
# A root fails when a command does not do what is said above, a test fails, a skipped test
# gives no reason, or a front end that its packages can build is not built.
#
# The roots are made by Debian's mmdebstrap (variant apt) and kept as tarballs in
# QUORBEL_CI_CACHE (default /var/cache/quorbel-ci), one per package list and week, so that a
# repeated run fetches nothing; each run unpacks a pristine copy and removes it again. The
# commands run in a mount namespace of their own, so that no mount outlives them, whatever fails.
# Usage: fresh_roots.sh [VARIANT...]   (default: tool minimal partial)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORBEL_CI_CACHE:-/var/cache/quorbel-ci}
fail() { echo "fresh_roots: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root (mmdebstrap, chroot)"

# The README's "Set up" section: its shell blocks are the two commands, and the inline
# `apt-get install ...` span before each names what that command needs.
setup=$(sed -n '/^## Set up$/,/^## /p' "$src/README.md")
# shellcheck disable=SC2016 # the backquotes are Markdown's, not the shell's
mapfile -t commands < <(printf '%s\n' "$setup" | sed -n '/^```sh$/,/^```$/{/^```/d;p}')
((${#commands[@]} == 2)) || fail "README.md's Set up has ${#commands[@]} command lines, not 2"
# shellcheck disable=SC2016
mapfile -t needs < <(printf '%s\n' "$setup" | grep -o '`apt-get install [^`]*`' |
  sed 's/^`apt-get install //; s/`$//')
((${#needs[@]} == 2)) || fail "README.md's Set up has ${#needs[@]} apt-get install lines, not 2"

# shellcheck disable=SC2048,SC2086 # the lists are meant to be split
unique() { printf '%s\n' $* | sort -u | tr '\n' ' ' | sed 's/ $//'; }
declare -A packages expected
packages[tool]=$(unique "${needs[0]} git")
expected[tool]="batch"
packages[minimal]=$(unique "${needs[0]} ${needs[1]} git")
expected[minimal]="batch"
packages[partial]=$(unique "${packages[minimal]} libsqlite3-dev python3-dev python3-pybind11 \
  pybind11-dev postgresql-15 libpq-dev")
expected[partial]="batch sqlite python"

if ! command -v mmdebstrap >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap
fi
mkdir -p "$cache"

work=$(mktemp -d /tmp/quorbel-fresh-roots.XXXXXX)
child=""
cleanup() {
  # A root's commands still running (this script was stopped) end first, with their mounts.
  if [ -n "$child" ]; then
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Prints the cached tarball of a root with these packages, making it first when there is none
# for this package list this week (a later week's brings Debian's updates).
root_tarball() {
  local list=$1 key tarball
  key=$(printf 'bookworm apt %s %s' "$list" "$(date -u +%G-W%V)" | sha256sum | cut -c1-16)
  tarball=$cache/bookworm-$key.tar
  if [ ! -s "$tarball" ]; then
    # One maker at a time; the tarball appears whole or not at all.
    (
      flock 9
      if [ ! -s "$tarball" ]; then
        find "$cache" -maxdepth 1 -name 'bookworm-*.tar*' -mtime +7 -delete
        rm -f "$tarball.part"
        mmdebstrap --quiet --variant=apt --format=tar --include="${list// /,}" bookworm \
          "$tarball.part" >&2
        mv "$tarball.part" "$tarball"
      fi
    ) 9>"$cache/lock"
  fi
  echo "$tarball"
}

# Runs the README's commands in a fresh copy of the root, each whatever the other did; their
# output, and a line with each one's exit status, go to LOG.
run_in_root() {
  local tarball=$1 root=$2 log=$3 command
  mkdir "$root"
  tar -C "$root" -xf "$tarball"
  git clone --quiet --no-hardlinks "$src" "$root/root/quorbel"
  {
    echo 'cd /root/quorbel'
    for command in "${commands[@]}"; do
      printf 'echo %q\n' "=== fresh root: $command"
      printf '(%s) 2>&1\n' "$command"
      printf 'echo "=== fresh root: exit $?"\n'
    done
  } >"$root/root/readme-commands.sh"
  # A private mount and process namespace: /dev and /proc are mounted for the commands only,
  # and go with the namespace when the commands end, however they end (killing unshare kills
  # every process in it).
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount --pid --fork --kill-child --propagation private -- sh -c '
    mount --rbind /dev "$1/dev" && mount -t proc proc "$1/proc" &&
      exec chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 CI=true /bin/bash /root/readme-commands.sh' fresh "$root" >"$log" 2>&1 &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return $status
}

# Checks a root's log against what its variant expects.
check_log() {
  local variant=$1 root=$2 log=$3 status=0 name statuses
  complain() { echo "fresh_roots: $variant: $*" >&2; status=1; }
  statuses=$(sed -n 's/^=== fresh root: exit //p' "$log" | tr '\n' ' ')
  if [ "$variant" = tool ]; then
    [ "$statuses" = "0 1 " ] || complain "exit statuses $statuses, not 0 then 1"
    grep -q '^  tests *off: GoogleTest was not found (install libgtest-dev)' "$log" ||
      complain "the run command does not say that the tests are off for want of GoogleTest"
    # At once: the configure step stops, and nothing is built or tested.
    sed -n '/^=== fresh root: cmake --workflow/,$p' "$log" >"$log.test"
    grep -q 'install libgtest-dev' "$log.test" ||
      complain "the test command does not say to install libgtest-dev"
    ! grep -Eq '^\[[0-9]+/[0-9]+\]|tests passed' "$log.test" ||
      complain "the test command built or tested before failing"
  else
    [ "$statuses" = "0 0 " ] || complain "exit statuses $statuses, not 0 and 0"
  fi
  grep -qx 'w' "$log" || complain "the run command did not print quorbel's answer w"
  for name in ${expected[$variant]}; do
    grep -Eq "^  $name +built" "$log" ||
      complain "the $name front end is not built: $(grep -E "^  $name " "$log" | tail -1)"
  done
  [ "$variant" != tool ] || return $status
  # Every skipped test says why in its output (the word "skip" and more): CTest's list of the
  # tests that did not run names them, and its log of the last run has each one's output.
  local last=$root/root/quorbel/build/release/Testing/Temporary/LastTest.log skipped silent=""
  [ -f "$last" ] || { complain "no CTest log"; return 1; }
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Skipped)$/\1/p' "$log")
  for name in $skipped; do
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Test: / { current = substr($0, index($0, ": ") + 2) }
      /^<end of output>$/ { reading = 0 }
      reading && current == name { print }
      /^Output:$/ { getline; reading = 1 }' "$last" | grep -qi 'skip' || silent+=" $name"
  done
  [ -z "$silent" ] || complain "skipped without saying why:$silent"
  return $status
}

variants=("$@")
((${#variants[@]})) || variants=(tool minimal partial)
failed=()
for variant in "${variants[@]}"; do
  [ -n "${packages[$variant]:-}" ] || fail "no variant '$variant' (tool, minimal, partial)"
  echo "fresh_roots: $variant: packages ${packages[$variant]}"
  start=$SECONDS
  tarball=$(root_tarball "${packages[$variant]}")
  made=$SECONDS
  root=$work/$variant log=$work/$variant.log
  if run_in_root "$tarball" "$root" "$log" && check_log "$variant" "$root" "$log"; then
    result=passed
  else
    result=FAILED
    failed+=("$variant")
    tail -n 60 "$log"
  fi
  # The last configure table, the tests that failed or were skipped, and the commands' ends.
  awk '/^-- quorbel front ends:/ { table = "" } /^-- quorbel front ends:/, /^-- Configuring done/ {
    if ($0 !~ /^-- Configuring done/) table = table $0 "\n" } END { printf "%s", table }' "$log"
  grep -E '^[0-9]+% tests passed|\*\*\*(Skipped|Failed)|^=== fresh root:' "$log" || true
  echo "fresh_roots: $variant: $result (root $((made - start)) s, commands $((SECONDS - made)) s)"
  rm -rf --one-file-system "$root"
done
((${#failed[@]} == 0)) || fail "failed in: ${failed[*]}"
echo "fresh_roots: the README's commands do what it says in: ${variants[*]}"
