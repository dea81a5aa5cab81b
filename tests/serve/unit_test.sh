#!/bin/sh
# SPDX-License-Identifier: MIT
# The systemd unit passes systemd-analyze verify, pointed at the built program (the installed
# path does not exist in a build tree, nor the man page its Documentation= names), and keeps
# its sandbox.
#   unit_test.sh UNIT SERVE
set -eu
unit=$1 serve=$2
command -v systemd-analyze >/dev/null || { echo "the unit's test needs systemd-analyze: install systemd"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=[^ ]*|ExecStart=$serve|" "$unit" >"$dir/quorbel-serve.service"
systemd-analyze verify --man=no "$dir/quorbel-serve.service"
for setting in DynamicUser=yes ProtectSystem=strict CapabilityBoundingSet= NoNewPrivileges=yes Type=notify; do
  grep -qx "$setting" "$unit" || { echo "the unit lacks $setting"; exit 1; }
done
# Not enabled by default: nothing installs a link into a target's wants.
! grep -q '^Alias=' "$unit"
