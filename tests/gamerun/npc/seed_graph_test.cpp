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
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamerun/ai/bank_records.h"
#include "support/game_run.h"
#include "support/png.h"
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

// A view from the south over the seed edges, high enough to see the walkers' boxes from above: its place,
// its turn (x, y, z, w; the view looks along the turn's third row, the second row up, the first row to the
// left of the picture) and the vertical field of view of the demo's cameras; the picture is 1280 x 720.
struct View {
    double pos[3];
    double turn[4];
};
constexpr View kSeedView = {{82.0, 13.0, 18.0}, {-0.312837399, -0.0878552276, 0.0290751700, 0.945287710}};
constexpr double kFov = 1.0471976;
constexpr double kWidth = 1280, kHeight = 720;

std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The demo's main bank with AiWalkerA moved to (84, 0, 38), sent to (96, 38), free of the yard's zone,
// and DemoSeeds allowing the families `families`; with `view`, the start camera looks from kSeedView for
// the whole run.
void WalkerAlongTheSeeds(GameFolder& folder, const char* families, bool view = false) {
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
    if (view) {
        JsonValue* camera = NamedEntity(bank, "CamStart");
        ASSERT_TRUE(camera);
        JsonValue *cpos = FieldNamed(*camera, "Pos"), *rot = FieldNamed(*camera, "Rot"),
                  *priority = FieldNamed(*camera, "CamPriority"), *life = FieldNamed(*camera, "LifeTime");
        ASSERT_TRUE(cpos && rot && priority && life);
        JsonValue *posValues = Member(*cpos, "values"), *rotValues = Member(*rot, "values");
        ASSERT_TRUE(posValues && rotValues && posValues->items.size() >= 3 && rotValues->items.size() == 4);
        for (int k = 0; k < 3; ++k)
            posValues->items[k].text = Number(kSeedView.pos[k]);
        for (int k = 0; k < 4; ++k)
            rotValues->items[k].text = Number(kSeedView.turn[k]);
        Member(*priority, "value")->text = "1000.0";
        Member(*life, "value")->text = "600.0";
    }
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

// A point of the world in the picture; false behind the view.
bool Project(const double p[3], double* x, double* y) {
    const View& v = kSeedView;
    const double qx = v.turn[0], qy = v.turn[1], qz = v.turn[2], qw = v.turn[3];
    const double rows[3][3] = {
        {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)},
        {2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)},
        {2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
    double at[3] = {0, 0, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            at[r] += (p[k] - v.pos[k]) * rows[r][k];
    if (at[2] <= 0.1) return false;
    const double focal = (kHeight / 2) / std::tan(kFov / 2);
    *x = kWidth / 2 - at[0] / at[2] * focal;
    *y = kHeight / 2 - at[1] / at[2] * focal;
    return true;
}

// The middle of the picture's rectangle a walker of 0.6 x 1.8 m standing at (x, 0, z) covers (a third of
// its width, from a fifth to four fifths of its height).
struct Rect {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    int Area() const { return (x1 - x0) * (y1 - y0); }
};
Rect WalkerRect(float x, float z) {
    const double bottom[3] = {x, 0.0, z}, top[3] = {x, 1.8, z}, side[3] = {x + 0.3, 0.9, z},
                 centre[3] = {x, 0.9, z};
    double bx, by, tx, ty, sx, sy, cx, cy;
    Rect r;
    if (!Project(bottom, &bx, &by) || !Project(top, &tx, &ty) || !Project(side, &sx, &sy) ||
        !Project(centre, &cx, &cy))
        return r;
    const double half = std::fabs(sx - cx) / 3, height = by - ty;
    r.x0 = static_cast<int>(cx - half);
    r.x1 = static_cast<int>(cx + half + 1);
    r.y0 = static_cast<int>(ty + height / 5);
    r.y1 = static_cast<int>(ty + height * 4 / 5 + 1);
    return r;
}

// The walker's textured box (white and blue) against the ground's green and brown: blue at least as
// strong as green.
double BoxShare(const Image& image, const Rect& r) {
    if (r.Area() <= 0 || r.x0 < 0 || r.y0 < 0 || r.x1 > static_cast<int>(image.width) ||
        r.y1 > static_cast<int>(image.height))
        return -1.0;
    int blue = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint32_t rgba = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            const int g = static_cast<int>((rgba >> 16) & 0xFF), b = static_cast<int>((rgba >> 8) & 0xFF);
            blue += b >= 50 && b >= g;
        }
    return static_cast<double>(blue) / r.Area();
}

// What a player sees, drawn on the OpenGL backend at the fixed rate (a frame is 1/20 s of game time): at
// frame 280 (14 s) AiWalkerA's box stands at (96, 38) past both edges when the graph allows its family,
// and still at its start (84, 38) west of them when it allows none.
TEST(GameRunSeedGraphs, TheWalkerIsSeenPastTheSeedEdgesOnlyWhileItsFamilyIsAllowed) {
    struct Case {
        const char* families;
        bool open;
    } cases[] = {{"1", true}, {"0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.families);
        GameFolder folder;
        WithoutToneMapping(folder);
        SetFixedRateDemo(folder);
        folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
        folder.SetIni("Flash", "EnableTips", "0");
        folder.SetIni("Flash", "EnableHelpers", "0");
        folder.SetIni("Flash", "EnableMiniMap", "0");
        WalkerAlongTheSeeds(folder, c.families, true);
        RunOptions options;
        options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
        const std::string shot = std::string("seeds-") + c.families;
        options.args = {"--out=" + (folder / (shot + ".png")).string(), "--frame=280", kDrawNearKeptFrames};
        options.timeout = std::chrono::seconds(900);
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_EQ(run.exitCode, 0) << run.Describe();
        EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
        if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(folder / (shot + ".png"),
                                       std::filesystem::path(keep) / (shot + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        Image after;
        std::string error;
        ASSERT_TRUE(ReadPng((folder / (shot + ".png")).string(), &after, &error)) << error;
        const Rect start = WalkerRect(84.0f, kEdgeZ), end = WalkerRect(96.0f, kEdgeZ);
        ASSERT_GE(start.Area(), 40);
        ASSERT_GE(end.Area(), 40);
        if (c.open) {
            EXPECT_LT(BoxShare(after, start), 0.05) << "the walker still at its start";
            EXPECT_GT(BoxShare(after, end), 0.3) << "no walker past the seed edges";
        } else {
            EXPECT_GT(BoxShare(after, start), 0.3) << "the walker left its start";
            EXPECT_LT(BoxShare(after, end), 0.05) << "a walker past the closed seed edges";
        }
    }
}

}  // namespace seed_graphs
}  // namespace
}  // namespace zorva::test
