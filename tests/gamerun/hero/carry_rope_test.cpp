// The hero holds a rope end in the running game: the demo chapter at 20 frames a second with the hero's
// state changes logged and without the level script's move of the hero; once his reactions to his own
// script's hits are over a script places him in the open at (60, 0, 60) with a rope end 1 m ahead. The
// crafted bank adds the rope end (a 2-kg knot of 0.2 m offering action 1 with one handling method of kind
// 26, carried by "HHMR") and the handler record of its hand class ("HLHR"), whose moving speeds are 0.8 m/s
// forward and 0.5 m/s back; the hero's light carry slot runs the rope carry instead and his hand data child
// names that handler. E takes the rope end, a held key walks him towards where it points or backs him away
// from it, an unbound key lets him stop, and the leave key lets it go where he stands. The keys are the
// keyboard's physical ones: the binding's "Z" is W here, its "S" is S and its "A" is Q.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "game/core/stand_ins/stand_ins.h"
#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr float kStartX = 60.0f, kStartZ = 60.0f;
// The speeds of the crafted handler and the frame time of the fixed-rate demo.
constexpr float kForwardSpeed = 0.8f, kBackSpeed = 0.5f, kFrame = 0.05f;
constexpr int kWalkFrames = 40, kBackFrames = 30;

constexpr char kCrateShape[] =
    R"({"name": "CarryCrateBox", "type": "box", "halfExtents": [0.25, 0.25, 0.25], "radius": 0, "material": 3})";
constexpr char kCrateBody[] = R"({"name": "CarryCrateBody",)";
constexpr char kCrateModel[] = R"({"name": "CarryCrate", "bodies": ["CarryCrateBody"]})";
constexpr char kCrateItemEnd[] =
    R"({"name": "primitive", "type": "UINT64", "value": "0x4152435952528697"}]}]}]})";
constexpr char kCrateIdlesEnd[] =
    R"({"name": "HeldBody", "type": "UINT64", "value": "0x41529C9DA1948697"}]}]}]}]}]}
          ]},)";
constexpr char kCrateHandlerEnd[] =
    R"({"name": "Throws", "type": "UINT64", "array": true, "values": ["0x48444D5600000004"]}]})";
// The hero's light carry slot and his hand data child, as the demo has them.
constexpr char kLightClass[] = R"({"name": "ClassId", "type": "UINT32", "value": 1212697932})";
constexpr char kHandClass[] = R"({"name": "ClassId", "type": "UINT32", "value": 1212958787})";
constexpr char kHandHandler[] = R"({"name": "Handler", "type": "UINT64", "value": "0x4844485200000001"})";
constexpr char kZoneMarker[] =
    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x5A4F4E45000000E7"},)";

// "RopeEndBody" and "RopeEnd" in the physics description, as the content tool names them.
constexpr char kRopeHeldBody[] = "0x42444E4545A993A1";
constexpr char kRopePrimitive[] = "0x00444E4545504F52";

std::string RopeZone() {
    return R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x5A4F4E45000002A0"},
                          {"name": "__Name", "type": "STRING", "value": "RopeTestZone"},
                          {"name": "BSphere", "type": "BoundingSphere", "children": [
                            {"name": "Center", "type": "FLOAT", "array": true, "values": [60.0, 0.5, 60.5, 1.0]},
                            {"name": "Radius", "type": "FLOAT", "value": 3.0}]},
                          {"name": "AABBox", "type": "BoundingBox", "children": [
                            {"name": "min", "type": "FLOAT", "array": true, "values": [58.0, -0.5, 58.5, 1.0]},
                            {"name": "max", "type": "FLOAT", "array": true, "values": [62.0, 1.5, 62.5, 1.0]}]},
                          {"name": "Props", "type": "UINT32", "value": 1},
                          {"name": "_InclusiveVolumes", "type": "ZoneVolume", "array": true, "values": [
                            {"children": [{"name": "MatrixInv", "type": "FLOAT", "array": true, "values": [
                                             1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                                             0.0, 0.0, 1.0, 0.0, -60.0, -0.5, -60.5, 1.0]},
                                          {"name": "Width", "type": "FLOAT", "value": 4.0},
                                          {"name": "Height", "type": "FLOAT", "value": 2.0},
                                          {"name": "Length", "type": "FLOAT", "value": 4.0}]}]}]},
            )";
}

std::string RopeEndItem() {
    return std::string(R"(,
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E5400000002A0"},
                          {"name": "__Name", "type": "STRING", "value": "RopeEnd"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598112596},
                          {"name": "ActorName", "type": "STRING", "value": "RopeEnd"},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [60.0, 0.11, 61.0, 1.0]},
                          {"name": "BeginBehavior", "type": "UINT64", "value": "0x42485600000002A2"},
                          {"name": "CollisionNew", "type": "CollisionVariant", "children": [
                            {"name": "if", "type": "CollisionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                            {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": ")") +
           kRopePrimitive + R"("}]}]}]})";
}

