// A car that splits on the real game: TestCar's chassis carries a tail piece by a weak constraint named
// "Default"; the tail's weight breaks it at once, and the front part drives on, on its front wheels only,
// with half the mass.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gamerun/vehicles/vehicle_log.h"
#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace vehicle_split_run {

namespace fs = std::filesystem;

constexpr char kShapes[] = R"("shapes": [
)";
constexpr char kBodies[] = R"("bodies": [
)";
constexpr char kConstraints[] = R"("constraints": [
)";
constexpr char kSystems[] = R"("systems": [
)";

// The chassis box (the shipped car's) and a 50 kg tail 5 cm behind it, hung from it by a link of threshold
// 1 (the tail's weight gives some 8 a step).
constexpr char kCarShapes[] =
    R"(    {"name": "SplitCarBox", "type": "box", "halfExtents": [0.9, 0.5, 2.2], "radius": 0, "material": 12},
    {"name": "SplitCarTailBox", "type": "box", "halfExtents": [0.4, 0.2, 0.3], "radius": 0, "material": 12},
)";
constexpr char kCarBodies[] =
    R"(    {"name": "SplitCarBody", "shape": "SplitCarBox", "position": [60, 1, 175], "mass": 1200, "friction": 0.8},
    {"name": "SplitCarTail", "shape": "SplitCarTailBox", "position": [60, 1.2, 172.45], "mass": 50, "friction": 0.8},
)";
constexpr char kCarLink[] =
    R"(    {"name": "Default", "bodyA": "SplitCarTail", "bodyB": "SplitCarBody", "kind": 4, "breakable": 1, "threshold": 1,
     "params": [60, 1.2, 172.78, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
)";
constexpr char kCarSystem[] =
    R"(    {"name": "SplitCarParts", "bodies": ["SplitCarBody", "SplitCarTail"], "constraints": ["Default"]},
)";

constexpr char kShootTargetEnd[] = R"({"name": "primitive", "type": "UINT64", "value": "0x53484F4F54544731"},
                              {"name": "controlled", "type": "UINT64", "value": 0}]}]}]}
          ]},)";

// Rear drive, as the shipped car; the split tuning's rear wheels of 0.3 m.
constexpr char kCarEntity[] = R"(
          {"name": "TestCars", "type": "EntityItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E540000000C01"},
                          {"name": "__Name", "type": "STRING", "value": "TestCar"},
                          {"name": "ClassId", "type": "UINT32", "value": 1096173635},
                          {"name": "ActorName", "type": "STRING", "value": "TestCar"},
                          {"name": "Model", "type": "ResourceRef", "array": true, "values": [{"children": [{"name": "rsc", "type": "UINT64", "value": "0x4D4F444C00000CA1"}, {"name": "rscType", "type": "UINT32", "value": 0}, {"name": "rscSubType", "type": "UINT32", "value": 1667}]}]},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [60.0, 1.0, 175.0, 1.0]},
                          {"name": "CollisionNew", "type": "CollisionVariant", "children": [
                            {"name": "if", "type": "CollisionKind", "children": [{"name": "Type", "type": "SINT32", "value": 0}]}, {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": "SYSTEM"},
                              {"name": "controlled", "type": "UINT64", "value": "BODY"}]}]},
                          {"name": "Chassis", "type": "OBJECT", "children": [
                            {"name": "fMass", "type": "FLOAT", "value": 1200.0},
                            {"name": "CenterOfMass", "type": "OBJECT", "children": [{"name": "fY", "type": "FLOAT", "value": -0.3}]}]},
                          {"name": "Tunning", "type": "OBJECT", "children": [{"name": "fTopSpeed", "type": "FLOAT", "value": 120.0},
                            {"name": "fCarSplitRearWheelRadius", "type": "FLOAT", "value": 0.3}]},
                          {"name": "Wheels", "type": "OBJECT", "children": [
                            {"name": "FrontWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4}]},
                            {"name": "BackWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4},
                                                                                  {"name": "fTransmissionRatio", "type": "FLOAT", "value": 0.5}]}]}]}
          ]},)";

constexpr char kDriveThread[] = R"(
g_CarThread = LuaThread()
g_CarThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  local car = DebugGetEntity("TestCar")
  wait_for(2)
  DebugPrint("Car test: throttle")
  car:VehicleSetDriverInput(0, 1, 0, false)
  wait_for(4)
  DebugPrint("Car test: done")
