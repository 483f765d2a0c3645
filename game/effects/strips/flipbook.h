// Helpers shared by the strip-drawn effects: the texture-atlas flipbook that picks the current animation
// frame, and the segment frame that tells when its side axis turned over against the previous one.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct CFlipbookRect {
    float uMin, vMin, uMax, vMax;
};

struct CFlipbook {
    static constexpr uint8_t kNoFrame = 0xFF;  // nothing cached yet; no atlas has 256 frames

    float duration = 1.0f;  // seconds of one cycle
    uint8_t columns = 1;
    uint8_t rows = 1;
    uint8_t frameCount = 0;  // 0: the whole texture, no animation
    float timeOffset = 0.0f;
    uint8_t lastFrame = kNoFrame;
    CFlipbookRect lastRect = {0, 0, 1, 1};
};

// The atlas cell of the frame shown at the time, frames running row by row. The rectangle of the last frame
// asked for is kept in the record and given again while the frame index stays the same. A time outside the
// cycle wraps into it; a cycle of no length shows the first frame.
CFlipbookRect FlipbookUV(CFlipbook& book, float time);

// A frame whose first row follows the direction exactly (the up vector completes it), at the position. A
// direction (nearly) along the up vector is replaced by up x (position x up). Answers whether the new side
// axis turned against the previous one (dot product 0 or less, so also for a zero previous axis); the
// previous axis becomes the new one.
bool BuildFrameWithFlipCheck(const Vec4& direction, const Vec4& position, const Vec4& up, Vec4& previousX,
                             Mat44& frame);
