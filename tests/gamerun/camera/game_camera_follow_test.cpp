// The game camera as a player sees it: the demo chapter at 20 frames a second with the level's cameras off
// and without the level script's move of the hero; one second in, the test's script places him in the open
// at (60, 0, 60). He walks with turns and to the sides on the keyboard's keys, and each frame's view, as the
// 3-D scene receives it ([Debug] LogGameCamera), is read beside where he stands and his capsule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 Sub(const V3& a, const V3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const V3& a, const V3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Length(const V3& a) {
    return std::sqrt(Dot(a, a));
}

// One frame's view and the followed entity's place in it.
struct ViewFrame {
    long frame = 0;
    V3 eye, side, up, front;
    std::string camera, target;
    V3 at, facing, low, high;
    double radius = 0;
};

std::vector<ViewFrame> ViewFrames(const GameRun& run) {
    std::vector<ViewFrame> frames;
    for (const std::string& line : run.LogLines("View frame ")) {
        const char* text = line.c_str() + line.find("View frame ");
        ViewFrame v;
        if (std::sscanf(text,
                        "View frame %ld: eye (%lf, %lf, %lf), side (%lf, %lf, %lf), up (%lf, %lf, %lf), "
                        "front (%lf, %lf, %lf)",
                        &v.frame, &v.eye.x, &v.eye.y, &v.eye.z, &v.side.x, &v.side.y, &v.side.z, &v.up.x,
                        &v.up.y, &v.up.z, &v.front.x, &v.front.y, &v.front.z) == 13) {
            frames.push_back(v);
            continue;
        }
        char camera[64] = {}, target[64] = {};
        long frame = 0;
        if (frames.empty() ||
            std::sscanf(
                text,
                "View frame %ld: %63s follows %63s at (%lf, %lf, %lf), front (%lf, %lf, %lf), capsule "
                "(%lf, %lf, %lf) to (%lf, %lf, %lf) radius %lf",
                &frame, camera, target, &v.at.x, &v.at.y, &v.at.z, &v.facing.x, &v.facing.y, &v.facing.z,
                &v.low.x, &v.low.y, &v.low.z, &v.high.x, &v.high.y, &v.high.z, &v.radius) != 16 ||
            frame != frames.back().frame)
            continue;
        ViewFrame& last = frames.back();
        last.camera = camera;
        last.target = target;
        last.at = v.at;
        last.facing = v.facing;
        last.low = v.low;
        last.high = v.high;
        last.radius = v.radius;
    }
    return frames;
}

// The distance from a point to the segment from a to b.
double SegmentDistance(const V3& p, const V3& a, const V3& b) {
    const V3 ab = Sub(b, a);
    const double l = Dot(ab, ab);
    const double t = l > 0 ? std::clamp(Dot(Sub(p, a), ab) / l, 0.0, 1.0) : 0.0;
    return Length(Sub(p, {a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t}));
}

// The roll of a view in degrees: how far its side row leaves the horizontal.
double RollDegrees(const ViewFrame& v) {
    return std::asin(std::clamp(v.side.y / std::max(Length(v.side), 1e-9), -1.0, 1.0)) * 57.2957795;
}

// The angle in degrees between the hero's facing and the way the camera looks at him, both horizontal.
double BehindDegrees(const ViewFrame& v) {
    const V3 toHero = {v.at.x - v.eye.x, 0.0, v.at.z - v.eye.z};
    const V3 facing = {v.facing.x, 0.0, v.facing.z};
    const double lengths = Length(toHero) * Length(facing);
    if (lengths <= 0) return 180.0;
    return std::acos(std::clamp(Dot(toHero, facing) / lengths, -1.0, 1.0)) * 57.2957795;
}

std::string Describe(const ViewFrame& v) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "frame %ld: eye (%.3f, %.3f, %.3f) side (%.4f, %.4f, %.4f) front (%.3f, %.3f, %.3f), %s at "
                  "(%.3f, %.3f, %.3f) facing (%.3f, %.3f), capsule radius %.2f",
                  v.frame, v.eye.x, v.eye.y, v.eye.z, v.side.x, v.side.y, v.side.z, v.front.x, v.front.y,
                  v.front.z, v.target.c_str(), v.at.x, v.at.y, v.at.z, v.facing.x, v.facing.z, v.radius);
    return text;
}

