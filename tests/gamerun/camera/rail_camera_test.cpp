// The rail camera in the running game. The Cart goes round the closed spline "DemoLoop" at 1.5 units a
// second of game time; the zone "DemoExit", a 1-unit box on the loop's last stretch back to its first key
// (the Cart first reaches it after the wide camera took over), triggers the camera "CamRail" (priority 70:
// it looks at the Cart from the loop, 2 units behind it) while the Cart is inside. So the view switches to
// CamRail each time the Cart enters the box and back to CamWide as it leaves, at the game times the loop's
// length and the Cart's speed give. Each change is logged with the game clock; the frame timer runs at a
// fixed 0.05 s a frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/math/curve.h"
#include "game/world/scene/anim_path.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr float kSpeed = 1.5f;
constexpr float kFrame = 0.05f;

struct CameraChange {
    std::string camera;
    float gameTime;
};

// The "Camera NAME current in frame ..." lines (or "layered" for the layer cameras), with their game time.
std::vector<CameraChange> CameraChanges(const GameRun& run, const std::string& what = " current in frame ") {
    std::vector<CameraChange> changes;
    for (const std::string& line : run.LogLines(what)) {
        const size_t at = line.find("Camera ");
        const size_t end = line.find(what);
        const size_t clock = line.find("game time ");
        if (at == std::string::npos || end == std::string::npos || clock == std::string::npos) continue;
        changes.push_back(
            {line.substr(at + 7, end - at - 7), std::strtof(line.c_str() + clock + 10, nullptr)});
    }
    return changes;
}

// The demo loop as the bank gives it (keys, times, zero TCB; closed), measured as the content tool and
// the game measure it: the distances where the Cart enters and leaves the box round (4, 0, 4.9) of half
// size 0.5, and the loop's length.
struct LoopFigures {
    float enter = -1.0f, leave = -1.0f, length = 0.0f;
};

LoopFigures MeasureLoop() {
    std::vector<float> times = {0, 4, 8, 12};
    std::vector<float> points = {4, 0, 4, 1, 8, 0, 4, 1, 6, 0, 8, 1, 4, 0, 4, 1};
    std::vector<float> tcb(16, 0.0f);
    std::vector<float> distances(4, 0.0f);
    auto bind = [](CPathArray& array, std::vector<float>& values, int32_t count) {
        array.count = array.capacity = count;
        array.data = reinterpret_cast<uint8_t*>(values.data());
    };
    CAnimPath path;
    path.wrapMode = CAnimPath::kClosedLoop;
    path.totalDuration = 12.0f;
    bind(path.positionTimes, times, 4);
    bind(path.positions, points, 4);
    bind(path.positionTcb, tcb, 4);
    bind(path.positionDistances, distances, 4);
    for (int32_t i = 0; i < 3; ++i) {
        ArcLengthTable table;
        HermiteArcTable(path.PositionSegment(i), 0.0f, table);
        distances[size_t(i) + 1] = distances[size_t(i)] + table.length[ArcLengthTable::kSamples];
    }
    LoopFigures f;
    f.length = path.totalLength = distances[3];
    bool wasInside = false;
    for (float d = 0.0f; d < f.length; d += 0.001f) {
        const Vec4 p = path.PointAtDistance(d);
        const bool inside = p.x >= 3.5f && p.x <= 4.5f && p.z >= 4.4f && p.z <= 5.4f;
        if (inside && !wasInside && f.enter < 0.0f) f.enter = d;
        if (!inside && wasInside && f.leave < 0.0f) f.leave = d;
        wasInside = inside;
    }
    return f;
}

