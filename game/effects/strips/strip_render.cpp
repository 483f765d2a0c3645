/*
 * Draws a textured strip along a chain of points and a flat quad between two, both turned to the
 * camera and written into a batch the caller supplies. DrawOrientedStrip builds a frame per
 * segment and carries side, normal and length along the loop, while DrawBeamQuad derives a single
 * side from the view ray and the axis. Vertices go out through Emit, which sets position and
 * texture coordinates only, so colour and normal must be on the batch's current vertex first.
 */
#include "game/effects/strips/strip_render.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylistclient.h"

namespace {

Vec4 Sub(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vec4 Add(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
Vec4 Scale(const Vec4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
float Length(const Vec4& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// Leaves v untouched and returns false when its length is zero, infinite or NaN, so callers can
// drop the geometry.
bool Normalize(Vec4& v) {
    const float length = Length(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    v = Scale(v, 1.0f / length);
    return true;
}

void Emit(CGenericDisplayList& batch, const Vec4& p, float u, float v) {
    CGenericDisplayListVertex& vertex = batch.CurrentVertex();
    vertex.uv[0] = u;
    vertex.uv[1] = v;
    const float at[3] = {p.x, p.y, p.z};
    batch.AddVertex(at);
}

// The v coordinate of point i of a strip of n segments, scaled by the frame's length and the index.
float StripV(const CStripPoint& point, uint32_t i, uint32_t n, float zLength) {
    // Both flags may apply and multiply together. By index, n = 5 gives points 0, 2 and 4 the
    // factors 0, 0.5 and 1.
    float v = point.v;
    if (point.flags & CStripPoint::kFlagVByLength) {
        if (zLength <= 0.00001f) return v;
        v *= zLength;
    }
    // A single segment has no spread of indices to scale by: v is scaled by 0.
    if (point.flags & CStripPoint::kFlagVByIndex) v *= n > 1 ? float(i) / float(n - 1) : 0.0f;
    return v;
}

}  // namespace

void DrawOrientedStrip(CGenericDisplayList& batch, const Mat44& camera, oxGfxMaterial* material,
                       const CStripPoint* points, uint32_t n) {
    ZORVA_ASSERT_MAIN_THREAD();
    // points must hold n + 1 entries, since the loop below runs to i = n.
    if (n == 0 || !points) return;
    batch.SetMaterial(material);
    if (batch.Begin(kPrimitiveTriangleStrip) != 0) {
        batch.SetMaterial(nullptr);
        return;
    }
    batch.SetFirstMatrix(kMat44Identity);
    CGenericDisplayListVertex& vertex = batch.CurrentVertex();
    const Vec4 up = {camera.r[2].x, camera.r[2].y, camera.r[2].z, 0.0f};
    Vec4 previousX = {0, 0, 0, 0};
    Vec4 side = {0, 0, 0, 0}, normal = {0, 0, 0, 0};
    float zLength = 0.0f;
    bool hasSide = false;
    for (uint32_t i = 0; i <= n; ++i) {
        const CStripPoint& point = points[i];
        bool flipped = false;
        // The last point builds no frame: it reuses the side, normal and length of point n - 1, so
        // its own direction and halfWidth are not read.
        if (i < n) {
            Mat44 frame;
            // Point 0 has no earlier side to turn over against, so a flip reported there is
            // ignored.
            flipped = BuildFrameWithFlipCheck(point.direction, point.position, up, previousX, frame) && i > 0;
            side = Scale(frame.r[0], point.halfWidth);
            normal = frame.r[1];
            zLength = Length(frame.r[2]);
            hasSide = std::isfinite(side.x) && std::isfinite(side.y) && std::isfinite(side.z) &&
                      Length(frame.r[0]) > 0;
        }
        // A point without a side (its frame has no first axis) is left out rather than written as NaN.
        if (!hasSide) continue;
        const float v = StripV(point, i, n, zLength);
        vertex.colour = StripVertexColour(point.color);
        vertex.normal[0] = normal.x;
        vertex.normal[1] = normal.y;
        vertex.normal[2] = normal.z;
        const Vec4 minus = Sub(point.position, side), plus = Add(point.position, side);
        // Plus and minus change places to end the previous segment the way it began, without a
        // twist; the strip is then broken and restarted in the new order.
        if (flipped) {
            Emit(batch, plus, point.u, v);
            Emit(batch, minus, 0.0f, v);
            batch.AddDegenerateIndices();
            Emit(batch, minus, point.u, v);
            Emit(batch, plus, 0.0f, v);
        }
        Emit(batch, minus, point.u, v);
        Emit(batch, plus, 0.0f, v);
    }
    batch.Submit();
    batch.SetMaterial(nullptr);
}

void DrawBeamQuad(CGenericDisplayList& batch, const Mat44& camera, const Vec4& a, const Vec4& b,
                  const CStripRenderBlock& block) {
    ZORVA_ASSERT_MAIN_THREAD();
    Vec4 d = Sub(b, a);
    const float length = Length(d);
    if (!(length > 0.00001f)) return;
    d = Scale(d, 1.0f / length);
    const float uMax = block.uTiling;
    const float vMax =
        block.mode & CStripRenderBlock::kModeVTilingByLength ? block.vTiling * length : block.vTiling;
    // The condition below runs left to right and normalizes each vector before the next is derived
    // from it: s is perpendicular to view ray and beam, normal to beam and s.
    Vec4 w = Sub(a, camera.r[3]), s{}, normal{};
    // Seen straight along its axis the beam has no side: it is not drawn.
    if (!Normalize(w) || (s = Cross(w, d), !Normalize(s)) || (normal = Cross(d, s), !Normalize(normal)))
        return;
    batch.SetMaterial(block.material);
    if (batch.Begin(kPrimitiveTriangleList) != 0) {
        batch.SetMaterial(nullptr);
        return;
    }
    batch.SetFirstMatrix(kMat44Identity);
    CGenericDisplayListVertex& vertex = batch.CurrentVertex();
    vertex.normal[0] = normal.x;
    vertex.normal[1] = normal.y;
    vertex.normal[2] = normal.z;
    const Vec4 side = Scale(s, block.radius);
    const uint32_t c0 = StripVertexColour(block.color0), c1 = StripVertexColour(block.color1);
    // The +side edge carries uMax and the -side edge 0, and both triangles share the diagonal from
    // a - side to b + side.
    struct Corner {
        Vec4 p;
        float u, v;
        uint32_t colour;
    } corners[6] = {{Add(a, side), uMax, 0, c0}, {Add(b, side), uMax, vMax, c1}, {Sub(a, side), 0, 0, c0},
                    {Sub(a, side), 0, 0, c0},    {Add(b, side), uMax, vMax, c1}, {Sub(b, side), 0, vMax, c1}};
    for (const Corner& c : corners) {
        vertex.colour = c.colour;
        Emit(batch, c.p, c.u, c.v);
    }
    batch.Submit();
    batch.SetMaterial(nullptr);
}
