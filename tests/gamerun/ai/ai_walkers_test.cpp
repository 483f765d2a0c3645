// The demo's AI walkers in the real program: with the hero placed in the AI yard south of its walls, the
// follower north of them plans a path through the yard's doorway, walks it and stops beside the hero, 2.5 m
// off his heading; the two other walkers stand. A second run ends alike.
#include <gtest/gtest.h>

#include <algorithm>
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
namespace ai_walkers {

struct Point {
    float x = 0, y = 0, z = 0;
};

struct Walk {
    bool pathFound = false;
    int nodes = 0;
    float length = -1.0f;
    std::vector<Point> track;
    bool arrived = false;
    Point end;
    int steps = 0;
    std::vector<Point> shown;         // where the follower's model is drawn at each "at" line
    Point shownAtEnd;                 // and at its last stop
    int arrivals = 0;                 // the stops (it may stop, then step on once more)
    std::vector<float> facing;        // and the way its front points, in degrees (atan2(x, z))
    std::vector<std::string> states;  // the path lines' "STATE, N nodes, length L", in order
    float off = -1.0f;                // from the hero at the end, as the script measures it
    bool heroFound = false;
};

Walk Read(const GameRun& run, const char* walker) {
    Walk w;
    const std::string path = std::string("AI path ") + walker + ": PATH_FOUND, ";
    for (const std::string& line : run.LogLines(path.c_str())) {
        if (w.pathFound) break;
        w.pathFound = std::sscanf(line.c_str() + line.find(path) + path.size(), "%d nodes, length %f",
                                  &w.nodes, &w.length) == 2;
    }
    const std::string any = std::string("AI path ") + walker + ": ";
    for (const std::string& line : run.LogLines(any.c_str()))
        w.states.push_back(line.substr(line.find(any) + any.size()));
    // The walker's lines in their order: each "at" or "arrived" line is followed by the "drawn at" of the
    // same moment.
    const std::string own = std::string("AI walker ") + walker + ": ";
    bool afterArrival = false;
    for (const std::string& line : run.LogLines(own.c_str())) {
        const char* text = line.c_str() + line.find(own) + own.size();
        Point p;
        float facing = 0.0f;
        if (std::sscanf(text, "at (%f, %f, %f)", &p.x, &p.y, &p.z) == 3) {
            w.track.push_back(p);
            afterArrival = false;
        } else if (std::sscanf(text, "arrived at (%f, %f, %f) after %d steps", &p.x, &p.y, &p.z, &w.steps) ==
                   4) {
            w.arrived = true;
            w.end = p;
            ++w.arrivals;
            afterArrival = true;
        } else if (std::sscanf(text, "drawn at (%f, %f, %f) facing %f", &p.x, &p.y, &p.z, &facing) == 4) {
            if (afterArrival) {
                w.shownAtEnd = p;
            } else {
                w.shown.push_back(p);
                w.facing.push_back(facing);
            }
        }
    }
    for (const std::string& line : run.LogLines("walker off the hero: "))
        w.heroFound = std::sscanf(line.c_str() + line.find("walker off the hero: ") + 21, "%f", &w.off) == 1;
    return w;
}

// The demo chapter at its fixed rate, the hero teleported to AiHeroSpot a second in; the run ends 21 s
// later, long after the follower has waited at the yard door (open from 8 s) and arrived.
void TeleportIntoTheYard(GameFolder& folder) {
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_AiYard = LuaThread()\ng_AiYard:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(80.45, -2, 0)\n"
        "  while GetInGameAbsoluteTime() < 22 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"walker off the hero: \", "
        "DebugGetEntity(\"AiFollower\"):DistanceTo(DebugGetEntity(\"Hero\")))\n"
        "  DebugPrint(\"AI yard: done\")\nend)\ng_AiYard:Start()\n";
    folder.Write("DEMO.LUA", demo);
}

GameRun RunYard(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    TeleportIntoTheYard(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(180);
    options.signalOnLog = "AI yard: done";
    return folder.Run(options);
}

TEST(GameRunAiWalkers, TheFollowerWalksThroughTheYardsDoorwayToTheHeroAndStopsBesideHim) {
    Walk walks[2];
    for (Walk& w : walks) {
        GameFolder folder;
        const GameRun run = RunYard(folder);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
        w = Read(run, "AiFollower");
        ASSERT_TRUE(w.pathFound) << run.Describe();
        ASSERT_TRUE(w.arrived) << run.Describe();
        // The two others walk north to their own goal, away from the follower's way, and never cross the
        // wall's line.
        for (const char* other : {"AiWalkerA", "AiWalkerB"}) {
            const Walk o = Read(run, other);
            EXPECT_TRUE(o.arrived) << other;
            EXPECT_GT(o.end.z, 23.0f) << other;
            for (const Point& p : o.track)
                EXPECT_GT(p.z, 19.5f) << other;
        }
    }
    const Walk& w = walks[0];
    // Around the wall through its doorway: more than the two ends, no shorter than the straight way. The
    // graph's nodes stand off the straight line (the path is 1.44 times it), so the bound of 1.3 times the
    // straight way holds for the smoothed walk itself.
    EXPECT_GE(w.nodes, 3);
    // Each new state or path is logged once: before its first search the path finder has none, whose
    // length is -1.
    ASSERT_GE(w.states.size(), 2u);
    EXPECT_EQ(w.states[0], "PATH_NOT_FOUND, 0 nodes, length -1.00");
    for (size_t i = 1; i < w.states.size(); ++i)
        EXPECT_NE(w.states[i].substr(0, w.states[i].find(", length")),
                  w.states[i - 1].substr(0, w.states[i - 1].find(", length")));
    const Point start{88.0f, 0.0f, 19.0f};
    const float straight = std::hypot(w.end.x - start.x, w.end.z - start.z);
    EXPECT_GE(w.length, straight - 0.3f);
    EXPECT_LE(w.length, 1.6f * straight);
    // The track crosses the wall's line z 14 inside the doorway.
    std::vector<Point> track;
    track.push_back(start);
    track.insert(track.end(), w.track.begin(), w.track.end());
    track.push_back(w.end);
    int crossings = 0;
    for (size_t i = 1; i < track.size(); ++i) {
        const Point& a = track[i - 1];
        const Point& b = track[i];
        // Half-open, so that a point on the line counts once.
        if (!((a.z > 14.0f && b.z <= 14.0f) || (a.z < 14.0f && b.z >= 14.0f))) continue;
        const float x = a.x + (b.x - a.x) * (14.0f - a.z) / (b.z - a.z);
        EXPECT_GE(x, 87.4f);
        EXPECT_LE(x, 88.6f);
        ++crossings;
    }
    EXPECT_EQ(crossings, 1);
    float walked = 0.0f;
    for (size_t i = 1; i < track.size(); ++i)
        walked += std::hypot(track[i].x - track[i - 1].x, track[i].z - track[i - 1].z);
    EXPECT_GE(walked, straight - 0.01f);
    EXPECT_LE(walked, 1.3f * straight);
    // It stops beside the hero, about its follow distance from him.
    ASSERT_TRUE(w.heroFound);
    EXPECT_GE(w.off, 2.1f);
    EXPECT_LE(w.off, 2.9f);
    // What a player sees: the model is drawn where the walker is, from its start to where it stopped.
    ASSERT_GE(w.shown.size(), 10u);
    ASSERT_EQ(w.shown.size(), w.track.size());
    for (size_t i = 0; i < w.track.size(); ++i) {
        EXPECT_NEAR(w.shown[i].x, w.track[i].x, 0.01f);
        EXPECT_NEAR(w.shown[i].z, w.track[i].z, 0.01f);
    }
    // It faces the way it walks: the drawn front against the way from the track's point before or to the
    // one after (at a turn it faces its new way before the points show it).
    const auto way = [](const Point& from, const Point& to) {
        return std::atan2(to.x - from.x, to.z - from.z) * 57.29578f;
    };
    const auto apart = [](float a, float b) {
        const float d = std::fabs(a - b);
        return std::min(d, 360.0f - d);
    };
    for (size_t i = 0; i < w.track.size(); ++i) {
        const float in = way(i == 0 ? start : w.track[i - 1], w.track[i]);
        const float out = way(w.track[i], i + 1 < w.track.size() ? w.track[i + 1] : w.end);
        EXPECT_LT(std::min(apart(w.facing[i], in), apart(w.facing[i], out)), 20.0f)
            << "at (" << w.track[i].x << ", " << w.track[i].z << ") walking " << in << " then " << out
            << " degrees it faces " << w.facing[i];
    }
    EXPECT_NEAR(w.shownAtEnd.x, w.end.x, 0.05f);
    EXPECT_NEAR(w.shownAtEnd.z, w.end.z, 0.05f);
    EXPECT_LT(w.shownAtEnd.z, 14.0f);
    // A second run ends alike.
    EXPECT_NEAR(walks[1].end.x, w.end.x, 0.001f);
    EXPECT_NEAR(walks[1].end.z, w.end.z, 0.001f);
    EXPECT_EQ(walks[1].steps, w.steps);
    EXPECT_EQ(walks[1].nodes, w.nodes);
}

// A view over the yard from the south, high enough to see over its walls: the follower's start north of
// them, the doorway and the hero's spot south of them. Its place, its turn (x, y, z, w; the view looks
// along the turn's third row, the second row up, the first row to the left of the picture) and the
// vertical field of view of the demo's cameras; the picture is 1280 x 720.
struct View {
    double pos[3];
    double turn[4];
};
constexpr View kYardView = {{82.0, 13.0, -6.0}, {-0.312837399, -0.0878552276, 0.0290751700, 0.945287710}};
constexpr double kFov = 1.0471976;
constexpr double kWidth = 1280, kHeight = 720;

// A point of the world in the picture; false behind the view.
bool Project(const double p[3], double* x, double* y) {
    const View& v = kYardView;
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

// The picture's rectangle a walker of 0.6 x 1.8 m standing at `feet` covers, shrunk to its middle (a
// third of its width, from a fifth to four fifths of its height) so that its edges' lighting and the
// turn it walks at do not matter.
struct Rect {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    int Area() const { return (x1 - x0) * (y1 - y0); }
};
Rect WalkerRect(const Point& feet) {
    const double bottom[3] = {feet.x, 0.0, feet.z}, top[3] = {feet.x, 1.8, feet.z},
                 side[3] = {feet.x + 0.3, 0.9, feet.z}, centre[3] = {feet.x, 0.9, feet.z};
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

// The textured box's picture (white and blue, lit from any side) against the ground under it, whose
// green and brown keep blue well below green: blue at least as strong as green.
bool IsBoxPixel(uint32_t rgba) {
    const int g = static_cast<int>((rgba >> 16) & 0xFF), b = static_cast<int>((rgba >> 8) & 0xFF);
    return b >= 50 && b >= g;
}

// The share of the rectangle's pixels that show the box.
double BoxShare(const Image& image, const Rect& r) {
    if (r.Area() <= 0 || r.x0 < 0 || r.y0 < 0 || r.x1 > static_cast<int>(image.width) ||
        r.y1 > static_cast<int>(image.height))
        return -1.0;
    int blue = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            blue += IsBoxPixel(image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
    return static_cast<double>(blue) / r.Area();
}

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

std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The demo's main bank as the content build makes it (its path data's blocks too), with its start camera
// moved to the yard view, made to outlast the run and to outrank the cameras the hero's spot triggers.
void StartCameraOverTheYard(GameFolder& folder) {
    const std::filesystem::path generated = Build().binaryDir / "content" / "generated";
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile((generated / "placed" / "zorva_paths.json").string()), &bank, &error))
        << error;
    JsonValue* camera = NamedEntity(bank, "CamStart");
    ASSERT_TRUE(camera);
    JsonValue *pos = FieldNamed(*camera, "Pos"), *rot = FieldNamed(*camera, "Rot"),
              *priority = FieldNamed(*camera, "CamPriority"), *life = FieldNamed(*camera, "LifeTime");
    ASSERT_TRUE(pos && rot && priority && life);
    JsonValue *posValues = Member(*pos, "values"), *rotValues = Member(*rot, "values");
    ASSERT_TRUE(posValues && rotValues && posValues->items.size() >= 3 && rotValues->items.size() == 4);
    for (int k = 0; k < 3; ++k)
        posValues->items[k].text = Number(kYardView.pos[k]);
    for (int k = 0; k < 4; ++k)
        rotValues->items[k].text = Number(kYardView.turn[k]);
    Member(*priority, "value")->text = "1000.0";
    Member(*life, "value")->text = "600.0";
    folder.Write("yard_bank.json", WriteJson(bank));
    std::string out;
    ASSERT_EQ(folder.Tool({"container", "build", (folder / "yard_bank.json").string(),
                           (folder / "zorva.bnk").string(), "--source",
                           (Build().sourceDir / "content" / "banks" / "zorva").string(), "--source",
                           generated.string(), "--source", (generated / "pathdata").string()},
                          &out),
              0)
        << out;
}

// What a player sees, drawn on the OpenGL backend at the fixed rate (a frame is 1/20 s of game time):
// seen from the yard view, at frame 20 (half a second in, before the hero comes into the yard) the
// follower's box stands at its start north of the walls and nothing blue stands where it will stop; at
// frame 150 (7 s) it stands at the yard door's north side, waiting for the door to open; at
// frame 440 (22 s, long after it has waited at the yard door, open from 8 s, and arrived) its start is
// bare ground and the box stands where its log says it stopped, beside the hero.
TEST(GameRunAiWalkers, TheFollowerIsSeenAtItsStartAndThenWhereItStops) {
    GameFolder folder;
    WithoutToneMapping(folder);
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    folder.SetIni("Debug", "LogAiPaths", "1");
    TeleportIntoTheYard(folder);
    StartCameraOverTheYard(folder);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "yard.png").string(), "--frame=440", "--also=20,150",
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::seconds(900);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep) {
        std::filesystem::create_directories(keep);
        for (const char* name : {"yard-20.png", "yard-150.png", "yard.png"})
            std::filesystem::copy_file(folder / name, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // The yard view was current throughout.
    EXPECT_EQ(run.LogLines(" current in frame ").size(),
              run.LogLines("Camera CamStart current in frame").size())
        << run.Describe();
    // Where it stops, as the run above finds it every time; the log's own end, when it says one, is the
    // same place (the pictures are read in any case: a walker that never moves logs no end).
    const Walk w = Read(run, "AiFollower");
    const Point stop{81.76f, 0.0f, 4.25f};
    EXPECT_TRUE(w.arrived) << run.Describe();
    if (w.arrived) {
        EXPECT_NEAR(w.end.x, stop.x, 0.01f);
        EXPECT_NEAR(w.end.z, stop.z, 0.01f);
    }
    Image before, atDoor, after;
    std::string error;
    ASSERT_TRUE(ReadPng((folder / "yard-20.png").string(), &before, &error)) << error;
    ASSERT_TRUE(ReadPng((folder / "yard-150.png").string(), &atDoor, &error)) << error;
    ASSERT_TRUE(ReadPng((folder / "yard.png").string(), &after, &error)) << error;
    ASSERT_EQ(before.width, 1280u);
    ASSERT_EQ(after.width, 1280u);
    const Rect start = WalkerRect({88.0f, 0.0f, 19.0f}), end = WalkerRect(stop);
    ASSERT_GE(start.Area(), 40);
    ASSERT_GE(end.Area(), 40);
    EXPECT_GT(BoxShare(before, start), 0.3) << "no walker at its start in the first frame";
    EXPECT_LT(BoxShare(before, end), 0.05) << "something where the walker stops, before it walked";
    // At 7 s the yard door (open from 8 s) holds it at its north side, (88, 0, 15.2): neither at its start
    // nor beside the hero.
    const Rect door = WalkerRect({88.0f, 0.0f, 15.2f});
    ASSERT_GE(door.Area(), 40);
    EXPECT_GT(BoxShare(atDoor, door), 0.3) << "no walker waiting at the yard door";
    EXPECT_LT(BoxShare(atDoor, start), 0.05) << "the walker still at its start at 7 s";
    EXPECT_LT(BoxShare(atDoor, end), 0.05) << "the walker beside the hero before the door opened";
    EXPECT_LT(BoxShare(after, start), 0.05) << "the walker's start still shows it after it walked";
    EXPECT_GT(BoxShare(after, end), 0.3) << "no walker where it stopped";
}

}  // namespace ai_walkers
}  // namespace
}  // namespace zorva::test