// An idle behaviour offering action 1 with the one handling method of kind 26 on the knot, in a table of
// its own (its offer names a zone, which the crate's does not).
std::string RopeEndIdles() {
    return std::string(R"(
          {"name": "RopeEndIdles", "type": "ActorIdleItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x42485600000002A2"},
                          {"name": "__Name", "type": "STRING", "value": "RopeEndIdle"},
                          {"name": "ClassId", "type": "UINT32", "value": 1094931284},
                          {"name": "Master", "type": "UINT64", "value": "0x454E5400000002A0"},
                          {"name": "LayerId", "type": "SINT32", "value": 0},
                          {"name": "Actionable", "type": "HeroActionDesc", "array": true, "values": [
                            {"children": [{"name": "IdHeroAction", "type": "SINT32", "value": 1},
                                          {"name": "TestZone", "type": "UINT64", "value": "0x5A4F4E45000002A0"},
                                          {"name": "TestDistance2D", "type": "FLOAT", "value": 2.0},
                                          {"name": "TestAngle", "type": "FLOAT", "value": 180.0},
                                          {"name": "MethodsToHandle", "type": "HandlingMethod", "array": true, "values": [
                                            {"children": [{"name": "OverloadedType", "type": "SINT32", "value": 26},
                                                          {"name": "HeldBody", "type": "UINT64", "value": ")") +
           kRopeHeldBody + R"("}]}]}]}]}]}
          ]},)";
}

// The rope end's own root record: the crate's root with its one input switch turned from the blow (kind 2)
// into a clock speed change (kind 1), so that the stick in the hold only walks the carry.
constexpr char kInputsStart[] =
    R"({"name": "Inputs", "type": "PureDynInputMovementItem", "array": true, "values": [)";
std::string RopeRoot(const std::string& manifest) {
    const std::string id =
        R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x48444D5600000001"},)";
    const size_t from = manifest.find(id);
    // The record ends where the table's next record or the table itself does.
    const size_t next = manifest.find(",\n            {\"children\": [{\"name\": \"__Hc\"", from);
    const size_t to = std::min(next, manifest.find("\n          ]}", from));
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    std::string root = manifest.substr(from, to - from) + ",";
    root = ReplaceOnce(root, "0x48444D5600000001", "0x48444D5600000012");
    root = ReplaceOnce(root, "DemoCrateRoot", "RopeTestRoot");
    root = ReplaceOnce(root, R"("SwitchKind", "children": [{"name": "Type", "type": "SINT32", "value": 2}])",
                       R"("SwitchKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}])");
    return root;
}

std::string RopeHandler() {
    return R"(,
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x4844485200000012"},
                          {"name": "__Name", "type": "STRING", "value": "RopeTestHandler"},
                          {"name": "Moving", "type": "PureDynMovingParams", "children": [{"name": "LinVelocityFWD", "type": "FLOAT", "value": 0.8}, {"name": "AngVelocityFWD", "type": "FLOAT", "value": 90}, {"name": "LinVelocityRUN", "type": "FLOAT", "value": 2.0}, {"name": "LinVelocityBCK", "type": "FLOAT", "value": 0.5}]},
                          {"name": "BoneLink", "type": "SINT32", "value": -1191112689},
                          {"name": "Root", "type": "UINT64", "value": "0x48444D5600000012"},
                          {"name": "Analogics", "type": "UINT64", "array": true, "values": ["0x48444D5600000003"]},
                          {"name": "Throws", "type": "UINT64", "array": true, "values": ["0x48444D5600000004"]}]})";
}

struct Released {
    bool found = false;
    float end[3] = {};
    float hero[3] = {};
};

Released ReleaseLine(const GameRun& run) {
    Released r;
    const auto lines = run.LogLines("Handled RopeEnd: released at (");
    if (lines.empty()) return r;
    const std::string& line = lines.front();
    r.found = std::sscanf(line.c_str() + line.find("Handled RopeEnd: released at ("),
                          "Handled RopeEnd: released at (%f, %f, %f), hero at (%f, %f, %f)", &r.end[0],
                          &r.end[1], &r.end[2], &r.hero[0], &r.hero[1], &r.hero[2]) == 6;
    return r;
}

// The crafted folder with the rope end 1 m ahead of where the script places the hero at 5.5 s; the keys
// typed then, the end at 11 s.
// A 5 m rope lying on the ground from the rope end straight ahead (+z), tied to the knot at its start and
// free at its far end; it offers no catch of its own. Built from the demo's swinging rope.
constexpr char kSwingRopeShapeStart[] =
    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x5041544800000011"},)";
constexpr char kSwingRopeStart[] =
    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E5400000003A1"},)";
