// zorva-snapshot [--out=FILE] [--frame=N] [game arguments...]: run in a game folder, saves the Nth frame the
// game presents (10 by default) as a PNG file (snapshot.png by default).
#include <cstdio>

#include "tools/snapshot/snapshot.h"

int main(int argc, char** argv) {
    zorva::tools::SnapshotOptions options;
    std::string error;
    if (!zorva::tools::ParseSnapshotOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr,
                     "zorva-snapshot: %s\nusage: zorva-snapshot [--out=FILE] [--frame=N] [game arguments]\n",
                     error.c_str());
        return 2;
    }
    return zorva::tools::RunSnapshot(options);
}
