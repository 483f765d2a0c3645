// Frame 90 of the Playground on the OpenGL device at 30 frames a second, read back: the picture the car
// runs look at. A run keeps it under the environment variable's path + suffix when that variable is set.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test::car_frame {

inline GameRun SnapPlaygroundFrame(GameFolder& folder, GameClock clock, Image* out, const char* keepVariable,
                                   const std::string& keepSuffix) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    UseGameClock(folder, clock);
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=90", kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(120000);
    GameRun run = folder.Run(snapshot);
    if (run.exitCode != 0) return run;
    std::string error;
    EXPECT_TRUE(ReadPng((folder / "frame.png").string(), out, &error)) << error;
    if (const char* keep = std::getenv(keepVariable))
        std::filesystem::copy_file(folder / "frame.png", std::string(keep) + keepSuffix,
                                   std::filesystem::copy_options::overwrite_existing);
    return run;
}

}  // namespace zorva::test::car_frame
