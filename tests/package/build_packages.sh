#!/usr/bin/env bash
# The build step of the package tests: scripts/package into the build folder, once for each change
# of the tree's sources. Its outcome is the tests' to report, so a failing package build is a
# failing test, not a failing build; it leaves out the stamp, so the next build tries again.
set -uo pipefail
top=$1
work=$2
out=$work/packages
rm -rf "$work/scratch" "$work/home" "$work/stamp" "$work/status"
mkdir -p "$out" "$work/scratch" "$work/home"
# dpkg-source, lintian and the compiler keep their scratch files here, not in the shared /tmp or
# the home of whoever builds.
rc=0
# As Debian builds them, not as a sub-make of this build: none of its make settings go along.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES -u VERBOSE TMPDIR="$work/scratch" HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_CONFIG_HOME="$work/home/.config" BUILD_DIR="$out" "$top/scripts/package" \
    >"$work/package.log" 2>&1 || rc=$?
echo "$rc" >"$work/status"
rm -rf "$work/scratch" "$work/home"
if [ "$rc" -ne 0 ]; then
    echo "build_packages: scripts/package failed ($rc); tst_debian_package shows why" >&2
    exit 0
fi
rm -rf "$out"/*/
touch "$work/stamp"
