// The program's entry: everything happens in the game's own entry code.
#include "game/core/game_main.h"

int main(int argc, char** argv) {
    return GameMain(argc, argv);
}
