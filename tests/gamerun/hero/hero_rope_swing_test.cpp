// The hero's rope moves in the running game: set down at "RopeCatchSpot" before DemoRope, the catch move
// "HRPE" reaches for the rope (state 16, then the grab 10) and hangs him on it; holding the jump action
// hands him to the swing move "HRPD", whose pump swings him (and the rope's end with him) out along his
// facing; let go, the swing dies down and he hangs in the wall move again; the leave key drops him off the
// rope where the swing has carried him, into his walking move's fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// DemoRope's fixed point (its pivot) on the ground plane.
constexpr float kPivotX = 42.0f, kPivotZ = 36.0f;

struct Point {
    float x = 0, y = 0, z = 0;
};

[[maybe_unused]] std::vector<Point> Tips(const GameRun& run, const std::string& rope = "DemoRope") {
    std::vector<Point> out;
    for (const std::string& line : run.LogLines("Rope " + rope + ": tip (")) {
        Point p;
        if (std::sscanf(line.c_str() + line.find("tip (") + 5, "%f, %f, %f", &p.x, &p.y, &p.z) == 3)
            out.push_back(p);
    }
    return out;
}

// The chapter: once its rope has hung a second the hero is set down at the catch spot before it, facing
// it (the script's points have Z up); the run ends `seconds` later.
void SwingFolder(GameFolder& folder, const std::string& chapter, const std::string& rope,
                 const std::string& spot, int seconds = 14) {
    folder.SetIni("Banks", "StartChapter", "\"" + chapter + "\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Physics", "LogRopes", "1");
    folder.Write("rope_swing.lua", std::string(R"(
g_RopeSwing = LuaThread()
g_RopeSwing:Create(nil, function()
  while not DebugGetEntity(")" + rope + R"(") do ThreadIdle() end
  local made = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < made + 1 do ThreadIdle() end
  gHeroTeleportTo()" + spot + R"()
  DebugPrint("rope swing: at the spot")
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + )" + std::to_string(seconds) +
                                               R"( do ThreadIdle() end
  error("rope swing done")
end)
g_RopeSwing:Start()
)"));
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"rope_swing.lua\"");
}

GameRun PlaySwing(GameFolder& folder, const std::string& keys, const std::string& chapter = "DemoChapter",
                  const std::string& rope = "DemoRope", const std::string& spot = "42, -35.4, 0",
                  int seconds = 14) {
    SwingFolder(folder, chapter, rope, spot, seconds);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "rope swing done";
    options.keys = keys;
    options.keysAfter = "Hero rope move HRPB: state 9";
    return folder.Run(options);
}

// The same drawn by GL at 30 frames a second of the stepped clock, to frame `last`, keeping `frames`: only
// the second up to each kept frame is rasterized, as nothing reads the others.
GameRun PlaySwingGl(GameFolder& folder, const std::string& keys, int last, const std::vector<int>& frames,
                    const std::string& rope = "PgRope", const std::string& spot = "190, -182.4, 0",
                    const std::string& keysAfter = "Hero rope move HRPB: state 9") {
    SwingFolder(folder, "Playground", rope, spot);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "ResolutionWidth", std::to_string(playground::kWalkWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(playground::kWalkHeight));
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    UseGameClock(folder, GameClock::kStepped);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "walk.png").string(), "--frame=" + std::to_string(last),
                    "--also=" + playground::FrameList(frames), kDrawNearKeptFrames};
    options.keys = keys;
    options.keysAfter = keysAfter;
    options.timeout = std::chrono::milliseconds(600000);
    return folder.Run(options);
}

// The largest sideways (x) distance of the rope's drawn end from below its pivot, among the tips logged.
[[maybe_unused]] float LargestSwing(const std::vector<Point>& tips, size_t from, size_t to,
                                    float pivotX = kPivotX) {
    float best = 0.0f;
    for (size_t i = from; i < std::min(to, tips.size()); ++i)
        best = std::max(best, std::fabs(tips[i].x - pivotX));
    return best;
}

