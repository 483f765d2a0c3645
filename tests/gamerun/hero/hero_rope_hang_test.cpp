// The hero hanging on a rope in the running game: the catch at "RopeCatchSpot" hands him to the wall move
// "HRPB", which hangs him free below DemoRope's fixed point; the stick forward climbs him up hand over hand
// until his grip is a metre below the pivot, the stick back gets him down again, and the rope scripts'
// slide drops his grip down the rope. What is checked is where his grip and his body are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct HangLine {
    int state = -1;
    float ratio = 0, height = 0, px = 0, py = 0, pz = 0, angle = 0;
};

std::vector<HangLine> Hangs(const GameRun& run) {
    std::vector<HangLine> out;
    for (const std::string& line : run.LogLines("Hero rope: state ")) {
        HangLine h;
        if (std::sscanf(line.c_str() + line.find("Hero rope: state "),
                        "Hero rope: state %d, grip ratio %f, grip height %f, pivot (%f, %f, %f), angle %f",
                        &h.state, &h.ratio, &h.height, &h.px, &h.py, &h.pz, &h.angle) == 7)
            out.push_back(h);
    }
    return out;
}

struct HangPoint {
    int state = -1;
    float x = 0, y = 0, z = 0;
};

// Where the hero stands (his feet) in each "Hero rope move HRPB: state" line.
std::vector<HangPoint> Bodies(const GameRun& run) {
    std::vector<HangPoint> out;
    for (const std::string& line : run.LogLines("Hero rope move HRPB: state ")) {
        HangPoint p;
        if (std::sscanf(line.c_str() + line.find("HRPB: state "), "HRPB: state %d at (%f, %f, %f", &p.state,
                        &p.x, &p.y, &p.z) == 4)
            out.push_back(p);
    }
    return out;
}

// The mean grip height of the lines of state `then` after the last line of state `last`.
float MeanHeightAfterLast(const std::vector<HangLine>& hangs, int last, int then) {
    size_t from = 0;
    for (size_t i = 0; i < hangs.size(); ++i)
        if (hangs[i].state == last) from = i + 1;
    float sum = 0;
    int n = 0;
    for (size_t i = from; i < hangs.size(); ++i)
        if (hangs[i].state == then) {
            sum += hangs[i].height;
            ++n;
        }
    return n ? sum / float(n) : -1e9f;
}

// The run's rope lines, for a failure's message.
std::string RopeLines(const GameRun& run) {
    std::string out;
    for (const std::string& line : run.log)
        if (line.find("rope") != std::string::npos || line.find("Rope") != std::string::npos ||
            line.find("HRP") != std::string::npos)
            out += line + "\n";
    return out;
}

// Where the game camera's log put the hero, frame by frame ([Debug] LogGameCamera).
std::vector<std::array<float, 3>> CameraTrail(const GameRun& run) {
    std::vector<std::array<float, 3>> trail;
    for (const std::string& line : run.LogLines(" follows Hero at (")) {
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str() + line.find(" follows Hero at (") + 18, "%f, %f, %f", &x, &y, &z) == 3)
            trail.push_back({x, y, z});
    }
    return trail;
}

// The demo chapter: once DemoRope has hung a second the hero is set down at its catch spot; `script` runs
// after that (it may call the rope scripts), and the run ends `seconds` later.
GameRun PlayHang(GameFolder& folder, const std::string& keys, const std::string& script, float seconds,
                 const std::string& chapter = "DemoChapter", const std::string& rope = "DemoRope",
                 const std::string& spot = "42, -35.4, 0", const std::string& layout = {},
                 const std::string& keysAfter = "Hero rope: state 9") {
    if (!layout.empty()) {
        EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
    }
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"" + chapter + "\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.Write("rope_hang.lua", std::string(R"(
g_RopeHang = LuaThread()
g_RopeHang:Create(nil, function()
  while not DebugGetEntity(")" + rope + R"(") do ThreadIdle() end
  local made = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < made + 1 do ThreadIdle() end
  gHeroTeleportTo()" + spot + R"()
  DebugPrint("rope hang: at the spot")
)" + script + R"(
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + )" + std::to_string(seconds) +
                                              R"( do ThreadIdle() end
  error("rope hang done")
end)
g_RopeHang:Start()
)"));
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"rope_hang.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "rope hang done";
    options.keys = keys;
    options.keysAfter = keysAfter;
    return folder.Run(options);
}

