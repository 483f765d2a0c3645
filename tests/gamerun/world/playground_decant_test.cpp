// The Playground's decant station, as a player takes it: from the start the hero turns towards the
// west-north-west and walks to the marker of the entry of content/layout/demo_layout.json whose "station"
// says "walk": "decant" (PgDecantClip, a clip of four bullets, and PgDecantPistol beside it), typed key by
// key at a fixed frame rate on the OpenGL device. E takes the clip into a pocket, E again the pistol (six
// bullets of twelve); I opens the inventory, the right mouse button takes the clip as the pair's first
// object, D goes to the pistol and the right button again combines them: the decant screen stands over the
// open inventory; S takes one bullet back from the four, the left mouse button pours three into the pistol
// and the screen goes; I closes the inventory. A walk with the same keys on the layout without the clip
// (the first E then takes the pistol, and nothing combines) shows no screen at any of the same frames.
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
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_decant {
namespace {

using playground::Frame;
using playground::Layout;

// Forward for 10 frames, forward with the right key for 19 frames (he turns some 60 degrees right, towards
// the west-north-west), forward to the marker, where he stops 0.6 m behind the clip. E, E; I, then on the
// open inventory INV_LEFT ("A") to the clip, the right button, INV_RIGHT ("D") to the pistol, the right
// button; INV_DOWN ("S") and INV_SELECT (the left button) on the screen; I. K (no binding) waits.
constexpr const char* kKeys =
    "W*10 W+D*19 W*31 K*34 E K*40 E K*40 I K*30 A K*15 MouseRight K*20 D K*15 MouseRight K*50 S K*25 "
    "MouseLeft K*50 I K*30";
constexpr int kLastFrame = 470;
// The inventory open before the combination; the screen open (its first frames, and after S); after the
// decant, the inventory still open; after the close.
constexpr int kOpenFrame = 240, kScreenFrame = 300, kChosenFrame = 345, kPouredFrame = 395,
              kClosedFrame = 465;

std::string Trace(const GameRun& run) {
    std::string text;
    for (const char* part : {"Inventory", "FSCommand", "ERROR", "HMOV: at"})
        text += JoinLines(run.LogLines(part));
    return text;
}

// The frames' violet panel share in the middle, as text for a failure.
std::string Shares(const GameFolder& folder, const std::vector<int>& frames) {
    std::string text;
    for (int f : frames) {
        char share[40];
        std::snprintf(share, sizeof share, "%d:%.3f ", f, playground::DecantPanelInMiddle(Frame(folder, f)));
        text += share;
    }
    return text;
}

TEST(GameRunPlaygroundDecant, TheClipAndThePistolOfTheStationOpenTheDecantScreenOverTheInventory) {
    const JsonValue layout = Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "decant");
    ASSERT_EQ(stations.size(), 1u);
    const playground::Station& station = stations[0];
    ASSERT_EQ(station.name, "decant");

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, "PgDecantClip")),
              0);
    for (GameFolder* folder : {&full, &bare}) {
        folder->SetIni("Debug", "LogInventoryMenu", "1");
        folder->SetIni("Debug", "LogInventorySelection", "1");
        folder->SetIni("Flash", "DebugLogFsCommands", "1");
    }
    const std::vector<int> frames = {kOpenFrame, kScreenFrame, kChosenFrame, kPouredFrame, kClosedFrame};
    const std::string kept = playground::FrameList(frames);
    auto fullRun =
        std::async(std::launch::async, [&] { return playground::Walk(full, kKeys, kLastFrame, kept); });
    auto bareRun =
        std::async(std::launch::async, [&] { return playground::Walk(bare, kKeys, kLastFrame, kept); });
    const GameRun run = fullRun.get(), without = bareRun.get();
    for (const GameRun* r : {&run, &without})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // He took the clip and the pistol standing at the marker.
    const std::vector<std::string> at = without.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << Trace(without);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.front().c_str(), "Hero HMOV: at (%f, %f, %f)", &x, &y, &z), 3) << at.front();
    EXPECT_LT(std::hypot(x - station.x, z - station.z), 0.4f) << at.front();

    // The clip goes into a pocket of its own before the pistol, the pair asks for the bullet decant, the
    // screen opens on the clip's charger, and the three chosen bullets go into the pistol.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory: pocket 0 <- PgDecantClip (slot 1)", "Inventory: pocket 9 <- PgDecantPistol (slot 4)",
         "Inventory menu: inventory on /",
         "Hero inventory: PgDecantClip with PgDecantPistol asks for request 2 (amount 4 of 4)",
         "FSCommand \"decastop\"", "Inventory menu: /:nb_decant = 3",
         "Hero inventory: PgDecantClip combined with PgDecantPistol on request 2 (amount 3): done",
         "FSCommand \"end_deca\"", "Inventory menu: pocket 9: d_eagle (9 units)",
         "Inventory menu: inventory_out on clip_general"}))
        << Trace(run);
    // Poured, the charger's decant marker runs until it arrives, before the screen goes.
    EXPECT_TRUE(run.LogHasInOrder(
        {"FSCommand \"end_deca\"",
         "Inventory menu: out on clip_general/ecran_combinaison/decant/what_from/charger/indic/indic/end",
         "FSCommand \"fadecart\""}))
        << Trace(run);
    // The clip, which the movie has no picture for, is named in the closing lines by itself.
    EXPECT_TRUE(run.LogHas("Inventory menu: pocket 0: PgDecantClip, no item clip (1 units)")) << Trace(run);
    EXPECT_TRUE(without.LogHas("Inventory: pocket 9 <- PgDecantPistol (slot 4)")) << Trace(without);
    EXPECT_FALSE(without.LogHas("FSCommand \"decastop\"")) << Trace(without);

    for (int f : frames) {
        playground::KeepShot(full, f, "decant-" + std::to_string(f));
        playground::KeepShot(bare, f, "decant-without-clip-" + std::to_string(f));
    }
    const std::string shares = "with the clip " + Shares(full, frames) + "; without " + Shares(bare, frames);
    std::printf("decant station: the violet panel in the middle by frame, %s\n", shares.c_str());
    // The open inventory shows no screen before the combination, in either walk.
    EXPECT_LT(playground::DecantPanelInMiddle(Frame(full, kOpenFrame)), 0.01) << shares;
    // The screen stands over the inventory while the bullets are chosen; without the clip it never opens.
    for (int f : {kScreenFrame, kChosenFrame}) {
        EXPECT_GT(playground::DecantPanelInMiddle(Frame(full, f)), 0.3) << f << ": " << shares;
        EXPECT_LT(playground::DecantPanelInMiddle(Frame(bare, f)), 0.01) << f << ": " << shares;
    }
    // After S the chosen slots light up yellow; on the screen's first frames none does.
    EXPECT_EQ(playground::ChosenSlotsYellow(Frame(full, kScreenFrame)), 0u) << "slots chosen before any key";
    EXPECT_GT(playground::ChosenSlotsYellow(Frame(full, kChosenFrame)), 100u) << "no chosen slot lights up";
    // Poured, the screen is gone from the open inventory, and from the game's view after the close.
    for (int f : {kPouredFrame, kClosedFrame})
        EXPECT_LT(playground::DecantPanelInMiddle(Frame(full, f)), 0.01) << f << ": " << shares;
}

}  // namespace
}  // namespace zorva::test::playground_decant

