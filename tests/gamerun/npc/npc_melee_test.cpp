// The demo's Sentry fights the hero with his one-blow combo in the real program: the hero, placed at
// NpcStart, walks up to him and stands; the Sentry's melee attack chooses his combo and closes on him. The
// hero kicks back and kills him in two kicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamerun/figure_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_melee {

using namespace std::chrono_literals;

// The hero at NpcStart facing the Sentry at 5.5 s, walking from 8.5 s for 30 frames, then standing; every
// frame until 25 s the time, the distance between them, the hero's life in points and the length and time of
// the clip on his main layer.
RunOptions PrepareStruckHero(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogHeroStates", "1");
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
  local hero = DebugGetEntity("Hero")
  while GetInGameAbsoluteTime() < (g_NpcRunEnd or 25.0) do
    DebugPrint("NPC run: t ", GetInGameAbsoluteTime(), " d ", sentry:DistanceTo(hero), " life ",
               hero:GetLifeRatio() * 100.0, " clip ", hero:ActorGetCurAnimLength(), " at ",
               hero:ActorGetCurAnimTime())
    ThreadIdle()
  end
  DebugPrint("NPC run: done")
end)
g_NpcRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 200s;
    options.signalOnLog = "NPC run: done";
    options.keys = "W*30";
    options.keysAfter = "NPC run: rest over";
    return options;
}

GameRun RunStruckHero(GameFolder& folder) {
    return folder.Run(PrepareStruckHero(folder));
}

// His blow is sampled at start-up from his arm's zone in the clip's window (the arm swings across his front:
// a reach of some 0.26 m, the zone found on his skeleton), and he fights the hero with it once he sees him.
// The hero's hit zones are his ragdoll's bodies, on his pose: the Sentry's blow reaches his body box and he
// strikes.
TEST(GameRunNpcMelee, TheSentrySamplesHisBlowFromHisArmAndFightsTheHeroWithIt) {
    GameFolder folder;
    const GameRun run = RunStruckHero(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_FALSE(run.LogHas("Ragdoll Hero: no physics system")) << JoinLines(run.LogLines("Ragdoll Hero"));
    EXPECT_TRUE(run.LogHas("Ragdoll Hero: active in mode 6")) << JoinLines(run.LogLines("Ragdoll"));
    const std::vector<std::string> lists =
        run.LogLines("Combo list SentryCombos: 1 combos, 1 blows sampled, reach ");
    ASSERT_EQ(lists.size(), 1u) << JoinLines(run.LogLines("Combo list"));
    float reach = 0;
    ASSERT_EQ(std::sscanf(lists[0].c_str() + lists[0].find("reach ") + 6, "%f", &reach), 1) << lists[0];
    EXPECT_GT(reach, 0.2f) << lists[0];
    EXPECT_LT(reach, 0.8f) << lists[0];
    EXPECT_TRUE(run.LogHasInOrder({"NPC Sentry: attack NPAM (cost ", "NPC Sentry: attack state 30 -> 31",
                                   "NPC Sentry: attack state 31 -> 32"}))
        << JoinLines(run.LogLines("NPC Sentry: attack"));
    // Seen: from his post some 10 m off he closes on the hero within a metre, and stops in front of him to
    // strike: close up the hero, below his eyes, stays in his sight (a body, not a point at the hero's
    // waist), so he never loses him to walk on into him (the fight's track state, 33) before his blow.
    float nearest = 1e9f;
    bool struck = false, lost = false;
    for (const std::string& line : run.log) {
        if (line.find("NPC Sentry: attack state 31 -> 32") != std::string::npos) struck = true;
        if (struck) break;
        if (line.find("NPC Sentry: attack state 31 -> 33") != std::string::npos) lost = true;
        const size_t at = line.find("NPC run: t ");
        float t = 0, d = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at + 11, "%f d %f", &t, &d) == 2 &&
            d < nearest)
            nearest = d;
    }
    ASSERT_TRUE(struck) << JoinLines(run.LogLines("NPC Sentry: attack"));
    EXPECT_LT(nearest, 1.0f) << JoinLines(run.LogLines("NPC Sentry: attack"));
    EXPECT_GT(nearest, 0.3f) << JoinLines(run.LogLines("NPC Sentry: attack"));
    EXPECT_FALSE(lost) << JoinLines(run.LogLines("NPC Sentry: attack"));

    // His blow plays through: his clip plays once over its second, so the strike outlasts the blow's window
    // (0.3 to 0.5 s into it), and inside it his forearm meets the hero's body where their poses hold them
    // (both ragdolls are out of the world, where no contact reports a touch): the hit goes to the hero.
    // He takes it as a heavy hit: his locomotion leaves Stand for its hit reaction (PlayToEnd) at once, and
    // his main layer plays the 1 s heavy-hit clip in place of his 3.3 s stand loop.
    float strikeStart = -1, strikeEnd = -1, lastTime = -1, metTime = -1, reactionClipTime = -1;
    bool met = false, striking = false;
    std::string heroAfterHit;
    for (const std::string& line : run.log) {
        const size_t at = line.find("NPC run: t ");
        float t = 0, clip = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at + 11, "%f", &t) == 1) lastTime = t;
        if (at != std::string::npos && met && reactionClipTime < 0 &&
            std::sscanf(line.c_str() + line.find(" clip ") + 6, "%f", &clip) == 1 &&
            std::fabs(clip - 1.0f) < 1e-3f)
            reactionClipTime = t;
        if (met && heroAfterHit.empty() && line.find("Hero HMOV: state ") != std::string::npos)
            heroAfterHit = line;
        if (!striking && strikeStart < 0 &&
            line.find("NPC Sentry: attack state 31 -> 32") != std::string::npos) {
            striking = true;
            strikeStart = lastTime;
        } else if (striking && line.find("Character Sentry: a striking zone meets Hero on their poses") !=
                                   std::string::npos) {
            if (!met) metTime = lastTime;
            met = true;
        } else if (striking && line.find("NPC Sentry: attack state 32 -> ") != std::string::npos) {
            striking = false;
            strikeEnd = lastTime;
        }
    }
    EXPECT_FALSE(run.LogHas("its animation plays for 0 s")) << JoinLines(run.LogLines("Blow "));
    ASSERT_GT(strikeStart, 0.0f);
    EXPECT_GT(strikeEnd - strikeStart, 0.5f) << strikeStart << " to " << strikeEnd;
    ASSERT_TRUE(met) << JoinLines(run.LogLines("Character Sentry"));
    EXPECT_NE(heroAfterHit.find("Hero HMOV: state Stand -> PlayToEnd"), std::string::npos) << heroAfterHit;
    EXPECT_GT(reactionClipTime, metTime) << JoinLines(run.LogLines("NPC run: t 1"));
    EXPECT_LT(reactionClipTime, metTime + 0.5f) << metTime;
    // His life: the blow's 10 points of kind 3 are minor damage to his life system, pooled and decaying (as
    // the Door's hits), so his life ratio stays whole.
    for (const std::string& line : run.LogLines("NPC run: t "))
        EXPECT_NE(line.find(" life 100 "), std::string::npos) << line;
}

