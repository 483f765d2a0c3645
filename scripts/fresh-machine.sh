#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would: on a minimal Debian 12 root (debootstrap's minbase
# variant with only ca-certificates and git added), with a fresh clone of this checkout's HEAD. Prints each
# command's exit code and time. A package that the build, the game or the tests need and that
# scripts/packages.txt does not name fails here, where a developer's machine would hide it.
#
# Usage (as root): scripts/fresh-machine.sh [--run-only] [--keep]
#   --run-only   run only the first command (build and run the demo), not the tests
#   --keep       keep the root afterwards (its path is printed), to look around in it
# The minimal root is made once and cached as a tarball ($ZORVA_FRESH_CACHE, by default
# ~/.cache/zorva/bookworm-minbase.tar.gz); each run unpacks a new copy of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run_only=""
keep=""
for arg in "$@"; do
    case $arg in
        --run-only) run_only=1 ;;
        --keep) keep=1 ;;
        *)
            echo "usage: $0 [--run-only] [--keep]" >&2
            exit 2
            ;;
    esac
done
if [[ $(id -u) -ne 0 ]]; then
    echo "fresh-machine: debootstrap and chroot need root" >&2
    exit 2
fi

cache=${ZORVA_FRESH_CACHE:-$HOME/.cache/zorva/bookworm-minbase.tar.gz}
mirror=${ZORVA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$(mktemp -d /var/tmp/zorva-fresh.XXXXXX)
chroot_dir=$work/root
mounts=()

cleanup() {
    local rc=$? i
    # Unmount in reverse order, whatever happened; lazily when something still holds a mount.
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" 2>/dev/null || true
    done
    if [[ -n "$keep" ]]; then
        echo "fresh-machine: the root is kept in $chroot_dir"
    else
        # Only when nothing is mounted below it any more: never delete through a bind mount.
        if ! grep -q " $work/" /proc/mounts; then rm -rf "$work"; fi
    fi
    return "$rc"
}
trap cleanup EXIT

if [[ ! -f "$cache" ]]; then
    echo "fresh-machine: making the minimal Debian 12 root (once; cached in $cache)"
    if ! command -v debootstrap >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    fi
    base=$work/base
    debootstrap --variant=minbase --include=ca-certificates,git bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -20 "$work/debootstrap.log" >&2; exit 1; }
    # Leave the package lists out of the tarball, as a freshly installed system would have them.
    rm -rf "$base"/var/lib/apt/lists/* "$base"/var/cache/apt/archives/*.deb
    mkdir -p "$(dirname "$cache")"
    tar -C "$base" -czf "$cache.tmp" . && mv "$cache.tmp" "$cache"
    rm -rf "$base"
fi

mkdir -p "$chroot_dir"
tar -C "$chroot_dir" -xzf "$cache"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
for fs in proc sys dev dev/pts dev/shm; do
    mkdir -p "$chroot_dir/$fs"
    case $fs in
        proc) mount -t proc proc "$chroot_dir/proc" ;;
        *) mount --bind "/$fs" "$chroot_dir/$fs" ;;
    esac
    mounts+=("$chroot_dir/$fs")
done

# A clone of what is committed: files left uncommitted in the checkout are not part of the test.
git clone -q --no-hardlinks "$root" "$chroot_dir/zorva"
echo "fresh-machine: $(nproc) cores; commit $(git -C "$chroot_dir/zorva" rev-parse --short HEAD)"

results=()
run_in_root() {  # name command
    local name=$1 t0 t1 rc=0
    shift
    echo "== fresh-machine: $name"
    t0=$(date +%s)
    chroot "$chroot_dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        TERM="${TERM:-dumb}" CI="${CI:-}" bash -c "cd /zorva && $*" || rc=$?
    t1=$(date +%s)
    results+=("$(printf '%-26s exit %d  %4d s' "$name" "$rc" $((t1 - t0)))")
    return "$rc"
}

status=0
run_in_root "bash scripts/run.sh" "bash scripts/run.sh" || status=1
if [[ -z "$run_only" ]]; then
    run_in_root "bash scripts/test.sh" "bash scripts/test.sh" || status=1
fi
echo "== fresh-machine: results ($(nproc) cores)"
printf '  %s\n' "${results[@]}"
exit "$status"