TEST(GameRunHeroRopeHang, TheCatchHangsHimFreeAndTheStickClimbsHimToAMetreUnderThePivot) {
    GameFolder folder;
    // As he hangs, the stick forward (W on this keyboard) for 6 s: longer than the climb takes.
    const GameRun run = PlayHang(folder, "W*120", "", 8.0f);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"rope hang: at the spot", "Hero rope move HRPE: state 16",
                                   "Hero rope move HRPE: state 10", "Hero rope move HRPB: state 9",
                                   "Hero rope move HRPB: state 39", "Hero rope move HRPB: state 9"}))
        << RopeLines(run);
    const std::vector<HangLine> hangs = Hangs(run);
    ASSERT_GT(hangs.size(), 8u) << run.Describe();
    // He hangs where the catch took the rope, swinging about its fixed point.
    const HangLine& first = hangs.front();
    EXPECT_EQ(first.state, 9);
    EXPECT_NEAR(first.px, 42.0f, 0.05f);
    EXPECT_NEAR(first.py, 6.55f, 0.05f);
    EXPECT_NEAR(first.pz, 36.0f, 0.05f);
    HangPoint held;
    const std::vector<std::string> holds = run.LogLines("Hero rope: holds DemoRope at ratio ");
    ASSERT_FALSE(holds.empty()) << run.Describe();
    ASSERT_EQ(std::sscanf(holds.back().c_str() + holds.back().find("point (") + 7, "%f, %f, %f", &held.x,
                          &held.y, &held.z),
              3);
    EXPECT_NEAR(first.height, held.y, 0.15f) << run.Describe();
    // The climb raises his grip until it is a metre under the pivot, and there it stays: the hang after
    // the climb holds it there (the rope springs and he swings a little under it).
    float top = -1e9f;
    for (const HangLine& h : hangs)
        top = std::max(top, h.height);
    EXPECT_NEAR(MeanHeightAfterLast(hangs, 39, 9), 6.55f - 1.0f, 0.1f) << RopeLines(run);
    EXPECT_LT(top, 6.55f - 1.0f + 0.2f) << RopeLines(run);
    // His body rose with his grip: his feet are well above the ground below the rope.
    const std::vector<HangPoint> bodies = Bodies(run);
    ASSERT_FALSE(bodies.empty());
    EXPECT_GT(bodies.back().y, 2.5f) << bodies.back().y;
    EXPECT_LT(std::hypot(bodies.back().x - 42.0f, bodies.back().z - 36.0f), 1.0f);
}

TEST(GameRunHeroRopeHang, TheStickBackGetsHimDownTheRope) {
    GameFolder folder;
    // Up to the top, then the stick back (S) for 2 s.
    const GameRun run = PlayHang(folder, "W*120 S*40", "", 12.0f);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero rope move HRPB: state 39", "Hero rope move HRPB: state 40", "Hero rope move HRPB: state 9"}))
        << RopeLines(run);
    const std::vector<HangLine> hangs = Hangs(run);
    float top = -1e9f;
    for (const HangLine& h : hangs)
        top = std::max(top, h.height);
    // He got down more than a metre and a half of rope, and hangs there.
    EXPECT_LT(MeanHeightAfterLast(hangs, 40, 9), top - 1.5f) << RopeLines(run);
    // His feet as he starts down and once he hangs again.
    const std::vector<HangPoint> bodies = Bodies(run);
    const auto down =
        std::find_if(bodies.begin(), bodies.end(), [](const HangPoint& p) { return p.state == 40; });
    ASSERT_NE(down, bodies.end());
    EXPECT_EQ(bodies.back().state, 9);
    EXPECT_LT(bodies.back().y, down->y - 1.5f) << down->y << " -> " << bodies.back().y;
}

TEST(GameRunHeroRopeHang, TheScriptsSlideDropsHisGripDownTheRope) {
    GameFolder folder;
    // Up to the top; 8 s after he is set down the rope scripts slide him 3 m down in 0.6 s.
    const GameRun run = PlayHang(folder, "W*120", R"(
  local slideAt = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < slideAt + 8 do ThreadIdle() end
  DebugPrint("rope hang: slide")
  gHeroForceSlideOnRope(0.6, 3, 0, 0)
)",
                                 3.0f);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope move HRPB: state 39", "rope hang: slide",
                                   "Hero HRPB: state 9 -> 0", "Hero rope move HRPB: state 9"}))
        << RopeLines(run);
    // The grip before the slide, and once he hangs again after it.
    const std::vector<std::string>& log = run.log;
    const auto slide = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find("rope hang: slide") != std::string::npos;
    });
    ASSERT_NE(slide, log.end());
    std::vector<HangLine> before, after;
    bool sliding = false;
    for (auto line = log.begin(); line != log.end(); ++line) {
        if (line == slide) sliding = true;
        HangLine h;
        const size_t at = line->find("Hero rope: state ");
        if (at == std::string::npos ||
            std::sscanf(line->c_str() + at, "Hero rope: state %d, grip ratio %f, grip height %f", &h.state,
                        &h.ratio, &h.height) != 3)
            continue;
        (sliding ? after : before).push_back(h);
    }
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    const float from = before.back().ratio;
    const float to = after.back().ratio;
    // 3 m of the 7 m rope, along the rope, and his grip (as he hangs and swings a little, on average) that
    // much lower.
    EXPECT_NEAR((to - from) * 7.0f, 3.0f, 0.2f) << RopeLines(run);
    const auto MeanHeight = [](const std::vector<HangLine>& lines) {
        float sum = 0;
        int n = 0;
        for (const HangLine& h : lines)
            if (h.state == 9) {
                sum += h.height;
                ++n;
            }
        return n ? sum / float(n) : 0.0f;
    };
    std::vector<HangLine> hungBefore;
    for (size_t i = before.size(); i-- > 0 && before[i].state == 9;)
        hungBefore.push_back(before[i]);
    EXPECT_NEAR(MeanHeight(hungBefore) - MeanHeight(after), 3.0f, 0.3f) << RopeLines(run);
}

// The Playground's rope station as shipped: PgRope hangs 4.4 m from (190, 6, 183). Caught, he climbs up
// with the stick forward and gets down with it back.
TEST(GameRunHeroRopeHang, ThePlaygroundRopeIsClimbedUpAndDown) {
    GameFolder folder;
    const GameRun run = PlayHang(folder, "W*80 S*40", "", 8.0f, "Playground", "PgRope", "190, -182.4, 0");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Rope PgRope: catch 28 passed", "Hero rope move HRPB: state 9",
                                   "Hero rope move HRPB: state 39", "Hero rope move HRPB: state 40"}))
        << RopeLines(run);
    const std::vector<HangLine> hangs = Hangs(run);
    ASSERT_FALSE(hangs.empty());
    float top = -1e9f;
    for (const HangLine& h : hangs)
        top = std::max(top, h.height);
    // Up to a metre under the rope's fixed point, then down again by more than a metre.
    EXPECT_NEAR(top, 6.0f - 1.0f, 0.15f) << RopeLines(run);
    EXPECT_GT(top - hangs.front().height, 1.5f) << RopeLines(run);
    EXPECT_LT(MeanHeightAfterLast(hangs, 40, 9), top - 1.0f) << RopeLines(run);
}

