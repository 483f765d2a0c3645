// The Playground's hands stations, walked to by keys from the start on the OpenGL device at a fixed frame
// rate as a player would: each station's entity is in content/layout/demo_layout.json (an entry whose
// "station" says "walk": "hands"), and its frame differs from the same frame of a run whose banks are placed
// from a layout without that entity. The stations work in the shipped chapter: nothing here adds a zone, a
// trigger or a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test::playground_hands {
namespace {

using playground::Frame;
using playground::Layout;
using playground::LayoutWithout;
using playground::Number;
using playground::Place;

struct Station {
    std::string entity;
    float x = 0.0f, z = 0.0f;  // the marker
    int frame = 0;
};

Station FindStation(const JsonValue& layout, const std::string& name) {
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("name")->text == name) {
            const JsonValue* marker = station->Find("marker");
            return {entity.Find("name")->text, Number(marker->items[0]), Number(marker->items[1]),
                    int(Number(*station->Find("frame")))};
        }
    ADD_FAILURE() << "no station " << name << " in the layout";
    return {};
}

// One run of the Playground on the OpenGL device at 30 frames a second, typing the keys once the game
// camera looks, keeping the frames as walk-FRAME.png.
GameRun Walk(GameFolder& folder, const std::string& keys, const std::vector<int>& frames, int last) {
    return playground::Walk(folder, keys, last, playground::FrameList(frames));
}

// Where the game camera saw the hero at each frame.
std::map<int, Place> HeroByFrame(const GameRun& run) {
    std::map<int, Place> out;
    for (const std::string& line : run.LogLines("View frame ")) {
        int frame = 0;
        Place p;
        const size_t at = line.find("View frame ");
        const size_t follows = line.find("follows Hero at (");
        if (follows == std::string::npos || std::sscanf(line.c_str() + at, "View frame %d:", &frame) != 1 ||
            std::sscanf(line.c_str() + follows, "follows Hero at (%f, %f, %f)", &p.x, &p.y, &p.z) != 3)
            continue;
        out[frame] = p;
    }
    return out;
}

struct Comparison {
    size_t differing = 0, black = 0;
    // The rows and columns the differing pixels span.
    uint32_t top = 0xFFFFFFFF, bottom = 0, left = 0xFFFFFFFF, right = 0;
};