namespace zorva::test::playground_decant {
namespace {

// The same walk to the marker and E, E there; then A walks him on to the right, 1.3 m, to the two bottles:
// E takes the part-filled flask (three units of ten) into pocket 7, E the full bottle into pocket 8 (the
// Playground's stick lies in 6). I opens the inventory on the pistol; A, A, A, A go to the clip, the stick,
// the flask and the bottle, the right button takes the
// bottle as the pair's first object, D goes back to the flask and the right button combines them: the
// liquid decant screen opens on the seven units the flask has room for; S takes one back, the left button
// pours six, and I closes the inventory. The walk on the layout without the flask combines nothing: it
// throws the bottle instead (kBottleThrowKeys).
constexpr const char* kBottleKeys =
    "W*10 W+D*19 W*31 K*34 E K*40 E K*40 A*14 K*30 E K*40 E K*40 I K*30 A K*15 A K*15 A K*15 A K*15 "
    "MouseRight K*20 "
    "D K*15 "
    "MouseRight K*50 S K*25 MouseLeft K*60 I K*30";
constexpr int kBottleLastFrame = 621;
// Without the flask the same walk and E take the bottle alone; I opens the inventory on the pistol, A, A,
// A go to the clip, the stick and the bottle, the left button equips it and I closes the inventory. He
// holds the aim (the right button) and, still aiming, clicks the launch (the left one): the bottle hand
// aims, launches and recovers, and the bottle flies ahead of him.
constexpr const char* kBottleThrowKeys =
    "W*10 W+D*19 W*31 K*34 E K*40 E K*40 A*14 K*30 E K*40 E K*40 I K*30 A K*15 A K*15 A K*15 "
    "MouseLeft K*45 I K*45 MouseRight+MouseLeft*30 K*110";

std::string ThrowTrace(const GameRun& run) {
    std::string text;
    for (const char* part : {"Hero hand", "PgDecantBottle", "ERROR"})
        text += JoinLines(run.LogLines(part));
    return text;
}

// What the log says of a launch: its origin, velocity and charge, and where the object came to rest.
struct ThrowSeen {
    bool ok = false;
    double from[3] = {0, 0, 0}, velocity[3] = {0, 0, 0}, rest[3] = {0, 0, 0};
    double charge = 0, speed = 0, along = 0, flight = 0, cosine = 0, restY = 0;
};

ThrowSeen ReadThrow(const GameRun& run, const std::string& hand, const std::string& object) {
    ThrowSeen seen;
    const long launched = LineOf(run, "Hero hand " + hand + ": launched " + object);
    const long rested = LineOf(run, "Inventory object " + object + ": at rest at");
    if (launched < 0 || rested < 0) return seen;
    const std::vector<std::string> lines = run.LogLines("");
    const std::string& l = lines[size_t(launched)];
    const std::string& r = lines[size_t(rested)];
    if (std::sscanf(l.c_str() + l.find("from"), "from (%lf, %lf, %lf) at (%lf, %lf, %lf), charge %lf",
                    &seen.from[0], &seen.from[1], &seen.from[2], &seen.velocity[0], &seen.velocity[1],
                    &seen.velocity[2], &seen.charge) != 7 ||
        std::sscanf(r.c_str() + r.find("at rest at"), "at rest at (%lf, %lf, %lf)", &seen.rest[0],
                    &seen.rest[1], &seen.rest[2]) != 3)
        return seen;
    const double* v = seen.velocity;
    seen.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double dx = seen.rest[0] - seen.from[0], dz = seen.rest[2] - seen.from[2];
    seen.along = std::hypot(dx, dz);
    const double horizontal = std::hypot(v[0], v[2]);
    seen.flight = horizontal * std::sqrt(2 * seen.from[1] / 9.81);
    seen.cosine = seen.along > 0 && horizontal > 0 ? (dx * v[0] + dz * v[2]) / (seen.along * horizontal) : 0;
    seen.restY = seen.rest[1];
    seen.ok = true;
    return seen;
}

TEST(GameRunPlaygroundDecant, TheTwoBottlesOfTheStationOpenTheLiquidDecantScreenAndPourIntoTheFlask) {
    const JsonValue layout = Layout();
    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, "PgDecantFlask")),
              0);
    for (GameFolder* folder : {&full, &bare}) {
        folder->SetIni("Debug", "LogInventoryMenu", "1");
        folder->SetIni("Debug", "LogInventorySelection", "1");
        folder->SetIni("Flash", "DebugLogFsCommands", "1");
    }
    // The inventory open before the combination; the screen (its first frames, and after S); poured, the
    // inventory still open; after the close.
    constexpr int kOpen = 400, kScreen = 496, kChosen = 536, kPoured = 588, kClosed = 616;
    // While the marker runs, between the pour and the screen's close (one of them after its arrival).
    const std::vector<int> markerFrames = {556, 560, 564, 568, 572, 576, 580};
    std::vector<int> frames = {kOpen, kScreen, kChosen, kPoured, kClosed};
    frames.insert(frames.end(), markerFrames.begin(), markerFrames.end());
    const std::string kept = playground::FrameList(frames);
    // The bare walk's bottle: aimed, in flight, lying.
    constexpr int kAimed = 520, kFlying = 536, kLying = 616;
    // It is read at the full walk's frames as well, for its screen.
    std::vector<int> bareFrames = frames;
    for (int f : {kAimed, kFlying, kLying})
        if (std::find(bareFrames.begin(), bareFrames.end(), f) == bareFrames.end()) bareFrames.push_back(f);
    std::sort(bareFrames.begin(), bareFrames.end());
    const std::string bareKept = playground::FrameList(bareFrames);
    auto fullRun = std::async(std::launch::async,
                              [&] { return playground::Walk(full, kBottleKeys, kBottleLastFrame, kept); });
    bare.SetIni("Debug", "LogHeroStates", "1");
    auto bareRun = std::async(std::launch::async, [&] {
        return playground::Walk(bare, kBottleThrowKeys, kBottleLastFrame, bareKept);
    });
    const GameRun run = fullRun.get(), without = bareRun.get();
    for (const GameRun* r : {&run, &without})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // Both bottles go into pockets of their own; the pair asks for the liquid decant on the flask's room
    // (seven of the bottle's ten), the screen opens on it, and the six chosen units move: the flask holds
    // nine at the close, the bottle four.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory: pocket 7 <- PgDecantFlask (slot 2)", "Inventory: pocket 8 <- PgDecantBottle (slot 2)",
         "Hero inventory: PgDecantBottle with PgDecantFlask asks for request 1 (amount 7 of 7)",
         "Inventory menu: /:liquid_possible = 7", "Inventory menu: /:choice_combinaison = decant_liquids",
         "Inventory menu: /:nb_decant = 6",
         "Hero inventory: PgDecantBottle combined with PgDecantFlask on request 1 (amount 6): done",
         "Inventory menu: pocket 7: p_bottle (9 units)", "Inventory menu: pocket 8: p_bottle (4 units)",
         "Inventory menu: inventory_out on clip_general"}))
        << Trace(run);
    EXPECT_TRUE(run.LogHas("FSCommand \"decastop\"")) << Trace(run);
    // The full bottle's stored state has an inventory model of its own: the cursor on its pocket shows it
    // there, the close hides it.
    // It has two: the full bottle's, and a box half as tall for a bottle that holds less than its ten units.
    EXPECT_TRUE(run.LogHas("Inventory object PgDecantBottle: 2 inventory display instances made"))
        << Trace(run);
    // Full, it rests at its pocket as the crate box of its bounds; poured, the half-height box stands there
    // instead, while the inventory is still open.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory object PgDecantBottle: shows inventory model 424F444D",
         "Hero inventory: PgDecantBottle combined with PgDecantFlask on request 1 (amount 6): done",
         "Inventory object PgDecantBottle: shows inventory model 434F4E4D", "Inventory menu: inventory_out"}))
        << Trace(run);
    EXPECT_FALSE(
        run.LogHasInOrder({"Inventory object PgDecantBottle: shows inventory model 434F4E4D",
                           "Hero inventory: PgDecantBottle combined with PgDecantFlask on request 1"}))
        << "the less-than-full model showed before the pour: " << Trace(run);
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 8 <- PgDecantBottle (slot 2)",
                                   "Hero inventory: pocket 8 shows PgDecantBottle's inventory model at (",
                                   "Hero inventory: PgDecantBottle's inventory model hidden"}))
        << Trace(run);
    // Without the flask the bottle is taken all the same, and nothing asks for a decant.
    EXPECT_TRUE(without.LogHas("<- PgDecantBottle (slot 2)")) << Trace(without);
    EXPECT_FALSE(without.LogHas("asks for request")) << Trace(without);
    EXPECT_FALSE(without.LogHas("FSCommand \"decastop\"")) << Trace(without);

    // The bottle in his hand: the bottle hand holds it (2), aims (10), launches (11) and recovers (12); it
    // flies along his aim with the charge's speed (level: half the 15 m/s) and lies ahead of him, on the
    // ground, at least as far on as its flight carried it.
    EXPECT_FALSE(without.LogHas("ERROR")) << without.Describe();
    EXPECT_TRUE(without.LogHasInOrder(
        {"Hero hand HLBO: state 1 -> 2 (node 4400)", "Hero hand HLBO: state 2 -> 10 (node 4301)",
         "Hero hand HLBO: state 10 -> 11 (node 4303)", "Hero hand HLBO: launched PgDecantBottle",
         "Hero hand HLBO: state 11 -> 12 (node 4304)", "Inventory object PgDecantBottle: at rest at"}))
        << ThrowTrace(without);
    // It flies under its own hurled record: driven along the arc until it strikes the ground, ahead of him
    // where the aim's preview said it would land.
    EXPECT_TRUE(without.LogHasInOrder(
        {"Hero hand HLBO: launched PgDecantBottle", "Hero hand HLBO: path preview lands at",
         "Inventory object PgDecantBottle: in \"OALH\", body motion type 2",
         "Inventory object PgDecantBottle: hurled, struck at", "Inventory object PgDecantBottle: in \"OSTA\"",
         "Inventory object PgDecantBottle: at rest at"}))
        << ThrowTrace(without);
    {
        const std::vector<std::string> lines = without.LogLines("");
        const long predicted = LineOf(without, "Hero hand HLBO: path preview lands at");
        const long struck = LineOf(without, "Inventory object PgDecantBottle: hurled, struck at");
        ASSERT_GE(predicted, 0) << ThrowTrace(without);
        ASSERT_GE(struck, 0) << ThrowTrace(without);
        double landing[3] = {0, 0, 0}, hit[3] = {0, 0, 0};
        const std::string& p = lines[size_t(predicted)];
        const std::string& h = lines[size_t(struck)];
        ASSERT_EQ(std::sscanf(p.c_str() + p.find("lands at"), "lands at (%lf, %lf, %lf)", &landing[0],
                              &landing[1], &landing[2]),
                  3)
            << p;
        ASSERT_EQ(std::sscanf(h.c_str() + h.find("struck at"), "struck at (%lf, %lf, %lf)", &hit[0], &hit[1],
                              &hit[2]),
                  3)
            << h;
        EXPECT_LT(std::hypot(landing[0] - hit[0], landing[2] - hit[2]), 0.5) << p << "\n" << h;
        EXPECT_NEAR(hit[1], 0.0, 0.15) << h;
    }
    const ThrowSeen seen = ReadThrow(without, "HLBO", "PgDecantBottle");
    ASSERT_TRUE(seen.ok) << ThrowTrace(without);
    EXPECT_NEAR(seen.speed, 15.0 * seen.charge, 0.02);
    EXPECT_NEAR(seen.charge, 0.5, 0.05) << "aiming level charges half";
    EXPECT_GT(seen.cosine, 0.9) << "it lies off the line of its throw";
    EXPECT_GE(seen.along, seen.flight * 0.9);
    EXPECT_LT(seen.along, 15.0);
    EXPECT_NEAR(seen.restY, 0.04, 0.05) << "not on the ground";
    const std::vector<int> lineFrames = playground::FrameOfLines(without);
    const long launchLine = LineOf(without, "Hero hand HLBO: launched PgDecantBottle");
    ASSERT_GE(launchLine, 0);
    const int launchFrame = lineFrames[size_t(launchLine)];
    EXPECT_LT(kAimed, launchFrame) << "the aimed frame is not before the launch";
    EXPECT_GT(kFlying, launchFrame) << "the flying frame is not after the launch";
    std::printf(
        "bottle thrown in frame %d from (%.2f, %.2f, %.2f) at %.2f m/s (charge %.2f); at rest %.2f m on; "
        "the flight alone %.2f m\n",
        launchFrame, seen.from[0], seen.from[1], seen.from[2], seen.speed, seen.charge, seen.along,
        seen.flight);
    for (int f : {kAimed, kFlying, kLying})
        playground::KeepShot(bare, f, "bottle-throw-" + std::to_string(f));

    for (int f : frames) {
        playground::KeepShot(full, f, "liquid-" + std::to_string(f));
        playground::KeepShot(bare, f, "liquid-without-flask-" + std::to_string(f));
    }
    const std::string shares = "with the flask " + Shares(full, frames) + "; without " + Shares(bare, frames);
    std::printf("liquid decant: the violet panel in the middle by frame, %s\n", shares.c_str());
    EXPECT_LT(playground::DecantPanelInMiddle(Frame(full, kOpen)), 0.01) << shares;
    for (int f : {kScreen, kChosen}) {
        EXPECT_GT(playground::DecantPanelInMiddle(Frame(full, f)), 0.3) << f << ": " << shares;
        EXPECT_LT(playground::DecantPanelInMiddle(Frame(bare, f)), 0.01) << f << ": " << shares;
    }
    for (int f : {kPoured, kClosed})
        EXPECT_LT(playground::DecantPanelInMiddle(Frame(full, f)), 0.01) << f << ": " << shares;

    // The bottle's gauge lights the units to pour: the seven the flask has room for, then six after S.
    // The bottle's gauge lights the units to pour once the amount is chosen (six, after S); none before.
    EXPECT_EQ(playground::PouredUnitsBlue(Frame(full, kScreen)), 0u);
    EXPECT_GT(playground::PouredUnitsBlue(Frame(full, kChosen)), 1000u) << "no liquid unit lights up";
    EXPECT_EQ(playground::PouredUnitsBlue(Frame(bare, kChosen)), 0u);

    // Poured, the decant marker runs from the gauge and turns red when it arrives ("out"), before the
    // screen closes: it runs to the flask's pocket (a bone of the inventory's model, on the hero's right
    // hip) where the camera shows it, not to a corner of the screen.
    EXPECT_TRUE(
        run.LogHasInOrder({"Inventory menu: wait_bottle on clip_general/ecran_combinaison/decant/what_from",
                           "FSCommand \"end_deca\"",
                           "Inventory menu: out on "
                           "clip_general/ecran_combinaison/decant/what_from/bottle/indic/indic/end",
                           "FSCommand \"fadecart\""}))
        << Trace(run);
    EXPECT_FALSE(run.LogHas("decant marker without a target")) << Trace(run);
    const std::vector<std::string> target = run.LogLines("Inventory menu: decant marker at (");
    ASSERT_EQ(target.size(), 1u) << Trace(run);
    int targetX = -1, targetY = -1;
    ASSERT_EQ(std::sscanf(target[0].c_str(), "Inventory menu: decant marker at (%d, %d)", &targetX, &targetY),
              2)
        << target[0];
    const Image opened = Frame(full, kOpen);
    const int width = int(opened.width), height = int(opened.height);
    // The hero stands in the middle of the inventory's view: his hip pocket is in the central half.
    EXPECT_GT(targetX, width / 4) << target[0];
    EXPECT_LT(targetX, width * 3 / 4) << target[0];
    EXPECT_GT(targetY, height / 4) << target[0];
    EXPECT_LT(targetY, height * 3 / 4) << target[0];
    auto redAt = [&](int f, int cx, int cy, int radius) {
        return playground::MarkerRedAround(Frame(full, f), cx, cy, radius);
    };
    size_t arrivedAtPocket = 0, elsewhere = 0;
    std::string reds;
    for (int f : markerFrames) {
        const size_t atPocket = redAt(f, targetX, targetY, 12);
        const size_t all = redAt(f, width / 2, height / 2, std::max(width, height));
        arrivedAtPocket = std::max(arrivedAtPocket, atPocket);
        elsewhere = std::max(elsewhere, all - atPocket);
        reds += std::to_string(f) + ":" + std::to_string(atPocket) + "/" + std::to_string(all) + " ";
        playground::KeepShot(full, f, "liquid-marker-" + std::to_string(f));
    }
    EXPECT_EQ(redAt(kChosen, width / 2, height / 2, std::max(width, height)), 0u) << "red before the pour";
    // The red square (about 15 by 11 pixels) stands on the pocket's point, and nowhere else.
    EXPECT_GT(arrivedAtPocket, 100u) << "at the pocket / in the frame, by frame " << reds;
    EXPECT_LT(elsewhere, 20u) << "at the pocket / in the frame, by frame " << reds;
    // The screen gone, the inventory's first cursor stays on the flask: its yellow box is drawn on the
    // pocket's point (about 60 by 45 pixels), and not in the walk's other frames' corners.
    const size_t cursor = playground::CursorYellowAround(Frame(full, kPoured), targetX, targetY, 40);
    EXPECT_GT(cursor, 2000u) << "the cursor's box at the pocket";
    EXPECT_EQ(playground::CursorYellowAround(Frame(full, kClosed), targetX, targetY, 40), 0u)
        << "a cursor after the inventory closed";
}

