// The meta pipeline's view of the scene-data geometry classes: a geometry ("GEOM") answers with its
// sub-geometries (material and primitive), a level-of-detail set ("GLOD") with its levels, each a view of
// its geometry, and their pop distances. A view reads the resource it was made from; its owner keeps
// that resource alive as long as the view.
#pragma once

#include <memory>
#include <vector>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/pipelines/meta/sceneitems.h"

class oxGfxGeometryView final : public oxGfxSceneGeometry {
  public:
    explicit oxGfxGeometryView(const oxGfxGenericGeometry* geometry) : geometry_(geometry) {}
    uint32_t GeometryType() const override { return kGfxGeometryType; }
    uint32_t SubGeometryCount() const override;
    oxGfxSubGeometryEntry SubGeometry(uint32_t i) const override;
    const oxGfxGenericGeometry* Source() const { return geometry_; }

  private:
    const oxGfxGenericGeometry* geometry_;
};

class oxGfxLodView final : public oxGfxSceneGeometry {
  public:
    explicit oxGfxLodView(const oxGfxGenericLod* lod);
    uint32_t GeometryType() const override { return kGfxLodType; }
    uint32_t LevelCount() const override { return static_cast<uint32_t>(levels_.size()); }
    // Null for an empty level (or one that is not a geometry).
    oxGfxSceneGeometry* LevelGeometry(uint32_t i) const override;
    float PopDistance(uint32_t i) const override;

  private:
    const oxGfxGenericLod* lod_;
    std::vector<std::unique_ptr<oxGfxGeometryView>> levels_;
};

// A height map ("HEMA"): the pipelines draw it as terrain with its material.
class oxGfxHeightmapView final : public oxGfxSceneGeometry {
  public:
    explicit oxGfxHeightmapView(oxGfxPCHeightmap* heightmap) : heightmap_(heightmap) {}
    uint32_t GeometryType() const override { return kGfxHeightmapType; }
    oxGfxMaterial* Material() const override;
    oxGfxPCHeightmap* Source() const { return heightmap_; }

  private:
    oxGfxPCHeightmap* heightmap_;
};

// A view of a geometry, a level-of-detail set or a height map; null for anything else.
std::unique_ptr<oxGfxSceneGeometry> oxGfxMakeSceneGeometry(const oxGfxResource* geometryOrLod);