constexpr char kPullRopeShape[] =
    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x50415448000000F0"},
                          {"name": "__Name", "type": "STRING", "value": "PullRopeShape"},
                          {"name": "OfType", "type": "SINT32", "value": 0},
                          {"name": "TotalDuration", "type": "FLOAT", "value": 5.0},
                          {"name": "PosTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 5.0]},
                          {"name": "PosArray_", "type": "FLOAT", "array": true, "values": [60.0, 0.11, 61.0, 1.0, 60.0, 0.11, 66.0, 1.0]},
                          {"name": "PosTCBArray_", "type": "FLOAT", "array": true, "values": []},
                          {"name": "QuatTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 5.0]},
                          {"name": "QuatArray_", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0, 5.0, 0.0, 0.0, 1.0]}]},
            )";

std::string PullRope(const std::string& manifest) {
    const size_t from = manifest.find(kSwingRopeStart);
    const size_t to = manifest.find("\n          ]}", from);
    EXPECT_NE(from, std::string::npos);
    if (from == std::string::npos || to == std::string::npos) return "";
    std::string rope = manifest.substr(from, to - from);
    rope = ReplaceOnce(rope, "0x454E5400000003A1", "0x454E5400000003F0");
    rope = ReplaceOnce(rope, R"("value": "DemoSwingRope"})", R"("value": "PullRope"})");
    rope = ReplaceOnce(rope, R"("value": "DemoSwingRope"})", R"("value": "PullRope"})");
    rope = ReplaceOnce(rope, "[46.0, 3.0, 39.5, 1.0]", "[60.0, 0.11, 63.5, 1.0]");
    rope = ReplaceOnce(rope, "0x5041544800000011", "0x50415448000000F0");
    rope = ReplaceOnce(rope, R"({"name": "LinkedActor", "type": "UINT64", "value": 0})",
                       R"({"name": "LinkedActor", "type": "UINT64", "value": "0x454E5400000002A0"})");
    return rope + ",\n            ";
}

// The crafted folder; with `gl` drawn by the GL device at a stepped 30 frames a second, kept at `frames`
// by the snapshot tool, which rasterizes only the second up to each kept frame (nothing reads the others).
// A 5 m rope hanging from a pinned top at (60, 5.11, 61) down to the knot lying below it, tied at its end.
constexpr char kHangRopeShape[] =
    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x50415448000000F1"},
                          {"name": "__Name", "type": "STRING", "value": "HangRopeShape"},
                          {"name": "OfType", "type": "SINT32", "value": 0},
                          {"name": "TotalDuration", "type": "FLOAT", "value": 5.0},
                          {"name": "PosTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 5.0]},
                          {"name": "PosArray_", "type": "FLOAT", "array": true, "values": [60.0, 5.11, 61.0, 1.0, 60.0, 0.11, 61.0, 1.0]},
                          {"name": "PosTCBArray_", "type": "FLOAT", "array": true, "values": []},
                          {"name": "QuatTimeArray_", "type": "FLOAT", "array": true, "values": [0.0, 5.0]},
                          {"name": "QuatArray_", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0, 5.0, 0.0, 0.0, 1.0]}]},
            )";
// Every rope of the table pins the start of its path (the demo's ropes hang from there already).
constexpr char kTopConstraint[] =
    R"({"name": "Constraints", "type": "RopeConstraint", "array": true, "values": [{"children": [{"name": "PositionAsRatioOnPath", "type": "FLOAT", "value": 0.0}]}]},
                          )";

std::string HangRope(const std::string& manifest) {
    std::string rope = PullRope(manifest);
    rope = ReplaceOnce(rope, "0x454E5400000003F0", "0x454E5400000003F1");
    rope = ReplaceOnce(rope, R"("value": "PullRope"})", R"("value": "HangRope"})");
    rope = ReplaceOnce(rope, R"("value": "PullRope"})", R"("value": "HangRope"})");
    rope = ReplaceOnce(rope, "[60.0, 0.11, 63.5, 1.0]", "[60.0, 2.61, 61.0, 1.0]");
    rope = ReplaceOnce(rope, "0x50415448000000F0", "0x50415448000000F1");
    rope = ReplaceOnce(rope, R"({"name": "PivotAsRatioOnPath", "type": "FLOAT", "value": 0.0})",
                       R"({"name": "PivotAsRatioOnPath", "type": "FLOAT", "value": 1.0})");
    return rope;
}

enum ERopeKind : int { kNoRope = 0, kLyingRope = 1, kHangingRope = 2 };

