#include "engine/render/pipelines/library.h"

#include "engine/render/core/generator.h"
#include "engine/render/core/shadow.h"
#include "engine/render/pipelines/metapipeline.h"
#include "engine/render/pipelines/view.h"
#include "engine/render/scene/camera.h"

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

}  // namespace

void oxGfxRegisterPipelineLibrary() {
    oxGfxSetBuiltinGeneratorFactory(oxGfxVisibilitySet::kType, &oxGfxMakeGenerator<oxGfxVisibilitySet>);
    g_GfxShadowPipelineHooks.createMetaPipeline = &CreateShadowMetaPipeline;
    g_GfxShadowPipelineHooks.releaseMetaPipeline = &ReleaseShadowMetaPipeline;
    // Its camera sets live on the engine heap, which the library must not outlive.
    if (!g_GfxCameraManager) {
        g_GfxCameraManager = new oxGfxCameraManager;
        g_GfxCameraManager->InitCameraSets(oxGfxCameraManager::kSetSize);
    }
}

void oxGfxUnregisterPipelineLibrary() {
    delete g_GfxCameraManager;
    g_GfxCameraManager = nullptr;
    g_GfxShadowPipelineHooks = {};
}
