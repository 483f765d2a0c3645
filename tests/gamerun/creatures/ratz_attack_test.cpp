// The Playground's Ratz station, as a player meets it: PgRatzBiter (a Ratz on its sphere body, drawn as a
// small Watcher) waits 3 m north of the station's marker, facing it. The hero is put at the marker facing the
// Ratz and stands: the Ratz sees him, leaps at him along its curve, lands beside him and bites (the bite's
// blow, 8 points), and his move state answers the hit. The run is compared with the same run on banks placed
// without the Ratz: before the leap the frames are one, after it the Ratz is drawn at his feet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamerun/ai/bank_records.h"
#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_ratz {
namespace {

using playground::Frame;
using playground::FrameOfLines;

struct Place {
    float x = 0, y = 0, z = 0;
};

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
constexpr char kRatzStation[] = R"(
g_RatzStationThread = LuaThread()
g_RatzStationThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(197.5, -145, 0)
  local ratz = DebugGetEntity("PgRatzBiter")
  if ratz then DebugGetEntity("Hero"):LookAt(ratz) end
  DebugPrint("Ratz station before: life " .. DebugGetEntity("Hero"):GetLifeRatio())
  while GetInGameAbsoluteTime() < 4.5 do ThreadIdle() end
  DebugPrint("Ratz station after: life " .. DebugGetEntity("Hero"):GetLifeRatio())
end)
g_RatzStationThread:Start()
)";

constexpr const char* kRoute = "K*200";
constexpr int kLastFrame = 200;

std::vector<int> KeptFrames() {
    std::vector<int> frames;
    for (int f = 30; f <= kLastFrame; f += 5)
        frames.push_back(f);
    return frames;
}

double LifeAt(const GameRun& run, const std::string& when) {
    double life = -9;
    const std::string head = "Ratz station " + when + ": life ";
    for (const std::string& line : run.LogLines(head))
        std::sscanf(line.c_str() + line.find(head) + head.size(), "%lf", &life);
    return life;
}

bool PlaceAfter(const std::string& line, const char* key, float& x, float& y, float& z) {
    const size_t at = line.find(key);
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at + std::strlen(key), " (%f, %f, %f)", &x, &y, &z) == 3;
}

TEST(GameRunPlaygroundRatz, TheRatzLeapsAtTheHeroLandsBesideHimAndBites) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "ratz");
    ASSERT_EQ(stations.size(), 1u);

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, "PgRatzBiter")),
              0);
    for (GameFolder* folder : {&full, &bare}) {
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kRatzStation);
        folder->SetIni("Debug", "LogRatz", "1");
    }
    // The walk with the Ratz keeps every fifth frame: the one read is known from its log only. The walk
    // without it is made after it, as long, and keeps only that frame (and its last), so that it draws no
    // others.
    const GameRun run = playground::Walk(full, kRoute, kLastFrame, playground::FrameList(KeptFrames()));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<int> lineFrames = FrameOfLines(run);
    const long landed = LineOf(run, "Ratz PgRatzBiter: landed");
    ASSERT_GE(landed, 0) << JoinLines(run.LogLines("Ratz PgRatzBiter")) << run.Describe();
    int late = lineFrames[size_t(landed)] + 10;
    late -= late % 5;
    ASSERT_LE(late, kLastFrame);
    const GameRun without = playground::Walk(bare, kRoute, kLastFrame, std::to_string(late));
    ASSERT_EQ(without.exitCode, 0) << without.Describe();

    // It leaps at him, lands within 0.6 m of him and bites for the blow's 8 points; he reacts to the hit.
    const std::string ratzLines = JoinLines(run.LogLines("Ratz PgRatzBiter"));
    ASSERT_TRUE(
        run.LogHasInOrder({"Ratz station before", "Ratz PgRatzBiter: leap to", "Ratz PgRatzBiter: landed",
                           "Ratz PgRatzBiter: bite RatzBiteBlow on Hero, damage 8.0", "Ratz station after"}))
        << ratzLines << run.Describe();
    const std::vector<std::string> leaps = run.LogLines("Ratz PgRatzBiter: leap to");
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(PlaceAfter(leaps[0], "leap to", x, y, z)) << leaps[0];
    EXPECT_LT(std::hypot(x - stations[0].x, z - stations[0].z), 0.6f) << leaps[0];
    const std::vector<std::string> landings = run.LogLines("Ratz PgRatzBiter: landed");
    ASSERT_TRUE(PlaceAfter(landings[0], " at", x, y, z)) << landings[0];
    EXPECT_LT(std::hypot(x - stations[0].x, z - stations[0].z), 1.0f) << landings[0];
    EXPECT_FALSE(without.LogHas("Ratz PgRatzBiter")) << without.Describe();

    // The bite reaches him as a hit: his move state answers it at once. Its damage (type 0, 8 points) is a
    // minor wound, which his life keeps until minor wounds add up, so his life ratio stays whole.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Ratz PgRatzBiter: bite RatzBiteBlow on Hero", "Hero HMOV: state Stand -> WaitBusyTimer"}))
        << JoinLines(run.LogLines("Hero HMOV"));
    EXPECT_NEAR(LifeAt(run, "before"), 1.0, 0.01);
    EXPECT_NEAR(LifeAt(without, "after"), 1.0, 0.01);
    EXPECT_FALSE(without.LogHas("Hero HMOV: state Stand -> WaitBusyTimer"));

    // The frames: the leap's landing shows the Ratz drawn beside him, where the run without it shows none.
    playground::KeepShot(full, late, "ratz-" + std::to_string(late));
    playground::KeepShot(bare, late, "ratz-without-" + std::to_string(late));
    const size_t lateDiff = playground::Differing(Frame(full, late), Frame(bare, late));
    std::printf("landed at frame %d: %zu pixels differ at %d\n", lineFrames[size_t(landed)], lateDiff, late);
    EXPECT_GT(lateDiff, playground::kFeaturePixels);
}