struct SwingLine {
    int state = 0;
    float phase = 0, angle = 0, amplitude = 0, pump = 0, length = 0;
    Point feet;
    size_t at = 0;  // its index in the log
};

std::vector<SwingLine> SwingLines(const GameRun& run) {
    std::vector<SwingLine> out;
    for (size_t i = 0; i < run.log.size(); ++i) {
        const std::string& line = run.log[i];
        const size_t p = line.find("Hero rope swing: state ");
        if (p == std::string::npos) continue;
        SwingLine s;
        s.at = i;
        if (std::sscanf(
                line.c_str() + p,
                "Hero rope swing: state %d, phase %f, angle %f, amplitude %f, pump %f, feet (%f, %f, %f), "
                "length %f",
                &s.state, &s.phase, &s.angle, &s.amplitude, &s.pump, &s.feet.x, &s.feet.y, &s.feet.z,
                &s.length) == 9)
            out.push_back(s);
    }
    return out;
}

std::string SwingDump(const GameRun& run) {
    std::string out;
    for (const std::string& line : run.log)
        if (line.find("Hero rope swing:") != std::string::npos ||
            line.find("Hero rope move") != std::string::npos || line.find("Hero HRP") != std::string::npos ||
            line.find("Rope DemoRope: tip") != std::string::npos)
            out += line + "\n";
    return out;
}

// The Playground's rope station as shipped: PgRope hangs 4.4 m from (190, 6, 183). Set down before it he
// takes it and hangs in the wall move; holding the jump action hands him to the swing move "HRPD", whose
// pump swings him along his facing: its four states follow in the order of the swing, the angle logged
// grows from the catch's few degrees to a wide swing, his feet swing out over a metre from under the pivot,
// and the swing keeps a pendulum's period for the grip's distance under the rope's doubled gravity.

TEST(GameRunHeroRopeSwing, TheHeldJumpPumpsThePlaygroundRopeIntoAWideSwing) {
    GameFolder folder;
    const GameRun run = PlaySwing(folder, "Space*200", "Playground", "PgRope", "190, -182.4, 0");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope move HRPB: state 9", "Hero rope move HRPD: state 8",
                                   "Hero rope move HRPD: state 9", "Hero rope move HRPD: state 10",
                                   "Hero rope move HRPD: state 11", "Hero rope move HRPD: state 8"}))
        << SwingDump(run);
    const std::vector<SwingLine> lines = SwingLines(run);
    ASSERT_GT(lines.size(), 24u) << SwingDump(run);
    // Lines come every 0.25 s: at the catch he hangs nearly still; within the pump's 3.3 s the swing widens.
    EXPECT_LT(std::fabs(lines[0].angle), 0.3f) << SwingDump(run);
    float widest = 0.0f, farthest = 0.0f;
    for (size_t i = 0; i < 13; ++i) {
        widest = std::max(widest, std::fabs(lines[i].angle));
        farthest = std::max(farthest, std::hypot(lines[i].feet.x - 190.0f, lines[i].feet.z - 183.0f));
    }
    EXPECT_GT(widest, 0.5f) << SwingDump(run);
    EXPECT_GT(widest, std::fabs(lines[0].angle) + 0.3f) << SwingDump(run);
    EXPECT_GT(farthest, 1.0f) << SwingDump(run);
    // The period: between successive crossings of the vertical in the same direction (interpolated between
    // lines), 2 pi sqrt(L / 2g) within 15 %.
    std::vector<float> crossings;
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i - 1].angle > 0.0f && lines[i].angle <= 0.0f)
            crossings.push_back(0.25f *
                                (float(i - 1) + lines[i - 1].angle / (lines[i - 1].angle - lines[i].angle)));
    ASSERT_GE(crossings.size(), 3u) << SwingDump(run);
    const float L = lines.back().length;
    const float expected = 6.2831853f * std::sqrt(L / (2.0f * 9.81f));
    for (size_t i = 1; i < crossings.size(); ++i)
        EXPECT_NEAR(crossings[i] - crossings[i - 1], expected, 0.15f * expected) << i << "\n"
                                                                                 << SwingDump(run);
    // Through the swing the pump blend rises to 1 while the jump action is held and falls to 0 once let go.
    EXPECT_NEAR(lines[6].pump, 1.0f, 0.01f);
    EXPECT_NEAR(lines.back().pump, 0.0f, 0.01f);
}

