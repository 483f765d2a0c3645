// Scripts bound to the demo's entities and the latent waits in the running game: the Door's script class
// starts a thread of the Door that waits a second of game time and hits the Door, whose script hides it;
// start-up scripts wait on time, on entities and on zones through the latent functions.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

bool Printed(const GameRun& run, const std::string& text) {
    return run.out.find(text) != std::string::npos;
}

// Plays the demo chapter until `until` is logged (the run then ends through SIGTERM).
GameRun PlayDemoUntil(GameFolder& folder, const std::string& until) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = until;
    return folder.Run(options);
}

TEST(ScriptWaitsInGame, TheDoorsScriptHidesItASecondAfterItsInit) {
    GameFolder folder;
    // A watcher says when a second of game time has passed; the Door's thread, waiting since the Door's
    // initialisation at load, is resumed the frame after its wait ends, so its hit comes later. The watcher
    // ends the run two seconds of game time after that (its error is logged).
    folder.Write("watch.lua", R"(
g_Watch = LuaThread()
g_Watch:Create(nil, function()
  while GetInGameAbsoluteTime() < 1 do ThreadIdle() end
  print("one second of game time passed")
  while GetInGameAbsoluteTime() < 3 do ThreadIdle() end
  error("door watch done")
end)
g_Watch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"watch.lua\"");
    GameRun run = PlayDemoUntil(folder, "door watch done");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const size_t second = run.out.find("one second of game time passed");
    const size_t hit = run.out.find("DemoDoor: hit 10, hidden");
    ASSERT_NE(second, std::string::npos) << run.Describe();
    ASSERT_NE(hit, std::string::npos) << run.Describe();
    EXPECT_LT(second, hit) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("script handlers of entities and behaviours")) << run.Describe();
}

// The demo chapter at the fixed rate with the sector out of streaming reach (what a frame draws must not
// depend on when the loader delivers it), with or without the Door's script. The script's decals (the Cart's
// trail, the splat and the burst, drawn into the G-buffer after the scene's objects) are not cast: the
// Door's hiding is the one difference between the two runs' G-buffer draws.
void DoorFolder(GameFolder& folder, bool doorScript) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    std::string main = WithSectorOutOfReach(GameFolder::DemoBankManifest());
    if (!doorScript) main = WithoutDoorScript(main);
    const std::filesystem::path demo = SourceDir() + "/content/banks/zorva";
    for (const auto& entry : std::filesystem::directory_iterator(demo))
        if (entry.is_regular_file())
            folder.Write("sources/" + entry.path().filename().string(), ReadFile(entry.path().string()));
    std::string door = ReadFile((demo / "DEMODOOR.LUA").string());
    for (const char* cast :
         {"    DemoTrail:ActivateDecalGenerator()\n", "    DemoSplat:ActivateDecalGenerator()\n",
          "    DemoBurst:ActivateDecalGenerator()\n"}) {
        const size_t at = door.find(cast);
        ASSERT_NE(at, std::string::npos) << cast;
        door.erase(at, std::string(cast).size());
    }
    folder.Write("sources/DEMODOOR.LUA", door);
    ASSERT_EQ(folder.BuildBank(main, "zorva.bnk", folder / "sources"), 0);
}

// After its hit the hidden Door is no longer drawn into the G-buffer: one draw fewer than the same scenes
// of a run whose Door has no script (scenes 240 on are about three seconds in, well after the hit).
TEST(ScriptWaitsInGame, TheHiddenDoorIsDrawnNoMore) {
    GameFolder plain;
    DoorFolder(plain, false);
    GameRun plainRun;
    const int shown = MostGBufferDraws(plain, 240, 256, plainRun);
    ASSERT_GT(shown, 0) << plainRun.Describe();
    EXPECT_FALSE(Printed(plainRun, "DemoDoor: hit")) << plainRun.Describe();

    GameFolder folder;
    DoorFolder(folder, true);
    GameRun run;
    EXPECT_EQ(MostGBufferDraws(folder, 240, 256, run), shown - 1) << run.Describe();
    EXPECT_TRUE(Printed(run, "DemoDoor: hit 10, hidden")) << run.Describe();
    for (const GameRun* each : {&plainRun, &run}) {
        EXPECT_FALSE(each->LogHas("Cluster DemoSector: load of")) << each->Describe();
        EXPECT_FALSE(each->LogHas("ERROR")) << each->Describe();
    }
}

