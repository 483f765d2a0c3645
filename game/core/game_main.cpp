/*
 * Returns 1 at once, reading neither argument and starting nothing.
 */
#include "game/core/game_main.h"

int GameMain(int, char**) {
    return 1;
}
