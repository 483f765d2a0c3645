// The Playground's healing, as a player takes it: he walks the south walk into the hit trigger's strip,
// which opens a bleeding wound on him, presses H for the healing and the left mouse button to wrap the
// bandage the Playground puts in his pockets around it. The run that does not press the button bleeds to
// death; the one that does lives on, and what the screen shows parts from the other's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test::playground_heal {
namespace {

using playground::Black;
using playground::Differing;
using playground::Frame;
using playground::KeepShot;

// A shorter bleed than the shipped minute (8 s and a 0.5 s delay), so that a run sees its end: the demo's
// own wound bleeds the same way, only longer.
std::string QuickBleedManifest() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string death = R"({"name": "OpenWoundDeathTime", "type": "FLOAT", "value": 60.0})";
    const std::string delay = R"({"name": "CountdownDelay", "type": "FLOAT", "value": 2.0})";
    const size_t d = manifest.find(death), c = manifest.find(delay);
    EXPECT_NE(d, std::string::npos);
    EXPECT_NE(c, std::string::npos);
    if (d != std::string::npos)
        manifest.replace(d, death.size(), R"({"name": "OpenWoundDeathTime", "type": "FLOAT", "value": 8.0})");
    const size_t c2 = manifest.find(delay);
    if (c2 != std::string::npos)
        manifest.replace(c2, delay.size(), R"({"name": "CountdownDelay", "type": "FLOAT", "value": 0.5})");
    return manifest;
}

// He turns round to face -z and walks into the strip; its strike stops him for his heavy reaction. Then H
// opens the healing and takes the bandage into his left hand; in the treated run the left mouse button
// (held a few frames, as a click is) wraps it around the wound.
constexpr const char* kToTheStrip = "W+D*56 W*110 K*60 H K*45";
constexpr const char* kTreat = " MouseLeft*6 K*60";
constexpr const char* kWait = " K*66";
// 12 s of play after the wound (struck near frame 150): the untreated bleed ends 8.5 s after it.
constexpr int kLast = 520;
// While his arm wraps the bandage (the click near frame 290, the wrap 1.2 s); and well after both runs'
// ends of the bleeding (the bandage's, the death's).
constexpr int kWrapFrame = 310, kLateFrame = 500;
// Standing after the strike's reaction, before H.
constexpr int kBeforeHealing = 210;

// The frame of play of a log line: that of the last view logged before it (-1 for none).
int FrameAtLine(const GameRun& run, const std::string& text) {
    const std::vector<std::string> lines = run.LogLines("");
    int first = -1, frame = -1;
    for (const std::string& line : lines) {
        int n = 0;
        if (std::sscanf(line.c_str(), "View frame %d", &n) == 1) {
            if (first < 0) first = n - 1;
            frame = n - first;
        } else if (line.find(text) != std::string::npos) {
            return frame;
        }
    }
    return -1;
}