// The demo chapter's Ratz yard: RatzBiter guards facing east. The run's folder takes its sight away, and the
// hero stands 3 m from it, 38 degrees off its front, facing it: it does not see him, and nothing happens
// until the level script starts its bite (past the demo's scripted hits on him, whose invincibility would
// swallow the bite). A bite started so names no target: the Ratz goes for the hero, knowing where he is until
// it first perceives him, leaps at him, lands beside him and bites.
constexpr char kRatzYard[] = R"(
g_RatzYardThread = LuaThread()
g_RatzYardThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(162.364, -15.847, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("RatzBiter"))
  while GetInGameAbsoluteTime() < 5.2 do ThreadIdle() end
  DebugPrint("Ratz yard: bite started")
  DebugGetEntity("RatzBiter"):SetBehavior(RatzBiterBite)
  local turnAt = 0
  while GetInGameAbsoluteTime() < 7.5 do
    local now = GetInGameAbsoluteTime()
    if now >= turnAt then
      DebugPrint("Ratz yard: off the hero " .. DebugGetEntity("RatzBiter"):GetAngleTo(DebugGetEntity("Hero")) .. " at " .. now)
      turnAt = now + 0.05
    end
    ThreadIdle()
  end
  gHeroTeleportTo(154.8, -18, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("RatzKicked"))
  while GetInGameAbsoluteTime() < 8 do ThreadIdle() end
  DebugPrint("Ratz yard: kick")
  while GetInGameAbsoluteTime() < 10 do ThreadIdle() end
  gHeroTeleportTo(162.8, -20, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("RatzDoomed"))
  local glowAt = 0
  while GetInGameAbsoluteTime() < 14 do
    local now = GetInGameAbsoluteTime()
    if now >= glowAt then
      DebugPrint("Ratz yard: glow " .. DebugGetEntity("RatzGlow"):LightGetIntensity() .. " at " .. now)
      local carcass = DebugGetEntity("RatzCarcass1")
      DebugPrint("Ratz yard: carcass " .. carcass:DistanceTo(DebugGetEntity("RatzDoomed")) .. " shown " .. (carcass:IsDisplayed() and 1 or 0) .. " managed " .. (carcass:IsManaged() and 1 or 0) .. " at " .. now)
      glowAt = now + 0.1
    end
    ThreadIdle()
  end
  DebugPrint("Ratz yard: done")
end)
g_RatzYardThread:Start()
)";

// The shipped layout with RatzBiter's sight switched off.
std::string LayoutWithABlindRatzBiter() {
    std::string layout = ReadFile(SourceDir() + "/content/layout/demo_layout.json");
    const size_t row = layout.find(R"({"name": "RatzBiter")");
    const std::string sight =
        R"({"name": "VisualStimuliPerception", "type": "NpcModule", "children": [{"name": "if", "type": "SINT32", "value": 1})";
    const size_t at = row == std::string::npos ? row : layout.find(sight, row);
    if (at != std::string::npos) layout.replace(at + sight.size() - 2, 1, "0");
    return at == std::string::npos ? std::string() : layout;
}