// A crafted Playground: PgRope hangs 0.4 m before the south face of PgLedgeWall (its face at z 174.75,
// 2.4 m high); caught there, his feet are against the wall: he hangs against it (state 10), facing it.
TEST(GameRunHeroRopeHang, ARopeBeforeAWallHangsHimAgainstIt) {
    std::string layout = ReadFile((Build().sourceDir / "content" / "layout" / "demo_layout.json").string());
    const auto Replace = [&layout](const std::string& from, const std::string& to) {
        const size_t at = layout.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        layout.replace(at, from.size(), to);
    };
    Replace(R"("position": [190.0, 3.8, 183.0])", R"("position": [198.25, 3.8, 174.35])");
    Replace("[190.0, 6.0, 183.0, 1.0, 190.0, 2.0, 183.0, 1.0, 190.0, 1.6, 183.0, 1.0]",
            "[198.25, 6.0, 174.35, 1.0, 198.25, 2.0, 174.35, 1.0, 198.25, 1.6, 174.35, 1.0]");
    Replace(R"("marker": [190.0, 182.4])", R"("marker": [198.25, 173.75])");
    GameFolder folder;
    const GameRun run = PlayHang(folder, "", "", 4.0f, "Playground", "PgRope", "198.25, -173.75, 0", layout);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Rope PgRope: catch 28 passed", "Hero rope move HRPB: state 10"}))
        << RopeLines(run);
    const std::vector<HangPoint> bodies = Bodies(run);
    const auto wall =
        std::find_if(bodies.begin(), bodies.end(), [](const HangPoint& p) { return p.state == 10; });
    ASSERT_NE(wall, bodies.end()) << RopeLines(run);
    // He stands off the wall's face by no more than his body's depth.
    EXPECT_LT(174.75f - wall->z, 0.8f) << wall->z;
    EXPECT_GT(174.75f - wall->z, 0.0f) << wall->z;
}

// Each frame of a run in order: the wall move's state then (from its "Hero HRPB: state a -> b" lines) and
// where the hero is drawn (the game camera's "View frame N: CamGame follows Hero at (...)").
struct HangFrame {
    int state = -1;
    float x = 0, y = 0, z = 0;
};

std::vector<HangFrame> HangFrames(const GameRun& run) {
    std::vector<HangFrame> out;
    int state = -1;
    for (const std::string& line : run.log) {
        int from = 0, to = 0;
        if (const size_t at = line.find("Hero HRPB: state "); at != std::string::npos) {
            if (std::sscanf(line.c_str() + at, "Hero HRPB: state %d -> %d", &from, &to) == 2) state = to;
            continue;
        }
        // Only once he hangs on the rope: the frames before show him walking up to it.
        if (state < 0 || line.find(" follows Hero at (") == std::string::npos) continue;
        HangFrame f;
        f.state = state;
        if (std::sscanf(line.c_str() + line.find("View frame "),
                        "View frame %*d: CamGame follows Hero at (%f, %f, %f)", &f.x, &f.y, &f.z) == 3)
            out.push_back(f);
    }
    return out;
}

// Each frame the wall move places his figure: its state then, his feet and his figure's up axis ("Hero
// rope frame: feet (...), up (...)").
struct Figure {
    int state = -1;
    float feet[3] = {0, 0, 0}, up[3] = {0, 0, 0};
};

std::vector<Figure> Figures(const GameRun& run) {
    std::vector<Figure> out;
    int state = -1;
    for (const std::string& line : run.log) {
        int from = 0, to = 0;
        if (const size_t at = line.find("Hero HRPB: state "); at != std::string::npos) {
            if (std::sscanf(line.c_str() + at, "Hero HRPB: state %d -> %d", &from, &to) == 2) state = to;
            continue;
        }
        const size_t at = line.find("Hero rope frame: feet (");
        if (state < 0 || at == std::string::npos) continue;
        Figure f;
        f.state = state;
        if (std::sscanf(line.c_str() + at, "Hero rope frame: feet (%f, %f, %f), up (%f, %f, %f)", &f.feet[0],
                        &f.feet[1], &f.feet[2], &f.up[0], &f.up[1], &f.up[2]) == 6)
            out.push_back(f);
    }
    return out;
}

// The angle, in degrees, between his figure's up axis and the line from his feet up to the pivot, both
// seen in the wall's plane (x, y): hanging, his body lies along the rope above him.
double LeanOffTheRope(const Figure& f, float px, float py) {
    const double a = std::atan2(double(f.up[0]), double(f.up[1]));
    const double b = std::atan2(double(px - f.feet[0]), double(py - f.feet[1]));
    return std::fabs(a - b) * 180.0 / M_PI;
}

// PgRopeWall's south face, which PgWallRope hangs 0.4 m before, and the radius of his rope body.
constexpr float kWallFace = 185.75f;
constexpr float kRopeBodyRadius = 0.3f;

