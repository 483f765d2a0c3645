// The Playground's laser curtain, as a player meets it: PgCurtain, a copy of the demo's curtain (the entry of
// content/layout/demo_layout.json whose "station" is "laser curtain"), stands across the walk north at knee
// height, 1.5 m beyond the crate station. The walk is typed key by key at a fixed frame rate on the OpenGL
// device: W to the crate, E takes it, W carries it on over the beams and Q puts it down in them. At the
// marker the frame shows the green beams (against the same walk without the curtain); the crate at rest in
// it cuts every cell ("Laser PgCurtain: blocked"; the hero's capsule is no body and cuts nothing), and the
// curtain stays cut while the crate lies there. A third walk whose curtain lights never change gives the
// same frames until the cut; after it they differ where the dimmed lights lit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_curtain {
namespace {

using playground::Frame;
using playground::Layout;
using playground::Number;

// The crate station's walk (playground::CrateWalk, which the crate's test reads too): W to the crate's
// marker, E takes it, W carries it on and Q puts it down, here in the curtain; then he stands.
constexpr const char* kRoute = playground::kCrateWalkKeys;
// A frame once the crate rests in the curtain and its lights have had time to dim (4 intensity units a
// second).
constexpr int kCutFrame = playground::kCurtainCut;
constexpr int kLastFrame = playground::kCrateWalkLast;

// The play frame (numbered as the views and the kept frames are) at which the log's first line holding
// `text` was written, or -1.
int FrameOfLine(const GameRun& run, const std::string& text) {
    int first = -1, frame = -1;
    for (const std::string& line : run.log) {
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

// Of the pixels that differ between a and b, those whose green in a stands above its red and blue: the
// curtain's beams are green.
size_t GreenerIn(const Image& a, const Image& b) {
    size_t greener = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            const int r = int((p >> 24) & 0xFF), g = int((p >> 16) & 0xFF), bl = int((p >> 8) & 0xFF);
            const int g0 = int((q >> 16) & 0xFF);
            greener += g > g0 + 12 && g > r + 20 && g > bl;
        }
    return greener;
}

// What the steady lights add where they light: each channel of a less b, summed over the pixels a shows
// clearly brighter (by more than 24 levels over the three channels).
struct AddedLight {
    size_t pixels = 0;
    long channel[3] = {0, 0, 0};
};
AddedLight AddedIn(const Image& a, const Image& b) {
    AddedLight out;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            int d[3], sum = 0;
            for (int c = 0; c < 3; ++c) {
                d[c] = int((a.At(x, y) >> (24 - 8 * c)) & 0xFF) - int((b.At(x, y) >> (24 - 8 * c)) & 0xFF);
                sum += d[c];
            }
            if (sum <= 24) continue;
            ++out.pixels;
            for (int c = 0; c < 3; ++c)
                out.channel[c] += d[c];
        }
    return out;
}

// The layout whose curtain lights never change: its copy's lighting with a blend speed of nought.
std::string LayoutWithSteadyLights(JsonValue layout) {
    JsonValue lighting;
    std::string error;
    EXPECT_TRUE(ParseJson(R"({"type": "LaserLighting", "children": [
        {"name": "LightsData", "type": "LaserLight", "array": true, "values": [
            {"children": [{"name": "Light", "type": "UINT64", "value": "0x454E5400000000E1"}]},
            {"children": [{"name": "Light", "type": "UINT64", "value": "0x454E5400000000E2"}]}]},
        {"name": "LightBlendSpeed", "type": "FLOAT", "value": 0.0}]})",
                          &lighting, &error))
        << error;
    bool changed = false;
    for (JsonMember& m : layout.members) {
        if (m.key != "entities") continue;
        for (JsonValue& e : m.value.items) {
            if (e.Find("name")->text != "PgCurtainZone") continue;
            for (JsonMember& field : e.members) {
                if (field.key != "with") continue;
                for (JsonValue& w : field.value.items) {
                    if (w.Find("name")->text != "PgCurtain") continue;
                    for (JsonMember& f : w.members)
                        if (f.key == "fields") {
                            f.value.Add("LightingData", lighting);
                            changed = true;
                        }
                }
            }
        }
    }
    EXPECT_TRUE(changed) << "no PgCurtain with fields in PgCurtainZone's companions";
    return WriteJson(layout);
}

// The name a walk keeps frame `frame` under.
std::string FrameFile(int frame) {
    return "walk-" + std::to_string(frame) + ".png";
}