Comparison Compare(const Image& a, const Image& b) {
    Comparison c;
    if (a.width != b.width || a.height != b.height) return c;
    for (uint32_t py = 0; py < a.height; ++py)
        for (uint32_t px = 0; px < a.width; ++px) {
            const uint32_t p = a.At(px, py), q = b.At(px, py);
            c.black += (p >> 8) == 0;
            int most = 0;
            for (int shift : {8, 16, 24})
                most = std::max(most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            if (most <= 12) continue;
            ++c.differing;
            c.top = std::min(c.top, py);
            c.bottom = std::max(c.bottom, py);
            c.left = std::min(c.left, px);
            c.right = std::max(c.right, px);
        }
    return c;
}

// The crate: W walks the hero from the start to the crate's marker, where it lies before him; E takes it
// into his hands, W walks him on with it and Q puts it down (the walk the curtain's test reads too). Frame
// `frame` (the marker), kTaken (taken, he has not moved) and kPutDown (put down) are kept.
constexpr const char* kCrateKeys = playground::kCrateWalkKeys;
constexpr int kTaken = playground::kCrateTaken, kPutDown = playground::kCratePutDown;
// Pixels of a frame the crate (or the heavy box) must change.
constexpr size_t kCratePixels = playground::kFeaturePixels;

// The last place a line of the log gives after `text`, as "(x, y, z)".
bool PlaceAfter(const GameRun& run, const std::string& text, Place* p) {
    const std::vector<std::string> lines = run.LogLines(text);
    if (lines.empty()) return false;
    const std::string& line = lines.back();
    return std::sscanf(line.c_str() + line.find(text) + text.size(), "%f, %f, %f", &p->x, &p->y, &p->z) == 3;
}

TEST(GameRunPlaygroundHands, TheHeroTakesTheCrateAtItsMarkerWalksOnWithItInHisHandsAndPutsItDown) {
    const JsonValue layout = Layout();
    const Station crate = FindStation(layout, "crate");
    ASSERT_FALSE(crate.entity.empty());
    GameFolder bare;
    ASSERT_EQ(
        bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, LayoutWithout(layout, crate.entity)),
        0);
    const SharedRun& shared = playground::CrateWalk();
    const GameRun& run = shared.run;
    const std::filesystem::path& full = shared.files;
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    // The walk without it is compared at the marker and once he has taken it (not once he has put it down).
    const GameRun without = playground::BaselineWalk(bare, kCrateKeys, {crate.frame, kTaken});
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // He stands at the marker at its frame and has not moved when he takes the crate, in both runs.
    const std::map<int, Place> seen = HeroByFrame(run), bareSeen = HeroByFrame(without);
    for (int f : {crate.frame, kTaken}) {
        ASSERT_TRUE(seen.count(f) && bareSeen.count(f)) << "frame " << f;
        EXPECT_LT(std::hypot(seen.at(f).x - crate.x, seen.at(f).z - crate.z), 0.3f)
            << "frame " << f << ": " << seen.at(f).x << ", " << seen.at(f).z;
        EXPECT_LT(std::hypot(seen.at(f).x - bareSeen.at(f).x, seen.at(f).z - bareSeen.at(f).z), 0.02f)
            << "frame " << f;
    }
    // Nothing strikes him on the way (the demo chapter's script hits him): no reaction stops his walk.
    EXPECT_FALSE(run.LogHas("-> PlayToEnd")) << JoinLines(run.LogLines("Hero HMOV: state"));
    EXPECT_FALSE(run.LogHas("DemoHero: life")) << run.Describe();
    // Only the game camera looks: no level camera cuts in while he plays.
    EXPECT_EQ(run.LogLines("Camera ").size(), run.LogLines("Camera CamGame current").size())
        << JoinLines(run.LogLines("Camera "));
    EXPECT_TRUE(run.LogLines("layered in frame").empty()) << JoinLines(run.LogLines("Camera "));

    // E took the crate (the light carry), W walked him with it, Q let it go: held at his hands' height,
    // before him, a metre and more from where it lay.
    ASSERT_GE(LineOf(run, "Hero HHML: state -1 -> Idle"), 0) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(LineOf(run, "Hero HHML: state Idle -> Walk"), LineOf(run, "Hero HHML: state -1 -> Idle"));
    Place held, hero;
    // His right hand "HLHC" held it and let it go.
    const std::string released = "Handled " + crate.entity + ": released at (";
    ASSERT_TRUE(PlaceAfter(run, released, &held)) << JoinLines(run.LogLines("Handled"));
    ASSERT_TRUE(PlaceAfter(run, "), hero at (", &hero)) << JoinLines(run.LogLines("Handled"));
    EXPECT_GT(held.y, 0.9f) << "the crate was not in his hands";
    EXPECT_GT(held.z - hero.z, 0.4f) << "the crate was not before him";
    EXPECT_GT(held.z - 205.0f, 1.2f) << "the crate did not go with him";
    // Where it came to rest again, its model is drawn: on the ground where he put it down.
    const std::vector<std::string> rests = run.LogLines("Actor " + crate.entity + ": node ");
    ASSERT_FALSE(rests.empty()) << run.Describe();
    const std::string drawnAt = "its model drawn at (";
    Place drawn;
    ASSERT_EQ(std::sscanf(rests.back().c_str() + rests.back().find(drawnAt) + drawnAt.size(), "%f, %f, %f",
                          &drawn.x, &drawn.y, &drawn.z),
              3)
        << rests.back();
    EXPECT_LT(std::hypot(drawn.x - held.x, drawn.z - held.z), 0.5f) << rests.back();
    EXPECT_LT(drawn.y, 0.4f) << rests.back();

    // The frames: the crate shows at the marker and in his hands (he stands where he does without it); none
    // is black. (After the carry he stands elsewhere than in the run without the crate: that frame is kept
    // for a look, not compared.)
    for (int f : {crate.frame, kTaken}) {
        const Image a = Frame(full, f), b = Frame(bare, f);
        ASSERT_EQ(a.width, playground::kWalkWidth) << f;
        ASSERT_EQ(a.height, playground::kWalkHeight) << f;
        const Comparison c = Compare(a, b);
        EXPECT_LE(c.black * 50, size_t{a.width} * a.height) << "frame " << f << ": " << c.black << " black";
        EXPECT_GE(c.differing, kCratePixels) << "frame " << f << ": the crate changes " << c.differing;
        std::printf("crate, frame %d: %zu pixels differ without it (rows %u to %u), %zu black\n", f,
                    c.differing, c.top, c.bottom, c.black);
    }
}