// Every frame on the wall rope: his body on the near side of the wall's face (its front half never in the
// wall: the capsule may press into it by less than half its radius), no farther off it than `farthest`,
// and across the wall (x 166 to 170).
void ExpectEveryFrameBeforeTheWall(const std::vector<HangFrame>& frames, float farthest) {
    for (const HangFrame& f : frames) {
        EXPECT_LT(f.z, kWallFace - 0.5f * kRopeBodyRadius)
            << "state " << f.state << " at " << f.x << " " << f.y << " " << f.z;
        EXPECT_LT(kWallFace - f.z, farthest) << "state " << f.state << " at " << f.z;
        EXPECT_NEAR(f.x, 168.0f, 0.5f) << "state " << f.state;
    }
}

// The Playground's wall-rope station as shipped: PgWallRope hangs 0.4 m before the south face of PgRopeWall
// (z 185.75, 4 m high). Walking up to it he catches it and hangs against the wall (state 10), his body by
// its face; left alone he stays there; the stick forward climbs him up the rope against the wall to a metre
// under its fixed point, the stick back gets him down again, and in no frame is his body in the wall.
TEST(GameRunHeroRopeHang, ThePlaygroundWallRopeHangsHimAgainstTheWallAndTheStickClimbsHim) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    // 20 frames a second: four seconds left alone, four climbing, half a second, four getting down.
    const GameRun run = PlayHang(folder, "K*80 W*80 K*10 S*80", "", 16.0f, "Playground", "PgWallRope",
                                 "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Rope PgWallRope: catch 28 passed", "Hero rope move HRPB: state 10"}))
        << RopeLines(run);
    const std::vector<HangPoint> bodies = Bodies(run);
    const auto wall =
        std::find_if(bodies.begin(), bodies.end(), [](const HangPoint& p) { return p.state == 10; });
    ASSERT_NE(wall, bodies.end()) << RopeLines(run);
    // He hangs off the wall's face by no more than his body's depth, across the wall (x 166 to 170).
    constexpr float kFace = kWallFace;
    EXPECT_GT(kFace - wall->z, 0.0f) << wall->z;
    EXPECT_LT(kFace - wall->z, 0.8f) << wall->z;
    EXPECT_NEAR(wall->x, 168.0f, 0.5f);

    const std::vector<HangFrame> frames = HangFrames(run);
    ASSERT_GT(frames.size(), 200u) << RopeLines(run);
    ExpectEveryFrameBeforeTheWall(frames, 1.1f);
    // Left alone he stays against the wall until the stick moves him, more than three seconds; once he
    // has settled (a second after the catch) by its face, within his body's depth.
    size_t hang = 0;
    while (hang < frames.size() && frames[hang].state != 10)
        ++hang;
    size_t stayed = 0;
    for (size_t i = hang; i < frames.size() && frames[i].state == 10; ++i, ++stayed)
        if (stayed >= 20) {
            EXPECT_LT(kFace - frames[i].z, 0.8f) << "frame " << stayed << " of the hang, at " << frames[i].z;
        }
    EXPECT_GE(stayed, 60u) << RopeLines(run);
    EXPECT_FALSE(run.LogHasInOrder(
        {"Hero HRPB: state 9 -> 10", "Hero HRPB: state 10 -> 9", "Hero HRPB: state 10 -> 37"}))
        << RopeLines(run);

    // The stick forward climbs him against the wall (state 37) up to a metre under the rope's fixed point
    // (grip 5 at most, the pivot at 6), never above it; the stick back takes him down again.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero HRPB: state 10 -> 37", "Hero HRPB: state 37 -> 10", "Hero HRPB: state 10 -> 38"}))
        << RopeLines(run);
    const std::vector<HangLine> hangs = Hangs(run);
    const auto against =
        std::find_if(hangs.begin(), hangs.end(), [](const HangLine& h) { return h.state == 10; });
    ASSERT_NE(against, hangs.end()) << RopeLines(run);
    float top = -1e9f;
    for (auto h = against; h != hangs.end(); ++h) {
        top = std::max(top, h->height);
        EXPECT_LT(h->height, h->py - 0.5f) << "state " << h->state;
        EXPECT_NEAR(h->py, 6.0f, 0.05f);
    }
    EXPECT_GT(top - against->height, 2.5f) << RopeLines(run);
    EXPECT_NEAR(top, 5.2f, 0.3f) << RopeLines(run);
    EXPECT_LT(hangs.back().height, top - 1.5f) << RopeLines(run);
    // His body went up and came down with his grip, by the wall.
    float highest = -1e9f;
    for (const HangFrame& f : frames)
        highest = std::max(highest, f.y);
    EXPECT_GT(highest - wall->y, 2.5f);
    EXPECT_LT(frames.back().y, highest - 1.5f);
}

// The stick forward the moment he hangs against the wall: he climbs the rope with his feet on the wall, on
// its near side in every frame, and his grip stops a metre under the rope's fixed point (at 6), never above
// it; he is still against the wall when the climb ends.
TEST(GameRunHeroRopeHang, TheStickForwardAtTheWallClimbsHimOnItsNearSideAndStopsUnderTheRopesTop) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    // 20 frames a second: five seconds climbing, then a second left alone at the top.
    const GameRun run = PlayHang(folder, "W*100", "", 7.0f, "Playground", "PgWallRope", "168, -184.75, 0", {},
                                 "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HRPB: state 9 -> 10", "Hero HRPB: state 10 -> 37"}))
        << RopeLines(run);
    EXPECT_FALSE(run.LogHas("Hero HRPB: state 37 -> 39")) << RopeLines(run);
    const std::vector<HangFrame> frames = HangFrames(run);
    ASSERT_GT(frames.size(), 100u) << RopeLines(run);
    ExpectEveryFrameBeforeTheWall(frames, 1.1f);
    // The last second: back in the hang against the wall (10), by its face, high up the wall.
    for (size_t i = frames.size() - 10; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].state, 10) << "frame " << i;
        EXPECT_LT(kWallFace - frames[i].z, 0.8f) << "frame " << i << " at " << frames[i].z;
    }
    const std::vector<HangLine> hangs = Hangs(run);
    ASSERT_FALSE(hangs.empty()) << RopeLines(run);
    float top = -1e9f;
    for (const HangLine& h : hangs) {
        top = std::max(top, h.height);
        EXPECT_LT(h.height, h.py - 0.5f) << "state " << h.state;
        EXPECT_NEAR(h.py, 6.0f, 0.05f);
    }
    EXPECT_NEAR(top, 5.2f, 0.3f) << RopeLines(run);
    EXPECT_GT(frames.back().y - frames.front().y, 2.5f);
}

