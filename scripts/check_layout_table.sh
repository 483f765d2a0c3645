#!/usr/bin/env bash
# Checks that the README's layout table names every folder of the tree down to the depth the table
# covers, and only folders that exist. The table covers the top-level folders and the folders one level
# down in compat/, engine/, game/ and tools/ (the libraries); it may name deeper folders too, which must
# then exist, and docs/ARCHITECTURE.md maps the rest. A folder counts when the repository holds a file in it (git's
# index, or the files on disk outside a git checkout); hidden folders and build folders do not count.
#
#   check_layout_table.sh [ROOT]      ROOT/README.md against ROOT's tree (default: this repository)
#   check_layout_table.sh --self-test the check itself, on trees made for it
set -euo pipefail

# Folders whose sub-folders the table lists too.
deep_roots="compat engine game tools"

# The folders of ROOT, one a line, sorted: with "required", those the table must list (down to the depth it
# covers); with "all", every folder (the table may name a deeper one as well).
tree_folders() {
    local root=$1 which=$2 files
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
        [[ "$(git -C "$root" rev-parse --show-toplevel)" == "$(cd "$root" && pwd -P)" ]]; then
        files=$(git -C "$root" ls-files)
    else
        files=$(cd "$root" && find . -type f | sed 's|^\./||')
    fi
    printf '%s\n' "$files" | awk -v deep="$deep_roots" -v which="$which" '
        BEGIN { n = split(deep, d, " "); for (i = 1; i <= n; ++i) isdeep[d[i]] = 1 }
        {
            k = split($0, part, "/")
            if (k < 2 || part[1] ~ /^\./ || part[1] ~ /^build/) next
            if (which == "all") {
                path = part[1]
                print path
                for (i = 2; i < k; ++i) { path = path "/" part[i]; print path }
                next
            }
            print part[1]
            if (k >= 3 && (part[1] in isdeep) && part[2] !~ /^\./) print part[1] "/" part[2]
        }' | sort -u
}

# The folders named in the first column of the README's "## Layout" table, one a line, sorted.
table_folders() {
    local readme=$1
    awk '
        /^## / { inlayout = ($0 == "## Layout") ; next }
        inlayout && /^\|/ {
            split($0, cell, "|")
            first = cell[2]
            while (match(first, /`[^`]+`/)) {
                name = substr(first, RSTART + 1, RLENGTH - 2)
                sub(/\/$/, "", name)
                print name
                first = substr(first, RSTART + RLENGTH)
            }
        }' "$readme" | sort -u
}

check() {
    local root=$1 readme=$1/README.md
    if [[ ! -f "$readme" ]]; then
        echo "check_layout_table: $readme not found" >&2
        return 1
    fi
    local tree all table missing extra
    tree=$(tree_folders "$root" required)
    all=$(tree_folders "$root" all)
    table=$(table_folders "$readme")
    if [[ -z "$table" ]]; then
        echo "check_layout_table: $readme has no \"## Layout\" table" >&2
        return 1
    fi
    missing=$(comm -23 <(printf '%s\n' "$tree") <(printf '%s\n' "$table"))
    extra=$(comm -13 <(printf '%s\n' "$all") <(printf '%s\n' "$table"))
    if [[ -n "$missing" || -n "$extra" ]]; then
        [[ -n "$missing" ]] && printf 'Folder missing from the README'"'"'s layout table: %s\n' $missing >&2
        [[ -n "$extra" ]] && printf 'The README'"'"'s layout table names a folder that does not exist: %s\n' $extra >&2
        return 1
    fi
    echo "The README's layout table names the $(printf '%s\n' "$tree" | wc -l) folders of the tree."
}

self_test() {
    local dir
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' RETURN
    mkdir -p "$dir/engine/render/core" "$dir/engine/platform" "$dir/docs" "$dir/.ci" "$dir/build/default"
    touch "$dir/engine/render/core/a.cpp" "$dir/engine/platform/b.cpp" "$dir/docs/c.md" "$dir/.ci/run" \
        "$dir/build/default/x.o"
    write_readme() {
        printf '# T\n\n## Layout\n\n| folder | what |\n|---|---|\n%s\n\n## Next\n\n| `tests/` | not the table |\n' \
            "$1" >"$dir/README.md"
    }
    local failures=0
    expect() {
        local want=$1 what=$2
        if check "$dir" >/dev/null 2>&1; then got=pass; else got=fail; fi
        if [[ $got != "$want" ]]; then
            echo "self-test: $what: expected $want, got $got" >&2
            failures=$((failures + 1))
        fi
    }
    write_readme '| `engine/render`, `engine/platform` | libraries |
| `docs/` | pages |'
    expect fail "engine/ itself is missing"
    write_readme '| `engine/` | engine |
| `engine/render`, `engine/platform` | libraries |
| `docs/` | pages |'
    expect pass "every folder down to the covered depth, hidden and build folders left out"
    write_readme '| `engine/` | engine |
| `engine/render`, `engine/platform`, `engine/physics` | libraries |
| `docs/` | pages |'
    expect fail "a folder that does not exist"
    write_readme '| `engine/` | engine |
| `engine/render` | libraries |
| `docs/` | pages |'
    expect fail "engine/platform is missing"
    mkdir -p "$dir/engine/platform/sync" && touch "$dir/engine/platform/sync/d.cpp"
    write_readme '| `engine/` | engine |
| `engine/render`, `engine/platform` | libraries |
| `docs/` | pages |'
    expect pass "a folder deeper than the table covers"
    write_readme '| `engine/` | engine |
| `engine/render`, `engine/platform`, `engine/platform/sync`, `engine/render/core` | libraries |
| `docs/` | pages |'
    expect pass "deeper folders that exist may be listed too"
    write_readme '| `engine/` | engine |
| `engine/render`, `engine/platform`, `engine/platform/memory` | libraries |
| `docs/` | pages |'
    expect fail "a deeper folder that does not exist"
    if ((failures > 0)); then return 1; fi
    echo "check_layout_table: self-test passed"
}

if [[ "${1:-}" == "--self-test" ]]; then
    self_test
else
    check "${1:-$(cd "$(dirname "$0")/.." && pwd)}"
fi
