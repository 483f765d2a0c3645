// Paths in the running game. The main bank's "DemoLoop" is a closed spline of four keys (the last repeats
// the first) whose distances along the curve the content tool measured; the entity "Cart" starts the
// path-following behaviour "CartFollow", which moves it round the loop at 1.5 units a second of game time.
// Each key the Cart reaches is logged with the point the path's sampling gives there, the distance along
// the loop and the path time.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct KeyLine {
    int key;
    float x, y, z, distance, time;
};

std::vector<KeyLine> CartKeys(const GameRun& run) {
    std::vector<KeyLine> keys;
    for (const std::string& line : run.LogLines("Path DemoLoop: key ")) {
        const size_t at = line.find("Path DemoLoop: key ");
        KeyLine k{};
        if (std::sscanf(line.c_str() + at, "Path DemoLoop: key %d at (%f, %f, %f), distance %f, time %f",
                        &k.key, &k.x, &k.y, &k.z, &k.distance, &k.time) == 6)
            keys.push_back(k);
    }
    return keys;
}

constexpr float kKeys[3][3] = {{4, 0, 4}, {8, 0, 4}, {6, 0, 8}};
constexpr float kKeyTimes[3] = {0, 4, 8};

TEST(GameRunPaths, TheCartGoesRoundTheDemoLoopThroughItsKeys) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    // Round the loop once and back to its second key.
    options.signalWhen = [&folder] {
        const std::string log = ReadFile((folder / "Zorva.log").string());
        size_t count = 0;
        for (size_t at = log.find("Path DemoLoop: key "); at != std::string::npos;
             at = log.find("Path DemoLoop: key ", at + 1))
            ++count;
        return count >= 5;
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<KeyLine> keys = CartKeys(run);
    ASSERT_GE(keys.size(), 5u) << run.Describe();
    // It starts on key 0, exactly, then passes keys 1, 2 and, round the closed loop, 0 and 1 again.
    EXPECT_EQ(keys[0].key, 0) << run.Describe();
    EXPECT_EQ(keys[0].distance, 0.0f);
    EXPECT_EQ(keys[0].x, 4.0f);
    EXPECT_EQ(keys[0].z, 4.0f);
    std::vector<float> distances;
    for (size_t i = 0; i < 5; ++i) {
        const KeyLine& k = keys[i];
        SCOPED_TRACE("logged key " + std::to_string(i));
        const int expected = int(i % 3);
        ASSERT_EQ(k.key, expected) << run.Describe();
        // The key is reached within one 20-Hz frame of motion (0.075 units): its sampled point lies within
        // that of the key's point, on the loop's plane, and its path time near the key's time.
        EXPECT_NEAR(k.x, kKeys[expected][0], 0.08f);
        EXPECT_EQ(k.y, 0.0f);
        EXPECT_NEAR(k.z, kKeys[expected][2], 0.08f);
        if (i > 0) {
            // The key index rounds up from 99.9% of a segment, so the time may still lie just before it.
            const float keyTime = expected == 0 ? 12.0f : kKeyTimes[expected];
            const float dt = std::fabs(k.time - keyTime);
            EXPECT_TRUE(dt < 0.15f || std::fabs(k.time - kKeyTimes[expected]) < 0.15f) << k.time;
        }
        distances.push_back(k.distance);
    }
    // The distances at keys 1 and 2 are the measured chord sums of the spline's segments: the three
    // segments of the equilateral-looking loop are longer than their chords (4, sqrt(20), sqrt(20)).
    EXPECT_GT(distances[1], 4.0f);
    EXPECT_GT(distances[2] - distances[1], std::sqrt(20.0f));
    // Back round at key 1 the distance repeats within a frame's step.
    EXPECT_NEAR(distances[4], distances[1], 0.08f);
}

}  // namespace
}  // namespace zorva::test
