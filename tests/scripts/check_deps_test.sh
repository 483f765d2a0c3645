#!/usr/bin/env bash
# The dependency check passes on the project's package list, and names the package when one the build
# or the tests need is taken out of it (libopengl-dev, which a fresh machine once lacked while CI passed;
# sox, mpg123 and the other programs the tests run).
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

# Every program and Python module the tests use (check_deps.sh --print-needs), its package taken out of
# the list in turn: the check
# fails and names it. A test that needs one fails without it (tests/support/outside_tools.h), so a list
# that lacks one would pass here and fail on a fresh machine. A need whose package the list only pulls in
# through another (nm through build-essential) is covered by that entry; the runs go side by side.
declare -A removed_for=()
while read -r kind name; do
    path=""
    if [[ $kind == program ]]; then
        for dir in /usr/bin /usr/sbin /bin /sbin; do
            if [[ -x "$dir/$name" ]]; then path=$(readlink -f "$dir/$name"); break; fi
        done
    else
        path=$(/usr/bin/python3 -c "import $name, os; print(os.path.dirname($name.__file__))" 2>/dev/null || true)
    fi
    if [[ -z "$path" ]]; then
        echo "FAIL: $kind $name is not installed here, so its removal cannot be tried"
        failed=1
        continue
    fi
    pkg=$(dpkg -S "$path" 2>/dev/null | head -1 | sed 's/[:,].*//')
    if grep -qx "$pkg" "$root/scripts/packages.txt"; then
        removed_for[$pkg]+="$kind '$name';"
    fi
done < <(bash "$root/scripts/check_deps.sh" --print-needs)
for must in sox mpg123 xvfb python3-pil python3-numpy; do
    [[ -n "${removed_for[$must]:-}" ]] || { echo "FAIL: no need of the tests maps to $must"; failed=1; }
done
for pkg in "${!removed_for[@]}"; do
    grep -vx "$pkg" "$root/scripts/packages.txt" >"$work/without-$pkg.txt"
    (bash "$root/scripts/check_deps.sh" --list "$work/without-$pkg.txt" >"$work/without-$pkg.out" 2>&1
        echo $? >"$work/without-$pkg.rc") &
done
wait
for pkg in "${!removed_for[@]}"; do
    out=$(cat "$work/without-$pkg.out")
    if [[ "$(cat "$work/without-$pkg.rc")" == 0 ]]; then
        echo "FAIL: the check passes a list without $pkg, which the tests' ${removed_for[$pkg]} need"
        failed=1
        continue
    fi
    IFS=';' read -ra needs <<<"${removed_for[$pkg]}"
    for need in "${needs[@]}"; do
        [[ -z "$need" ]] && continue
        if [[ "$need" == module* ]]; then need="Python ${need}"; fi
        if ! grep -qF "$need" <<<"$out" || ! grep -q "add $pkg" <<<"$out"; then
            echo "FAIL: without $pkg the check does not name $need and $pkg:"
            echo "$out"
            failed=1
        fi
    done
done

if ((failed)); then exit 1; fi
echo "check_deps: all cases passed"
