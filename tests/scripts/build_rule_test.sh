#!/usr/bin/env bash
# The build rule (cmake/Zorva.cmake, zorva_library) on a small project of its own: a library holds the
# sources of its folder and of its sub-folders without a CMakeLists.txt, not those of a sub-folder with
# one; a sub-folder added after the build was configured joins the library at the next build, without
# running CMake by hand; and a new header alone does not run CMake again.
# Usage: build_rule_test.sh <source root>
set -uo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir -p "$work/src/cmake" "$work/src/lib/sub/deeper" "$work/src/lib/own"
cp "$src/cmake/Zorva.cmake" "$work/src/cmake/"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(build_rule CXX)
set(ZORVA_TESTS OFF)
set(ZORVA_BENCH OFF)
set(ZORVA_UNITY OFF)
include(cmake/Zorva.cmake)
find_package(Threads REQUIRED)
add_subdirectory(lib)
CMAKE
echo 'zorva_library()' >"$work/src/lib/CMakeLists.txt"
echo 'zorva_library(NAME own)' >"$work/src/lib/own/CMakeLists.txt"
echo 'int InFolder() { return 1; }' >"$work/src/lib/a.cpp"
echo 'int InSubFolder() { return 2; }' >"$work/src/lib/sub/b.cpp"
echo 'int InDeeperFolder() { return 3; }' >"$work/src/lib/sub/deeper/c.cpp"
echo 'int InOwnLibrary() { return 4; }' >"$work/src/lib/own/d.cpp"

build() {
    cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; return 1; }
}
# expect <what> <symbol> <yes|no>: whether the library defines the symbol
expect() {
    local what=$1 symbol=$2 want=$3 got=no symbols
    symbols=$(nm -C --defined-only "$work/build/lib/liblib.a" 2>/dev/null)
    [[ "$symbols" == *" $symbol()"* ]] && got=yes
    if [[ $got != "$want" ]]; then
        echo "FAIL $what: $symbol in liblib.a: expected $want, got $got"
        failures=$((failures + 1))
    else
        echo "ok   $what"
    fi
}

if ! cmake -S "$work/src" -B "$work/build" -G Ninja >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    exit 1
fi
build || exit 1
expect "the folder's own source" InFolder yes
expect "a sub-folder's source" InSubFolder yes
expect "a source two folders down" InDeeperFolder yes
expect "a sub-folder with a CMakeLists.txt of its own stays out" InOwnLibrary no

echo '#pragma once' >"$work/src/lib/sub/new.h"
build || exit 1
if grep -q "Re-running CMake" "$work/build.log"; then
    echo "FAIL a new header ran CMake again"
    failures=$((failures + 1))
else
    echo "ok   a new header needs no new configuring"
fi

mkdir -p "$work/src/lib/added"
echo 'int InAddedFolder() { return 5; }' >"$work/src/lib/added/e.cpp"
build || exit 1
expect "a sub-folder added after configuring joins at the next build" InAddedFolder yes

[[ $failures -eq 0 ]] || exit 1