// Drawn by GL at the same two moments, the hero swung by the pump and the hero left hanging are different
// frames: held, Space swings him along his facing (toward and away from the view that follows him from
// behind) away from where he hangs without it. With ZORVA_PLAYGROUND_SHOTS set the frames are kept.
TEST(GameRunHeroRopeSwing, OnTheScreenTheSwungHeroIsAwayFromTheRopesRestLine) {
    GameFolder pumped, still;
    const std::vector<int> frames = {220, 250};
    auto a = std::async(std::launch::async, [&] { return PlaySwingGl(pumped, "Space*150", 250, frames); });
    auto b = std::async(std::launch::async, [&] { return PlaySwingGl(still, "K", 250, frames); });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_TRUE(run.LogHas("Hero rope move HRPD: state 9")) << SwingDump(run);
    EXPECT_FALSE(bare.LogHas("Hero rope move HRPD")) << SwingDump(bare);
    for (const int frame : frames) {
        playground::KeepShot(pumped, frame, "rope swing " + std::to_string(frame));
        playground::KeepShot(still, frame, "rope still " + std::to_string(frame));
        const Image swung = playground::Frame(pumped.Path(), frame),
                    hanging = playground::Frame(still.Path(), frame);
        ASSERT_EQ(swung.width, hanging.width);
        ASSERT_EQ(swung.height, hanging.height);
        const size_t differ = ChannelSumsApart(swung, hanging);
        EXPECT_GT(differ, playground::kWalkPixels / 50) << frame;
    }
}

// Let go, the swing dies down: caught where he stood (his feet pass just over the ground at the bottom of
// the swing, the hang lifting his body clear of it), the pump swings him out; once Space is let go each
// swing is narrower than the one before, and once it has died down he hangs in the wall move again.
TEST(GameRunHeroRopeSwing, LetGoTheSwingDiesDownAndHeHangsAgain) {
    GameFolder folder;
    const GameRun run = PlaySwing(folder, "Space*60", "Playground", "PgRope", "190, -182.4, 0", 20);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero rope move HRPB: state 9", "Hero rope move HRPD: state 8", "Hero rope move HRPB: state 9"}))
        << SwingDump(run);
    const std::vector<SwingLine> lines = SwingLines(run);
    ASSERT_GT(lines.size(), 16u) << SwingDump(run);
    float pumped = 0.0f;
    for (size_t i = 0; i < 10; ++i)
        pumped = std::max(pumped, std::fabs(lines[i].angle));
    float last = 0.0f;
    for (size_t i = lines.size() - 6; i < lines.size(); ++i)
        last = std::max(last, std::fabs(lines[i].angle));
    EXPECT_GT(pumped, 0.3f) << SwingDump(run);
    EXPECT_LT(last, 0.5f * pumped) << SwingDump(run);
    // Once the pump has faded, no stretch of two seconds swings wider than the one before it (a swing fed by
    // his body rubbing the ground would hold its width), and his feet pass over the ground, not into it.
    size_t released = 0;
    while (released < lines.size() && lines[released].pump > 0.0f)
        ++released;
    float before = 10.0f;
    for (size_t from = released; from + 8 <= lines.size(); from += 8) {
        float widest = 0.0f;
        for (size_t i = from; i < from + 8; ++i)
            widest = std::max(widest, std::fabs(lines[i].angle));
        EXPECT_LT(widest, before + 0.02f) << from << "\n" << SwingDump(run);
        before = widest;
    }
    for (const SwingLine& line : lines)
        EXPECT_GT(line.feet.y, -0.05f) << SwingDump(run);
}

