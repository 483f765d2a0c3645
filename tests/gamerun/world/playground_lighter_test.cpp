// The Playground's lighter station, as a player takes it: from the start he turns towards the
// west-south-west, walks on, turns south and walks to the station's marker (content/layout/demo_layout.json,
// the entry whose "station" says "walk": "lighter"), typed key by key at a fixed frame rate on the OpenGL
// device. E takes the lighter lying before him into its pocket and on into his left hand, where the lighter
// hand "HLLI" takes it to ready; E again runs the lighter's use: the hand's use sequence opens and strikes
// it, its flame burns while his left hand plays the sequence's takes, and the sequence's end closes it. The
// frames are compared with the same frames of the walk whose lighter has no flame light of its own: before
// the use and after it they match; from the first frames of the flame to its last ones he and the ground
// around him are brighter. The shipped chapter as it is: nothing here adds a zone, a trigger or a script.
#include <gtest/gtest.h>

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
namespace zorva::test::playground_lighter {
namespace {

using playground::Frame;
using playground::Layout;
using playground::Number;

// Forward with right for 38 frames turns him towards the west-south-west, forward walks him past the rope and
// the shooting station, forward with right again for 16 frames turns him south and forward walks him to the
// marker, where he stops 0.6 m behind the lighter. E, and E again held through the use's takes (a release
// before they have run puts the lighter away).
constexpr const char* kKeys = "W+D*38 W*280 W+D*16 W*170 K*30 E K*40 E*40 K*60";
constexpr int kLastFrame = 680;
// A frame with the lighter in his hand before its use, every other frame around the use (the flame burns
// through its takes) and one after it.
constexpr int kHeldFrame = 565, kFirstUse = 572, kLastUse = 640, kAfterFrame = 670;
// The use's first two takes last 1.2 s: the flame burns for at least 20 frames of the 20 a second.
constexpr int kBurningFrames = 20;

struct Station {
    std::string name;
    float x = 0.0f, z = 0.0f;
};

Station LighterStation(const JsonValue& layout) {
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "lighter") {
            const JsonValue* marker = station->Find("marker");
            return {station->Find("name")->text, Number(marker->items[0]), Number(marker->items[1])};
        }
    return {};
}

using playground::FrameOfLines;

// The pixels of a brighter than b (by more than 24 over the three channels), and their centre.
struct Lit {
    size_t count = 0;
    double x = 0, y = 0;
};
Lit Brighter(const Image& a, const Image& b) {
    Lit lit;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            int sum = 0;
            for (int shift : {8, 16, 24})
                sum += int((a.At(x, y) >> shift) & 0xFF) - int((b.At(x, y) >> shift) & 0xFF);
            if (sum <= 24) continue;
            ++lit.count;
            lit.x += x;
            lit.y += y;
        }
    if (lit.count) lit.x /= double(lit.count), lit.y /= double(lit.count);
    return lit;
}

std::string Trace(const GameRun& run) {
    std::string text;
    for (const char* part : {"Hero HLLI", "PgLighter", "Inventory: pocket", "ERROR", "HMOV: at"})
        text += JoinLines(run.LogLines(part));
    return text;
}