TEST(GameRunRatzYard, AScriptStartedBiteSendsTheRatzAtTheHeroItHasNotSeen) {
    GameFolder folder;
    const std::string blind = LayoutWithABlindRatzBiter();
    ASSERT_FALSE(blind.empty());
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, blind), 0);
    SetFixedRateDemo(folder);
    // The demo's own move of the hero (once its wide camera looks, some 6 s in) stays out: he stays in the
    // yard.
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kRatzYard);
    folder.SetIni("Debug", "LogRatz", "1");
    folder.SetIni("Debug", "LogHeroStates", "1");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Ratz yard: done";
    // The kick at RatzKicked, then, some 2.5 s later, when he stands before RatzDoomed, the kick at it.
    options.keys = "MouseLeft Left_Shift*50 MouseLeft";
    options.keysAfter = "Ratz yard: kick";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::string ratzLines = JoinLines(run.LogLines("RatzBiter"));
    // Blind, it leaps only once the script starts its bite, and lands beside the hero where he stands
    // (162.4, 0, 15.8), not where it stood (160, 0, 14).
    ASSERT_TRUE(
        run.LogHasInOrder({"Ratz yard: bite started", "Ratz RatzBiter: leap to", "Ratz RatzBiter: landed",
                           "Ratz RatzBiter: bite RatzBiteBlow on Hero, damage 8.0", "Ratz yard: done"}))
        << ratzLines << run.Describe();
    EXPECT_LT(LineOf(run, "Ratz yard: bite started"), LineOf(run, "Ratz RatzBiter: leap to")) << ratzLines;
    EXPECT_FALSE(run.LogHas("NPC RatzBiter: sees Hero")) << ratzLines;
    const std::vector<std::string> landings = run.LogLines("Ratz RatzBiter: landed");
    float x = 0, y = 0, z = 0;
    ASSERT_TRUE(PlaceAfter(landings[0], " at", x, y, z)) << landings[0];
    EXPECT_LT(std::hypot(x - 162.364f, z - 15.847f), 1.0f) << landings[0];
    // He stands 38 degrees off its front, inside what it counts as ahead: standing where it is, it turns to
    // him (within the 14 degrees its attack waits for) before it leaps.
    const long leap = LineOf(run, "Ratz RatzBiter: leap to");
    const std::vector<std::string> all = run.LogLines("");
    std::vector<float> offs;
    for (long i = LineOf(run, "Ratz yard: bite started"); i >= 0 && i < leap; ++i) {
        const size_t at = all[size_t(i)].find("Ratz yard: off the hero ");
        float off = 0;
        if (at != std::string::npos && std::sscanf(all[size_t(i)].c_str() + at + 24, "%f", &off) == 1)
            offs.push_back(std::fabs(off));
    }
    const std::string offLines = JoinLines(run.LogLines("Ratz yard: off the hero"));
    ASSERT_GE(offs.size(), 3u) << offLines;
    EXPECT_NEAR(offs.front(), 38.0f, 2.0f) << offLines;
    EXPECT_LE(offs.back(), 14.0f) << offLines;
    // The turn was made standing: just before the leap it is still where it waited.
    long ground = -1;
    for (long i = LineOf(run, "Ratz RatzBiter: ground,"); i >= 0 && i < leap;
         i = LineOf(run, "Ratz RatzBiter: ground,", i))
        ground = i;
    ASSERT_GE(ground, 0) << ratzLines;
    ASSERT_TRUE(PlaceAfter(all[size_t(ground)], " at", x, y, z)) << all[size_t(ground)];
    EXPECT_LT(std::hypot(x - 160.0f, z - 14.0f), 0.1f) << all[size_t(ground)];
    EXPECT_TRUE(run.LogHasInOrder(
        {"Ratz RatzBiter: bite RatzBiteBlow on Hero", "Hero HMOV: state Stand -> WaitBusyTimer"}))
        << JoinLines(run.LogLines("Hero HMOV"));
    // It bites from within his reach, passing through him (its leap does not collide with its target). Once
    // the bite ends the two collide again, and he sends it back the way it came: in the air it runs faster
    // than 4.6 m/s (it leapt at 6.4) and comes down some 1.7 m from him, between him and where it stood, not
    // at his feet nor flying on past him.
    const long bite = LineOf(run, "Ratz RatzBiter: bite RatzBiteBlow on Hero");
    const long rebound = LineOf(run, "Ratz RatzBiter: landed on its", bite);
    ASSERT_GT(rebound, bite) << ratzLines;
    ASSERT_TRUE(PlaceAfter(all[size_t(rebound)], " at", x, y, z)) << all[size_t(rebound)];
    const float awayX = x - 162.364f, awayZ = z - 15.847f;
    const float startX = 160.0f - 162.364f, startZ = 14.0f - 15.847f;
    const float away = std::hypot(awayX, awayZ);
    EXPECT_GT(away, 1.4f) << all[size_t(rebound)];
    EXPECT_GT((awayX * startX + awayZ * startZ) / (away * std::hypot(startX, startZ)), 0.9f)
        << all[size_t(rebound)];
    const long flying = LineOf(run, "Ratz RatzBiter: ground, on ground 0", bite);
    ASSERT_TRUE(flying > bite && flying < rebound) << ratzLines;
    const size_t speedAt = all[size_t(flying)].find("speed ");
    float reboundSpeed = 0;
    ASSERT_NE(speedAt, std::string::npos) << all[size_t(flying)];
    ASSERT_EQ(std::sscanf(all[size_t(flying)].c_str() + speedAt + 6, "%f", &reboundSpeed), 1);
    EXPECT_GT(reboundSpeed, 4.6f) << all[size_t(flying)];
    EXPECT_LT(reboundSpeed, 6.4f) << all[size_t(flying)];

    // Then he stands 1.2 m from RatzKicked, facing it, and kicks: it is thrown spinning, lands at least a
    // metre away, settles and stands on its feet again, within the 6 s before the run ends.
    const std::string kickedLines =
        JoinLines(run.LogLines("RatzKicked")) + JoinLines(run.LogLines("Hero kick"));
    ASSERT_TRUE(
        run.LogHasInOrder({"Ratz yard: kick", "Hero kick: reaches RatzKicked", "Ratz RatzKicked: thrown from",
                           "Ratz RatzKicked: landed on its", "Ratz RatzKicked: stand-up state",
                           "Ratz RatzKicked: stood up", "Ratz yard: done"}))
        << kickedLines << run.Describe();
    const std::vector<std::string> thrown = run.LogLines("Ratz RatzKicked: thrown from");
    Place from, landed, stood;
    ASSERT_TRUE(PlaceAfter(thrown[0], "thrown from", from.x, from.y, from.z)) << thrown[0];
    EXPECT_LT(std::hypot(from.x - 156.0f, from.z - 18.0f), 0.3f) << thrown[0];
    const std::vector<std::string> kickedLandings = run.LogLines("Ratz RatzKicked: landed on its");
    ASSERT_TRUE(PlaceAfter(kickedLandings[0], " at", landed.x, landed.y, landed.z)) << kickedLandings[0];
    EXPECT_GE(std::hypot(landed.x - from.x, landed.z - from.z), 1.0f) << kickedLines;
    // Kicked onto its back it wriggles (6) and rolls over (7) before it stands; on its feet it stands at
    // once.
    if (kickedLandings[0].find("on its back") != std::string::npos) {
        EXPECT_TRUE(run.LogHasInOrder({"Ratz RatzKicked: stand-up state 6",
                                       "Ratz RatzKicked: stand-up state 7", "Ratz RatzKicked: stood up"}))
            << kickedLines;
    }
    float ux = 0, uy = 0, uz = 0;
    // On the ground again, upright, where it stood up.
    const std::vector<std::string> grounds = run.LogLines("Ratz RatzKicked: ground, on ground 1");
    ASSERT_FALSE(grounds.empty()) << kickedLines;
    ASSERT_TRUE(PlaceAfter(grounds.back(), "up", ux, uy, uz)) << grounds.back();
    EXPECT_GE(uy, 0.99f) << grounds.back();
    ASSERT_TRUE(PlaceAfter(grounds.back(), " at", stood.x, stood.y, stood.z)) << grounds.back();
    EXPECT_GE(std::hypot(stood.x - from.x, stood.z - from.z), 1.0f) << grounds.back();

    // Then he kicks RatzDoomed, whose 10 points the kick's 15 take: it dies, its death drops the body, and
    // the carcass lies on the ground where it was kicked, not thrown away nor standing up again.
    const std::string doomedLines = JoinLines(run.LogLines("RatzDoomed"));
    ASSERT_TRUE(run.LogHasInOrder({"Hero kick: reaches RatzDoomed", "NPC RatzDoomed: dies (kind",
                                   "Ratz RatzDoomed: death state", "Ratz yard: done"}))
        << doomedLines << run.Describe();
    const std::vector<std::string> deaths = run.LogLines("Ratz RatzDoomed: death state");
    // Once as it dies, once more as its glow goes out.
    EXPECT_EQ(deaths.size(), 2u) << doomedLines;
    Place carcass;
    ASSERT_TRUE(PlaceAfter(deaths[0], "carcass at", carcass.x, carcass.y, carcass.z)) << deaths[0];
    EXPECT_LT(std::hypot(carcass.x - 164.0f, carcass.z - 20.0f), 0.5f) << deaths[0];
    EXPECT_LT(carcass.y, 0.5f) << deaths[0];
    EXPECT_FALSE(run.LogHas("Ratz RatzDoomed: thrown from")) << doomedLines;
    EXPECT_FALSE(run.LogHas("Ratz RatzDoomed: stood up")) << doomedLines;
    const std::vector<std::string> doomedGrounds = run.LogLines("Ratz RatzDoomed: ground,");
    ASSERT_FALSE(doomedGrounds.empty()) << doomedLines;
    ASSERT_TRUE(PlaceAfter(doomedGrounds.back(), " at", carcass.x, carcass.y, carcass.z))
        << doomedGrounds.back();
    EXPECT_LT(std::hypot(carcass.x - 164.0f, carcass.z - 20.0f), 1.0f) << doomedGrounds.back();
    EXPECT_LT(carcass.y, 0.5f) << doomedGrounds.back();

    // RatzDoomed carries its glow, RatzGlow (intensity 2), lit while it lives; its death starts from that
    // light and fades it out along RatzLightFade: dimmer, then out within 1.2 s of the death.
    const std::string glowLines = JoinLines(run.LogLines("Ratz yard: glow"));
    EXPECT_NE(deaths[0].find("light 2.000"), std::string::npos) << deaths[0];
    EXPECT_TRUE(run.LogHasInOrder(
        {"Ratz RatzDoomed: death state", "Ratz RatzDoomed: death state", "light 0.000", "Ratz yard: done"}))
        << doomedLines;
    struct Glow {
        float intensity, time;
    };
    std::vector<Glow> glows;
    for (const std::string& line : run.LogLines("Ratz yard: glow ")) {
        Glow g{};
        if (std::sscanf(line.c_str() + line.find("glow ") + 5, "%f at %f", &g.intensity, &g.time) == 2)
            glows.push_back(g);
    }
    ASSERT_GE(glows.size(), 20u) << glowLines;
    EXPECT_NEAR(glows.front().intensity, 2.0f, 1e-3f) << glowLines;
    const auto dimmer =
        std::find_if(glows.begin(), glows.end(), [](const Glow& g) { return g.intensity < 1.99f; });
    ASSERT_NE(dimmer, glows.begin()) << glowLines;
    ASSERT_NE(dimmer, glows.end()) << "the glow never fades\n" << glowLines;
    const float lastLit = std::prev(dimmer)->time;
    EXPECT_GT(dimmer->intensity, 0.0f) << "no fade: the glow went out at once\n" << glowLines;
    const auto out = std::find_if(dimmer, glows.end(), [](const Glow& g) { return g.intensity <= 0.0f; });
    ASSERT_NE(out, glows.end()) << "the glow never goes out\n" << glowLines;
    EXPECT_LE(out->time - lastLit, 1.2f) << glowLines;
    for (auto g = out; g != glows.end(); ++g)
        EXPECT_LE(g->intensity, 0.0f) << "lit again at " << g->time << "\n" << glowLines;

    // Its death takes a carcass from the bank's actor pool RatzCarcass: kept aside 5 m off until then, it
    // lies where the Ratz died, plays its idle's one-second fall clip once and, that clip done, goes back to
    // the pool: no longer drawn, updated or moved by the physics world.
    const std::string poolLines = JoinLines(run.LogLines("Actor pool RatzCarcass"));
    EXPECT_TRUE(run.LogHasInOrder({"NPC RatzDoomed: dies (kind", "Actor pool RatzCarcass: RatzCarcass1 taken",
                                   "Ratz RatzDoomed: death state"}))
        << poolLines;
    EXPECT_FALSE(run.LogHas("Actor pool RatzCarcass: RatzCarcass2 taken")) << poolLines;
    EXPECT_TRUE(
        run.LogHas("Actor behaviour RatzCarcass1Idle of RatzCarcass1: state 0, layer 0 requests "
                   "animation 0 (direct)"))
        << run.Describe();
    // Given back once, by the clip's end and not by the bank's leaving: the pool found it free by then.
    const long givenBack = LineOf(run, "Actor pool RatzCarcass: RatzCarcass1 given back");
    ASSERT_GE(givenBack, 0) << poolLines;
    EXPECT_LT(givenBack, LineOf(run, "Ratz yard: done")) << poolLines;
    EXPECT_EQ(run.LogLines("Actor pool RatzCarcass: RatzCarcass1 given back").size(), 1u) << poolLines;
    struct Carcass {
        float distance, time;
        int shown, managed;
    };
    std::vector<Carcass> apart;  // the carcass's distance to the Ratz, whether it is drawn, and when
    for (const std::string& line : run.LogLines("Ratz yard: carcass ")) {
        Carcass c{};
        if (std::sscanf(line.c_str() + line.find("carcass ") + 8, "%f shown %d managed %d at %f", &c.distance,
                        &c.shown, &c.managed, &c.time) == 4)
            apart.push_back(c);
    }
    const std::string apartLines = JoinLines(run.LogLines("Ratz yard: carcass "));
    ASSERT_GE(apart.size(), 20u) << apartLines;
    EXPECT_GT(apart.front().distance, 4.0f) << apartLines;
    EXPECT_EQ(apart.front().shown, 0) << apartLines;
    const auto dropped =
        std::find_if(apart.begin(), apart.end(), [](const Carcass& c) { return c.distance < 0.3f; });
    ASSERT_NE(dropped, apart.end()) << "no carcass came to the Ratz\n" << apartLines;
    for (auto c = apart.begin(); c != dropped; ++c) {
        EXPECT_EQ(c->shown, 0) << "drawn before the death at " << c->time << "\n" << apartLines;
        EXPECT_EQ(c->managed, 0) << "updated before the death at " << c->time << "\n" << apartLines;
    }
    const auto back = std::find_if(dropped, apart.end(), [](const Carcass& c) { return c.shown == 0; });
    ASSERT_NE(back, apart.end()) << "the carcass is drawn to the end\n" << apartLines;
    for (auto c = dropped; c != back; ++c) {
        EXPECT_LT(c->distance, 0.3f) << "the carcass left the Ratz at " << c->time << "\n" << apartLines;
        EXPECT_EQ(c->managed, 1) << "the carcass is not updated at " << c->time << "\n" << apartLines;
    }
    // Drawn for the clip's second (the samples are 0.1 to 0.15 s apart), then gone for good where it lay.
    const float drawnFor = std::prev(back)->time - dropped->time;
    EXPECT_GE(drawnFor, 0.75f) << apartLines;
    EXPECT_LE(back->time - dropped->time, 1.3f) << apartLines;
    for (auto c = back; c != apart.end(); ++c) {
        EXPECT_EQ(c->shown, 0) << "drawn again at " << c->time << "\n" << apartLines;
        EXPECT_EQ(c->managed, 0) << "updated again at " << c->time << "\n" << apartLines;
        EXPECT_EQ(c->distance, back->distance)
            << "the carcass moves after its give-back at " << c->time << "\n"
            << apartLines;
    }
}

