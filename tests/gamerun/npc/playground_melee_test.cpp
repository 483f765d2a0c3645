// The melee station of the shipped Playground: from the start the hero walks north-north-east towards the
// Sentry's copy in his yard and stands. The Sentry sees him, walks up to him and strikes him with his
// one-blow combo: the hero staggers (his 1 s heavy-hit clip). Once he has been struck, the left mouse button
// kicks back every quarter of a second: two kicks kill the Sentry, and dead he strikes no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace playground_melee {

using namespace std::chrono_literals;

// Left for 6 frames turns him from +z to the north-north-east; 380 frames of walking take him some 25 m
// north-north-east, and left again for 18 frames turns him east, where the Sentry stands 9 m ahead, facing
// him. The Sentry takes the place before the hero in his fight lock, where the kick's lock finds him.
constexpr const char* kWalk = "W*10 W+A*6 W*380 W+A*18 W*20";

TEST(GameRunPlaygroundMelee, AtTheMeleeStationTheSentryStrikesTheHeroAndTwoKicksKillHim) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "MaxFPS", "30");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Debug", "LogHeroStates", "1");
    // Every frame once the camera looks: the time, the distance between them, whether the Sentry lives and
    // the length of the clip on the hero's main layer; the run is watched until 3 s after his death.
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_MeleeRun = LuaThread()
g_MeleeRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and DebugGetEntity("PgSentry")) do
    ThreadIdle()
  end
  local sentry = DebugGetEntity("PgSentry")
  local hero = DebugGetEntity("Hero")
  local done = 60.0
  while GetInGameAbsoluteTime() < done do
    local alive = sentry:IsAlive()
    if not alive and done == 60.0 then done = GetInGameAbsoluteTime() + 3.0 end
    DebugPrint("Melee run: t ", GetInGameAbsoluteTime(), " d ", sentry:DistanceTo(hero), " alive ",
               alive and 1 or 0, " clip ", hero:ActorGetCurAnimLength(), " angle ", hero:GetAngleTo(sentry))
    ThreadIdle()
  end
  DebugPrint("Melee run: done")
