/*
 * Wraps a geometry, level-of-detail set or height map in one common interface, so the meta
 * pipeline can ask for parts, levels and material without knowing the resource class. Casts follow
 * a type check, and absent resources or indices out of range give empty answers.
 */
#include "engine/render/pipelines/meta/geometryview.h"

#include "engine/render/core/geometry/material.h"

uint32_t oxGfxGeometryView::SubGeometryCount() const {
    return geometry_ ? static_cast<uint32_t>(geometry_->SubGeometries().size()) : 0;
}

oxGfxSubGeometryEntry oxGfxGeometryView::SubGeometry(uint32_t i) const {
    if (i >= SubGeometryCount()) return {};
    const oxGfxGenericGeometry::SubGeometry& part = geometry_->SubGeometries()[i];
    // A part whose primitive was refused at load has nothing to draw.
    return {part.material, part.primitive && !part.primitive->refused ? part.primitive : nullptr};
}

oxGfxLodView::oxGfxLodView(const oxGfxGenericLod* lod) : lod_(lod) {
    // An unusable level still takes a null slot, so that indices here match the set's own level
    // numbers.
    for (uint32_t i = 0; lod && i < lod->LevelCount(); ++i) {
        const oxGfxResource* level = lod->LevelAt(i).geometry;
        levels_.push_back(
            level && level->IsA(oxGfxGenericGeometry::kType)
                ? std::make_unique<oxGfxGeometryView>(static_cast<const oxGfxGenericGeometry*>(level))
                : nullptr);
    }
}

oxGfxSceneGeometry* oxGfxLodView::LevelGeometry(uint32_t i) const {
    return i < levels_.size() ? levels_[i].get() : nullptr;
}

float oxGfxLodView::PopDistance(uint32_t i) const {
    // The range check also covers a null lod_, since levels_ is empty then.
    return i < levels_.size() ? lod_->PopDistance(i) : 0.0f;
}

oxGfxMaterial* oxGfxHeightmapView::Material() const {
    oxGfxResource* material = heightmap_ ? heightmap_->Material() : nullptr;
    return material && material->IsA(oxGfxMaterial::kType) ? static_cast<oxGfxMaterial*>(material) : nullptr;
}

std::unique_ptr<oxGfxSceneGeometry> oxGfxMakeSceneGeometry(const oxGfxResource* geometryOrLod) {
    if (!geometryOrLod) return nullptr;
    if (geometryOrLod->IsA(oxGfxGenericGeometry::kType))
        return std::make_unique<oxGfxGeometryView>(static_cast<const oxGfxGenericGeometry*>(geometryOrLod));
    if (geometryOrLod->IsA(oxGfxGenericLod::kType))
        return std::make_unique<oxGfxLodView>(static_cast<const oxGfxGenericLod*>(geometryOrLod));
    if (geometryOrLod->IsA(oxGfxPCHeightmap::kType))
        return std::make_unique<oxGfxHeightmapView>(
            const_cast<oxGfxPCHeightmap*>(static_cast<const oxGfxPCHeightmap*>(geometryOrLod)));
    return nullptr;
}
