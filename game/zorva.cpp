// The program's entry: everything happens in the game's own entry code.
#include "game/core/startup/entry.h"

int main(int argc, char** argv) {
    InstallQuitSignals();
    return ProgramEntry(argc, argv);
}