// The bottle in his hand pours: the same walk without the flask takes the bottle alone and equips it; the
// use key (the left button, pressed and let go) empties it: 0.2 s in its flow message starts the spout,
// which pours its two units a second whatever its tilt, and the use key again stops it. I opens the
// inventory on it, its gauge shows the units left; a walk that never presses the use key keeps all ten.
constexpr const char* kPourKeys =
    "W*10 W+D*19 W*31 K*34 E K*40 E K*40 A*14 K*30 E K*40 E K*40 I K*30 A K*15 A K*15 A K*15 "
    "MouseLeft K*45 I K*45 MouseLeft*4 K*100 MouseLeft*4 K*40 I K*40 I K*20";
constexpr const char* kKeepKeys =
    "W*10 W+D*19 W*31 K*34 E K*40 E K*40 A*14 K*30 E K*40 E K*40 I K*30 A K*15 A K*15 A K*15 "
    "MouseLeft K*45 I K*45 K*4 K*100 K*4 K*40 I K*40 I K*20";
constexpr int kPourLastFrame = 700;

// The pixels of the lower half of a frame that differ from the same frame of another walk: those turned
// darker and bluer (wet ground), and those turned red.
struct WaterMarks {
    size_t wet = 0, red = 0;
};
WaterMarks WaterMarksOf(const Image& frame, const Image& dry) {
    WaterMarks marks;
    if (frame.width != dry.width || frame.height != dry.height) return marks;
    for (uint32_t y = frame.height / 2; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint32_t p = frame.At(x, y), q = dry.At(x, y);
            if (!playground::PixelsDiffer(p, q)) continue;
            const int r = PixelRed(p), g = PixelGreen(p), b = PixelBlue(p);
            const int dr = PixelRed(q), dg = PixelGreen(q), db = PixelBlue(q);
            marks.wet += r + g + b < dr + dg + db && b - r > db - dr + 10;
            marks.red += r > g + 50 && r > b + 50;
        }
    return marks;
}