// The bleeding gauge's red bar in the top right corner of a walk's frame (the in-play page's hemo gauge):
// its strongly red pixels.
size_t GaugeRed(const Image& a) {
    size_t red = 0;
    for (uint32_t y = 10; y < 70 && y < a.height; ++y)
        for (uint32_t x = 440; x < 600 && x < a.width; ++x) {
            const uint32_t p = a.At(x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
            if (r > 140 && g < 90 && b < 90) ++red;
        }
    return red;
}

// The wound the strip opens bleeds (an open wound, half his life); the healing takes the bandage from his
// pockets into his left hand, the click plays the wrap (node 5401), whose track bandages the zone that was
// wounded: the bleeding stops and no death comes, 12 s on. The run without the click bleeds to death
// 8.5 s after the wound. The screen shows it: the wrapping arm, then the living hero against the dead one.
TEST(GameRunPlaygroundHeal, TheBandageFromHisPocketsStopsTheBleedingOfTheHitTriggersWound) {
    GameFolder treated, untreated;
    const std::string manifest = QuickBleedManifest();
    ASSERT_EQ(treated.BuildBank(manifest, "zorva.bnk"), 0);
    ASSERT_EQ(untreated.BuildBank(manifest, "zorva.bnk"), 0);
    const std::string frames = std::to_string(kWrapFrame) + "," + std::to_string(kLateFrame);
    auto a = std::async(std::launch::async, [&] {
        return playground::Walk(treated, std::string(kToTheStrip) + kTreat, kLast, frames);
    });
    auto b = std::async(std::launch::async, [&] {
        return playground::Walk(untreated, std::string(kToTheStrip) + kWait, kLast, frames);
    });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(bare.LogHas("ERROR")) << bare.Describe();

    // The start puts the bandage into a pocket; the strip opens one wound, an open one.
    for (const GameRun* r : {&run, &bare}) {
        EXPECT_TRUE(r->LogHas("Inventory: pocket 5 <- PgBandage (slot 2)")) << r->Describe();
        // Stored by its own state, not the demo bottle's, which stays where it lies.
        EXPECT_TRUE(r->LogHas("Inventory object PgBandage: in \"OINV\"")) << r->Describe();
        EXPECT_FALSE(r->LogHas("Inventory object DemoBottle: in \"OINV\"")) << r->Describe();
        const std::vector<std::string> wounds = r->LogLines("Hero life: wound ");
        ASSERT_EQ(wounds.size(), 1u) << r->Describe();
        EXPECT_NE(wounds[0].find("Hero life: wound 4 on zone "), std::string::npos) << wounds[0];
        EXPECT_NE(wounds[0].find(", health 0.50"), std::string::npos) << wounds[0];
    }
    int zone = -1;
    const std::string wound = run.LogLines("Hero life: wound ")[0];
    ASSERT_EQ(
        std::sscanf(wound.c_str() + wound.find("Hero life: wound "), "Hero life: wound 4 on zone %d", &zone),
        1)
        << wound;
    const std::string bandaged = "Hero life: zone " + std::to_string(zone) + " bandaged, health 1.00";
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero life: wound 4 on zone ", "Hero HHEL: state -1 -> Entering",
         "Hero HHEL: zone " + std::to_string(zone) + " selected", "Hero HLBD: state 1 -> 2",
         "Hero hand HLBD: state 2 -> 2 (node 5401)", "Track message \"Apply_Bandage\"", bandaged,
         "Hero HHEL: state Bandaging -> Leaving", "Hero HHEL: state Leaving -> Left"}))
        << JoinLines(run.LogLines("Hero"));
    EXPECT_EQ(run.LogLines("Hero life: zone ").size(), 1u) << "one wrap, one bandage";
    EXPECT_FALSE(run.LogHas("Hero life: bled to death")) << run.Describe();
    const int struck = FrameAtLine(run, "Hero life: wound "), wrapped = FrameAtLine(run, bandaged);
    EXPECT_GE(kLast - struck, 12 * 30) << "the treated run goes on 12 s after the wound";
    EXPECT_GT(wrapped, struck);

    // Without the click the healing holds the bandage ready and nothing wraps it: he bleeds to death
    // 8.5 s after the wound.
    EXPECT_TRUE(bare.LogHas("Hero HHEL: state Selecting -> Bandaging")) << bare.Describe();
    EXPECT_FALSE(bare.LogHas("bandaged")) << bare.Describe();
    const int bareStruck = FrameAtLine(bare, "Hero life: wound "),
              died = FrameAtLine(bare, "Hero life: bled to death");
    ASSERT_GE(died, 0) << bare.Describe();
    EXPECT_NEAR(double(died - bareStruck) / 30.0, 8.5, 0.2) << "from frame " << bareStruck << " to " << died;

    // What he sees: his arm wrapping the bandage in the healing's first-person view, against the same
    // frame of the run that holds it still; then he stands alive where the other lies dead.
    for (const int frame : {kWrapFrame, kLateFrame}) {
        KeepShot(treated, frame, "heal treated " + std::to_string(frame));
        KeepShot(untreated, frame, "heal untreated " + std::to_string(frame));
        const Image mine = Frame(treated, frame), other = Frame(untreated, frame);
        ASSERT_EQ(mine.width, playground::kWalkWidth);
        const size_t differing = Differing(mine, other), black = Black(mine);
        EXPECT_GE(differing, playground::kFeaturePixels) << "frame " << frame << ": " << differing;
        EXPECT_LE(black * 50, playground::kWalkPixels) << "frame " << frame << ": " << black << " black";
        std::printf("frame %d: %zu pixels differ from the untreated run, %zu black\n", frame, differing,
                    black);
    }
    // The healing gives the game camera back as it was: after it, standing where he was struck, the view is
    // the one from before H (the healing's own follow configuration is let go).
    const std::vector<playground::View> views = playground::Views(run, kLast);
    const playground::View &before = views[kBeforeHealing], &after = views[kLateFrame];
    ASSERT_TRUE(before.hasEye && after.hasEye) << run.Describe();
    const float moved =
        std::hypot(after.eye[0] - before.eye[0], after.eye[1] - before.eye[1], after.eye[2] - before.eye[2]);
    EXPECT_LT(moved, 0.05f) << "the eye is " << moved << " m from where it was before the healing";
    // The bleeding's gauge: up in the untreated run while he still bleeds, closed once the bandage is on.
    const size_t openGauge = GaugeRed(Frame(untreated, kWrapFrame)),
                 closedGauge = GaugeRed(Frame(treated, kWrapFrame));
    EXPECT_GT(openGauge, 1000u) << "the untreated run shows no bleeding gauge";
    EXPECT_LT(closedGauge, 50u) << "the gauge stays up after the bandage";
}

}  // namespace
}  // namespace zorva::test::playground_heal
