// Seeing the demo chapter's NPCs as a player does: the chapter drawn small on the OpenGL device at a steady
// 30 frames a second with the interface's overlays off, and the bright pixels of a box of a frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

}  // namespace zorva::test
