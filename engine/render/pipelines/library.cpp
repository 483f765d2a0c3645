#include "engine/render/pipelines/library.h"

#include "engine/render/core/generator.h"
#include "engine/render/core/genericlib.h"
#include "engine/render/core/shadow.h"
#include "engine/render/pipelines/materialcache.h"
#include "engine/render/pipelines/metapipeline.h"
#include "engine/render/pipelines/view.h"

namespace {

// The shadow-map scene's meta pipeline is initialised at once, before any pipeline joins it.
oxGfxTaggedObject* CreateShadowMetaPipeline() {
    auto* meta = new oxGfxMetaPipeline;
    if (!meta) return nullptr;
    meta->refCount += 1;
    meta->Init();
    return meta;
}

void ReleaseShadowMetaPipeline(oxGfxTaggedObject* object) {
    auto* meta = static_cast<oxGfxMetaPipeline*>(object);
    if (meta && --meta->refCount < 1) delete meta;
}

// The deferred material cache takes the library's "MLIB" slot.
oxGfxTaggedObject* CreateDeferredMaterialCache() {
    auto* cache = new oxGfxDeferredMaterialCache;
    g_GfxDeferredMaterialCache = cache;
    return cache;
}

}  // namespace

void oxGfxRegisterPipelineLibrary() {
    oxGfxSetBuiltinGeneratorFactory(oxGfxVisibilitySet::kType, &oxGfxMakeGenerator<oxGfxVisibilitySet>);
    g_GfxShadowPipelineHooks.createMetaPipeline = &CreateShadowMetaPipeline;
    g_GfxShadowPipelineHooks.releaseMetaPipeline = &ReleaseShadowMetaPipeline;
    oxGfxRegisterDeferredMaterialCache();
}

void oxGfxRegisterDeferredMaterialCache() {
    oxGfxSetModuleFactory(oxGfxDeferredMaterialCache::kTag, &CreateDeferredMaterialCache);
}

void oxGfxUnregisterPipelineLibrary() {
    g_GfxShadowPipelineHooks = {};
    oxGfxSetModuleFactory(oxGfxDeferredMaterialCache::kTag, nullptr);
}
