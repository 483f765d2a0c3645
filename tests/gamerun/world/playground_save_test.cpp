// A game saved in the Playground goes on there: a player who walks from its start, saves from the in-game
// menu and later chooses Continue at the front end is back in the Playground, not in the demo chapter. A save
// keeps the chapter's checkpoint and the progress, not the hero's place: he starts again at the chapter's
// start, as its checkpoint puts him.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr const char kSave[] = "../data/Dovra/VEXO/save.vexo";
// W for three seconds (north from the start at z 190), then Escape, Down to Save, Return, the popup's Return:
// OK, the save written while Shift is held, and Up, Return: Resume.
constexpr const char kWalkAndSave[] =
    "W*90 Left_Shift*30 Escape Left_Shift*100 Down*2 Return*2 Left_Shift*100 Return*2 Left_Shift*200 Up*2 "
    "Return*2";
// The front end's Continue (its sixth item).
constexpr const char kContinue[] = "Down*2 Down*2 Down*2 Down*2 Down*2 Return*2";

RunOptions UserFolder(GameFolder& folder, const std::string& keys, const char* after) {
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
    options.keys = keys;
    options.keysAfter = after;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    return options;
}

// True once the log holds a line with `first` and a later one with `then`.
std::function<bool()> LogReaches(const std::filesystem::path& log, std::string first, std::string then) {
    return [log, first, then] {
        std::ifstream in(log);
        bool seen = false;
        for (std::string line; std::getline(in, line);) {
            if (seen && line.find(then) != std::string::npos) return true;
            seen = seen || line.find(first) != std::string::npos;
        }
        return false;
    };
}

// The (x, z) of the line "Character Hero: at (x, y, z) at game end", or false.
bool HeroAtEnd(const GameRun& run, float& x, float& z) {
    for (const std::string& line : run.log) {
        float y = 0.0f;
        if (const size_t at = line.find("Character Hero: at ("); at != std::string::npos)
            if (std::sscanf(line.c_str() + at, "Character Hero: at (%f, %f, %f)", &x, &y, &z) == 3)
                return true;
    }
    return false;
}

TEST(GameRunPlaygroundSave, ASaveInThePlaygroundContinuesThereAtItsStart) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    RunOptions save = UserFolder(folder, kWalkAndSave, "Character Hero: on the ground at");
    save.signalOnLog = "Menus: in-game menu closed";
    const GameRun saved = folder.Run(save);
    ASSERT_FALSE(saved.timedOut) << saved.Describe();
    ASSERT_TRUE(folder.Exists(kSave)) << saved.Describe();
    ASSERT_TRUE(saved.LogHas("Chapter Playground current")) << saved.Describe();
    float savedX = 0.0f, savedZ = 0.0f;
    ASSERT_TRUE(HeroAtEnd(saved, savedX, savedZ)) << saved.Describe();
    // He walked a few metres from the start before saving.
    ASSERT_GT(savedZ - 190.0f, 1.5f) << saved.Describe();
    EXPECT_NEAR(savedX, 200.0f, 0.5f) << saved.Describe();

    folder.SetIni("Banks", "StartChapter", "\"MainMenu\"");
    RunOptions load = UserFolder(folder, kPastStartScreen + std::string(kContinue), "Menus: front end open");
    load.signalWhen =
        LogReaches(folder / "Zorva.log", "Main menu: saved game loaded", "Character Hero: on the ground at");
    const GameRun run = folder.Run(load);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"FSCommand \"cont_in\"", "Main menu: saved game loaded at Playground",
                                   "Chapter Playground current", "Hero: start-up in chapter Playground"}))
        << run.Describe();
    float x = 0.0f, z = 0.0f;
    ASSERT_TRUE(HeroAtEnd(run, x, z)) << run.Describe();
    EXPECT_TRUE(run.LogHas("Hero: placed at chapter Playground's start (200.00, 0.00, 190.00)"))
        << run.Describe();
    EXPECT_NEAR(x, 200.0f, 0.05f) << run.Describe();
    EXPECT_NEAR(z, 190.0f, 0.05f) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
