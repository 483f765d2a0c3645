#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

GameRun Walk(GameFolder& folder, const std::string& keys, int last, const std::string& also) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    folder.SetIni("Debug", "LogGameCamera", "1");
    UseGameClock(folder, GameClock::kStepped);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(last),
                    "--also=" + also};
    options.keys = keys;
    options.keysAfter = "Camera CamGame current";
    options.timeout = std::chrono::milliseconds(900000);
    return folder.Run(options);
}

TEST(GameRunPlaygroundWest, DISABLED_Explore) {
    GameFolder folder;
    const char* keys = std::getenv("PG_KEYS");
    const char* last = std::getenv("PG_LAST");
    const char* also = std::getenv("PG_ALSO");
    if (std::getenv("PG_ALL")) folder.SetIni("Debug", "LogHeroStates", "1");
    const GameRun run = Walk(folder, keys ? keys : "W*30", last ? std::atoi(last) : 60, also ? also : "30");
    std::printf("exit %d\n", run.exitCode);
    for (const std::string& l : run.LogLines(" follows Hero at")) std::printf("%s\n", l.c_str());
    for (const std::string& l : run.LogLines("ERROR")) std::printf("%s\n", l.c_str());
    if (std::getenv("PG_ALL")) for (const std::string& l : run.log) std::printf("LOG %s\n", l.c_str());
    const std::string out = "/tmp/pgexplore";
    std::filesystem::create_directories(out);
    for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
        if (e.path().extension() == ".png")
            std::filesystem::copy_file(e.path(), out + "/" + e.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace zorva::test