TEST(GameRunPlaygroundDecant, TheBottleInHisHandPoursOnTheUseKeyAndStopsOnTheNext) {
    const JsonValue layout = Layout();
    GameFolder pour, keep;
    for (GameFolder* folder : {&pour, &keep}) {
        ASSERT_EQ(folder->BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                                    playground::LayoutWithout(layout, "PgDecantFlask")),
                  0);
        folder->SetIni("Debug", "LogInventoryMenu", "1");
        folder->SetIni("Debug", "LogHeroStates", "1");
    }
    const std::string kept = playground::FrameList({600});
    auto pourRun = std::async(std::launch::async,
                              [&] { return playground::Walk(pour, kPourKeys, kPourLastFrame, kept); });
    auto keepRun = std::async(std::launch::async,
                              [&] { return playground::Walk(keep, kKeepKeys, kPourLastFrame, kept); });
    const GameRun run = pourRun.get(), still = keepRun.get();
    for (const GameRun* r : {&run, &still})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    for (const GameRun* r : {&run, &still})
        EXPECT_FALSE(r->LogHas("ERROR")) << r->Describe();

    // The use key empties: 0.2 s into 13 the hand's flow message starts the spout on all ten units, the
    // use key again ends the emptying, its stop message stops the spout, and the hand holds it again.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero hand HLBO: state 2 -> 13 (node 4401)", "Hero hand HLBO: emptying message 1 at",
         "Inventory object PgDecantBottle: liquid flow on, 10 units", "Hero hand HLBO: emptying message 0 at",
         "Inventory object PgDecantBottle: liquid flow off", "Hero hand HLBO: state 13 -> 2 (node 4400)"}))
        << ThrowTrace(run);
    // What the inventory shows of it when he opens it again: at two units a second for some 3.2 s it
    // holds three of its ten (six whole units and the started one poured) and no more leave it; held as
    // long without the use key it keeps all ten (held mouth down, it pours only on the message).
    const auto lastUnits = [](const GameRun& r) {
        const std::vector<std::string> lines = r.LogLines("Inventory menu: pocket 7: p_bottle (");
        int units = -1;
        if (!lines.empty())
            std::sscanf(lines.back().c_str() + lines.back().find("p_bottle ("), "p_bottle (%d", &units);
        return units;
    };
    EXPECT_EQ(lastUnits(run), 3) << ThrowTrace(run) << JoinLines(run.LogLines("Inventory menu: pocket 7"));
    EXPECT_EQ(lastUnits(still), 10) << JoinLines(still.LogLines("Inventory menu: pocket 7"));
    EXPECT_FALSE(still.LogHas("liquid flow")) << ThrowTrace(still);
    EXPECT_EQ(LineOf(run, "liquid flow on"), LineOf(run, "liquid flow"))
        << "the hold poured before the use key";
    // What it pours lands: a water trail starts on the ground below his hand, by where the bottle stood,
    // once it flows; the bottle that is only held leaves none.
    const std::vector<std::string> trails = run.LogLines("Liquid: a trail of decal type 11 starts at (");
    ASSERT_FALSE(trails.empty()) << ThrowTrace(run);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(
        std::sscanf(trails[0].c_str() + trails[0].find("starts at ("), "starts at (%f, %f, %f)", &x, &y, &z),
        3)
        << trails[0];
    EXPECT_NEAR(y, 0.0f, 0.1f) << trails[0];
    EXPECT_LT(std::hypot(x - 197.66f, z - 192.88f), 2.0f) << trails[0];
    EXPECT_LT(LineOf(run, "liquid flow on"), LineOf(run, "Liquid: a trail of decal type 11"))
        << ThrowTrace(run);
    EXPECT_FALSE(still.LogHas("Liquid: a trail")) << ThrowTrace(still);
    // Drawn, the trail reads as water: where the frame differs from the walk that kept the bottle full, the
    // ground below him is darker and bluer, and nowhere is it turned red (a blood mark).
    const WaterMarks marks = WaterMarksOf(Frame(pour, 600), Frame(keep, 600));
    EXPECT_GT(marks.wet, playground::kFeaturePixels) << "wet " << marks.wet << ", red " << marks.red;
    EXPECT_EQ(marks.red, 0u) << "wet " << marks.wet << ", red " << marks.red;
    playground::KeepShot(pour, 600, "pour-600");
}

