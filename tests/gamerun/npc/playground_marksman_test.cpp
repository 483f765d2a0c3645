// The marksman station of the shipped Playground: from the start the hero walks north towards the Marksman,
// who stands facing him. Once he sees the hero he turns to him, aims where his shot meets him and fires; each
// shot that lands wounds the hero, whose life falls. Inside his band of distances he keeps his place; with a
// band that ends nearer than the hero stands he first closes in to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace playground_marksman {

using namespace std::chrono_literals;

// 470 frames of walking north take him some 25 m from the start, where the Marksman stands 8 m ahead of him.
constexpr const char* kWalk = "W*470";
// 30 frames fewer: he stops some 9 m from the Marksman.
constexpr const char* kShortWalk = "W*440";
constexpr float kSpotX = 200.0f, kSpotZ = 226.0f;

struct Shot {
    float aimX = 0, aimZ = 0;               // the logged aim
    float standX = 0, standZ = 0;           // where the Marksman stood as he fired
    float angle = 1e9f;                     // the hero off the Marksman's forward axis (degrees) as he fired
    float lifeBefore = -1, lifeAfter = -1;  // the hero's life before the shot and the first change after
};

struct MarksmanRun {
    GameRun run;
    std::vector<Shot> shots;
    playground::Place heroEnd;
};

// The shipped Playground, or one whose layout table has each edit's first text replaced by its second.
using Edits = std::vector<std::pair<std::string, std::string>>;
// With `comeBack`, once the hero stands again with his life whole after his death, he is put back into the
// Marksman's band one second later, at (kBackX, kBackZ): before the Marksman, some 3 m nearer to him than
// where he died.
constexpr float kBackX = 200.0f, kBackZ = 221.0f;
MarksmanRun RunMarksman(const char* walk, const Edits& edits = {}, float until = 24.0f,
                        bool comeBack = false) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "MaxFPS", "30");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogGameCamera", "1");
    if (!edits.empty()) {
        std::string layout = ReadFile(SourceDir() + "/content/layout/demo_layout.json");
        for (const auto& [from, to] : edits) {
            EXPECT_NE(layout.find(from), std::string::npos) << from;
            layout = ReplaceOnce(layout, from, to);
        }
        EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
    }
    // Every frame until the given time (his first shots come from 15 s on): the hero's life and where he
    // stands off the Marksman's forward axis.
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_MarksmanRun = LuaThread()
g_MarksmanRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and DebugGetEntity("Marksman")) do
    ThreadIdle()
  end
  local marksman = DebugGetEntity("Marksman")
  local hero = DebugGetEntity("Hero")
  local dead, back = false, nil
  while GetInGameAbsoluteTime() < )" +
                                 std::to_string(until) + R"( do
    if hero:GetLifeRatio() == 0 then dead = true end
    if )" + std::string(comeBack ? "true" : "false") +
                                 R"( and dead and back == nil and hero:GetLifeRatio() == 1 then
      back = GetInGameAbsoluteTime() + 1
    end
    if back and GetInGameAbsoluteTime() >= back then
      DebugPrint("Marksman run: hero back from ", marksman:DistanceTo(hero), " m, life ", hero:GetLifeRatio())
      gHeroTeleportTo()" + std::to_string(kBackX) +
                                 ", " + std::to_string(-kBackZ) + R"(, 0)
      back = false
    end
    DebugPrint("Marksman run: t ", GetInGameAbsoluteTime(), " life ", hero:GetLifeRatio(), " angle ",
               marksman:GetAngleTo(hero))
    ThreadIdle()
  end
  DebugPrint("Marksman run: done")
