#!/usr/bin/env bash
# Layers point one way: compat/ <- engine/ <- game/. Fails when a source or build list of a lower layer
# names a higher one (an #include of its headers, or one of its libraries in a CMake list), or when a
# library includes headers of a library it does not declare (scripts/check_includes.py).
# Usage: check_layers.sh [tree]   (default: this repository; a tree must be a git work tree)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "${1:-$here/..}" && pwd)
cd "$root"

status=0
check() {  # layer, pattern of includes it must not use, pattern of libraries it must not link
    local layer=$1 includes=$2 libraries=$3 hits
    hits=$(git ls-files -- "$layer" | grep -E '\.(c|cpp|h|hpp|inl)$' |
        xargs -r grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($includes)/" -- || true)
    if [[ -n "$hits" ]]; then
        echo "$layer/ must not include headers of a higher layer:"
        echo "$hits"
        status=1
    fi
    hits=$(git ls-files -- "$layer" | grep -E '(^|/)CMakeLists\.txt$|\.cmake$' |
        xargs -r grep -nE "^[^#]*\<($libraries)_[a-z0-9_]+" -- || true)
    if [[ -n "$hits" ]]; then
        echo "$layer/ must not link libraries of a higher layer:"
        echo "$hits"
        status=1
    fi
}
check compat 'engine|game' 'engine|game'
check engine 'game' 'game'
[[ $status -eq 0 ]] && echo "layers: compat <- engine <- game hold"
python3 "$here/check_includes.py" "$root" || status=1
exit $status