GameRun RunRope(GameFolder& folder, const std::string& keys, int pullRope = kNoRope, bool gl = false,
                const std::vector<int>& frames = {}) {
    const std::string knot =
        R"({"name": "RopeEndKnot", "type": "box", "halfExtents": [0.1, 0.1, 0.1], "radius": 0, "material": 3})";
    std::string physics =
        ReplaceOnce(DemoPhysicsWith({}), kCrateShape, std::string(kCrateShape) + ",\n    " + knot);
    physics =
        ReplaceOnce(physics, kCrateBody,
                    R"({"name": "RopeEndBody", "shape": "RopeEndKnot", "position": [60.0, 0.11, 61.0], )"
                    R"("mass": 2, "friction": 0.8, "restitution": 0.1},
    )" + std::string(kCrateBody));
    physics = ReplaceOnce(physics, kCrateModel, std::string(kCrateModel) + R"(,
    {"name": "RopeEnd", "bodies": ["RopeEndBody"]})");
    {
        std::ofstream out(folder.Path() / "ROPE.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                           "\"physics\": \"" + (folder.Path() / "ROPE.PHY.json").string() + "\"");
    manifest = ReplaceOnce(manifest, kCrateItemEnd, std::string(kCrateItemEnd) + RopeEndItem());
    manifest = ReplaceOnce(manifest, kCrateIdlesEnd, std::string(kCrateIdlesEnd) + RopeEndIdles());
    std::string handler = RopeHandler();
    if (pullRope) {
        // He stands while he pulls: the carry's walks are still.
        handler = ReplaceOnce(handler, R"("LinVelocityFWD", "type": "FLOAT", "value": 0.8)",
                              R"("LinVelocityFWD", "type": "FLOAT", "value": 0.0)");
        handler = ReplaceOnce(handler, R"("LinVelocityBCK", "type": "FLOAT", "value": 0.5)",
                              R"("LinVelocityBCK", "type": "FLOAT", "value": 0.0)");
        if (pullRope == kLyingRope)
            manifest = ReplaceOnce(manifest, kSwingRopeShapeStart,
                                   std::string(kPullRopeShape) + kSwingRopeShapeStart);
        if (pullRope == kHangingRope) {
            manifest = ReplaceOnce(manifest, kSwingRopeShapeStart,
                                   std::string(kHangRopeShape) + kSwingRopeShapeStart);
            manifest = ReplaceOnce(manifest, kSwingRopeStart, HangRope(manifest) + kSwingRopeStart);
            const std::string links = R"({"name": "Links", "type": "RopeLink")";
            const size_t from = manifest.find(R"("Ropes", "type": "EntityItem")");
            EXPECT_NE(from, std::string::npos);
            // The table's end moves on with every constraint put in before it.
            for (size_t at = manifest.find(links, from);
                 at != std::string::npos && at < manifest.find(R"("Cables", "type": "EntityItem")", from);
                 at = manifest.find(links, at + std::strlen(kTopConstraint) + links.size()))
                manifest.insert(at, kTopConstraint);
        } else {
            manifest = ReplaceOnce(manifest, kSwingRopeStart, PullRope(manifest) + kSwingRopeStart);
        }
    }
    manifest = ReplaceOnce(manifest, kCrateHandlerEnd, std::string(kCrateHandlerEnd) + handler);
    manifest = ReplaceOnce(manifest, kInputsStart,
                           std::string(kInputsStart) + "\n            " + RopeRoot(manifest));
    // The hero's light carry slot runs "HHMR", and his hand data child is the rope end's hand class
    // ("HLHR") naming the rope's handler.
    manifest =
        ReplaceOnce(manifest, kLightClass, R"({"name": "ClassId", "type": "UINT32", "value": 1212697938})");
    manifest =
        ReplaceOnce(manifest, kHandClass, R"({"name": "ClassId", "type": "UINT32", "value": 1212958802})");
    manifest = ReplaceOnce(manifest, kHandHandler,
                           R"({"name": "Handler", "type": "UINT64", "value": "0x4844485200000012"})");
    // The offer's sight test sweeps a capsule from the hero's hips to the held body, which a knot lying on
    // the ground puts into the ground: a zone round both takes its place, as a zone test does.
    manifest = ReplaceOnce(manifest, kZoneMarker, RopeZone() + kZoneMarker);
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_RopeThread = LuaThread()\ng_RopeThread:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(60, -60, 0)\n"
        "  DebugPrint(\"Rope test: placed\")\n" +
        std::string(pullRope == kHangingRope
                        ? "  while GetInGameAbsoluteTime() < 8.5 do\n    ThreadIdle()\n  end\n"
                          "  gHeroTeleportTo(60, -60, 1.5)\n  DebugPrint(\"Rope test: lifted\")\n"
                        : "") +
        "  while GetInGameAbsoluteTime() < 11 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Rope test: done\")\nend)\ng_RopeThread:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.keys = keys;
    options.keysAfter = "Rope test: placed";
    if (gl) {
        // The playground's camera follows the hero: the same placement from a script of its own.
        folder.SetIni("Banks", "StartChapter", "\"Playground\"");
        folder.Write("rope_pull.lua",
                     "g_RopePull = LuaThread()\ng_RopePull:Create(nil, function()\n"
                     "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do\n    "
                     "ThreadIdle()\n  end\n"
                     "  gHeroTeleportTo(60, -60, 0)\n"
                     "  DebugPrint(\"Rope test: placed\")\nend)\ng_RopePull:Start()\n");
        folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"rope_pull.lua\"");
        folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
        folder.SetIni("Video", "MaxFPS", "30");
        folder.SetIni("Video", "MinFPS", "30");
        folder.SetIni("Video", "ResolutionWidth", std::to_string(playground::kWalkWidth));
        folder.SetIni("Video", "ResolutionHeight", std::to_string(playground::kWalkHeight));
        folder.SetIni("Flash", "EnableTips", "0");
        folder.SetIni("Flash", "EnableHelpers", "0");
        folder.SetIni("Flash", "EnableMiniMap", "0");
        UseGameClock(folder, GameClock::kStepped);
        options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
        options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(frames.back()),
                        "--also=" + playground::FrameList(frames), kDrawNearKeptFrames};
        options.timeout = std::chrono::milliseconds(600000);
        return folder.Run(options);
    }
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Rope test: done";
    return folder.Run(options);
}

