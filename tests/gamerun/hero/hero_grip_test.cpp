// The hero's grip in the running game: a level script asks for a grip on the demo's ledge path "DemoLedge"
// 3 s in. The path runs along the top edge of "LedgeWall" (x 20 to 20.5, top at 2.4, z 0 to 4), along x
// from the hero; he stands at (0.45, 0, 2), so the grip point is the path's (20, 2.4, 2) and he is turned to
// face +x.
// The grip behaviour hangs him 2.2 under the edge and 0.4 out from the face, at (19.6, 0.2, 2);
// facing +x his right is +z, the way a push of the stick to the right moves him along the ledge.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kDemoLedgeThread[] = R"(
g_GripThread = LuaThread()
g_GripThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do
    ThreadIdle()
  end
  gHeroForceGrip(DemoLedge)
  print("Grip test: the hero was asked to grip")
  while GetInGameAbsoluteTime() < 7 do
    ThreadIdle()
  end
  print("Grip test: 7 s")
end)
g_GripThread:Start()
)";

struct GripEntry {
    int state = -1;
    long long anim = -1;
    float x = 0, y = 0, z = 0;
};

std::vector<GripEntry> GripEntries(const GameRun& run) {
    std::vector<GripEntry> out;
    for (const std::string& line : run.LogLines("Hero grip: state ")) {
        GripEntry e;
        if (std::sscanf(line.c_str() + line.find("Hero grip: state "),
                        "Hero grip: state %d (animation %lld) at (%f, %f, %f)", &e.state, &e.anim, &e.x, &e.y,
                        &e.z) == 5)
            out.push_back(e);
    }
    return out;
}

// The demo run with the grip thread until 7 s of game time; `keys` are typed once the hero hangs and his
// hands' IK has begun.
GameRun RunDemoLedge(GameFolder& folder, const std::string& keys = {}) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kDemoLedgeThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Grip test: 7 s";
    if (!keys.empty()) {
        options.keys = keys;
        options.keysAfter = "Track message \"IK_grip_hand_right_begin\"";
    }
    return folder.Run(options);
}

// The hero hangs on the ledge point; held right, the stick moves him along the ledge to his right (state
// 4), and released, he stops hanging (state 2) further along, on the same face at the same height, where
// he waits.
TEST(GameRunHeroGrip, AForcedGripHangsTheHeroFromTheDemoLedgeAndHeStepsRightAlongIt) {
    GameFolder folder;
    const GameRun run = RunDemoLedge(folder, "D*10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Hero: forced grip at (20.00, 2.40, 2.00) facing (1.00, -0.00) started"))
        << run.Describe();
    const std::vector<GripEntry> entries = GripEntries(run);
    ASSERT_GE(entries.size(), 3u) << run.Describe();
    const GripEntry& hang = entries[0];
    EXPECT_EQ(hang.state, 2);
    EXPECT_EQ(hang.anim, 1204);
    EXPECT_NEAR(hang.x, 20.0f - 0.4f, 0.011f);
    EXPECT_NEAR(hang.y, 2.4f - 2.2f, 0.011f);
    EXPECT_NEAR(hang.z, 2.0f, 0.011f);
    // The re-grip's clip (1204) carries the track whose messages at 0.3 s fade both hands' IK in: after the
    // main layer's 0.2-s cross-fade into the clip, during which the layer reports no track window.
    for (const char* hand : {"left", "right"}) {
        const std::string text =
            std::string("Track message \"IK_grip_hand_") + hand + "_begin\" 0.00 sent to Hero, layer ";
        EXPECT_TRUE(run.LogHasInOrder({"Hero grip: state 2 (animation 1204)", text}))
            << text << run.Describe();
    }
    EXPECT_EQ(entries[1].state, 4);
    const GripEntry& after = entries[2];
    EXPECT_EQ(after.state, 2);
    EXPECT_NEAR(after.x, hang.x, 0.011f);
    EXPECT_NEAR(after.y, hang.y, 0.011f);
    EXPECT_GE(after.z - hang.z, 0.1f) << "further along to his right";
    EXPECT_LE(after.z, 4.0f - 0.4f) << "still on the wall";
    // Hanging still, he plays one of the grip's two waiting animations (1211 or 1212, at speed 1) after
    // its pause of 1 to 2 s. Standing before the grip, his locomotion's own idle (1149) may have played.
    std::vector<std::string> waits = run.LogLines("Waiting animation ");
    std::erase_if(waits, [](const std::string& line) {
        return line.find("Waiting animation 1149 ") != std::string::npos;
    });
    ASSERT_FALSE(waits.empty()) << run.Describe();
    long long anim = 0;
    float speed = 0;
    ASSERT_EQ(std::sscanf(waits[0].c_str() + waits[0].find("Waiting animation "),
                          "Waiting animation %lld (speed %f)", &anim, &speed),
              2)
        << waits[0];
    EXPECT_TRUE(anim == 1211 || anim == 1212) << waits[0];
    EXPECT_FLOAT_EQ(speed, 1.0f);
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero grip: state 4 ", "Hero grip: state 2 (animation 1208)", "Waiting animation "}))
        << run.Describe();
}

