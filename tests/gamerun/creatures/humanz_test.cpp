// The demo chapter's HumanZ Humanz01 in the real program: he stands at (90, 0, 60) facing -z with his
// weapon, a copy of the demo pistol, carried at his right hand; fire on his body burns both his fissures
// and, none intact, he dies where he stands.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace humanz {

// Places found from the distances to four points (script points have Z up: a point (x, y, z) of the world
// is (x, -z, y) to the script).
struct Place {
    float t = 0, x = 0, y = 0, z = 0;
    bool found = false;
};

constexpr float kOx = 88.0f, kOy = 0.0f, kOz = 58.0f;

// A Lua function that prints NAME's place as "HumanZ run: NAME t T d D0 DX DY DZ".
const char* const kSampler = R"(
function HzSample(name)
  local e = DebugGetEntity(name)
  DebugPrint("HumanZ run: ", name, " t ", GetInGameAbsoluteTime(), " d ", e:DistanceTo(88, -58, 0), " ",
             e:DistanceTo(89, -58, 0), " ", e:DistanceTo(88, -58, 1), " ", e:DistanceTo(88, -59, 0))
end
)";

std::vector<Place> Places(const GameRun& run, const std::string& name) {
    std::vector<Place> out;
    for (const std::string& line : run.LogLines("HumanZ run: " + name + " t ")) {
        Place p;
        float d0, dx, dy, dz;
        const size_t at = line.find(" t ");
        if (std::sscanf(line.c_str() + at, " t %f d %f %f %f %f", &p.t, &d0, &dx, &dy, &dz) != 5) continue;
        p.x = kOx + (d0 * d0 - dx * dx + 1.0f) / 2.0f;
        p.y = kOy + (d0 * d0 - dy * dy + 1.0f) / 2.0f;
        p.z = kOz + (d0 * d0 - dz * dz + 1.0f) / 2.0f;
        p.found = true;
        out.push_back(p);
    }
    return out;
}

// The demo chapter at 20 frames a second, the hero kept out of the HumanZ's sight; `script` runs in a
// thread of its own from the start.
GameRun RunTheHumanZ(GameFolder& folder, const std::string& script, double seconds) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogFireHits", "1");
    std::string demo = folder.Read("DEMO.LUA");
    demo += std::string("\n") + kSampler + "\ng_HzRun = LuaThread()\ng_HzRun:Create(nil, function()\n" +
            script + "\n  DebugPrint(\"HumanZ run: done\")\nend)\ng_HzRun:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "HumanZ run: done";
    options.timeout = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
    return folder.Run(options);
}

TEST(GameRunHumanZ, HeStandsWithHisWeaponAtHisRightHand) {
    GameFolder folder;
    const GameRun run = RunTheHumanZ(folder, R"(
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do ThreadIdle() end
  HzSample("Humanz01")
  HzSample("Humanz01Gun")
  while GetInGameAbsoluteTime() < 4 do ThreadIdle() end
  HzSample("Humanz01")
  HzSample("Humanz01Gun")
)",
                                     180.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("NPC Humanz01: carries Humanz01Gun in its right hand")) << run.Describe();
    EXPECT_TRUE(run.LogHas("HumanZ Humanz01: 2 fissures, 2 + 2 claws")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<Place> him = Places(run, "Humanz01"), gun = Places(run, "Humanz01Gun");
    ASSERT_EQ(him.size(), 2u) << run.Describe();
    ASSERT_EQ(gun.size(), 2u) << run.Describe();
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(him[i].t);
        EXPECT_NEAR(him[i].x, 90.0f, 0.1f) << "he stands at his post";
        EXPECT_NEAR(him[i].z, 60.0f, 0.1f);
        // Facing -z, his right hand hangs on the +x side, at the height of his hand, not where the pistol
        // stood before his start (88.6, 1.0, 60).
        EXPECT_GT(gun[i].x - him[i].x, 0.15f);
        EXPECT_LT(gun[i].x - him[i].x, 0.5f);
        EXPECT_GT(gun[i].y - him[i].y, 0.5f);
        EXPECT_LT(gun[i].y - him[i].y, 1.1f);
        EXPECT_LT(std::fabs(gun[i].z - him[i].z), 0.3f);
    }
}

