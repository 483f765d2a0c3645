// The Playground's emergency stick, as a player takes it: the start puts PgStick (a light stick, dark) into
// his pockets; I opens the inventory, the left mouse button equips the stick into his left hand and I
// closes it; E cracks it: the stick hand "HLES" plays its two cracking states, the stick's green light goes
// on and he holds it burning; once it has burnt out the hand throws it away and, with no other stick in his
// pockets, empties. The same keys without E leave the stick dark in his hand: the frames match before the
// crack and part after it, his surroundings brighter in the lit run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_stick {
namespace {

using playground::Frame;
using playground::KeepShot;

// A stick that burns 3 s (0.05 minutes) in place of the demo's 15 s, so that the run sees its end: the
// demo's own stick burns the same way, only longer.
std::string QuickStickManifest() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string duration = R"({"name": "Duration", "type": "FLOAT", "value": 0.25})";
    const size_t d = manifest.find(duration);
    EXPECT_NE(d, std::string::npos);
    if (d != std::string::npos)
        manifest.replace(d, duration.size(), R"({"name": "Duration", "type": "FLOAT", "value": 0.05})");
    return manifest;
}

// I, A (INV_LEFT: the highlight goes from the empty default pocket 9 to the stick's, pocket 6), the left
// mouse button (INV_SELECT) and I, each with time for the game's answer; then E (or nothing) and time for the
// burn and the throw.
std::string Keys(bool crack) {
    return std::string("K*90 I K*20 A K*24 MouseLeft K*45 I K*45 ") + (crack ? "E" : "K") + " K*200";
}
constexpr int kLast = 440;
// Before the crack, while the stick burns, and once it has burnt out and been thrown away.
constexpr int kHeldFrame = 230, kBurningFrame = 300, kThrownFrame = 380;

// The pixels of a brighter than b (by more than 24 over the three channels).
size_t Brighter(const Image& a, const Image& b) {
    size_t lit = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            int sum = 0;
            for (int shift : {8, 16, 24})
                sum += int((a.At(x, y) >> shift) & 0xFF) - int((b.At(x, y) >> shift) & 0xFF);
            if (sum > 24) ++lit;
        }
    return lit;
}

using playground::FrameOfLines;

std::string Trace(const GameRun& run) {
    const std::vector<int> frames = FrameOfLines(run);
    const std::vector<std::string> lines = run.LogLines("");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        for (const char* part : {"Hero H", "Hero hand HLES", "ubjective", "launch view", "PgStick",
                                 "Inventory sel", "ERROR", "at rest", "hurled", "path preview"})
            if (lines[i].find(part) != std::string::npos) {
                text += std::to_string(frames[i]) + ": " + lines[i] + "\n";
                break;
            }
    return text;
}

TEST(GameRunPlaygroundStick, TheStickInHisLeftHandCracksBurnsGreenAndIsThrownAwayBurntOut) {
    GameFolder lit, dark;
    const std::string manifest = QuickStickManifest();
    ASSERT_EQ(lit.BuildBank(manifest, "zorva.bnk"), 0);
    ASSERT_EQ(dark.BuildBank(manifest, "zorva.bnk"), 0);
    for (GameFolder* folder : {&lit, &dark})
        folder->SetIni("Debug", "LogInventorySelection", "1");
    const std::vector<int> kept = {kHeldFrame, kBurningFrame, kThrownFrame};
    const std::string frames = playground::FrameList(kept);
    auto a = std::async(std::launch::async, [&] { return playground::Walk(lit, Keys(true), kLast, frames); });
    auto b =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(dark, Keys(false), kept); });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // The select puts the stick into his left hand, where the stick hand takes it to its hold; E cracks
    // it: the two cracking states, its light on, and the burning hold until it has burnt out; then the
    // throw, its light off, and the refill.
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 6 <- PgStick (slot 2)", "Inventory selection: hands 6 ",
                                   "Hero HLES: state 1 -> 2", "Hero hand HLES: state 2 -> 13 (node 5101)",
                                   "Hero hand HLES: state 13 -> 14 (node 5102)", "Light PgStickLight: lit",
                                   "Hero hand HLES: state 14 -> 15 (node 5103)",
                                   "Hero hand HLES: state 15 -> 16 (node 5104)",
                                   "Hero hand HLES: state 16 -> 17 (node 5105)"}))
        << Trace(run);
    EXPECT_TRUE(run.LogHasInOrder(
        {"Light PgStickLight: lit", "Hero hand HLES: state 15 -> 16", "Light PgStickLight: dark"}))
        << Trace(run);
    EXPECT_FALSE(bare.LogHas("Hero hand HLES: state 2 -> 13")) << Trace(bare);

    // It burns its 3 s: from the crack to the throw, 90 frames of the 30 a second.
    const std::vector<int> lineFrames = FrameOfLines(run);
    const long cracked = LineOf(run, "Hero hand HLES: state 14 -> 15");
    const long thrown = LineOf(run, "Hero hand HLES: state 15 -> 16", cracked);
    ASSERT_GE(cracked, 0) << Trace(run);
    ASSERT_GE(thrown, 0) << Trace(run);
    EXPECT_NEAR(lineFrames[size_t(thrown)] - lineFrames[size_t(cracked)], 90, 3) << Trace(run);

    for (const int frame : kept) {
        KeepShot(lit, frame, "stick lit " + std::to_string(frame));
        KeepShot(dark, frame, "stick dark " + std::to_string(frame));
    }
    const size_t before = Brighter(Frame(lit, kHeldFrame), Frame(dark, kHeldFrame));
    const size_t burning = Brighter(Frame(lit, kBurningFrame), Frame(dark, kBurningFrame));
    const size_t after = Brighter(Frame(lit, kThrownFrame), Frame(dark, kThrownFrame));
    std::printf("brighter pixels: %zu before the crack, %zu while it burns, %zu once thrown away\n", before,
                burning, after);
    EXPECT_LT(before, playground::kFeaturePixels) << "the stick is dark in both runs before the crack";
    EXPECT_GE(burning, playground::kFeaturePixels * 4) << "the burning stick lights nothing";
    EXPECT_LT(after, playground::kFeaturePixels) << "the burnt-out stick still lights him";
}