// A ledge of a surface that is never gripped gives no grip; a ledge of a surface that loses its hold
// gives the hanging state, then the slip (state 6).
TEST(GameRunHeroGrip, ALedgeWithoutGripGivesNoGripAndOneThatLosesItsHoldSlips) {
    struct Case {
        const char* name;
        bool notGrippable;
        bool onSlipWall;
        int lastState;  // -1: no grip line
    } cases[] = {
        {"a LedgeWall of flag 0x10", true, false, -1},
        {"DemoLedge on SlipWall", false, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder;
        std::string manifest = GameFolder::DemoBankManifest();
        if (c.notGrippable) {
            // A copy of the physics description whose ledge slab carries the flag, named by the manifest.
            std::string physics =
                ReadFile((Build().sourceDir / "content" / "banks" / "zorva" / "DEMO.PHY.json").string());
            physics = ReplaceOnce(
                physics,
                R"({"name": "LedgeSlab", "type": "box", "halfExtents": [0.25, 1.2, 2], "radius": 0, "material": 12})",
                R"({"name": "LedgeSlab", "type": "box", "halfExtents": [0.25, 1.2, 2], "radius": 0, "material": 12, "flags": 16})");
            ASSERT_FALSE(physics.empty());
            folder.Write("crafted/DEMO.PHY.json", physics);
            manifest = ReplaceOnce(manifest, R"("physics": "DEMO.PHY.json")",
                                   "\"physics\": \"" + (folder / "crafted/DEMO.PHY.json").string() + "\"");
        }
        if (c.onSlipWall)
            manifest = ReplaceOnce(manifest, "[20.0, 2.4, 0.0, 1.0, 20.0, 2.4, 4.0, 1.0]",
                                   "[20.0, 2.4, 5.0, 1.0, 20.0, 2.4, 9.0, 1.0]");
        ASSERT_FALSE(manifest.empty());
        ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        const GameRun run = RunDemoLedge(folder);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        const std::vector<GripEntry> entries = GripEntries(run);
        if (c.lastState == -1) {
            EXPECT_TRUE(entries.empty()) << run.Describe();
            EXPECT_TRUE(run.LogHas("Hero: forced grip at (20.00, 2.40, 2.00) facing (1.00, -0.00) kept"))
                << run.Describe();
            continue;
        }
        ASSERT_GE(entries.size(), 2u) << run.Describe();
        EXPECT_EQ(entries[0].state, 2);
        EXPECT_NEAR(entries[0].z, 5.4f, 0.011f) << "0.4 from the moved path's start";
        EXPECT_EQ(entries.back().state, c.lastState);
    }
}

}  // namespace
}  // namespace zorva::test
