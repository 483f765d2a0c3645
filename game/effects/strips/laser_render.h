// Lasers drawn as soft-edged bands in the effects batch: the single beam is a 3 x 3 patch whose outer ring
// fades to transparent.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/effects/strips/strip_render.h"

class CGenericDisplayList;
class oxGfxMaterial;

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

// One column of a comb row: its beam from start to end and the lit fraction of it.
struct CLaserCombColumn {
    Vec4 start;
    Vec4 end;
    float reach = 1.0f;  // 0 ... 1
};

// A curtain of parallel beams drawn row by row. The laser's caster rewrites the row fields and the columns
// for every row it draws.
struct CLaserCombBlock {
    static constexpr uint32_t kMaxColumns = 40;

    Vec4 rowNormal = {0, 0, 0, 0};  // sparks are pushed off the beams against it
    Vec4 up = {0, 1, 0, 0};         // across a column's band
    float rowLength = 0.0f;         // width of the whole row, for u
    float beamLength = 0.0f;        // full length of a column's beam, for v
    float borderHeight = 0.0f;
    float uTilesByMeter = 1.0f;
    float uOffset = 0.0f;
    float vTilesByMeter = 1.0f;
    float vOffset = 0.0f;
    uint32_t columnCount = 0;       // at most kMaxColumns are drawn
    float cellHeight = 0.0f;        // width of one column's band
    uint32_t color0 = 0xFFFFFFFFu;  // RGBA bytes at the start of a beam (red low)
    uint32_t color1 = 0xFFFFFFFFu;  // and at its end
    oxGfxMaterial* material = nullptr;
    oxGfxMaterial* sparkMaterial = nullptr;  // null: no sparks
    CLaserCombColumn columns[kMaxColumns];
};

// Each channel of the RGBA bytes at fraction t between c0 and c1, truncated.
uint32_t LerpColourBytes(uint32_t c0, uint32_t c1, float t);

// One row of the comb as one triangle-list batch: each column's body up to its reach, and soft borders on
// every edge not covered by a longer neighbour (both outer edges of the row over their whole lit length).
void DrawCombRow(CGenericDisplayList& batch, const CLaserCombBlock& block);
// Ten sprites between the cut points of each pair of neighbouring columns cut at the same depth (reaches
// less than 0.01 apart), each sprite its own batch in the spark material. The row's last pair is never
// tested. Nothing without a spark material.
void DrawCombSparks(CGenericDisplayList& batch, const CLaserCombBlock& block);