// The burning stick thrown: after the crack he holds the aim (the right mouse button) and, still aiming,
// clicks the launch (the left one): the launch hand under the stick hand's code aims (10), launches (11)
// and recovers (12); the stick flies from his hand along his aim with the charge's speed (his aim level:
// half the charge, 7.5 m/s) and comes to rest ahead of him, still burning, its light gone from him to
// where it lies.
std::string ThrowKeys() {
    return "K*90 I K*20 A K*24 MouseLeft K*45 I K*45 E K*40 MouseRight+MouseLeft*30 K*90";
}
constexpr int kThrowLast = 400;
constexpr int kAimFrame = 300, kRestFrame = 399;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// The mean green excess (green over the mean of red and blue) of a box of the frame.
double GreenIn(const Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    double sum = 0;
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            const double r = (p >> 24) & 0xFF, g = (p >> 16) & 0xFF, b = (p >> 8) & 0xFF;
            sum += g - (r + b) / 2;
            ++n;
        }
    return n ? sum / double(n) : 0;
}

// The pixels of a box of the frame in his figure's pale, green-lit colour (the ground is a darker green).
size_t PaleIn(const Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            n += ((p >> 24) & 0xFF) > 150 && ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 150;
        }
    return n;
}

TEST(GameRunPlaygroundStick, TheBurningStickAimedAndLaunchedFliesAlongHisAimAndLandsAheadOfHim) {
    GameFolder folder;
    const std::vector<int> kept = {kAimFrame, 314, kRestFrame};
    const GameRun run = playground::Walk(folder, ThrowKeys(), kThrowLast, playground::FrameList(kept));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Light PgStickLight: lit", "Hero hand HLES: state 15 -> 10 (node 4301)",
         "Hero hand HLES: state 10 -> 11 (node 4303)", "Hero hand HLES: launched PgStick",
         "Inventory object PgStick: in \"OSTA\"", "Hero hand HLES: state 11 -> 12 (node 4304)",
         "Inventory object PgStick: stuck at"}))
        << Trace(run);
    // The throw is heard around him: its code is the hero's audio action as it starts, as far as its entry
    // carries (4 m).
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero hand HLES: state 10 -> 11 (node 4303)",
                           "Hero: audio action 24 sounds to 4.0 m", "Hero hand HLES: launched PgStick"}))
        << Trace(run);
    // Stored, the stick came to be drawn by its light: burning (in his hand, in flight, on the ground) it
    // is drawn in the first view only, out of the light views of the light it carries; burnt out, in
    // every view again.
    EXPECT_TRUE(
        run.LogHasInOrder({"Light PgStickLight: lit", "Light PgStickLight: PgStick is drawn in views 0x01",
                           "Hero hand HLES: launched PgStick", "Light PgStickLight: dark",
                           "Light PgStickLight: PgStick is drawn in views 0x1F"}))
        << Trace(run);

    Vec3 from, velocity, rest;
    float charge = -1;
    const long launched = LineOf(run, "Hero hand HLES: launched PgStick");
    // The stick is taped: it stays where it lands, stuck to the ground.
    const long rested = LineOf(run, "Inventory object PgStick: stuck at");
    ASSERT_GE(launched, 0) << Trace(run);
    ASSERT_GE(rested, 0) << Trace(run);
    const std::vector<std::string> lines = run.LogLines("");
    ASSERT_EQ(std::sscanf(lines[size_t(launched)].c_str() + lines[size_t(launched)].find("from"),
                          "from (%lf, %lf, %lf) at (%lf, %lf, %lf), charge %f", &from.x, &from.y, &from.z,
                          &velocity.x, &velocity.y, &velocity.z, &charge),
              7)
        << lines[size_t(launched)];
    ASSERT_EQ(std::sscanf(lines[size_t(rested)].c_str() + lines[size_t(rested)].find("stuck at"),
                          "stuck at (%lf, %lf, %lf)", &rest.x, &rest.y, &rest.z),
              3)
        << lines[size_t(rested)];
    // Still burning when it lies (its light goes off only as the run ends).
    EXPECT_GT(LineOf(run, "Light PgStickLight: dark", LineOf(run, "Light PgStickLight: lit")), rested)
        << Trace(run);
    // The speed is the charge's: the default power range 0-15 m/s; he aims level ahead (he faces +z).
    const double speed =
        std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    EXPECT_NEAR(speed, 15.0 * charge, 0.02);
    EXPECT_NEAR(charge, 0.5f, 0.05f) << "aiming level charges half";
    EXPECT_GT(velocity.z / speed, 0.95) << "not thrown ahead of him";
    // It lies on the ground ahead of the launch point, along the throw, at least as far as its flight
    // carried it before it first touched the ground.
    const Vec3 d{rest.x - from.x, 0, rest.z - from.z};
    const double along = std::sqrt(d.x * d.x + d.z * d.z);
    const double flight = velocity.z * std::sqrt(2 * from.y / 9.81);
    std::printf(
        "launched from (%.2f, %.2f, %.2f) at %.2f m/s (charge %.2f); at rest %.2f m on at (%.2f, %.2f, "
        "%.2f); the flight alone %.2f m\n",
        from.x, from.y, from.z, speed, charge, along, rest.x, rest.y, rest.z, flight);
    EXPECT_GT((d.x * velocity.x + d.z * velocity.z) / (along * std::hypot(velocity.x, velocity.z)), 0.9);
    EXPECT_GE(along, flight * 0.9);
    EXPECT_LT(along, 15.0);
    EXPECT_NEAR(rest.y, 0.0, 0.2);
    // It leaves from before his chest (his pelvis raised and moved ahead along the throw), not his feet.
    EXPECT_GT(from.y, 1.0) << "launched from below his hand";
    EXPECT_LT(from.y, 1.9) << "launched from above his head";

    // Its light leaves him: the ground at his feet is green while he aims with it and no longer once it
    // lies ahead of him, where the ground is green then.
    for (const int frame : kept)
        KeepShot(folder, frame, "stick throw " + std::to_string(frame));
    const Image aiming = Frame(folder, kAimFrame), resting = Frame(folder, kRestFrame);
    const double feetAiming = GreenIn(aiming, 240, 230, 400, 300),
                 feetResting = GreenIn(resting, 240, 230, 400, 300);
    const double aheadAiming = GreenIn(aiming, 260, 160, 380, 190),
                 aheadResting = GreenIn(resting, 260, 160, 380, 190);
    std::printf("green at his feet %.1f aiming, %.1f once it rests; ahead %.1f, %.1f\n", feetAiming,
                feetResting, aheadAiming, aheadResting);
    EXPECT_GT(feetAiming, feetResting + 10) << "his feet are not lit by the stick in his hand, or still lit";
}

