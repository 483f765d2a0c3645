// zorva-snapshot [--out=FILE] [--frame=N] [game arguments...]: run in a game folder, saves the Nth frame the
// game presents (10 by default) as a PNG file (snapshot.png by default).
#include <cstdio>

#include "tools/snapshot/snapshot.h"

// In the sanitizer builds: SDL keeps a few small blocks of its own past SDL_Quit, which the leak check would
// count against this program's exit code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n";
}

int main(int argc, char** argv) {
    zorva::tools::SnapshotOptions options;
    std::string error;
    if (!zorva::tools::ParseSnapshotOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "zorva-snapshot: %s\n%s", error.c_str(), zorva::tools::kSnapshotUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(zorva::tools::kSnapshotUsage, stdout);
        return 0;
    }
    return zorva::tools::RunSnapshot(options);
}