// The layout whose decant bottle is the flask's copy with ten units and no flow effect on its points (and
// the bottle's own hand): the same bottle, poured the same way, without its sprinkle. The flask itself
// goes, as in the pour walk.
std::string LayoutWithADryBottle() {
    std::string text = ReadFile(SourceDir() + "/content/layout/demo_layout.json");
    const size_t flask = text.find("{\"name\": \"PgDecantFlask\"");
    const size_t from = text.find("\"fields\": ", flask);
    const size_t to = text.find(", \"with\": ", from);
    EXPECT_TRUE(flask != std::string::npos && from != std::string::npos && to != std::string::npos);
    std::string fields = text.substr(from, to - from);
    for (const auto& [was, is] : std::vector<std::pair<std::string, std::string>>{
             {"\"StartingNumUnits\", \"type\": \"SINT32\", \"value\": 3}",
              "\"StartingNumUnits\", \"type\": \"SINT32\", \"value\": 10}"},
             {"\"value\": \"0x4658495800000001\"", "\"value\": 0"},
             // The flask goes into his left hand; the dry bottle stays in his right, as the bottle.
             {"\"HandUsed\": 0, ", ""}}) {
        EXPECT_NE(fields.find(was), std::string::npos) << was;
        for (size_t at = fields.find(was); at != std::string::npos; at = fields.find(was, at + is.size()))
            fields.replace(at, was.size(), is);
    }
    const size_t bottle = text.find("{\"name\": \"PgDecantBottle\"");
    const size_t body = text.find("\"body\": \"0x504744424F544C31\", ", bottle);
    EXPECT_NE(body, std::string::npos);
    text.insert(body + std::strlen("\"body\": \"0x504744424F544C31\", "), fields + ", ");
    JsonValue layout;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &layout, &error)) << error;
    return playground::LayoutWithout(layout, "PgDecantFlask");
}

