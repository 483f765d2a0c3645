// The pike hand in the running game: the demo's knife, of the striking tool kind, taken with E goes into
// the hero's right hand, where the pike hand "HSCR" starts on it and stands ready; the use (the left mouse
// button) with nothing in his left hand is the strike: his right hand plays the strike's take, whose track
// opens and closes the strike window, and the strike lasts as long as the take; back to ready, the knife is
// still in his hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The hero stands at
// PickPike, 0.6 m before the knife, and takes it; he is then put 3 m on, away from the Lever, to strike.
// Each frame it logs the knife's distances from his feet, from the point 2 m above them and from the point
// 2 m ahead of them.
constexpr char kStabThread[] = R"(
g_StabThread = LuaThread()
g_StabThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  local pike = DebugGetEntity("DemoPike")
  gHeroTeleportTo(44.3, -2.7, 0)
  DebugPrint("Stab test: start")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(47.3, -2.7, 0)
  DebugPrint("Stab test: held")
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 4 do
    DebugPrint("Stab test: knife " .. (GetInGameAbsoluteTime() - start) .. " " .. pike:DistanceTo(47.3, -2.7, 0) ..
               " " .. pike:DistanceTo(47.3, -2.7, 2) .. " " .. pike:DistanceTo(47.3, -4.7, 0))
    ThreadIdle()
  end
  DebugPrint("Stab test: after " .. tostring(gHeroGetObjectInRightHand() == pike) .. " " ..
             pike:DistanceTo(47.3, -2.7, 0) .. " " .. tostring(pike:IsDisplayed()))
  DebugPrint("Stab test: done")
end)
g_StabThread:Start()
)";

TEST(GameRunHeroPikeStab, TheKnifeInTheRightHandStrikesOnUseAndStaysInHand) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kStabThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Stab test: done";
    options.keys = "E K*40 MouseLeft*3 K*40";
    options.keysAfter = "Stab test: start";
    options.keysUntil = "Stab test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("test:")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The pike hand starts on the knife in his right hand and stands ready; the use strikes and returns.
    EXPECT_TRUE(run.LogHasInOrder({"Inventory: pocket 9 <- DemoPike (slot 4)", "Hero HSCR: state -1 -> 0",
                                   "Hero HSCR: state 1 -> 2", "Hero HSCR: state 2 -> 13",
                                   "Hero HSCR: state 13 -> 2", "Stab test: after"}))
        << JoinLines(run.LogLines("Hero HSCR")) << JoinLines(run.LogLines("test:"));
    // The strike's take, on his right hand's layer, opens and closes the strike window while it plays.
    const long strike = LineOf(run, "Hero HSCR: state 2 -> 13");
    const long opens = LineOf(run, "Track message \"StrikeBegin\"", strike);
    const long closes = LineOf(run, "Track message \"StrikeEnd\"", opens);
    const long ready = LineOf(run, "Hero HSCR: state 13 -> 2", strike);
    ASSERT_GE(strike, 0);
    EXPECT_GE(opens, 0) << JoinLines(run.LogLines("Track message"));
    EXPECT_LT(opens, closes) << JoinLines(run.LogLines("Track message"));
    EXPECT_LT(closes, ready) << JoinLines(run.LogLines("Track message"));
    EXPECT_TRUE(run.LogHas("Track message \"StrikeBegin\" 0.00 sent to Hero, layer 1"));

    // The knife's place, frame by frame, from its three distances: its height above his feet and how far
    // ahead of him it is (he faces the script's -y), with the script's time and the line it was logged at.
    struct Knife {
        long line;
        double time, height, ahead;
    };
    std::vector<Knife> knife;
    const std::vector<std::string> lines = run.LogLines("");
    for (size_t i = 0; i < lines.size(); ++i) {
        double t = 0, feet = 0, above = 0, before = 0;
        const size_t at = lines[i].find("Stab test: knife ");
        if (at != std::string::npos && std::sscanf(lines[i].c_str() + at, "Stab test: knife %lf %lf %lf %lf",
                                                   &t, &feet, &above, &before) == 4)
            knife.push_back({long(i), t, (feet * feet - above * above + 4.0) / 4.0,
                             (feet * feet - before * before + 4.0) / 4.0});
    }
    ASSERT_FALSE(knife.empty());
    const auto firstAfter = [&](long line) {
        for (const Knife& k : knife)
            if (k.line > line) return k;
        return Knife{-1, -1, 0, 0};
    };
    // The strike lasts as long as its take, a second (at 20 frames a second), not the one frame it lasted
    // when his hands played nothing.
    const double began = firstAfter(strike).time, ended = firstAfter(ready).time;
    EXPECT_NEAR(ended - began, 1.0, 0.11) << "the strike lasted " << ended - began << " s";
    // The take thrusts the knife out ahead of him at shoulder height, and the strike window opens there: the
    // blow is armed while the blade is out, not while it hangs at his side.
    const Knife armed = firstAfter(opens);
    EXPECT_GT(armed.ahead, 0.35) << "at " << armed.time << " s the knife is " << armed.ahead << " m ahead";
    EXPECT_GT(armed.height, 1.2) << "at " << armed.time << " s the knife is " << armed.height << " m high";
    // The thrust is a swing no stand makes: within three frames the knife goes more than 0.4 m forward.
    double thrust = 0, standSwing = 0;
    for (size_t i = 3; i < knife.size(); ++i) {
        const double gain = knife[i].ahead - knife[i - 3].ahead;
        if (knife[i - 3].line > strike && knife[i].line < ready) thrust = std::max(thrust, gain);
        if (knife[i - 3].time > 0.5 && knife[i].line < strike) standSwing = std::max(standSwing, gain);
    }
    EXPECT_GT(thrust, 0.4) << "the stand swings it " << standSwing << " m";
    EXPECT_GT(thrust, standSwing + 0.2) << "the stand swings it " << standSwing << " m";
    // While he stands ready his hand follows his stand; the strike's take brings his arm back down to his
    // side, lower than the stand ever takes it.
    double lowestReady = 10, lowestStrike = 10;
    for (const Knife& k : knife) {
        if (k.time > 0.5 && k.line < strike) lowestReady = std::min(lowestReady, k.height);
        if (k.line > strike && k.line < ready) lowestStrike = std::min(lowestStrike, k.height);
    }
    EXPECT_LT(lowestStrike, lowestReady - 0.3) << "ready " << lowestReady << ", striking " << lowestStrike;
    // After the strikes the knife is still in his hand, drawn, up at his hand a metre or so above the
    // ground under his feet.
    const auto after = run.LogLines("Stab test: after ");
    ASSERT_FALSE(after.empty());
    char held[8] = {}, shown[8] = {};
    float fromFeet = -1.0f;
    std::sscanf(after[0].c_str() + after[0].find("after ") + 6, "%7s %f %7s", held, &fromFeet, shown);
    EXPECT_STREQ(held, "true") << after[0];
    EXPECT_STREQ(shown, "true") << after[0];
    EXPECT_GT(fromFeet, 0.6f) << after[0];
    EXPECT_LT(fromFeet, 1.6f) << after[0];
}

}  // namespace
}  // namespace zorva::test