// The heavy box: W walks the hero from the start, W with D turns him right of his path, W takes him to the
// box's marker, where it stands before him; E takes it with both hands, W pushes it and Q lets it go.
constexpr const char* kHeavyKeys = "W*90 W+D*10 W*45 K*15 E K*15 W*60 K*15 Q K*30";
constexpr int kHeavyLast = 330;

TEST(GameRunPlaygroundHands, TheHeroPushesTheHeavyBoxFromItsMarkerAndItStaysUpright) {
    const JsonValue layout = Layout();
    const Station heavy = FindStation(layout, "heavy box");
    ASSERT_FALSE(heavy.entity.empty());
    GameFolder full, bare;
    ASSERT_EQ(
        bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, LayoutWithout(layout, heavy.entity)),
        0);
    const GameRun run = Walk(full, kHeavyKeys, {heavy.frame}, kHeavyLast);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    const GameRun without = playground::BaselineWalk(bare, kHeavyKeys, {heavy.frame});
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    const std::map<int, Place> seen = HeroByFrame(run), bareSeen = HeroByFrame(without);
    ASSERT_TRUE(seen.count(heavy.frame) && bareSeen.count(heavy.frame));
    const Place at = seen.at(heavy.frame), bareAt = bareSeen.at(heavy.frame);
    EXPECT_LT(std::hypot(at.x - heavy.x, at.z - heavy.z), 0.3f) << at.x << ", " << at.z;
    EXPECT_LT(std::hypot(at.x - bareAt.x, at.z - bareAt.z), 0.02f);

    // E took it with both hands (the heavy carry), W pushed it, Q let it go: 0.5 m and more along the push
    // axis from where it stood, upright.
    ASSERT_GE(LineOf(run, "Hero HHMH: state -1 -> Idle"), 0) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(LineOf(run, "Hero HHMH: state Idle -> Push"), LineOf(run, "Hero HHMH: state -1 -> Idle"));
    const std::string letGo = "Carry HHMH: " + heavy.entity + " let go at (";
    const std::vector<std::string> lines = run.LogLines(letGo);
    ASSERT_FALSE(lines.empty()) << JoinLines(run.LogLines("Carry"));
    Place p, up, axis;
    ASSERT_EQ(std::sscanf(lines.front().c_str() + lines.front().find(letGo) + letGo.size(),
                          "%f, %f, %f), up axis (%f, %f, %f), push axis (%f, %f, %f)", &p.x, &p.y, &p.z,
                          &up.x, &up.y, &up.z, &axis.x, &axis.y, &axis.z),
              9)
        << lines.front();
    const JsonValue* position = nullptr;
    for (const JsonValue& e : layout.Find("entities")->items)
        if (e.Find("name")->text == heavy.entity) position = e.Find("position");
    ASSERT_NE(position, nullptr);
    const float along =
        (p.x - Number(position->items[0])) * axis.x + (p.z - Number(position->items[2])) * axis.z;
    EXPECT_GE(along, 0.5f) << lines.front();
    EXPECT_LE(along, 2.5f) << lines.front();
    EXPECT_GE(up.y, std::cos(5.0f * 3.14159265f / 180.0f)) << lines.front();
    // Its model is drawn where its body came to rest.
    const std::vector<std::string> rests = run.LogLines("Actor " + heavy.entity + ": node ");
    ASSERT_FALSE(rests.empty()) << run.Describe();
    const std::string drawnAt = "its model drawn at (";
    Place drawn;
    ASSERT_EQ(std::sscanf(rests.back().c_str() + rests.back().find(drawnAt) + drawnAt.size(), "%f, %f, %f",
                          &drawn.x, &drawn.y, &drawn.z),
              3)
        << rests.back();
    EXPECT_LT(std::hypot(drawn.x - p.x, drawn.z - p.z), 0.1f) << rests.back();

    // At the marker the box shows before him; the frame is not black.
    const Image a = Frame(full, heavy.frame), b = Frame(bare, heavy.frame);
    ASSERT_EQ(a.width, playground::kWalkWidth);
    const Comparison c = Compare(a, b);
    EXPECT_LE(c.black * 50, size_t{a.width} * a.height) << c.black << " black";
    EXPECT_GE(c.differing, kCratePixels) << "the heavy box changes " << c.differing;
    std::printf("heavy box, frame %d: %zu pixels differ without it, %zu black; pushed %.2f m\n", heavy.frame,
                c.differing, c.black, along);
}