// The rope scripts' slide while he hangs against the wall: his grip goes 2 m down the rope and, the slide
// over, the wall move finds the wall again and hangs him against it (the slide's hold, which takes the wall
// solver off his body, ends with the slide).
TEST(GameRunHeroRopeHang, AfterTheScriptsSlideAtTheWallHeHangsAgainstItAgain) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    // Three seconds up the rope; 7 s after he is set down the scripts slide him 2 m down in 0.6 s.
    const GameRun run =
        PlayHang(folder, "W*60", R"(
  local slideAt = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < slideAt + 7 do ThreadIdle() end
  DebugPrint("rope hang: slide")
  gHeroForceSlideOnRope(0.6, 2, 0, 0)
)",
                 3.0f, "Playground", "PgWallRope", "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero HRPB: state 37 -> 10", "rope hang: slide", "Hero HRPB: state 10 -> 0",
                           "Hero HRPB: state 1 -> 2", "Hero HRPB: state 2 -> 9", "Hero HRPB: state 9 -> 10"}))
        << RopeLines(run);
    // His grip 2 m lower along the 4.4 m rope than before the slide.
    std::vector<HangLine> before, after;
    bool sliding = false;
    for (const std::string& line : run.log) {
        if (line.find("rope hang: slide") != std::string::npos) sliding = true;
        HangLine h;
        const size_t at = line.find("Hero rope: state ");
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, "Hero rope: state %d, grip ratio %f, grip height %f", &h.state,
                        &h.ratio, &h.height) != 3)
            continue;
        (sliding ? after : before).push_back(h);
    }
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_NEAR((after.back().ratio - before.back().ratio) * 4.4f, 2.0f, 0.2f) << RopeLines(run);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const HangLine& h) { return h.state == 10; }))
        << RopeLines(run);
    // In every frame, the slide's included, he stays before the wall where the rope hangs: he slides down
    // it, he does not swing along it, and nothing hands him to the swing.
    EXPECT_FALSE(run.LogHas("Hero HRPD: state")) << RopeLines(run);
    const std::vector<HangFrame> frames = HangFrames(run);
    ASSERT_GT(frames.size(), 150u) << RopeLines(run);
    ExpectEveryFrameBeforeTheWall(frames, 1.1f);
}

// The stick to the side while he hangs against the wall: his feet stamp on the wall (state 11 or 12, by
// how the stick stands to his facing) and he walks along it (16) the way the stick points, his right for
// D (-x), his body before the wall's face in every frame; let go of the stick, the walk ends in the hang
// against the wall (10) and the rope draws him back toward under its fixed point (x 168).
TEST(GameRunHeroRopeHang, TheStickToTheSideWalksHimAlongTheWall) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    // 20 frames a second: a second settling, two walking, five left alone.
    const GameRun run = PlayHang(folder, "K*20 D*40 K*100", "", 8.0f, "Playground", "PgWallRope",
                                 "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero HRPB: state 9 -> 10", "Hero HRPB: state 10 -> 1", " -> 16", "Hero HRPB: state 16 -> 10"}))
        << RopeLines(run);
    EXPECT_FALSE(run.LogHas("Hero HRPB: state 16 -> 9")) << RopeLines(run);
    const std::vector<HangFrame> frames = HangFrames(run);
    ASSERT_GT(frames.size(), 100u) << RopeLines(run);
    size_t firstWalk = frames.size(), lastWalk = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const HangFrame& f = frames[i];
        // Before the wall's face (walking, his capsule's centre never past it), within a metre of it, and
        // on the wall's width (x 164 to 172).
        EXPECT_LT(f.z, kWallFace - 0.1f) << "state " << f.state << " at " << f.z;
        EXPECT_LT(kWallFace - f.z, 1.1f) << "state " << f.state << " at " << f.z;
        EXPECT_NEAR(f.x, 168.0f, 4.0f) << "state " << f.state;
        if (f.state == 16) {
            firstWalk = std::min(firstWalk, i);
            lastWalk = i;
        }
    }
    ASSERT_LT(firstWalk, frames.size()) << RopeLines(run);
    // D walks him to his right (-x) along the wall, more than a metre and a half in two seconds.
    EXPECT_LT(frames[lastWalk].x, frames[firstWalk].x - 1.5f) << frames[lastWalk].x;
    // Let go of the stick, he stays hanging against the wall out where the walk left him, his feet on it:
    // in every frame after the walk he is in state 10, by the wall's face, and he does not swing back under
    // the rope's fixed point (x 168): his feet, on the wall without grip, let him slide back toward it by
    // a metre at most in five seconds. Nothing hands him to the swing.
    EXPECT_FALSE(run.LogHas("Hero HRPB: state 10 -> 9")) << RopeLines(run);
    EXPECT_FALSE(run.LogHas("Hero HRPD: state")) << RopeLines(run);
    ASSERT_GT(frames.size(), lastWalk + 50) << RopeLines(run);
    for (size_t i = lastWalk + 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].state, 10) << "frame " << i;
        EXPECT_LT(kWallFace - frames[i].z, 0.8f) << "frame " << i << " at " << frames[i].z;
        EXPECT_LT(frames[i].x, frames[lastWalk].x + 1.2f) << "frame " << i;
        EXPECT_LT(frames[i].x, 167.0f) << "frame " << i;
    }
    // His figure lies along the rope above him: walking out along the wall and hanging there after it,
    // its up axis points from his feet to the rope's fixed point (168, 6) within a few degrees (the rope
    // there slants 20 degrees and more), never leaning past it.
    const std::vector<Figure> figures = Figures(run);
    ASSERT_GT(figures.size(), 100u) << RopeLines(run);
    double worst = 0, slant = 0;
    for (const Figure& f : figures) {
        if (f.state != 10 && f.state != 16) continue;
        worst = std::max(worst, LeanOffTheRope(f, 168.0f, 6.0f));
        slant = std::max(slant, std::fabs(std::atan2(double(f.up[0]), double(f.up[1]))) * 180.0 / M_PI);
    }
    EXPECT_LT(worst, 5.0) << RopeLines(run);
    EXPECT_GT(slant, 15.0);
}