// While the bottle in his hand pours, its spout's flow effect (the demo's sparks, carried by the bottle)
// is drawn at it: the same walk with the bottle's flow effect taken away draws the same frame before the
// use key, a frame without the sprinkle while it pours (0.8 s in), and the same frame again some 2.7 s
// after the use key stopped the spout.
TEST(GameRunPlaygroundDecant, TheBottleSprinklesItsFlowEffectWhileItPours) {
    constexpr int kBefore = 470, kPouring = 560, kAfter = 690;
    GameFolder wet, dry;
    ASSERT_EQ(wet.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                            playground::LayoutWithout(Layout(), "PgDecantFlask")),
              0);
    ASSERT_EQ(dry.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, LayoutWithADryBottle()), 0);
    // The fog patches around the camera draw their places from the random numbers the sparks also use: the
    // two walks would place them differently after the pour; so would the water trail below the spout pick
    // its tiles, so neither walk keeps a trail (the pour walk shows where it lands).
    for (GameFolder* folder : {&wet, &dry}) {
        folder->SetIni("AtmoFXes", "HandleFogPatches", "0");
        folder->SetIni("System", "MaxDecalPath", "0");
    }
    const std::string kept = playground::FrameList({kBefore, kPouring, kAfter});
    auto wetRun =
        std::async(std::launch::async, [&] { return playground::Walk(wet, kPourKeys, kAfter, kept); });
    auto dryRun =
        std::async(std::launch::async, [&] { return playground::Walk(dry, kPourKeys, kAfter, kept); });
    const GameRun run = wetRun.get(), without = dryRun.get();
    for (const GameRun* r : {&run, &without}) {
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
        EXPECT_FALSE(r->LogHas("ERROR")) << r->Describe();
        EXPECT_TRUE(r->LogHas("Inventory object PgDecantBottle: liquid flow on, 10 units")) << ThrowTrace(*r);
    }
    EXPECT_TRUE(run.LogHasInOrder({"Contents of PgDecantBottle: effect DEMO_SPARKS linked",
                                   "Inventory object PgDecantBottle: liquid flow on, 10 units"}))
        << ThrowTrace(run);
    EXPECT_FALSE(without.LogHas("Contents of PgDecantBottle: effect")) << ThrowTrace(without);

    EXPECT_EQ(playground::Differing(Frame(wet, kBefore), Frame(dry, kBefore)), 0u) << "before the pour";
    const playground::DifferingArea sprinkle =
        playground::DifferingBox(Frame(wet, kPouring), Frame(dry, kPouring));
    EXPECT_GT(sprinkle.count, playground::kFeaturePixels) << "the sprinkle while it pours";
    // It is drawn about his hand, in the middle of the frame, not across it.
    EXPECT_LT(sprinkle.right - sprinkle.left, playground::kWalkWidth / 4)
        << sprinkle.left << ".." << sprinkle.right;
    EXPECT_LT(sprinkle.bottom - sprinkle.top, playground::kWalkHeight / 3)
        << sprinkle.top << ".." << sprinkle.bottom;
    // The use key again stops the spout, and its effect goes with it.
    EXPECT_TRUE(run.LogHas("Inventory object PgDecantBottle: liquid flow off")) << ThrowTrace(run);
    EXPECT_EQ(playground::Differing(Frame(wet, kAfter), Frame(dry, kAfter)), 0u) << "after the pour";
    playground::KeepShot(wet, kPouring, "pour-sparks");
    playground::KeepShot(dry, kPouring, "pour-dry");
    playground::KeepShot(wet, kAfter, "poured-sparks");
    playground::KeepShot(dry, kAfter, "poured-dry");
}

}  // namespace
}  // namespace zorva::test::playground_decant

