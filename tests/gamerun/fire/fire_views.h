// The burning crates seen on the OpenGL device as their runs look at them: the Playground at a fixed 24
// frames a second with the player's cameras only and the interface's overlays off, the hero taken to
// FireStart (3 m west of the three crates) at 0.25 s and, when asked, a fire impulse over FireCrateA at 1 s.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {

inline constexpr uint32_t kFireViewWidth = 640, kFireViewHeight = 360;

// zorva-snapshot's frame `frame` of that run, kept as frame.png in the folder.
inline GameRun SnapshotAtFireStart(GameFolder& folder, bool impulse, int frame) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "24");
    folder.SetIni("Video", "MaxFPS", "24");
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", std::to_string(kFireViewWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(kFireViewHeight));
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    demo +=
        "\ng_FireStartShot = LuaThread()\ng_FireStartShot:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.25) do ThreadIdle() end\n"
        "  gHeroTeleportTo(DebugGetEntity(\"FireStart\"))\n"
        "  while GetInGameAbsoluteTime() < 1 do ThreadIdle() end\n";
    if (impulse) demo += "  ApplyFireImpulse(159.95, -70, 0.5, 0.58, -1)\n";
    demo += "end)\ng_FireStartShot:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=" + std::to_string(frame),
                     kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(300000);
    return folder.Run(snapshot);
}

// The two runs a render test compares, side by side: `snapshot(a, true)` and `snapshot(b, false)`, each
// checked to end cleanly without an ERROR, and their frame.png read into `x` and `y`; with
// ZORVA_PLAYGROUND_SHOTS set both frames are kept there as `keepA` and `keepB`. A fatal failure ends the
// caller's test (check HasFatalFailure()).
template <typename Snapshot>
void SnapshotPair(Snapshot snapshot, GameFolder& a, GameFolder& b, const char* keepA, const char* keepB,
                  Image& x, Image& y) {
    auto first = std::async(std::launch::async, [&] { return snapshot(a, true); });
    auto second = std::async(std::launch::async, [&] { return snapshot(b, false); });
    const GameRun runA = first.get(), runB = second.get();
    for (const GameRun* run : {&runA, &runB}) {
        ASSERT_EQ(run->exitCode, 0) << run->Describe();
        EXPECT_FALSE(run->LogHas("ERROR")) << run->Describe();
    }
    std::string error;
    ASSERT_TRUE(ReadPng((a / "frame.png").string(), &x, &error)) << error;
    ASSERT_TRUE(ReadPng((b / "frame.png").string(), &y, &error)) << error;
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS")) {
        std::filesystem::copy_file(a / "frame.png", std::filesystem::path(keep) / keepA,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(b / "frame.png", std::filesystem::path(keep) / keepB,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// The Playground on the stepped clock, its scenario cameras off.
inline void FirePlayground(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
}

// The demo's script without the burning grid station's own ignition.
inline std::string WithoutTheGridStation(std::string demo) {
    const std::string ignition = "ApplyFireImpulse(170, -69, 0, 0.3, -1)";
    const size_t at = demo.find(ignition);
    EXPECT_NE(at, std::string::npos) << "the station's script";
    if (at != std::string::npos) demo.replace(at, ignition.size(), "-- (no ignition)");
    return demo;
}

}  // namespace zorva::test