// What every rope run shows: the carry taken in Idle, the rope end held by the stand-in link with the
// handler the hand data child names, the stand-in line of the rope logged and ending on the rope links'
// carry side, no
// error, the release line read.
Released CheckRun(const GameRun& run) {
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Rope test: done")) << run.Describe();
    EXPECT_GE(LineOf(run, "Hero HHMR: state -1 -> Idle"), 0) << JoinLines(run.LogLines("Hero"));
    EXPECT_FALSE(run.LogHas("Carry link RopeEnd: no handler")) << JoinLines(run.LogLines("Carry"));
    EXPECT_FALSE(run.LogHas("default speeds")) << JoinLines(run.LogLines("Carry"));
    const StandIn* rope = nullptr;
    for (size_t i = 0; i < kStandInCount; ++i)
        if (std::string(kStandIns[i].what).starts_with("rope carry:")) rope = &kStandIns[i];
    EXPECT_NE(rope, nullptr);
    if (rope) {
        EXPECT_STREQ(rope->endsWith, "CRopeCarryLinks");
        EXPECT_TRUE(run.LogHas(std::string("Stand-in: ") + rope->what + " (ropes not built yet)"))
            << JoinLines(run.LogLines("Stand-in: rope"));
    }
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const Released released = ReleaseLine(run);
    EXPECT_TRUE(released.found) << JoinLines(run.LogLines("Carry"));
    return released;
}

float Moved(const Released& r) {
    const float dx = r.hero[0] - kStartX, dz = r.hero[2] - kStartZ;
    return std::sqrt(dx * dx + dz * dz);
}

// The forward key held for 40 frames (2.0 s) walks him at LinVelocityFWD times the key's full strength:
// 1.6 m, within a frame of the key's start and of its end either way (0.04 m each), then he stops; the
// leave key lets the rope end go and gives him his locomotion back.
TEST(GameRunCarryRope, TheForwardKeyWalksTheHeroAtTheRopesForwardSpeed) {
    GameFolder folder;
    const GameRun run = RunRope(folder, "E K*30 W*40 K*10 Q");
    const Released released = CheckRun(run);
    const long taken = LineOf(run, "Hero HHMR: state -1 -> Idle");
    const long walks = LineOf(run, "Hero HHMR: state Idle -> Walk");
    const long stops = LineOf(run, "Hero HHMR: state Walk -> Idle");
    EXPECT_GT(walks, taken) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(stops, walks) << JoinLines(run.LogLines("Hero"));
    EXPECT_FALSE(run.LogHas("Hero HHMR: state Walk -> Backward")) << JoinLines(run.LogLines("Hero"));
    ASSERT_TRUE(released.found);
    EXPECT_GT(LineOf(run, "Handled RopeEnd: released at"), stops);
    const float expected = kForwardSpeed * kWalkFrames * kFrame;
    const float slack = 2.0f * kForwardSpeed * kFrame;
    EXPECT_NEAR(Moved(released), expected, slack) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(released.hero[2], kStartZ + 1.0f) << "ahead, where the key points";
    bool walksAgain = false;
    for (size_t i = static_cast<size_t>(LineOf(run, "Handled RopeEnd: released at")); i < run.log.size(); ++i)
        walksAgain = walksAgain || run.log[i].find("Hero HMOV: state -1 -> Stand") != std::string::npos;
    EXPECT_TRUE(walksAgain) << JoinLines(run.LogLines("Hero"));
}

// The back key points behind him: he backs away from the rope end at LinVelocityBCK without turning, 30
// frames (1.5 s) at 0.5 m/s: 0.75 m, within a frame either way (0.025 m each), further from the rope end.
TEST(GameRunCarryRope, TheBackKeyBacksTheHeroAwayAtTheRopesBackwardSpeed) {
    GameFolder folder;
    const GameRun run = RunRope(folder, "E K*20 S*30 K*10 Q");
    const Released released = CheckRun(run);
    const long backs = LineOf(run, "Hero HHMR: state Idle -> Backward");
    EXPECT_GT(backs, LineOf(run, "Hero HHMR: state -1 -> Idle")) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(LineOf(run, "Hero HHMR: state Backward -> Idle"), backs) << JoinLines(run.LogLines("Hero"));
    EXPECT_FALSE(run.LogHas("Hero HHMR: state Idle -> Walk")) << JoinLines(run.LogLines("Hero"));
    ASSERT_TRUE(released.found);
    const float expected = kBackSpeed * kBackFrames * kFrame;
    const float slack = 2.0f * kBackSpeed * kFrame;
    EXPECT_NEAR(Moved(released), expected, slack) << JoinLines(run.LogLines("Carry"));
    EXPECT_LT(released.hero[2], kStartZ - 0.5f) << "behind where he stood, away from the rope end";
    EXPECT_NEAR(released.hero[0], kStartX, 0.05f) << "straight back: no turn";
}

