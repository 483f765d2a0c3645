// What the meta pipeline reads of a scene's instances and their geometry: an instance's flag word, its
// geometry and where its world matrix puts it; a geometry's type and, by type, its sub-geometries (a
// "GEOM"), its levels with their pop distances (a "GLOD") or its material (a "HEMA"). The scene data
// classes answer these; the meta pipeline needs nothing else of them.
#pragma once

#include <cstdint>

#include "engine/platform/fourcc.h"
#include "engine/platform/math/mathlib.h"

class oxGfxMaterial;

inline constexpr uint32_t kGfxGeometryType = MemoryOrderFourCC("GEOM");
inline constexpr uint32_t kGfxLodType = MemoryOrderFourCC("GLOD");
inline constexpr uint32_t kGfxHeightmapType = MemoryOrderFourCC("HEMA");

struct oxGfxSubGeometryEntry {
    oxGfxMaterial* material = nullptr;
    void* subGeometry = nullptr;
};

class oxGfxSceneGeometry {
  public:
    virtual ~oxGfxSceneGeometry() = default;
    virtual uint32_t GeometryType() const = 0;

    // "GEOM": the sub-geometry map, in map order.
    virtual uint32_t SubGeometryCount() const { return 0; }
    virtual oxGfxSubGeometryEntry SubGeometry(uint32_t) const { return {}; }
    // "GLOD": the levels, each a geometry and its pop distance.
    virtual uint32_t LevelCount() const { return 0; }
    virtual oxGfxSceneGeometry* LevelGeometry(uint32_t) const { return nullptr; }
    virtual float PopDistance(uint32_t) const { return 0.0f; }
    // "HEMA": the height map's material.
    virtual oxGfxMaterial* Material() const { return nullptr; }
};

class oxGfxSceneInstance {
  public:
    static constexpr uint32_t kVisible = 1u << 0;
    // In renderFlags: the instance is offered to the pipelines in the frame being drawn.
    static constexpr uint32_t kVisibleThisFrame = 1u << 1;

    virtual ~oxGfxSceneInstance() = default;
    // Null for an instance without geometry.
    virtual oxGfxSceneGeometry* Geometry() const { return nullptr; }
    // The translation row of the world matrix: (0, 0, 0, 1) without a hierarchy node.
    virtual Vec4 WorldTranslation() const { return {0, 0, 0, 1}; }

    uint32_t flags = 0;
    // The render thread's own word: written and read on that thread alone, so that its per-frame marks
    // never race with the game thread's reads and writes of `flags`.
    uint32_t renderFlags = 0;
    // The scene's visibility set keeps its marks here, on the render thread as well: bit 0 shown in the
    // frame being drawn, bit 1 shown in the one before.
    uint32_t visibility = 0;
};
