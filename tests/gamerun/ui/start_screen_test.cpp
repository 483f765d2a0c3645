// The game's start screen: the front end opens behind it, Return leaves it, the start-up load runs while it
// shows, and the front end's own page follows.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace start_screen {

namespace fs = std::filesystem;

// The names of the screenshots the game was asked for, in order.
std::vector<std::string> Shots(const fs::path& log) {
    std::vector<std::string> names;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("Screenshot Screenshot");
        if (at != std::string::npos && line.find(" requested") != std::string::npos)
            names.push_back(line.substr(at + 11, line.find(' ', at + 11) - (at + 11)));
    }
    return names;
}

struct Shot {
    uint32_t width = 0, height = 0;
    std::string bytes;
    bool Valid() const { return width && height && bytes.size() == 18 + size_t(width) * height * 3; }
    // Pixels of the start text's yellow in a band of the stage (fractions of the screen, top down).
    int Yellow(float x0, float x1, float y0, float y1) const {
        int count = 0;
        for (uint32_t y = uint32_t(y0 * height); y < uint32_t(y1 * height); ++y)
            for (uint32_t x = uint32_t(x0 * width); x < uint32_t(x1 * width); ++x) {
                const size_t at = 18 + (size_t(height - 1 - y) * width + x) * 3;  // rows go up, BGR
                const int b = uint8_t(bytes[at]), g = uint8_t(bytes[at + 1]), r = uint8_t(bytes[at + 2]);
                count += r > 200 && g > 160 && b < 90;
            }
        return count;
    }
};

Shot ReadShot(const fs::path& path) {
    Shot shot;
    shot.bytes = ReadFile(path);
    if (shot.bytes.size() < 18) return shot;
    shot.width = uint8_t(shot.bytes[12]) | uint8_t(shot.bytes[13]) << 8;
    shot.height = uint8_t(shot.bytes[14]) | uint8_t(shot.bytes[15]) << 8;
    return shot;
}

// A fresh user folder: the start screen shows "Press Return" over the front end's movie; Return leaves it,
// the start-up load finds nothing saved (a first start, no damaged-file question), and the front end shows
// its menu where the text was.
TEST(GameRunStartScreen, ReturnLeavesTheStartScreenForTheFrontEndsMenu) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
    options.keys =
        "Left_Shift*30 PrintScreen Left_Shift*60 Return*2 ?Menus:_attract_wait_closed Left_Shift*30 "
        "PrintScreen";
    options.keysAfter = "Menus: attract wait open";
    options.signal = SIGTERM;
    const fs::path log = folder / "Zorva.log";
    options.signalWhen = [&] {
        const std::vector<std::string> names = Shots(log);
        std::error_code error;
        return names.size() >= 2 && fs::file_size(folder / names[1], error) > 18 && !error;
    };
    options.timeout = std::chrono::milliseconds(240000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Menus: front end open", "Menus: attract wait open",
                                   "Screenshot Screenshot", "Menus: start screen left", "Menus: waiting \"",
                                   "Menus: attract wait closed", "Screenshot Screenshot"}))
        << run.Describe();
    // The start screen's key is not a menu item's: no menu word before the front end's page shows.
    for (const std::string& line : run.log)
        for (const char* word : {"\"newgame\"", "\"chap_in\"", "\"exit\"", "\"opt_in\"", "\"cont_in\""})
            EXPECT_EQ(line.find(word), std::string::npos) << line;
    EXPECT_FALSE(run.LogHas("Menus: popup")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not in the language file")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    const std::vector<std::string> names = Shots(log);
    ASSERT_GE(names.size(), 2u) << run.Describe();
    const Shot start = ReadShot(folder / names[0]), menu = ReadShot(folder / names[1]);
    ASSERT_TRUE(start.Valid());
    ASSERT_TRUE(menu.Valid());
    // Over the front end's movie (colour bars, one of them yellow across the screen): "Press Return" adds
    // its yellow below the title on the start screen, a band as yellow as the bars elsewhere; then the front
    // end's dark panel covers the bars where its items stand.
    EXPECT_GT(start.Yellow(0.0f, 1.0f, 0.60f, 0.65f), start.Yellow(0.0f, 1.0f, 0.15f, 0.20f) + 200)
        << names[0];
    EXPECT_LT(menu.Yellow(0.0f, 1.0f, 0.40f, 0.55f), start.Yellow(0.0f, 1.0f, 0.40f, 0.55f) * 4 / 5)
        << names[1];
}

}  // namespace start_screen
}  // namespace
}  // namespace zorva::test
