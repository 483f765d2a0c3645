// Electric arcs in the running game: the demo bank's "DemoArc" (class "ELEC") holds one looping spark of
// 12 to 16 control points that runs from the entity to its destination waypoint "ArcPost" (material 2,
// rigidity 4), and flashes the two lights of its pool "DemoArcLights" (class "ELLP"). In the shipped bank
// both stand out of the start camera's view (the arc would move the demo's golden frame); moved to (5, 1.8,
// 1) and (3.8, 0.2, 1.5), in front of CamStart, the cull sees the arc and its curves are drawn into the
// effects batch.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kGrown[] = "Arc DemoArc: spark 0 grown to (";
constexpr char kDrawn[] = "Arc DemoArc: first drawn, ";
constexpr char kLent[] = "Light pool DemoArcLights: ";

bool LogHolds(const GameFolder& folder, const char* text) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream log;
    log << in.rdbuf();
    return log.str().find(text) != std::string::npos;
}

GameRun RunUntil(GameFolder& folder, const char* text, const char* also = nullptr) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalWhen = [&folder, text, also] {
        return LogHolds(folder, text) && (!also || LogHolds(folder, also));
    };
    return folder.Run(options);
}

// The tip of the fully grown spark and its point count, from its line.
void ExpectGrownTo(const GameRun& run, float x, float y, float z) {
    const std::vector<std::string> lines = run.LogLines(kGrown);
    ASSERT_FALSE(lines.empty()) << run.Describe();
    float tx = 0, ty = 0, tz = 0;
    unsigned points = 0;
    const char* at = lines[0].c_str() + lines[0].find(kGrown) + sizeof(kGrown) - 1;
    ASSERT_EQ(std::sscanf(at, "%f, %f, %f) over %u points", &tx, &ty, &tz, &points), 4) << lines[0];
    EXPECT_NEAR(tx, x, 0.006f) << lines[0];
    EXPECT_NEAR(ty, y, 0.006f) << lines[0];
    EXPECT_NEAR(tz, z, 0.006f) << lines[0];
    EXPECT_GE(points, 12u) << lines[0];
    EXPECT_LE(points, 16u) << lines[0];
}

TEST(GameRunElectricArcs, TheDemoArcGrowsOntoItsWaypointOutOfTheStartView) {
    GameFolder folder;
    GameRun run = RunUntil(folder, kGrown, kLent);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ExpectGrownTo(run, 138.8f, 0.2f, 140.5f);
    // The spark's birth and its grown tip ask for flashes every frame; the pool of two lends at most both.
    ASSERT_FALSE(run.LogLines(kLent).empty()) << run.Describe();
    for (const std::string& line : run.LogLines(kLent)) {
        unsigned lent = 0, of = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find(kLent) + sizeof(kLent) - 1, "%u of %u lights lent",
                              &lent, &of),
                  2)
            << line;
        EXPECT_GE(lent, 1u) << line;
        EXPECT_LE(lent, 2u) << line;
        EXPECT_EQ(of, 2u) << line;
    }
    EXPECT_FALSE(run.LogHas(kDrawn)) << "out of view, nothing is drawn\n" << run.Describe();
}

TEST(GameRunElectricArcs, InFrontOfTheStartCameraTheArcIsDrawn) {
    GameFolder folder;
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "[140.0, 1.8, 140.0, 1.0]", "[5.0, 1.8, 1.0, 1.0]");
    manifest = ReplaceOnce(manifest, "[138.8, 0.2, 140.5, 1.0]", "[3.8, 0.2, 1.5, 1.0]");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = RunUntil(folder, kDrawn);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ExpectGrownTo(run, 3.8f, 0.2f, 1.5f);
    const std::vector<std::string> drawn = run.LogLines(kDrawn);
    ASSERT_FALSE(drawn.empty()) << run.Describe();
    unsigned curves = 0;
    ASSERT_EQ(
        std::sscanf(drawn[0].c_str() + drawn[0].find(kDrawn) + sizeof(kDrawn) - 1, "%u curves", &curves), 1)
        << drawn[0];
    EXPECT_GE(curves, 1u) << drawn[0];
    EXPECT_LE(curves, 5u) << "the root and at most its 4 branches\n" << drawn[0];
}

}  // namespace
}  // namespace zorva::test
