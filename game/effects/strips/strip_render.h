// Immediate-geometry renderers of the electric arcs, written into the effects batch: a band along oriented
// points, and a flat camera-facing beam between two points. Both are stateless: everything comes from the
// arguments and the batch. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/effects/strips/flipbook.h"

class CGenericDisplayList;
class oxGfxMaterial;

// The render block the effect renderers share; the renderers' own fields follow the common part.
struct CStripRenderBlock {
    static constexpr uint32_t kModeVTilingByLength = 1u << 0;
    static constexpr uint32_t kModeUTilingByWidth = 1u << 1;

    oxGfxMaterial* material = nullptr;
    float radius = 0.0f;  // half-width of a band, radius of a core
    float uTiling = 1.0f;
    float vTiling = 1.0f;
    float vOffset = 0.0f;
    uint32_t color0 = 0xFFFFFFFFu;  // red in the low byte, alpha in the high one
    uint32_t color1 = 0xFFFFFFFFu;
    uint32_t mode = 0;
    CFlipbook flipbook;
};

struct CStripPoint {
    static constexpr uint32_t kFlagVByLength = 1u << 0;
    static constexpr uint32_t kFlagVByIndex = 1u << 2;

    Vec4 position;
    Vec4 direction;
    float halfWidth;
    float u;         // of the first vertex; the second has 0
    float v;         // before scaling
    uint32_t color;  // red in the low byte
    uint32_t flags;
};

// Stored colour bytes (red low) as a vertex colour (blue low): red and blue exchanged.
constexpr uint32_t StripVertexColour(uint32_t rgba) {
    return (rgba & 0xFF00FF00u) | (rgba & 0xFFu) << 16 | (rgba >> 16 & 0xFFu);
}

// The band through points 0 ... n (n + 1 points, n segments) facing the camera whose world matrix is given.
// A frame whose side turned over against the previous one is joined by a short turned-back piece. A point
// whose side has no length (seen along its side axis) is left out. n = 0 draws nothing.
void DrawOrientedStrip(CGenericDisplayList& batch, const Mat44& camera, oxGfxMaterial* material,
                       const CStripPoint* points, uint32_t n);

// A flat band from a to b, two triangles, facing the camera. Nothing for a beam shorter than 0.00001 or
// one seen straight along its axis.
void DrawBeamQuad(CGenericDisplayList& batch, const Mat44& camera, const Vec4& a, const Vec4& b,
                  const CStripRenderBlock& block);

// The render block of a crossed-plane core: the shared block, then the core's own fields.
struct CCoreRenderBlock : CStripRenderBlock {
    // 6 vertices a plane: more planes than a batch has vertices for are not drawn.
    static constexpr uint32_t kMaxPlanes = 65536 / 6;

    float height = 0.0f;        // along the local z axis; 0.00001 or less draws nothing
    uint32_t planeCount = 0;    // spread over half a turn about the axis
    float flipbookStep = 0.0f;  // flipbook time added per plane; 0.00001 or less: one frame for all
    float startAngle = 0.0f;    // radians, of the first plane
};

// A volume-like core as planeCount flat planes through the local z axis (0 ... height), each a full
// diameter of 2 x radius, built in the matrix's local space, which becomes the batch's world matrix. An
// active flipbook picks each plane's texture rectangle. The vertices' normals keep what the batch held.
void DrawCrossedPlanes(CGenericDisplayList& batch, const Mat44& matrix, CCoreRenderBlock& block, float time);
