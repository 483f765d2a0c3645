// The burning crates seen on the OpenGL device as their runs look at them: the Playground at a fixed 24
// frames a second with the player's cameras only and the interface's overlays off, the hero taken to
// FireStart (3 m west of the three crates) at 0.25 s and, when asked, a fire impulse over FireCrateA at 1 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "support/game_run.h"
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

}  // namespace zorva::test
