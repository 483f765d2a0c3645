/*
 * Turns a beam between two points into a camera-facing patch of nine quads whose outer ring fades
 * to transparent. DrawLaserBeam derives the beam's side direction from the camera position, lays
 * out a 4 x 4 lattice of positions, texture coordinates and colours, and passes each cell to
 * WriteQuad. WriteQuad only appends vertices, so its caller must already have opened a
 * triangle-list batch and submits it afterwards.
 */
#include "game/effects/strips/laser_render.h"

#include <cmath>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylistclient.h"

namespace {

Vec4 Along(const Vec4& p, const Vec4& d, float s) {
    return {p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 0.0f};
}

}  // namespace

void WriteQuad(CGenericDisplayList& batch, const Vec4 corners[4], float uMin, float vMin, float uMax,
               float vMax, const uint32_t colours[4]) {
    const float us[4] = {uMin, uMin, uMax, uMax}, vs[4] = {vMin, vMax, vMin, vMax};
    CGenericDisplayListVertex& vertex = batch.CurrentVertex();
    // Both triangles share the diagonal between corners 1 and 2 and wind the same way.
    for (int k : {0, 1, 2, 2, 1, 3}) {
        vertex.uv[0] = us[k];
        vertex.uv[1] = vs[k];
        // Callers pass RGBA bytes; the exchange of red and blue happens here, once.
        vertex.colour = StripVertexColour(colours[k]);
        const float at[3] = {corners[k].x, corners[k].y, corners[k].z};
        batch.AddVertex(at);
    }
}

void DrawLaserBeam(CGenericDisplayList& batch, const Mat44& camera, const Vec4& a, const Vec4& b,
                   const CLaserBeamBlock& block) {
    Vec4 d = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The negated test also turns away a NaN length, before anything is divided by it.
    if (!(length > 0.00001f)) return;
    d = {d.x / length, d.y / length, d.z / length, 0.0f};
    const float vTile =
        block.mode & CStripRenderBlock::kModeVTilingByLength ? block.vTiling * length : block.vTiling;
    const float uTile = block.mode & CStripRenderBlock::kModeUTilingByWidth
                            ? block.uTiling * 2.0f * block.radius
                            : block.uTiling;
    Vec4 w = {a.x - camera.r[3].x, a.y - camera.r[3].y, a.z - camera.r[3].z, 0.0f};
    const float wLength = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    // The cross product of view ray and axis is perpendicular to both, so the band's width faces
    // the camera. Its length is wLength times the sine of the angle between them, hence the test
    // relative to wLength below.
    Vec4 s = {w.y * d.z - w.z * d.y, w.z * d.x - w.x * d.z, w.x * d.y - w.y * d.x, 0.0f};
    const float sLength = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // Seen from its start or straight along its axis the beam has no side: it is not drawn.
    if (!(wLength > 0.0f) || !(sLength > 1e-12f * wLength) || !std::isfinite(sLength)) return;
    s = {s.x / sLength, s.y / sLength, s.z / sLength, 0.0f};
    batch.SetMaterial(block.material);
    if (batch.Begin(kPrimitiveTriangleList) != 0) {
        batch.SetMaterial(nullptr);
        return;
    }
    batch.SetFirstMatrix(kMat44Identity);

    const Vec4 rows[4] = {a, Along(a, d, block.borderFrom), Along(b, d, -block.borderTo), b};
    const float inner = block.radius - block.borderBottomTop;
    const float across[4] = {-block.radius, -inner, inner, block.radius};
    const float vs[4] = {block.vOffset, block.vOffset + vTile * block.borderFrom / length,
                         block.vOffset + vTile - vTile * block.borderTo / length, block.vOffset + vTile};
    // The border's share of the full width 2 x radius, in u: radius 0.5, border 0.1 and uTile 1
    // give 0.1. A zero radius would divide by zero.
    const float uB = block.radius != 0.0f ? uTile * block.borderBottomTop / block.radius * 0.5f : 0.0f;
    const float us[4] = {0.0f, uB, uTile - uB, uTile};
    Vec4 lattice[4][4];
    uint32_t colours[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            lattice[r][c] = Along(rows[r], s, across[c]);
            // Rows 0 and 1 share color0, rows 2 and 3 color1, so the colour changes only across
            // the middle cells.
            const uint32_t colour = r < 2 ? block.color0 : block.color1;
            const bool outer = r == 0 || r == 3 || c == 0 || c == 3;
            // RGBA bytes: alpha is the high byte here as well.
            colours[r][c] = outer ? colour & 0x00FFFFFFu : colour;
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const Vec4 corners[4] = {lattice[r][c], lattice[r + 1][c], lattice[r][c + 1],
                                     lattice[r + 1][c + 1]};
            const uint32_t cellColours[4] = {colours[r][c], colours[r + 1][c], colours[r][c + 1],
                                             colours[r + 1][c + 1]};
            WriteQuad(batch, corners, us[c], vs[r], us[c + 1], vs[r + 1], cellColours);
        }
    }
    batch.Submit();
    batch.SetMaterial(nullptr);
}
