// Electric arcs in the running game: the demo bank's "DemoArc" (class "ELEC") holds one looping spark of
// 12 to 16 control points that runs from the entity to where it strikes, and flashes the two lights of its
// pool "DemoArcLights" (class "ELLP"). It may strike its destination waypoint "ArcPost" (material 2,
// rigidity 4) or what its detection shape, DEMO.PHY's sphere "FREE" of radius 3, overlaps: the fixed 0.4 m
// box of the actor "ArcBox" (material 1, rigidity 1) at (141.2, 0.2, 140.5), whose nearest point (141.0,
// 0.4, 140.3) scores 3.05 against the waypoint's 17. In the shipped bank all of it stands out of the start
// camera's view (the arc would move the demo's golden frame); moved to (5, 1.8, 1) and (3.8, 0.2, 1.5), in
// front of CamStart and without its detection shape, the cull sees the arc and its curves are drawn into
// the effects batch.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kGrown[] = "Arc DemoArc: spark 0 grown to (";
constexpr char kArcsDrawn[] = "Arc DemoArc: first drawn, ";
constexpr char kLent[] = "Light pool DemoArcLights: ";
constexpr char kStruck[] = "Arc DemoArc: spark 0 struck ArcBox\n";
constexpr char kImpulse[] = "Physics: hit impulse (";
constexpr char kImpactOnBox[] = " on ArcBox\n";

bool LogHolds(const GameFolder& folder, const char* text) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream log;
    log << in.rdbuf();
    return log.str().find(text) != std::string::npos;
}

GameRun RunUntil(GameFolder& folder, std::vector<const char*> texts) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalWhen = [&folder, texts] {
        for (const char* text : texts)
            if (!LogHolds(folder, text)) return false;
        return true;
    };
    return folder.Run(options);
}

struct GrownTip {
    float x = 0, y = 0, z = 0;
    unsigned points = 0;
};

// The tips of the fully grown sparks and their point counts, from their lines.
std::vector<GrownTip> GrownTips(const GameRun& run) {
    std::vector<GrownTip> tips;
    for (const std::string& line : run.LogLines(kGrown)) {
        GrownTip tip;
        const char* at = line.c_str() + line.find(kGrown) + sizeof(kGrown) - 1;
        EXPECT_EQ(std::sscanf(at, "%f, %f, %f) over %u points", &tip.x, &tip.y, &tip.z, &tip.points), 4)
            << line;
        EXPECT_GE(tip.points, 12u) << line;
        EXPECT_LE(tip.points, 16u) << line;
        tips.push_back(tip);
    }
    return tips;
}

bool Near(const GrownTip& tip, float x, float y, float z, float within) {
    return std::fabs(tip.x - x) <= within && std::fabs(tip.y - y) <= within && std::fabs(tip.z - z) <= within;
}

void ExpectGrownTo(const GameRun& run, float x, float y, float z) {
    const std::vector<GrownTip> tips = GrownTips(run);
    ASSERT_FALSE(tips.empty()) << run.Describe();
    EXPECT_NEAR(tips[0].x, x, 0.006f) << run.Describe();
    EXPECT_NEAR(tips[0].y, y, 0.006f) << run.Describe();
    EXPECT_NEAR(tips[0].z, z, 0.006f) << run.Describe();
}

void ExpectAtMostTwoLightsLent(const GameRun& run) {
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
}

// The half seconds of game time, as a script thread marks them in the log.
void MarkHalfSeconds(GameFolder& folder) {
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_ArcClockThread = LuaThread()
g_ArcClockThread:Create(nil, function()
  local mark = 0.5
  while true do
    while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= mark) do
      ThreadIdle()
    end
    DebugPrint("Arc test: " .. mark .. " s")
    mark = mark + 0.5
  end
end)
g_ArcClockThread:Start()
)");
}