end)
g_MarksmanRun:Start()
)");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 300s;
    options.signalOnLog = "Marksman run: done";
    options.keysAfter = "Camera CamGame current";
    options.keys = walk;
    MarksmanRun result{folder.Run(options), {}, {}};
    float life = -1, angle = 1e9f;
    Shot* waiting = nullptr;  // a landed shot whose life change is still to come
    for (const std::string& line : result.run.log) {
        float t = 0, l = 0, a = 0;
        const size_t frame = line.find("Marksman run: t ");
        if (frame != std::string::npos &&
            std::sscanf(line.c_str() + frame, "Marksman run: t %f life %f angle %f", &t, &l, &a) == 3) {
            if (waiting && l != waiting->lifeBefore && waiting->lifeAfter < 0) {
                waiting->lifeAfter = l;
                waiting = nullptr;
            }
            life = l;
            angle = a;
            continue;
        }
        float x = 0, y = 0, z = 0;
        if (const size_t at = line.find("NPC Marksman: ranged aim (");
            at != std::string::npos &&
            std::sscanf(line.c_str() + at, "NPC Marksman: ranged aim (%f, %f, %f)", &x, &y, &z) == 3) {
            result.shots.push_back({});
            result.shots.back().aimX = x;
            result.shots.back().aimZ = z;
        } else if (const size_t fire = line.find("NPC Marksman: fires at Hero standing at (");
                   fire != std::string::npos && !result.shots.empty() &&
                   std::sscanf(line.c_str() + fire, "NPC Marksman: fires at Hero standing at (%f, %f, %f)",
                               &x, &y, &z) == 3) {
            result.shots.back().standX = x;
            result.shots.back().standZ = z;
            result.shots.back().angle = angle;
        } else if (line.find("NPC Marksman: shot lands on Hero") != std::string::npos &&
                   !result.shots.empty()) {
            result.shots.back().lifeBefore = life;
            waiting = &result.shots.back();
        }
    }
    const std::map<int, playground::Place> places = playground::HeroPlaces(result.run);
    if (!places.empty()) result.heroEnd = places.rbegin()->second;
    return result;
}

TEST(GameRunPlaygroundMarksman, AtTheMarksmanStationHisShotsWoundTheHeroAndHeFacesHim) {
    // Until 21 s: his first two shots, before the third kills the hero.
    const MarksmanRun m = RunMarksman(kWalk, {}, 21.0f);
    const GameRun& run = m.run;
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Ragdoll Marksman: active")) << JoinLines(run.LogLines("Ragdoll"));
    EXPECT_TRUE(run.LogHas("Combo list MarksmanCombos: 1 combos")) << JoinLines(run.LogLines("Combo list"));
    EXPECT_TRUE(
        run.LogHasInOrder({"NPC Marksman: sees Hero", "NPC Marksman: attack NPAR (cost ",
                           "NPC Marksman: attack state 30 -> 31", "NPC Marksman: attack state 31 -> 32",
                           "NPC Marksman: fires at Hero", "NPC Marksman: shot lands on Hero, damage 20.0"}))
        << JoinLines(run.LogLines("NPC Marksman"));

    // The walk brings the hero to the station's marker at its frame.
    const std::vector<playground::Station> stations =
        playground::WalkStations(playground::Layout(), "marksman");
    ASSERT_EQ(stations.size(), 1u);
    const std::map<int, playground::Place> places = playground::HeroPlaces(run);
    ASSERT_TRUE(places.count(stations[0].frame)) << stations[0].frame;
    const playground::Place atMarker = places.at(stations[0].frame);
    EXPECT_LT(std::hypot(atMarker.x - stations[0].x, atMarker.z - stations[0].z), 0.5f)
        << atMarker.x << ", " << atMarker.z;

    ASSERT_GE(m.shots.size(), 2u) << JoinLines(run.LogLines("NPC Marksman"));
    // Each of the first two shots: aimed at the hero's feet, fired facing him from his own spot (the hero
    // stands inside his band: he never moves), and it costs the hero a serious wound (0.3 of his life).
    float life = 1.0f;
    for (size_t i = 0; i < 2; ++i) {
        const Shot& s = m.shots[i];
        SCOPED_TRACE(i);
        EXPECT_LT(std::hypot(s.aimX - m.heroEnd.x, s.aimZ - m.heroEnd.z), 1.0f) << s.aimX << ", " << s.aimZ;
        EXPECT_LT(std::hypot(s.standX - kSpotX, s.standZ - kSpotZ), 0.2f) << s.standX << ", " << s.standZ;
        EXPECT_LT(std::fabs(s.angle), 18.0f) << "he fires facing the hero";
        EXPECT_NEAR(s.lifeBefore, life, 1e-4f);
        EXPECT_NEAR(s.lifeAfter, life - 0.3f, 1e-4f) << "the landed shot wounds him";
        life -= 0.3f;
    }
}