// The heavy box again, taken at its marker; in the hold a click of the right mouse button asks the heavy
// hand's lift. The box is too heavy to lift: two frames after the lift lets it go it is set down 2 m further
// on in his frame, and it comes to rest there, on the line from him through where he held it. The frames
// show it: held before him at frame 200, further off at 280.
constexpr const char* kLiftKeys = "W*90 W+D*10 W*45 K*15 E K*30 MouseRight K*90";

TEST(GameRunPlaygroundHands, TheHeavyBoxHeFailsToLiftIsSetDownFurtherOn) {
    const JsonValue layout = Layout();
    const Station heavy = FindStation(layout, "heavy box");
    ASSERT_FALSE(heavy.entity.empty());
    GameFolder full;
    const GameRun run = Walk(full, kLiftKeys, {200, 280}, kHeavyLast);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const long holds = LineOf(run, "Hero HLHT: state take -> hold");
    ASSERT_GE(holds, 0) << JoinLines(run.LogLines("Hero"));
    const long lifts = LineOf(run, "Hero HLHT: state hold -> throw");
    ASSERT_GT(lifts, holds) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(LineOf(run, "Heavy lift failed: the object set down at ("), lifts)
        << JoinLines(run.LogLines("Heavy"));
    // Where the carry let it go, and where it rests at the end.
    const std::string letGo = "Carry HHMH: " + heavy.entity + " let go at (";
    const std::vector<std::string> lines = run.LogLines(letGo);
    ASSERT_FALSE(lines.empty()) << JoinLines(run.LogLines("Carry"));
    Place p;
    ASSERT_EQ(std::sscanf(lines.front().c_str() + lines.front().find(letGo) + letGo.size(), "%f, %f, %f",
                          &p.x, &p.y, &p.z),
              3)
        << lines.front();
    const std::vector<std::string> rests = run.LogLines("Actor " + heavy.entity + ": node ");
    ASSERT_FALSE(rests.empty()) << run.Describe();
    const std::string restsAt = "rests with its body at (";
    Place r;
    ASSERT_EQ(std::sscanf(rests.back().c_str() + rests.back().find(restsAt) + restsAt.size(), "%f, %f, %f",
                          &r.x, &r.y, &r.z),
              3)
        << rests.back();
    const std::map<int, Place> seen = HeroByFrame(run);
    ASSERT_TRUE(seen.count(200));
    const Place hero = seen.at(200);
    const float dx = p.x - hero.x, dz = p.z - hero.z, length = std::hypot(dx, dz);
    ASSERT_GT(length, 0.3f);
    const float ux = dx / length, uz = dz / length;
    const float along = (r.x - p.x) * ux + (r.z - p.z) * uz;
    const float across = std::fabs((r.x - p.x) * uz - (r.z - p.z) * ux);
    EXPECT_GE(along, 1.5f) << rests.back();
    EXPECT_LE(along, 2.5f) << rests.back();
    // The line runs through where he held it, which lies a little off his own forward axis.
    EXPECT_LT(across, 0.6f) << rests.back();
    // The frames change where the box was held and where it lies now.
    const Image held = Frame(full, 200), later = Frame(full, 280);
    ASSERT_EQ(held.width, playground::kWalkWidth);
    const Comparison c = Compare(held, later);
    EXPECT_GE(c.differing, kCratePixels) << c.differing;
    std::printf("heavy lift: set down %.2f m further on, %.2f m off his line; %zu pixels changed\n", along,
                across, c.differing);
}

