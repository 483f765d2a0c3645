// The demo's Sentry attacks the hero in the real program: placed at NpcStart, 12.5 m before the Sentry, the
// hero rests for 3 s and then walks up. Once the Sentry sees him (near 10 m), the NPC gives him to its
// cheapest attack, the Sentry's melee attack 'NPAM' (its 'NPAB' part: near 1.2 m, far 4 m, 3.5 m/s beyond
// 4 m, 1.4 m/s within 1.2 m): it starts in its reposition state and, its attack request granted at once
// without a team, closes in through its fight state. What a player sees: the Sentry walking at the hero, from
// where he saw him to within arm's reach, never faster than his 3.5 m/s.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_attack {

using namespace std::chrono_literals;

// The time, the distance between the two and the Sentry's place on the ground, found from his distances to
// two fixed crates of the AI yard, whose places the layout gives.
struct Frame {
    float t = 0, d = 0, x = 0, z = 0;
};

constexpr float kYardX = 92.0f, kYardY = 0.4f, kYardZ = 17.0f;
constexpr float kCrateX = 94.0f, kCrateY = 0.3f, kCrateZ = 27.0f;

// The point on the ground (y 0) at distance a from the yard's crate and b from the climb crate, on the
// Sentry's side (west of the line between them).
bool PlaceFrom(float a, float b, float& x, float& z) {
    const float ra2 = a * a - kYardY * kYardY, rb2 = b * b - kCrateY * kCrateY;
    const float dx = kCrateX - kYardX, dz = kCrateZ - kYardZ, l = std::hypot(dx, dz);
    if (ra2 < 0 || rb2 < 0 || l <= 0) return false;
    const float along = (ra2 - rb2 + l * l) / (2 * l), across2 = ra2 - along * along;
    if (across2 < 0) return false;
    const float across = std::sqrt(across2);
    const float ux = dx / l, uz = dz / l;
    x = kYardX + ux * along - uz * across;
    z = kYardZ + uz * along + ux * across;
    return true;
}

// The hero at NpcStart facing the Sentry at 5.5 s, walking from 8.5 s; every frame until 18 s the time,
// the distance between them and the Sentry's distances to the two bodies.
GameRun RunWalkingUp(GameFolder& folder) {
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo += R"(
g_NpcRun = LuaThread()
g_NpcRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  gHeroTeleportTo(80, -30, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("Sentry"))
  while GetInGameAbsoluteTime() < 8.5 do
    ThreadIdle()
  end
  DebugPrint("NPC run: rest over")
  local sentry = DebugGetEntity("Sentry")
  while GetInGameAbsoluteTime() < 18.5 do
    DebugPrint("NPC run: t ", GetInGameAbsoluteTime(), " d ", sentry:DistanceTo(DebugGetEntity("Hero")),
               " a ", sentry:DistanceTo(DebugGetEntity("AiCrate")), " b ",
               sentry:DistanceTo(DebugGetEntity("ClimbCrate")))
    ThreadIdle()
  end
  DebugPrint("NPC run: done")
end)
g_NpcRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "NPC run: done";
    options.keys = "W*100";
    options.keysAfter = "NPC run: rest over";
    return folder.Run(options);
}

std::vector<Frame> Frames(const GameRun& run) {
    std::vector<Frame> frames;
    const std::string prefix = "NPC run: t ";
    for (const std::string& line : run.LogLines(prefix)) {
        Frame f;
        float a = 0, b = 0;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f d %f a %f b %f", &f.t, &f.d, &a,
                        &b) == 4 &&
            PlaceFrom(a, b, f.x, f.z))
            frames.push_back(f);
    }
    return frames;
}

// The time of the first frame line after the first log line holding `text`; -1 when none.
float TimeOfLine(const GameRun& run, const std::string& text) {
    bool found = false;
    for (const std::string& line : run.log) {
        if (!found && line.find(text) != std::string::npos) found = true;
        Frame f;
        const size_t at = line.find("NPC run: t ");
        if (found && at != std::string::npos && std::sscanf(line.c_str() + at + 11, "%f", &f.t) == 1)
            return f.t;
    }
    return -1.0f;
}

float SeenAt(const GameRun& run, float* distance) {
    const std::vector<std::string> seen = run.LogLines("NPC Sentry: sees Hero at ");
    float d = -1, t = -1;
    // The first sighting: once he has struck, the hero walking on past him can leave his sight and be seen
    // again close up.
    if (!seen.empty()) std::sscanf(seen[0].c_str() + seen[0].find(" at ") + 4, "%f m (t %f)", &d, &t);
    if (distance) *distance = d;
    return t;
}