// Every Ratz of the demo moves, is thrown and stands up through its own modules: the locomotion copy its
// definition carries is the Ratz's ground module 'RTSD' (a plain 'NPSD' finds no module of the Ratz's and
// never turns the body, so a Ratz whose target is behind it stays in its fight state), and its system
// behaviours include its projection 'RTZP' and its stand-up 'RTZS'.
TEST(RatzDemoContent, EveryRatzCarriesItsGroundModuleProjectionAndStandUp) {
    const JsonValue layout = playground::Layout();
    int ratzes = 0;
    for (const JsonValue& e : layout.Find("entities")->items) {
        const JsonValue* fields = e.Find("fields");
        const JsonValue* classId = fields ? fields->Find("ClassId") : nullptr;
        if (!classId || playground::Number(*classId) != 1095914586.0f) continue;  // 'ARTZ'
        ++ratzes;
        const std::string name = e.Find("name")->text;
        std::vector<float> classes;
        for (const JsonValue& w : e.Find("with")->items) {
            const JsonValue* code = w.Find("fields") ? w.Find("fields")->Find("ClassId") : nullptr;
            if (code) classes.push_back(playground::Number(*code));
        }
        for (const float code : {1381258052.0f, 1381259856.0f, 1381259859.0f})  // 'RTSD', 'RTZP', 'RTZS'
            EXPECT_NE(std::find(classes.begin(), classes.end(), code), classes.end()) << name << " " << code;
    }
    EXPECT_GE(ratzes, 3);
    // RatzDoomed dies by its own death 'RTZD'.
    bool doomedDeath = false;
    for (const JsonValue& e : layout.Find("entities")->items) {
        if (e.Find("name")->text != "RatzDoomed") continue;
        for (const JsonValue& w : e.Find("with")->items) {
            const JsonValue* code = w.Find("fields") ? w.Find("fields")->Find("ClassId") : nullptr;
            if (code && playground::Number(*code) == 1381259844.0f) doomedDeath = true;  // 'RTZD'
        }
    }
    EXPECT_TRUE(doomedDeath);
}

