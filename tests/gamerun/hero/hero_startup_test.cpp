// The hero's chapter start-up in the running game: DemoChapter is made to give him the demo's bottle and a
// flesh wound. At a fresh start the game makes the chapter current after his bank has enabled him; he still
// starts with the bottle in his inventory and his life a flesh wound
// short. A loaded game restores the saved inventory over what the start-up gives.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The bottle (0x454E540000000290) among DemoChapter's objects, and a flesh wound (kind 2) on his zone 0. The
// chapters' records share one layout: the others list no entity (id 0) and a wound of no kind, which give
// nothing.
std::string DemoBankWithChapterStartUp() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string last = R"({"name": "HasVideo", "type": "BOOL", "value": )";
    const char* demoChapter = R"({"name": "__Name", "type": "STRING", "value": "DemoChapter"},)";
    EXPECT_NE(manifest.find(demoChapter), std::string::npos);
    // Every chapter carries an object list of its own (one layout for the array's elements): the test's take
    // its place.
    const std::string own = R"({"name": "RequiredAdditionalObjects")";
    for (size_t at = manifest.find(own); at != std::string::npos; at = manifest.find(own, at)) {
        manifest.erase(at, manifest.find(last, at) - at);
    }
    int chapters = 0;
    for (size_t at = manifest.find(last); at != std::string::npos; at = manifest.find(last, at), ++chapters) {
        const size_t demoAt = manifest.find(demoChapter);
        const bool demo = demoAt < at && manifest.find(last, demoAt) == at;
        std::string lists = R"({"name": "RequiredAdditionalObjects", "type": "ObjectsList", "children": [
        {"name": "SpecificObjects", "type": "UINT64", "array": true, "values": [)";
        lists += demo ? R"("0x454E540000000290")" : R"("0x0000000000000000")";
        lists += R"(]}]},
      {"name": "InitialWounds", "type": "ChapterWound", "array": true, "values": [{"children": [
        {"name": "Zone", "type": "SINT32", "value": 0}, {"name": "Type", "type": "SINT32", "value": )";
        lists += demo ? "2" : "0";
        lists += "}]}]},\n";
        manifest.insert(at, lists);
        at += lists.size() + last.size();
    }
    EXPECT_EQ(chapters, 5);
    return manifest;
}

// A second of game time in DemoChapter (before the demo door's first hit on the hero at 2 s), his life and
// the bottles (type 2, sub-type 0) his inventory holds.
constexpr const char* kStartWatch = R"(
g_StartWatch = LuaThread()
g_StartWatch:Create(nil, function()
  while not DebugGetEntity("DemoChapter") or GameGetCurrentChapter() ~= DebugGetEntity("DemoChapter") do
    ThreadIdle()
  end
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  local hero = DebugGetEntity("Hero")
  print("start watch: life " .. hero:GetLifeRatio() .. ", " .. gHeroInventoryGetNumObjectsOfType(2, 0) .. " bottles in the inventory")
  error("start watch done")
end)
g_StartWatch:Start()
)";

struct StartSeen {
    float life = -1.0f;
    float bottles = -1.0f;
};

bool ReadStartWatch(const GameRun& run, StartSeen& seen) {
    const size_t at = run.out.find("start watch: ");
    return at != std::string::npos &&
           std::sscanf(run.out.c_str() + at, "start watch: life %f, %f bottles in the inventory", &seen.life,
                       &seen.bottles) == 2;
}

void PrepareStartWatch(GameFolder& folder, bool startUp) {
    if (startUp) {
        ASSERT_EQ(folder.BuildBank(DemoBankWithChapterStartUp(), "zorva.bnk"), 0);
    }
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.Write("startwatch.lua", kStartWatch);
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"startwatch.lua\"");
    SetFixedRateDemo(folder);
}

// Without the start-up data he starts whole with no bottle; with it, the bottle is in his pocket and a flesh
// wound (a tenth of his life in the demo's data) is his, once: a second start-up would take a second tenth.
TEST(GameRunHeroStartUp, AFreshStartGivesTheChaptersObjectAndWoundOnce) {
    struct Case {
        bool startUp;
        float life;
        float bottles;
    };
    for (const Case& c : {Case{false, 1.0f, 0.0f}, Case{true, 0.9f, 1.0f}}) {
        SCOPED_TRACE(c.startUp ? "chapter start-up" : "no chapter start-up");
        GameFolder folder;
        PrepareStartWatch(folder, c.startUp);
        RunOptions options;
        options.signal = SIGTERM;
        options.timeout = std::chrono::milliseconds(120000);
        options.signalOnLog = "start watch done";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        StartSeen seen;
        ASSERT_TRUE(ReadStartWatch(run, seen)) << run.Describe();
        EXPECT_NEAR(seen.life, c.life, 0.001f) << run.Describe();
        EXPECT_EQ(seen.bottles, c.bottles) << run.Describe();
        const auto startUps = run.LogLines("Hero: start-up in chapter DemoChapter:");
        ASSERT_FALSE(startUps.empty()) << run.Describe();
        if (c.startUp) {
            EXPECT_NE(startUps[0].find("1 objects, 2 wounds (1 taken)"), std::string::npos) << startUps[0];
        }
        // The start-up again at the game's end reset finds the bottle in his pocket already.
        EXPECT_FALSE(run.LogHas("finds no pocket")) << run.Describe();
    }
}

constexpr const char kSave[] = "../data/Dovra/VEXO/save.vexo";
// Escape, Down to Save, Return, the popup's Return: OK, the save written while Shift is held, and Up, Return:
// Resume.
constexpr const char kSaveKeys[] =
    "Left_Shift*30 Escape Left_Shift*100 Down*2 Return*2 Left_Shift*100 Return*2 Left_Shift*200 Up*2 "
    "Return*2";
// The front end's Continue (its sixth item).
constexpr const char kContinue[] = "Down*2 Down*2 Down*2 Down*2 Down*2 Return*2";

RunOptions InUserFolder(GameFolder& folder, const std::string& keys, const char* after) {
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

// A game saved in DemoChapter is continued from the front end with the chapter's start-up. The game's reset
// before the load gives the start-up again, after his own reset (which heals him), and the load then
// restores what the save holds over it: the inventory saved before the chapter gave the bottle comes back
// without it, the one saved with it holds it once. His life is not in the save (the demo's hero is not a
// saved entity): the start-up's one flesh wound, not two.
TEST(GameRunHeroStartUp, ALoadedGameRestoresTheSavedInventoryOverTheStartUps) {
    struct Case {
        bool savedWithStartUp;
        float life;
        float bottles;
    };
    for (const Case& c : {Case{false, 0.9f, 0.0f}, Case{true, 0.9f, 1.0f}}) {
        SCOPED_TRACE(c.savedWithStartUp ? "saved with the start-up" : "saved before the start-up");
        GameFolder folder;
        PrepareStartWatch(folder, c.savedWithStartUp);
        RunOptions save = InUserFolder(folder, kSaveKeys, "Character Hero: on the ground at");
        save.signalOnLog = "Menus: in-game menu closed";
        const GameRun saved = folder.Run(save);
        ASSERT_FALSE(saved.timedOut) << saved.Describe();
        ASSERT_TRUE(folder.Exists(kSave)) << saved.Describe();

        ASSERT_EQ(folder.BuildBank(DemoBankWithChapterStartUp(), "zorva.bnk"), 0);
        folder.SetIni("Banks", "StartChapter", "\"MainMenu\"");
        RunOptions load =
            InUserFolder(folder, kPastStartScreen + std::string(kContinue), "Menus: front end open");
        load.signalOnLog = "start watch done";
        const GameRun run = folder.Run(load);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_TRUE(run.LogHasInOrder(
            {"Main menu: saved game loaded at DemoChapter", "Hero: start-up in chapter DemoChapter:"}))
            << run.Describe();
        StartSeen seen;
        ASSERT_TRUE(ReadStartWatch(run, seen)) << run.Describe();
        EXPECT_NEAR(seen.life, c.life, 0.001f) << run.Describe();
        EXPECT_EQ(seen.bottles, c.bottles) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        EXPECT_FALSE(run.LogHas("finds no pocket")) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