// The demo main bank with `camera` given the rail camera's trigger (the Cart in the exit box), after the
// record fields `fields`.
std::string WithTheRailCamerasTrigger(const std::string& camera, const std::string& fields) {
    const std::string name = R"({"name": "__Name", "type": "STRING", "value": ")" + camera + R"("},)";
    return ReplaceOnce(GameFolder::DemoBankManifest(), name, name + fields + R"(
                          {"name": "ActivationConditions", "type": "CameraTrigger", "array": true, "values": [
                            {"children": [{"name": "TriggerEntity", "type": "UINT64", "value": "0x454E540000000020"},
                                          {"name": "ZoneType", "type": "SINT32", "value": 0},
                                          {"name": "TriggerZone", "type": "UINT64", "value": "0x5A4F4E4500000002"}]}]},
)");
}

// Runs the folder until `camera` was current and `next` came after it.
GameRun RunUntilCameraReturns(const GameFolder& folder, const std::string& camera, const std::string& next) {
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(300000);
    options.signalWhen = [&folder, camera, next] {
        const std::string log = ReadFile((folder / "Zorva.log").string());
        size_t at = log.find("Camera " + camera + " current");
        if (at != std::string::npos) at = log.find("Camera " + next + " current", at);
        return at != std::string::npos;
    };
    return folder.Run(options);
}

// The changes one a line, for failure messages.
std::string Listed(const std::vector<CameraChange>& changes) {
    std::string listed;
    for (const CameraChange& c : changes)
        listed += c.camera + " at " + std::to_string(c.gameTime) + "\n";
    return listed;
}

TEST(GameRunRailCamera, TheViewSwitchesToTheRailCameraEachTimeTheCartPassesTheExitZone) {
    const LoopFigures loop = MeasureLoop();
    ASSERT_GT(loop.enter, 0.0f);
    ASSERT_GT(loop.leave, loop.enter);
    const float period = loop.length / kSpeed;
    const float inside = (loop.leave - loop.enter) / kSpeed;

    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(300000);
    // Twice round after the wide camera took over: two entries, each followed by the way back.
    options.signalWhen = [&folder] {
        const std::string log = ReadFile((folder / "Zorva.log").string());
        size_t at = log.find("Camera CamWide current");
        for (int i = 0; i < 2 && at != std::string::npos; ++i) {
            at = log.find("Camera CamRail current", at);
            if (at != std::string::npos) at = log.find("Camera CamWide current", at);
        }
        return at != std::string::npos;
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // The start camera (60) is current for its first six seconds, during which the Cart may pass the box
    // once already. From the first entry after the wide camera took over, the changes alternate: rail,
    // wide, rail, wide.
    std::vector<CameraChange> changes = CameraChanges(run);
    std::string listed;
    for (const CameraChange& c : changes)
        listed += c.camera + " at " + std::to_string(c.gameTime) + "\n";
    size_t first = 0;
    while (first < changes.size() && changes[first].camera != "CamWide")
        ++first;
    while (first < changes.size() && changes[first].camera != "CamRail")
        ++first;
    changes.erase(changes.begin(), changes.begin() + long(first));
    ASSERT_GE(changes.size(), 4u) << listed << run.Describe();
    const float t0 = changes[0].gameTime;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        const bool rail = i % 2 == 0;
        EXPECT_EQ(changes[i].camera, rail ? "CamRail" : "CamWide") << listed;
        // Lap i / 2: entries a loop's time apart, each exit the time inside the box after its entry, each
        // within the frame in which the Cart crosses the box's side.
        const float expected = t0 + float(i / 2) * period + (rail ? 0.0f : inside);
        EXPECT_NEAR(changes[i].gameTime, expected, kFrame + 0.01f) << listed;
    }
    // The rail camera lists the noise camera "CamShake": each time the rail camera becomes current, the
    // shake is layered on the view in the same frame, and only then.
    std::vector<float> shakes;
    for (const CameraChange& c : CameraChanges(run, " layered in frame "))
        if (c.camera == "CamShake") shakes.push_back(c.gameTime);
    std::vector<float> rails;
    for (const CameraChange& c : CameraChanges(run))
        if (c.camera == "CamRail") rails.push_back(c.gameTime);
    ASSERT_EQ(shakes.size(), rails.size()) << listed << run.Describe();
    for (size_t i = 0; i < rails.size(); ++i)
        EXPECT_NEAR(shakes[i], rails[i], 0.001f) << listed;
    EXPECT_FALSE(run.LogHas("intensity controller answers")) << run.Describe();
}