// The stick to the side and then forward while he hangs against the wall: the stamp (12) turns into the
// stamp-climb (35) once the forward input has been held 0.3 s; he climbs the rope against the wall, his
// grip rising, before its face in every frame, and the climb ends back in the hang against the wall.
TEST(GameRunHeroRopeHang, TheStickForwardDuringAStampClimbsHimAgainstTheWall) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    const GameRun run = PlayHang(folder, "K*20 D*2 D+W*40 K*40", "", 6.0f, "Playground", "PgWallRope",
                                 "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HRPB: state 10 -> 12", "Hero HRPB: state 12 -> 35"}))
        << RopeLines(run);
    // With the stick to the side still held the climb stays the stamp-climb (35), and it climbs up.
    EXPECT_FALSE(run.LogHas("Hero HRPB: state 35 -> 3")) << RopeLines(run);
    EXPECT_FALSE(run.LogHas("Hero HRPD: state")) << RopeLines(run);
    const std::vector<HangLine> hangs = Hangs(run);
    float first = 1e9f, top = -1e9f;
    for (const HangLine& h : hangs) {
        if (h.state != 35) continue;
        first = std::min(first, h.height);
        top = std::max(top, h.height);
    }
    ASSERT_LT(first, 1e8f) << RopeLines(run);
    EXPECT_GT(top, first + 0.5f) << RopeLines(run);
    const std::vector<HangFrame> frames = HangFrames(run);
    ASSERT_GT(frames.size(), 60u) << RopeLines(run);
    ExpectEveryFrameBeforeTheWall(frames, 1.1f);
    EXPECT_EQ(frames.back().state, 10);
}

// The jump key while he hangs against the wall: he pushes off (states 31, 32), his body flies back from
// the wall's face more than a metre and comes back to it within the jump's second and a half, and he
// hangs against it again (33, then 10), before its face in every frame.
TEST(GameRunHeroRopeHang, TheJumpKeyAtTheWallPushesHimOffItAndTheRopeBringsHimBack) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    // 20 frames a second: a second settling, the jump, four seconds left alone.
    const GameRun run = PlayHang(folder, "K*20 Space K*80", "", 5.5f, "Playground", "PgWallRope",
                                 "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HRPB: state 9 -> 10", "Hero HRPB: state 10 -> 31",
                                   "Hero HRPB: state 31 -> 32", "Hero HRPB: state 32 -> 33",
                                   "Hero HRPB: state 33 -> 10"}))
        << RopeLines(run);
    const std::vector<HangFrame> frames = HangFrames(run);
    ASSERT_GT(frames.size(), 80u) << RopeLines(run);
    float farthest = 0.0f;
    size_t off = frames.size(), back = frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        const HangFrame& f = frames[i];
        EXPECT_LT(f.z, kWallFace - 0.5f * kRopeBodyRadius) << "state " << f.state << " at " << f.z;
        EXPECT_NEAR(f.x, 168.0f, 0.5f) << "state " << f.state;
        if (f.state == 32 && off == frames.size()) off = i;
        if (f.state == 32) farthest = std::max(farthest, kWallFace - f.z);
        if (off < frames.size() && back == frames.size() && f.state == 10) back = i;
    }
    ASSERT_LT(off, frames.size()) << RopeLines(run);
    // Away from the wall: more than a metre off its face at the jump's height.
    EXPECT_GT(farthest, 1.5f) << RopeLines(run);
    // Back by the wall within two and a half seconds of the take-off, and there at the end.
    ASSERT_LT(back, frames.size()) << RopeLines(run);
    EXPECT_LT(back - off, 50u);
    EXPECT_LT(kWallFace - frames.back().z, 0.8f) << frames.back().z;
}

