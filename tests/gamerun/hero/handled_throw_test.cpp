// The hero throws the demo's CarryCrate in the running game: the demo chapter at 20 frames a second with the
// hero's state changes logged and without the level script's move of the hero; a script places him 1.2 m
// before the crate where the shipped demo has it. E takes the crate into the right hand ("HLHC"), a second
// and a half later the use input of the keyboard and mouse scheme (the right mouse button) performs the
// crate handler's throw: its record lets go at 0.4 of its second and launches the crate along its initial
// direction (0, 3, 4) at 4 m/s, turned into the hero's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr float kThrowCrateX = 1.0f, kThrowHeroZ = 2.0f;

// The floats of the first line holding the text, read with the format after the text.
int ReadThrowLine(const GameRun& run, const std::string& text, const char* format, float* out, size_t n = 0) {
    const auto lines = run.LogLines(text);
    if (lines.size() <= n) return 0;
    const std::string& line = lines[n];
    return std::sscanf(line.c_str() + line.find(text) + text.size(), format, &out[0], &out[1], &out[2],
                       &out[3], &out[4], &out[5]);
}

GameRun RunThrow(GameFolder& folder) {
    EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    char script[640];
    std::snprintf(script, sizeof script,
                  "\ng_ThrowThread = LuaThread()\ng_ThrowThread:Create(nil, function()\n"
                  "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n"
                  "    ThreadIdle()\n  end\n"
                  "  gHeroTeleportTo(%.1f, %.1f, 0)\n  DebugPrint(\"Throw test: placed\")\n"
                  "  while GetInGameAbsoluteTime() < 13 do\n    ThreadIdle()\n  end\n"
                  "  DebugPrint(\"Throw test: done\")\nend)\ng_ThrowThread:Start()\n",
                  kThrowCrateX, -kThrowHeroZ);
    demo += script;
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Throw test: done";
    // E, a second and a half of holding, the use input.
    options.keys = "E K*30 MouseRight";
    options.keysAfter = "Throw test: placed";
    return folder.Run(options);
}

// Takes, holds, throws on the use input, lets go with the record's velocity in his frame, and the crate
// lands and rests ahead of where it was let go, on the line he faces.
TEST(GameRunHandledThrow, TheUseInputThrowsTheHeldCrateAhead) {
    GameFolder folder;
    const GameRun run = RunThrow(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Throw test: done")) << run.Describe();
    const std::string hero = JoinLines(run.LogLines("Hero"));
    const std::string handled = JoinLines(run.LogLines("Handled"));
    const long taken = LineOf(run, "Hero HLHC: state -1 -> take");
    ASSERT_GE(taken, 0) << hero;
    const long holds = LineOf(run, "Hero HLHC: state take -> hold");
    ASSERT_GT(holds, taken) << hero;
    const long throws = LineOf(run, "Hero HLHC: state hold -> throw");
    ASSERT_GT(throws, holds) << hero << handled;
    const long ends = LineOf(run, "Hero HLHC: state throw -> -1");
    ASSERT_GT(ends, throws) << hero;
    // His frame: he took the crate standing before it, facing it.
    float take[6] = {};
    ASSERT_EQ(ReadThrowLine(run, "Handled CarryCrate: taken at (", "%f, %f, %f), hero at (%f, %f, %f)", take),
              6)
        << handled;
    float fx = take[0] - take[3], fz = take[2] - take[5];
    const float fl = std::sqrt(fx * fx + fz * fz);
    ASSERT_GT(fl, 0.5f) << handled;
    fx /= fl, fz /= fl;
    // The release: the record's direction (0, 0.6, 0.8) at Dist / TimeToReachDist = 4 m/s in his frame.
    float release[6] = {};
    ASSERT_EQ(
        ReadThrowLine(run, "Handled throw: released at (", "%f, %f, %f), velocity (%f, %f, %f)", release), 6)
        << handled;
    EXPECT_GT(LineOf(run, "Handled throw: released at ("), throws);
    const float ahead = release[3] * fx + release[5] * fz;
    const float aside = release[3] * fz - release[5] * fx;
    EXPECT_NEAR(ahead, 3.2f, 0.05f) << handled;
    EXPECT_NEAR(release[4], 2.4f, 0.05f) << handled;
    EXPECT_NEAR(aside, 0.0f, 0.05f) << handled;
    // It flies, lands and rests 1.5 to 3.5 m ahead of where it was let go, less than 0.4 m aside.
    const std::string rest = "Physics: body CarryCrateBody of zorva.bnk at rest at (";
    const auto rests = run.LogLines(rest);
    ASSERT_GE(rests.size(), 2u) << JoinLines(run.LogLines("Physics: body CarryCrateBody"));
    float lies[4] = {};
    ASSERT_EQ(std::sscanf(rests.back().c_str() + rests.back().find(rest) + rest.size(),
                          "%f, %f, %f), ground %f", &lies[0], &lies[1], &lies[2], &lies[3]),
              4)
        << rests.back();
    const float dx = lies[0] - release[0], dz = lies[2] - release[2];
    const float flown = dx * fx + dz * fz;
    EXPECT_GE(flown, 1.5f) << rests.back() << "\n" << handled;
    EXPECT_LE(flown, 3.5f) << rests.back() << "\n" << handled;
    EXPECT_LT(std::fabs(dx * fz - dz * fx), 0.4f) << rests.back();
    EXPECT_LT(lies[1] - lies[3], 0.5f) << "on the ground: " << rests.back();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
