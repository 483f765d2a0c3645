// The Playground's inventory station, as a player takes it: from the start the hero turns towards the
// east-north-east and walks to the marker of the entry of content/layout/demo_layout.json whose "station"
// says "walk": "inventory" (PgInvLighter, a lighter lying on the ground that goes into a pocket only), typed
// key by key at a fixed frame rate on the OpenGL device with the shipped settings. E takes it into pocket 0;
// I opens the inventory, whose view camera takes over from the game camera and shows him close up (the view's
// poses go with him); the left mouse button equips
// the highlighted lighter into his left hand; I closes the inventory and the game camera shows him again
// with the lighter at his hand. Three walks with the same keys are compared frame by frame: one that only
// stands at the marker, one that takes the lighter, opens and closes the inventory without equipping it,
// and the whole one.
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
namespace zorva::test::playground_inventory {
namespace {

using playground::Frame;
using playground::Layout;
using playground::Number;

// Forward for 10 frames, forward with the left key for 19 frames (he turns some 65 degrees left, towards
// the east-north-east), forward to the marker, where he stops 0.6 m behind the lighter. Then E, I, A
// (INV_LEFT: the highlight goes from the empty default pocket 9 to the lighter's, the first on the left),
// the left mouse button (INV_SELECT) and I, each with time for the game's answer. The other walks type K (no
// binding) in place of the keys they leave out, so that every walk's frames are the same frames of play.
std::string Keys(bool take, bool open, bool equip) {
    return std::string("W*10 W+A*19 W*35 K*30 ") + (take ? "E" : "K") + " K*40 " + (open ? "I" : "K") +
           " K*20 " + (open ? "A" : "K") + " K*24 " + (equip ? "MouseLeft" : "K") + " K*45 " +
           (open ? "I" : "K") + " K*60";
}
constexpr int kLastFrame = 285;
// Standing at the marker before E; the lighter taken; the inventory open; after the close, the hand's take
// done.
constexpr int kBeforeFrame = 88, kTakenFrame = 128, kOpenFrame = 172, kClosedFrame = 280;

std::string Trace(const GameRun& run) {
    std::string text;
    for (const char* part : {"Inventory", "Camera", "PgInvLighter", "Hero HLLI", "ERROR", "HMOV: at"})
        text += JoinLines(run.LogLines(part));
    return text;
}

TEST(GameRunPlaygroundInventory, TheLighterTakenIntoAPocketIsEquippedFromTheOpenInventoryIntoHisHand) {
    const JsonValue layout = Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "inventory");
    ASSERT_EQ(stations.size(), 1u);
    const playground::Station& station = stations[0];
    ASSERT_EQ(station.name, "inventory");

    GameFolder full, unequipped, standing;
    for (GameFolder* folder : {&full, &unequipped, &standing})
        folder->SetIni("Debug", "LogInventorySelection", "1");
    const std::vector<int> frames = {kBeforeFrame, kTakenFrame, kOpenFrame, kClosedFrame};
    const std::string kept = playground::FrameList(frames);
    auto fullRun = std::async(
        std::launch::async, [&] { return playground::Walk(full, Keys(true, true, true), kLastFrame, kept); });
    auto unequippedRun = std::async(std::launch::async, [&] {
        return playground::Walk(unequipped, Keys(true, true, false), kLastFrame, kept);
    });
    auto standingRun = std::async(std::launch::async, [&] {
        return playground::Walk(standing, Keys(false, false, false), kLastFrame, kept);
    });
    const GameRun run = fullRun.get(), bare = unequippedRun.get(), still = standingRun.get();
    for (const GameRun* r : {&run, &bare, &still})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    ASSERT_TRUE(run.RenderLogHas("gl device") || run.RenderLogHas("OpenGL")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // He stood at the marker when he took it.
    const std::vector<std::string> at = still.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << Trace(still);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.back().c_str(), "Hero HMOV: at (%f, %f, %f)", &x, &y, &z), 3) << at.back();
    EXPECT_LT(std::hypot(x - station.x, z - station.z), 0.3f) << at.back();

