#!/usr/bin/env bash
# Checks that every package the build, the game and the tests use is named in scripts/packages.txt, or
# pulled in by one that is: a package installed by hand, or by something outside the list, hides the gap
# until a fresh machine fails the README's first command.
#
# What is needed, each resolved to the Debian package that owns it (dpkg -S):
#   - every pkg-config module of a pkg_check_modules() call in the CMake lists (its .pc file);
#   - every find_package() of the CMake lists (a file that package installs: see find_package_file);
#   - every program the scripts and tests run (the programs list below);
#   - the run-time files the game and the tests load without linking them (the files list below).
# The list's closure is the list and everything it depends on (apt-cache depends --recurse). A need whose
# package lies outside the closure, or that no installed package provides, fails the check with the name
# of the package to add.
#
# Usage: scripts/check_deps.sh [--list FILE]   (default: scripts/packages.txt)
#        scripts/check_deps.sh --print-needs   the programs and Python modules the tests use, one a line
#                                             ("program NAME", "module NAME"), and nothing else
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=$root/scripts/packages.txt
print_needs=""
while (($#)); do
    case $1 in
        --list)
            list=$2
            shift 2
            ;;
        --print-needs)
            print_needs=1
            shift
            ;;
        *)
            echo "usage: $0 [--list FILE | --print-needs]" >&2
            exit 2
            ;;
    esac
done

# Programs the scripts and the tests run. Looked up where Debian installs them, not on PATH: a program
# of a user's own tool manager (pyenv, a local CMake) would hide a missing package. A test that needs one
# fails when it is missing (tests/support/outside_tools.h), so every one of them is listed here.
test_programs=(
    python3  # the image tests read and write files through Pillow, the path test evaluates with numpy
    Xvfb xauth # the window tests run the game on a virtual X display
    sox mpg123 # the sound tests compare the decoders with what these decode
    nm # the stand-in test reads the program's symbols
)
programs=(
    cmake ninja ccache pkg-config git g++ gcc clang clang++ clang-format ld.lld # build and format check
    "${test_programs[@]}"
    apt-cache dpkg-query # this check and scripts/deps.sh
)
# Python modules the tests import.
python_modules=(PIL numpy)
if [[ -n "$print_needs" ]]; then
    printf 'program %s\n' "${test_programs[@]}"
    printf 'module %s\n' "${python_modules[@]}"
    exit 0
fi
# Files loaded at run time, not linked: the OpenGL backend's Mesa driver (EGL vendor and the software
# rasteriser), the fuzzers' runtime, and the model files the demo content and the importer's corpus test
# read from Debian's test models.
files=(
    /usr/share/glvnd/egl_vendor.d/50_mesa.json
    /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
    "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a"
    /usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb
    /usr/include/recastnavigation/DetourNavMeshQuery.h # found by find_path: no pkg-config or CMake file
    /usr/include/recastnavigation/Recast.h
)

# find_package_file NAME: a file that the package behind find_package(NAME) installs ("" when it needs
# none, as Threads from the C library).
find_package_file() {
    case $1 in
        Threads) echo "" ;;
        PkgConfig) echo "program:pkg-config" ;;
        ZLIB) echo /usr/include/zlib.h ;;
        X11) echo /usr/include/X11/Xlib.h ;;
        SDL2) echo /usr/lib/x86_64-linux-gnu/cmake/SDL2/sdl2-config.cmake ;;
        GTest) echo /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ;;
        benchmark) echo /usr/lib/x86_64-linux-gnu/cmake/benchmark/benchmarkConfig.cmake ;;
        assimp) echo "/usr/lib/x86_64-linux-gnu/cmake/assimp-5.2/assimpConfig.cmake" ;;
        *) echo "unknown" ;;
    esac
}

failures=0
fail() {
    echo "check_deps: $*" >&2
    failures=$((failures + 1))
}

# The closure of the list: every package the list names or depends on, recursively. Alternatives
# ("|Depends") count: apt installs one of them, and the check accepts any.
mapfile -t listed < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
declare -A closure=()
while read -r pkg; do
    closure[$pkg]=1
done < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${listed[@]}" 2>/dev/null | sed -n 's/^\([a-z0-9][^ :]*\).*/\1/p' | sort -u)
# Every Debian system has the packages of priority "required" (a minimal debootstrap installs exactly
# those, with apt): they need no line in the list.
while read -r pkg priority; do
    [[ "$priority" == required ]] && closure[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Priority}\n' 2>/dev/null)
for pkg in "${listed[@]}"; do
    [[ -n "${closure[$pkg]:-}" ]] || fail "'$pkg' in $(basename "$list") is not a package apt knows (run apt-get update?)"
done

# need WHAT PATH: WHAT (a description) is satisfied when a package that owns PATH is in the closure. The
# needs are gathered first and resolved by one dpkg -S call: each call reads dpkg's whole file database.
need_what=()
need_path=()
need() {
    need_what+=("$1")
    need_path+=("$2")
}

program_path() {
    local dir
    for dir in /usr/bin /usr/sbin /bin /sbin; do
        if [[ -x "$dir/$1" ]]; then
            echo "$dir/$1"
            return
        fi
    done
    echo ""
}

