#!/usr/bin/env bash
# The layer and include check on a small tree of its own: passes on a tree whose libraries include only
# what they declare, and fails, naming the file, on each kind of fault injected into a copy of it.
# Usage: check_layers_test.sh <source root>
set -uo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree of five libraries: compat_sys <- engine_platform <- engine_render_core, the last with a
# sub-folder of its own sources and a test program that declares a test dependency, a tool and a game
# library above them. Includes are written in each form the compiler resolves: from the root, beside the
# including file ("../…") and in angle brackets.
make_tree() {
    local t=$1
    mkdir -p "$t"/compat/sys "$t"/engine/platform/memory "$t"/engine/render/core/device "$t"/engine/world \
        "$t"/tests/engine/render/core/device "$t"/tools/content "$t"/game/objects
    echo 'zorva_library(TSAN)' >"$t"/compat/sys/CMakeLists.txt
    echo 'zorva_library(DEPS compat_sys TSAN)' >"$t"/engine/platform/CMakeLists.txt
    printf 'zorva_library(DEPS engine_platform SDL2::SDL2\n              TEST_DEPS tools_content TSAN)\n' \
        >"$t"/engine/render/core/CMakeLists.txt
    echo 'zorva_library(DEPS engine_render_core)' >"$t"/tools/content/CMakeLists.txt
    echo 'zorva_library(DEPS engine_render_core)' >"$t"/game/objects/CMakeLists.txt
    printf '#pragma once\n#include "../../engine/render/core/device/pcdevice.h"\n' >"$t"/game/objects/entity.h
    echo '#pragma once' >"$t"/compat/sys/thread.h
    echo '#pragma once' >"$t"/engine/world/interfaces.h  # a folder of interfaces, no library
    printf '#pragma once\n#include "compat/sys/thread.h"\n' >"$t"/engine/platform/memory/arena.h
    printf '#include "engine/platform/memory/arena.h"\n' >"$t"/engine/platform/memory/arena.cpp
    printf '#pragma once\n#include "engine/platform/memory/arena.h"\n' >"$t"/engine/render/core/device/pcdevice.h
    # compat_sys only through engine_platform: declared transitively
    printf '#include "engine/render/core/device/pcdevice.h"\n#include "compat/sys/thread.h"\n#include "engine/world/interfaces.h"\n#include <SDL.h>\n' \
        >"$t"/engine/render/core/device/pcdevice.cpp
    printf '#include "../../../platform/memory/arena.h"\n#include <engine/platform/memory/arena.h>\n#include "pcdevice.h"\n' \
        >>"$t"/engine/render/core/device/pcdevice.cpp
    printf '#pragma once\n#include "engine/render/core/device/pcdevice.h"\n' >"$t"/tools/content/json.h
    printf '#include "engine/render/core/device/pcdevice.h"\n#include "tools/content/json.h"\n' \
        >"$t"/tests/engine/render/core/device/pcdevice_test.cpp
    (cd "$t" && git init -q && git add -A) || exit 1
}

# expect <name> <0|1> <text the output must hold> <tree>
expect() {
    local name=$1 want=$2 text=$3 tree=$4 out rc
    out=$(bash "$src/scripts/check_layers.sh" "$tree" 2>&1)
    rc=$?
    if [[ $want -eq 0 && $rc -ne 0 ]] || [[ $want -ne 0 && $rc -eq 0 ]] || [[ "$out" != *"$text"* ]]; then
        echo "FAIL $name: exit $rc, output:"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

# inject <name> <file> <line>: a copy of the clean tree with one more line in one file
inject() {
    local t="$work/$1"
    make_tree "$t"
    mkdir -p "$(dirname "$t/$2")"
    echo "$3" >>"$t/$2"
    (cd "$t" && git add -A)
    echo "$t"
}

make_tree "$work/clean"
expect clean_tree 0 "every library includes only what it declares (5 libraries)" "$work/clean"
expect undeclared_include 1 \
    "engine/platform/memory/arena.cpp:2: includes engine/render/core/device/pcdevice.h of engine_render_core, which engine_platform does not declare" \
    "$(inject undeclared engine/platform/memory/arena.cpp '#include "engine/render/core/device/pcdevice.h"')"
expect undeclared_in_header 1 "engine/platform/memory/arena.h:3: includes" \
    "$(inject header engine/platform/memory/arena.h '#include "tools/content/json.h"')"
expect test_dep_only_for_tests 1 "which engine_render_core does not declare (DEPS in engine/render/core" \
    "$(inject testdep engine/render/core/device/pcdevice.cpp '#include "tools/content/json.h"')"
expect higher_layer 1 "compat/ must not include headers of a higher layer" \
    "$(inject layer compat/sys/thread.cpp '#include "engine/platform/memory/arena.h"')"
# The same faults written relative to the including file and in angle brackets.
expect undeclared_relative_include 1 \
    "engine/platform/memory/arena.cpp:2: includes engine/render/core/device/pcdevice.h of engine_render_core, which engine_platform does not declare" \
    "$(inject relative engine/platform/memory/arena.cpp '#include "../../render/core/device/pcdevice.h"')"
expect undeclared_angle_include 1 \
    "engine/platform/memory/arena.cpp:2: includes engine/render/core/device/pcdevice.h of engine_render_core, which engine_platform does not declare" \
    "$(inject angle engine/platform/memory/arena.cpp '#include <engine/render/core/device/pcdevice.h>')"
expect game_from_engine_relative 1 \
    'engine/render/core/device/pcdevice.cpp:8: includes game/objects/entity.h (as "../../../../game/objects/entity.h"): engine/ must not include headers of a higher layer' \
    "$(inject game_relative engine/render/core/device/pcdevice.cpp '#include "../../../../game/objects/entity.h"')"
expect game_from_engine_angle 1 \
    "engine/platform/memory/arena.h:3: includes game/objects/entity.h (as <game/objects/entity.h>): engine/ must not include headers of a higher layer" \
    "$(inject game_angle engine/platform/memory/arena.h '#include <game/objects/entity.h>')"
expect game_from_compat_relative 1 \
    'compat/sys/thread.h:2: includes game/objects/entity.h (as "../../game/objects/entity.h"): compat/ must not include headers of a higher layer' \
    "$(inject game_compat compat/sys/thread.h '#include "../../game/objects/entity.h"')"
# A test of a library is held to its library's layer too.
expect game_from_engine_test 1 "engine/ must not include headers of a higher layer" \
    "$(inject game_test tests/engine/render/core/device/pcdevice_test.cpp '#include "../../../../../game/objects/entity.h"')"

[[ $failures -eq 0 ]] || exit 1
