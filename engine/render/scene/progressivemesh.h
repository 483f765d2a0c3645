// Progressive meshes: a primitive that carries edge collapses ("PPPP") is drawn per instance from a
// double-buffered copy of its indices. Each frame the instance's detail fraction and error threshold
// (its "PMDP" attachment) choose a detail level; a change of level rewrites only the index slots of the
// collapses between the old and the new level, in the half that is not drawn, and then swaps halves.
//
// Instances register their progressive primitives when they get their geometry and unregister them when
// they lose it; the render thread alone creates, rewrites and draws the copies.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/platform/memory/gfxobject.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/scene/instance.h"

class oxGfxPCIndexBuffer;
class oxGfxPCCachedDevice;

// The instance's progressive-mesh settings ("PMDP"): the game writes the game-side values, the render side
// reads its copies, refreshed by Publish at the hand-shake with the triangle count of the last frame.
class oxGfxProgressiveMeshAttachment : public oxGfxAttachment {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("PMDP");

    oxGfxProgressiveMeshAttachment() : oxGfxAttachment(kType) {}
    void Publish() override {
        renderFraction = gameFraction;
        renderThreshold = gameThreshold;
        lastTriangles = triangles;
        triangles = 0;
    }

    float gameFraction = 1.0f;
    float renderFraction = 1.0f;
    float gameThreshold = FLT_MAX;
    float renderThreshold = FLT_MAX;
    uint32_t lastTriangles = 0;
    uint32_t triangles = 0;
};

class oxGfxProgressiveMeshManager : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PMSM");
    static constexpr uint32_t kDynamicUsage = 0x200;
    static constexpr uint32_t kManagedPool = 1;

    // One (instance, primitive) pair's double buffer: both halves with their index counts, the level each
    // holds and the level the last selection found for it, and the half the draw uses.
    struct ProgressiveMeshInstance {
        oxGfxPCIndexBuffer* copies[2] = {};  // one reference each; null until first used
        uint32_t indexCount[2] = {};
        uint32_t appliedLevel[2] = {};
        uint32_t targetLevel[2] = {};
        uint32_t active = 0;
    };

    oxGfxProgressiveMeshManager();
    ~oxGfxProgressiveMeshManager() override;

    // A zeroed entry for the pair unless it has one. False for a null argument.
    bool Register(const oxGfxInstance* instance, const oxGfxGenericPrimitive* primitive);
    // Drops the pair's entry and both copies, lowering the byte counter by their size.
    void Unregister(const oxGfxInstance* instance, const oxGfxGenericPrimitive* primitive);
    // Every progressive primitive of a geometry, registered or unregistered: what instances call.
    void RegisterGeometry(const oxGfxInstance* instance, const oxGfxResource* geometry, bool add);
    // Render thread: the pair's entry, or null.
    ProgressiveMeshInstance* Find(const oxGfxInstance* instance, const oxGfxGenericPrimitive* primitive);
    uint32_t EntryCount();

    // Render thread: the copy to draw with after the level selection, or null when the pair is not
    // registered, the source has 32-bit indices or the copies cannot be made.
    oxGfxPCIndexBuffer* GetIndexBuffer(const oxGfxInstance* instance, const oxGfxGenericPrimitive* primitive,
                                       const oxGfxPCIndexBuffer* source,
                                       const std::vector<oxGfxCollapseRecord>& records);
    // Indices copied for a primitive: triangle lists rounded down to whole triangles, strips whole, 0 for
    // other types.
    static uint32_t ProgressiveIndexCount(const oxGfxGenericPrimitive& primitive);

    // The selection and the binding of the chosen copy's index buffer (only when the device holds another);
    // nothing is bound when there is no copy. 0; 4 when nothing was bound.
    uint32_t BindProgressiveIndices(const oxGfxGenericPrimitive& primitive, oxGfxPCCachedDevice& device,
                                    const oxGfxInstance* instance);
    // One indexed triangle-list draw of the active half, its triangles counted on the instance's "PMDP"
    // attachment; nothing without an entry or a copy.
    void DrawProgressive(const oxGfxGenericPrimitive& primitive, oxGfxPCCachedDevice& device,
                         const oxGfxInstance* instance);

    // Bytes of all the copies made.
    uint64_t ByteCounter() const { return bytes_.load(std::memory_order_relaxed); }
    bool firstUse = true;

  private:
    using Key = std::pair<const oxGfxInstance*, const oxGfxGenericPrimitive*>;

    bool MakeCopies(ProgressiveMeshInstance& entry, const oxGfxGenericPrimitive& primitive,
                    const oxGfxPCIndexBuffer& source, uint32_t n);
    void DropCopies(ProgressiveMeshInstance& entry);

    // Registration runs on the loading threads while the render thread looks entries up: the map is
    // locked; an entry's fields are written only by the render thread.
    std::mutex lock_;
    std::map<Key, ProgressiveMeshInstance> entries_;
    std::atomic<uint64_t> bytes_{0};
};

extern oxGfxProgressiveMeshManager* g_GfxProgressiveMeshManager;

// True when the geometry (or any level of a level set) has a primitive with collapses.
bool oxGfxGeometryHasProgressiveMesh(const oxGfxResource* geometry);

// How a pipeline binds the indices of a primitive and draws it for an instance: through the progressive
// copies for a primitive with collapses, else from its geometry's index buffer.
struct oxGfxPrimitiveDrawFunctions {
    uint32_t (*bindIndices)(const oxGfxGenericPrimitive& primitive, oxGfxPCCachedDevice& device,
                            const oxGfxInstance* instance);
    void (*draw)(const oxGfxGenericPrimitive& primitive, oxGfxPCCachedDevice& device,
                 const oxGfxInstance* instance);
};
oxGfxPrimitiveDrawFunctions oxGfxSelectDrawFunctions(const oxGfxGenericPrimitive& primitive);