end)
g_MeleeRun:Start()
)");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 300s;
    options.signalOnLog = "Melee run: done";
    options.keysAfter = "Camera CamGame current";
    options.keys = std::string(kWalk) + " ?NPC_PgSentry:_attack_state_31_->_32";
    for (int i = 0; i < 96; ++i)
        options.keys += " MouseLeft ?Hero ?Hero ?Hero ?Hero ?Hero ?Hero ?Hero";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Ragdoll PgSentry: active")) << JoinLines(run.LogLines("Ragdoll"));
    EXPECT_TRUE(run.LogHasInOrder({"NPC PgSentry: attack NPBS (cost ", "NPC PgSentry: attack state 30 -> 31",
                                   "NPC PgSentry: attack state 31 -> 32"}))
        << JoinLines(run.LogLines("NPC PgSentry"));
    EXPECT_FALSE(run.LogHas("NPC PgSentry: fight left: ")) << JoinLines(run.LogLines("NPC PgSentry"));
    EXPECT_TRUE(run.LogHasInOrder({"NPC PgSentry: joins the hero's fight lock, place 0 of 1",
                                   "NPC PgSentry: dies (kind 7)",
                                   "NPC PgSentry: leaves the hero's fight lock, 0 left"}))
        << JoinLines(run.LogLines("fight lock"));

    // The walk brings him to the station's marker at its frame.
    const std::vector<playground::Station> stations = playground::WalkStations(playground::Layout(), "melee");
    ASSERT_EQ(stations.size(), 1u);
    const std::map<int, playground::Place> places = playground::HeroPlaces(run);
    ASSERT_TRUE(places.count(stations[0].frame)) << stations[0].frame;
    const playground::Place atMarker = places.at(stations[0].frame);
    EXPECT_LT(std::hypot(atMarker.x - stations[0].x, atMarker.z - stations[0].z), 0.5f)
        << atMarker.x << ", " << atMarker.z;

    // His blow meets the hero, who staggers: his locomotion leaves his stand for the hit reaction and his
    // main layer plays the 1 s heavy-hit clip; the Sentry walked up to him from his yard to strike.
    EXPECT_TRUE(
        run.LogHasInOrder({"NPC PgSentry: attack state 31 -> 32",
                           "Character PgSentry: a striking zone meets Hero on their poses", "-> PlayToEnd"}))
        << JoinLines(run.LogLines("PgSentry")) << JoinLines(run.LogLines("Hero HMOV"));
    // Two kicks take his 30 points, and the second kills him.
    EXPECT_EQ(run.LogLines("Hero kick: reaches PgSentry, damage 15.0 hit type 2").size(), 2u)
        << JoinLines(run.LogLines("Hero kick"));
    EXPECT_TRUE(
        run.LogHasInOrder({"NPC PgSentry: hit level 3 damage 15.0 life 15.0",
                           "NPC PgSentry: hit level 3 damage 15.0 life 0.0", "NPC PgSentry: dies (kind 7)"}))
        << JoinLines(run.LogLines("NPC PgSentry"));
    // The frames: before his death the hero plays his heavy-hit clip, the Sentry close before him; after it
    // the Sentry lives no more, his arm never meets the hero and the hero never staggers again.
    float t = 0, d = 0, clip = 0, angle = 0, deathTime = -1, lastTime = 0, nearestStruck = 1e9f,
          angleBeforeBlow = 180;
    int alive = 0, struckFrames = 0, aliveAfterDeath = 0, framesAfterDeath = 0;
    bool met = false, metAfterDeath = false, staggerAfterDeath = false;
    for (const std::string& line : run.log) {
        const size_t at = line.find("Melee run: t ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at + 13, "%f d %f alive %d clip %f angle %f", &t, &d, &alive, &clip,
                        &angle) == 5) {
            lastTime = t;
            if (!met) angleBeforeBlow = angle;
            if (met && deathTime < 0 && std::fabs(clip - 1.0f) < 1e-3f) {
                ++struckFrames;
                nearestStruck = std::min(nearestStruck, d);
            }
            if (deathTime >= 0) {
                ++framesAfterDeath;
                if (alive) ++aliveAfterDeath;
            }
        } else if (line.find("NPC PgSentry: dies (kind 7)") != std::string::npos) {
            deathTime = lastTime;
        } else if (line.find("PgSentry: a striking zone meets Hero") != std::string::npos) {
            if (deathTime >= 0) metAfterDeath = true;
            met = true;
        } else if (deathTime >= 0 && line.find("Hero HMOV: state ") != std::string::npos &&
                   line.find("-> PlayToEnd") != std::string::npos) {
            staggerAfterDeath = true;
        }
    }
    ASSERT_GT(deathTime, 0.0f) << JoinLines(run.LogLines("NPC PgSentry"));
    EXPECT_GT(struckFrames, 0) << "his blows stagger the hero before his death";
    EXPECT_LT(nearestStruck, 1.5f);
    // His blow comes from his place in the fight lock, before the hero.
    EXPECT_LT(std::fabs(angleBeforeBlow), 30.0f) << angleBeforeBlow;
    EXPECT_GT(lastTime - deathTime, 2.5f) << "the fight after his death is watched";
    EXPECT_GT(framesAfterDeath, 60);
    EXPECT_EQ(aliveAfterDeath, 0);
    EXPECT_FALSE(metAfterDeath);
    EXPECT_FALSE(staggerAfterDeath) << JoinLines(run.LogLines("Hero HMOV"));
}

