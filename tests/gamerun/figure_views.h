// Seeing a character in a run of the demo chapter: its start camera (the fixed view the hero's start zone
// calls) moved onto what the game camera behind the hero hides, and the figure's pixels in a frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/game_run.h"
#include "support/png.h"

namespace zorva::test {

// The demo bank's manifest with CamStart moved to `position` ("[x, y, z, 1.0]"), looking along the third
// row of the turn `rotation` ("[x, y, z, w]"), made to outlast the run and outrank the game camera.
inline std::string WithTheStartCameraAt(std::string manifest, const char* rotation, const char* position) {
    const size_t at = manifest.find(R"("value": "CamStart")");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no CamStart in the demo bank";
        return manifest;
    }
    std::string head = manifest.substr(0, at), tail = manifest.substr(at);
    const std::pair<const char*, const char*> edits[] = {
        {"[-0.025607293, 0.972912053, -0.132967979, 0.187365742]", rotation},
        {"[2.0, 1.6, 4.0, 1.0]", position},
        {R"("CamPriority", "type": "FLOAT", "value": 60.0)",
         R"("CamPriority", "type": "FLOAT", "value": 1000.0)"},
        {R"("LifeTime", "type": "FLOAT", "value": 6.0)", R"("LifeTime", "type": "FLOAT", "value": 600.0)"},
    };
    for (const auto& [from, to] : edits)
        tail = ReplaceOnce(tail, from, to);
    return head + tail;
}

// The pixels of a figure's light grey skin (every channel at least `least`, within 30 of each other) in
// the box [x0, x1) x [y0, y1) of a kept frame.
inline size_t GreyFigurePixels(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1,
                               int least) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t px = image.At(x, y);
            const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
            if (std::min({r, g, b}) >= least && std::max({r, g, b}) - std::min({r, g, b}) <= 30) ++n;
        }
    return n;
}

}  // namespace zorva::test
