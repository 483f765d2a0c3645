// The Playground's hand lamp station, as a player takes it: from the start he turns towards the north-west
// and walks to the station's marker (content/layout/demo_layout.json, the entry whose "station" says
// "walk": "hand lamp"), typed key by key at a fixed frame rate on the OpenGL device, 18 m from the lamp
// post, where only the sun lights the field. E takes the hand lamp lying before him into its pocket and on
// into his left hand (the lamp hand's take states, to ready). The lamp lies dark; the hand switches it on as
// it becomes ready with it. Two frames are compared with the same frames of the walk whose lamp has no light
// of its own: before E, standing over the dark lamp, they match; after it, the lamp's beam brightens the
// ground before him, and nothing above the horizon. The shipped chapter as it is: nothing here adds a zone, a
// trigger or a script.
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
namespace zorva::test::playground_hand_lamp {
namespace {

using playground::Frame;
using playground::Layout;
using playground::LayoutWithout;
using playground::Number;

// Forward with right for 16 frames turns him some 50 degrees towards -x; forward walks him to the marker,
// where he stops 0.6 m behind the lamp; he stands a second, presses E and waits.
constexpr const char* kKeys = "W+D*16 W*300 K*30 E K*90";
constexpr int kLastFrame = 440;
// A frame at the marker before E (the walk ends some 30 frames before the press).
constexpr int kBeforeFrame = 336;

struct Lit {
    size_t ground = 0, sky = 0;
    double x = 0, y = 0;  // the centre of the brightened ground pixels
};

// The pixels of a brighter than b (by more than 24 over the three channels), below and above the middle of
// the frame.
Lit Brighter(const Image& a, const Image& b) {
    Lit lit;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            int sum = 0;
            for (int shift : {8, 16, 24})
                sum += int((a.At(x, y) >> shift) & 0xFF) - int((b.At(x, y) >> shift) & 0xFF);
            if (sum <= 24) continue;
            if (y < a.height / 2) {
                ++lit.sky;
                continue;
            }
            ++lit.ground;
            lit.x += x;
            lit.y += y;
        }
    if (lit.ground) lit.x /= double(lit.ground), lit.y /= double(lit.ground);
    return lit;
}

struct Station {
    std::string name, entity;
    float x = 0.0f, z = 0.0f;
    int frame = 0;
};

Station LampStation(const JsonValue& layout) {
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "hand lamp") {
            const JsonValue* marker = station->Find("marker");
            return {station->Find("name")->text, entity.Find("name")->text, Number(marker->items[0]),
                    Number(marker->items[1]), int(Number(*station->Find("frame")))};
        }
    return {};
}

TEST(GameRunPlaygroundHandLamp, TheLampTakenIntoTheLeftHandLightsTheGroundAheadOfHim) {
    const JsonValue layout = Layout();
    const Station station = LampStation(layout);
    ASSERT_EQ(station.name, "hand lamp");
    ASSERT_LT(station.frame, kLastFrame);

    GameFolder lit, unlit;
    ASSERT_EQ(unlit.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                              playground::LayoutWithoutCompanion(layout, "PgHandLamp", "PgHandLampSpot")),
              0);
    ASSERT_LT(kBeforeFrame, station.frame);
    const std::string kept = playground::FrameList({kBeforeFrame, station.frame});
    auto withLight =
        std::async(std::launch::async, [&] { return playground::Walk(lit, kKeys, kLastFrame, kept); });
    auto withoutLight = std::async(std::launch::async, [&] {
        return playground::BaselineWalk(unlit, kKeys, {kBeforeFrame, station.frame});
    });
    const GameRun run = withLight.get(), dark = withoutLight.get();
    for (const GameRun* r : {&run, &dark})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // E takes the lamp into its pocket and on into his left hand: the lamp hand's take states, then ready.
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 11 <- PgHandLamp (slot 3)", "Hero HLLA: state -1 -> 0",
                                   "Hero HLLA: state 0 -> 1", "Hero HLLA: state 1 -> 2"}))
        << JoinLines(run.LogLines("Hero H")) << JoinLines(run.LogLines("PgHandLamp"));

    playground::KeepShot(lit, station.frame, "hand-lamp-lit");
    playground::KeepShot(unlit, station.frame, "hand-lamp-unlit");
    const Image a = Frame(lit, station.frame), b = Frame(unlit, station.frame);
    ASSERT_EQ(a.width, playground::kWalkWidth);
    ASSERT_EQ(a.height, playground::kWalkHeight);
    // Lying before him the lamp is dark: the frame is the walk's without its light.
    const long pressed = LineOf(run, "Inventory: pocket 11 <- PgHandLamp");
    ASSERT_GE(pressed, 0);
    playground::KeepShot(lit, kBeforeFrame, "hand-lamp-lying");
    const Lit lying = Brighter(Frame(lit, kBeforeFrame), Frame(unlit, kBeforeFrame));
    EXPECT_LE(lying.ground + lying.sky, playground::kFeaturePixels) << "the lamp is lit before he takes it";
    // In his hand the lamp's beam lights the ground before him, and nothing above the horizon.
    const Lit taken = Brighter(a, b);
    EXPECT_GT(taken.ground, playground::kFeaturePixels * 4) << "the beam lights no ground";
    EXPECT_LE(taken.sky, taken.ground / 20) << "the beam lights above the horizon";
    std::printf(
        "hand lamp, frame %d: %zu brighter pixels below the middle of the frame (centre %.0f, %.0f), %zu "
        "above\n",
        station.frame, taken.ground, taken.x, taken.y, taken.sky);
}

}  // namespace
}  // namespace zorva::test::playground_hand_lamp
