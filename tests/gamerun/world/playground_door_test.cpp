// The Playground's door station, as a player takes it: from the start he turns a little to the right, walks
// to the door standing north-east of the start (PgPhysDoor, a copy of the demo's physical door: the entry of
// content/layout/demo_layout.json whose "station" says "walk": "door") and stops before its front, typed key
// by key at a fixed frame rate on the OpenGL device. E there opens its leaf with his left hand: the opening
// take pushes it away from him to its limit, 90 degrees. The frames are compared with those of the same walk
// without E: alike before the press, and once the leaf has turned the frame differs where it stood closed
// and where it stands open. The shipped chapter as it is: nothing here adds a zone, a trigger or a script.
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
namespace zorva::test::playground_door {
namespace {

using playground::DifferingBox;
using playground::Frame;
using playground::Layout;
using playground::Number;

// Forward with the left key for 13 frames turns him about 45 degrees towards +x, forward walks him to the
// door's front, 1 m before the middle of its leaf; then E (or, in the walk he does not open it, nothing).
constexpr const char* kOpenKeys = "W+A*13 W*110 K*20 E K*100";
constexpr const char* kShutKeys = "W+A*13 W*110 K*20 K K*100";
constexpr int kLastFrame = 260;
// A frame before the press and one once the leaf stands open.
constexpr int kBeforeFrame = 140, kOpenFrame = 250;

TEST(GameRunPlaygroundDoor, TheActionKeyBeforeTheDoorSwingsItsLeafOpenWhereThePlayerSeesIt) {
    const JsonValue layout = Layout();
    float markerX = 0, markerZ = 0;
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "door") {
            markerX = Number(station->Find("marker")->items[0]);
            markerZ = Number(station->Find("marker")->items[1]);
        }
    ASSERT_NE(markerX, 0.0f) << "no door station in the layout";

    GameFolder opened, shut;
    const std::string kept = playground::FrameList({kBeforeFrame, kOpenFrame});
    auto withPress =
        std::async(std::launch::async, [&] { return playground::Walk(opened, kOpenKeys, kLastFrame, kept); });
    auto withoutPress = std::async(std::launch::async, [&] {
        return playground::BaselineWalk(shut, kShutKeys, {kBeforeFrame, kOpenFrame});
    });
    const GameRun run = withPress.get(), still = withoutPress.get();
    for (const GameRun* r : {&run, &still})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // He stopped at the marker, before the leaf's front: its opening take is the front side's, with his left
    // hand, and the leaf reaches its limit.
    const std::vector<std::string> at = run.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.front().c_str(), "Hero HMOV: at (%f, %f, %f)", &x, &y, &z), 3) << at.front();
    EXPECT_LT(std::hypot(x - markerX, z - markerZ), 0.3f) << at.front();
    EXPECT_TRUE(run.LogHasInOrder({"Open PgPhysDoor: take 0x206", "Hero COPH: state -1 -> DoorOpen",
                                   "Open PgPhysDoor: state 1, take 0x206, leaf angle 0.0",
                                   "Open PgPhysDoor: state 1, take 0x206, leaf angle 90.0"}))
        << JoinLines(run.LogLines("PgPhysDoor"));
    EXPECT_FALSE(still.LogHas("Open PgPhysDoor")) << "the walk without the press opened the door";

    playground::KeepShot(opened, kBeforeFrame, "door-before");
    playground::KeepShot(opened, kOpenFrame, "door-open");
    playground::KeepShot(shut, kOpenFrame, "door-shut");
    // Before the press the two walks' frames are alike; once it stands open the leaf is drawn elsewhere.
    EXPECT_LE(playground::Differing(Frame(opened, kBeforeFrame), Frame(shut, kBeforeFrame)),
              playground::kFeaturePixels);
    const playground::DifferingArea moved = DifferingBox(Frame(opened, kOpenFrame), Frame(shut, kOpenFrame));
    std::printf("door: %zu pixels differ in x %u-%u, y %u-%u\n", moved.count, moved.left, moved.right,
                moved.top, moved.bottom);
    EXPECT_GT(moved.count, playground::kFeaturePixels * 4) << "the leaf is not seen to move";
}

}  // namespace
}  // namespace zorva::test::playground_door
