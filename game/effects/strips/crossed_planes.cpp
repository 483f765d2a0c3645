/*
 * Draws a core as upright quads that cross along the z axis, from z 0 up to the block's height,
 * all in one triangle-list batch. The colour blends from color0 at the bottom to color1 at the
 * top.
 */
#include <algorithm>
#include <cmath>

#include "engine/render/core/displaylists/batch.h"
#include "game/effects/strips/strip_render.h"

namespace {

bool FlipbookActive(const CFlipbook& book) {
    return book.frameCount != 0 && book.duration > 0.0f;
}

}  // namespace

void DrawCrossedPlanes(CGenericDisplayList& batch, const Mat44& matrix, CCoreRenderBlock& block, float time) {
    const float height = block.height;
    // Written as a negation so that a NaN height is rejected too.
    if (!(height > 0.00001f)) return;
    CFlipbookRect rect = {0.0f, 0.0f, block.uTiling, block.vTiling};
    if (block.mode & CStripRenderBlock::kModeVTilingByLength) rect.vMax *= height;
    const bool animated = FlipbookActive(block.flipbook);
    // An active flipbook replaces the tiled rectangle entirely, including the scaling by length.
    if (animated) rect = FlipbookUV(block.flipbook, time);
    batch.SetMaterial(block.material);
    if (batch.Begin(kPrimitiveTriangleList) != 0) {
        batch.SetMaterial(nullptr);
        return;
    }
    batch.SetFirstMatrix(matrix);
    const uint32_t n = std::min(block.planeCount, CCoreRenderBlock::kMaxPlanes);
    const bool perPlane = animated && block.flipbookStep > 0.00001f;
    const uint32_t bottom = StripVertexColour(block.color0), top = StripVertexColour(block.color1);
    const float r = block.radius;
    CGenericDisplayListVertex& vertex = batch.CurrentVertex();
    for (uint32_t i = 0; i < n; ++i) {
        // Each plane runs flipbookStep seconds ahead of the one before it.
        if (perPlane) rect = FlipbookUV(block.flipbook, time + float(i) * block.flipbookStep);
        // Half a turn is enough because each quad reaches to both sides of the axis: 3 planes
        // stand at 0, 60 and 120 degrees.
        const float theta = float(i) * 3.14159265358979f / float(n) + block.startAngle;
        const float c = r * std::cos(theta), s = r * std::sin(theta);
        const float corners[4][3] = {{c, s, 0.0f}, {-c, -s, 0.0f}, {c, s, height}, {-c, -s, height}};
        const float us[4] = {rect.uMin, rect.uMax, rect.uMin, rect.uMax};
        const float vs[4] = {rect.vMin, rect.vMin, rect.vMax, rect.vMax};
        // A, B, C, then B, D, C.
        for (int k : {0, 1, 2, 1, 3, 2}) {
            vertex.uv[0] = us[k];
            vertex.uv[1] = vs[k];
            // Corners 0 and 1 lie at z 0, corners 2 and 3 at the height.
            vertex.colour = k < 2 ? bottom : top;
            batch.AddVertex(corners[k]);
        }
    }
    batch.Submit();
    batch.SetMaterial(nullptr);
}