    // E puts it into pocket 0 and into no hand; I shows the inventory's camera; the select puts pocket 0
    // into the left hand; I closes it and the game camera is current again.
    EXPECT_TRUE(
        run.LogHasInOrder({"Inventory: pocket 0 <- PgInvLighter (slot 1)", "Camera InvView current",
                           "Inventory selection: slot 0 side 0 index 0", "Inventory selection: hands 0 ",
                           "Inventory view: blend ", "Camera CamGame current"}))
        << Trace(run);
    EXPECT_FALSE(bare.LogHas("Inventory selection: hands 0 ")) << Trace(bare);
    EXPECT_FALSE(still.LogHas("PgInvLighter (slot")) << Trace(still);

    for (int f : frames) {
        playground::KeepShot(full, f, "inventory-" + std::to_string(f));
        playground::KeepShot(unequipped, f, "inventory-unequipped-" + std::to_string(f));
        playground::KeepShot(standing, f, "inventory-standing-" + std::to_string(f));
    }

    // Before E the three walks show the same frame: the lighter lies before him in each.
    EXPECT_LE(playground::Differing(Frame(full, kBeforeFrame), Frame(standing, kBeforeFrame)),
              playground::kFeaturePixels);
    // Taken, it is gone from the ground ahead of him: the frame differs from the one where it still lies
    // there, below the middle of the frame (on the ground before him) and not at its edges.
    const playground::DifferingArea taken =
        playground::DifferingBox(Frame(full, kTakenFrame), Frame(standing, kTakenFrame));
    EXPECT_GT(taken.count, playground::kFeaturePixels) << "the lighter still lies on the ground";
    EXPECT_GT(taken.left, playground::kWalkWidth / 5) << "differs at the frame's edge";
    EXPECT_LT(taken.right, playground::kWalkWidth * 4 / 5) << "differs at the frame's edge";
    std::printf("inventory, taken: %zu pixels in x %u-%u, y %u-%u\n", taken.count, taken.left, taken.right,
                taken.top, taken.bottom);
    // The two walks that took it match until the select.
    EXPECT_LE(playground::Differing(Frame(full, kTakenFrame), Frame(unequipped, kTakenFrame)),
              playground::kFeaturePixels);

    // Open, the inventory's view camera shows another picture than the game camera behind him.
    const size_t open = playground::Differing(Frame(full, kOpenFrame), Frame(standing, kOpenFrame));
    EXPECT_GT(open, playground::kWalkPixels / 4) << "the open inventory shows the game camera's picture";
    std::printf("inventory, open: %zu of %zu pixels differ from the game camera's frame\n", open,
                playground::kWalkPixels);
    // It shows him close up: his grey fills the middle of the frame, where the game camera, behind him and
    // further off, shows a smaller figure.
    const double grey = playground::HeroGreyInMiddle(Frame(full, kOpenFrame));
    const double behind = playground::HeroGreyInMiddle(Frame(standing, kOpenFrame));
    std::printf("inventory, open: the hero's grey in the middle %.3f, %.3f by the game camera\n", grey,
                behind);
    EXPECT_GT(grey, 0.15) << "the open inventory does not show the hero close up";
    EXPECT_GT(grey, 2 * behind);

    // Closed, the game camera shows him again, as in the walk that never opened it but for the lighter in
    // his hand: the frames differ around him, in the middle of the frame, and far less than the open view.
    const playground::DifferingArea held =
        playground::DifferingBox(Frame(full, kClosedFrame), Frame(unequipped, kClosedFrame));
    EXPECT_GT(held.count, playground::kFeaturePixels / 4) << "nothing shows at his hand";
    EXPECT_LT(held.count, open / 4) << "the closed inventory still shows its own view";
    EXPECT_GT(held.left, playground::kWalkWidth / 4) << "the difference is not at his hand";
    EXPECT_LT(held.right, playground::kWalkWidth * 3 / 4) << "the difference is not at his hand";
    std::printf("inventory, equipped: %zu pixels in x %u-%u, y %u-%u\n", held.count, held.left, held.right,
                held.top, held.bottom);
}

