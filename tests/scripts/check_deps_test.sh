#!/usr/bin/env bash
# The dependency check passes on the project's package list, and names the package when one the build
# needs is taken out of it (libopengl-dev, which a fresh machine once lacked while CI passed).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

if ! out=$(bash "$root/scripts/check_deps.sh" 2>&1); then
    echo "FAIL: the check refuses the project's own list:"
    echo "$out"
    failed=1
fi

grep -vx 'libopengl-dev' "$root/scripts/packages.txt" >"$work/packages.txt"
if out=$(bash "$root/scripts/check_deps.sh" --list "$work/packages.txt" 2>&1); then
    echo "FAIL: the check passes a list without libopengl-dev"
    failed=1
elif ! grep -q "pkg-config module 'opengl'.*add libopengl-dev" <<<"$out"; then
    echo "FAIL: the check failed without naming libopengl-dev for the opengl module:"
    echo "$out"
    failed=1
fi

# A find_package() the check has no file for is a failure too, not a silent pass; calls commented out
# are no needs.
mkdir -p "$work/tree/scripts"
cp "$root/scripts/check_deps.sh" "$work/tree/scripts/"
cp "$root/scripts/packages.txt" "$work/tree/scripts/"
printf 'find_package(SomethingNew REQUIRED)\n  # find_package(CommentedOut REQUIRED)\n# pkg_check_modules(OLD REQUIRED commented-out-module)\n' \
    >"$work/tree/CMakeLists.txt"
if out=$(bash "$work/tree/scripts/check_deps.sh" 2>&1); then
    echo "FAIL: an unknown find_package passed the check"
    failed=1
elif ! grep -q 'find_package(SomethingNew)' <<<"$out"; then
    echo "FAIL: the unknown find_package is not named:"
    echo "$out"
    failed=1
elif grep -q 'CommentedOut\|commented-out-module' <<<"$out"; then
    echo "FAIL: a call commented out counts as a need:"
    echo "$out"
    failed=1
fi

if ((failed)); then exit 1; fi
echo "check_deps: all cases passed"
