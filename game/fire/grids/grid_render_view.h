// A burning grid as the fire pipeline's burning meshes read it: its lattice, its elements' fire state,
// its burn statistics and the "BurnMapParams" values. Read on the game thread, at the exchange or while
// the grid registers, when no fire step runs.
#pragma once

#include "engine/render/pipelines/fire/burningmesh.h"

class CBurningGridFx;

class CBurningGridRenderView final : public IFireBrushRenderView {
  public:
    explicit CBurningGridRenderView(CBurningGridFx& grid) : grid_(grid) {}
    // The description from the grid's lattice and its values; none while the grid has no brush.
    void Refresh();
    void ResetFade() { fadeStart_ = 0.0f; }

    const oxGfxFireBrushDesc* Desc() const override { return hasDesc_ ? &desc_ : nullptr; }
    Vec4 CellCorner(uint32_t r, uint32_t c, uint32_t k) const override;
    Vec4 CellNormal(uint32_t r, uint32_t c) const override;
    oxGfxFireCellView PointCell(uint32_t i) const override;
    oxGfxFireBrushStats Stats() const override;
    float& FadeStart() override { return fadeStart_; }
    float GameTime() const override;

    uint64_t emberMaterial = 0;  // "MaterialBurntGround"

  private:
    Vec4 Point(uint32_t i) const;
    CBurningGridFx& grid_;
    oxGfxFireBrushDesc desc_;
    bool hasDesc_ = false;
    float fadeStart_ = 0.0f;
};