// Which exit sends him out of his fight is logged. As shipped he stays in it until his first blow; given no
// time to fight (an Attack_Duration of 0) he leaves it on its first frame every time and never strikes.
TEST(GameRunNpcMelee, TheExitThatSendsTheSentryOutOfHisFightIsLogged) {
    const std::string duration =
        R"({"name": "Attack_Duration", "type": "RandomRange", "children": [{"name": "MinValue", "type": "FLOAT", )"
        R"("value": 30.0}, {"name": "MaxValue", "type": "FLOAT", "value": 30.0}]})";
    const std::string noTime =
        R"({"name": "Attack_Duration", "type": "RandomRange", "children": [{"name": "MinValue", "type": "FLOAT", )"
        R"("value": 0.0}, {"name": "MaxValue", "type": "FLOAT", "value": 0.0}]})";
    struct Case {
        const char* name;
        std::string from, to;
        const char* exit;  // nullptr: he strikes before any exit
    };
    const Case cases[] = {
        {"as shipped", "", "", nullptr},
        {"no time to fight", duration, noTime, "NPC Sentry: fight left: attack time over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder;
        RunOptions options = PrepareStruckHero(folder);
        std::string manifest = GameFolder::DemoBankManifest();
        if (!c.from.empty()) {
            ASSERT_NE(manifest.find(c.from), std::string::npos);
            manifest = ReplaceOnce(manifest, c.from, c.to);
        }
        ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        options.signalOnLog = c.exit ? "NPC run: t 16" : "NPC Sentry: attack state 32 -> ";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        if (!c.exit) {
            EXPECT_TRUE(
                run.LogHasInOrder({"NPC Sentry: attack state 30 -> 31", "NPC Sentry: attack state 31 -> 32"}))
                << JoinLines(run.LogLines("NPC Sentry: "));
            EXPECT_FALSE(run.LogHas("NPC Sentry: fight left: ")) << JoinLines(run.LogLines("NPC Sentry: "));
            continue;
        }
        EXPECT_TRUE(run.LogHasInOrder(
            {"NPC Sentry: attack state 30 -> 31", c.exit, "NPC Sentry: attack state 31 -> 30"}))
            << JoinLines(run.LogLines("NPC Sentry: "));
        EXPECT_FALSE(run.LogHas("NPC Sentry: attack state 31 -> 32"))
            << JoinLines(run.LogLines("NPC Sentry: "));
        EXPECT_FALSE(run.LogHas("a striking zone meets Hero"));
    }
}

// The struck hero kicks back: once the Sentry first strikes, the left mouse button is pressed a few frames
// apart until the Sentry dies.
RunOptions PrepareKickingHero(GameFolder& folder) {
    RunOptions options = PrepareStruckHero(folder);
    // Every frame from 12 s: whether the Sentry is alive. The run is watched until 4.5 s after his death
    // (at most until 60 s), wherever his waits and combo draws put it: both frame logs end there.
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_NpcRunEnd = 60.0
g_KickRun = LuaThread()
g_KickRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 12.0) do
    ThreadIdle()
  end
  local sentry = DebugGetEntity("Sentry")
  local dead = false
  while GetInGameAbsoluteTime() < g_NpcRunEnd do
    local alive = sentry:IsAlive()
    if not alive and not dead then
      dead = true
      g_NpcRunEnd = GetInGameAbsoluteTime() + 4.5
    end
    DebugPrint("Kick run: t ", GetInGameAbsoluteTime(), " sentry alive ", alive and 1 or 0)
    ThreadIdle()
  end
end)
g_KickRun:Start()
)");
    // From his first strike, a press every quarter of a second for 24 s (a wait for a text already logged is
    // a frame without keys): a press while he stands kicks, one while he is struck or kicking is lost.
    options.keys = "W*30 ?NPC_Sentry:_attack_state_31_->_32";
    for (int i = 0; i < 96; ++i)
        options.keys += " MouseLeft ?Hero ?Hero ?Hero ?Hero";
    return options;
}

