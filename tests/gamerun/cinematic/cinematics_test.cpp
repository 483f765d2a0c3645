// The demo's cinematic in the running game: the sector bank holds "DemoCinematic" (play once, skippable,
// auto start) and its cinematic camera "CinCam". When the wide camera streams the sector in and its entities
// are enabled, the cinematic starts, its camera takes the view over every other camera, its message slows
// game time down, its effect key plays the main bank's sparks for a second, and after its three seconds it
// stops with its end actions and the wide camera is current again. Escape typed while it plays skips it.
#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr const char* kStarted = "Cinematic DemoCinematic started";
constexpr const char* kStopped = "Cinematic DemoCinematic stopped (end actions)";
constexpr const char* kSkipped = "Cinematic DemoCinematic skipped";
constexpr const char* kCinCam = "Camera CinCam current in frame";
constexpr const char* kWide = "Camera CamWide current in frame";

// The frame number of the n-th (from 0) line "Camera NAME current in frame N"; -1 when there is none.
long FrameOf(const GameRun& run, const std::string& head, size_t n) {
    const std::vector<std::string> lines = run.LogLines(head);
    if (lines.size() <= n) return -1;
    const std::string& line = lines[n];
    return std::strtol(line.c_str() + line.find(head) + head.size(), nullptr, 10);
}