# The CMake lists and CMake modules that the project itself keeps (tracked by git, or all of them in
# a tree that is not a clone).
cmake_files() {
    if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
        git -C "$root" ls-files -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' | sed "s|^|$root/|"
    else
        find "$root" -path "$root/build" -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print
    fi
}

# pkg-config modules: pkg_check_modules(PREFIX [REQUIRED] [QUIET] [IMPORTED_TARGET] [GLOBAL] module...).
declare -A seen=()
while IFS=: read -r file text; do
    [[ "$text" =~ ^[[:space:]]*# ]] && continue # a call commented out
    args=$text
    [[ "$text" =~ .*pkg_check_modules\(([^\)]*)\) ]] && args=${BASH_REMATCH[1]}
    [[ "$args" == *" "* ]] && args=${args#* } # the prefix
    for word in $args; do
        case $word in REQUIRED | QUIET | IMPORTED_TARGET | GLOBAL | NO_CMAKE_PATH | NO_CMAKE_ENVIRONMENT_PATH) continue ;; esac
        word=${word%%[<>=]*}
        [[ -n "${seen[pc:$word]:-}" ]] && continue
        seen[pc:$word]=1
        pc=$(pkg-config --path "$word" 2>/dev/null || true)
        need "pkg-config module '$word' (${file#"$root"/})" "$pc"
    done
done < <(cmake_files | xargs grep -H 'pkg_check_modules(' 2>/dev/null)

# find_package(NAME ...)
while IFS=: read -r file text; do
    [[ "$text" =~ ^[[:space:]]*# ]] && continue
    name=$text
    [[ "$text" =~ .*find_package\(([A-Za-z0-9_]+) ]] && name=${BASH_REMATCH[1]}
    [[ -n "${seen[fp:$name]:-}" ]] && continue
    seen[fp:$name]=1
    target=$(find_package_file "$name")
    case $target in
        "") ;;
        unknown) fail "find_package($name) in ${file#"$root"/}: add the file its package installs to find_package_file in scripts/check_deps.sh" ;;
        program:*) need "find_package($name) (${file#"$root"/})" "$(program_path "${target#program:}")" ;;
        *) need "find_package($name) (${file#"$root"/})" "$target" ;;
    esac
done < <(cmake_files | xargs grep -H 'find_package(' 2>/dev/null)

for program in "${programs[@]}"; do
    need "program '$program'" "$(program_path "$program")"
done
python=$(program_path python3)
for module in "${python_modules[@]}"; do
    path=""
    if [[ -n "$python" ]]; then path=$("$python" -c "import $module, os; print(os.path.dirname($module.__file__))" 2>/dev/null || true); fi
    need "Python module '$module'" "$path"
done
for pattern in "${files[@]}"; do
    # shellcheck disable=SC2086 # the pattern is a glob
    path=$(compgen -G "$pattern" | head -1 || true)
    need "file $pattern" "$path"
done

# Resolve: the path as given and with symbolic links resolved (Debian's merged /usr registers some
# files under /lib). The loops below run no program per line: on a loaded machine each one costs more
# than the whole query.
declare -A real_of=()
present=()
for path in "${need_path[@]}"; do
    [[ -n "$path" && -e "$path" ]] && present+=("$path")
done
query=()
if ((${#present[@]})); then
    mapfile -t real < <(readlink -f -- "${present[@]}")
    for i in "${!present[@]}"; do
        real_of[${present[$i]}]=${real[$i]}
        query+=("${present[$i]}" "${real[$i]}")
    done
fi
# dpkg -S lines: "pkg1:arch, pkg2: /path".
declare -A owners_of=()
while IFS= read -r line; do
    [[ "$line" == *": /"* ]] || continue
    path=/${line#*: /}
    pkgs=${line%%: /*}
    for pkg in ${pkgs//,/ }; do
        owners_of[$path]+="${pkg%%:*} "
    done
done < <(if ((${#query[@]})); then dpkg -S "${query[@]}" 2>/dev/null || true; fi)
for i in "${!need_what[@]}"; do
    what=${need_what[$i]}
    path=${need_path[$i]}
    if [[ -z "$path" || ! -e "$path" ]]; then
        fail "$what: not installed here, so no package of the list provides it; add the package that does"
        continue
    fi
    pkgs="${owners_of[$path]:-} ${owners_of[${real_of[$path]}]:-}"
    if [[ -z "${pkgs// /}" ]]; then
        fail "$what: $path belongs to no Debian package (installed by hand?); add the package that provides it"
        continue
    fi
    covered=""
    for pkg in $pkgs; do
        if [[ -n "${closure[$pkg]:-}" ]]; then covered=1; fi
    done
    if [[ -z "$covered" ]]; then
        first=$(tr ' ' '\n' <<<"$pkgs" | grep -v '^$' | sort | head -1)
        fail "$what ($path) comes from $first, which $(basename "$list") does not pull in: add $first"
    fi
done

if ((failures)); then
    echo "check_deps: $failures need(s) not covered by $list" >&2
    exit 1
fi
echo "check_deps: every module, package, program and file needed comes from $(basename "$list") (${#listed[@]} packages, ${#closure[@]} with their dependencies)"
