// Walking characters in the running game: the demo bank's actor "Walker" is a walking character whose
// controller the actor world makes from its "CollisionNew" character block; it starts 2 m above the
// terrain, falls under its gravity curve, lands on the height map's sector and stays where it landed, its
// feet the proxy's keep distance (0.05 m) above the ground; on a slab it stands at the same distance from
// the face while the slope is within its climbable 50 degrees, and slides off a steeper one; falling past
// the edge of the demo's light crate it pushes the crate aside; standing on the crate made a key-framed
// platform that turns, it rides along.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string ReadWorldLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ParsePosition(const std::string& line, const char* after, float xyz[3]) {
    const size_t at = line.find(after);
    return at != std::string::npos && std::sscanf(line.c_str() + at + std::string(after).size(),
                                                  "(%f, %f, %f)", &xyz[0], &xyz[1], &xyz[2]) == 3;
}

// Runs the demo chapter until some frames after Walker's landing, then ends the game: Walker's landing
// place and its place at the game's end.
void RunUntilWalkerLanded(GameFolder& folder, float landed[3], float ended[3]) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    // Some frames after the landing, so that a character sliding or sinking afterwards shows at the end.
    options.signalWhen = [&folder, &polls] {
        if (ReadWorldLog(folder).find("Character Walker: on the ground at") == std::string::npos)
            return false;
        return ++polls > 20;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto landing = run.LogLines("Character Walker: on the ground at ");
    ASSERT_EQ(landing.size(), 1u) << run.Describe();
    ASSERT_TRUE(ParsePosition(landing[0], "on the ground at ", landed)) << landing[0];
    const auto end = run.LogLines("Character Walker: at (");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    ASSERT_TRUE(ParsePosition(end[0], "Character Walker: at ", ended)) << end[0];
    EXPECT_TRUE(end[0].find("at game end") != std::string::npos) << end[0];
}

// The character's proxy keeps this far from whatever it stands on, along the surface's normal.
constexpr float kKeepDistance = 0.05f;

TEST(GameRunCharacterPhysics, WalkerLandsOnTheTerrainAndStaysThere) {
    GameFolder folder;
    float at[3] = {}, last[3] = {};
    RunUntilWalkerLanded(folder, at, last);
    if (HasFatalFailure()) return;
    EXPECT_NEAR(at[0], 128.0f, 0.005f);
    EXPECT_NEAR(at[2], 132.0f, 0.005f);
    EXPECT_GE(at[1], 0.0f);
    EXPECT_LE(at[1], 0.06f);
    // The terrain is flat at height 0 there.
    EXPECT_NEAR(last[0], at[0], 0.01f);
    EXPECT_NEAR(last[2], at[2], 0.01f);
    EXPECT_NEAR(last[1], kKeepDistance, 0.03f);
}

// The demo bank's physics data with a fixed slab under Walker: half extents (2, 0.25, 1.5) with a convex
// radius of 0.02 at (128, 0.7, 132), turned `degrees` about the z axis (its face then falls toward -x).
std::string PhysicsWithSlab(float degrees) {
    char body[256];
    std::snprintf(body, sizeof(body),
                  R"(    {"name": "Ramp", "shape": "RampSlab", "position": [128, 0.7, 132],
     "rotation": {"axis": [0, 0, 1], "degrees": %g}, "motion": 7},
)",
                  static_cast<double>(degrees));
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "RampSlab", "type": "box", "halfExtents": [2, 0.25, 1.5], "radius": 0.02},
)"},
        {"\"bodies\": [\n", body},
    };
    return DemoPhysicsWith(inserts);
}