end)
g_CarThread:Start()
)";

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}

// The name hash of the content tool (upper-cased bytes added into 8 lanes).
uint64_t NameHash(const std::string& name) {
    uint64_t lanes[8] = {};
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        lanes[i % 8] = (lanes[i % 8] + c) & 0xFF;
    }
    uint64_t h = 0;
    for (int i = 7; i >= 0; --i)
        h = (h << 8) | lanes[i];
    return h;
}

// The demo's bank with TestCar and its tail (hung by a link of the threshold given) in `folder`.
void BuildSplitCarBank(GameFolder& folder, const std::string& threshold) {
    const fs::path sources = folder.TempFolder() / "car_bank";
    fs::create_directories(sources);
    fs::copy(Build().sourceDir / "content" / "banks" / "zorva", sources, fs::copy_options::recursive);
    const std::pair<std::string, std::string> inserts[] = {
        {kShapes, kCarShapes},
        {kBodies, kCarBodies},
        {kConstraints, ReplaceOnce(kCarLink, "\"threshold\": 1,", "\"threshold\": " + threshold + ",")},
        {kSystems, kCarSystem}};
    const std::string physics = DemoPhysicsWith(inserts);
    ASSERT_NE(physics.find("SplitCarParts"), std::string::npos);
    if (std::FILE* f = std::fopen((sources / "DEMO.PHY.json").string().c_str(), "wb")) {
        std::fwrite(physics.data(), 1, physics.size(), f);
        std::fclose(f);
    }
    std::string entity = ReplaceOnce(kCarEntity, "\"SYSTEM\"", "\"" + Hex(NameHash("SplitCarParts")) + "\"");
    entity = ReplaceOnce(entity, "\"BODY\"", "\"" + Hex(NameHash("SplitCarBody")) + "\"");
    const std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(), kShootTargetEnd, std::string(kShootTargetEnd) + entity);
    ASSERT_NE(manifest.find("TestCar"), std::string::npos);
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk", sources), 0);
}

// The split car's folder at the fixed rate, its drive thread and the link of the strength given.
void PrepareSplitCarDrive(GameFolder& folder, const char* strength) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogVehicles", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kDriveThread);
    ASSERT_NO_FATAL_FAILURE(BuildSplitCarBank(folder, strength));
}

// The drive, until its thread says it is done.
GameRun DriveSplitCar(GameFolder& folder) {
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Car test: done";
    return folder.Run(options);
}

TEST(GameRunVehicleSplit, TheTailComesOffAndTheFrontDrivesOnOnItsFrontWheels) {
    GameFolder folder;
    ASSERT_NO_FATAL_FAILURE(PrepareSplitCarDrive(folder, "1"));
    const GameRun run = DriveSplitCar(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHas("Vehicle TestCar: split, rear radius 0.30, mass 600.0, drive 0.50 0.50 0.00 0.00"))
        << run.Describe();
    const std::vector<vehicle_log::Point> points = vehicle_log::Points(run, "TestCar");
    ASSERT_GE(points.size(), 8u) << run.Describe();
    const std::string trace = vehicle_log::Describe(points);
    // The front part drives on under the throttle: off its start along +z, and fast.
    float top = 0;
    for (const vehicle_log::Point& p : points)
        top = std::max(top, p.speed);
    EXPECT_GT(top, 30.0f) << trace;
    EXPECT_GT(points.back().z, 190.0f) << trace;
    EXPECT_NEAR(points.back().x, 60.0f, 2.0f) << trace;
}

// A link that holds splits nothing: the car keeps its rear drive and its mass, and drives with its tail.
TEST(GameRunVehicleSplit, ACarWhoseLinkHoldsDoesNotSplit) {
    GameFolder folder;
    ASSERT_NO_FATAL_FAILURE(PrepareSplitCarDrive(folder, "1000000"));
    const GameRun run = DriveSplitCar(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Vehicle TestCar: split")) << run.Describe();
    const std::vector<vehicle_log::Point> points = vehicle_log::Points(run, "TestCar");
    ASSERT_GE(points.size(), 8u) << run.Describe();
    EXPECT_GT(points.back().z, 185.0f) << vehicle_log::Describe(points);
}

}  // namespace vehicle_split_run
}  // namespace zorva::test
