/*
 * Shares one derived material among primitives whose key is the same. Acquire computes the key,
 * finds or inserts its tree node, asks the builder for a material if the entry has none, and
 * counts the use. Release takes that key back and undoes one use, so a caller has to keep the key
 * it was given.
 */
#include "engine/render/pipelines/deferred/materialcache.h"

#include <utility>

#include "engine/platform/containers/poolregistry.h"
#include "engine/platform/contract.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/pipelines/meta/primitive.h"

oxGfxDeferredMaterialCache* g_GfxDeferredMaterialCache = nullptr;

// tree_ is built from pool_, so pool_ has to stay declared before tree_ in the class.
oxGfxDeferredMaterialCache::oxGfxDeferredMaterialCache()
    : oxGfxTaggedObject(kTag), pool_(oxGfxAcquireSharedPool<Node>()), tree_(pool_) {}

oxGfxDeferredMaterialCache::~oxGfxDeferredMaterialCache() {
    // Materials still held go back to the material pool while it exists (the library ends it first).
    if (oxGfxMaterialPool::Pool())
        for (Node* node = tree_.Begin(); node != Map::End(); node = Map::Next(node))
            oxGfxMaterialPool::Release(std::exchange(node->value.material, nullptr));
    // The nodes go back to the pool here, so this must come before the pool is let go.
    tree_.Clear();
    if (pool_) oxGfxReleaseSharedPool<Node>();
    pool_ = nullptr;
    if (g_GfxDeferredMaterialCache == this) g_GfxDeferredMaterialCache = nullptr;
}

const oxGfxDeferredMaterialCache::Node* oxGfxDeferredMaterialCache::Find(uint64_t key) const {
    Node* node = tree_.Find(key);
    return node == Map::End() ? nullptr : node;
}

uint32_t oxGfxDeferredMaterialCache::Acquire(uint64_t& key, oxGfxPipelinePrimitive* primitive, int32_t owner,
                                             oxGfxMaterial*& material, oxGfxDisplayListRef& params) {
    ZORVA_ASSERT_RENDER_THREAD();
    key = kGfxNullNameHash;
    if (!primitive || owner == 0 || !primitive->material) return kUnsupported;
    if (!primitive->IsKind(oxGfxPipelinePrimitive::kGeometry) &&
        !primitive->IsKind(oxGfxPipelinePrimitive::kHeightmap))
        return kUnsupported;
    const oxGfxMaterial& descriptor = *primitive->material;
    // Identifiers 0x10 and 0x01 with owner 2 give key 0x13. Owner -1 sign-extends to all ones and
    // flips every bit, giving 0xFFFFFFFFFFFFFFEE.
    key = Key(descriptor.Name().value, descriptor.Context().value, owner);
    Node* node = tree_.Find(key);
    if (node == Map::End()) node = tree_.InsertUnique(key).first;
    material = nullptr;
    if (node == Map::End()) return kUnsupported;  // no node to be had
    oxGfxDeferredMaterialEntry& entry = node->value;
    // An entry left without a material by an earlier failure is tried again at each Acquire, so a
    // builder set later still gets its turn.
    if (!entry.material) {
        oxGfxMaterial* derived = oxGfxMaterialPool::Acquire();
        if (derived && builder_ && builder_->DeriveMaterial(primitive, owner, derived, entry.params) == 0)
            entry.material = derived;
        else
            oxGfxMaterialPool::Release(derived);
    }
    // The use counts even when no material could be derived, so each kOk is matched by one
    // Release.
    entry.useCount += 1;
    material = entry.material;
    params = entry.params;
    return kOk;
}

uint32_t oxGfxDeferredMaterialCache::Release(uint64_t key) {
    ZORVA_ASSERT_RENDER_THREAD();
    Node* node = tree_.Find(key);
    if (node == Map::End()) return kUnknownKey;
    oxGfxDeferredMaterialEntry& entry = node->value;
    // The count stops at zero instead of wrapping, since a node without a material outlives its
    // last use.
    if (entry.useCount > 0) entry.useCount -= 1;
    if (entry.useCount == 0 && entry.material) {
        oxGfxMaterialPool::Release(std::exchange(entry.material, nullptr));
        tree_.Erase(node);
    }
    return kOk;
}
