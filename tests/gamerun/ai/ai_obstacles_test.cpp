// The AI world's dynamic obstacles in the real program: the demo's crate in the AI yard is gathered from
// the physics world each frame and built into the AI step's tree; the hero's segment query across the yard
// is refused by it, and the step's trace stops just before the crate's near face grown by the query's
// radius. With the crate's body taken out of the main bank, one obstacle fewer is gathered and the same
// segment is clear to its end.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {
namespace ai_obstacles {

using namespace std::chrono_literals;

// From the yard's west side to its east, through the crate at (92, 0.4, 17) with half extents 0.4, for a
// body of radius 0.3, against the dynamic obstacles only (0x800).
constexpr char kSegment[] = "\"90 0.5 17 94 0.5 17 0.3 2048\"";
// The crate's west face, grown by the inflated radius 0.3 x 1.4142, less the trace's 0.01.
constexpr float kReachX = 92.0f - 0.4f - 0.3f * 1.4142f - 0.01f;

struct Probe {
    int answers = 0;
    int result = -1;
    float reach[3] = {};
    int dynamic = -1, fire = -1, nodes = -1;
};

Probe Read(const GameRun& run) {
    Probe p;
    for (const std::string& line : run.LogLines("AI probe segment: result ")) {
        const char* at = std::strstr(line.c_str(), "AI probe segment:");
        if (std::sscanf(at, "AI probe segment: result %d, reach (%f, %f, %f)", &p.result, &p.reach[0],
                        &p.reach[1], &p.reach[2]) == 4)
            ++p.answers;
    }
    for (const std::string& line : run.LogLines("AI obstacles: ")) {
        const char* at = std::strstr(line.c_str(), "AI obstacles:");
        std::sscanf(at, "AI obstacles: %d dynamic, %d fire areas, tree %d nodes", &p.dynamic, &p.fire,
                    &p.nodes);
    }
    return p;
}

GameRun RunProbe(GameFolder& folder, const char* segment = kSegment) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiObstacles", "1");
    folder.SetIni("Debug", "AiProbeSegment", segment);
    RunOptions options;
    options.signal = SIGTERM;
    // Three answers, a second apart: the crate has long been in the physics world by the last.
    options.signalWhen = [&] {
        const std::string log = ReadFile(folder / "Zorva.log");
        int answers = 0;
        for (size_t at = log.find("AI probe segment: result"); at != std::string::npos;
             at = log.find("AI probe segment: result", at + 1))
            ++answers;
        return answers >= 3;
    };
    options.timeout = 120s;
    return folder.Run(options);
}

// The main bank's manifest with the AiCrate entity left without its body (collision kind 9, none): the
// entity and its model stay, so the bank is built as the demo's is.
std::string WithoutAiCrateBody(std::string manifest) {
    const size_t idAt = manifest.find("\"value\": \"0x454E5400000003C0\"");
    const std::string kind = "{\"name\": \"Type\", \"type\": \"SINT32\", \"value\": 0}";
    const size_t at = idAt == std::string::npos ? idAt : manifest.find(kind, idAt);
    if (at != std::string::npos)
        manifest.replace(at, kind.size(), "{\"name\": \"Type\", \"type\": \"SINT32\", \"value\": 9}");
    return manifest;
}

TEST(GameRunAiObstacles, TheYardCrateStopsTheHerosProbeSegmentAndWithoutItTheSegmentIsClear) {
    GameFolder with;
    const GameRun a = RunProbe(with);
    const Probe crate = Read(a);
    EXPECT_FALSE(a.LogHas("ERROR")) << a.Describe();
    ASSERT_GE(crate.answers, 1) << a.Describe();
    EXPECT_EQ(crate.result, 0);
    EXPECT_NEAR(crate.reach[0], kReachX, 0.02f);
    EXPECT_NEAR(crate.reach[1], 0.5f, 1e-3f);
    EXPECT_NEAR(crate.reach[2], 17.0f, 1e-3f);
    ASSERT_GE(crate.dynamic, 1);
    EXPECT_EQ(crate.fire, 0);
    EXPECT_GE(crate.nodes, 1);

    GameFolder without;
    const std::string manifest = WithoutAiCrateBody(GameFolder::DemoBankManifest());
    ASSERT_NE(manifest, GameFolder::DemoBankManifest());
    ASSERT_EQ(without.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun b = RunProbe(without);
    const Probe clear = Read(b);
    ASSERT_GE(clear.answers, 1) << b.Describe();
    EXPECT_EQ(clear.dynamic, crate.dynamic - 1);
    EXPECT_EQ(clear.result, 1);
    EXPECT_NEAR(clear.reach[0], 94.0f, 1e-3f);
    EXPECT_NEAR(clear.reach[1], 0.5f, 1e-3f);
    EXPECT_NEAR(clear.reach[2], 17.0f, 1e-3f);
}

// The crate's top is 0.8 m up; grown by the inflated radius it blocks up to 1.224 m: a segment 1 m up is
// stopped where the one at 0.5 m is, one 1.3 m up passes over it.
TEST(GameRunAiObstacles, TheCrateBlocksUpToItsTopGrownByTheRadius) {
    struct Case {
        const char* segment;
        int result;
        float reachX;
    } cases[] = {
        {"\"90 1.0 17 94 1.0 17 0.3 2048\"", 0, kReachX},
        {"\"90 1.3 17 94 1.3 17 0.3 2048\"", 1, 94.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        GameFolder folder;
        const GameRun run = RunProbe(folder, c.segment);
        const Probe p = Read(run);
        ASSERT_GE(p.answers, 1) << run.Describe();
        EXPECT_EQ(p.result, c.result);
        EXPECT_NEAR(p.reach[0], c.reachX, 0.02f);
    }
}

}  // namespace ai_obstacles
}  // namespace
}  // namespace zorva::test