// With a band that ends at 6 m the hero, standing 9 m off, is too far: the Marksman first walks up to him
// (toward 5.5 m, the band's end less its margin of 0.5) and fires once his aim lies inside the band.
// His third shot takes the last of the hero's life: the hero dies of his wounds, the Marksman fires no more
// at him while he lies dead, and his death brings the game back to its checkpoint, where he stands again at
// the chapter's start with his life whole. Put back before the Marksman, he is seen and shot at anew.
TEST(GameRunPlaygroundMarksman, HisShotsKillTheHeroWhoIsNotShotDeadAndTheGameRestarts) {
    const MarksmanRun m = RunMarksman(kWalk, {}, 36.0f, true);
    const GameRun& run = m.run;
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    ASSERT_GE(m.shots.size(), 3u);
    const float lives[3] = {0.7f, 0.4f, 0.0f};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(m.shots[i].lifeAfter, lives[i], 1e-4f) << "shot " << i;
    const auto find = [&](const char* text, size_t from) {
        for (size_t i = from; i < run.log.size(); ++i)
            if (run.log[i].find(text) != std::string::npos) return i;
        return run.log.size();
    };
    const size_t dies = find("Hero: dies of his wounds", 0);
    ASSERT_LT(dies, run.log.size()) << "at 0 life he dies";
    EXPECT_NE(run.log[dies + 1].find("Hero: death kind 0, HMOV request 37 started"), std::string::npos)
        << run.log[dies + 1];
    const size_t handled = find("Hero: death handling", dies);
    ASSERT_LT(handled, run.log.size());
    // Dead, he is no target: the Marksman neither strikes nor fires, though more than two seconds (his time
    // between shots) lie between the hero's death and the restart.
    for (size_t i = dies; i < handled; ++i) {
        EXPECT_EQ(run.log[i].find("NPC Marksman: ranged aim"), std::string::npos)
            << "he strikes: " << run.log[i];
        EXPECT_EQ(run.log[i].find("NPC Marksman: fires at Hero"), std::string::npos) << run.log[i];
        EXPECT_EQ(run.log[i].find("NPC Marksman: shot lands on Hero"), std::string::npos) << run.log[i];
    }
    const size_t restarted = find("Hero: start-up in chapter Playground", handled);
    ASSERT_LT(restarted, run.log.size()) << "his death restarts the chapter";
    // Back at the checkpoint the hero stands at the chapter's start, 36 m before the Marksman, his life
    // whole.
    const size_t back = find("Marksman run: hero back from ", restarted);
    ASSERT_LT(back, run.log.size());
    float from = 0, life = -1;
    ASSERT_EQ(std::sscanf(run.log[back].c_str() + run.log[back].find("hero back from "),
                          "hero back from %f m, life %f", &from, &life),
              2)
        << run.log[back];
    EXPECT_NEAR(from, kSpotZ - 190.0f, 0.2f) << "he stands again at the chapter's start";
    EXPECT_NEAR(life, 1.0f, 1e-4f) << "his life is whole";
    // The restart leaves the Marksman nothing of before: while the hero stands out of his sight he aims
    // nowhere, at the spot where the hero died least of all.
    for (size_t i = restarted; i < back; ++i)
        EXPECT_EQ(run.log[i].find("NPC Marksman: ranged aim"), std::string::npos) << run.log[i];
    // Once the hero is back in the band, he sees him anew and aims where he now stands, not where he died.
    EXPECT_TRUE(run.LogHasInOrder({"Marksman run: hero back from ", "NPC Marksman: sees Hero",
                                   "NPC Marksman: attack NPAR (cost ", "NPC Marksman: ranged aim",
                                   "NPC Marksman: fires at Hero", "NPC Marksman: shot lands on Hero"}))
        << JoinLines(run.LogLines("NPC Marksman"));
    ASSERT_GE(m.shots.size(), 4u) << JoinLines(run.LogLines("NPC Marksman"));
    const Shot& died = m.shots[2];
    const Shot& anew = m.shots[3];
    EXPECT_LT(std::hypot(anew.aimX - kBackX, anew.aimZ - kBackZ), 1.0f) << anew.aimX << ", " << anew.aimZ;
    EXPECT_GT(std::hypot(anew.aimX - died.aimX, anew.aimZ - died.aimZ), 2.5f) << "not at the death spot";
    EXPECT_NEAR(anew.lifeBefore, 1.0f, 1e-4f);
    EXPECT_NEAR(anew.lifeAfter, 0.7f, 1e-4f) << "his new shot wounds the hero again";
}