namespace zorva::test::playground_decant {
namespace {

// The tank by the station: the walk on the layout without the full bottle takes the flask (three units)
// alone, equips it (it goes into his left hand) and walks back some 0.7 m towards the start, where the tank
// stands at his left. E pierces it (it leaks a tenth of a unit a second, so it offers its fill action); E
// again starts the pour: after the start clip the flask's spout runs into the tank; E a third time, some
// 0.7 s in, ends it before the flask is empty. I opens the inventory on the flask's level.
constexpr const char* kTankKeys =
    "W*10 W+D*19 W*31 K*34 E K*40 E K*40 A*14 K*30 E K*40 I K*30 A K*15 A K*15 A K*15 "
    "MouseLeft K*45 I K*45 W*20 K*20 E K*40 E K*50 E K*40 I K*40 I K*20";
constexpr int kTankLastFrame = 700;
// After the pierce, before the fill; while the flask pours; after the pour, where the fill placed him.
constexpr int kBeforePour = 545, kPouring = 595, kAfterPour = 632;
// The tank's footprint (its layout position and half extents) and where its fill action stands him: west
// of it, facing north, so that his left hand holds the flask over the tank.
constexpr float kTankX = 197.8f, kTankZ = 190.42f, kTankHalf = 0.25f;
constexpr float kPlacedX = 197.37f, kPlacedZ = 190.54f;

std::string TankTrace(const GameRun& run) {
    std::string text;
    for (const char* part :
         {"PgDecantTank", "PgDecantFlask", "Hero hand", "HMOV: state", "ERROR", "pocket 7"})
        text += JoinLines(run.LogLines(part));
    return text;
}

TEST(GameRunPlaygroundDecant, TheFlaskInHisLeftHandPoursIntoThePiercedTankUntilEAgain) {
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                               playground::LayoutWithout(Layout(), "PgDecantBottle")),
              0);
    // Without the bottle the later bodies' owners move up a model each: the graphics file the run draws
    // with must be the one placed for this layout, which holds the tank's own model and not the bottle's.
    std::string models;
    ASSERT_EQ(folder.Tool({"container", "list", (folder / "zorva__gfx.bnk").string()}, &models), 0) << models;
    EXPECT_NE(models.find("PGDECANTTANK_BODIES.MDL"), std::string::npos) << models;
    EXPECT_EQ(models.find("PGDECANTBOTTLE_BODIES.MDL"), std::string::npos) << models;
    folder.SetIni("Debug", "LogInventoryMenu", "1");
    folder.SetIni("AtmoFXes", "HandleFogPatches", "0");
    const GameRun run = playground::Walk(folder, kTankKeys, kTankLastFrame,
                                         playground::FrameList({kBeforePour, kPouring, kAfterPour}));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // The flask goes into his left hand; E at the tank pierces it, E again pours (his pour states), and
    // the E that ends the pour comes before the flask is empty.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory: pocket 7 <- PgDecantFlask (slot 2)", "Liquid spring PgDecantTank: pierced, leaking",
         "Hero HMOV: state Stand -> PourStart", "Hero HMOV: state PourStart -> Pour",
         "Contents of PgDecantTank: PgDecantFlask pours into them",
         "Contents of PgDecantTank: the pour stops", "Hero HMOV: state Pour -> PourEnd",
         "Hero HMOV: state PourEnd -> Stand"}))
        << TankTrace(run);
    EXPECT_TRUE(run.LogHas("Inventory menu: /:left = p_bottle")) << TankTrace(run);
    // The E's at the tank are its actions, not the left hand's use: the flask is never emptied on the
    // ground.
    EXPECT_FALSE(run.LogHas("Hero hand HLBO: state 2 -> 13")) << TankTrace(run);
    const long started = LineOf(run, "Contents of PgDecantTank: PgDecantFlask pours into them");
    const long stopped = LineOf(run, "Contents of PgDecantTank: the pour stops");
    ASSERT_GE(started, 0) << TankTrace(run);
    ASSERT_GE(stopped, 0) << TankTrace(run);
    const std::vector<std::string> lines = run.LogLines("");
    int tankBefore = -1, flaskBefore = -1, tankAfter = -1, flaskAfter = -1;
    const std::string& from = lines[size_t(started)];
    const std::string& to = lines[size_t(stopped)];
    ASSERT_EQ(std::sscanf(from.c_str() + from.find("pours"), "pours into them, %d units in them, %d in it",
                          &tankBefore, &flaskBefore),
              2)
        << from;
    ASSERT_EQ(std::sscanf(to.c_str() + to.find("stops"), "stops, %d units in them, %d in the source",
                          &tankAfter, &flaskAfter),
              2)
        << to;
    // The flask's level falls and the tank's rises; the flask keeps what was not poured, and the inventory
    // shows it so.
    EXPECT_EQ(flaskBefore, 3) << from;
    EXPECT_LT(flaskAfter, flaskBefore) << to;
    EXPECT_GT(flaskAfter, 0) << to << ": it ran empty before E ended the pour";
    EXPECT_GT(tankAfter, tankBefore) << from << " / " << to;
    EXPECT_TRUE(
        run.LogHasInOrder({"Contents of PgDecantTank: the pour stops",
                           "Inventory menu: pocket 7: p_bottle (" + std::to_string(flaskAfter) + " units)"}))
        << TankTrace(run);

    // The fill stands him beside the tank, facing north, and the stream lands in it: the water's trail
    // starts while he pours, under his left hand, within the tank's footprint (not on the ground beside it).
    const std::vector<std::string> trails = run.LogLines("Liquid: a trail of decal type 11 starts at (");
    ASSERT_FALSE(trails.empty()) << TankTrace(run);
    const long trailLine = LineOf(run, "Liquid: a trail of decal type 11 starts at (");
    EXPECT_GT(trailLine, started) << TankTrace(run);
    EXPECT_LT(trailLine, stopped) << TankTrace(run);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(
        std::sscanf(trails[0].c_str() + trails[0].find("starts at ("), "starts at (%f, %f, %f)", &x, &y, &z),
        3)
        << trails[0];
    EXPECT_LT(std::fabs(x - kTankX), kTankHalf) << trails[0];
    EXPECT_LT(std::fabs(z - kTankZ), kTankHalf) << trails[0];
    const std::vector<std::string> whereabouts = run.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(whereabouts.empty()) << TankTrace(run);
    const std::string& placed = whereabouts.back();
    float hx = 0, hy = 0, hz = 0, fx = 0, fz = 0;
    ASSERT_EQ(std::sscanf(placed.c_str() + placed.find("at ("), "at (%f, %f, %f), forward (%f, %f)", &hx, &hy,
                          &hz, &fx, &fz),
              5)
        << placed;
    EXPECT_LT(std::hypot(hx - kPlacedX, hz - kPlacedZ), 0.05f) << placed;
    EXPECT_GT(fz, 0.98f) << placed << ": not facing north";

    // Seen: while he pours, he stands in the pour's pose with the flask's stream sprinkling below his
    // left hand, in the middle of the frame, where after it he stands on the same spot with the flask held.
    // Only below the horizon: far off, the Playground's walkers move between the two frames.
    const Image pouring = Frame(folder, kPouring), after = Frame(folder, kAfterPour);
    playground::DifferingArea pour;
    for (uint32_t py = playground::kWalkHeight / 2; py < pouring.height; ++py)
        for (uint32_t px = 0; px < pouring.width; ++px) {
            if (!playground::PixelsDiffer(pouring.At(px, py), after.At(px, py))) continue;
            ++pour.count;
            pour.left = std::min(pour.left, px), pour.right = std::max(pour.right, px);
            pour.top = std::min(pour.top, py), pour.bottom = std::max(pour.bottom, py);
        }
    EXPECT_GT(pour.count, playground::kFeaturePixels) << "the pour's pose and stream";
    EXPECT_LT(pour.right - pour.left, playground::kWalkWidth / 2) << pour.left << ".." << pour.right;
    EXPECT_GT(pour.left, playground::kWalkWidth / 5) << pour.left << ".." << pour.right;
    EXPECT_LT(pour.right, playground::kWalkWidth * 4 / 5) << pour.left << ".." << pour.right;
    EXPECT_GT(pour.top, playground::kWalkHeight / 4) << pour.top << ".." << pour.bottom;
    playground::KeepShot(folder, kBeforePour, "tank-before-pour");
    playground::KeepShot(folder, kPouring, "tank-pouring");
    playground::KeepShot(folder, kAfterPour, "tank-after-pour");
}

}  // namespace
}  // namespace zorva::test::playground_decant