TEST(GameRunNpcAttack, TheSentryThatSeesTheHeroAttacksHimAndClosesInNoFasterThanHisSpeed) {
    GameFolder folder;
    const GameRun run = RunWalkingUp(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    float seenDistance = 0;
    const float seen = SeenAt(run, &seenDistance);
    ASSERT_GT(seen, 8.5f) << JoinLines(run.LogLines("NPC Sentry"));
    // The attack is chosen once he is seen, and starts in the reposition state, then fights.
    const std::vector<std::string> chosen = run.LogLines("NPC Sentry: attack NPAM (cost ");
    ASSERT_EQ(chosen.size(), 1u) << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_NE(chosen[0].find(") on Hero"), std::string::npos) << chosen[0];
    const float chosenAt = TimeOfLine(run, "NPC Sentry: attack NPAM (cost ");
    EXPECT_GE(chosenAt, seen - 0.06f);
    EXPECT_LE(chosenAt, seen + 0.5f);
    EXPECT_TRUE(run.LogHasInOrder({"NPC Sentry: attack NPAM (cost ", "NPC Sentry: attack state -1 -> 30",
                                   "NPC Sentry: attack state 30 -> 31"}))
        << JoinLines(run.LogLines("NPC Sentry"));

    const std::vector<Frame> frames = Frames(run);
    ASSERT_GE(frames.size(), 100u) << run.Describe();
    // He stands at his post until he sees the hero.
    EXPECT_NEAR(frames.front().x, 91.0f, 0.3f);
    EXPECT_NEAR(frames.front().z, 36.0f, 0.3f);
    EXPECT_GE(seenDistance, 9.0f);
    // Within 8 s of the sighting his feet come within 1.7 m of the hero.
    float closest = 1e9f, closestAt = -1.0f;
    for (const Frame& f : frames)
        if (f.t >= seen && f.t <= seen + 8.0f && f.d < closest) closest = f.d, closestAt = f.t;
    EXPECT_LE(closest, 1.7f) << "closest " << closest << " at " << closestAt;
    // He walked to do it, well away from his post, never faster than 3.5 m/s over a frame along his way.
    float farthest = 0.0f, fastest = 0.0f;
    for (size_t i = 1; i < frames.size(); ++i) {
        farthest = std::fmax(farthest, std::hypot(frames[i].x - 91.0f, frames[i].z - 36.0f));
        const float dt = frames[i].t - frames[i - 1].t;
        if (dt > 0.0f)
            fastest = std::fmax(
                fastest, std::hypot(frames[i].x - frames[i - 1].x, frames[i].z - frames[i - 1].z) / dt);
    }
    EXPECT_GT(farthest, 3.0f);
    EXPECT_GT(fastest, 1.0f);
    EXPECT_LE(fastest, 3.5f * 1.05f);
}

// As a player sees it: the DemoChapter drawn on the OpenGL device at 30 frames a second (stepped clock); the
// wide camera stands 7 m to the side of the Sentry's way to NpcStart, 1.6 m up, looking at his post. The
// hero walks up from NpcStart; the Sentry, once he sees him, walks at him: between frame 285 (9.5 s, at his
// post) and frame 390 (13 s) he leaves the middle of the picture for the hero's side of it.
TEST(GameRunNpcAttack, DrawnTheSentryLeavesHisPostAndWalksAtTheHero) {
    GameFolder folder;
    DrawTheDemoChapterSmallAt30(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo += R"(
g_NpcRun = LuaThread()
g_NpcRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 7) do
    ThreadIdle()
  end
  gHeroTeleportTo(80, -30, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("Sentry"))
  local camera = DebugGetEntity("CamWide")
  camera:TeleportTo(84.6, -40.6, 1.6)
  camera:LookAt(DebugGetEntity("Sentry"))
  camera:CameraActivate()
  while GetInGameAbsoluteTime() < 8.5 do
    ThreadIdle()
  end
  DebugPrint("NPC run: rest over")
end)
g_NpcRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "attack.png").string(), "--frame=400", "--also=285,390",
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    options.keys = "W*100";
    options.keysAfter = "NPC run: rest over";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::map<int, Image> frames;
    ASSERT_EQ(ReadKeptFrames(folder, "attack", {285, 390}, frames), "");
    EXPECT_TRUE(run.LogHas("NPC Sentry: attack NPAM (cost ")) << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // Above the horizon (row 123): at 9.5 s his head and shoulders stand at his post (columns 300 to 350),
    // nothing on the hero's side (40 to 90); at 13 s his post is empty sky and the two stand together there.
    EXPECT_GE(BrightIn(frames[285], 300, 350, 108, 122), 40u);
    EXPECT_EQ(BrightIn(frames[285], 40, 90, 108, 122), 0u);
    EXPECT_EQ(BrightIn(frames[390], 300, 350, 108, 122), 0u);
    EXPECT_GE(BrightIn(frames[390], 40, 90, 108, 122), 40u);
}

}  // namespace npc_attack
}  // namespace
}  // namespace zorva::test