TEST(GameRunPlaygroundMarksman, WithANearerBandTheMarksmanClosesInBeforeHeFires) {
    const std::pair<std::string, std::string> nearer = {R"("RangeMax": {"type": "FLOAT", "value": 10.0})",
                                                        R"("RangeMax": {"type": "FLOAT", "value": 6.0})"};
    // With traversal his firing-spot search is posted; until it answers (no node of the graph lies in so
    // narrow a band about the hero, so it finds no spot) he goes by the band as well, rather than on to the
    // reposition state's point before the hero.
    const std::pair<std::string, std::string> traversal = {
        R"("UseTraversal": {"type": "BOOL", "value": false})",
        R"("UseTraversal": {"type": "BOOL", "value": true})"};
    const struct {
        const char* name;
        Edits edits;
    } cases[] = {{"the band alone", {nearer}}, {"with traversal", {nearer, traversal}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MarksmanRun m = RunMarksman(kShortWalk, c.edits);
        const GameRun& run = m.run;
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
        EXPECT_FALSE(run.LogHas("NPC Marksman: attack state 31 -> 33"))
            << JoinLines(run.LogLines("NPC Marksman"));
        ASSERT_GE(m.shots.size(), 2u) << JoinLines(run.LogLines("NPC Marksman"));
        for (size_t i = 0; i < 2; ++i) {
            const Shot& s = m.shots[i];
            const float d = std::hypot(s.standX - m.heroEnd.x, s.standZ - m.heroEnd.z);
            EXPECT_GE(d, 5.4f) << i << JoinLines(run.LogLines("NPC Marksman"));
            EXPECT_LE(d, 6.0f) << i << JoinLines(run.LogLines("NPC Marksman"));
            EXPECT_GT(std::hypot(s.standX - kSpotX, s.standZ - kSpotZ), 1.5f) << "he left his spot";
        }
        EXPECT_NEAR(m.shots[0].lifeAfter, 0.7f, 1e-4f);
    }
}

// With the traversal on and his band as shipped (4 to 10 m), his firing-spot search, asked from where he
// stands between two of the graph's nodes, answers: the node it finds lies inside the band about the hero
// (its margins, 4.5 to 9.5 m). He walks there sideways with his eyes on the hero (he strafes: he never
// loses sight of him on the way) and fires again from the spot.
TEST(GameRunPlaygroundMarksman, WithTraversalHisSearchFindsAFiringSpotInsideTheBand) {
    // Until 21 s: the hero stands at the station's marker throughout (his third wound would kill him).
    const MarksmanRun m = RunMarksman(kWalk,
                                      {{R"("UseTraversal": {"type": "BOOL", "value": false})",
                                        R"("UseTraversal": {"type": "BOOL", "value": true})"}},
                                      21.0f);
    const GameRun& run = m.run;
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<std::string> spots = run.LogLines("NPC Marksman: firing spot (");
    ASSERT_FALSE(spots.empty()) << JoinLines(run.LogLines("NPC Marksman"));
    float x = 0, y = 0, z = 0;
    int frames = 0;
    ASSERT_EQ(std::sscanf(spots[0].c_str() + spots[0].find("firing spot ("),
                          "firing spot (%f, %f, %f) after %d", &x, &y, &z, &frames),
              4)
        << spots[0];
    EXPECT_LE(frames, 200) << "it answers before its patience runs out";
    const float fromHero = std::hypot(x - m.heroEnd.x, z - m.heroEnd.z);
    EXPECT_GE(fromHero, 4.5f) << spots[0];
    EXPECT_LT(fromHero, 9.5f) << spots[0];
    EXPECT_GT(std::hypot(x - kSpotX, z - kSpotZ), 1.0f) << "a spot other than where he stood";
    // The search is asked once he fights, after his first shot, and answers on his next frames.
    EXPECT_TRUE(run.LogHasInOrder({"NPC Marksman: fires at Hero", "NPC Marksman: firing spot ("}))
        << JoinLines(run.LogLines("NPC Marksman"));
    // On his way the hero stays in his sight: he never falls back to tracking him.
    EXPECT_FALSE(run.LogHas("NPC Marksman: attack state 31 -> 33"))
        << JoinLines(run.LogLines("NPC Marksman"));
    // Every shot is fired facing the hero, the last one from the spot found.
    ASSERT_GE(m.shots.size(), 3u) << JoinLines(run.LogLines("NPC Marksman"));
    for (const Shot& s : m.shots)
        EXPECT_LT(std::fabs(s.angle), 18.0f) << s.standX << ", " << s.standZ;
    const Shot& last = m.shots.back();
    EXPECT_LT(std::hypot(last.standX - x, last.standZ - z), 0.3f) << last.standX << ", " << last.standZ;
    const float lastFromHero = std::hypot(last.standX - m.heroEnd.x, last.standZ - m.heroEnd.z);
    EXPECT_GE(lastFromHero, 4.0f);
    EXPECT_LE(lastFromHero, 10.0f);
}

// What a player sees (OpenGL, 640 x 360, the game camera behind the hero): the Playground in its colours
// while the Marksman's first shot is on its way; once his second shot has landed (the hero's life down to
// 0.4) the wounded hero's picture loses its colours and stays grey.
TEST(GameRunPlaygroundMarksman, OnceHisShotsHaveWoundedTheHeroThePictureTurnsGrey) {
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
    for (int f = 440; f <= 620; f += 10)
        frames.push_back(f);
    std::string list;
    for (int f : frames)
        list += (list.empty() ? "" : ",") + std::to_string(f);
    RunOptions options;
    options.keysAfter = "Camera CamGame current";
    options.keys = kWalk;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "marksman.png").string(), "--frame=622", "--also=" + list,
                    kDrawNearKeptFrames};
    options.signal = 0;
    options.timeout = 900s;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // The frames the first two shots land in.
    int frame = 0;
    std::vector<int> landed;
    for (const std::string& line : run.log) {
        int f = 0;
        const size_t at = line.find("View frame ");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "View frame %d:", &f) == 1) frame = f;
        if (line.find("NPC Marksman: shot lands on Hero") != std::string::npos) landed.push_back(frame);
    }
    ASSERT_GE(landed.size(), 2u) << JoinLines(run.LogLines("NPC Marksman"));
    ASSERT_LT(landed[1] + 20, frames.back()) << landed[1];
    // How coloured the ground half of a frame is: the mean of each pixel's largest channel less its smallest.
    const auto colour = [](const Image& image) {
        double sum = 0;
        size_t n = 0;
        for (uint32_t y = image.height / 2; y < image.height; y += 2)
            for (uint32_t x = 0; x < image.width; x += 2) {
                const uint32_t p = image.At(x, y);
                const int r = p >> 24, g = (p >> 16) & 0xFF, b = (p >> 8) & 0xFF;
                sum += std::max({r, g, b}) - std::min({r, g, b});
                ++n;
            }
        return n ? sum / double(n) : 0.0;
    };
    for (int f : frames) {
        Image image;
        std::string error;
        ASSERT_TRUE(ReadPng((folder / ("marksman-" + std::to_string(f) + ".png")).string(), &image, &error))
            << error;
        const double c = colour(image);
        if (f <= landed[0]) {
            EXPECT_GT(c, 30.0) << "frame " << f << ": the Playground in its colours";
        }
        if (f >= landed[1] + 20) {
            EXPECT_LT(c, 12.0) << "frame " << f << ": the wounded hero's grey picture";
        }
    }
}

