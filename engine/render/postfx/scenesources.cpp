// What the scene and position-map sources read of a render scene: the scene's render target, and the
// full-resolution position map of the deferred pipeline ("PDFR") among the scene's pipelines.
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/scenepipeline.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/scene/scene.h"

oxGfxPCTexture* oxGfxPostFxScenePositionMap(void* sceneAddress) {
    auto* scene = static_cast<oxGfxScene*>(sceneAddress);
    auto* scenePipeline = scene ? dynamic_cast<oxGfxSceneMetaPipeline*>(scene->Pipeline()) : nullptr;
    oxGfxMetaPipeline* meta = scenePipeline ? scenePipeline->Meta() : nullptr;
    for (oxGfxPipeline* pipeline = meta ? meta->FirstPipeline() : nullptr; pipeline;
         pipeline = pipeline->next) {
        if (pipeline->Tag() != oxGfxGenericPipelineDeferred::kTag) continue;
        oxGfxPCRenderTarget* map = static_cast<oxGfxGenericPipelineDeferred*>(pipeline)->PositionMap(0);
        return map ? map->Texture() : nullptr;
    }
    return nullptr;
}

namespace {

oxGfxPCTexture* s_mainTargetCopy = nullptr;

}  // namespace

void oxGfxPostFxSetMainTargetCopy(oxGfxPCTexture* copy) {
    s_mainTargetCopy = copy;
}

uint32_t oxGfxPostFxSceneTargetTextures(void* sceneAddress, oxGfxPCTexture* (&textures)[4]) {
    auto* scene = static_cast<oxGfxScene*>(sceneAddress);
    auto* target = scene ? dynamic_cast<oxGfxPCRenderTarget*>(scene->renderTarget) : nullptr;
    textures[0] = target ? target->Texture() : nullptr;
    if (scene && s_mainTargetCopy) {
        // A scene without a target of its own draws into the main colour target; while a chain that
        // writes there runs, the scene is read from the copy taken before it.
        oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
        oxGfxPCRenderTarget* main = targets ? targets->MainTarget() : nullptr;
        oxGfxPCTexture* mainTexture = main ? main->Texture() : nullptr;
        if (!textures[0] || textures[0] == mainTexture) textures[0] = s_mainTargetCopy;
    }
    return textures[0] ? 1 : 0;
}

void oxGfxInstallPostFxSceneSources() {
    g_GfxPostFxPositionMap = &oxGfxPostFxScenePositionMap;
    g_GfxPostFxSceneTargets = &oxGfxPostFxSceneTargetTextures;
}

void oxGfxRemovePostFxSceneSources() {
    g_GfxPostFxPositionMap = nullptr;
    g_GfxPostFxSceneTargets = nullptr;
}