// The launch view: in his first-person view (Tab) he holds the aim with the burning stick, and the launch
// hand's camera offset (0.45 right, 0.15 up, 0.9 back) takes the eye back over his right shoulder, so that
// his own figure comes into the view; the throw ends the view and the game camera follows him again. The
// same keys on a bank whose offset is zero keep the eye at his head: the two runs see the same before the
// aim and part while he aims.
std::string FirstPersonThrowKeys() {
    return "K*90 I K*20 A K*24 MouseLeft K*45 I K*45 E K*40 Tab K*30 MouseRight+MouseLeft*30 K*50";
}
constexpr int kFirstPersonFrame = 305, kLaunchViewFrame = 335, kFirstPersonLast = 380;

std::string NoLaunchOffsetManifest() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string offset = "[0.45, 0.15, -0.9]";
    int replaced = 0;
    for (size_t at = manifest.find(offset); at != std::string::npos; at = manifest.find(offset, at)) {
        manifest.replace(at, offset.size(), "[0, 0, 0]");
        ++replaced;
    }
    EXPECT_GE(replaced, 1) << "the stick hand's record has no camera offset";
    return manifest;
}

TEST(GameRunPlaygroundStick, AimedInTheFirstPersonViewTheStickTakesTheEyeBackOverHisShoulder) {
    GameFolder folder, level;
    ASSERT_EQ(level.BuildBank(NoLaunchOffsetManifest(), "zorva.bnk"), 0);
    const std::vector<int> kept = {kFirstPersonFrame, kLaunchViewFrame};
    auto a = std::async(std::launch::async, [&] {
        return playground::Walk(folder, FirstPersonThrowKeys(), kFirstPersonLast,
                                playground::FrameList(kept));
    });
    auto b = std::async(std::launch::async, [&] {
        return playground::Walk(level, FirstPersonThrowKeys(), kFirstPersonLast, playground::FrameList(kept));
    });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero hand HLES: launch view, camera offset (0.45, 0.15, -0.90)",
                                   "Hero hand HLES: state 15 -> 10 (node 4301)",
                                   "Hero hand HLES: launched PgStick", "Hero hand HLES: state 11 -> 12"}))
        << Trace(run);

    const std::vector<playground::View> views = playground::Views(run, kFirstPersonLast),
                                        bareViews = playground::Views(bare, kFirstPersonLast);
    const playground::View &before = views[kFirstPersonFrame], &bareBefore = bareViews[kFirstPersonFrame];
    const playground::View &aiming = views[kLaunchViewFrame], &bareAiming = bareViews[kLaunchViewFrame];
    ASSERT_TRUE(before.hasEye && bareBefore.hasEye && aiming.hasEye && bareAiming.hasEye);
    // In his first-person view before the aim both eyes are at his head, near each other.
    EXPECT_LT(std::hypot(before.eye[0] - bareBefore.eye[0], before.eye[2] - bareBefore.eye[2]), 0.05);
    // While he aims (facing +z, his right +x) the eye stands back and to his right of the head's.
    const double right = aiming.eye[0] - bareAiming.eye[0], up = aiming.eye[1] - bareAiming.eye[1],
                 ahead = aiming.eye[2] - bareAiming.eye[2];
    std::printf(
        "launch view eye (%.2f, %.2f, %.2f), at his head (%.2f, %.2f, %.2f): %.2f right, %.2f up, "
        "%.2f ahead\n",
        aiming.eye[0], aiming.eye[1], aiming.eye[2], bareAiming.eye[0], bareAiming.eye[1], bareAiming.eye[2],
        right, up, ahead);
    EXPECT_NEAR(right, 0.45, 0.1);
    EXPECT_NEAR(ahead, -0.9, 0.15);
    EXPECT_GT(up, 0.0);
    // Once the stick has flown the game camera follows him again, in both runs.
    EXPECT_TRUE(views[kFirstPersonLast].hasHero) << "the launch view is not given back";

    // What he sees: the same first-person frame before the aim; his own figure (the stick's green light on
    // his arm and shoulder) in the launch view's lower right, where the head's view has the ground.
    for (const int frame : kept) {
        KeepShot(folder, frame, "stick launch view " + std::to_string(frame));
        KeepShot(level, frame, "stick head view " + std::to_string(frame));
    }
    const Image launchView = Frame(folder, kLaunchViewFrame), headView = Frame(level, kLaunchViewFrame);
    const size_t differBefore =
        playground::Differing(Frame(folder, kFirstPersonFrame), Frame(level, kFirstPersonFrame));
    const size_t differAiming = playground::Differing(launchView, headView);
    const size_t figure = PaleIn(launchView, 460, 200, 640, 320),
                 ground = PaleIn(headView, 460, 200, 640, 320);
    std::printf("differing pixels %zu before the aim, %zu aiming; his pale figure lower right %zu, %zu\n",
                differBefore, differAiming, figure, ground);
    EXPECT_LT(differBefore, playground::kFeaturePixels);
    EXPECT_GT(differAiming, playground::kFeaturePixels * 20);
    EXPECT_GT(figure, playground::kFeaturePixels * 20) << "his figure is not in the launch view";
    EXPECT_LT(ground, playground::kFeaturePixels) << "his figure is in the head's view";
}