// The folder for a walk in the open: the level cameras off, the views logged, the hero placed at
// (60, 0, 60) one second in (the level script's own move of him left out), the end at the given game time.
void PrepareWalk(GameFolder& folder, double seconds, const std::string& placeZ) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.SetIni("Debug", "LogGameCamera", "1");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_WalkThread = LuaThread()\ng_WalkThread:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(60, -" +
        placeZ +
        ", 0)\n"
        "  DebugPrint(\"Camera walk: placed\")\n"
        "  while GetInGameAbsoluteTime() < 5.5 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Camera walk: his own hits are over\")\n"
        "  while GetInGameAbsoluteTime() < " +
        std::to_string(seconds) +
        " do\n    ThreadIdle()\n  end\n  DebugPrint(\"Camera walk: done\")\nend)\ng_WalkThread:Start()\n";
    folder.Write("DEMO.LUA", demo);
}

GameRun Walk(GameFolder& folder, const std::string& keys, double seconds, const std::string& placeZ = "60") {
    PrepareWalk(folder, seconds, placeZ);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Camera walk: done";
    options.keys = keys;
    options.keysAfter = "Camera walk: his own hits are over";
    return folder.Run(options);
}

// The frames from the one the keys start in (the first after the script's line) to the end.
std::vector<ViewFrame> FramesOfTheWalk(const GameRun& run, const std::vector<ViewFrame>& all) {
    std::vector<ViewFrame> walk;
    bool started = false;
    size_t next = 0;
    for (const std::string& line : run.log) {
        if (line.find("Camera walk: his own hits are over") != std::string::npos) started = true;
        if (line.find("View frame ") == std::string::npos || line.find(" follows ") != std::string::npos)
            continue;
        if (next < all.size() && started && !all[next].target.empty()) walk.push_back(all[next]);
        ++next;
    }
    return walk;
}

// The player's bindings on the game controller: the left stick moves him, the right one turns the view
// (the camera's up action bound to the pad tells the game a pad drives it).
void BindThePad(GameFolder& folder) {
    folder.SetIni("Devices", "ConfigUsed", "\"Pad\"");
    folder.WriteIni(folder.Ini() +
                    "\n[DeviceConfig_Pad]\n"
                    "SetAction = \"FORWARD\" \"X360PAD\" \"STICK_0_UP\"\n"
                    "SetAction = \"BACKWARD\" \"X360PAD\" \"STICK_0_DOWN\"\n"
                    "SetAction = \"LEFT\" \"X360PAD\" \"STICK_0_LEFT\"\n"
                    "SetAction = \"RIGHT\" \"X360PAD\" \"STICK_0_RIGHT\"\n"
                    "SetAction = \"CAM_UP\" \"X360PAD\" \"STICK_1_UP\"\n"
                    "SetAction = \"CAM_DOWN\" \"X360PAD\" \"STICK_1_DOWN\"\n"
                    "SetAction = \"CAM_LEFT\" \"X360PAD\" \"STICK_1_LEFT\"\n"
                    "SetAction = \"CAM_RIGHT\" \"X360PAD\" \"STICK_1_RIGHT\"\n");
}

// The angle in degrees between where the view looks and the way to his target point, both horizontal.
double LookAwayDegrees(const ViewFrame& v) {
    const V3 toPoint = {v.at.x - v.eye.x, 0.0, v.at.z - v.eye.z};
    const V3 look = {v.front.x, 0.0, v.front.z};
    const double lengths = Length(toPoint) * Length(look);
    return lengths > 0 ? std::acos(std::clamp(Dot(toPoint, look) / lengths, -1.0, 1.0)) * 57.2957795 : 0.0;
}