// The hero's kicks take the Sentry's life: his 30 points go in two kicks of 15 (kind 3, hit type 2), each
// asking his "KnockOut" block for its malus ("default", every hit), and the second empties his life and
// kills him with the death of a hit of type 2 (kind 7). Dead, he strikes no more: after his death the hero
// is never struck again nor staggers, and the Sentry stands where he died.
TEST(GameRunNpcMelee, TheHerosKicksTakeTheSentrysLifeAndDeadHeStrikesNoMore) {
    GameFolder folder;
    const GameRun run = folder.Run(PrepareKickingHero(folder));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // Two kicks land, one a kick: each takes 15 of his 30 points and finds his malus; the second kills him
    // with the death of hit type 2, and takes him out of the hero's fight, where he was the only attacker.
    EXPECT_EQ(run.LogLines("Hero kick: reaches Sentry, damage 15.0 hit type 2").size(), 2u)
        << JoinLines(run.LogLines("Hero kick"));
    EXPECT_EQ(run.LogLines("NPC Sentry: hit level ").size(), 2u)
        << JoinLines(run.LogLines("NPC Sentry: hit"));
    EXPECT_TRUE(
        run.LogHasInOrder({"NPC Sentry: hit level 3 damage 15.0 life 15.0 malus default",
                           "NPC Sentry: hit level 3 damage 15.0 life 0.0 malus default",
                           "NPC Sentry: dies (kind 7)", "NPC Sentry: out of Hero's fight, 0 attackers left"}))
        << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_EQ(run.LogLines("NPC Sentry: dies").size(), 1u);
    // He held the one entry of the hero's fight lock from the start of his attack, and his death gives it
    // back: the lock holds one creature fewer.
    EXPECT_TRUE(
        run.LogHasInOrder({"NPC Sentry: joins the hero's fight lock, place 0 of 1",
                           "NPC Sentry: dies (kind 7)", "NPC Sentry: leaves the hero's fight lock, 0 left"}))
        << JoinLines(run.LogLines("fight lock"));
    EXPECT_EQ(run.LogLines("NPC Sentry: joins the hero's fight lock").size(), 1u)
        << JoinLines(run.LogLines("fight lock"));
    // The frames: game time, the Sentry alive or not, the hero's clip. Before his death his blows stagger
    // the hero (his 1 s heavy-hit clip); from it on, his life is over, his arm never meets the hero again and
    // the hero never leaves his stand for a hit reaction.
    float t = 0, deathTime = -1, lastTime = 0;
    int alive = -1, aliveAfterDeath = 0, deadFrames = 0, struckClips = 0;
    bool metAfterDeath = false, staggerAfterDeath = false;
    for (const std::string& line : run.log) {
        const size_t npcRun = line.find("NPC run: t ");
        const size_t kickRun = line.find("Kick run: t ");
        float clip = 0;
        if (npcRun != std::string::npos && std::sscanf(line.c_str() + npcRun + 11, "%f", &t) == 1) {
            lastTime = t;
            const size_t at = line.find(" clip ");
            if (at != std::string::npos && std::sscanf(line.c_str() + at + 6, "%f", &clip) == 1 &&
                std::fabs(clip - 1.0f) < 1e-3f) {
                if (deathTime < 0) ++struckClips;
            }
        } else if (kickRun != std::string::npos &&
                   std::sscanf(line.c_str() + kickRun + 12, "%f sentry alive %d", &t, &alive) == 2) {
            if (deathTime >= 0 && t > deathTime) {
                if (alive) ++aliveAfterDeath;
                ++deadFrames;
            }
        } else if (line.find("NPC Sentry: dies (kind 7)") != std::string::npos) {
            deathTime = lastTime;
        } else if (deathTime >= 0 && line.find("a striking zone meets Hero") != std::string::npos) {
            metAfterDeath = true;
        } else if (deathTime >= 0 && line.find("Hero HMOV: state Stand -> PlayToEnd") != std::string::npos) {
            staggerAfterDeath = true;
        }
    }
    ASSERT_GT(deathTime, 0.0f) << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_GT(struckClips, 0) << "the Sentry's blows stagger him before";
    EXPECT_GT(lastTime - deathTime, 4.0f) << "four seconds of the fight after his death are watched";
    EXPECT_GT(deadFrames, 60);
    EXPECT_EQ(aliveAfterDeath, 0) << "his life is over";
    EXPECT_FALSE(metAfterDeath) << JoinLines(run.LogLines("meets Hero"));
    EXPECT_FALSE(staggerAfterDeath) << JoinLines(run.LogLines("Hero HMOV"));
}

