// Breakable objects in the running game: the demo's Crate is a breakable body of four quarter pieces held by
// four links, standing on the terrain away from its shapeless anchor, which keeps the entity (the Lamp's
// carrier, watched by the start zone) where it is. Box G, 40 kg, starts 3 m above the crate, lands on it and
// breaks links: the crate comes apart into more bodies, none of them under the ground. The same box set
// down 0.3 m above the crate breaks nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/hashes.h"
#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr char kBreakLine[] = "Breakable Crate: link 0x";
constexpr char kPieceLine[] = "Breakable Crate: piece 0x";
// Box G's place in the demo: its bottom 3 m above the crate's top (0.5), off the crate's centre. It lands on
// more of one side than of the other, so the links take a load well above their strength whichever quarter
// the corner all four share is counted on (landing square on the centre, the break hung on that rounding,
// which any other body in the world could change). The crate stands on the terrain, so settling breaks
// nothing before box G comes.
constexpr char kBoxG[] = R"({"name": "DemoBoxG", "shape": "HeavyCube", "position": [128.15, 4.0, 136.1],)";
constexpr char kCrateBody[] = R"({"name": "debrisOptimThreshold", "type": "FLOAT", "value": 0.3})";

// The descriptor's progressive breakage: on or off, with the tolerance (maxDeformation) and stiffness
// (resistance) given.
std::string ProgressiveBreakage(int on, float maxDeformation, float resistance) {
    char text[512];
    std::snprintf(text, sizeof text,
                  R"(,
                              {"name": "progressiveBreakage", "type": "PB", "children": [
                                {"name": "if", "type": "PBIf", "children": [{"name": "v", "type": "UINT32", "value": %d}]},
                                {"name": "then", "type": "PBThen", "children": [
                                  {"name": "maxDeformation", "type": "FLOAT", "value": %g},
                                  {"name": "resistance", "type": "FLOAT", "value": %g}]}]})",
                  on, static_cast<double>(maxDeformation), static_cast<double>(resistance));
    return text;
}

// The demo bank with box G's bottom `drop` metres above the crate's top and the Crate's descriptor given
// the extra children, built into the folder; `edit` changes the physics description first.
void BuildCrateBank(GameFolder& folder, float drop, const std::string& extra = "",
                    std::string (*edit)(std::string) = nullptr) {
    std::string physics = DemoPhysicsWith({});
    if (edit) physics = edit(physics);
    char boxG[128];
    std::snprintf(boxG, sizeof boxG,
                  R"({"name": "DemoBoxG", "shape": "HeavyCube", "position": [128.15, %.2f, 136.1],)",
                  0.5f + drop + 0.5f);
    physics = ReplaceOnce(physics, kBoxG, boxG);
    {
        std::ofstream out(folder / "CRATE.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                           "\"physics\": \"" + (folder / "CRATE.PHY.json").string() + "\"");
    if (!extra.empty()) manifest = ReplaceOnce(manifest, kCrateBody, std::string(kCrateBody) + extra);
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

// Runs the demo chapter until a while after the crate's first line with `until` (its first break), or a
// few seconds without one; with `settle`, until box G has come to rest as well, the crate's pieces under or
// beside it.
GameRun RunCrate(GameFolder& folder, const char* threads, const char* until = kBreakLine,
                 bool settle = false) {
    return RunDemoPhysicsUntil(folder, threads, until, 200, settle ? "Physics: body DemoBoxG of " : nullptr);
}

int BodiesAfterLastBreak(const GameRun& run) {
    const auto lines = run.LogLines(kBreakLine);
    int bodies = 0;
    if (!lines.empty()) std::sscanf(lines.back().c_str() + lines.back().find("broken, ") + 8, "%d", &bodies);
    return bodies;
}

// Each piece's place at game end is above the ground under it (the report gives both).
void ExpectPiecesAboveGround(const GameRun& run) {
    const std::vector<std::string> pieces = run.LogLines(kPieceLine);
    EXPECT_EQ(pieces.size(), 4u) << run.Describe();
    for (const std::string& line : pieces) {
        float x = 0, y = 0, z = 0, ground = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find(" at ("), " at (%f, %f, %f) at game end, ground %f",
                              &x, &y, &z, &ground),
                  4)
            << line;
        EXPECT_GT(y, ground) << line << "\n" << run.Describe();
    }
}

// The demo as it ships: with and without the additional physics threads (events queued and delivered after
// the step), the same links break and leave the same number of bodies, and every piece lies above the
// ground at the end.
TEST(GameRunBreakableObjects, TheDroppedBoxBreaksTheCrateIntoMoreBodiesWithOrWithoutThreads) {
    std::vector<std::string> breaks[2];
    const char* threads[2] = {"0", "1"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(threads[i]);
        GameFolder folder;
        GameRun run = RunCrate(folder, threads[i], kBreakLine, true);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        breaks[i] = run.LogLines(kBreakLine);
        EXPECT_FALSE(breaks[i].empty()) << run.Describe();
        EXPECT_GE(BodiesAfterLastBreak(run), 2) << run.Describe();
        ExpectPiecesAboveGround(run);
    }
    EXPECT_EQ(breaks[0], breaks[1]);
}

