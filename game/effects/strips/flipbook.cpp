/*
 * Picks atlas cells by time, caching the last one in the book, and builds segment frames that
 * report a turned side axis.
 */
#include "game/effects/strips/flipbook.h"

#include <cmath>

#include "engine/platform/math/gameplay_math.h"

CFlipbookRect FlipbookUV(CFlipbook& book, float time) {
    if (book.frameCount == 0) return {0, 0, 1, 1};
    uint32_t index = 0;
    if (book.duration > 0.0f && std::isfinite(time)) {
        float t = book.timeOffset + time;
        if (t > book.duration || t < 0.0f) {
            // fmod keeps the sign, so negative times need the shift: with a duration of 2, -0.5
            // becomes 1.5.
            t = std::fmod(t, book.duration);
            if (t < 0.0f) t += book.duration;
        }
        const float position = float(book.frameCount) / book.duration * t;
        index = position > 0.0f ? uint32_t(position) : 0;
        // The very end of the cycle shows the last frame, not a cell past the atlas.
        if (index >= book.frameCount) index = book.frameCount - 1u;
    }
    // The index is at most 254, so it can't match kNoFrame. The cache ignores the grid size:
    // changing columns or rows requires resetting lastFrame.
    if (index == book.lastFrame) return book.lastRect;
    const uint32_t columns = book.columns ? book.columns : 1u;
    const uint32_t rows = book.rows ? book.rows : 1u;
    const uint32_t column = index % columns;
    // With 4 columns, frame 5 lands in column 1, row 1.
    const uint32_t row = (index - column) / columns;
    book.lastFrame = uint8_t(index);
    book.lastRect = {float(column) / float(columns), float(row) / float(rows),
                     float(column + 1) / float(columns), float(row + 1) / float(rows)};
    return book.lastRect;
}

bool BuildFrameWithFlipCheck(const Vec4& direction, const Vec4& position, const Vec4& up, Vec4& previousX,
                             Mat44& frame) {
    Vec4 used = direction;
    const float along = direction.x * up.x + direction.y * up.y + direction.z * up.z + direction.w * up.w;
    // The threshold works as an angle test only for unit vectors.
    if (std::fabs(along) >= 0.999f) {
        Vec4 w = {position.y * up.z - position.z * up.y, position.z * up.x - position.x * up.z,
                  position.x * up.y - position.y * up.x, 0.0f};
        const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        // When position is almost parallel to up, or near zero, w stays unnormalised to avoid
        // dividing by a tiny length.
        if (length > 0.001f) w = {w.x / length, w.y / length, w.z / length, 0.0f};
        used = {up.y * w.z - up.z * w.y, up.z * w.x - up.x * w.z, up.x * w.y - up.y * w.x, 0.0f};
    }
    frame = BuildFrameFromAxesExt(used, up, position, false);
    const Vec4& x = frame.r[0];
    const bool flipped = x.x * previousX.x + x.y * previousX.y + x.z * previousX.z <= 0.0f;
    // Stored after the test, ready for the next segment's call.
    previousX = {x.x, x.y, x.z, 0.0f};
    return flipped;
}