// Each kick that lands sprays the Sentry's blood from where the foot met him, along its push: for a sixth
// of a second eight drops a frame (2 x 120 a second) fly off under gravity; about three in ten land on the
// ground around the hero's feet and leave a dark red splash there, the rest fall through the world and end
// after a second, and every drop is back in the pool soon after the kicks.
TEST(GameRunNpcMelee, TheKickedSentrysBloodLandsAsDecalsAroundTheHerosFeet) {
    GameFolder folder;
    RunOptions options = PrepareKickingHero(folder);
    folder.SetIni("Debug", "LogNpcDrops", "1");
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    ASSERT_EQ(run.LogLines("NPC Sentry: hit level ").size(), 2u)
        << JoinLines(run.LogLines("NPC Sentry: hit"));
    // Where the hero's feet were at the first kick that landed: he kicks standing, on flat ground.
    float heroX = 0, heroY = 0, heroZ = 0;
    const std::vector<std::string> kicks = run.LogLines("Hero kick: reaches Sentry");
    ASSERT_FALSE(kicks.empty());
    const size_t heroAt = kicks[0].find("hero at (");
    ASSERT_NE(heroAt, std::string::npos) << kicks[0];
    ASSERT_EQ(std::sscanf(kicks[0].c_str() + heroAt + 9, "%f, %f, %f", &heroX, &heroY, &heroZ), 3)
        << kicks[0];
    int decals = 0, onTerrain = 0, far = 0;
    float t = 0, firstHit = -1, lastDecal = -1, emptied = -1;
    for (const std::string& line : run.log) {
        const size_t npcRun = line.find("NPC run: t ");
        const size_t kickRun = line.find("Kick run: t ");
        if (npcRun != std::string::npos) std::sscanf(line.c_str() + npcRun + 11, "%f", &t);
        if (kickRun != std::string::npos) std::sscanf(line.c_str() + kickRun + 12, "%f", &t);
        if (firstHit < 0 && line.find("NPC Sentry: hit level ") != std::string::npos) firstHit = t;
        int type = 0;
        float x = 0, y = 0, z = 0;
        const size_t at = line.find("NPC drop decal ");
        // The Sentry's drops: the Marksman bleeds from the demo's blows on him before the first kick.
        if (at != std::string::npos && firstHit >= 0 &&
            std::sscanf(line.c_str() + at + 15, "%d at (%f, %f, %f)", &type, &x, &y, &z) == 4) {
            EXPECT_EQ(type, 1) << line << ": the splash was placed";
            ++decals;
            lastDecal = t;
            if (std::hypot(x - heroX, z - heroZ) > 3.0f) ++far;
            if (std::fabs(y - heroY) < 0.1f) ++onTerrain;  // the ground he stands on
        }
        if (firstHit >= 0 && emptied < 0 && line.find("NPC drops: 0 in use") != std::string::npos)
            emptied = t;
    }
    ASSERT_GT(firstHit, 0.0f);
    EXPECT_GT(decals, 0) << JoinLines(run.LogLines("NPC drop"));
    EXPECT_GT(onTerrain, 0) << kicks[0] << "\n" << JoinLines(run.LogLines("NPC drop decal"));
    EXPECT_EQ(far, 0) << JoinLines(run.LogLines("NPC drop decal"));
    ASSERT_GT(emptied, 0.0f) << JoinLines(run.LogLines("NPC drops"));
    EXPECT_LE(emptied - firstHit, 2.5f) << "the first kick's drops are all back within 2.5 s";
    EXPECT_LE(lastDecal - firstHit, 10.0f);
}