TEST(GameRunElectricArcs, TheDemoArcStrikesArcBoxOutOfTheStartView) {
    GameFolder folder;
    MarkHalfSeconds(folder);
    GameRun run = RunUntil(folder, {kStruck, kImpulse, kLent, kImpactOnBox, "Arc test: 5 s"});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The first strike within 3 s of game time, and never two in one half second: the struck box's
    // cooldown holds the next strike back.
    int marks = 0, strikesSinceMark = 0, firstStrikeMark = -1, strikes = 0;
    for (const std::string& line : run.log) {
        if (line.find("[SCRIPT]: Arc test: ") != std::string::npos) {
            ++marks;
            strikesSinceMark = 0;
        } else if (line.find("Arc DemoArc: spark 0 struck ArcBox") != std::string::npos) {
            if (firstStrikeMark < 0) firstStrikeMark = marks;
            ++strikes;
            EXPECT_LE(++strikesSinceMark, 1) << "a second strike before half second " << marks + 1;
        }
    }
    EXPECT_GE(firstStrikeMark, 0) << run.Describe();
    EXPECT_LT(firstStrikeMark, 6) << "the first strike comes before the sixth half second";
    EXPECT_GE(strikes, 2) << "the looping spark strikes again once its life is over";
    // Every spark grows onto one of the two best candidates; the one that struck grew onto the box's top
    // face, within its half size of its centre.
    const std::vector<GrownTip> tips = GrownTips(run);
    ASSERT_FALSE(tips.empty()) << run.Describe();
    bool onBox = false;
    for (const GrownTip& tip : tips) {
        const bool box = Near(tip, 141.2f, 0.2f, 140.5f, 0.2f + 0.006f) && std::fabs(tip.y - 0.4f) <= 0.006f;
        EXPECT_TRUE(box || Near(tip, 138.8f, 0.2f, 140.5f, 0.006f))
            << tip.x << ", " << tip.y << ", " << tip.z << "\n"
            << run.Describe();
        onBox = onBox || box;
    }
    EXPECT_TRUE(onBox) << run.Describe();
    // The box takes the hit: DamageValue 5 along the spark, from the entity to the tip it struck.
    std::vector<std::string> impulses;
    for (const std::string& line : run.LogLines(kImpulse))
        if (line.find(" on ArcBox part ") != std::string::npos) impulses.push_back(line);
    ASSERT_FALSE(impulses.empty()) << run.Describe();
    float ix = 0, iy = 0, iz = 0;
    ASSERT_EQ(std::sscanf(impulses[0].c_str() + impulses[0].find(kImpulse) + sizeof(kImpulse) - 1,
                          "%f, %f, %f", &ix, &iy, &iz),
              3)
        << impulses[0];
    const GrownTip* struck = nullptr;
    for (const GrownTip& tip : tips)
        if (std::fabs(tip.y - 0.4f) <= 0.006f) struck = &tip;
    ASSERT_NE(struck, nullptr) << run.Describe();
    const float dx = struck->x - 140.0f, dy = struck->y - 1.8f, dz = struck->z - 140.0f;
    const float scale = 5.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    EXPECT_NEAR(ix, dx * scale, 0.02f) << impulses[0];
    EXPECT_NEAR(iy, dy * scale, 0.02f) << impulses[0];
    EXPECT_NEAR(iz, dz * scale, 0.02f) << impulses[0];
    EXPECT_NEAR(std::sqrt(ix * ix + iy * iy + iz * iz), 5.0f, 0.001f) << impulses[0];
    // The strike plays the box's material 1 impact effect of the demo's table on the box, as an impact of
    // its own (a fresh, negative id: contacts take positive ones).
    bool impact = false;
    for (const std::string& line : run.LogLines("Physics FX: kind ")) {
        if (line.find(" on ArcBox") == std::string::npos) continue;
        int kind = -1, id = 0;
        char effect[17] = {};
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("Physics FX: "),
                              "Physics FX: kind %d id %d plays %16s", &kind, &id, effect),
                  3)
            << line;
        impact = impact || (kind == 0 && id < 0 && std::string(effect) == "4658495800000005");
    }
    EXPECT_TRUE(impact) << run.Describe();
    ExpectAtMostTwoLightsLent(run);
    EXPECT_FALSE(run.LogHas(kArcsDrawn)) << "out of view, nothing is drawn\n" << run.Describe();
}

TEST(GameRunElectricArcs, InFrontOfTheStartCameraTheArcIsDrawn) {
    GameFolder folder;
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "[140.0, 1.8, 140.0, 1.0]", "[5.0, 1.8, 1.0, 1.0]");
    manifest = ReplaceOnce(manifest, "[138.8, 0.2, 140.5, 1.0]", "[3.8, 0.2, 1.5, 1.0]");
    // The ground under the moved arc conducts: without its shape the arc keeps to its waypoint.
    manifest = ReplaceOnce(manifest, "\"value\": \"0x4152434445544543\"", "\"value\": 0");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = RunUntil(folder, {kArcsDrawn});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ExpectGrownTo(run, 3.8f, 0.2f, 1.5f);
    const std::vector<std::string> drawn = run.LogLines(kArcsDrawn);
    ASSERT_FALSE(drawn.empty()) << run.Describe();
    unsigned curves = 0;
    ASSERT_EQ(std::sscanf(drawn[0].c_str() + drawn[0].find(kArcsDrawn) + sizeof(kArcsDrawn) - 1, "%u curves",
                          &curves),
              1)
        << drawn[0];
    EXPECT_GE(curves, 1u) << drawn[0];
    EXPECT_LE(curves, 5u) << "the root and at most its 4 branches\n" << drawn[0];
}

}  // namespace
}  // namespace zorva::test
