// The program's entry: everything happens in the game's own entry code.
#include "game/core/entry.h"

int main(int argc, char** argv) {
    InstallQuitSignals();
    return ProgramEntry(argc, argv);
}