// The start camera looks at the fight from its side, some 5 m off and 1 m above the hero's waist.
std::string WithTheStartCameraOnTheFight(std::string manifest) {
    return WithTheStartCameraAt(std::move(manifest), "[-0.0826252, 0.2411206, -0.0206078, 0.9667519]",
                                "[84.2, 1.4, 28.55, 1.0]");
}

// The hero's pixels (light grey, his skin) in a box of a kept frame.
size_t HeroPixels(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    return GreyFigurePixels(image, x0, x1, y0, y1, 150);
}

// The struck hero's run drawn as a player sees it on the OpenGL device (20 frames a second, stepped clock,
// 640 x 360) through the start camera moved onto the fight; the frames asked for are kept in `shot`. With
// `invincible` ([Cheat] HeroInvincible) the Sentry's blow meets him but he declines the hit: the same
// fight, the same frames, without his reaction.
struct FightShots {
    GameRun run;
    std::map<int, Image> shot;
};
void DrawTheFight(bool invincible, const std::vector<int>& frames, int last, FightShots& out,
                  bool kicking = false) {
    GameFolder folder;
    RunOptions options = kicking ? PrepareKickingHero(folder) : PrepareStruckHero(folder);
    if (kicking) folder.SetIni("Debug", "LogNpcDrops", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    if (invincible) folder.SetIni("Cheat", "HeroInvincible", "1");
    ASSERT_EQ(folder.BuildBank(WithTheStartCameraOnTheFight(GameFolder::DemoBankManifest()), "zorva.bnk"), 0);
    std::string list;
    for (int f : frames)
        list += (list.empty() ? "" : ",") + std::to_string(f);
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "fight.png").string(), "--frame=" + std::to_string(last),
                    "--also=" + list, kDrawNearKeptFrames};
    options.signal = 0;
    options.signalOnLog.clear();
    options.timeout = std::chrono::milliseconds(900000);
    out.run = folder.Run(options);
    ASSERT_FALSE(out.run.timedOut) << out.run.Describe();
    const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS");
    for (int f : frames) {
        const std::string name = "fight-" + std::to_string(f) + ".png";
        std::string error;
        ASSERT_TRUE(ReadPng((folder / name).string(), &out.shot[f], &error)) << error << "\n"
                                                                             << out.run.Describe();
        if (keep && *keep) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(folder / name,
                                       std::filesystem::path(keep) / ((kicking      ? "kicked-"
                                                                       : invincible ? "declined-"
                                                                                    : "struck-") +
                                                                      name),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

// What a player sees of the Sentry's blood (OpenGL, the start camera on the fight): before the hero's first
// kick lands the ground about the two is bare; from a few frames after it dark red splashes lie there and
// stay, more after the second kick.
TEST(GameRunNpcMelee, TheKickedSentrysBloodIsSeenOnTheGround) {
    std::vector<int> frames;
    for (int f = 260; f <= 460; f += 20)
        frames.push_back(f);
    FightShots kicked;
    DrawTheFight(false, frames, 462, kicked, true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(kicked.run.LogLines("Hero kick: reaches Sentry").size(), 2u);
    // The splashes' dark red on the ground, the lower half of the picture (the figures are grey, the grass
    // green and brown).
    const auto bloodPixels = [](const Image& image) {
        size_t n = 0;
        for (uint32_t y = 180; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint32_t px = image.At(x, y);
                const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
                if (r >= 140 && g <= 70 && b <= 70) ++n;
            }
        return n;
    };
    std::string seen;
    int firstBlood = -1;
    size_t most = 0;
    for (int f : frames) {
        const size_t n = bloodPixels(kicked.shot[f]);
        seen += std::to_string(f) + ": " + std::to_string(n) + "\n";
        if (firstBlood < 0 && n >= 300) firstBlood = f;
        if (firstBlood >= 0) {
            EXPECT_GE(n, 150u) << "frame " << f << ": the splashes stay on the ground";
        }
        most = std::max(most, n);
    }
    EXPECT_LT(bloodPixels(kicked.shot[frames.front()]), 20u) << "bare ground before the kicks\n" << seen;
    EXPECT_GT(firstBlood, frames.front()) << seen;
    EXPECT_GE(most, 300u) << seen;
}

// What a player sees of the blow: the hero (on the picture's right, facing the Sentry on its left) takes
// each of the Sentry's blows with his heavy-hit stagger, his trunk bent back, his arms thrown up and a leg
// stepped back: his head goes where none of him is while he stands or plays his stand loop, behind his
// back at head height. Where he declines the hits ([Cheat] HeroInvincible), the same blows meet him and his
// head never goes there. Two seconds of the fight are kept, every other frame, in each run (the frame of the
// first blow differs by some frames between runs: the frames of the load before play).
TEST(GameRunNpcMelee, TheStruckHeroIsSeenStaggeringBack) {
    std::vector<int> frames;
    for (int f = 270; f <= 360; f += 2)
        frames.push_back(f);
    FightShots struck, declined;
    DrawTheFight(false, frames, 362, struck);
    if (HasFatalFailure()) return;
    DrawTheFight(true, frames, 362, declined);
    if (HasFatalFailure()) return;
    const auto headBack = [](const Image& image) { return HeroPixels(image, 370, 392, 100, 135); };
    size_t bentBack = 0, upright = 0;
    std::string seen;
    for (int f : frames) {
        const size_t struckHead = headBack(struck.shot[f]), declinedHead = headBack(declined.shot[f]);
        seen += std::to_string(f) + ": " + std::to_string(struckHead) + " / " + std::to_string(declinedHead) +
                "\n";
        if (struckHead >= 300) ++bentBack;
        if (struckHead < 30) ++upright;
        EXPECT_LT(declinedHead, 250u) << "frame " << f << ": declining the hit, he does not stagger";
    }
    EXPECT_GE(bentBack, 2u) << "frame: struck / declined\n" << seen;
    EXPECT_GE(upright, 10u) << "he stands again between the blows\n" << seen;
    for (const GameRun* run : {&struck.run, &declined.run}) {
        EXPECT_TRUE(run->LogHas("Character Sentry: a striking zone meets Hero on their poses"))
            << JoinLines(run->LogLines("Character Sentry"));
        EXPECT_FALSE(run->LogHas("ERROR")) << JoinLines(run->LogLines("ERROR"));
    }
    EXPECT_TRUE(struck.run.LogHas("Hero HMOV: state Stand -> PlayToEnd"));
    EXPECT_FALSE(declined.run.LogHas("Hero HMOV: state Stand -> PlayToEnd"));
    EXPECT_TRUE(declined.run.LogHas("Invincible"));
}

// The hero stands 8.5 m south-south-west of the Sentry, facing him (69 degrees left of the world's +x). The
// Sentry's attack takes the one place of the hero's fight lock, the place before the hero (his heading
// snapped down to the 30 degree grid): he comes to stand in front of the hero, not on the world's +x side
// of him, and strikes him there, face to face.
// The game time of the Sentry's first sighting of the hero; -1 when none.
float TimeOfSighting(const GameRun& run) {
    const std::vector<std::string> seen = run.LogLines("NPC Sentry: sees Hero at ");
    float d = -1, t = -1;
    if (!seen.empty()) std::sscanf(seen[0].c_str() + seen[0].find(" at ") + 4, "%f m (t %f)", &d, &t);
    return t;
}

TEST(GameRunNpcMelee, TheSentryTakesThePlaceInFrontOfTheHeroAndStrikesHimThere) {
    GameFolder folder;
    RunOptions options = PrepareStruckHero(folder);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_LockRun = LuaThread()
g_LockRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.6) do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  local sentry = DebugGetEntity("Sentry")
  gHeroTeleportTo(88, -28, 0)
  hero:LookAt(sentry)
  while GetInGameAbsoluteTime() < 25.0 do
    DebugPrint("Lock run: t ", GetInGameAbsoluteTime(), " angle ", hero:GetAngleTo(sentry), " d ",
               hero:DistanceTo(sentry), " facing ", hero:GetAngleTo(91, -36, 0), " turned ",
               sentry:GetAngleTo(hero))
    ThreadIdle()
  end
end)
g_LockRun:Start()
)");
    options.keys = "?Hero";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHasInOrder({"NPC Sentry: attack NPAM (cost ",
                                   "NPC Sentry: joins the hero's fight lock, place 0 of 1",
                                   "NPC Sentry: attack state 30 -> 31", "NPC Sentry: attack state 31 -> 32"}))
        << JoinLines(run.LogLines("NPC Sentry"));
    // The last frame before his first strike: the hero still faces the Sentry's post, and the Sentry stands
    // within a metre and a half before him, within 30 degrees of his facing (on the world's +x side of him
    // he would stand 69 degrees off it), and turned to him.
    float t = 0, angle = 0, d = 0, facing = 0, turned = 0;
    bool seen = false, struck = false;
    float lastAngle = 0, lastD = 0, lastFacing = 0, lastTurned = 0;
    // He first stands some 45 degrees off the hero; the first frame he faces him (within 5 degrees).
    float firstD = -1, firstTurned = 0, facedAt = -1, facedD = -1;
    for (const std::string& line : run.log) {
        if (line.find("NPC Sentry: attack state 31 -> 32") != std::string::npos) {
            struck = true;
            break;
        }
        const size_t at = line.find("Lock run: t ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at + 12, "%f angle %f d %f facing %f turned %f", &t, &angle, &d,
                        &facing, &turned) == 5) {
            if (!seen) firstD = d, firstTurned = turned;
            if (facedAt < 0 && std::fabs(turned) < 5.0f) facedAt = t, facedD = d;
            seen = true;
            lastAngle = angle, lastD = d, lastFacing = facing, lastTurned = turned;
        }
    }
    ASSERT_TRUE(seen && struck) << JoinLines(run.LogLines("NPC Sentry: attack")) << run.Describe()
                                << JoinLines(run.LogLines("rror")) << JoinLines(run.LogLines("NPC run"));
    EXPECT_LT(std::fabs(lastFacing), 5.0f) << "the hero stays turned to the Sentry's post";
    EXPECT_LT(std::fabs(lastAngle), 30.0f) << lastAngle;
    EXPECT_LT(lastD, 1.5f) << lastD;
    EXPECT_LT(std::fabs(lastTurned), 10.0f) << "he strikes facing the hero";
    // Having seen him, he turns to him standing at his post before he sets off (a walk's turn would face
    // him only metres on), within two seconds of the sighting.
    EXPECT_GT(std::fabs(firstTurned), 30.0f) << firstTurned;
    const float sightedAt = TimeOfSighting(run);
    ASSERT_GT(facedAt, 0.0f);
    EXPECT_NEAR(facedD, firstD, 0.05f) << "faced him at " << facedAt << " s, " << facedD << " m off";
    EXPECT_LT(facedAt, sightedAt + 2.0f) << facedAt;
    EXPECT_TRUE(run.LogHas("Character Sentry: a striking zone meets Hero on their poses"))
        << JoinLines(run.LogLines("Character Sentry"));
}

}  // namespace npc_melee
}  // namespace
}  // namespace zorva::test
