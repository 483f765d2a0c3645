// Waiting animations in the running game: the demo Door's graph behaviour, made an idle actor ("ACST")
// without the Door's graph, plays its waiting animations (the Door's clip) from the first frame of play,
// each at the speed its entry draws.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kDoorClassId[] = R"({"name": "ClassId", "type": "UINT32", "value": 1094998350},)";
constexpr char kIdleClassId[] = R"({"name": "ClassId", "type": "UINT32", "value": 1094931284},)";
constexpr char kGraphLine[] = R"({"name": "AnimGraph", "type": "UINT64", "value": "0x4752415000000001"},)";
constexpr char kLayerLine[] = R"({"name": "LayerId", "type": "SINT32", "value": 0},)";

// No stand animation; the Door's clip (its list's id 1) at once at the entry's speed, then again at half
// speed right after.
std::string WaitingAnimations(float speedMin, float speedMax) {
    auto entry = [](float waitMax, float lo, float hi) {
        return R"({"children": [{"name": "RandomDurationToWaitMin", "type": "FLOAT", "value": 0},
                  {"name": "RandomDurationToWaitMax", "type": "FLOAT", "value": )" +
               std::to_string(waitMax) + R"(}, {"name": "IdAnim", "type": "SINT32", "value": 1},
                  {"name": "RandomSpeedMin", "type": "FLOAT", "value": )" +
               std::to_string(lo) + R"(}, {"name": "RandomSpeedMax", "type": "FLOAT", "value": )" +
               std::to_string(hi) + R"(}, {"name": "NumberOfTimes", "type": "SINT32", "value": 1},
                  {"name": "RandomWeight", "type": "FLOAT", "value": 1}]})";
    };
    return R"({"name": "WaitingAnimations", "type": "WaitAnimSet", "array": true, "values": [{"children": [
              {"name": "IdAnimStand", "type": "SINT32", "value": -1},
              {"name": "PlayType", "type": "SINT32", "value": 0},
              {"name": "WaitAnmList", "type": "WaitAnim", "array": true, "values": [)" +
           entry(0.0f, speedMin, speedMax) + ", " + entry(0.0f, 0.5f, 0.5f) + "]}]}]},";
}

// The Door's run until its script's first line; the waiting animation lines logged by then.
std::vector<std::string> RunIdleDoor(float speedMin, float speedMax) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    std::string manifest = GameFolder::DemoBankManifest();
    const size_t graph = manifest.find(kGraphLine);
    EXPECT_NE(graph, std::string::npos);
    if (graph == std::string::npos) return {};
    manifest.erase(graph, std::string(kGraphLine).size());
    const size_t name = manifest.find(R"("value": "DoorGraph")");
    const size_t classId = manifest.find(kDoorClassId, name);
    const size_t layer = manifest.find(kLayerLine, name);
    EXPECT_NE(classId, std::string::npos);
    EXPECT_NE(layer, std::string::npos);
    if (name == std::string::npos || classId == std::string::npos || layer == std::string::npos) return {};
    manifest.insert(layer + std::string(kLayerLine).size(), WaitingAnimations(speedMin, speedMax));
    manifest.replace(classId, std::string(kDoorClassId).size(), kIdleClassId);
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: door animation ";
    const GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Actor behaviour DoorGraph of Door: state 0")) << run.Describe();
    // The standing hero's own idle (1149) is not the Door's.
    std::vector<std::string> waits = run.LogLines("Waiting animation ");
    std::erase_if(waits, [](const std::string& line) {
        return line.find("Waiting animation 1149 ") != std::string::npos;
    });
    return waits;
}

float SpeedOf(const std::string& line, long long& anim) {
    float speed = -1.0f;
    if (std::sscanf(line.c_str() + line.find("Waiting animation "), "Waiting animation %lld (speed %f)",
                    &anim, &speed) != 2)
        return -1.0f;
    return speed;
}

// The entries play in their order, each at a speed drawn between its bounds: the first within 1.2 to 1.8,
// the second at 0.5; with no stand animation and no pause they follow one another.
TEST(GameRunWaitAnims, TheIdleDoorPlaysItsWaitingAnimationsInOrderAtTheSpeedsTheirEntriesDraw) {
    const std::vector<std::string> waits = RunIdleDoor(1.2f, 1.8f);
    ASSERT_GE(waits.size(), 2u);
    for (size_t i = 0; i < waits.size(); ++i) {
        long long anim = -9;
        const float speed = SpeedOf(waits[i], anim);
        EXPECT_EQ(anim, 1) << waits[i];
        if (i % 2 == 0) {
            EXPECT_GE(speed, 1.2f) << waits[i];
            EXPECT_LE(speed, 1.8f) << waits[i];
        } else {
            EXPECT_EQ(speed, 0.5f) << waits[i];
        }
    }
}

}  // namespace
}  // namespace zorva::test