// Builds the folder's main bank with the given physics data in place of the demo's.
void UsePhysics(GameFolder& folder, const std::string& physics) {
    ASSERT_FALSE(physics.empty());
    {
        std::ofstream out(folder / "SLAB.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string entry = "\"physics\": \"DEMO.PHY.json\"";
    const size_t at = manifest.find(entry);
    ASSERT_NE(at, std::string::npos);
    manifest.replace(at, entry.size(), "\"physics\": \"" + (folder / "SLAB.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

// Walker falls on the slab's face (0.27 m from its centre along its normal, convex radius included). On a
// slope it can climb it lands there and stays: the lowest sphere of its capsule (radius 0.3) rests the keep
// distance off the face, which puts its feet at the height below; a face steeper than 50 degrees is a wall
// it slides down, to land on the terrain beside the slab.
TEST(GameRunCharacterPhysics, WalkerStandsOnClimbableSlopesAndSlidesOffSteeperOnes) {
    const float kPi = 3.14159265f;
    for (const float degrees : {0.0f, 30.0f, 60.0f}) {
        SCOPED_TRACE(degrees);
        GameFolder folder;
        UsePhysics(folder, PhysicsWithSlab(degrees));
        if (HasFatalFailure()) return;
        float landed[3] = {}, ended[3] = {};
        RunUntilWalkerLanded(folder, landed, ended);
        if (HasFatalFailure()) return;
        const float c = std::cos(degrees * kPi / 180);
        if (degrees < 50) {
            const float face = 0.7f + 0.27f / c;
            const float feet = face + (0.3f + kKeepDistance - 0.3f * c) / c;
            EXPECT_NEAR(landed[0], 128.0f, 0.02f);
            EXPECT_NEAR(landed[1], feet, 0.03f);
            EXPECT_NEAR(ended[1], feet, 0.03f);
            // Where it landed it stays.
            EXPECT_NEAR(ended[0], landed[0], 0.01f);
            EXPECT_NEAR(ended[1], landed[1], 0.01f);
        } else {
            // First on the ground at the slab's foot, still settling there, not on its face (1.65 m up).
            EXPECT_LT(landed[0], 127.5f);
            EXPECT_LT(landed[1], 0.15f);
            EXPECT_LT(ended[0], 127.5f);
            EXPECT_NEAR(ended[1], kKeepDistance, 0.03f);
        }
        EXPECT_NEAR(ended[2], landed[2], 0.01f);
    }
}

// The demo's crate (its entity "DemoCrate" controls the 1 kg cube "DemoBoxA") placed on the terrain so
// that one top edge lies 0.28 m beside Walker's axis: the falling Walker's foot sphere (radius 0.3) meets
// the edge on a face too steep to stand on and pushes the light crate away along x, then lands on the
// terrain where it started. The crate comes to rest after the push, further along x than it was placed.
TEST(GameRunCharacterPhysics, AFallingWalkerPushesALightCrateAside) {
    constexpr float kCrateX = 128.78f;
    GameFolder folder;
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string crate = R"("value": "DemoCrate"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598112596},
                          {"name": "ActorName", "type": "STRING", "value": "DemoCrate"},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [126.0, 4.0, 128.0, 1.0]})";
    const size_t at = manifest.find(crate);
    ASSERT_NE(at, std::string::npos);
    manifest.replace(at, crate.size(),
                     ReplaceOnce(crate, "[126.0, 4.0, 128.0, 1.0]", "[128.78, 0.5, 132.0, 1.0]"));
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    options.signalWhen = [&folder] {
        const std::string log = ReadWorldLog(folder);
        return log.find("body DemoBoxA of") != std::string::npos &&
               log.find("Character Walker: on the ground at") != std::string::npos;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto rest = run.LogLines("Physics: body DemoBoxA of ");
    ASSERT_FALSE(rest.empty()) << run.Describe();
    float crateAt[3] = {};
    ASSERT_TRUE(ParsePosition(rest[0], "at rest at ", crateAt)) << rest[0];
    // Unpushed it stays where it was placed (128.78); the push moves it about 8 cm.
    EXPECT_GT(crateAt[0], kCrateX + 0.04f) << rest[0];
    EXPECT_NEAR(crateAt[1], 0.5f, 0.02f) << rest[0];
    EXPECT_NEAR(crateAt[2], 132.0f, 0.02f) << rest[0];
    const auto landing = run.LogLines("Character Walker: on the ground at ");
    ASSERT_EQ(landing.size(), 1u) << run.Describe();
    float landed[3] = {};
    ASSERT_TRUE(ParsePosition(landing[0], "on the ground at ", landed)) << landing[0];
    EXPECT_NEAR(landed[1], kKeepDistance, 0.03f) << landing[0];  // on the terrain, not on the crate
}

// The demo's crate placed under Walker, its vertical axis 0.25 m beside Walker's (x 128.25): Walker lands
// on its top (1 m up). A second into the game a script makes the crate key-framed, lets it carry characters
// or not, turns it about its vertical axis at 1 rad/s for a second of game time and stops it. A carried
// Walker turns with the top: it stays 0.25 m from the axis, at the top's height, and has gone round it by
// the crate's turn, about a radian (a turn about +y takes the -x side toward +z); without the carry flag the
// top turns under it and it stays where it landed.
TEST(GameRunCharacterPhysics, WalkerRidesATurningPlatformThatCarriesCharacters) {
    constexpr float kAxisX = 128.25f, kAxisZ = 132.0f, kTop = 1.0f;
    for (const bool carry : {true, false}) {
        SCOPED_TRACE(carry);
        GameFolder folder;
        std::string manifest = GameFolder::DemoBankManifest();
        const std::string crate = R"("value": "DemoCrate"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598112596},
                          {"name": "ActorName", "type": "STRING", "value": "DemoCrate"},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [126.0, 4.0, 128.0, 1.0]})";
        const size_t at = manifest.find(crate);
        ASSERT_NE(at, std::string::npos);
        manifest.replace(at, crate.size(),
                         ReplaceOnce(crate, "[126.0, 4.0, 128.0, 1.0]", "[128.25, 0.5, 132.0, 1.0]"));
        ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        folder.Write("ride.lua", std::string(R"(
g_Ride = LuaThread()
g_Ride:Create(nil, function()
  while GetInGameAbsoluteTime() < 1 do ThreadIdle() end
  local crate = DebugGetEntity("DemoCrate")
  crate:SetMotionImperative()
  crate:AllowCarryCharacters()") + (carry ? "true" : "false") +
                                     R"()
  while GetInGameAbsoluteTime() < 2 do ThreadIdle() end
  crate:SetAngularVelocityToBody(0, 1, 0)
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  crate:SetAngularVelocityToBody(0, 0, 0)
  DebugPrint("Ride: the crate stopped")
end)
g_Ride:Start()
)");
        folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"ride.lua\"");
        SetFixedRateDemo(folder);
        RunOptions options;
        options.signal = SIGTERM;
        options.timeout = std::chrono::milliseconds(60000);
        options.signalOnLog = "Ride: the crate stopped";
        GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        const auto landing = run.LogLines("Character Walker: on the ground at ");
        ASSERT_EQ(landing.size(), 1u) << run.Describe();
        float landed[3] = {}, ended[3] = {};
        ASSERT_TRUE(ParsePosition(landing[0], "on the ground at ", landed)) << landing[0];
        const auto end = run.LogLines("Character Walker: at (");
        ASSERT_EQ(end.size(), 1u) << run.Describe();
        ASSERT_TRUE(ParsePosition(end[0], "Character Walker: at ", ended)) << end[0];
        // On the top, beside the axis.
        EXPECT_NEAR(landed[0], 128.0f, 0.02f) << landing[0];
        EXPECT_GE(landed[1], kTop) << landing[0];
        EXPECT_LE(landed[1], kTop + 0.06f) << landing[0];
        EXPECT_NEAR(landed[2], kAxisZ, 0.02f) << landing[0];
        // Still on the top at the end; a slow run may end it a few centimetres up in a step of its
        // settling after the stop.
        EXPECT_NEAR(ended[1], kTop + kKeepDistance, 0.1f) << end[0];
        if (carry) {
            const float dx = ended[0] - kAxisX, dz = ended[2] - kAxisZ;
            EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), kAxisX - 128.0f, 0.03f) << end[0];
            const float turned = std::atan2(dz, -dx);
            EXPECT_GT(turned, 0.8f) << end[0];
            EXPECT_LT(turned, 1.2f) << end[0];
        } else {
            // The top turning under it nudges it by a centimetre or two at most (a carried Walker goes
            // 0.25 m round).
            EXPECT_NEAR(ended[0], landed[0], 0.03f) << end[0];
            EXPECT_NEAR(ended[2], landed[2], 0.03f) << end[0];
        }
    }
}

}  // namespace
}  // namespace zorva::test
