// The demo's fight blocks in the real program, in the demo chapter at its fixed 20 frames a second: the
// hero, placed at NpcStart, walks up to the Sentry, who chooses him for his target and, once his attack has
// been engaged for 0.5 s, switches into his fighting walk (configuration 1, mood 0); at 6 s the Marksman,
// far from the hero, takes four blows of 10 points that leave him 10 of his 50, walks wounded
// (configuration 6) and gets 5 points back every 2 s until, at 25, he walks as before. What a player
// sees: the Sentry coming up to the hero, and the Marksman's life coming back (his life ratio).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_reactions {

using namespace std::chrono_literals;

GameRun RunReactions(GameFolder& folder) {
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
  local sentry = DebugGetEntity("Sentry")
  local marksman = DebugGetEntity("Marksman")
  local rested = false
  while GetInGameAbsoluteTime() < 17 do
    if not rested and GetInGameAbsoluteTime() >= 8.5 then
      DebugPrint("NPC run: rest over")
      rested = true
    end
    DebugPrint("NPC run: t ", GetInGameAbsoluteTime(), " d ", sentry:DistanceTo(DebugGetEntity("Hero")),
               " life ", marksman:GetLifeRatio())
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

const GameRun& Shared() {
    return SharedGameRun(
               "npc_reactions", [](GameFolder&) {}, &RunReactions)
        .run;
}

struct Frame {
    float t = -1, d = 0, life = 0;
};

Frame ReadFrame(const std::string& line) {
    Frame f;
    const size_t at = line.find("NPC run: t ");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at + 11, "%f d %f life %f", &f.t, &f.d, &f.life) != 3)
        f.t = -1;
    return f;
}

// The first frame line after the first line holding `text` (t -1 when none).
Frame FrameAfter(const GameRun& run, const std::string& text) {
    bool found = false;
    for (const std::string& line : run.log) {
        if (!found && line.find(text) != std::string::npos) {
            found = true;
            continue;
        }
        if (!found) continue;
        const Frame f = ReadFrame(line);
        if (f.t >= 0) return f;
    }
    return Frame{};
}

TEST(GameRunNpcReactions, TheSentryTargetsTheHeroAndSwitchesHisWalkHalfASecondIntoHisAttack) {
    const GameRun& run = Shared();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> targets = run.LogLines("NPC Sentry: target ");
    ASSERT_FALSE(targets.empty()) << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_NE(targets[0].find("NPC Sentry: target Hero (score "), std::string::npos) << targets[0];
    EXPECT_TRUE(run.LogHasInOrder({"NPC Sentry: target Hero (score ", "NPC Sentry: attack NPAM (cost "}))
        << JoinLines(run.LogLines("NPC Sentry"));
    // Engaged when the attack first fights; the switch needs 0.5 s of it (a frame later, when it latches).
    const Frame engaged = FrameAfter(run, "NPC Sentry: attack state 30 -> 31");
    const Frame pushed = FrameAfter(run, "NPC Sentry: config 1 pushed");
    ASSERT_GE(engaged.t, 0.0f) << JoinLines(run.LogLines("NPC Sentry"));
    ASSERT_GE(pushed.t, 0.0f) << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_NEAR(pushed.t - engaged.t, 0.55f, 0.06f) << JoinLines(run.LogLines("NPC Sentry"));
    const std::vector<std::string> push = run.LogLines("NPC Sentry: config 1 pushed");
    EXPECT_NE(push[0].find(", mood 0"), std::string::npos) << push[0];
    EXPECT_EQ(push.size(), 1u) << "switched once: the block has no way back";
    // Switched, he walks on up to the hero.
    bool close = false;
    for (const std::string& line : run.log) {
        const Frame f = ReadFrame(line);
        if (f.t > pushed.t) close = close || f.d < 1.7f;
    }
    EXPECT_TRUE(close) << "he comes within reach of the hero";
}

TEST(GameRunNpcReactions, TheMarksmanWalksWoundedAndGetsHisLifeBackFivePointsEveryTwoSeconds) {
    const GameRun& run = Shared();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Demo thread: the Marksman takes four blows",
                                   "NPC Marksman: wounded 1 (life 10.0)", "NPC Marksman: config 6 pushed",
                                   "NPC Marksman: wounded life 15.0", "NPC Marksman: wounded life 20.0",
                                   "NPC Marksman: wounded life 25.0", "NPC Marksman: wounded 0 (life 25.0)",
                                   "NPC Marksman: config 6 popped"}))
        << JoinLines(run.LogLines("NPC Marksman"));
    const Frame hurt = FrameAfter(run, "NPC Marksman: wounded 1");
    const Frame fifteen = FrameAfter(run, "NPC Marksman: wounded life 15.0");
    const Frame twenty = FrameAfter(run, "NPC Marksman: wounded life 20.0");
    const Frame healed = FrameAfter(run, "NPC Marksman: wounded 0");
    ASSERT_GE(healed.t, 0.0f) << JoinLines(run.LogLines("NPC Marksman"));
    EXPECT_NEAR(hurt.t, 6.0f, 0.15f);
    EXPECT_NEAR(fifteen.t - hurt.t, 2.05f, 0.06f);
    EXPECT_NEAR(twenty.t - fifteen.t, 2.05f, 0.06f);
    EXPECT_NEAR(healed.t - twenty.t, 2.1f, 0.11f);
    // His life as the game tells it: a fifth, then half of it back.
    EXPECT_NEAR(hurt.life, 0.2f, 0.01f);
    EXPECT_NEAR(healed.life, 0.5f, 0.01f);
    EXPECT_EQ(run.LogLines("NPC Marksman: wounded 1").size(), 1u);
}

