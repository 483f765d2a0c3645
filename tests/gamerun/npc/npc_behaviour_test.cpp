// The demo's Sentry runs the NPC behaviour 'NPCB' in the real program: his entity starts it in state 9, whose
// module, the locomotion behaviour 'NPSD', stands him in his calm walking style (configuration 0, mood 3
// "Indifference" on his face). At 4 s the Door's script has him look at the hero while his face plays
// "Greet": his head and his body turn towards where the hero stands. The hero is placed 8 m to his side
// (about 90 degrees off his front) before that; the Sentry's angle to him, printed by the run's script,
// starts far off and ends within 10 degrees. Without the look call he keeps his start yaw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_behaviour {

using namespace std::chrono_literals;

struct Sample {
    float t = 0, angle = 0, toStart = 0, moved = 0;
};

std::string SourceFile(const std::string& relative) {
    return ReadFile((Build().sourceDir / relative).string());
}

// The layout table without the Sentry's attack among his behaviours: the hero he sees beside him would
// have him walk up to him, and these runs watch him look from where he stands.
std::string LayoutWithoutTheSentrysAttack() {
    std::string layout = ReadFile((Build().sourceDir / "content" / "layout" / "demo_layout.json").string());
    return ReplaceOnce(layout, ", \"0x4248560000000CC5\"]}", "]}");
}

// The DemoChapter at a fixed rate; the hero beside the Sentry at 3 s (x, z on the ground); the Sentry's
// angle to the hero and to his start's facing point NpcStart printed each frame from 3.2 s to 9 s. With
// `withoutLook` the Door's script does not make him look.
GameRun RunBesideTheSentry(GameFolder& folder, float heroX, float heroZ, bool withoutLook) {
    SetFixedRateDemo(folder);
    std::string manifest = GameFolder::DemoBankManifest();
    if (withoutLook) {
        const std::string door = ReplaceOnce(SourceFile("content/banks/zorva/DEMODOOR.LUA"),
                                             "      sentry:ActorStartFacialFx(\"Greet\", hero)\n", "");
        const std::string path = folder.Write("QUIET_DEMODOOR.LUA", door);
        manifest = ReplaceOnce(manifest, "\"file\": \"DEMODOOR.LUA\"", "\"file\": \"" + path + "\"");
    }
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk", {}, LayoutWithoutTheSentrysAttack()), 0);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    char place[96];
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.2f, %.2f, 0)", heroX, -heroZ);
    demo += R"(
g_NpcBehaviourRun = LuaThread()
g_NpcBehaviourRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do
    ThreadIdle()
  end
  )" + std::string(place) +
            R"(
  while GetInGameAbsoluteTime() < 3.2 do
    ThreadIdle()
  end
  local sentry, hero = DebugGetEntity("Sentry"), DebugGetEntity("Hero")
  while GetInGameAbsoluteTime() < 9 do
    DebugPrint("NPC behaviour run: t ", GetInGameAbsoluteTime(), " angle ", sentry:GetAngleTo(hero), " start ",
               sentry:GetAngleTo(80, -30, 0), " moved ", sentry:DistanceTo(91, -36, 0))
    ThreadIdle()
  end
  DebugPrint("NPC behaviour run: done")
end)
g_NpcBehaviourRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "NPC behaviour run: done";
    return folder.Run(options);
}

std::vector<Sample> Samples(const GameRun& run) {
    std::vector<Sample> out;
    const std::string prefix = "NPC behaviour run: t ";
    for (const std::string& line : run.LogLines(prefix)) {
        Sample s;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f angle %f start %f moved %f",
                        &s.t, &s.angle, &s.toStart, &s.moved) == 4)
            out.push_back(s);
    }
    return out;
}

// The Sentry at (91, 0, 36) faces NpcStart (80, 0, 30); 8 m to his side, square to that line.
constexpr float kSideX = 87.17f, kSideZ = 43.02f;