TEST(GameRunPlaygroundLighter, TheLighterInHisLeftHandBurnsThroughItsUseAndLightsHimAndTheGround) {
    const JsonValue layout = Layout();
    const Station station = LighterStation(layout);
    ASSERT_EQ(station.name, "lighter");

    GameFolder lit, unlit;
    ASSERT_EQ(unlit.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                              playground::LayoutWithoutCompanion(layout, "PgLighter", "PgLighterFlame")),
              0);
    std::vector<int> keptFrames = {kHeldFrame, kAfterFrame};
    for (int f = kFirstUse; f <= kLastUse; f += 2)
        keptFrames.push_back(f);
    const std::string kept = playground::FrameList(keptFrames);
    auto withFlame =
        std::async(std::launch::async, [&] { return playground::Walk(lit, kKeys, kLastFrame, kept); });
    auto withoutFlame =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(unlit, kKeys, keptFrames); });
    const GameRun run = withFlame.get(), dark = withoutFlame.get();
    for (const GameRun* r : {&run, &dark})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // E takes the lighter into its pocket and on into his left hand: the lighter hand's take states, then
    // ready; E again runs the use sequence back to ready: the lighter opens and strikes as the first take
    // begins, and its flame burns through the takes until the sequence's end closes it.
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 0 <- PgLighter (slot 1)", "Hero HLLI: state -1 -> 0",
                                   "Hero HLLI: state 0 -> 1", "Hero HLLI: state 1 -> 2",
                                   "Hero HLLI: state 2 -> 10", "Light PgLighterFlame: lit",
                                   "Hero HLLI: state 10 -> 11", "Hero HLLI: state 11 -> 12",
                                   "Hero HLLI: state 12 -> 2", "Light PgLighterFlame: dark"}))
        << Trace(run);
    // He used it where the walk left him, at the marker.
    const std::vector<std::string> at = run.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << Trace(run);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.back().c_str(), "Hero HMOV: at (%f, %f, %f)", &x, &y, &z), 3) << at.back();
    EXPECT_LT(std::hypot(x - station.x, z - station.z), 0.3f) << at.back();

    // The frames in which the flame burns: from the one after it lights to the one before it goes dark,
    // each a kept one.
    const std::vector<int> frames = FrameOfLines(run);
    const long flame = LineOf(run, "Light PgLighterFlame: lit", LineOf(run, "Hero HLLI: state 2 -> 10"));
    const long out = LineOf(run, "Light PgLighterFlame: dark", flame);
    ASSERT_GE(flame, 0) << Trace(run);
    ASSERT_GE(out, 0) << Trace(run);
    const int lights = frames[size_t(flame)], darkens = frames[size_t(out)];
    EXPECT_GE(darkens - lights, kBurningFrames) << "the flame burns for " << darkens - lights << " frames";
    // The kept frames are every other one from kFirstUse.
    const int burning = lights + 1 + (lights + 1 - kFirstUse) % 2;
    const int burnt = darkens - 1 - (darkens - 1 - kFirstUse) % 2;
    ASSERT_GE(burning, kFirstUse) << Trace(run);
    ASSERT_LE(burnt, kLastUse) << Trace(run);
    ASSERT_LT(burning, burnt) << Trace(run);

    playground::KeepShot(lit, kHeldFrame, "lighter-held");
    playground::KeepShot(lit, burning, "lighter-burning");
    playground::KeepShot(lit, burnt, "lighter-still-burning");
    playground::KeepShot(lit, kAfterFrame, "lighter-closed");
    playground::KeepShot(unlit, burning, "lighter-no-flame");
    // In his hand before the use and after it the lighter gives no light; while it burns it lights him and
    // the ground around him, in the middle of the frame where the camera behind him shows him, not the sky.
    const Lit held = Brighter(Frame(lit, kHeldFrame), Frame(unlit, kHeldFrame));
    const Lit closed = Brighter(Frame(lit, kAfterFrame), Frame(unlit, kAfterFrame));
    EXPECT_LE(held.count, playground::kFeaturePixels) << "the lighter burns before its use";
    EXPECT_LE(closed.count, playground::kFeaturePixels) << "the lighter burns after its use";
    for (int f : {burning, burnt}) {
        const Lit burns = Brighter(Frame(lit, f), Frame(unlit, f));
        EXPECT_GT(burns.count, playground::kFeaturePixels * 4) << "the flame lights nothing in frame " << f;
        EXPECT_GT(burns.x, playground::kWalkWidth / 3.0) << "the light is not around him in frame " << f;
        EXPECT_LT(burns.x, playground::kWalkWidth * 2 / 3.0) << "the light is not around him in frame " << f;
        EXPECT_GT(burns.y, playground::kWalkHeight / 3.0) << "the light is not around him in frame " << f;
        std::printf("lighter, frame %d: %zu brighter pixels centred at (%.0f, %.0f)\n", f, burns.count,
                    burns.x, burns.y);
    }
}

}  // namespace
}  // namespace zorva::test::playground_lighter