// The layout table with the Sentry standing at (6, 0, 4), beside the demo's crate, with no attack and no
// sight, and hearing he walks to what he hears at 1.5 m/s for at most 10 s ("AudioStimuliInspection"
// Flags 2).
std::string WithAnInvestigatingSentry() {
    std::string layout = ReadFile((Build().sourceDir / "content" / "layout" / "demo_layout.json").string());
    const size_t sentry = layout.find("{\"name\": \"Sentry\"");
    if (sentry == std::string::npos) return "";
    auto replaceAfter = [&](const std::string& from, const std::string& to) {
        const size_t at = layout.find(from, sentry);
        if (at == std::string::npos) return false;
        layout.replace(at, from.size(), to);
        return true;
    };
    const std::string sight =
        "{\"name\": \"VisualStimuliPerception\", \"type\": \"NpcModule\", \"children\": [{\"name\": \"if\", "
        "\"type\": \"SINT32\", \"value\": 1}";
    const std::string hearing =
        "{\"name\": \"AudioStimuliInspection\", \"type\": \"NpcModule\", \"children\": [{\"name\": \"if\", "
        "\"type\": \"SINT32\", \"value\": 1}";
    const std::string values =
        ", {\"name\": \"then\", \"type\": \"NpcModuleValues\", \"children\": [{\"name\": \"Flags\", "
        "\"type\": "
        "\"UINT32\", \"value\": 2}, {\"name\": \"SpeedToReach\", \"type\": \"FLOAT\", \"value\": 1.5}, "
        "{\"name\": \"MaximumDuration\", \"type\": \"FLOAT\", \"value\": 10.0}]}";
    const bool ok = replaceAfter("\"position\": [91, 0, 36]", "\"position\": [6, 0, 4]") &&
                    replaceAfter(", \"0x4248560000000CC5\"]", "]") &&
                    replaceAfter(sight, sight.substr(0, sight.size() - 2) + "2}") &&
                    replaceAfter(hearing, hearing + values);
    return ok ? layout : "";
}

struct Point {
    float x = 0, y = 0, z = 0;
};

// The demo chapter at a fixed rate on `layout`'s bank, without its start teleport: 5.5 s in, the hero is
// put at (x, z) (a script's point, Z up) facing `lookAt`, `keys` are pressed from then on; the run ends at
// 20 s. An empty log: the bank was not built.
GameRun RunWithTheHeroPlaced(GameFolder& folder, const std::string& layout, const char* x, const char* z,
                             const char* lookAt, const char* keys) {
    if (folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout) != 0) return {};
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo += std::string(R"(
g_NpcRun = LuaThread()
g_NpcRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  gHeroTeleportTo()") +
            x + ", " + z + R"(, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity(")" +
            lookAt + R"("))
  DebugPrint("NPC run: placed")
  while GetInGameAbsoluteTime() < 20 do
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
    options.keys = keys;
    options.keysAfter = "NPC run: placed";
    return folder.Run(options);
}