// The walks and the checks both tests share; *dimmedShown gets the pixels of the frame read once the
// curtain is cut that the steady lights light greener than the dimmed ones, *added what the steady lights
// add there.
void WalkThroughTheCurtain(size_t* dimmedShown, AddedLight* added = nullptr) {
    const JsonValue layout = Layout();
    float markerX = 0, markerZ = 0, curtainX = 0, curtainZ = 0, curtainHalfWidth = 0;
    int markerFrame = 0;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("name")->text == "laser curtain") {
            markerX = Number(station->Find("marker")->items[0]);
            markerZ = Number(station->Find("marker")->items[1]);
            markerFrame = int(Number(*station->Find("frame")));
            curtainX = Number(entity.Find("position")->items[0]);
            curtainZ = Number(entity.Find("position")->items[2]);
            curtainHalfWidth = Number(entity.Find("halfExtents")->items[0]);
        }
    ASSERT_GT(markerFrame, 0) << "no laser curtain station in the layout";
    ASSERT_LT(markerFrame, kCutFrame);

    // Both tests read the same three walks: each is made once, by whichever test asks first, and kept with
    // the frames read.
    const auto bareWalk = [&] {
        return &SharedGameRun(
            "playground-curtain-walk-without-curtain",
            [&](GameFolder& folder) {
                ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                           playground::LayoutWithout(layout, "PgCurtainZone")),
                          0);
            },
            [&](GameFolder& folder) { return playground::BaselineWalk(folder, kRoute, {markerFrame}); },
            {FrameFile(markerFrame)});
    };
    const auto steadyWalk = [&] {
        return &SharedGameRun(
            "playground-curtain-walk-steady-lights",
            [&](GameFolder& folder) {
                ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                           LayoutWithSteadyLights(layout)),
                          0);
            },
            [&](GameFolder& folder) {
                return playground::BaselineWalk(folder, kRoute, {markerFrame, kCutFrame});
            },
            {FrameFile(markerFrame), FrameFile(kCutFrame)});
    };
    auto withCurtain = std::async(std::launch::async, [] { return &playground::CrateWalk(); });
    auto withoutCurtain = std::async(std::launch::async, bareWalk);
    auto withSteadyLights = std::async(std::launch::async, steadyWalk);
    const SharedRun& fullWalk = *withCurtain.get();
    const SharedRun& bareShared = *withoutCurtain.get();
    const SharedRun& steadyShared = *withSteadyLights.get();
    const GameRun &run = fullWalk.run, &without = bareShared.run, &still = steadyShared.run;
    const std::filesystem::path &bare = bareShared.files, &steady = steadyShared.files;
    const std::filesystem::path& full = fullWalk.files;
    for (const GameRun* r : {&run, &without, &still})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(still.LogHas("ERROR")) << still.Describe();
    // Its comb and sparks draw with the laser material the bank holds.
    EXPECT_FALSE(run.LogHas("Laser PgCurtain: material")) << JoinLines(run.LogLines("Laser PgCurtain"));

    // At the marker he stands before the crate, and the curtain beyond it is whole.
    const std::vector<playground::View> views = playground::Views(run, kLastFrame);
    const playground::View& atMarker = views[size_t(markerFrame)];
    ASSERT_TRUE(atMarker.hasHero);
    EXPECT_LT(std::hypot(atMarker.hero[0] - markerX, atMarker.hero[2] - markerZ), 1.0f)
        << "he stands at (" << atMarker.hero[0] << ", " << atMarker.hero[2] << ")";

    // Nothing cuts it while the crate lies at its station or goes over it in his hands; put down in it, the
    // crate cuts it, and it stays cut while the crate lies there.
    const int cut = FrameOfLine(run, "Laser PgCurtain: blocked");
    ASSERT_GT(cut, markerFrame) << JoinLines(run.LogLines("Laser PgCurtain"));
    ASSERT_LE(cut, kCutFrame - 10) << "the lights have no time to dim before the frame read";
    EXPECT_EQ(run.LogLines("Laser PgCurtain: blocked").size(), 1u)
        << JoinLines(run.LogLines("Laser PgCurtain"));
    EXPECT_TRUE(run.LogLines("Laser PgCurtain: free").empty()) << JoinLines(run.LogLines("Laser PgCurtain"));
    EXPECT_TRUE(run.LogHasInOrder(
        {"Handled PgCarryCrate: taken at", "Handled PgCarryCrate: released at", "Laser PgCurtain: blocked"}))
        << JoinLines(run.LogLines("PgC"));
    // Where the crate came to rest: on the ground, across the curtain's plane and within its beams' span.
    const std::vector<std::string> rests = run.LogLines("Actor PgCarryCrate: node ");
    ASSERT_FALSE(rests.empty()) << run.Describe();
    float cx = 0, cy = 0, cz = 0;
    ASSERT_EQ(std::sscanf(rests.back().c_str() + rests.back().find("body at ("), "body at (%f, %f, %f)", &cx,
                          &cy, &cz),
              3)
        << rests.back();
    std::printf("curtain: blocked at frame %d, the crate resting at (%.2f, %.2f, %.2f)\n", cut, cx, cy, cz);
    EXPECT_LT(std::fabs(cx - curtainX), curtainHalfWidth + 0.25f) << rests.back();
    EXPECT_LT(std::fabs(cz - curtainZ), 0.25f) << rests.back();
    EXPECT_LT(cy, 0.4f) << rests.back();
    EXPECT_EQ(still.LogLines("Laser PgCurtain: blocked").size(), 1u) << still.Describe();
    EXPECT_TRUE(without.LogLines("Laser PgCurtain").empty()) << without.Describe();

    playground::KeepShot(full, markerFrame, "curtain-before");
    playground::KeepShot(bare, markerFrame, "curtain-none");
    playground::KeepShot(full, kCutFrame, "curtain-cut");
    playground::KeepShot(steady, kCutFrame, "curtain-cut-steady-lights");

    // Its beams are drawn where it stands: green pixels the walk without it has not.
    const Image before = Frame(full, markerFrame);
    const size_t drawn = playground::Differing(before, Frame(bare, markerFrame));
    const size_t green = GreenerIn(before, Frame(bare, markerFrame));
    std::printf("curtain: %zu pixels differ without it, %zu of them greener\n", drawn, green);
    EXPECT_GE(drawn, playground::kFeaturePixels);
    EXPECT_GE(green, playground::kFeaturePixels) << "the curtain's green beams are not seen";

    // Before the cut the lights are at their full intensity in both walks: the same frame.
    EXPECT_LE(playground::Differing(before, Frame(steady, markerFrame)), playground::kFeaturePixels / 4);
    // Once cut: the pixels the steady lights still light green, and the dimmed ones no longer.
    if (dimmedShown) {
        const Image cutFrame = Frame(full, kCutFrame), steadyFrame = Frame(steady, kCutFrame);
        std::printf("curtain: %zu pixels differ from steady lights once cut\n",
                    playground::Differing(cutFrame, steadyFrame));
        *dimmedShown = GreenerIn(steadyFrame, cutFrame);
        if (added) *added = AddedIn(steadyFrame, cutFrame);
    }
}