// A start-up script gives the Door (without its own script) 64 threads: the oldest waits a second and hides
// the Door. The Door leaves management (a frame after it is forbidden), a 65th thread is made while it is
// out, and it comes back: the oldest thread's wait goes on (its pause mark moves past the 64th position with
// it) and the Door is hidden, drawn into the G-buffer no more, as in a run where nothing left management.
TEST(ScriptWaitsInGame, AWaitOfTheSixtyFourthThreadOfAnEntityOutlivesItsLeavingManagement) {
    GameFolder plain;
    DoorFolder(plain, false);
    GameRun plainRun;
    const int shown = MostGBufferDraws(plain, 240, 256, plainRun);
    ASSERT_GT(shown, 0) << plainRun.Describe();

    GameFolder folder;
    DoorFolder(folder, false);
    folder.Write("threads.lua", R"(
g_Many = LuaThread()
g_Many:Create(nil, function()
  local door = DebugGetEntity("Door")
  door:CreateThread(nil, function()
    WaitTimeEx(1)
    print("the oldest of the Door's threads resumed")
    door:AllowDisplay(false)
  end)
  for i = 1, 63 do door:CreateThread(nil, function() WaitTimeEx(600) end) end
  WaitTimeEx(0.1)
  door:AllowManage(false)
  WaitTimeEx(0.1)
  print("thread " .. tostring(door:CreateThread(nil, function() WaitTimeEx(600) end)) .. " made, managed: " ..
        tostring(door:IsManaged()))
  WaitTimeEx(0.1)
  door:AllowManage(true)
  print("the Door is managed again")
end)
g_Many:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"threads.lua\"");
    GameRun run;
    EXPECT_EQ(MostGBufferDraws(folder, 240, 256, run), shown - 1) << "the Door is still drawn\n"
                                                                  << run.Describe();
    EXPECT_TRUE(Printed(run, "thread 64 made, managed: false")) << run.Describe();
    EXPECT_TRUE(Printed(run, "the Door is managed again")) << run.Describe();
    EXPECT_TRUE(Printed(run, "the oldest of the Door's threads resumed")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(ScriptWaitsInGame, LatentWaitsBlockAThreadForGameTime) {
    GameFolder folder;
    folder.Write("waits.lua", R"(
g_Waits = LuaThread()
g_Waits:Create(nil, function()
  local a = GetInGameAbsoluteTime()
  WaitTimeEx(0.5)
  local b = GetInGameAbsoluteTime()
  WaitTimeEx("0.25")
  local c = GetInGameAbsoluteTime()
  WaitTimeEx({})
  local d = GetInGameAbsoluteTime()
  print("half a second waited: " .. tostring(b - a >= 0.5))
  print("a quarter from text waited: " .. tostring(c - b >= 0.25))
  print("a table waits one frame: " .. tostring(d > c and d - c < 0.25))
  local ok, message = pcall(WaitTimeEx, 1)
  print("no wait across a protected call: " .. tostring(not ok))
  error("waits done")
end)
g_Waits:Start()
local ok, message = pcall(WaitTimeEx, 1)
print("outside a thread: " .. tostring(message))
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"waits.lua\"");
    GameRun run = PlayDemoUntil(folder, "waits done");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(Printed(run, "half a second waited: true")) << run.Describe();
    EXPECT_TRUE(Printed(run, "a quarter from text waited: true")) << run.Describe();
    EXPECT_TRUE(Printed(run, "a table waits one frame: true")) << run.Describe();
    EXPECT_TRUE(Printed(run, "no wait across a protected call: true")) << run.Describe();
    EXPECT_TRUE(Printed(run, "outside a thread: WaitTimeEx: called outside a script thread"))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