TEST(GameRunNpcReactions, ASentryWithoutAttacksHearsTheHeroAndWalksToWhereHeHeardHim) {
    GameFolder folder;
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    const std::string layout = WithAnInvestigatingSentry();
    ASSERT_FALSE(layout.empty());
    // 1.2 m before the crate, facing it; E takes it, then he walks on with it past the crate's place.
    const GameRun run = RunWithTheHeroPlaced(folder, layout, "1.0", "-2.0", "Crate", "E K*20 W*60");
    ASSERT_FALSE(run.log.empty()) << "the bank was not built";
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::string npc = JoinLines(run.LogLines("NPC Sentry"));
    ASSERT_FALSE(run.LogLines("NPC Sentry: hears Hero").empty()) << npc;
    EXPECT_TRUE(run.LogLines("NPC Sentry: attack").empty()) << npc;
    // He walks on the floor all along (up to the rim of the ground near the Door): never taken for falling.
    // Where he stops, the hero walking on with the crate may shove him: the projection module's state 18
    // then is a hit reaction, no fall (whether the crate meets him turns on a centimetre of his stop).
    for (const std::string& line : run.LogLines("NPC Sentry: state ")) {
        if (line.find("(module NPPR)") != std::string::npos) continue;
        EXPECT_EQ(line.find("-> 18 "), std::string::npos) << npc;
    }
    // The hero's investigation: dispatch (2), the walk (4), its end (6), and back to the entry state.
    std::vector<std::string> lines;
    for (const std::string& line : run.log)
        if (line.find("NPC Sentry: ") != std::string::npos) lines.push_back(line);
    size_t begin = 0;
    while (begin < lines.size() && lines[begin].find("investigates Hero at (") == std::string::npos)
        ++begin;
    ASSERT_LT(begin, lines.size()) << npc;
    const std::vector<std::string> expected = {"(state 2)",    "state 2 -> 4 (module NPSD)",
                                               "(state 4)",    "stops investigating at (",
                                               "state 4 -> 6", "state 6 -> 0"};
    size_t next = 0;
    Point heard, stood;
    for (size_t i = begin; i < lines.size() && next < expected.size(); ++i) {
        if (lines[i].find(expected[next]) == std::string::npos) continue;
        const size_t open = lines[i].find('(');
        if (next == 0) std::sscanf(lines[i].c_str() + open, "(%f, %f, %f)", &heard.x, &heard.y, &heard.z);
        if (next == 3) std::sscanf(lines[i].c_str() + open, "(%f, %f, %f)", &stood.x, &stood.y, &stood.z);
        ++next;
    }
    ASSERT_EQ(next, expected.size()) << npc;
    // He heard the hero by the crate, some 5 m from where he stood, and walked there.
    EXPECT_NEAR(heard.x, 1.0f, 1.0f) << npc;
    const float walked = std::hypot(stood.x - 6.0f, stood.z - 4.0f);
    EXPECT_GT(walked, 3.0f) << npc;
    EXPECT_LT(std::hypot(stood.x - heard.x, stood.z - heard.z), 1.5f) << npc;
}

// The spray is heard: the same Sentry, standing 5 m behind the hero at the demo's spray can, off to his
// left; the hero takes the can and sprays for three seconds. The hiss of the gas (his spraying, and its hit
// where the gas meets the ground) is his audio action, which the Sentry hears and walks to. Before the
// spraying he hears nothing of him.
TEST(GameRunNpcReactions, ASentryBehindTheHeroHearsHisSprayAndWalksToWhereHeHeardIt) {
    constexpr float kSentryX = 38.6f, kSentryZ = 0.6f;
    GameFolder folder;
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    folder.SetIni("Debug", "LogHeroStates", "1");
    std::string layout = WithAnInvestigatingSentry();
    const std::string at = "\"position\": [6, 0, 4]";
    const size_t sentry = layout.find(at);
    ASSERT_NE(sentry, std::string::npos);
    layout.replace(sentry, at.size(), "\"position\": [38.6, 0, 0.6]");
    // 0.6 m before the can, facing it.
    const GameRun run =
        RunWithTheHeroPlaced(folder, layout, "42.6", "-3.6", "DemoSpray", "K*10 E K*30 MouseLeft*58");
    ASSERT_FALSE(run.log.empty()) << "the bank was not built";
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    std::string trace;
    for (const std::string& line : run.log)
        for (const char* part : {"NPC Sentry: ", "HLSP", "Hero: audio action", "NPC run"})
            if (line.find(part) != std::string::npos) {
                trace += line + "\n";
                break;
            }

    // The spraying sounds, and the Sentry hears the hero only once it does.
    EXPECT_TRUE(run.LogHasInOrder({"Hero hand HLSP: state 2 -> 14", "Hero: audio action 26 sounds to 5.0 m"}))
        << trace;
    EXPECT_TRUE(run.LogHasInOrder({"Hero hand HLSP: state 2 -> 14", "NPC Sentry: hears Hero"})) << trace;
    EXPECT_FALSE(run.LogHasInOrder({"NPC Sentry: hears Hero", "Hero hand HLSP: state 2 -> 14"})) << trace;
    EXPECT_TRUE(run.LogLines("NPC Sentry: attack").empty()) << trace;

    // He walks from where he stood to where he heard the hero, by the can.
    const std::vector<std::string> heard = run.LogLines("NPC Sentry: investigates Hero at (");
    ASSERT_FALSE(heard.empty()) << trace;
    Point from, stood;
    ASSERT_EQ(
        std::sscanf(heard[0].c_str() + heard[0].find("at ("), "at (%f, %f, %f)", &from.x, &from.y, &from.z),
        3)
        << heard[0];
    EXPECT_LT(std::hypot(from.x - 42.6f, from.z - 3.6f), 1.0f) << heard[0];
    const std::vector<std::string> stops = run.LogLines("NPC Sentry: stops investigating at (");
    ASSERT_FALSE(stops.empty()) << trace;
    ASSERT_EQ(std::sscanf(stops[0].c_str() + stops[0].find("at ("), "at (%f, %f, %f)", &stood.x, &stood.y,
                          &stood.z),
              3)
        << stops[0];
    EXPECT_GT(std::hypot(stood.x - kSentryX, stood.z - kSentryZ), 3.0f)
        << "he stayed where he stood: " << trace;
    EXPECT_LT(std::hypot(stood.x - from.x, stood.z - from.z), 1.5f) << trace;
}

}  // namespace npc_reactions
}  // namespace
}  // namespace zorva::test