// A crate variant with a fifth piece, a light side block held out in the air beside quarter A (up and
// away from where box G lands) by an ordinary fixed joint. The joint follows quarter A from the crate's
// one body at the start to the bodies the break leaves: at the end the side block still hangs where the
// joint holds it, its centre 0.82 m from A's, above the ground.
std::string WithSideBlock(std::string physics) {
    physics = ReplaceOnce(
        physics,
        R"({"name": "CrateQuarterD", "shape": "CrateQuarter", "position": [127.75, 0.25, 136.25], "mass": 1},)",
        R"({"name": "CrateQuarterD", "shape": "CrateQuarter", "position": [127.75, 0.25, 136.25], "mass": 1},
    {"name": "CrateSide", "shape": "CrateQuarter", "position": [127.75, 0.75, 135.1], "mass": 0.2},)");
    physics =
        ReplaceOnce(physics, R"({"name": "CrateLinkAB",)",
                    R"({"name": "CrateSideJoint", "bodyA": "CrateQuarterA", "bodyB": "CrateSide", "kind": 0},
    {"name": "CrateLinkAB",)");
    physics = ReplaceOnce(physics, R"("CrateQuarterC", "CrateQuarterD"],)",
                          R"("CrateQuarterC", "CrateQuarterD", "CrateSide"],)");
    return ReplaceOnce(physics, R"("CrateLinkCD", "CrateLinkDA"],
     "links")",
                       R"("CrateLinkCD", "CrateLinkDA", "CrateSideJoint"],
     "links")");
}

// The crate variant `edit` makes, box G dropped on it from 3 m, run until the pieces settle: it breaks
// into two bodies or more without an error.
GameRun BreakCrateVariant(GameFolder& folder, std::string (*edit)(std::string)) {
    BuildCrateBank(folder, 3.0f, "", edit);
    if (testing::Test::HasFatalFailure()) return {};
    GameRun run = RunCrate(folder, "1", kBreakLine, true);
    if (run.timedOut) {
        ADD_FAILURE() << run.Describe();
        return run;
    }
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogLines(kBreakLine).empty()) << run.Describe();
    EXPECT_GE(BodiesAfterLastBreak(run), 2) << run.Describe();
    return run;
}

TEST(GameRunBreakableObjectsJoints, AnOrdinaryJointHoldsItsPiecesAtTheirFrameThroughTheBreak) {
    GameFolder folder;
    const GameRun run = BreakCrateVariant(folder, WithSideBlock);
    if (run.timedOut) return;
    struct Place {
        float x = 0, y = 0, z = 0, ground = 0;
        bool found = false;
    };
    auto placeOf = [&](const char* name) {
        char key[32];
        std::snprintf(key, sizeof key, "0x%016llX", static_cast<unsigned long long>(HashString(name)));
        Place p;
        for (const std::string& line : run.LogLines(kPieceLine))
            if (line.find(key) != std::string::npos)
                p.found =
                    std::sscanf(line.c_str() + line.find(" at ("), " at (%f, %f, %f) at game end, ground %f",
                                &p.x, &p.y, &p.z, &p.ground) == 4;
        return p;
    };
    const Place a = placeOf("CrateQuarterA");
    const Place side = placeOf("CrateSide");
    ASSERT_TRUE(a.found && side.found) << run.Describe();
    const float apart = std::sqrt((side.x - a.x) * (side.x - a.x) + (side.y - a.y) * (side.y - a.y) +
                                  (side.z - a.z) * (side.z - a.z));
    EXPECT_NEAR(apart, 0.82f, 0.05f) << run.Describe();
    // Held up in the air: a block lying on the ground would have its centre 0.25 m above it.
    EXPECT_GT(side.y - side.ground, 0.5f) << run.Describe();
}

// A crate variant whose link between quarters A and B belongs to no system: the bank still makes it, on the
// quarters' own bodies, which the crate's breakable body replaces in the world. The joint waits aside with
// its bodies instead of reaching the solver on bodies the world no longer holds (that once crashed the
// world's island search at the first step), and the crate breaks as before.
std::string WithLinkInNoSystem(std::string physics) {
    physics = ReplaceOnce(physics,
                          R"("constraints": ["CrateLinkAB", "CrateLinkBC", "CrateLinkCD", "CrateLinkDA"],)",
                          R"("constraints": ["CrateLinkBC", "CrateLinkCD", "CrateLinkDA"],)");
    return ReplaceOnce(physics, R"("links": ["CrateLinkAB", "CrateLinkBC", "CrateLinkCD", "CrateLinkDA"]},)",
                       R"("links": ["CrateLinkBC", "CrateLinkCD", "CrateLinkDA"]},)");
}

TEST(GameRunBreakableObjectsJoints, ALinkInNoSystemWaitsAsideAndTheCrateStillBreaks) {
    GameFolder folder;
    const GameRun run = BreakCrateVariant(folder, WithLinkInNoSystem);
    if (run.timedOut) return;
    EXPECT_EQ(run.signal, 0) << run.Describe();
    ExpectPiecesAboveGround(run);
}