// The stick back while he flies off the wall: over the ground below him he is let down onto it, handed
// to the rope's floor move "HRPH": he stands on the ground between the wall and where the push-off took
// him, the rope still in his hand, and stays there (no drop to his walking move).
TEST(GameRunHeroRopeHang, TheStickBackInThePushOffLetsHimDownOntoTheGround) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    const GameRun run = PlayHang(folder, "K*20 Space S*12 K*60", "", 5.0f, "Playground", "PgWallRope",
                                 "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero HRPB: state 31 -> 32", "Hero HRPH: state -1 -> 8", "Hero rope floor: state 8, feet ("}))
        << RopeLines(run);
    EXPECT_FALSE(run.LogHas("Hero HRPB: state 32 -> 33")) << RopeLines(run);
    EXPECT_FALSE(run.LogHas("to hand over to: the hero drops")) << RopeLines(run);
    // He keeps the rope: no walking move takes him after the floor move.
    EXPECT_FALSE(run.LogHasInOrder({"Hero HRPH: state -1 -> 8", "Hero HMOV: state", "rope hang done"}))
        << RopeLines(run);
    // Where he stood as the floor move took him, and the last frames: on his feet on the ground (y 0),
    // off the wall, and still where he came down.
    std::vector<float> down;
    for (const std::string& line : run.LogLines("Hero rope floor: state 8, feet (")) {
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str() + line.find("feet (") + 6, "%f, %f, %f", &x, &y, &z) == 3)
            down = {x, y, z};
    }
    ASSERT_EQ(down.size(), 3u) << RopeLines(run);
    EXPECT_NEAR(down[1], 0.0f, 0.2f);
    const std::vector<std::array<float, 3>> trail = CameraTrail(run);
    ASSERT_GT(trail.size(), 20u) << RopeLines(run);
    const std::array<float, 3> last = trail.back();
    EXPECT_NEAR(last[1], 0.0f, 0.15f);
    EXPECT_LT(last[2], kWallFace - 0.5f);
    EXPECT_GT(last[2], kWallFace - 4.0f);
    // The stick still back as he comes down walks him a step with the rope in hand; then he stands: the
    // last second (20 frames) he has not moved.
    EXPECT_LT(std::hypot(last[0] - down[0], last[2] - down[2]), 1.5f);
    const std::array<float, 3> before = trail[trail.size() - 21];
    EXPECT_LT(std::hypot(last[0] - before[0], last[2] - before[2]), 0.02f);
    // His lock-on behaviour has turned him to face the rope's top (PgWallRope's, at x 168, z 185.35).
    const std::vector<std::string> fronts = run.LogLines(" follows Hero at (");
    const std::string& end = fronts.back();
    float fx = 0, fy = 0, fz = 0;
    ASSERT_EQ(std::sscanf(end.c_str() + end.find("front (") + 7, "%f, %f, %f", &fx, &fy, &fz), 3) << end;
    const float tx = 168.0f - last[0], tz = 185.35f - last[2];
    EXPECT_GT((fx * tx + fz * tz) / (std::hypot(fx, fz) * std::hypot(tx, tz)), std::cos(0.2f)) << end;
}

// Standing on the ground with the rope in hand (the floor move after the push-off with the stick back), the
// leave key lets go of the rope: he walks on in his walking move where he stood, and the rope does not take
// him again.
TEST(GameRunHeroRopeHang, TheLeaveKeyStandingWithTheRopeInHandLetsGoOfIt) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    const GameRun run = PlayHang(folder, "K*20 Space S*12 K*40 Q K*30", "", 6.0f, "Playground", "PgWallRope",
                                 "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HRPH: state -1 -> 8", "Hero HMOV: state -1 -> Stand"}))
        << RopeLines(run);
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope floor: let go of the rope", "Hero HMOV: state -1 -> Stand"}))
        << RopeLines(run);
    EXPECT_FALSE(
        run.LogHasInOrder({"Hero rope floor: let go of the rope", "catch 28 passed", "rope hang done"}))
        << RopeLines(run);
    const std::vector<std::array<float, 3>> trail = CameraTrail(run);
    ASSERT_GT(trail.size(), 20u) << RopeLines(run);
    // On his feet on the ground before the wall, standing still.
    const std::array<float, 3> last = trail.back();
    EXPECT_NEAR(last[1], 0.0f, 0.15f);
    EXPECT_LT(last[2], kWallFace - 0.5f);
    const std::array<float, 3> before = trail[trail.size() - 11];
    EXPECT_LT(std::hypot(last[0] - before[0], last[2] - before[2]), 0.02f);
}

// The leave key as he hangs against the wall with the ground within reach below him: he lets himself down
// onto it with the floor move "HRPH" (request 0x24, its arrival from a hang, state 23), lets go of the rope
// and stands in his walking move where he came down, before the wall.
TEST(GameRunHeroRopeHang, TheLeaveKeyAtTheWallLetsHimDownOntoTheGroundBelow) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    const GameRun run = PlayHang(folder, "K*20 Q*3 K*40", "", 4.0f, "Playground", "PgWallRope",
                                 "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope move HRPB: state 10", "Hero HRPH: state -1 -> 23",
                                   "Hero rope floor: state 23, feet (", "Hero HMOV: state -1 -> Stand"}))
        << RopeLines(run);
    EXPECT_FALSE(run.LogHas("to hand over to: the hero drops")) << RopeLines(run);
    std::vector<float> down;
    for (const std::string& line : run.LogLines("Hero rope floor: state 23, feet (")) {
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str() + line.find("feet (") + 6, "%f, %f, %f", &x, &y, &z) == 3)
            down = {x, y, z};
    }
    ASSERT_EQ(down.size(), 3u) << RopeLines(run);
    const std::vector<std::array<float, 3>> trail = CameraTrail(run);
    ASSERT_GT(trail.size(), 20u) << RopeLines(run);
    // On his feet on the ground, before the wall, within a step of where he came down, and standing still.
    const std::array<float, 3> last = trail.back();
    EXPECT_NEAR(last[1], 0.0f, 0.15f);
    EXPECT_LT(last[2], kWallFace - 0.2f);
    EXPECT_LT(std::hypot(last[0] - down[0], last[2] - down[2]), 0.6f);
    const std::array<float, 3> before = trail[trail.size() - 11];
    EXPECT_LT(std::hypot(last[0] - before[0], last[2] - before[2]), 0.02f);
    // Let go, the rope does not take him again as he stands under it.
    EXPECT_FALSE(run.LogHasInOrder({"Hero HRPH: state -1 -> 23", "Rope PgWallRope: catch 28 passed"}))
        << RopeLines(run);
}

