// Geometries ("GEOM"): the drawable mesh that instances and levels of detail refer to: one index buffer
// shared by all its parts, sub-geometries that pair a material with the primitive drawn with it (ordered
// by material, several primitives may share one), and a bounding sphere. Read from "oxGfxGeometry" bank
// records (the index buffer inline), exported back to them and copied when instances are duplicated.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/resources/resource.h"

class oxGfxMaterial;
class oxGfxPCIndexBuffer;
class oxGfxPCCachedDevice;
class oxGfxTypeInstance;

class oxGfxGenericGeometry final : public oxGfxResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("GEOM");
    // Copy modes that give the copy an index buffer of its own, and the one that copies no sub-geometry.
    static constexpr uint32_t kCopyOwnIndices = 3;
    static constexpr uint32_t kCopyOwnIndicesToo = 4;
    static constexpr uint32_t kCopyIndicesOnly = 5;

    struct BoundingSphere {
        float center[3] = {0, 0, 0};
        float w = 0;  // always 0
        float radius = 0;
        float radiusSquared = 0;
    };
    struct SubGeometry {
        oxGfxMaterial* material;           // one reference per entry
        oxGfxGenericPrimitive* primitive;  // owned, from the primitive pool
    };

    oxGfxGenericGeometry() : oxGfxResource(kType) {}
    ~oxGfxGenericGeometry() override;

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    // Gives back every material and primitive and the index buffer. 0.
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // Reads an "oxGfxGeometry" record: 7 (the link step completes it), 1 for a record that is not a
    // geometry, 2 when the index buffer cannot be had.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // The link step, once the index buffer and every part's vertex buffer have their data: a part whose
    // indices reach beyond the vertices of its block is left out with a line. 0.
    uint32_t LoadDeferred(const oxXMBNode&, oxGfxResourceManager&) override;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    // A new "oxGfxGeometry" record; null without index buffer or sub-geometry.
    oxGfxTypeInstance* Export();
    // Registers the record types once. 0, or 1 (nothing registered) for a geometry without index buffer
    // or sub-geometry.
    uint32_t RegisterRecordType() const;

    // A copy of the source: its index buffer (a copy of its own in modes 3 and 4, shared otherwise), its
    // sub-geometries (none in mode 5: each primitive copied, each material held once more) and its
    // sphere. 0, or 1 for a null source or one of another type.
    uint32_t CopyFrom(const oxGfxResource* source, uint32_t mode);
    uint32_t CopyFrom(const oxGfxResource* source) override { return CopyFrom(source, 0); }
    uint32_t InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                              oxGfxResourceManager& manager) override;

    // Adds a sub-geometry of a copy of the template primitive drawn with the material. 0, or 1 for a null
    // material or template, or a template whose vertex block does not start on a 4-byte boundary.
    uint32_t AttachResource(const oxGfxGenericPrimitive* templatePrimitive, oxGfxMaterial* material,
                            oxGfxGenericPrimitive** out = nullptr);
    // The primitive of the first sub-geometry drawn with the material, or null.
    oxGfxGenericPrimitive* FindPrimitive(const oxGfxMaterial* material) const;
    // Holds the new index buffer and drops the old one.
    void SetIndexBuffer(oxGfxPCIndexBuffer* buffer);
    // Binds the index buffer through the device's cache: 0, 6 without device, 4 without index buffer.
    uint32_t BindIndexBuffer(oxGfxPCCachedDevice* device) const;

    // A new unnamed material with no culling and the simple Gouraud shader, held once for the caller;
    // null when none can be made.
    static oxGfxMaterial* CreateDefaultMaterial();

    const BoundingSphere* GetBoundingSphere() const { return &sphere_; }
    // The bounding sphere in the engine's sphere form (centre w = 1).
    Sphere Bounds() const {
        return {{sphere_.center[0], sphere_.center[1], sphere_.center[2], 1}, sphere_.radius};
    }
    void SetBoundingSphere(const float center[3], float radius);
    const std::vector<SubGeometry>& SubGeometries() const { return subGeometries_; }
    oxGfxPCIndexBuffer* IndexBuffer() const { return indexBuffer_; }

  private:
    void Insert(oxGfxMaterial* material, oxGfxGenericPrimitive* primitive);
    void ReleaseAll();

    BoundingSphere sphere_;
    std::vector<SubGeometry> subGeometries_;  // ordered by material address, equal ones in insertion order
    oxGfxPCIndexBuffer* indexBuffer_ = nullptr;
};

// The geometry drawn for a "GEOM" or a level-of-detail set ("GLOD": its level 0); null for anything else
// or an empty set.
const oxGfxGenericGeometry* oxGfxDetailGeometry(const oxGfxResource* geometryOrLod);