// A walk with turns both ways and steps to the side, on the keyboard: forward, forward with left (he turns
// left towards where he walks), forward again, forward with right, right alone (he walks off to the
// camera's right), left alone, forward; on the pad the same with the left stick, and the right stick
// turning the view right, then left, while he stands. At every frame the view is level (its side row
// horizontal within 0.5 degrees), the eye is outside his capsule and behind him (the camera looks at him
// within 90 degrees of his facing); at the end of the last straight stretch it is straight behind him at
// the walk's distance of the selected follow configuration ("FollowConfig": 4 units from his target point
// at his chest, 1.5 units above his feet, 10 degrees up).
TEST(GameRunGameCamera, FollowsBehindTheWalkingHeroLevelAndOutsideHimThroughTurnsAndSideSteps) {
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "pad" : "keyboard");
        GameFolder folder;
        if (pad) BindThePad(folder);
        const GameRun run =
            pad ? Walk(folder,
                       "PadLY=-32767*40 PadLX=-32767*20 PadLY=-32767*40 PadRX=32767*20 PadRX=-32767*20 "
                       "PadLX=32767*30 PadLY=-32767*60",
                       16.5)
                : Walk(folder, "W*40 W+A*20 W*40 W+D*30 W*30 D*30 A*30 W*60", 19.0);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        const std::vector<ViewFrame> all = ViewFrames(run);
        const std::vector<ViewFrame> walk = FramesOfTheWalk(run, all);
        ASSERT_GE(walk.size(), 200u) << run.Describe();
        double worstRoll = 0, nearest = 1e9, worstBehind = 0, lookedAway = 0;
        V3 last = walk.front().at;
        double walked = 0;
        for (const ViewFrame& v : walk) {
            SCOPED_TRACE(Describe(v));
            ASSERT_EQ(v.camera, "CamGame");
            ASSERT_EQ(v.target, "Hero");
            ASSERT_GT(v.radius, 0.1);
            const double roll = std::fabs(RollDegrees(v));
            EXPECT_LE(roll, 0.5);
            EXPECT_GT(v.up.y, 0.9);
            const double clearance = SegmentDistance(v.eye, v.low, v.high) - v.radius;
            EXPECT_GT(clearance, 0.0);
            const double behind = BehindDegrees(v);
            EXPECT_LT(behind, 90.0);
            worstRoll = std::max(worstRoll, roll);
            nearest = std::min(nearest, clearance);
            worstBehind = std::max(worstBehind, behind);
            lookedAway = std::max(lookedAway, LookAwayDegrees(v));
            walked += Length(Sub(v.at, last));
            last = v.at;
        }
        EXPECT_GT(walked, 12.0) << "he walked";
        // The right stick turns the view by up to "LookingAtAngleRight" (30 degrees); the keys do not.
        if (pad) {
            EXPECT_GT(lookedAway, 20.0);
        } else {
            EXPECT_LT(lookedAway, 1.0);
        }
        std::printf(
            "%s: worst roll %.3f degrees, nearest the capsule %.3f, most off behind %.1f degrees, view "
            "turned away by %.1f degrees at most\n",
            pad ? "pad" : "keyboard", worstRoll, nearest, worstBehind, lookedAway);
        const ViewFrame& end = walk.back();
        SCOPED_TRACE(Describe(end));
        EXPECT_LT(BehindDegrees(end), 5.0);
        const V3 point = {end.at.x, end.at.y + 1.5, end.at.z};
        const V3 away = Sub(end.eye, point);
        EXPECT_NEAR(Length(away), 4.0, 0.15);
        EXPECT_NEAR(std::asin(away.y / Length(away)) * 57.2957795, 10.0, 1.0);
    }
}

// A wall 1.5 units behind where he is placed, across his back (x 56..64, z 58.3..58.7, 3 units high): the
// at-rest camera, 3 units behind him, would stand beyond it. Standing, then walking away from it and back
// towards it, the eye never enters the wall and never stands beyond it (where the wall would hide him); it
// stays outside his capsule; and once he has walked off, the camera is back at its walk distance.
TEST(GameRunGameCamera, AWallBehindTheHeroKeepsTheCameraOnHisSideOfIt) {
    GameFolder folder;
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "CameraWallSlab", "type": "box", "halfExtents": [4, 1.5, 0.2], "radius": 0.02},
)"},
        {"\"bodies\": [\n",
         R"(    {"name": "CameraWall", "shape": "CameraWallSlab", "position": [60, 1.5, 58.5], "motion": 7},
)"},
    };
    const std::string physics = DemoPhysicsWith(inserts);
    ASSERT_FALSE(physics.empty());
    folder.Write("WALL.PHY.json", physics);
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"physics\": \"DEMO.PHY.json\"",
                                             "\"physics\": \"" + (folder / "WALL.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun run = Walk(folder, "W*40 S*60 W*40", 13.0);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<ViewFrame> all = ViewFrames(run);
    ASSERT_GE(all.size(), 200u) << run.Describe();
    int pulledIn = 0, checked = 0;
    for (const ViewFrame& v : all) {
        // From the frame after his placement on.
        if (v.target != "Hero" || std::fabs(v.at.x - 60.0) > 3.0 || v.at.z < 58.7 + 0.4) continue;
        SCOPED_TRACE(Describe(v));
        ++checked;
        const bool acrossTheWall = v.eye.x > 56.0 && v.eye.x < 64.0 && v.eye.y < 3.0;
        if (acrossTheWall) {
            EXPECT_GT(v.eye.z, 58.7) << "the eye is in or beyond the wall";
        }
        EXPECT_GT(SegmentDistance(v.eye, v.low, v.high) - v.radius, 0.0) << "the eye is in his capsule";
        EXPECT_LE(std::fabs(RollDegrees(v)), 0.5);
        // Where the wall stands in the way of the follow distance.
        if (Length(Sub(v.eye, {v.at.x, v.at.y + 1.5, v.at.z})) < 2.9) ++pulledIn;
    }
    EXPECT_GT(checked, 150) << run.Describe();
    EXPECT_GT(pulledIn, 20) << "the wall never stood in the camera's way";
    std::printf("%d frames checked, %d with the camera pulled in by the wall\n", checked, pulledIn);
}

}  // namespace
}  // namespace zorva::test
