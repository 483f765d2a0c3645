// Lasers drawn as soft-edged bands in the effects batch: the single beam is a 3 x 3 patch whose outer ring
// fades to transparent.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/effects/strips/strip_render.h"

class CGenericDisplayList;

// The beam's render block: the shared block, then the widths of its soft borders.
struct CLaserBeamBlock : CStripRenderBlock {
    float borderBottomTop = 0.0f;  // along each long edge
    float borderFrom = 0.0f;       // at the start
    float borderTo = 0.0f;         // at the end
};

// Two triangles (P1, P2, P3) and (P3, P2, P4); P1 takes (uMin, vMin), P2 (uMin, vMax), P3 (uMax, vMin),
// P4 (uMax, vMax). Colours are RGBA bytes (red low), one per corner.
void WriteQuad(CGenericDisplayList& batch, const Vec4 corners[4], float uMin, float vMin, float uMax,
               float vMax, const uint32_t colours[4]);

// The beam from a to b facing the camera whose world matrix is given: nine cells of a 4 x 4 lattice, the
// outer ring transparent. Nothing for a beam shorter than 0.00001 or one seen straight along its axis.
void DrawLaserBeam(CGenericDisplayList& batch, const Mat44& camera, const Vec4& a, const Vec4& b,
                   const CLaserBeamBlock& block);