// A crate variant whose quarters are each a convex list of two halves: the crate is one body of eight
// children, box G breaks it into more bodies as it breaks the shipped crate, and every piece lies above
// the ground at the end.
std::string WithListQuarters(std::string physics) {
    physics = ReplaceOnce(
        physics, R"({"name": "HeavyCube",)",
        R"({"name": "CrateHalf", "type": "box", "halfExtents": [0.25, 0.125, 0.25], "radius": 0, "material": 3},
    {"name": "CrateQuarterList", "type": "convexList", "material": 3, "children": [
      {"shape": "CrateHalf", "transform": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.125, 0, 1]},
      {"shape": "CrateHalf", "transform": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.125, 0, 1]}]},
    {"name": "HeavyCube",)");
    for (int i = 0; i < 4; ++i)
        physics = ReplaceOnce(physics, R"("shape": "CrateQuarter", "position")",
                              R"("shape": "CrateQuarterList", "position")");
    return physics;
}

TEST(GameRunBreakableObjectsLists, QuartersMadeOfConvexListsBreakApartLikeTheShippedCrate) {
    GameFolder folder;
    const GameRun run = BreakCrateVariant(folder, WithListQuarters);
    if (!run.timedOut) ExpectPiecesAboveGround(run);
}

TEST(GameRunBreakableObjectsGently, ABoxSetDownCloseAboveTheCrateBreaksNothing) {
    GameFolder folder;
    BuildCrateBank(folder, 0.3f);
    if (HasFatalFailure()) return;
    GameRun run = RunCrate(folder, "1", kBreakLine, true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogLines(kBreakLine).empty()) << run.Describe();
    ExpectPiecesAboveGround(run);
}

// The crate with its four links at a quarter of their strength (0.3). Box G lands flat on the crate's
// middle, so what each link takes of the blow comes from how the contact solver shares it out between the
// four quarters, which changes with the order the world lists its contacts in: any body the demo gains,
// however far away, changes it. At full strength a link more or less bends from one world to the next, and
// a single bent link of the closed ring cannot part its pieces, so it always holds again. A quarter of the
// strength bends three links or all four in any of these worlds, enough for the pieces to part.
std::string WithWeakCrateLinks(std::string physics) {
    for (const char* link : {"CrateLinkAB", "CrateLinkBC", "CrateLinkCD", "CrateLinkDA"}) {
        const size_t at = physics.find(std::string(R"({"name": ")") + link + "\"");
        const size_t threshold = at == std::string::npos ? at : physics.find(R"("threshold": 1.2,)", at);
        if (threshold == std::string::npos) {
            ADD_FAILURE() << link << " has no threshold of 1.2";
            return physics;
        }
        physics.replace(threshold, std::strlen(R"("threshold": 1.2,)"), R"("threshold": 0.3,)");
    }
    return physics;
}

// With progressive breakage the links the box breaks first bend: with a tolerance no drift reaches they
// hold again and none breaks for good; with a tolerance of a millimetre and no stiffness the bent links
// break for good a tenth of a second later, each after its bending line.
TEST(GameRunBreakableObjectsProgressive, BentLinksHoldAgainWithinTheToleranceAndBreakBeyondIt) {
    constexpr char kBendLine[] = "Breakable Crate: link 0x";
    struct Case {
        float maxDeformation, resistance;
        bool holds;
    };
    const Case cases[] = {{10.0f, 0.5f, true}, {0.001f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holds ? "holds" : "breaks");
        GameFolder folder;
        BuildCrateBank(folder, 3.0f, ProgressiveBreakage(1, c.maxDeformation, c.resistance),
                       WithWeakCrateLinks);
        if (HasFatalFailure()) return;
        // Waits for the final break itself: the bending lines come a tenth of a second before it.
        GameRun run = RunCrate(folder, "1", c.holds ? " holds again" : " broken, ");
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        std::vector<std::string> bends, holds, breaks;
        for (const std::string& line : run.LogLines(kBendLine)) {
            if (line.find(" bends") != std::string::npos) bends.push_back(line);
            if (line.find(" holds again") != std::string::npos) holds.push_back(line);
            if (line.find(" broken, ") != std::string::npos) breaks.push_back(line);
        }
        ASSERT_FALSE(bends.empty()) << run.Describe();
        if (c.holds) {
            EXPECT_FALSE(holds.empty()) << run.Describe();
            EXPECT_TRUE(breaks.empty()) << run.Describe();
            continue;
        }
        ASSERT_FALSE(breaks.empty()) << run.Describe();
        EXPECT_GE(BodiesAfterLastBreak(run), 2) << run.Describe();
        // Each link that broke for good bent before.
        const std::vector<std::string> lines = run.LogLines(kBendLine);
        for (const std::string& broken : breaks) {
            const std::string link = broken.substr(broken.find("0x"), 18);
            const auto bent = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(link + " bends") != std::string::npos;
            });
            const auto final = std::find(lines.begin(), lines.end(), broken);
            EXPECT_LT(bent, final) << link << "\n" << run.Describe();
        }
    }
}

}  // namespace
}  // namespace zorva::test