// Fire on his body: the gas jet DemoJet's stream lit by a fire impulse at 0.8 s, he is put in it at 0.9 s;
// his first fire hit ignites both fissures at once, the intact count falls to none and he dies: dead, he
// stays where he fell in the stream and his weapon stays where it was.
TEST(GameRunHumanZ, FireOnHisFissuresBurnsThemAndHeDies) {
    GameFolder folder;
    const GameRun run = RunTheHumanZ(folder, R"(
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.8) do ThreadIdle() end
  ApplyFireImpulse(96, -80, 1, 2, -1)
  while GetInGameAbsoluteTime() < 0.9 do ThreadIdle() end
  DebugGetEntity("Humanz01"):TeleportTo(96.3, -79.7, 0)
  while GetInGameAbsoluteTime() < 4 do ThreadIdle() end
  HzSample("Humanz01")
  while GetInGameAbsoluteTime() < 6 do ThreadIdle() end
  HzSample("Humanz01")
)",
                                     180.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(
        run.LogHasInOrder({"Fire hit Humanz01: ", "HumanZ Humanz01: fissures burning, 0 of 2 intact",
                           "HumanZ Humanz01: no fissure intact, dies", "NPC Humanz01: dies (kind 5)"}))
        << JoinLines(run.LogLines("Humanz01"));
    // The fire's hit is spent on his fissures: it takes none of his life.
    EXPECT_TRUE(run.LogHas("NPC Humanz01: hit level 0 damage 0.0 life 40.0"))
        << JoinLines(run.LogLines("NPC Humanz01: hit"));
    EXPECT_EQ(run.LogLines("HumanZ Humanz01: no fissure intact, dies").size(), 1u) << "told once";
    EXPECT_EQ(run.LogLines("NPC Humanz01: dies").size(), 1u);
    const std::vector<Place> him = Places(run, "Humanz01");
    ASSERT_EQ(him.size(), 2u) << run.Describe();
    for (const Place& p : him) {
        SCOPED_TRACE(p.t);
        EXPECT_NEAR(p.x, 96.3f, 0.1f) << "dead where the fire caught him";
        EXPECT_NEAR(p.z, 79.7f, 0.1f);
        EXPECT_NEAR(p.y, 0.05f, 0.1f);
    }
}

// Without fire his fissures stay intact and he lives on.
TEST(GameRunHumanZ, OutOfTheFireHisFissuresStayIntactAndHeLives) {
    GameFolder folder;
    const GameRun run = RunTheHumanZ(folder, R"(
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 4) do ThreadIdle() end
)",
                                     180.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("HumanZ Humanz01: 2 fissures")) << run.Describe();
    EXPECT_FALSE(run.LogHas("HumanZ Humanz01: fissures burning")) << JoinLines(run.LogLines("Humanz01"));
    EXPECT_FALSE(run.LogHas("NPC Humanz01: dies")) << JoinLines(run.LogLines("Humanz01"));
}

// As a player sees it: the demo chapter on the OpenGL device at 30 frames a second (stepped clock), the wide
// camera 3 m before him (he faces it), 0.3 m up and turned to his feet from 5 s; frame 240 shows him with
// the pistol (drawn as the textured crate at its bounds) at his right hand, on the left of the picture.
TEST(GameRunHumanZ, HisWeaponIsSeenAtHisRightHandOnTheOpenGlDevice) {
    GameFolder folder;
    DrawTheDemoChapterSmallAt30(folder);
    std::string demo = folder.Read("DEMO.LUA");
    // The demo's move of the hero to his sector starts a cinematic that takes the view.
    const std::string initial = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(initial);
    if (at != std::string::npos) demo.erase(at, initial.size());
    demo += R"(
g_HzView = LuaThread()
g_HzView:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do
    ThreadIdle()
  end
  local camera = DebugGetEntity("CamWide")
  camera:TeleportTo(90, -57, 0.3)
  camera:LookAt(DebugGetEntity("Humanz01"))
  camera:CameraActivate()
end)
g_HzView:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "humanz.png").string(), "--frame=250", "--also=240",
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::map<int, Image> frames;
    ASSERT_EQ(ReadKeptFrames(folder, "humanz", {240}, frames), "");
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // His lit figure against the black sky, 3 m off: the pistol, a box some 11 pixels wide, hangs below
    // his right arm beside his thigh (columns 284 to 289 are clear of his arm and his body); his left hand,
    // on the right of the picture, is empty.
    EXPECT_GE(BrightIn(frames[240], 284, 290, 95, 116), 60u) << "the pistol at his right hand";
    EXPECT_EQ(BrightIn(frames[240], 350, 358, 95, 116), 0u) << "nothing in his left hand";
    EXPECT_GE(BrightIn(frames[240], 310, 330, 95, 116), 300u) << "his body between them";
}

}  // namespace humanz
}  // namespace
}  // namespace zorva::test