TEST(GameRunCinematics, TheSectorsCinematicTakesTheViewPlaysAndStopsWithItsEndActions) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    // Once the wide camera is current again after the cinematic.
    options.signalWhen = [&folder] {
        if (!folder.Exists("Zorva.log")) return false;
        const std::string log = folder.Read("Zorva.log");
        const size_t stop = log.find(kStopped);
        return stop != std::string::npos && log.find(kWide, stop) != std::string::npos;
    };
    options.timeout = std::chrono::milliseconds(240000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const long loaded = LineOf(run, "Bank zorva_sector.bnk loaded");
    const long started = LineOf(run, kStarted), cinCam = LineOf(run, kCinCam),
               stopped = LineOf(run, kStopped);
    ASSERT_GE(loaded, 0) << run.Describe();
    ASSERT_GT(started, loaded) << run.Describe();
    EXPECT_GT(cinCam, started) << "the cinematic camera is current while it plays" << run.Describe();
    EXPECT_GT(stopped, cinCam) << run.Describe();
    EXPECT_EQ(run.LogLines(kStarted).size(), 1u) << "play once" << run.Describe();
    EXPECT_FALSE(run.LogHas(kSkipped)) << run.Describe();
    // The file's effect key (0.5 s to 1.5 s) starts the main bank's sparks, found up the bank chain, in play
    // mode 4 (flag bit 0), and releases them once the scene no longer reports the key.
    const long effect = LineOf(run, "Cinematic DemoCinematic: effect DEMO_SPARKS started (play mode 4)");
    const long released = LineOf(run, "Cinematic DemoCinematic: effect of key 0 released");
    EXPECT_GT(effect, started) << run.Describe();
    EXPECT_GT(released, effect) << run.Describe();
    EXPECT_LT(released, stopped) << run.Describe();
    EXPECT_EQ(run.LogLines("DemoCinematic: effect DEMO_SPARKS started").size(), 1u)
        << "one link per key" << run.Describe();
    // The sector's cinematic actor resource gives the main bank's door its cinematic animations.
    const long attached = LineOf(run, "Cinematic actor DoorCinActor attached to Door");
    EXPECT_GE(attached, 0) << run.Describe();
    EXPECT_LT(attached, started) << run.Describe();
    // The sector's light-fire actor is an actor of the actor manager.
    EXPECT_GT(LineOf(run, "Entity LightFire: first update by g_ActorManager"), loaded) << run.Describe();
    // The wide camera is current again, and the scene took its 0.2 s at full speed and the remaining
    // 2.8 s at half speed: 116 frames of 0.05 s.
    const long wideAgain = LineOf(run, std::string(kWide) + " " + std::to_string(FrameOf(run, kWide, 1)));
    EXPECT_GT(wideAgain, stopped) << run.Describe();
    EXPECT_NEAR(FrameOf(run, kWide, 1) - FrameOf(run, kCinCam, 0), 116, 2) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(GameRunCinematics, EscapeSkipsThePlayingCinematic) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kStopped;
    options.keys = "Escape";
    options.keysAfter = kStarted;
    options.keysUntil = kSkipped;
    options.timeout = std::chrono::milliseconds(240000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const long started = LineOf(run, kStarted), skipped = LineOf(run, kSkipped),
               stopped = LineOf(run, kStopped);
    ASSERT_GE(started, 0) << run.Describe();
    EXPECT_GT(skipped, started) << run.Describe();
    EXPECT_GT(stopped, skipped) << "a skip stops it with its end actions" << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// Occurrences of `text` in `log`.
size_t CountOf(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

// The demo script with its hero thread replaced by one that, once the wide camera looks (or 7 s in, when the
// scenario's cameras are off), takes the hero (the streaming reference) beside the sector for `stay`
// seconds of game time and then out of its reach for two, over and over. Within 10 of the sector's box game
// time waits for the bank, so his stay counts from the bank's return.
std::string DemoScriptWalkingTheHero(const std::string& demo, float stay) {
    const size_t at = demo.find("g_DemoHeroThread = LuaThread()");
    if (at == std::string::npos) {
        ADD_FAILURE() << "the demo script has no hero thread";
        return demo;
    }
    char text[1024];
    std::snprintf(text, sizeof text, R"(g_DemoHeroThread = LuaThread()
g_DemoHeroThread:Create(nil, function()
  local wide, start = nil, nil
  while not (wide and start and wide:CameraIsActive() and not start:CameraIsActive()) and
        GetInGameAbsoluteTime() < 7 do
    wide = wide or DebugGetEntity("CamWide")
    start = start or DebugGetEntity("CamStart")
    ThreadIdle()
  end
  local function Wait(seconds)
    local finish = GetInGameAbsoluteTime() + seconds
    while GetInGameAbsoluteTime() < finish do ThreadIdle() end
  end
  while true do
    gHeroTeleportTo(5, -15, 0)
    Wait(%g)
    gHeroTeleportTo(5, -40, 0)
    Wait(2)
  end
end)
g_DemoHeroThread:Start()
)",
                  static_cast<double>(stay));
    return demo.substr(0, at) + text;
}

// The sector streams out and back in while the demo plays: the hero, the streaming reference, leaves the
// sector's reach and comes back. Staying 5 s the cinematic (3 s) plays to its end; staying 1 s with [Camera]
// DisableScenaricCameras (the cinematic's camera does not take the view) the sector goes while the
// cinematic still plays. Each time the bank goes its state is saved, with its cinematic stopped first, and
// each time it returns that state is restored after its entities are enabled: the play-once cinematic starts
// once, also when its play was cut short, and not again at its bank's second return. The run ends when the
// bank goes a third time.
TEST(GameRunCinematics, APlayOnceCinematicStartsOnceWhileItsSectorStreamsOutAndBackIn) {
    struct Case {
        float stay;
        bool cutShort;
    } cases[] = {{5.0f, false}, {1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stay);
        GameFolder folder;
        SetFixedRateDemo(folder);
        if (c.cutShort) folder.SetIni("Camera", "DisableScenaricCameras", "1");
        folder.Write("DEMO.LUA", DemoScriptWalkingTheHero(folder.Read("DEMO.LUA"), c.stay));
        RunOptions options;
        options.signal = SIGTERM;
        options.signalWhen = [&folder] {
            if (!folder.Exists("Zorva.log")) return false;
            const std::string log = folder.Read("Zorva.log");
            return CountOf(log, "Bank zorva_sector.bnk: saved state restored") >= 2 &&
                   CountOf(log, "Bank zorva_sector.bnk: state saved") >= 3;
        };
        options.timeout = std::chrono::milliseconds(240000);
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_EQ(run.LogLines(kStarted).size(), 1u) << run.Describe();
        EXPECT_GE(run.LogLines("Bank zorva_sector.bnk: saved state restored").size(), 2u) << run.Describe();
        // The play ends with its end actions, or cut short by the unload, before the bank's state is saved.
        EXPECT_EQ(run.LogLines(kStopped).size(), c.cutShort ? 0u : 1u) << run.Describe();
        EXPECT_TRUE(run.LogHasInOrder(
            {kStarted, "Cinematic DemoCinematic stopped", "Bank zorva_sector.bnk: state saved"}))
            << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
