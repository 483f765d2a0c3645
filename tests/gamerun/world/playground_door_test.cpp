// The Playground's door station, as a player takes it: from the start he turns a little to the right, walks
// to the door standing north-east of the start (PgPhysDoor, a copy of the demo's physical door: the entry of
// content/layout/demo_layout.json whose "station" says "walk": "door") and stops before its front, typed key
// by key at a fixed frame rate on the OpenGL device. E there opens its leaf with his left hand: he steps up
// to the leaf, his drawn hand takes the handle on his side as the push starts, and the opening take pushes
// the leaf away from him to its limit, 90 degrees. The frames are compared with those of the same walk
// without E: alike before the press, and once the leaf has turned the frame differs where it stood closed
// and where it stands open. The shipped chapter as it is: nothing here adds a zone, a trigger or a script.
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
// A frame before the press, one as his hand pushes the leaf by its handle and one once it stands open.
constexpr int kBeforeFrame = 140, kPushFrame = 190, kOpenFrame = 250;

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
    const std::string kept = playground::FrameList({kBeforeFrame, kPushFrame, kOpenFrame});
    auto withPress =
        std::async(std::launch::async, [&] { return playground::Walk(opened, kOpenKeys, kLastFrame, kept); });
    auto withoutPress = std::async(std::launch::async, [&] {
        return playground::BaselineWalk(shut, kShutKeys, {kBeforeFrame, kOpenFrame});
    });
    const GameRun run = withPress.get(), still = withoutPress.get();
    for (const GameRun* r : {&run, &still})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // He stopped at the marker, before the leaf's front, and stepped up to its handle, where he stands at the
    // end: its opening take is the front side's, with his left hand, and the leaf reaches its limit.
    const std::vector<std::string> steps = run.LogLines("Open PgPhysDoor: he steps ");
    ASSERT_EQ(steps.size(), 1u) << JoinLines(run.LogLines("PgPhysDoor"));
    float step = 0, fromX = 0, fromZ = 0, toX = 0, toZ = 0;
    ASSERT_EQ(std::sscanf(steps[0].c_str(), "Open PgPhysDoor: he steps %f m from (%f, %f) to (%f, %f)", &step,
                          &fromX, &fromZ, &toX, &toZ),
              5)
        << steps[0];
    std::printf("%s\n", steps[0].c_str());
    EXPECT_LT(std::hypot(fromX - markerX, fromZ - markerZ), 0.3f) << steps[0];
    EXPECT_GT(step, 0.1f) << steps[0];
    EXPECT_LT(step, 1.5f) << steps[0];
    const std::vector<std::string> at = run.LogLines("Hero HMOV: at (");
    ASSERT_FALSE(at.empty()) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(at.front().c_str(), "Hero HMOV: at (%f, %f, %f)", &x, &y, &z), 3) << at.front();
    EXPECT_LT(std::hypot(x - toX, z - toZ), 0.15f) << at.front();
    EXPECT_TRUE(run.LogHasInOrder({"Open PgPhysDoor: take 0x206", "Hero COPH: state -1 -> DoorOpen",
                                   "Open PgPhysDoor: state 1, take 0x206, leaf angle 0.0",
                                   "Open PgPhysDoor: state 1, take 0x206, leaf angle 90.0"}))
        << JoinLines(run.LogLines("PgPhysDoor"));
    EXPECT_FALSE(still.LogHas("Open PgPhysDoor")) << "the walk without the press opened the door";
    // His pushing hand holds the handle on his side: as he pushes, the drawn left hand stands on it, nearer
    // than the take's own hand.
    const std::vector<std::string> held = run.LogLines("Open PgPhysDoor: as he pushes his left hand is at");
    ASSERT_EQ(held.size(), 1u) << JoinLines(run.LogLines("PgPhysDoor"));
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
    std::printf("as he pushes: drawn hand %.3f m from the handle, the take's %.3f m\n", drawn, own);
    EXPECT_LT(drawn, 0.15f) << held[0];
    EXPECT_GT(own, drawn + 0.1f) << held[0];

    playground::KeepShot(opened, kBeforeFrame, "door-before");
    playground::KeepShot(opened, kPushFrame, "door-push");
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
