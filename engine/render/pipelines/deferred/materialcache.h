// The deferred material cache ("MLIB"): the deferred pipeline draws each geometry primitive with a
// material derived from the primitive's descriptor for the pipeline. Primitives with the same descriptor
// and owner share one derived material: the cache maps their 64-bit key to the material and a use count,
// has the material derived by its builder the first time the key is asked for, and gives it back to the
// material pool when the last user lets go. Its tree nodes come from the library's shared safe pool of
// their type. Render thread only: the tree takes no lock.
#pragma once

#include <cstdint>

#include "engine/platform/containers/tree.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/geometry/vertexdecl.h"

class oxGfxMaterial;
class oxGfxPipelinePrimitive;

// The pipeline that derives the cache's materials.
class oxGfxDeferredMaterialBuilder {
  public:
    virtual ~oxGfxDeferredMaterialBuilder() = default;
    // Fills the material and the draw parameters for the primitive and owner. 0 on success.
    virtual uint32_t DeriveMaterial(oxGfxPipelinePrimitive* primitive, int32_t owner, oxGfxMaterial* material,
                                    oxGfxDisplayListRef& params) = 0;
};

struct oxGfxDeferredMaterialEntry {
    uint32_t useCount = 0;
    oxGfxMaterial* material = nullptr;  // null while the builder could not derive it
    oxGfxDisplayListRef params;
};

class oxGfxDeferredMaterialCache final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("MLIB");
    using Map = oxTree<oxMapTraits<uint64_t, oxGfxDeferredMaterialEntry>>;
    using Node = Map::Node;

    // Results of Acquire and Release.
    enum : uint32_t { kOk = 0, kUnsupported = 1, kUnknownKey = 8 };

    // Takes the node pool from the library's pool registry (made on first use).
    oxGfxDeferredMaterialCache();
    // Returns every node to the pool and lets go of the pool (the last user's release reports it).
    ~oxGfxDeferredMaterialCache() override;

    // The key of a primitive and owner: the descriptor's two identifiers (its material's name and bank
    // hashes) and the owner sign-extended, all XORed.
    static uint64_t Key(uint64_t id1, uint64_t id2, int32_t owner) {
        return id1 ^ id2 ^ static_cast<uint64_t>(static_cast<int64_t>(owner));
    }

    // The shared material of the primitive's descriptor and owner, derived when the key has none yet;
    // counts one use. 0 with the key, the material (null when it could not be derived) and a copy of the
    // draw parameters; 1 with the empty key for no primitive, owner 0, no descriptor, or a primitive of a
    // kind other than geometry ('G') and height map ('H').
    uint32_t Acquire(uint64_t& key, oxGfxPipelinePrimitive* primitive, int32_t owner,
                     oxGfxMaterial*& material, oxGfxDisplayListRef& params);
    // Drops one use of the key; the last one gives the material back to the pool and removes the node (a
    // node without material stays). 0, or 8 for a key the cache does not hold.
    uint32_t Release(uint64_t key);

    void SetBuilder(oxGfxDeferredMaterialBuilder* builder) { builder_ = builder; }
    oxGfxDeferredMaterialBuilder* Builder() const { return builder_; }
    uint32_t Count() const { return tree_.Count(); }
    const Node* Find(uint64_t key) const;
    oxGfxPCLFPool<Node>* NodePool() const { return pool_; }

  private:
    oxGfxPCLFPool<Node>* pool_;
    Map tree_;
    oxGfxDeferredMaterialBuilder* builder_ = nullptr;
};

// The nodes have always been reported at their 48 bytes; the pool reports keep that figure.
template <>
inline constexpr uint32_t kGfxPoolReportedElementSize<oxGfxDeferredMaterialCache::Node> = 48;

// The library's cache, made at the library's start in the "MLIB" slot once the pipeline library is
// registered; null otherwise.
extern oxGfxDeferredMaterialCache* g_GfxDeferredMaterialCache;