TEST(GameRunNpcBehaviour, TheSentryRunsStateNineAndTurnsHeadAndBodyToTheHeroHeIsToldToLookAt) {
    GameFolder folder;
    const GameRun run = RunBesideTheSentry(folder, kSideX, kSideZ, false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // His entity starts the NPC behaviour in state 9, which runs the locomotion module.
    EXPECT_TRUE(run.LogHas("NPC Sentry: state -1 -> 9 (module NPSD)"))
        << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_TRUE(run.LogHas("NPC Sentry: config 0 pushed (handle 0), mood 3"))
        << JoinLines(run.LogLines("NPC Sentry"));
    // His face takes the walking style's mood.
    EXPECT_TRUE(run.LogHas("Facial Sentry: level 5, mood Indifference"))
        << JoinLines(run.LogLines("Facial Sentry"));
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 40u) << run.Describe();
    // Before the look the hero stands far to his side.
    const Sample& first = samples.front();
    EXPECT_LT(first.t, 4.0f);
    EXPECT_GT(std::fabs(first.angle), 30.0f) << first.angle;
    // Nothing turns him before 4 s.
    for (const Sample& s : samples) {
        if (s.t < 3.95f) {
            EXPECT_LT(std::fabs(s.toStart), 1.0f) << s.t << " " << s.toStart;
        }
    }
    // After the look his front lies within 10 degrees of the way to the hero, and stays there.
    const Sample& last = samples.back();
    EXPECT_GT(last.t, 8.5f);
    EXPECT_LT(std::fabs(last.angle), 10.0f) << JoinLines(run.LogLines("NPC behaviour run: t 8"));
    // He turned on the spot.
    for (const Sample& s : samples)
        EXPECT_LT(s.moved, 0.3f) << s.t;
}

TEST(GameRunNpcBehaviour, WithoutTheLookCallTheSentryKeepsHisStartYaw) {
    GameFolder folder;
    const GameRun run = RunBesideTheSentry(folder, kSideX, kSideZ, true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 40u) << run.Describe();
    for (const Sample& s : samples) {
        EXPECT_LT(std::fabs(s.toStart), 1.0f) << s.t;
        EXPECT_GT(std::fabs(s.angle), 30.0f) << s.t;
    }
}

// The widest run of lit pixels of a row of the box around the Sentry, above the horizon where the sky is
// black.
size_t FigureWidth(const Image& image) {
    size_t widest = 0;
    for (uint32_t y = 105; y < 136 && y < image.height; ++y) {
        size_t row = 0;
        for (uint32_t x = 280; x < 370 && x < image.width; ++x) {
            const uint32_t px = image.At(x, y);
            const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
            if (std::max({r, g, b}) > 40) ++row;
        }
        widest = std::max(widest, row);
    }
    return widest;
}

// The turn as a player sees it: the DemoChapter drawn on the OpenGL device at 30 frames a second (stepped
// clock); at 7 s, once the start camera has handed over, the hero is placed behind the spot beside the
// Sentry and the wide camera watches from beside him, 1.6 m up; the Door's look comes at 10 s instead of 4 s.
// At frame 290 (9.7 s) the Sentry shows the camera his side, a figure 9 pixels wide above the horizon; at
// frame 390 (13 s) he faces it, his shoulders twice as wide.
TEST(GameRunNpcBehaviour, DrawnTheSentryShowsHisSideBeforeTheLookAndHisFrontAfterIt) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    UseGameClock(folder, GameClock::kStepped);
    const std::string door =
        ReplaceOnce(SourceFile("content/banks/zorva/DEMODOOR.LUA"), "    WaitTimeEx(4)\n    local sentry",
                    "    WaitTimeEx(10)\n    local sentry");
    const std::string path = folder.Write("LATE_DEMODOOR.LUA", door);
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), "\"file\": \"DEMODOOR.LUA\"",
                                           "\"file\": \"" + path + "\""),
                               "zorva.bnk", {}, LayoutWithoutTheSentrysAttack()),
              0);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    char place[96];
    // 3.2 m behind the spot beside him, on the line from the Sentry.
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.2f, %.2f, 0)", kSideX - 1.53f, -(kSideZ + 2.81f));
    char eye[96];
    std::snprintf(eye, sizeof eye, "%.2f, %.2f, 1.6", kSideX - 0.4f, -(kSideZ + 0.8f));
    demo += R"(
g_NpcBehaviourRun = LuaThread()
g_NpcBehaviourRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 7) do
    ThreadIdle()
  end
  )" + std::string(place) +
            R"(
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("Sentry"))
  -- The wide camera watches from beside the hero, 1.6 m up.
  local camera = DebugGetEntity("CamWide")
  camera:TeleportTo()" +
            std::string(eye) + R"()
  camera:LookAt(DebugGetEntity("Sentry"))
  camera:CameraActivate()
end)
g_NpcBehaviourRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "sentry.png").string(), "--frame=400", "--also=290,390",
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::map<int, Image> frames;
    ASSERT_EQ(ReadKeptFrames(folder, "sentry", {290, 390}, frames), "");
    EXPECT_TRUE(run.LogHas("Sentry looks at the hero")) << JoinLines(run.LogLines("Sentry"));
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // His figure against the black sky above the horizon: its widest row, at his shoulders.
    const size_t before = FigureWidth(frames[290]), after = FigureWidth(frames[390]);
    EXPECT_GT(before, 0u) << "he is in view";
    EXPECT_GE(after, before + 5) << before << " " << after;
}

}  // namespace npc_behaviour
}  // namespace
}  // namespace zorva::test