// The fissure camera "CamFissure" follows the Cart; given the rail camera's trigger and a record priority of
// 10, it still takes the view each time the Cart is in the box: a fissure camera's priority is 104, above
// the rail camera's 70. With no hero riding a fissure it keeps its placed view, and the rail camera's shake
// never comes, its owner never being queued.
TEST(GameRunRailCamera, TheFissureCameraOutranksTheRailCameraWhateverItsRecordSays) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    ASSERT_EQ(
        folder.BuildBank(WithTheRailCamerasTrigger(
                             "CamFissure", R"({"name": "CamPriority", "type": "FLOAT", "value": 10.0},)"),
                         "zorva.bnk"),
        0);
    const GameRun run = RunUntilCameraReturns(folder, "CamFissure", "CamWide");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<CameraChange> changes = CameraChanges(run);
    const std::string listed = Listed(changes);
    // The fissure camera holds the view exactly while the Cart is in the box; the rail camera, active at
    // the same times, never shows.
    const LoopFigures loop = MeasureLoop();
    size_t fissure = 0;
    while (fissure < changes.size() && changes[fissure].camera != "CamFissure")
        ++fissure;
    ASSERT_LT(fissure + 1, changes.size()) << listed << run.Describe();
    EXPECT_EQ(changes[fissure + 1].camera, "CamWide") << listed;
    EXPECT_NEAR(changes[fissure + 1].gameTime - changes[fissure].gameTime, (loop.leave - loop.enter) / kSpeed,
                kFrame + 0.01f)
        << listed;
    for (const CameraChange& c : changes)
        EXPECT_NE(c.camera, "CamRail") << listed;
    EXPECT_FALSE(run.LogHas("Camera CamShake layered")) << listed;
    // No Fissure gives the hero a ride, so the camera's view comes from its placing alone.
    EXPECT_TRUE(run.LogHas("Stand-in: fissure ride: no Fissure rides")) << run.Describe();
}

// With the scenaric cameras off only the player's cameras come: the game camera follows the Cart, and the
// first-person camera "CamFirstPerson", given the rail camera's trigger, takes the view (priority 102)
// exactly while the Cart is in the box, then gives it back to the game camera.
TEST(GameRunRailCamera, TheFirstPersonCameraTakesOverFromTheGameCameraWhileTheCartIsInTheBox) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    ASSERT_EQ(folder.BuildBank(WithTheRailCamerasTrigger("CamFirstPerson", ""), "zorva.bnk"), 0);
    const GameRun run = RunUntilCameraReturns(folder, "CamFirstPerson", "CamGame");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<CameraChange> changes = CameraChanges(run);
    const std::string listed = Listed(changes);
    ASSERT_GE(changes.size(), 3u) << listed << run.Describe();
    EXPECT_EQ(changes[0].camera, "CamGame") << listed;
    size_t first = 0;
    while (first < changes.size() && changes[first].camera != "CamFirstPerson")
        ++first;
    ASSERT_LT(first + 1, changes.size()) << listed;
    EXPECT_EQ(changes[first + 1].camera, "CamGame") << listed;
    const LoopFigures loop = MeasureLoop();
    EXPECT_NEAR(changes[first + 1].gameTime - changes[first].gameTime, (loop.leave - loop.enter) / kSpeed,
                kFrame + 0.01f)
        << listed;
    for (const CameraChange& c : changes)
        EXPECT_TRUE(c.camera == "CamGame" || c.camera == "CamFirstPerson") << listed;
}

}  // namespace
}  // namespace zorva::test
