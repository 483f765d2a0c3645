// Seeing the demo chapter's NPCs as a player does: the chapter drawn small on the OpenGL device at a steady
// 30 frames a second with the interface's overlays off, and the bright pixels of a box of a frame.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"

namespace zorva::test {

// The demo chapter at 640 x 360 on the OpenGL device, 30 frames a second on the stepped clock; no tips,
// helpers or mini-map (they play by the wall clock and would cover the figures).
inline void DrawTheDemoChapterSmallAt30(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    UseGameClock(folder, GameClock::kStepped);
}

// The bright pixels of a box of the picture (the sky above the horizon is black).
inline size_t BrightIn(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t px = image.At(x, y);
            const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
            if (std::max({r, g, b}) > 40) ++n;
        }
    return n;
}

// The frames a snapshot run kept as STEM-F.png in the game folder, read into `frames`; with
// ZORVA_PLAYGROUND_SHOTS set, each is copied there as npc-STEM-F.png, to be looked at. Empty, or what
// could not be read.
inline std::string ReadKeptFrames(const GameFolder& folder, const std::string& stem,
                                  std::initializer_list<int> wanted, std::map<int, Image>& frames) {
    const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS");
    for (int f : wanted) {
        const std::string name = stem + "-" + std::to_string(f) + ".png";
        std::string error;
        if (!ReadPng((folder / name).string(), &frames[f], &error)) return name + ": " + error;
        if (keep && *keep) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(folder / name, std::filesystem::path(keep) / ("npc-" + name),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    return "";
}

// A lane's NPC seen on the OpenGL device in the demo chapter, as its runs look at him: the chapter drawn
// small (above) with LogNpcMoves on and without the demo script's opening teleport; at 5 s the wide camera
// goes to `camera` (script coordinates, Z up, e.g. "66, -9, 0.5") and turns to `npc`; at 7 s the hero is put
// at NbStart, which wakes the lane. zorva-snapshot runs to frame `last` and keeps `kept` as STEM-F.png.
inline GameRun RunLaneCamera(GameFolder& folder, const std::string& npc, const std::string& camera,
                             const std::string& stem, int last, const std::vector<int>& kept) {
    DrawTheDemoChapterSmallAt30(folder);
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = folder.Read("DEMO.LUA");
    const std::string initial = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(initial);
    if (at != std::string::npos) demo.erase(at, initial.size());
    demo += R"(
g_LaneRun = LuaThread()
g_LaneRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do
    ThreadIdle()
  end
  local camera = DebugGetEntity("CamWide")
  camera:TeleportTo()" +
            camera + R"()
  camera:LookAt(DebugGetEntity(")" +
            npc + R"("))
  camera:CameraActivate()
  while GetInGameAbsoluteTime() < 7 do
    ThreadIdle()
  end
  gHeroTeleportTo(100, -2, 0)
end)
g_LaneRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    std::string also;
    for (int f : kept)
        also += (also.empty() ? "" : ",") + std::to_string(f);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / (stem + ".png")).string(), "--frame=" + std::to_string(last),
                    "--also=" + also, kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    return folder.Run(options);
}

}  // namespace zorva::test
