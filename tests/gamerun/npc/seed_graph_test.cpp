// Seed graphs in the running program: the demo's DemoSeeds joins (86, 38), (90, 38) and (94, 38) for the
// human family; the AI world's passage is put on the path data's links that carry those edges. A walker
// sent from (84, 38) to (96, 38) walks the graph's edges while the graph allows its family; when the graph
// allows none, the links are closed: the walker finds no way and stays where it stands.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gamerun/ai/bank_records.h"
#include "support/game_run.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

using bank_records::Member;
using bank_records::NamedEntity;
namespace seed_graphs {

using namespace std::chrono_literals;

constexpr float kEdgeZ = 38.0f;

struct Place {
    float x = 0, z = 0;
};

// The first field of that name below `value` (depth first), or null.
JsonValue* FieldNamed(JsonValue& value, const std::string& name) {
    const JsonValue* n = value.Find("name");
    if (n && n->text == name && value.Find("type")) return &value;
    for (JsonValue& item : value.items)
        if (JsonValue* found = FieldNamed(item, name)) return found;
    for (JsonMember& member : value.members)
        if (member.key != "name")
            if (JsonValue* found = FieldNamed(member.value, name)) return found;
    return nullptr;
}

// The demo's main bank with AiWalkerA moved to (84, 0, 38), sent to (96, 38), free of the yard's zone,
// and DemoSeeds allowing the families `families`.
void WalkerAlongTheSeeds(GameFolder& folder, const char* families) {
    const std::filesystem::path generated = Build().binaryDir / "content" / "generated";
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile((generated / "placed" / "zorva_paths.json").string()), &bank, &error))
        << error;
    JsonValue* walker = NamedEntity(bank, "AiWalkerA");
    JsonValue* seeds = NamedEntity(bank, "DemoSeeds");
    ASSERT_TRUE(walker && seeds);
    JsonValue *pos = FieldNamed(*walker, "Pos"), *goal = FieldNamed(*walker, "Goal"),
              *zone = FieldNamed(*walker, "ActiveZone"),
              *allowed = FieldNamed(*seeds, "InstanceAllowedFamilies");
    ASSERT_TRUE(pos && goal && zone && allowed);
    JsonValue* values = Member(*pos, "values");
    ASSERT_TRUE(values && values->items.size() >= 3);
    values->items[0].text = "84.0";
    values->items[2].text = "38.0";
    JsonValue* goalFields = Member(*goal, "children");
    ASSERT_TRUE(goalFields && goalFields->items.size() == 3);
    Member(goalFields->items[0], "value")->text = "96.0";
    Member(goalFields->items[2], "value")->text = "38.0";
    Member(*zone, "value")->text = "0x0000000000000000";
    Member(*allowed, "value")->text = families;
    folder.Write("seed_bank.json", WriteJson(bank));
    std::string out;
    ASSERT_EQ(folder.Tool({"container", "build", (folder / "seed_bank.json").string(),
                           (folder / "zorva.bnk").string(), "--source",
                           (Build().sourceDir / "content" / "banks" / "zorva").string(), "--source",
                           generated.string(), "--source", (generated / "pathdata").string()},
                          &out),
              0)
        << out;
}

GameRun RunFor(GameFolder& folder, int seconds) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    std::string demo = folder.Read("DEMO.LUA");
    demo +=
        "\ng_SeedRun = LuaThread()\ng_SeedRun:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= " +
        std::to_string(seconds) +
        ") do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"walker off walker B: \", "
        "DebugGetEntity(\"AiWalkerA\"):DistanceTo(DebugGetEntity(\"AiWalkerB\")))\n"
        "  DebugPrint(\"Seed run: done\")\nend)\ng_SeedRun:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 200s;
    options.signalOnLog = "Seed run: done";
    return folder.Run(options);
}

std::vector<Place> Track(const GameRun& run, const std::string& name) {
    std::vector<Place> places;
    const std::string at = "AI walker " + name + ": ";
    for (const std::string& line : run.log) {
        const size_t k = line.find(at);
        if (k == std::string::npos) continue;
        const char* text = line.c_str() + k + at.size();
        Place p;
        float y = 0.0f;
        if (std::sscanf(text, "at (%f, %f, %f)", &p.x, &y, &p.z) == 3 ||
            std::sscanf(text, "arrived at (%f, %f, %f)", &p.x, &y, &p.z) == 3)
            places.push_back(p);
    }
    return places;
}