// The thrown stick flies the aimed arc: its hurled behaviour ("OALH") drives its body along
// p0 + v t + g t^2 / 2 from the launch point and velocity until it strikes the ground, then lets it fall free
// until it rests; the path the aim predicted lands where it strikes. In flight it is seen ahead of and above
// him against the sky-and-ground view, lit green by its own light; the camera follows it and comes back.
TEST(GameRunPlaygroundStick, TheThrownStickFliesTheAimedArcAndLandsWhereTheAimPredictedIt) {
    GameFolder folder;
    const std::vector<int> kept = {kAimFrame, 318, kRestFrame};
    const GameRun run = playground::Walk(folder, ThrowKeys(), kThrowLast, playground::FrameList(kept));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero hand HLES: launched PgStick", "Hero hand HLES: path preview lands at",
                           "Inventory object PgStick: in \"OALH\", body motion type 2",
                           "Inventory object PgStick: hurled, struck at",
                           "Inventory object PgStick: in \"OSTK\"", "Inventory object PgStick: stuck at"}))
        << Trace(run);

    const std::vector<std::string> lines = run.LogLines("");
    const long launched = LineOf(run, "Hero hand HLES: launched PgStick");
    const long predicted = LineOf(run, "Hero hand HLES: path preview lands at");
    const long struck = LineOf(run, "Inventory object PgStick: hurled, struck at");
    ASSERT_GE(launched, 0) << Trace(run);
    ASSERT_GE(predicted, 0) << Trace(run);
    ASSERT_GE(struck, 0) << Trace(run);
    Vec3 from, velocity, landing, hit;
    float charge = -1, landingTime = -1, hitTime = -1;
    const std::string& launch = lines[size_t(launched)];
    ASSERT_EQ(std::sscanf(launch.c_str() + launch.find("from"),
                          "from (%lf, %lf, %lf) at (%lf, %lf, %lf), charge %f", &from.x, &from.y, &from.z,
                          &velocity.x, &velocity.y, &velocity.z, &charge),
              7)
        << launch;
    const std::string& preview = lines[size_t(predicted)];
    ASSERT_EQ(std::sscanf(preview.c_str() + preview.find("lands at"), "lands at (%lf, %lf, %lf) after %f s",
                          &landing.x, &landing.y, &landing.z, &landingTime),
              4)
        << preview;
    const std::string& strike = lines[size_t(struck)];
    ASSERT_EQ(std::sscanf(strike.c_str() + strike.find("struck at"), "struck at (%lf, %lf, %lf) after %f s",
                          &hit.x, &hit.y, &hit.z, &hitTime),
              4)
        << strike;

    // Each frame of the flight the body is on the arc (within 5 cm), and the flight lasts some frames.
    int onArc = 0;
    double worst = 0;
    for (long i = launched; i < struck; ++i) {
        const std::string& line = lines[size_t(i)];
        const size_t at = line.find("PgStick: hurled ");
        if (at == std::string::npos || line.find("struck") != std::string::npos) continue;
        double t = 0;
        Vec3 p;
        ASSERT_EQ(
            std::sscanf(line.c_str() + at, "PgStick: hurled %lf s at (%lf, %lf, %lf)", &t, &p.x, &p.y, &p.z),
            4)
            << line;
        if (t <= 0) continue;
        const Vec3 arc{from.x + velocity.x * t, from.y + velocity.y * t - 0.5 * 9.81 * t * t,
                       from.z + velocity.z * t};
        const double off = std::sqrt((p.x - arc.x) * (p.x - arc.x) + (p.y - arc.y) * (p.y - arc.y) +
                                     (p.z - arc.z) * (p.z - arc.z));
        worst = std::max(worst, off);
        EXPECT_LT(off, 0.05) << line;
        ++onArc;
    }
    std::printf(
        "launched from (%.2f, %.2f, %.2f) at (%.2f, %.2f, %.2f); %d flight frames on the arc, worst %.3f m;"
        " predicted landing (%.2f, %.2f, %.2f) after %.2f s, struck (%.2f, %.2f, %.2f) after %.2f s\n",
        from.x, from.y, from.z, velocity.x, velocity.y, velocity.z, onArc, worst, landing.x, landing.y,
        landing.z, landingTime, hit.x, hit.y, hit.z, hitTime);
    EXPECT_GE(onArc, 10) << Trace(run);
    // It strikes the ground where the arc meets it, and where the aim predicted it.
    const double fall = std::sqrt(2 * from.y / 9.81);
    EXPECT_NEAR(hitTime, fall, 0.05);
    EXPECT_NEAR(hit.y, 0.0, 0.1);
    EXPECT_LT(std::hypot(landing.x - hit.x, landing.z - hit.z), 0.5) << "the preview missed the landing";
    EXPECT_NEAR(landingTime, hitTime, 0.1);

    // Once it has left his hand the camera follows it: it closes in behind him while the stick flies and
    // lies, and is back where he aimed from once the follow has ended.
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero hand HLES: launched PgStick", "Hero hand HLES: the camera follows PgStick"}))
        << Trace(run);
    const std::vector<playground::View> views = playground::Views(run, kThrowLast);
    const auto behind = [&](int frame) {
        const playground::View& v = views[size_t(frame)];
        EXPECT_TRUE(v.hasEye && v.hasHero) << frame;
        return std::hypot(v.eye[0] - v.hero[0], v.eye[2] - v.hero[2]);
    };
    const double aimed = behind(kAimFrame), following = behind(330), after = behind(kRestFrame);
    std::printf("the eye %.2f m behind him aiming, %.2f following the stick, %.2f once it rests\n", aimed,
                following, after);
    EXPECT_LT(following, aimed - 1.0) << "the camera does not follow the thrown stick";
    EXPECT_NEAR(after, aimed, 0.1) << "the camera is not given back";

    // In flight (frame 318) the lit stick is up ahead of him in the view, and gone from there once it rests.
    for (const int frame : kept)
        KeepShot(folder, frame, "stick arc " + std::to_string(frame));
    const Image flying = Frame(folder, 318), resting = Frame(folder, kRestFrame);
    // Flying just ahead of and above him it lights his figure green; lying 8 m on it no longer does.
    const double figureFlying = GreenIn(flying, 280, 160, 360, 250),
                 figureResting = GreenIn(resting, 280, 160, 360, 250);
    std::printf("green on his figure %.1f while it flies, %.1f once it rests\n", figureFlying, figureResting);
    EXPECT_GT(figureFlying, figureResting + 5) << "the flying stick is not near him";
}

}  // namespace
}  // namespace zorva::test::playground_stick
namespace zorva::test::playground_stick {
namespace {

// The pixels of the frame in the preview's own yellow (strong red and green, little blue: the demo's ribbon
// runs from yellow to orange, its marker orange and yellow, added to the ground's green) that were not so
// bright in `before`. The white cursor is not counted.
struct PreviewPixels {
    size_t count = 0;
    uint32_t left = ~0u, right = 0, top = ~0u, bottom = 0;
    uint32_t lowestX = 0;  // where the lowest of them is: the landing end of the path
};
PreviewPixels FindPreview(const Image& image, const Image& before) {
    PreviewPixels found;
    // The rows between the HUD's yellow frame lines.
    for (uint32_t y = 60; y < 310 && y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y), q = before.At(x, y);
            const int r = (p >> 24) & 0xFF, g = (p >> 16) & 0xFF, b = (p >> 8) & 0xFF;
            const int was = int((q >> 24) & 0xFF) + int((q >> 16) & 0xFF) + int((q >> 8) & 0xFF);
            if (!(r > 220 && g > 180 && b < 150 && r - b > 90 && r + g + b > was + 30)) continue;
            ++found.count;
            found.left = std::min(found.left, x);
            found.right = std::max(found.right, x);
            found.top = std::min(found.top, y);
            if (y >= found.bottom) found.lowestX = x;
            found.bottom = std::max(found.bottom, y);
        }
    return found;
}

size_t PreviewIn(const Image& image, const Image& before, uint32_t x0, uint32_t y0, uint32_t x1,
                 uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t p = image.At(x, y), q = before.At(x, y);
            const int r = (p >> 24) & 0xFF, g = (p >> 16) & 0xFF, b = (p >> 8) & 0xFF;
            const int was = int((q >> 24) & 0xFF) + int((q >> 16) & 0xFF) + int((q >> 8) & 0xFF);
            n += r > 220 && g > 180 && b < 150 && r - b > 90 && r + g + b > was + 30;
        }
    return n;
}

