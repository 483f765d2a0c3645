// Pipeline primitives: the binding of one drawable part of an instance (a sub-geometry of a geometry, a
// height map, a display list, or an instance without geometry) to the pipeline that draws it. The
// primitives of one instance form a chain.
#pragma once

#include <cstdint>

class oxGfxPipeline;
class oxGfxSubPipeline;
class oxGfxMaterial;
class oxGfxSceneInstance;
class oxGfxSceneGeometry;
struct oxGfxGenericDisplayList;

class oxGfxPipelinePrimitive {
  public:
    enum Kind : uint16_t { kGeometry = 'G', kHeightmap = 'H', kDisplayList = 'D', kPlain = 'P' };
    static constexpr uint16_t kNoLevel = 255;

    oxGfxPipelinePrimitive() = default;
    virtual ~oxGfxPipelinePrimitive() = default;
    bool IsKind(uint16_t k) const { return k == kind; }

    uint16_t level = kNoLevel;
    uint16_t kind = kPlain;
    oxGfxPipelinePrimitive* next = nullptr;
    oxGfxPipeline* pipeline = nullptr;
    oxGfxSubPipeline* handler = nullptr;
    oxGfxMaterial* material = nullptr;
    // While a substitution draws another material in place of the instance's own: the own one, and the
    // drawn one (material) holds one reference the primitive gives back when it goes.
    oxGfxMaterial* original = nullptr;
    oxGfxSceneInstance* instance = nullptr;
    uint32_t pipelineData = 0;

  protected:
    explicit oxGfxPipelinePrimitive(uint16_t k) : kind(k) {}
};

class oxGfxPipelinePrimitiveHeightmap final : public oxGfxPipelinePrimitive {
  public:
    oxGfxPipelinePrimitiveHeightmap() : oxGfxPipelinePrimitive(kHeightmap) {}
    oxGfxSceneGeometry* heightmap = nullptr;
};

class oxGfxPipelinePrimitiveDisplayList final : public oxGfxPipelinePrimitive {
  public:
    oxGfxPipelinePrimitiveDisplayList() : oxGfxPipelinePrimitive(kDisplayList) {}
    void* displayList = nullptr;  // the display-list geometry
    // The vertex layout of the group the entry came from (null when it has none): what its vertices hold.
    oxGfxGenericDisplayList* layout = nullptr;
};

class oxGfxPipelinePrimitiveGeometry final : public oxGfxPipelinePrimitive {
  public:
    oxGfxPipelinePrimitiveGeometry() : oxGfxPipelinePrimitive(kGeometry) {}
    void* subGeometry = nullptr;
    oxGfxSceneGeometry* geometry = nullptr;  // the geometry, or the level geometry it belongs to
};