// Where the track first crosses the line x = `x` (its z, linearly between the two places about it);
// NAN when it never does.
float CrossingZ(const std::vector<Place>& track, float x) {
    for (size_t i = 1; i < track.size(); ++i) {
        const Place &a = track[i - 1], &b = track[i];
        if ((a.x - x) * (b.x - x) > 0.0f || a.x == b.x) continue;
        return a.z + (b.z - a.z) * (x - a.x) / (b.x - a.x);
    }
    return NAN;
}

// The number of the line "Seed graph DemoSeeds: on %d graph links of family %d" gives; -1 for none.
int LinksOn(const GameRun& run, int& family) {
    int links = -1;
    for (const std::string& line : run.LogLines("Seed graph DemoSeeds: on ")) {
        int n = 0, f = 0;
        if (std::sscanf(line.c_str() + line.find("on "), "on %d graph links of family %d", &n, &f) == 2)
            links = n, family = f;
    }
    return links;
}

TEST(GameRunSeedGraphs, TheDemoSeedsAreLoadedAndTheirPassageLiesOnTheHumanFamilysLinks) {
    GameFolder folder;
    const GameRun run = RunFor(folder, 3);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Seed graph DemoSeeds: 2 edges")) << run.Describe();
    // Both edges, each both ways, and no family but the human one (0).
    int family = -1;
    EXPECT_GE(LinksOn(run, family), 4) << JoinLines(run.LogLines("Seed graph"));
    EXPECT_EQ(family, 0);
    EXPECT_FALSE(run.LogHas("is dropped"));
}

// How far AiWalkerA ended from AiWalkerB; -1 when not told.
float OffWalkerB(const GameRun& run) {
    const std::vector<std::string> lines = run.LogLines("walker off walker B: ");
    if (lines.empty()) return -1.0f;
    return static_cast<float>(std::atof(lines.back().c_str() + lines.back().find("B: ") + 3));
}

TEST(GameRunSeedGraphs, AWalkerCrossesByTheSeedEdgesWhileItsFamilyIsAllowedAndCannotCrossWhenNot) {
    struct Case {
        const char* families;
        bool open;
    } cases[] = {{"1", true}, {"0", false}};
    std::vector<float> offs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.families);
        GameFolder folder;
        WalkerAlongTheSeeds(folder, c.families);
        const GameRun run = RunFor(folder, 14);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
        const std::vector<Place> track = Track(run, "AiWalkerA");
        const float off = OffWalkerB(run);
        if (c.open) {
            ASSERT_GE(track.size(), 4u) << run.Describe();
            // It gets there, along the seed edges: through their middles, which the path data links
            // only by them.
            EXPECT_LT(std::hypot(track.back().x - 96.0f, track.back().z - kEdgeZ), 1.0f)
                << track.back().x << ", " << track.back().z;
            const float at88 = CrossingZ(track, 88.0f), at92 = CrossingZ(track, 92.0f);
            ASSERT_FALSE(std::isnan(at88));
            ASSERT_FALSE(std::isnan(at92));
            EXPECT_LT(std::fabs(at88 - kEdgeZ), 0.5f) << at88;
            EXPECT_LT(std::fabs(at92 - kEdgeZ), 0.5f) << at92;
        } else {
            // Those links closed: no way is found and it never nears the first edge's start.
            EXPECT_FALSE(run.LogHas("AI path AiWalkerA: PATH_FOUND"))
                << JoinLines(run.LogLines("AI path AiWalkerA"));
            for (const Place& p : track)
                EXPECT_LT(p.x, 85.5f) << p.x << ", " << p.z;
        }
        offs.push_back(off);
    }
    // AiWalkerB stops south-west of (96, 38): the walker that crossed ends over 2 m nearer to it than
    // the one left at (84, 38).
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_GT(offs[0], 0.0f);
    EXPECT_GT(offs[1] - offs[0], 2.0f) << offs[0] << " " << offs[1];
}

}  // namespace seed_graphs
}  // namespace
}  // namespace zorva::test
