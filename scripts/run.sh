#!/usr/bin/env bash
# Builds the game and runs it on the bundled demo content. Without a display it runs headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The last line of each step goes into the summary that ends the run.
# deps.sh's last line comes through a file, not "tee /dev/stderr": when standard
# error is a file, opening /dev/stderr opens that file again and truncates it, erasing the log so far.
deps_out=$(mktemp)
bash scripts/deps.sh | tee "$deps_out"
packages=$(tail -1 "$deps_out")
rm -f "$deps_out"
build_start=$(date +%s)
cmake --preset default >/dev/null
cmake --build --preset default --target zorva game_root
build_time=$(($(date +%s) - build_start))
# summary RESULT: one line that says what this command did.
summary() {
    echo "run.sh: ${packages#Packages: }; built in ${build_time} s; $1"
}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
    export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
cd build/default/game-root
rm -f Zorva.log
set +e
# Headless, nobody can choose Quit at the main menu: the game takes it by itself.
headless_args=()
if [[ "${SDL_VIDEODRIVER:-}" == "dummy" ]]; then headless_args=(-quitatmenu); fi
"$root/build/default/game/zorva" "$@" "${headless_args[@]}"
rc=$?
set -e
log=$root/build/default/game-root/Zorva.log
echo "zorva exited with code $rc; its log is $log (the render library's went to standard output)"
# 1 is the exit code of a normal run; 0 means the game refused to start or failed to initialise.
if [[ $rc -ne 1 ]]; then
    echo "The game did not run normally." >&2
    summary "the game did not run normally (exit code $rc)" >&2
    exit 1
fi
if [[ ! -f "$log" ]]; then
    echo "The game ended before it started (no log was written), as /Revoke asks."
    summary "the game ended before it started, as /Revoke asks"
    exit 0
fi
# Say plainly whether the demo content loaded: the bank that loaded, or the line that says why not.
if loaded=$(grep -E "^Bank .* loaded" "$log"); then
    echo "Demo content: $loaded"
    summary "demo: $loaded"
else
    echo "Demo content did not load:" >&2
    grep -E "BANK LOADING FAILURE|ERROR" "$log" >&2 || echo "  (the log names no bank)" >&2
    summary "the demo content did not load" >&2
    exit 1
fi
