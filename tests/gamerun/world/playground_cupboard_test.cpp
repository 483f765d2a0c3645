// The Playground's cupboard station, as a player takes it: from the start he turns a little to the right and
// walks to the cupboard standing east-south-east of the door station (PgCupboard: the entry of
// content/layout/demo_layout.json whose "station" says "walk": "cupboard"), typed key by key at a fixed frame
// rate on the OpenGL device. E there opens its leaf to its widest opening and lights the cupboard's inside
// while he looks; E again closes the leaf and puts the light out. Four walks are compared: with the
// presses, without them, with the presses on a layout whose cupboard has no light, and that one again with
// the leaf drawn by the placeholder mesh instead of its own flat box. Before the presses the first
// three walks' frames are alike; while he looks inside, the unlit walk's leaf is drawn elsewhere than in the
// walk without the presses, and the light shows where the walk with it differs from the walk without it;
// closed again, the light's frames are alike once more. While he looks, the head-up display's exit button
// stands in the lower right corner, gone again once he closes the leaf. The shipped chapter as it is: nothing
// here adds a zone, a trigger or a script.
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
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_cupboard {
namespace {

using playground::DifferingBox;
using playground::Frame;
using playground::Layout;
using playground::Number;

// Forward with the left key turns him some 65 degrees towards +x, forward walks him to the cupboard's front;
// then E, a look of three seconds, and E again (in the walk without the presses, nothing).
constexpr const char* kOpenKeys = "W+A*20 W*123 K*20 E K*90 E K*60";
constexpr const char* kStillKeys = "W+A*20 W*123 K*20 K K*90 K K*60";
constexpr int kLastFrame = 300;
// A frame before the first press, one while he looks inside, one once the leaf is closed again.
constexpr int kBeforeFrame = 150, kLookFrame = 240, kClosedFrame = 300;

// The exit button's box in a walk's frame: the head-up movie (640 x 480) places it at (490, 380) with a
// panel of 130 x 40, drawn over the whole 640 x 360 frame.
constexpr uint32_t kExitLeft = 490, kExitRight = 620, kExitTop = 285, kExitBottom = 315;

// The pixels of the exit button's box that differ between two frames.
size_t DifferingInExitBox(const Image& a, const Image& b) {
    size_t count = 0;
    for (uint32_t y = kExitTop; y < kExitBottom; ++y)
        for (uint32_t x = kExitLeft; x < kExitRight; ++x)
            count += playground::PixelsDiffer(a.At(x, y), b.At(x, y));
    return count;
}

// The button's white text in its box.
size_t WhiteInExitBox(const Image& a) {
    size_t count = 0;
    for (uint32_t y = kExitTop; y < kExitBottom; ++y)
        for (uint32_t x = kExitLeft; x < kExitRight; ++x) {
            const uint32_t p = a.At(x, y);
            count += (p >> 24) > 200 && ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200;
        }
    return count;
}

TEST(GameRunPlaygroundCupboard, TheActionKeyOpensTheCupboardUnderItsLightAndTheKeyAgainClosesIt) {
    const JsonValue layout = Layout();
    float markerX = 0, markerZ = 0;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "cupboard") {
            markerX = Number(station->Find("marker")->items[0]);
            markerZ = Number(station->Find("marker")->items[1]);
        }
    ASSERT_NE(markerX, 0.0f) << "no cupboard station in the layout";

    GameFolder opened, still, dark;
    const std::vector<int> frames = {kBeforeFrame, kLookFrame, kClosedFrame};
    auto withPresses = std::async(std::launch::async, [&] {
        return playground::Walk(opened, kOpenKeys, kLastFrame, playground::FrameList(frames));
    });
    auto withoutPresses =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(still, kStillKeys, frames); });
    auto withoutLight = std::async(std::launch::async, [&] {
        EXPECT_EQ(dark.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                 playground::LayoutWithoutCompanion(layout, "PgCupboard", "PgCupboardLight")),
                  0);
        return playground::Walk(dark, kOpenKeys, kLastFrame, playground::FrameList(frames));
    });
    // The walk without the light once more, its leaf drawn by the placeholder mesh of a plain actor.
    GameFolder plain;
    auto placeholderLeaf = std::async(std::launch::async, [&] {
        JsonValue unlitLayout;
        std::string error;
        EXPECT_TRUE(ParseJson(playground::LayoutWithoutCompanion(layout, "PgCupboard", "PgCupboardLight"),
                              &unlitLayout, &error))
            << error;
        EXPECT_EQ(plain.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                  playground::LayoutWithout(unlitLayout, "PgCupboardLeaf")),
                  0);
        return playground::Walk(plain, kOpenKeys, kLastFrame, playground::FrameList(frames));
    });
    const GameRun run = withPresses.get(), baseline = withoutPresses.get(), unlit = withoutLight.get(),
                  placeholder = placeholderLeaf.get();
    for (const GameRun* r : {&run, &baseline, &unlit, &placeholder})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // He stopped at the marker, before the cupboard's front, and stepped up to its handle (he stands there at
    // the end, some 0.3 m on): the cupboard take opens the leaf to 72 degrees, the light comes on while he
    // looks and goes out as he closes it, and the leaf latches.
    const std::vector<std::string> at = run.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.front().c_str(), "Hero HMOV: at (%f, %f, %f)", &x, &y, &z), 3) << at.front();
    EXPECT_LT(std::hypot(x - markerX, z - markerZ), 0.45f) << at.front();
    EXPECT_TRUE(run.LogHas("Open PgCupboard: he steps 0.")) << JoinLines(run.LogLines("PgCupboard"));
    EXPECT_TRUE(run.LogHasInOrder(
        {"Open PgCupboard: state 5, take 0x218, leaf angle 0.0",
         "Open PgCupboard: state 7, take 0x218, leaf angle 72.0", "Open PgCupboard: cupboard light on",
         "Open PgCupboard: cupboard light off", "Open PgCupboard: state 6, take 0x218, leaf angle 0.0",
         "Open PgCupboard: the leaf is latched"}))
        << JoinLines(run.LogLines("PgCupboard"));
    // His left arm follows the handle: while he looks inside, the drawn hand stands nearer the open leaf's
    // handle than the take's own hand (the arm at its reach).
    const std::vector<std::string> held = run.LogLines("Open PgCupboard: while he looks his left hand is at");
    ASSERT_EQ(held.size(), 1u) << JoinLines(run.LogLines("PgCupboard"));
    float h[3], t[3], k[3];
    ASSERT_EQ(std::sscanf(held[0].c_str() + held[0].find("hand is at"),
                          "hand is at (%f, %f, %f), the take's at (%f, %f, %f), the handle at (%f, %f, %f)",
                          &h[0], &h[1], &h[2], &t[0], &t[1], &t[2], &k[0], &k[1], &k[2]),
              9)
        << held[0];
    const float drawn = std::sqrt((h[0] - k[0]) * (h[0] - k[0]) + (h[1] - k[1]) * (h[1] - k[1]) +
                                  (h[2] - k[2]) * (h[2] - k[2]));
    const float own = std::sqrt((t[0] - k[0]) * (t[0] - k[0]) + (t[1] - k[1]) * (t[1] - k[1]) +
                                (t[2] - k[2]) * (t[2] - k[2]));
    std::printf("while he looks: drawn hand %.3f m from the handle, the take's %.3f m\n", drawn, own);
    EXPECT_LT(drawn, 0.2f) << held[0];
    EXPECT_GT(own, drawn + 0.3f) << held[0];
    EXPECT_FALSE(baseline.LogHas("Open PgCupboard")) << "the walk without the presses opened the cupboard";
    EXPECT_TRUE(unlit.LogHas("Open PgCupboard: state 7")) << "the walk without the light did not open it";

    playground::KeepShot(opened, kBeforeFrame, "cupboard-before");
    playground::KeepShot(opened, kLookFrame, "cupboard-open");
    playground::KeepShot(opened, kClosedFrame, "cupboard-closed");
    playground::KeepShot(still, kLookFrame, "cupboard-still");
    playground::KeepShot(dark, kLookFrame, "cupboard-unlit");
    playground::KeepShot(plain, kLookFrame, "cupboard-placeholder");
    // Before the press the three walks' frames are alike.
    EXPECT_LE(playground::Differing(Frame(opened, kBeforeFrame), Frame(still, kBeforeFrame)),
              playground::kFeaturePixels);
    EXPECT_LE(playground::Differing(Frame(opened, kBeforeFrame), Frame(dark, kBeforeFrame)),
              playground::kFeaturePixels);
    // While he looks inside, the open leaf is drawn where the closed one was not (the walks without the light
    // and without the presses: neither lit), and the light shows where the walks with and without it differ.
    const playground::DifferingArea leaf = DifferingBox(Frame(dark, kLookFrame), Frame(still, kLookFrame));
    const playground::DifferingArea light = DifferingBox(Frame(opened, kLookFrame), Frame(dark, kLookFrame));
    std::printf("cupboard: leaf %zu pixels in x %u-%u, y %u-%u; light %zu pixels in x %u-%u, y %u-%u\n",
                leaf.count, leaf.left, leaf.right, leaf.top, leaf.bottom, light.count, light.left,
                light.right, light.top, light.bottom);
    EXPECT_GT(leaf.count, playground::kFeaturePixels * 4) << "the leaf is not seen to open";
    // The leaf is drawn as a flat box of its own size: the walk without the light against one whose leaf
    // keeps the placeholder mesh (the same walk, the same camera) shows the leaf alone, closed before the
    // press, open while he looks and closed again at the end. The open leaf stands out towards him from the
    // hinge at the cupboard's west edge: its pixels reach further left than the closed leaf's, by more than
    // the camera drifts between those frames (the cupboard's own edge moves some 7 pixels left before he
    // looks and 4 more after).
    const playground::DifferingArea closedLeaf =
        DifferingBox(Frame(dark, kBeforeFrame), Frame(plain, kBeforeFrame));
    const playground::DifferingArea openLeaf =
        DifferingBox(Frame(dark, kLookFrame), Frame(plain, kLookFrame));
    const playground::DifferingArea closedAgain =
        DifferingBox(Frame(dark, kClosedFrame), Frame(plain, kClosedFrame));
    for (const auto& [name, area] :
         {std::pair{"closed", closedLeaf}, {"open", openLeaf}, {"closed again", closedAgain}}) {
        std::printf("cupboard: %s leaf %zu pixels in x %u-%u, y %u-%u\n", name, area.count, area.left,
                    area.right, area.top, area.bottom);
        EXPECT_GT(area.count, playground::kFeaturePixels * 12) << "the " << name << " leaf is hardly seen";
    }
    constexpr uint32_t kSwing = 12;
    EXPECT_LT(openLeaf.left + kSwing, closedLeaf.left) << "the leaf is not seen to swing open";
    EXPECT_LT(openLeaf.left + kSwing, closedAgain.left) << "the leaf is not seen to close again";
    EXPECT_GT(light.count, playground::kFeaturePixels) << "the cupboard's light is not seen";
    // While he looks the exit button covers its box (its panel against the walk without the presses, its
    // white text); before the press it is not there (the two walks' frames alike), nor its text once the
    // leaf is closed (he stands nearer the cupboard than in the walk without the presses then).
    constexpr size_t kExitBox = size_t{kExitRight - kExitLeft} * (kExitBottom - kExitTop);
    const size_t exitBefore = DifferingInExitBox(Frame(opened, kBeforeFrame), Frame(still, kBeforeFrame));
    const size_t exitLook = DifferingInExitBox(Frame(opened, kLookFrame), Frame(still, kLookFrame));
    const size_t whiteClosed = WhiteInExitBox(Frame(opened, kClosedFrame));
    std::printf(
        "cupboard: exit box %zu of %zu pixels differ before, %zu looking; white %zu looking, %zu closed\n",
        exitBefore, kExitBox, exitLook, WhiteInExitBox(Frame(opened, kLookFrame)), whiteClosed);
    EXPECT_GT(exitLook, kExitBox / 2) << "the exit button is not seen while he looks inside";
    EXPECT_GT(WhiteInExitBox(Frame(opened, kLookFrame)), 60u) << "the exit button's text is not seen";
    EXPECT_EQ(WhiteInExitBox(Frame(still, kLookFrame)), 0u);
    EXPECT_LT(exitBefore, kExitBox / 20) << "the exit button is seen before he opens the cupboard";
    EXPECT_EQ(whiteClosed, 0u) << "the exit button stays once the cupboard is closed";
    // Closed again, the light is out: the walks with and without it show the same frame.
    EXPECT_LE(playground::Differing(Frame(opened, kClosedFrame), Frame(dark, kClosedFrame)),
              playground::kFeaturePixels);
}

}  // namespace
}  // namespace zorva::test::playground_cupboard