// Drawn by GL, the jump off the swing: with Q pressed while he swings, the frame half a second later shows
// him landed on the ground beyond the rope (the view following him past it), not hanging on it as in the run
// without Q. With ZORVA_PLAYGROUND_SHOTS set the frames are kept.
TEST(GameRunHeroRopeSwing, OnTheScreenTheJumpOffLandsHimBeyondTheRope) {
    GameFolder jumped, still;
    const std::vector<int> frames = {200, 260};
    auto a = std::async(std::launch::async,
                        [&] { return PlaySwingGl(jumped, "Space*120 Q*3 K*100", 260, frames); });
    auto b =
        std::async(std::launch::async, [&] { return PlaySwingGl(still, "Space*120 K*103", 260, frames); });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope move HRPF: state 12", "Hero rope release: landed from"}));
    EXPECT_FALSE(bare.LogHas("Hero rope move HRPF"));
    for (const int frame : frames) {
        playground::KeepShot(jumped, frame, "rope jump " + std::to_string(frame));
        playground::KeepShot(still, frame, "rope no jump " + std::to_string(frame));
    }
    const Image off = playground::Frame(jumped.Path(), 260), on = playground::Frame(still.Path(), 260);
    ASSERT_EQ(off.width, on.width);
    ASSERT_EQ(off.height, on.height);
    const size_t differ = ChannelSumsApart(off, on);
    EXPECT_GT(differ, playground::kWalkPixels / 50);
}

// Drawn by GL, the floor move: at the Playground's wall rope the push-off with the stick back lets him down
// onto the ground, where he stands with the rope in hand ("HRPH" state 8); the run without the stick back
// has him back at the wall, hanging. The two frames differ where he stands. With ZORVA_PLAYGROUND_SHOTS
// set the frames are kept.
TEST(GameRunHeroRopeSwing, OnTheScreenTheFloorMoveStandsHimOnTheGroundRopeInHand) {
    GameFolder down, back;
    const std::vector<int> frames = {200, 260};
    const std::string spot = "168, -184.75, 0", after = "Hero rope move HRPB: state 10";
    auto a = std::async(std::launch::async, [&] {
        return PlaySwingGl(down, "K*30 Space S*18 K*150", 260, frames, "PgWallRope", spot, after);
    });
    auto b = std::async(std::launch::async, [&] {
        return PlaySwingGl(back, "K*30 Space K*168", 260, frames, "PgWallRope", spot, after);
    });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero HRPB: state 31 -> 32", "Hero HRPH: state -1 -> 8"}));
    EXPECT_FALSE(bare.LogHas("Hero HRPH"));
    for (const int frame : frames) {
        playground::KeepShot(down, frame, "rope floor " + std::to_string(frame));
        playground::KeepShot(back, frame, "rope no floor " + std::to_string(frame));
    }
    const Image on = playground::Frame(down.Path(), 260), off = playground::Frame(back.Path(), 260);
    ASSERT_EQ(off.width, on.width);
    ASSERT_EQ(off.height, on.height);
    const size_t differ = ChannelSumsApart(off, on);
    EXPECT_GT(differ, playground::kWalkPixels / 100);
}

struct ReleaseLine {
    int state = 0;
    Point velocity;
    size_t at = 0;
};

[[maybe_unused]] std::vector<ReleaseLine> ReleaseLines(const GameRun& run) {
    std::vector<ReleaseLine> out;
    for (size_t i = 0; i < run.log.size(); ++i) {
        const size_t p = run.log[i].find("Hero rope release: state ");
        if (p == std::string::npos) continue;
        ReleaseLine r;
        r.at = i;
        if (std::sscanf(run.log[i].c_str() + p, "Hero rope release: state %d, velocity (%f, %f, %f)",
                        &r.state, &r.velocity.x, &r.velocity.y, &r.velocity.z) == 4)
            out.push_back(r);
    }
    return out;
}

