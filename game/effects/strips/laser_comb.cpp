/*
 * Draws one row of parallel laser beams as textured bands with soft edges, then optional sprites
 * where neighbouring beams are cut. DrawCombRow caps the column count, opens one triangle-list
 * batch and has a CombRowWriter put the bodies and exposed borders into it through WriteQuad.
 * DrawCombSparks reads the same block but opens a batch for each sprite. Both work from each
 * column's reach, the lit fraction of its beam, and mix the colour at that cut with
 * LerpColourBytes. Nothing is kept between calls.
 */
#include <algorithm>
#include <cmath>

#include "engine/render/core/displaylists/batch.h"
#include "game/effects/strips/laser_render.h"

namespace {

Vec4 Lerp(const Vec4& a, const Vec4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

Vec4 Offset(const Vec4& p, const Vec4& d, float s) {
    return {p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 0.0f};
}

class CombRowWriter {
  public:
    CombRowWriter(CGenericDisplayList& batch, const CLaserCombBlock& block, uint32_t columns)
        : batch_(batch), block_(block), columns_(columns) {}

    // Spreads the row's u range evenly over the drawn columns: with rowLength 4, 2 tiles a metre
    // and 8 columns, each column advances u by 1. U(columns) is valid too, as the far edge of the
    // last column.
    float U(uint32_t k) const {
        return float(k) * block_.rowLength * block_.uTilesByMeter / float(columns_) + block_.uOffset;
    }
    float V(float t) const { return block_.vTilesByMeter * block_.beamLength * t + block_.vOffset; }
    Vec4 At(uint32_t k, float t) const { return Lerp(block_.columns[k].start, block_.columns[k].end, t); }

    void Body(uint32_t k) const {
        const float reach = block_.columns[k].reach, half = block_.cellHeight * 0.5f;
        const Vec4 p0 = block_.columns[k].start, p1 = At(k, reach);
        // The upper edge (+up) carries uk, the lower one uk+1.
        const Vec4 corners[4] = {Offset(p0, block_.up, half), Offset(p1, block_.up, half),
                                 Offset(p0, block_.up, -half), Offset(p1, block_.up, -half)};
        // The colour is taken at the cut, not at the beam's full end, so shortening a beam does
        // not squeeze its gradient.
        const uint32_t atEnd = LerpColourBytes(block_.color0, block_.color1, reach);
        const uint32_t colours[4] = {block_.color0, atEnd, block_.color0, atEnd};
        WriteQuad(batch_, corners, U(k), block_.vOffset, U(k + 1), V(reach), colours);
    }

    // upper: the +up edge of column k. From t0 to t1 along the beam.
    void Border(uint32_t k, bool upper, float t0, float t1) const {
        const float sign = upper ? 1.0f : -1.0f;
        const float inner = block_.cellHeight * 0.5f * sign;
        // The inner edge coincides with the body's edge; only the outer one moves out by
        // borderHeight, and its alpha is zeroed below so the band fades away.
        const float outer = inner + block_.borderHeight * sign;
        const Vec4 q0 = At(k, t0), q1 = At(k, t1);
        const Vec4 corners[4] = {Offset(q0, block_.up, inner), Offset(q1, block_.up, inner),
                                 Offset(q0, block_.up, outer), Offset(q1, block_.up, outer)};
        const uint32_t c0 = LerpColourBytes(block_.color0, block_.color1, t0);
        const uint32_t c1 = LerpColourBytes(block_.color0, block_.color1, t1);
        const uint32_t colours[4] = {c0, c1, c0 & 0x00FFFFFFu, c1 & 0x00FFFFFFu};
        // u continues from the body's edge at the same density, falling above the column and
        // rising below it.
        const float uInner = upper ? U(k) : U(k + 1);
        const float uOuter = upper ? uInner - block_.uTilesByMeter * block_.borderHeight
                                   : uInner + block_.uTilesByMeter * block_.borderHeight;
        WriteQuad(batch_, corners, uInner, V(t0), uOuter, V(t1), colours);
    }

  private:
    CGenericDisplayList& batch_;
    const CLaserCombBlock& block_;
    uint32_t columns_;
};

}  // namespace

uint32_t LerpColourBytes(uint32_t c0, uint32_t c1, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = float(c0 >> shift & 0xFFu), b = float(c1 >> shift & 0xFFu);
        // The clamp keeps the cast defined when t lies outside 0 to 1. The cast truncates: 0 and
        // 255 at t = 0.5 give 127.5, stored as 127.
        const float mixed = std::clamp(a * (1.0f - t) + b * t, 0.0f, 255.0f);
        out |= uint32_t(mixed) << shift;
    }
    return out;
}