// The favourites at the same station: the lighter in his left hand, the bar held in the open inventory and
// Down make it favourite a; the left mouse button takes it out of his hand again and I closes. In play the
// bar held opens over the game; Down calls favourite a and the lighter is back at his hand, where the walk
// that lets the bar go without a call shows nothing.
std::string FavouriteKeys(bool call) {
    return std::string(
               "W*10 W+A*19 W*35 K*30 E K*40 I K*20 A K*24 MouseLeft K*45 `>Down*40 K*10 MouseLeft K*30 "
               "I K*45 ") +
           (call ? "`>Down*40" : "`>K*40") + " K*60";
}

TEST(GameRunPlaygroundInventory, TheLighterMadeFavouriteAIsCalledBackToHisHandInPlay) {
    GameFolder called, released;
    for (GameFolder* folder : {&called, &released}) {
        folder->SetIni("Debug", "LogInventorySelection", "1");
        folder->SetIni("Debug", "LogInventoryMenu", "1");
        folder->SetIni("Flash", "DebugLogFsCommands", "1");
    }
    // The in-play bar held (both walks); the call's take done, the bar gone.
    constexpr int kBarFrame = 395, kHeldFrame = 420, kLast = 422;
    const std::string kept = playground::FrameList({kBarFrame, kHeldFrame});
    auto calledRun = std::async(std::launch::async,
                                [&] { return playground::Walk(called, FavouriteKeys(true), kLast, kept); });
    auto releasedRun = std::async(
        std::launch::async, [&] { return playground::Walk(released, FavouriteKeys(false), kLast, kept); });
    const GameRun run = calledRun.get(), bare = releasedRun.get();
    for (const GameRun* r : {&run, &bare}) {
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
        EXPECT_FALSE(r->LogHas("ERROR")) << r->Describe();
    }
    const std::string trace = Trace(run) + JoinLines(run.LogLines("FSCommand"));
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory selection: hands 0 12", "Inventory selection: favourite 0 stores hands 0 12",
         "Inventory menu: valid on shortcuts/arr_a", "Inventory menu: /:left_a = lighter",
         "Inventory selection: hands 12 12", "Camera CamGame current", "Inventory menu: open_ig on shortcuts",
         "Inventory menu: /:left_a = lighter", "Inventory menu: valid_ig on shortcuts/arr_a",
         "Hero HLLI: state 1 -> 2", "FSCommand \"shcuinga\""}))
        << trace;
    // Let go without a call, the bar closes and nothing is taken.
    EXPECT_TRUE(bare.LogHasInOrder({"Inventory menu: open_ig on shortcuts",
                                    "Inventory menu: exit_ig on shortcuts", "FSCommand \"shcuinga\""}))
        << Trace(bare);
    EXPECT_FALSE(bare.LogHas("Hero HLLI: state 1 -> 2")) << Trace(bare);
    for (const auto& [folder, name] : {std::pair{&called, "called"}, std::pair{&released, "released"}})
        for (int f : {kBarFrame, kHeldFrame})
            playground::KeepShot(*folder, f,
                                 "inventory-favourite-" + std::string(name) + "-" + std::to_string(f));
    // The bar stands over the game in play.
    EXPECT_GT(playground::FavouritesBarTeal(Frame(called, kBarFrame)), 0.3)
        << "the in-play bar does not show";
    // The lighter is at his hand: the frames differ a little, around him in the middle.
    const playground::DifferingArea held =
        playground::DifferingBox(Frame(called, kHeldFrame), Frame(released, kHeldFrame));
    std::printf("inventory favourite: %zu pixels in x %u-%u, y %u-%u\n", held.count, held.left, held.right,
                held.top, held.bottom);
    EXPECT_GT(held.count, playground::kFeaturePixels / 4) << "nothing shows at his hand";
    EXPECT_LT(held.count, playground::kFeaturePixels * 4) << "more than a lighter differs";
    EXPECT_GT(held.left, playground::kWalkWidth / 4) << "the difference is not at his hand";
    EXPECT_LT(held.right, playground::kWalkWidth * 3 / 4) << "the difference is not at his hand";
}
}  // namespace
}  // namespace zorva::test::playground_inventory