// The fields of a bank record ("children": name, value), by name.
std::map<std::string, const JsonValue*> RecordFields(const JsonValue& record) {
    std::map<std::string, const JsonValue*> fields;
    if (const JsonValue* children = record.Find("children"))
        for (const JsonValue& field : children->items)
            if (const JsonValue* name = field.Find("name")) fields[name->text] = &field;
    return fields;
}

// Every record of the bank that has an id, by its id.
void IndexRecords(const JsonValue& value, std::map<std::string, const JsonValue*>& byId) {
    if (value.Is(JsonValue::Kind::kObject)) {
        const auto fields = RecordFields(value);
        const auto id = fields.find("__Hc");
        if (id != fields.end() && id->second->Find("value")) byId[id->second->Find("value")->text] = &value;
    }
    for (const JsonValue& item : value.items)
        IndexRecords(item, byId);
    for (const JsonMember& member : value.members)
        IndexRecords(member.value, byId);
}

std::string FieldText(const JsonValue& record, const char* name) {
    const auto fields = RecordFields(record);
    const auto at = fields.find(name);
    const JsonValue* value = at == fields.end() ? nullptr : at->second->Find("value");
    return value ? value->text : std::string();
}

// What the NPC's state 18 and 19 find is looked up among the Ratz's system behaviours, by class code: in
// the bank the game loads, every Ratz lists its own projection 'RTZP' and stand-up 'RTZS' there (and its
// ground module 'RTSD'); RatzDoomed lists its death 'RTZD' as well. A copy left out of the list, or still
// of the class it was copied from, would leave the Ratz with no reaction to a kick.
TEST(RatzDemoContent, TheBuiltBankListsEachRatzsModulesAmongItsSystemBehaviours) {
    const std::filesystem::path placed =
        Build().binaryDir / "content" / "generated" / "placed" / "zorva.json";
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(placed.string()), &bank, &error)) << error;
    std::map<std::string, const JsonValue*> byId;
    IndexRecords(bank, byId);
    int ratzes = 0;
    for (const auto& [id, record] : byId) {
        if (FieldText(*record, "ClassId") != "1095914586") continue;  // 'ARTZ'
        ++ratzes;
        const std::string name = FieldText(*record, "__Name");
        const auto fields = RecordFields(*record);
        ASSERT_TRUE(fields.count("SystemBehaviors")) << name;
        std::vector<std::string> classes;
        for (const JsonValue& ref : fields.at("SystemBehaviors")->Find("values")->items) {
            const auto behavior = byId.find(ref.text);
            ASSERT_NE(behavior, byId.end()) << name << " lists " << ref.text << ", no record of the bank";
            classes.push_back(FieldText(*behavior->second, "ClassId"));
        }
        std::vector<std::string> wanted = {"1381258052", "1381259856", "1381259859"};  // 'RTSD' 'RTZP' 'RTZS'
        if (name == "RatzDoomed") wanted.push_back("1381259844");                      // 'RTZD'
        for (const std::string& code : wanted)
            EXPECT_NE(std::find(classes.begin(), classes.end(), code), classes.end()) << name << " " << code;
    }
    EXPECT_GE(ratzes, 4);
}

}  // namespace
}  // namespace zorva::test::playground_ratz