// The first log line with `prefix` followed by "x, y, z), velocity (vx, vy, vz".
bool LoggedPair(const GameRun& run, const std::string& prefix, Point& a, Point& b) {
    const std::vector<std::string> lines = run.LogLines(prefix);
    if (lines.empty()) return false;
    const std::string& line = lines.front();
    return std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f, %f, %f), velocity (%f, %f, %f",
                       &a.x, &a.y, &a.z, &b.x, &b.y, &b.z) == 6;
}

// The release move's lines, the swing's states and the walking move's for a failure's message.
std::string ReleaseDump(const GameRun& run) {
    std::string out;
    for (const std::string& line : run.log)
        if (line.find("Hero rope release") != std::string::npos || line.find("HRPF") != std::string::npos ||
            line.find("Hero HMOV") != std::string::npos ||
            line.find("Hero rope move HRPD: state") != std::string::npos)
            out += line + "\n";
    return out;
}

// Drawn by GL, the forward jump off a free hang: on the Playground's swing rope he climbs, the leave key
// throws him off ahead ("HRPF" state 12) and he stands on the ground there, while without the key he still
// hangs on the rope. The two frames differ where he is. With ZORVA_PLAYGROUND_SHOTS set the frames are kept.
TEST(GameRunHeroRopeSwing, OnTheScreenTheLeaveKeyHangingFreeJumpsHimOffAheadOfTheRope) {
    GameFolder off, on;
    const std::vector<int> frames = {150, 240};
    auto a =
        std::async(std::launch::async, [&] { return PlaySwingGl(off, "W*90 K*15 Q*3 K*150", 240, frames); });
    auto b = std::async(std::launch::async, [&] { return PlaySwingGl(on, "W*90 K*168", 240, frames); });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero HRPF: state -1 -> 12", "Hero rope release: let go at (", "Hero HMOV: state Fall -> Stand"}))
        << ReleaseDump(run);
    EXPECT_FALSE(bare.LogHas("Hero HRPF"));
    for (const int frame : frames) {
        playground::KeepShot(off, frame, "rope jump off " + std::to_string(frame));
        playground::KeepShot(on, frame, "rope still hanging " + std::to_string(frame));
    }
    const Image jumped = playground::Frame(off.Path(), 240), hanging = playground::Frame(on.Path(), 240);
    ASSERT_EQ(jumped.width, hanging.width);
    ASSERT_EQ(jumped.height, hanging.height);
    const size_t differ = ChannelSumsApart(jumped, hanging);
    EXPECT_GT(differ, playground::kWalkPixels / 100);
}

// Swinging, the leave key jumps him off forward with the release move "HRPF": state 12 blends his body's
// velocity onto the jump's (4 m/s along his facing, 2 m/s up) over 0.3 s, lets go of the rope and he flies
// on and lands on his feet in his walking move, ahead of where he let go.
TEST(GameRunHeroRopeSwing, TheLeaveKeyJumpsHimOffForwardAndHeLandsAhead) {
    GameFolder folder;
    const GameRun run =
        PlaySwing(folder, "Space*100 K*40 Q*3 K*40", "Playground", "PgRope", "190, -182.4, 0");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope move HRPD: state 8", "Hero rope move HRPF: state 12",
                                   "Hero rope release: landed from", "Hero HMOV: state Fall -> "}))
        << ReleaseDump(run);
    Point at, v, landed;
    ASSERT_TRUE(LoggedPair(run, "Hero rope release: let go at (", at, v)) << ReleaseDump(run);
    Point unused;
    ASSERT_TRUE(LoggedPair(run, "Hero rope release: landed from (", landed, unused)) << ReleaseDump(run);
    // 0.4 s into the jump (past the 0.3 s blend) his velocity is the jump's: 4 m/s ahead, 2 m/s up (less
    // the last frame's gravity).
    EXPECT_NEAR(std::hypot(v.x, v.z), 4.0f, 0.3f) << ReleaseDump(run);
    EXPECT_NEAR(v.y, 2.0f, 0.3f) << ReleaseDump(run);
    // He flies on along that velocity and comes down on the ground well ahead of where he let go.
    const float ahead = std::hypot(landed.x - at.x, landed.z - at.z);
    EXPECT_GT(ahead, 1.5f) << ReleaseDump(run);
    EXPECT_LT(ahead, 4.0f) << ReleaseDump(run);
    EXPECT_GT((landed.x - at.x) * v.x + (landed.z - at.z) * v.z, 0.0f) << ReleaseDump(run);
    EXPECT_LT(std::fabs(landed.y), 0.15f) << ReleaseDump(run);
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope release: landed from", "Hero HMOV: state Fall -> Stand"}))
        << ReleaseDump(run);
}

