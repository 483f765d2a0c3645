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

uint32_t oxGfxPostFxSceneTargetTextures(void* sceneAddress, oxGfxPCTexture* (&textures)[4]) {
    auto* scene = static_cast<oxGfxScene*>(sceneAddress);
    auto* target = scene ? dynamic_cast<oxGfxPCRenderTarget*>(scene->renderTarget) : nullptr;
    textures[0] = target ? target->Texture() : nullptr;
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