TEST(GameRunPlaygroundCurtain, TheCratePutDownInTheCurtainCutsItsBeams) {
    WalkThroughTheCurtain(nullptr);
}

// Once cut, the lights beyond the cut are set dark (their intensity falls from 1 to 0 in a quarter second,
// and the render light takes the new colours): the ground they lit green is no longer lit, where the walk
// whose lights never dim still shows it. A light quad that lit with a colour of its own, not its light's,
// gave the same frame in both walks.
//
// The lights are green ((0.2, 1, 0.3)): on the grass under the beams what they add is green, its green
// more than twice its red and its blue. A quad lit with a light's strength alone added the grass's own
// colour times a grey, barely half again as much green as red.
TEST(GameRunPlaygroundCurtain, TheCutCurtainsLightsAreSeenToDim) {
    size_t dimmed = 0;
    AddedLight added;
    WalkThroughTheCurtain(&dimmed, &added);
    std::printf("curtain: %zu pixels greener under the steady lights; %zu lit, adding %ld, %ld, %ld\n",
                dimmed, added.pixels, added.channel[0], added.channel[1], added.channel[2]);
    EXPECT_GE(dimmed, playground::kFeaturePixels) << "its lights are not seen to dim";
    ASSERT_GE(added.pixels, playground::kFeaturePixels) << "the steady lights light too little";
    EXPECT_GT(added.channel[1], 2 * added.channel[0]) << "the lit discs are not green";
    EXPECT_GT(added.channel[1], 2 * added.channel[2]) << "the lit discs are not green";
}

}  // namespace
}  // namespace zorva::test::playground_curtain