// Swinging, the leave key with the stick to the left jumps him off sideways ("HRPF" state 8): the grip is let
// go at once and his feet follow the bank's "vertical_speed" curve (3 m/s up falling evenly to 3 m/s down
// over 0.6 s): they rise about 0.45 m in the first 0.3 s and come back down by 0.6 s, while the fixed
// sideways speed carries him out to his left.
TEST(GameRunHeroRopeSwing, TheSideJumpRisesAndFallsAlongTheBanksCurve) {
    GameFolder folder;
    const GameRun run =
        PlaySwing(folder, "Space*100 K*40 A*6 A+Q*3 A*20 K*40", "Playground", "PgRope", "190, -182.4, 0");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero rope move HRPD: state", "Hero rope move HRPF: state 8", "Hero rope release: side jump at"}))
        << ReleaseDump(run);
    struct Sample {
        float t = 0, vy = 0;
        Point feet;
    };
    std::vector<Sample> samples;
    for (const std::string& line : run.LogLines("Hero rope release: side jump at ")) {
        Sample s;
        if (std::sscanf(line.c_str() + line.find("side jump at ") + 13,
                        "%f s, vertical speed %f, feet (%f, %f, %f", &s.t, &s.vy, &s.feet.x, &s.feet.y,
                        &s.feet.z) == 5)
            samples.push_back(s);
    }
    ASSERT_GE(samples.size(), 20u) << ReleaseDump(run);
    // The first frame's speed is the curve's start.
    EXPECT_NEAR(samples.front().vy, 3.0f, 0.3f) << ReleaseDump(run);
    // From a few frames in (as the grip lets go his figure is set on his body's foot), his feet's height
    // follows the curve's integral: h(t) = h(t0) + 3 (t - t0) - 5 (t^2 - t0^2).
    const auto ref =
        std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.t >= 0.05f; });
    ASSERT_NE(ref, samples.end());
    const auto Rise = [](float t0, float t) { return 3.0f * (t - t0) - 5.0f * (t * t - t0 * t0); };
    const Sample* top = &*ref;
    for (auto s = ref; s != samples.end(); ++s) {
        EXPECT_NEAR(s->feet.y - ref->feet.y, Rise(ref->t, s->t), 0.12f) << s->t << "\n" << ReleaseDump(run);
        if (s->feet.y > top->feet.y) top = &*s;
    }
    // The top at the curve's turn (0.3 s), and by the end of the curve he has come down well below it.
    EXPECT_NEAR(top->t, 0.3f, 0.1f) << ReleaseDump(run);
    const Sample& late = samples.back();
    EXPECT_GT(late.t, 0.55f) << ReleaseDump(run);
    EXPECT_LT(late.vy, -2.0f) << ReleaseDump(run);
    EXPECT_LT(late.feet.y, top->feet.y - 0.3f) << ReleaseDump(run);
    // Out sideways: more than a metre from where he let go by the end of the jump.
    EXPECT_GT(std::hypot(late.feet.x - samples.front().feet.x, late.feet.z - samples.front().feet.z), 1.0f)
        << ReleaseDump(run);
    EXPECT_TRUE(run.LogHasInOrder({"Hero rope move HRPF: state 8", "Hero HMOV: state"})) << ReleaseDump(run);
}

}  // namespace
}  // namespace zorva::test
