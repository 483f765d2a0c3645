#!/usr/bin/env bash
# Builds the game and runs it on the bundled demo content. Without a display it runs headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zorva game_root
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
    export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
cd build/default/game-root
set +e
"$root/build/default/game/zorva" "$@"
rc=$?
set -e
echo "zorva exited with code $rc; its log is $root/build/default/game-root/Zorva.log"
# 1 is the exit code of a normal run; 0 means the game refused to start or failed to initialise.
[[ $rc -eq 1 ]]
