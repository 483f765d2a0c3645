// The hero's chapter start-up in the running game: DemoChapter is made to give him the demo's bottle and a
// flesh wound. At a fresh start the game makes the chapter current after his bank has enabled him; he still
// starts with the bottle in his inventory and his life a flesh wound
// short. A loaded game restores his saved life over what the start-up gives.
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

// A second of game time after the bottle is made (before the demo door's first hit on the hero at 2 s), his
// life and the bottles (type 2, sub-type 0) his inventory holds.
constexpr const char* kStartWatch = R"(
g_StartWatch = LuaThread()
g_StartWatch:Create(nil, function()
  local hero = DebugGetEntity("Hero")
  local bottle = DebugGetEntity("DemoBottle")
  while not hero or not bottle do
    ThreadIdle()
    hero = DebugGetEntity("Hero")
    bottle = DebugGetEntity("DemoBottle")
  end
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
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
    }
}

}  // namespace
}  // namespace zorva::test