void DrawCombRow(CGenericDisplayList& batch, const CLaserCombBlock& block) {
    // Capped to the array size; zero must leave before c - 1 is taken below, which would wrap
    // around.
    const uint32_t c = std::min(block.columnCount, CLaserCombBlock::kMaxColumns);
    if (c == 0) return;
    batch.SetMaterial(block.material);
    if (batch.Begin(kPrimitiveTriangleList) != 0) {
        batch.SetMaterial(nullptr);
        return;
    }
    batch.SetFirstMatrix(kMat44Identity);
    const CombRowWriter row(batch, block, c);
    auto reach = [&](uint32_t k) { return block.columns[k].reach; };

    row.Border(0, true, 0.0f, reach(0));
    row.Body(0);
    // A border covers only the stretch where this column outlasts its neighbour: reaches 1.0 and
    // 0.4 give column 0 a lower border from 0.4 to 1.0. Equal reaches give none.
    if (c > 1 && reach(1) < reach(0)) row.Border(0, false, reach(1), reach(0));
    for (uint32_t k = 1; k + 1 < c; ++k) {
        if (reach(k - 1) < reach(k)) row.Border(k, true, reach(k - 1), reach(k));
        row.Body(k);
        if (reach(k + 1) < reach(k)) row.Border(k, false, reach(k + 1), reach(k));
    }
    // For a single column m is 0: its body and upper border are already written, so only the lower
    // border below is added.
    const uint32_t m = c - 1;
    if (c > 1) {
        if (reach(m - 1) < reach(m)) row.Border(m, true, reach(m - 1), reach(m));
        row.Body(m);
    }
    row.Border(m, false, 0.0f, reach(m));
    batch.Submit();
    batch.SetMaterial(nullptr);
}

void DrawCombSparks(CGenericDisplayList& batch, const CLaserCombBlock& block) {
    const uint32_t c = std::min(block.columnCount, CLaserCombBlock::kMaxColumns);
    if (block.sparkMaterial == nullptr || c <= 2) return;
    const float size = block.cellHeight;  // AddQuad halves it: H/2 each way
    for (uint32_t k = 0; k + 2 < c; ++k) {
        const CLaserCombColumn& a = block.columns[k];
        const CLaserCombColumn& b = block.columns[k + 1];
        if (!(std::fabs(a.reach - b.reach) < 0.01f)) continue;
        const Vec4 qa = Lerp(a.start, a.end, a.reach), qb = Lerp(b.start, b.end, b.reach);
        const uint32_t ca = LerpColourBytes(block.color0, block.color1, a.reach);
        const uint32_t cb = LerpColourBytes(block.color0, block.color1, b.reach);
        for (int j = 0; j < 10; ++j) {
            // Ten sprites with nine gaps: j = 0 sits on the cut of a and j = 9 on that of b.
            const float t = float(j) / 9.0f;
            const Vec4 centre = Offset(Lerp(qa, qb, t), block.rowNormal, -0.01f);
            const uint32_t colour = LerpColourBytes(ca, cb, t);
            batch.Reset();
            batch.SetMaterial(block.sparkMaterial);
            if (batch.Begin(kPrimitiveTriangleStrip) != 0) continue;
            const BatchSprite sprite = {centre.x,
                                        centre.y,
                                        centre.z,
                                        size,
                                        size,
                                        uint8_t(colour),
                                        uint8_t(colour >> 8),
                                        uint8_t(colour >> 16),
                                        uint8_t(colour >> 24)};
            batch.AddQuad(sprite);
            batch.Submit();
        }
    }
    batch.SetMaterial(nullptr);
}