// His blows throw blood: while his blow's window is open drops fly from his head toward the hero's, and
// where they land on the ground they leave dark red splashes, a few metres out on the hero's side of him.
TEST(GameRunPlaygroundMelee, HisBlowSpraysBloodThatSplashesTheGroundOnTheHerosSide) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "MaxFPS", "30");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogNpcDrops", "1");
    folder.SetIni("Debug", "LogGameCamera", "1");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 300s;
    options.signalOnLog = "NPC PgSentry: attack state 32 -> ";
    options.keysAfter = "Camera CamGame current";
    options.keys = kWalk;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    ASSERT_TRUE(run.LogHas("NPC PgSentry: attack NPBS (cost ")) << JoinLines(run.LogLines("NPC PgSentry"));
    // Where he stands at the end (he strikes standing) and where the hero stands.
    float sx = 0, sy = 0, sz = 0;
    const std::vector<std::string> ends = run.LogLines("Character PgSentry: at (");
    ASSERT_FALSE(ends.empty());
    ASSERT_EQ(std::sscanf(ends.back().c_str() + ends.back().find("at ("), "at (%f, %f, %f)", &sx, &sy, &sz),
              3);
    const std::map<int, playground::Place> places = playground::HeroPlaces(run);
    ASSERT_FALSE(places.empty());
    const playground::Place hero = places.rbegin()->second;
    // The spray leaves his head and aims at the hero's.
    const std::vector<std::string> sprays = run.LogLines("NPC PgSentry: blood spray from (");
    ASSERT_EQ(sprays.size(), 1u) << JoinLines(run.LogLines("NPC PgSentry"));
    float from[3], to[3];
    ASSERT_EQ(
        std::sscanf(sprays[0].c_str() + sprays[0].find("from ("), "from (%f, %f, %f) toward (%f, %f, %f)",
                    &from[0], &from[1], &from[2], &to[0], &to[1], &to[2]),
        6);
    EXPECT_LT(std::hypot(from[0] - sx, from[2] - sz), 0.3f);
    EXPECT_GT(from[1], 1.2f);
    EXPECT_LT(std::hypot(to[0] - hero.x, to[2] - hero.z), 1.0f) << hero.x << ", " << hero.z;
    EXPECT_GT(to[1], 1.2f);
    // Nothing is thrown before his strike; then his blood lands on the ground on the hero's side of him.
    EXPECT_TRUE(run.LogHasInOrder({"NPC PgSentry: attack state 31 -> 32", "NPC drop decal 1 at ("}));
    EXPECT_FALSE(run.LogHasInOrder({"NPC drop decal", "NPC PgSentry: attack state 31 -> 32"}));
    const float ax = hero.x - sx, az = hero.z - sz, length = std::hypot(ax, az);
    ASSERT_GT(length, 0.1f);
    int splashes = 0, ahead = 0;
    for (const std::string& line : run.LogLines("NPC drop decal 1 at (")) {
        float x, y, z;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("at ("), "at (%f, %f, %f)", &x, &y, &z), 3);
        ++splashes;
        EXPECT_LT(std::fabs(y), 0.1f) << line;
        EXPECT_LT(std::hypot(x - sx, z - sz), 5.0f) << line;
        if (((x - sx) * ax + (z - sz) * az) / length > 0.3f) ++ahead;
    }
    EXPECT_GE(splashes, 5) << JoinLines(run.LogLines("NPC drop"));
    EXPECT_GE(ahead * 10, splashes * 7) << ahead << " of " << splashes;
}

// What a player sees of it (OpenGL, 640 x 360, the game camera behind the hero): no blood-red pixel on the
// screen before the Sentry strikes, and a spatter of dark red on the ground about the hero after it.
TEST(GameRunPlaygroundMelee, HisBloodIsSeenOnTheGroundAfterHisBlowAndNotBefore) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "MaxFPS", "30");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    std::vector<int> frames;
    for (int f = 480; f <= 600; f += 10)
        frames.push_back(f);
    std::string list;
    for (int f : frames)
        list += (list.empty() ? "" : ",") + std::to_string(f);
    RunOptions options;
    options.keysAfter = "Camera CamGame current";
    options.keys = kWalk;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "blood.png").string(), "--frame=602", "--also=" + list,
                    kDrawNearKeptFrames};
    options.signal = 0;
    options.timeout = 900s;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    int frame = 0, sprayed = -1;
    for (const std::string& line : run.log) {
        int f = 0;
        const size_t at = line.find("View frame ");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "View frame %d:", &f) == 1) frame = f;
        if (sprayed < 0 && line.find("NPC PgSentry: blood spray from (") != std::string::npos)
            sprayed = frame;
    }
    ASSERT_GT(sprayed, frames.front()) << JoinLines(run.LogLines("NPC PgSentry"));
    ASSERT_LT(sprayed + 30, frames.back()) << sprayed;
    // Blood red: red well above both green and blue.
    const auto reds = [](const Image& image) {
        int n = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint32_t p = image.At(x, y);
                const int r = p >> 24, g = (p >> 16) & 0xFF, b = (p >> 8) & 0xFF;
                if (r >= 50 && r > 2 * g + 20 && r > 2 * b + 20) ++n;
            }
        return n;
    };
    for (int f : frames) {
        Image image;
        std::string error;
        ASSERT_TRUE(ReadPng((folder / ("blood-" + std::to_string(f) + ".png")).string(), &image, &error))
            << error;
        const int n = reds(image);
        std::printf("frame %d: %d blood-red pixels (spray at %d)\n", f, n, sprayed);
        if (f < sprayed) {
            EXPECT_LT(n, 20) << "frame " << f;
        }
        if (f >= sprayed + 30) {
            EXPECT_GT(n, 200) << "frame " << f;
        }
    }
}

}  // namespace playground_melee
}  // namespace
}  // namespace zorva::test