// The throw's preview as he sees it over his shoulder in the launch view: while he aims, a warm band arcs
// from his hand down to the ground ahead, where the ring of the landing marker lies around its end; before
// the aim and once the stick has left his hand, none of it is drawn.
TEST(GameRunPlaygroundStick, WhileHeAimsTheThrowsPathAndLandingAreDrawnAndGoneOnceItLies) {
    GameFolder folder;
    // In the game view before the aim, in the launch view before and while he aims, in flight, at rest.
    constexpr int kGameView = 262, kBefore = 305, kAfter = 379;
    const std::vector<int> aiming = {325, 335};
    const std::vector<int> kept = {kGameView, kBefore, aiming[0], aiming[1], 345, kAfter};
    const GameRun run =
        playground::Walk(folder, FirstPersonThrowKeys(), kAfter + 1, playground::FrameList(kept));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero hand HLES: launched PgStick", "Hero hand HLES: path preview lands at",
                           "Inventory object PgStick: hurled, struck at"}))
        << Trace(run);
    for (const int frame : kept)
        KeepShot(folder, frame, "stick preview " + std::to_string(frame));
    const Image before = Frame(folder, kBefore);
    for (const int frame : aiming) {
        const Image image = Frame(folder, frame);
        const PreviewPixels path = FindPreview(image, before);
        std::printf("frame %d: %zu preview pixels in x %u-%u, y %u-%u, the lowest at x %u\n", frame,
                    path.count, path.left, path.right, path.top, path.bottom, path.lowestX);
        ASSERT_GT(path.count, 100u) << "no path drawn while he aims, frame " << frame;
        // A path, not a spot: it runs across the view and falls to the ground below where it leaves.
        EXPECT_GT(path.right - path.left, 60u) << frame;
        EXPECT_GT(path.bottom - path.top, 25u) << frame;
        // It lands ahead of him, left of his hand on the right of the view, and the marker's ring spreads
        // around the landing point on both sides of it.
        EXPECT_LT(path.lowestX, path.right - 40) << frame;
        const uint32_t x = path.lowestX, y = path.bottom;
        EXPECT_GT(PreviewIn(image, before, x > 40 ? x - 40 : 0, y > 15 ? y - 15 : 0, x, y + 1), 10u) << frame;
        EXPECT_GT(PreviewIn(image, before, x + 1, y > 15 ? y - 15 : 0, x + 40, y + 1), 10u) << frame;
    }
    // Once it lies there is no preview (in flight the rest of its path is shown): nothing of its yellow in
    // the view, as before he aimed.
    const Image black{before.width, before.height, std::vector<uint8_t>(before.rgba.size(), 0)};
    for (const int frame : {kGameView, kAfter})
        EXPECT_LT(FindPreview(Frame(folder, frame), black).count, 5u) << "a preview drawn at frame " << frame;
}

}  // namespace
}  // namespace zorva::test::playground_stick
namespace zorva::test::playground_stick {
namespace {

// The aimed throw locks on: with the burning stick in his left hand he walks to the shooting station, goes
// into his first-person view and aims at the board: its hot point, 0.65 m above the board's middle, lies
// within the lock's reach of the free arc, so the throw locks on it and the stick homes onto it, striking
// the board there. The same walk on a bank whose stick hand does not lock throws the free arc, which
// strikes the board low, well off the point.
std::string LockKeys() {
    return "K*90 I K*20 A K*24 MouseLeft K*45 I K*45 E K*40 W+D*42 W*230 K*30 Tab K*30 "
           "MouseRight+MouseLeft*30 K*60";
}
constexpr int kLockLast = 700, kLockAimFrame = 640;

std::string NoLockManifest() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string lock = R"({"name": "LockBallisticData")";
    const size_t at = manifest.find(lock);
    EXPECT_NE(at, std::string::npos) << "the stick hand has no lock data";
    if (at != std::string::npos)
        manifest.insert(at, R"({"name": "UseLock", "type": "BOOL", "value": false}, )");
    return manifest;
}

struct Strike {
    bool found = false;
    Vec3 at;
};
// Where the flight ended: the strike its path cast found, or, for a contact the body met, its last place in
// flight before it left "OALH".
Strike StruckAt(const GameRun& run) {
    Strike s;
    const long flying = LineOf(run, "Inventory object PgStick: in \"OALH\"");
    if (flying < 0) return s;
    const std::vector<std::string> lines = run.LogLines("");
    for (size_t i = size_t(flying) + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        float t = 0;
        if (line.find("PgStick: hurled, struck at") != std::string::npos) {
            s.found = std::sscanf(line.c_str() + line.find("struck at"), "struck at (%lf, %lf, %lf)", &s.at.x,
                                  &s.at.y, &s.at.z) == 3;
            return s;
        }
        if (line.find("Inventory object PgStick: in ") != std::string::npos) return s;
        const size_t at = line.find("PgStick: hurled ");
        if (at != std::string::npos)
            s.found = std::sscanf(line.c_str() + at, "PgStick: hurled %f s at (%lf, %lf, %lf)", &t, &s.at.x,
                                  &s.at.y, &s.at.z) == 4;
    }
    return s;
}

TEST(GameRunPlaygroundStick, AimedAtTheShootingBoardTheThrowLocksOnItsHotPointAndTheStickStrikesThere) {
    GameFolder folder, free;
    ASSERT_EQ(free.BuildBank(NoLockManifest(), "zorva.bnk"), 0);
    const std::vector<int> kept = {kLockAimFrame};
    auto a = std::async(std::launch::async, [&] {
        return playground::Walk(folder, LockKeys(), kLockLast, playground::FrameList(kept));
    });
    auto b = std::async(std::launch::async, [&] {
        return playground::Walk(free, LockKeys(), kLockLast, playground::FrameList(kept));
    });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero hand HLES: state 15 -> 10", "Hero hand HLES: throw locked on PgShootBoard",
                           "Hero hand HLES: launched PgStick", "Inventory object PgStick: in \"OALH\"",
                           "Inventory object PgStick: in \"OSTK\""}))
        << Trace(run);
    EXPECT_FALSE(bare.LogHas("throw locked on")) << Trace(bare);

    const long locked = LineOf(run, "Hero hand HLES: throw locked on PgShootBoard");
    ASSERT_GE(locked, 0) << Trace(run);
    const std::string line = run.LogLines("")[size_t(locked)];
    Vec3 point;
    float arc = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find(" at ("), " at (%lf, %lf, %lf), arc %f s", &point.x,
                          &point.y, &point.z, &arc),
              4)
        << line;
    const Strike lockedStrike = StruckAt(run), freeStrike = StruckAt(bare);
    ASSERT_TRUE(lockedStrike.found) << Trace(run);
    ASSERT_TRUE(freeStrike.found) << Trace(bare);
    const auto off = [&point](const Vec3& p) {
        return std::sqrt((p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y) +
                         (p.z - point.z) * (p.z - point.z));
    };
    std::printf(
        "locked on (%.2f, %.2f, %.2f), arc %.2f s; struck (%.2f, %.2f, %.2f) %.2f m off it; "
        "the free throw struck (%.2f, %.2f, %.2f) %.2f m off it\n",
        point.x, point.y, point.z, arc, lockedStrike.at.x, lockedStrike.at.y, lockedStrike.at.z,
        off(lockedStrike.at), freeStrike.at.x, freeStrike.at.y, freeStrike.at.z, off(freeStrike.at));
    // The hot point stands 1.55 m up, over the board at the station.
    EXPECT_NEAR(point.x, 184.78, 0.1);
    EXPECT_NEAR(point.y, 1.55, 0.1);
    EXPECT_NEAR(point.z, 175.86, 0.1);
    EXPECT_LT(off(lockedStrike.at), 0.5) << "the locked throw missed the point";
    EXPECT_GT(off(freeStrike.at), 0.5) << "the free throw would have met it anyway";
    EXPECT_GT(lockedStrike.at.y, freeStrike.at.y + 0.4) << "the locked stick does not strike higher";

    // While he aims, the drawn path is the locked arc: it ends at the board, higher than the free one.
    KeepShot(folder, kLockAimFrame, "stick lock aim");
    KeepShot(free, kLockAimFrame, "stick free aim");
    // The board stands in the view's middle, its upper half at rows 140-215: the locked path and its ring
    // are drawn there, the free path only below it.
    const auto yellowHigh = [](const Image& image) {
        size_t n = 0;
        for (uint32_t y = 140; y < 215 && y < image.height; ++y)
            for (uint32_t x = 300; x < 410 && x < image.width; ++x) {
                const uint32_t p = image.At(x, y);
                n += ((p >> 24) & 0xFF) > 200 && ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 140;
            }
        return n;
    };
    const size_t lockedHigh = yellowHigh(Frame(folder, kLockAimFrame)),
                 freeHigh = yellowHigh(Frame(free, kLockAimFrame));
    std::printf("yellow path pixels over the board's upper half: %zu locked, %zu free\n", lockedHigh,
                freeHigh);
    EXPECT_GT(lockedHigh, playground::kFeaturePixels * 4) << "the locked path is not drawn up to the point";
    EXPECT_LT(freeHigh, playground::kFeaturePixels) << "the free path is drawn up there";
}

