#!/usr/bin/env bash
# Builds the .deb and .tar.gz from the build's CPack configuration and checks what they hold.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$work" >/dev/null
deb=$work/quorbel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
[ -f "$work/quorbel-$version-Linux.tar.gz" ] || fail "no .tar.gz"

[ "$(dpkg-deb -f "$deb" Package)" = quorbel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
for field in Homepage Maintainer Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/quorbel ./usr/share/man/man1/quorbel.1.gz ./usr/include/quorbel/quorbel.hpp \
  ./usr/lib/libquorbel.a ./usr/lib/pkgconfig/quorbel.pc ./usr/lib/cmake/quorbel/quorbelConfig.cmake; do
  grep -qxF "$file" <<<"$contents" || fail "the .deb lacks $file"
done
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/quorbel" | grep -q 'statically linked' || fail "the packaged quorbel is not static"
gzip -t "$work/root/usr/share/man/man1/quorbel.1.gz" || fail "the man page is not gzip"
echo "package test: .deb and .tar.gz built and complete"
