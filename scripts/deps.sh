#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing; does nothing when all are there.
# Its last line says which it installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The list as scripts/check_deps.sh reads it: one package a line, "#" to the end of a line a comment.
mapfile -t listed < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')
count=${#listed[@]}
declare -A installed=()
while read -r pkg status; do
    [[ "$status" == "install ok installed" ]] && installed[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${listed[@]}" 2>/dev/null || true)
missing=()
for pkg in "${listed[@]}"; do
    [[ -n "${installed[$pkg]:-}" ]] || missing+=("$pkg")
done
if ((${#missing[@]} == 0)); then
    echo "Packages: all $count of scripts/packages.txt were already installed"
    exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "Packages: installed ${#missing[@]} of the $count of scripts/packages.txt (${missing[*]})"