// The leave key as he hangs free, away from any wall: the wall move hands him to the release move's forward
// jump ("HRPF" 25, state 12), which lets go of the rope and throws him ahead of where he hung; he comes down
// on the ground there and stands in his walking move, and the rope does not take him again.
TEST(GameRunHeroRopeHang, TheLeaveKeyHangingFreeJumpsHimOffForwardOntoTheGroundAhead) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    const GameRun run =
        PlayHang(folder, "W*60 K*10 Q*3 K*50", "", 7.0f, "Playground", "PgRope", "190, -182.4, 0");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope move HRPB: state 9", "Hero rope move HRPF: state 12",
                                   "Hero rope release: let go at (", "Hero HMOV: state Fall -> Stand"}))
        << RopeLines(run);
    EXPECT_FALSE(run.LogHas("to hand over to: the hero drops")) << RopeLines(run);
    const std::vector<std::string> lets = run.LogLines("Hero rope release: let go at (");
    ASSERT_FALSE(lets.empty()) << RopeLines(run);
    float ax = 0, ay = 0, az = 0, vx = 0, vy = 0, vz = 0;
    ASSERT_EQ(std::sscanf(lets.front().c_str() + lets.front().find("at (") + 4,
                          "%f, %f, %f), velocity (%f, %f, %f", &ax, &ay, &az, &vx, &vy, &vz),
              6)
        << lets.front();
    // He hung (climbed up the rope) well above the ground and the jump carries him out along his facing
    // (4 m/s) and up.
    EXPECT_GT(ay, 2.0f) << RopeLines(run);
    EXPECT_NEAR(std::hypot(vx, vz), 4.0f, 0.4f) << RopeLines(run);
    EXPECT_GT(vy, 1.0f) << RopeLines(run);
    const std::vector<std::array<float, 3>> trail = CameraTrail(run);
    ASSERT_GT(trail.size(), 20u) << RopeLines(run);
    // On his feet on the ground, ahead of where he let go (the way the jump threw him), and standing still.
    const std::array<float, 3> last = trail.back();
    EXPECT_NEAR(last[1], 0.0f, 0.15f);
    const float ahead = std::hypot(last[0] - ax, last[2] - az);
    EXPECT_GT(ahead, 1.5f) << RopeLines(run);
    EXPECT_LT(ahead, 5.0f) << RopeLines(run);
    EXPECT_GT((last[0] - ax) * vx + (last[2] - az) * vz, 0.0f) << RopeLines(run);
    const std::array<float, 3> before = trail[trail.size() - 11];
    EXPECT_LT(std::hypot(last[0] - before[0], last[2] - before[2]), 0.02f);
    EXPECT_FALSE(run.LogHasInOrder({"Hero rope move HRPF: state 12", "Hero rope move HRPB: state"}))
        << RopeLines(run);
}

// The stick turned the other way in the middle of a walk along the wall: the walk ends in a stamp (11 or
// 12), the stamp keeps the wall and he walks back the other way (15), to his left (+x), more than a metre
// and a half, before the wall in every frame; nothing hands him to the swing.
TEST(GameRunHeroRopeHang, TheStickTurnedRoundMidWalkStampsAndTakesHimBackTheOtherWay) {
    GameFolder folder;
    folder.SetIni("Debug", "LogGameCamera", "1");
    const GameRun run = PlayHang(folder, "K*20 D*30 A*40 K*20", "", 5.0f, "Playground", "PgWallRope",
                                 "168, -184.75, 0", {}, "Hero rope: state 10");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero HRPB: state 10 -> 1", " -> 16", "Hero HRPB: state 16 -> 1", "Hero HRPB: state 1", " -> 15"}))
        << RopeLines(run);
    EXPECT_FALSE(run.LogHas("Hero HRPB: state 12 -> 9")) << RopeLines(run);
    EXPECT_FALSE(run.LogHas("Hero HRPB: state 11 -> 9")) << RopeLines(run);
    EXPECT_FALSE(run.LogHas("Hero HRPD: state")) << RopeLines(run);
    const std::vector<HangFrame> frames = HangFrames(run);
    ASSERT_GT(frames.size(), 60u) << RopeLines(run);
    float right = 1e9f, left = -1e9f;
    bool walked = false;
    for (const HangFrame& f : frames) {
        EXPECT_LT(f.z, kWallFace - 0.1f) << "state " << f.state << " at " << f.z;
        EXPECT_LT(kWallFace - f.z, 1.3f) << "state " << f.state << " at " << f.z;
        if (f.state == 16) {
            walked = true;
            right = std::min(right, f.x);
        }
        if (walked) left = std::max(left, f.x);
    }
    ASSERT_TRUE(walked) << RopeLines(run);
    EXPECT_LT(right, 167.3f);
    EXPECT_GT(left, right + 1.5f) << right << " " << left;
}

}  // namespace
}  // namespace zorva::test