struct PullLine {
    int32_t state = -1;
    float first = 0, second = 0;
    float end[3] = {};
};
std::vector<PullLine> PullLines(const GameRun& run) {
    std::vector<PullLine> out;
    for (const std::string& line : run.LogLines("Hero hand HLHR: state ")) {
        PullLine p;
        if (std::sscanf(line.c_str() + line.find("Hero hand HLHR: state "),
                        "Hero hand HLHR: state %d, hands at %f and %f, far end at (%f, %f, %f)", &p.state,
                        &p.first, &p.second, &p.end[0], &p.end[1], &p.end[2]) == 6)
            out.push_back(p);
    }
    return out;
}

// The rope end of a 5 m rope lying ahead of him: he takes it, and the back key held (the stick pulling
// towards him) works the rope in hand over hand: his hands move along the rope towards its far end, and
// the far end comes towards him while he stands where he took it.
TEST(GameRunCarryRope, PullingTheStickBackWorksTheRopeInHandOverHand) {
    GameFolder folder;
    const GameRun run = RunRope(folder, "E K*30 S*40 K*10 Q", true);
    const Released released = CheckRun(run);
    const auto takes = run.LogLines("Hero hand HLHR: takes PullRope at ratio ");
    ASSERT_EQ(takes.size(), 1u) << JoinLines(run.LogLines("Hero"));
    float ratio = -1, direction = 0, start[3] = {};
    ASSERT_EQ(std::sscanf(takes[0].c_str() + takes[0].find("Hero hand HLHR: takes PullRope"),
                          "Hero hand HLHR: takes PullRope at ratio %f, direction %f, far end at (%f, %f, %f)",
                          &ratio, &direction, &start[0], &start[1], &start[2]),
              5);
    EXPECT_LT(ratio, 0.2f) << "taken at the knot's end";
    EXPECT_EQ(direction, 1.0f);
    EXPECT_NEAR(start[2], 66.0f, 0.3f) << "the far end lies 5 m ahead";
    const std::vector<PullLine> lines = PullLines(run);
    size_t pull = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].state == 19 && pull == lines.size()) pull = i;
    ASSERT_LT(pull + 1, lines.size())
        << JoinLines(run.LogLines("HLHR")) << JoinLines(run.LogLines("Handled"));
    const PullLine& after = lines[pull + 1];
    EXPECT_EQ(after.state, 11) << "back to the hold once the stick lets go";
    // 2 s of pulling at 0.6 m/s along a 5 m rope: the hands move about 0.24 of it.
    EXPECT_GT(after.first - lines[pull].first, 0.15f) << JoinLines(run.LogLines("Hero hand HLHR"));
    ASSERT_TRUE(released.found);
    const float heroZ = released.hero[2];
    EXPECT_NEAR(heroZ, kStartZ, 0.3f) << "he stands where he took it";
    EXPECT_LT(after.end[2] - heroZ, start[2] - kStartZ - 1.0f) << "the far end came towards him";
    EXPECT_LT(after.end[2], start[2] - 1.0f);
}