// The demo's stick is taped: the same throw at the shooting board, then 4 s more. Without its tape (a
// crafted bank) the stick falls off the board to the ground.
std::string UntapedManifest() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string taped = R"({"name": "Objectlags", "type": "UINT32", "array": true, "values": [16]})";
    const size_t at = manifest.find(taped);
    EXPECT_NE(at, std::string::npos) << "the demo's stick is not taped";
    if (at != std::string::npos)
        manifest.replace(at, taped.size(),
                         R"({"name": "Objectlags", "type": "UINT32", "array": true, "values": [0]})");
    return manifest;
}
constexpr int kStuckLast = kLockLast + 120, kStuckFrame = kLockLast + 45;

bool ReadPoint(const std::string& line, const char* after, Vec3& p) {
    const size_t at = line.find(after);
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at + std::strlen(after), " (%lf, %lf, %lf)", &p.x, &p.y, &p.z) == 3;
}
double Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(GameRunPlaygroundStick, TheTapedStickThrownAtTheShootingBoardStaysOnItWhileAnUntapedOneFallsOff) {
    GameFolder taped, untaped;
    ASSERT_EQ(untaped.BuildBank(UntapedManifest(), "zorva.bnk"), 0);
    // The lock's keys, then a step aside, so that he does not stand between the eye and the board.
    const std::string keys = LockKeys() + " A*30 K*90";
    const std::vector<int> kept = {kStuckFrame};
    auto a = std::async(std::launch::async, [&] {
        return playground::Walk(taped, keys, kStuckLast, playground::FrameList(kept));
    });
    auto b = std::async(std::launch::async, [&] {
        return playground::Walk(untaped, keys, kStuckLast, playground::FrameList(kept));
    });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder(
        {"Hero hand HLES: launched PgStick", "Inventory object PgStick: in \"OALH\"",
         "Inventory object PgStick: sticks to PgShootBoard at", "Inventory object PgStick: in \"OSTK\"",
         "Inventory object PgStick: stuck at", "Inventory object PgStick: no longer stuck (its time is up)",
         "Inventory object PgStick: in \"OSTA\""}))
        << Trace(run);
    const std::vector<std::string> lines = run.LogLines("");
    const std::vector<int> frames = FrameOfLines(run);
    const long struckLine = LineOf(run, "Inventory object PgStick: sticks to PgShootBoard at");
    const long stuckLine = LineOf(run, "Inventory object PgStick: stuck at", struckLine);
    const long freedLine = LineOf(run, "Inventory object PgStick: no longer stuck", stuckLine);
    ASSERT_GE(freedLine, 0) << Trace(run);
    Vec3 struck, stuck, freed;
    ASSERT_TRUE(ReadPoint(lines[size_t(struckLine)], "PgShootBoard at", struck));
    ASSERT_TRUE(ReadPoint(lines[size_t(stuckLine)], "stuck at", stuck));
    ASSERT_TRUE(ReadPoint(lines[size_t(freedLine)], "(its time is up) at", freed));
    const int heldFrames = frames[size_t(freedLine)] - frames[size_t(stuckLine)];
    std::printf(
        "struck (%.2f, %.2f, %.2f); stuck at (%.3f, %.3f, %.3f) from frame %d; let go %d frames later at "
        "(%.3f, %.3f, %.3f)\n",
        struck.x, struck.y, struck.z, stuck.x, stuck.y, stuck.z, frames[size_t(stuckLine)], heldFrames,
        freed.x, freed.y, freed.z);
    // It hangs where it struck, high on the board, and is held there unmoved for the 3 s of its tape.
    EXPECT_LT(Distance(stuck, struck), 0.3) << "it is not held where it struck";
    EXPECT_GT(stuck.y, 1.0) << "it is not up on the board";
    EXPECT_GE(heldFrames, 85) << "held less than 3 s";
    EXPECT_LT(Distance(stuck, freed), 0.01) << "it moved while stuck to a board that stood still";
    ASSERT_LT(frames[size_t(stuckLine)], kStuckFrame) << "the kept frame is not while it is stuck";
    ASSERT_GT(frames[size_t(freedLine)], kStuckFrame);
    // Let go, it falls to the ground and comes to rest below the board.
    const long rested = LineOf(run, "Inventory object PgStick: at rest at", freedLine);
    ASSERT_GE(rested, 0) << Trace(run);
    Vec3 rest;
    ASSERT_TRUE(ReadPoint(lines[size_t(rested)], "at rest at", rest));
    EXPECT_LT(rest.y, 0.4) << "it did not fall once let go";

    // Untaped, the same throw strikes the board and falls from it at once, never stuck.
    EXPECT_FALSE(bare.LogHas("OSTK")) << Trace(bare);
    ASSERT_TRUE(
        bare.LogHasInOrder({"Inventory object PgStick: in \"OALH\"", "Inventory object PgStick: in \"OSTA\"",
                            "Inventory object PgStick: at rest at"}))
        << Trace(bare);
    Vec3 bareRest;
    ASSERT_TRUE(ReadPoint(bare.LogLines("")[size_t(LineOf(bare, "Inventory object PgStick: at rest at"))],
                          "at rest at", bareRest));
    EXPECT_LT(bareRest.y, 0.4) << "the untaped stick stayed up";

    // On the screen (he has stepped aside; the stick itself is a few pixels at this distance and its light
    // has burnt out): the board it hangs on still stands, where the untaped stick flew on into the board and
    // knocked it over.
    KeepShot(taped, kStuckFrame, "stick stuck on the board");
    KeepShot(untaped, kStuckFrame, "untaped stick knocked the board over");
    const auto whiteIn = [](const Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        size_t n = 0;
        for (uint32_t y = y0; y < y1 && y < image.height; ++y)
            for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
                const uint32_t p = image.At(x, y);
                const int r = int((p >> 24) & 0xFF), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
                n += std::min({r, g, b}) > 180 && std::abs(r - b) < 25;
            }
        return n;
    };
    const Image stuckImage = Frame(taped, kStuckFrame), fallenImage = Frame(untaped, kStuckFrame);
    const size_t board = whiteIn(stuckImage, 385, 145, 435, 230),
                 fallenBoard = whiteIn(fallenImage, 385, 145, 435, 230);
    std::printf(
        "white of the board: %zu px with the stick stuck on it, %zu px knocked over by the untaped one\n",
        board, fallenBoard);
    EXPECT_GT(board, 2 * fallenBoard) << "the board does not stand with the stick on it";
}

}  // namespace
}  // namespace zorva::test::playground_stick
