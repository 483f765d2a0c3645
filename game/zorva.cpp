// The program's entry: everything happens in the game's own entry code.
#include <cstdio>

#include "game/core/startup/entry.h"

int main(int argc, char** argv) {
    // The console's lines (the scripts' prints among them) reach a file or pipe as each one ends, as they
    // do on a terminal: whoever follows the output sees a line when the game wrote it, not a buffer later.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    InstallQuitSignals();
    return ProgramEntry(argc, argv);
}