// A rope hanging from a pinned top: he takes its end lying below, and once he is off the ground under it
// (lifted 1.5 m) the rope takes him: the hand layer hands him to the catch "HRPE" with entry 15, which
// passes him on to the rope with his hand where it held it, and he hangs there, his feet off the ground.
TEST(GameRunCarryRope, OffTheGroundUnderAPinnedRopeTheHandHandsHimToTheRopeCatch) {
    GameFolder folder;
    const GameRun run = RunRope(folder, "E K*60", kHangingRope);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const long taken = LineOf(run, "Hero hand HLHR: takes HangRope at ratio ");
    const long lifted = LineOf(run, "Rope test: lifted");
    const long over = LineOf(run, "Hero hand HLHR: hands HangRope over to the catch");
    const long caught = LineOf(run, "Hero rope move HRPE: state 17");
    EXPECT_GE(taken, 0) << JoinLines(run.LogLines("HLHR"));
    EXPECT_GT(lifted, taken);
    EXPECT_GT(over, lifted) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(caught, over) << JoinLines(run.LogLines("Hero"));
    ASSERT_GE(caught, 0);
    // He is on the rope where he was lifted, his feet 1.4 m up, the rope's body takes him, and with no
    // floor below his hands he swings from it.
    const std::string& line = run.log[static_cast<size_t>(caught)];
    float at[3] = {};
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("Hero rope move HRPE: state 17 at ("),
                          "Hero rope move HRPE: state 17 at (%f, %f, %f)", &at[0], &at[1], &at[2]),
              3);
    EXPECT_GT(at[1], 1.0f) << line;
    EXPECT_GT(LineOf(run, "Hero rope body: mode 0 -> 2"), over);
    EXPECT_GT(LineOf(run, "Hero rope swing: state"), caught) << JoinLines(run.LogLines("Hero rope"));
    EXPECT_FALSE(run.LogHas("HMOV: state -1 -> Fall")) << JoinLines(run.LogLines("Hero"));
    // He swings from the rope's pinned top, not from the knot tied to its loose end beside his hands: the
    // swing's first length is his grip's distance to the pin, and he hangs upright under it.
    const long held = LineOf(run, "Hero rope: holds HangRope at ratio ");
    ASSERT_GE(held, 0);
    float grip[3] = {}, ratio = 0.0f;
    const std::string& holds = run.log[static_cast<size_t>(held)];
    ASSERT_EQ(std::sscanf(holds.c_str() + holds.find("Hero rope: holds"),
                          "Hero rope: holds HangRope at ratio %f, point (%f, %f, %f)", &ratio, &grip[0],
                          &grip[1], &grip[2]),
              4)
        << holds;
    const float toPin = std::hypot(grip[0] - 60.0f, grip[1] - 5.11f, grip[2] - 61.0f);
    int swings = 0;
    for (const std::string& swing : run.LogLines("Hero rope swing: state")) {
        float phase = 0, angle = 0, amplitude = 0, pump = 0, feet[3] = {}, length = 0;
        int state = 0;
        ASSERT_EQ(
            std::sscanf(swing.c_str() + swing.find("Hero rope swing:"),
                        "Hero rope swing: state %d, phase %f, angle %f, amplitude %f, pump %f, feet (%f, %f, "
                        "%f), length %f",
                        &state, &phase, &angle, &amplitude, &pump, &feet[0], &feet[1], &feet[2], &length),
            9)
            << swing;
        if (swings++ == 0) {
            EXPECT_NEAR(length, toPin, 0.5f) << swing;
        }
        EXPECT_GT(length, 2.5f) << swing;
        EXPECT_LT(std::fabs(angle), 0.6f) << swing;
        // The stretch from the pin to his hands carries him: his feet never sink to the ground.
        EXPECT_GT(feet[1], 0.0f) << swing;
    }
    EXPECT_GT(swings, 0) << JoinLines(run.LogLines("Hero rope"));
}

// On the screen: pulling works the rope in, so the frame after the pull differs from a run where he only
// holds it.
TEST(GameRunCarryRope, OnTheScreenPullingTheRopeBringsItsFarEndIn) {
    GameFolder pulled, held;
    const std::vector<int> frames = {420, 520, 620};
    auto a = std::async(std::launch::async,
                        [&] { return RunRope(pulled, "E K*30 S*60 K*500", true, true, frames); });
    auto b = std::async(std::launch::async, [&] { return RunRope(held, "E K*590", true, true, frames); });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_TRUE(run.LogHas("Hero hand HLHR: state 19")) << JoinLines(run.LogLines("HLHR"));
    EXPECT_FALSE(bare.LogHas("Hero hand HLHR: state 19")) << JoinLines(bare.LogLines("HLHR"));
    for (const int frame : frames) {
        playground::KeepShot(pulled, frame, "rope pulled " + std::to_string(frame));
        playground::KeepShot(held, frame, "rope held " + std::to_string(frame));
        const Image a = playground::Frame(pulled.Path(), frame), b = playground::Frame(held.Path(), frame);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        EXPECT_GT(ChannelSumsApart(a, b), playground::kFeaturePixels) << frame;
    }
}

// The shipped Playground's rope to pull (PgPullRope, tied to the knot PgRopeEnd at its station): a script
// puts the hero on the station's marker 1 m before the knot, E takes the rope's end, S held pulls it in.
GameRun RunPlaygroundRope(GameFolder& folder, const std::string& keys, bool gl = false,
                          const std::vector<int>& frames = {}) {
    const JsonValue layout = playground::Layout();
    float x = 0, z = 0;
    for (const JsonValue& e : layout.Find("entities")->items)
        if (const JsonValue* station = e.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "rope pull") {
            x = playground::Number(station->Find("marker")->items[0]);
            z = playground::Number(station->Find("marker")->items[1]);
        }
    EXPECT_NE(x, 0.0f) << "the layout has the rope pull station";
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    const double placeAt = gl ? 2.0 : 1.0;
    folder.Write("rope_pull.lua",
                 "g_RopePull = LuaThread()\ng_RopePull:Create(nil, function()\n"
                 "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= " +
                     std::to_string(placeAt) +
                     ") do\n    ThreadIdle()\n  end\n"
                     "  gHeroTeleportTo(" +
                     std::to_string(x) + ", " + std::to_string(-z) +
                     ", 0)\n"
                     "  DebugPrint(\"Rope test: placed\")\n"
                     "  while GetInGameAbsoluteTime() < " +
                     std::to_string(placeAt + 5.0) +
                     " do\n    ThreadIdle()\n  end\n"
                     "  DebugPrint(\"Rope test: done\")\nend)\ng_RopePull:Start()\n");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"rope_pull.lua\"");
    RunOptions options;
    options.keys = keys;
    options.keysAfter = "Rope test: placed";
    if (gl) {
        folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
        folder.SetIni("Video", "MaxFPS", "30");
        folder.SetIni("Video", "MinFPS", "30");
        folder.SetIni("Video", "ResolutionWidth", std::to_string(playground::kWalkWidth));
        folder.SetIni("Video", "ResolutionHeight", std::to_string(playground::kWalkHeight));
        UseGameClock(folder, GameClock::kStepped);
        options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
        options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(frames.back()),
                        "--also=" + playground::FrameList(frames), kDrawNearKeptFrames};
        options.timeout = std::chrono::milliseconds(600000);
        return folder.Run(options);
    }
    SetFixedRateDemo(folder);
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Rope test: done";
    return folder.Run(options);
}