// What a player sees of a shot (OpenGL, 640 x 360, the game camera behind the hero walking up to him): as
// the Marksman fires, his muzzle light lights him and the ground about him in the frame drawn after the shot
// leaves (the shot's frame or the next), where no frame before it shows that light; it is out again after its
// 0.1 s, while the shot's trail flies on from his hand towards the hero and is gone once the shot has landed.
TEST(GameRunPlaygroundMarksman, HisShotFlashesAtHisHandInTheFrameHeFiresAndItsTrailFlies) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "MaxFPS", "30");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    // Every frame of play about his first shot.
    constexpr int kFirst = 420, kLast = 480;
    std::string list;
    for (int f = kFirst; f <= kLast; ++f)
        list += (list.empty() ? "" : ",") + std::to_string(f);
    RunOptions options;
    options.keysAfter = "Camera CamGame current";
    options.keys = kWalk;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "flash.png").string(), "--frame=" + std::to_string(kLast + 2),
                    "--also=" + list, kDrawNearKeptFrames};
    options.signal = 0;
    options.timeout = 900s;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // The frame of play his first shot leaves in (the views are numbered from the first one the camera logs,
    // as the snapshots number the frames of play), and where his muzzle stood.
    int first = -1, frame = -1, shot = -1;
    float muzzle[3] = {0, 0, 0};
    for (const std::string& line : run.log) {
        int n = 0;
        const size_t at = line.find("View frame ");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "View frame %d:", &n) == 1) {
            if (first < 0) first = n - 1;
            frame = n - first;
        }
        const size_t light = line.find("NPC Marksman: muzzle light at (");
        if (light != std::string::npos && shot < 0 &&
            std::sscanf(line.c_str() + light, "NPC Marksman: muzzle light at (%f, %f, %f)", &muzzle[0],
                        &muzzle[1], &muzzle[2]) == 3)
            shot = frame;
    }
    ASSERT_GE(shot, 0) << JoinLines(run.LogLines("NPC Marksman"));
    EXPECT_TRUE(run.LogHasInOrder({"NPC Marksman: fires at Hero", "NPC Marksman: muzzle light at ("}));
    // At his hand: some 1.4 m up, before him on his spot.
    EXPECT_NEAR(muzzle[1], 1.45f, 0.1f);
    EXPECT_LT(std::hypot(muzzle[0] - kSpotX, muzzle[2] - kSpotZ), 0.6f) << muzzle[0] << ", " << muzzle[2];
    ASSERT_GE(shot - 1, kFirst) << shot;
    ASSERT_LE(shot + 30, kLast) << shot;
    // The pixels of the light's warm white in the view below the score panel and left of the map and clock
    // (the ground, the sky and the grey figures have none of it; the panels' white writing has).
    const auto warm = [&](int f) {
        Image image;
        std::string error;
        EXPECT_TRUE(ReadPng((folder / ("flash-" + std::to_string(f) + ".png")).string(), &image, &error))
            << error;
        size_t n = 0;
        for (uint32_t y = 90; y < image.height; ++y)
            for (uint32_t x = 0; x < 480 && x < image.width; ++x) {
                const uint32_t p = image.At(x, y);
                const int r = p >> 24, g = (p >> 16) & 0xFF, b = (p >> 8) & 0xFF;
                n += std::min(r, g) > 185 && b > 120;
            }
        return n;
    };
    std::vector<size_t> counts(size_t(kLast + 1), 0);
    for (int f = kFirst; f <= kLast; ++f)
        counts[size_t(f)] = warm(f);
    for (int f = kFirst; f < shot; ++f)
        EXPECT_LT(counts[size_t(f)], 20u) << "frame " << f << " is lit before he fires";
    const size_t lit = std::max(counts[size_t(shot)], counts[size_t(shot + 1)]);
    EXPECT_GE(lit, 2000u) << "his shot's frame " << shot << " is not lit by its flash";
    // Out after 0.1 s: what is left of its colour is the trail, some pixels at his hand flying on.
    int trail = 0;
    for (int f = shot + 5; f <= shot + 14; ++f) {
        EXPECT_LT(counts[size_t(f)], 200u) << "the flash still lights frame " << f;
        trail += counts[size_t(f)] >= 5;
    }
    EXPECT_GE(trail, 4) << "no trail flies from his hand";
    EXPECT_LT(counts[size_t(shot + 30)], 5u) << "the trail is still there a second after the shot";
    std::printf("marksman flash: frame %d, %zu pixels lit, trail in %d of the 10 frames after the light\n",
                shot, lit, trail);
}

}  // namespace playground_marksman
}  // namespace
}  // namespace zorva::test