// The heavy box taken where the walk brings him, which is not quite where his grip meets it: from the take's
// grab moment the heavy hand drives the box towards his grip, and at the take's end it stands near it, moved
// from where it stood. Frame 158 shows it before he takes it, frame 200 in his hands.
constexpr const char* kHeavyTakeKeys = "W*90 W+D*10 W*45 K*15 E K*40";

// The position a line gives after its text.
bool PlaceAfter(const GameRun& run, const std::string& text, Place& out) {
    const std::vector<std::string> lines = run.LogLines(text);
    return !lines.empty() && std::sscanf(lines.front().c_str() + lines.front().find(text) + text.size(),
                                         "%f, %f, %f", &out.x, &out.y, &out.z) == 3;
}

TEST(GameRunPlaygroundHands, TheHeavyTakeDrawsTheBoxOntoHisGrip) {
    const JsonValue layout = Layout();
    const Station heavy = FindStation(layout, "heavy box");
    ASSERT_FALSE(heavy.entity.empty());
    GameFolder full;
    const GameRun run = Walk(full, kHeavyTakeKeys, {158, 200}, 205);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep) {
        std::filesystem::create_directories(keep);
        for (const char* name : {"walk-158.png", "walk-200.png"})
            std::filesystem::copy_file(full / name,
                                       std::filesystem::path(keep) / ("heavy-take-" + std::string(name)),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    const std::string hands = JoinLines(run.LogLines("Heavy take")) + JoinLines(run.LogLines("Handled"));
    Place taken, grip, ended, last;
    ASSERT_TRUE(PlaceAfter(run, "Handled " + heavy.entity + ": taken at (", taken)) << hands;
    ASSERT_TRUE(PlaceAfter(run, "Heavy take: " + heavy.entity + " driven onto the grip at (", grip)) << hands;
    ASSERT_TRUE(PlaceAfter(run, "Heavy take: " + heavy.entity + " at (", ended)) << hands;
    ASSERT_TRUE(PlaceAfter(run, " when the take ends, the grip at (", last)) << hands;
    EXPECT_GT(LineOf(run, "Hero HLHT: state take -> hold"),
              LineOf(run, "Heavy take: " + heavy.entity + " driven onto the grip at ("))
        << hands;
    // His grip lay off the box's stand; the take ends with the box on it, upright at its standing height.
    EXPECT_GE(std::hypot(grip.x - taken.x, grip.z - taken.z), 0.15f) << hands;
    // The carry's hand constraints still hold it where the hands met it, so it follows the grip most of the
    // way: at the end less than half as far from it as it stood.
    const float start = std::hypot(grip.x - taken.x, grip.z - taken.z);
    EXPECT_LT(std::hypot(ended.x - last.x, ended.z - last.z), 0.5f * start) << hands;
    EXPECT_LT(std::hypot(last.x - grip.x, last.z - grip.z), 0.1f) << hands;
    EXPECT_NEAR(ended.y, taken.y, 0.05f) << hands;
    const Image before = Frame(full, 158), held = Frame(full, 200);
    ASSERT_EQ(held.width, playground::kWalkWidth);
    const Comparison c = Compare(before, held);
    EXPECT_LE(c.black * 50, size_t{held.width} * held.height) << c.black << " black";
    std::printf("heavy take: drawn %.2f m onto his grip, %zu pixels changed\n",
                std::hypot(ended.x - taken.x, ended.z - taken.z), c.differing);
}

}  // namespace
}  // namespace zorva::test::playground_hands