// At the shipped Playground's rope station the hero takes the knot's rope and, the back key held, works it
// in hand over hand: his hands move along it and its far end, 5 m ahead when he took it, comes more than
// 1 m nearer while he stands at the knot.
TEST(GameRunPlaygroundRopePull, TheHeroTakesTheRopeEndAndPullsTheFarEndIn) {
    GameFolder folder;
    const GameRun run = RunPlaygroundRope(folder, "E K*30 S*40 K*10 Q");
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Rope test: done")) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const auto takes = run.LogLines("Hero hand HLHR: takes PgPullRope at ratio ");
    ASSERT_EQ(takes.size(), 1u) << JoinLines(run.LogLines("Hero")) << JoinLines(run.LogLines("HLHR"));
    float ratio = -1, direction = 0, start[3] = {};
    ASSERT_EQ(
        std::sscanf(takes[0].c_str() + takes[0].find("Hero hand HLHR: takes PgPullRope"),
                    "Hero hand HLHR: takes PgPullRope at ratio %f, direction %f, far end at (%f, %f, %f)",
                    &ratio, &direction, &start[0], &start[1], &start[2]),
        5);
    EXPECT_LT(ratio, 0.2f) << "taken at the knot's end";
    EXPECT_NEAR(start[2], 186.0f, 0.3f) << "the far end lies 5 m ahead";
    const std::vector<PullLine> lines = PullLines(run);
    size_t pull = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].state == 19 && pull == lines.size()) pull = i;
    ASSERT_LT(pull + 1, lines.size()) << JoinLines(run.LogLines("HLHR"));
    const PullLine& after = lines[pull + 1];
    EXPECT_GT(after.first - lines[pull].first, 0.15f) << JoinLines(run.LogLines("Hero hand HLHR"));
    EXPECT_LT(after.end[2], start[2] - 1.0f) << "the far end came towards him";
    const auto released = run.LogLines("Handled PgRopeEnd: released at (");
    ASSERT_FALSE(released.empty()) << JoinLines(run.LogLines("Handled"));
    float end[3] = {}, hero[3] = {};
    ASSERT_EQ(std::sscanf(released[0].c_str() + released[0].find("Handled PgRopeEnd: released at ("),
                          "Handled PgRopeEnd: released at (%f, %f, %f), hero at (%f, %f, %f)", &end[0],
                          &end[1], &end[2], &hero[0], &hero[1], &hero[2]),
              6);
    EXPECT_NEAR(hero[2], 180.0f, 0.3f) << "he stands where he took it";
}

// On the screen at the shipped station: the rope pulled in lies at his feet, so the frames after the pull
// differ from a run where he only holds it.
TEST(GameRunPlaygroundRopePull, OnTheScreenThePulledRopeLiesAtHisFeet) {
    GameFolder pulled, held;
    const std::vector<int> frames = {420, 620};
    auto a = std::async(std::launch::async,
                        [&] { return RunPlaygroundRope(pulled, "E K*30 S*60 K*500", true, frames); });
    auto b = std::async(std::launch::async, [&] { return RunPlaygroundRope(held, "E K*590", true, frames); });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_TRUE(run.LogHas("Hero hand HLHR: state 19")) << JoinLines(run.LogLines("HLHR"));
    EXPECT_TRUE(bare.LogHas("Hero hand HLHR: takes PgPullRope")) << JoinLines(bare.LogLines("HLHR"));
    EXPECT_FALSE(bare.LogHas("Hero hand HLHR: state 19")) << JoinLines(bare.LogLines("HLHR"));
    for (const int frame : frames) {
        playground::KeepShot(pulled, frame, "playground rope pulled " + std::to_string(frame));
        playground::KeepShot(held, frame, "playground rope held " + std::to_string(frame));
        const Image a = playground::Frame(pulled.Path(), frame), b = playground::Frame(held.Path(), frame);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        EXPECT_GT(ChannelSumsApart(a, b), playground::kFeaturePixels) << frame;
    }
}

}  // namespace
}  // namespace zorva::test
