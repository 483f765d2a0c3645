#include "engine/render/pipelines/library.h"

#include <vector>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/pipelines/deferred/materialcache.h"
#include "engine/render/pipelines/meta/geometryview.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/view.h"
#include "engine/render/pipelines/shadowmap.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"

namespace {

// Binds the maps of the library's shadow manager.
oxGfxShadowMapRenderer* s_ShadowMapRenderer = nullptr;

// The shadow-map scene's meta pipeline is initialised at once, before its one pipeline joins it; the
// pipeline then names its shader and builds its variants.
oxGfxTaggedObject* CreateShadowMetaPipeline() {
    auto* meta = new oxGfxMetaPipeline;
    meta->refCount += 1;
    meta->Init();
    auto* shadowmap = new oxGfxPipelineShadowmap;
    meta->AddPipeline(shadowmap);
    shadowmap->owner = meta;
    shadowmap->InitShadowmap();
    if (g_GfxShadowManager && !g_GfxShadowManager->ShadowRenderer()) {
        delete s_ShadowMapRenderer;
        s_ShadowMapRenderer = new oxGfxShadowMapRenderer(*g_GfxShadowManager);
        g_GfxShadowManager->SetShadowRenderer(s_ShadowMapRenderer);
    }
    return meta;
}

void ReleaseShadowMetaPipeline(oxGfxTaggedObject* object) {
    auto* meta = static_cast<oxGfxMetaPipeline*>(object);
    if (meta && --meta->refCount < 1) delete meta;
    if (g_GfxShadowManager && g_GfxShadowManager->ShadowRenderer() == s_ShadowMapRenderer)
        g_GfxShadowManager->SetShadowRenderer(nullptr);
    delete s_ShadowMapRenderer;
    s_ShadowMapRenderer = nullptr;
}

uint32_t AddShadowCaster(oxGfxTaggedObject* object, oxGfxResource* resource) {
    auto* meta = static_cast<oxGfxMetaPipeline*>(object);
    auto* instance = dynamic_cast<oxGfxInstance*>(resource);
    if (!meta || !instance) return 1;
    if (!instance->geometryView && instance->geometry)
        instance->geometryView = oxGfxMakeSceneGeometry(instance->geometry);
    return meta->AddInstanceCustom(instance);
}

uint32_t RemoveShadowCaster(oxGfxTaggedObject* object, oxGfxResource* resource) {
    auto* meta = static_cast<oxGfxMetaPipeline*>(object);
    auto* instance = dynamic_cast<oxGfxInstance*>(resource);
    if (!meta || !instance) return 1;
    return meta->RemoveInstanceCustom(instance);
}

// A shadowed light's record each frame: its direction from the light's node and, for a directional light
// whose matrices the game leaves to the library, a view and projection that cover the casters of what the
// main camera sees.
uint32_t RefreshShadowRecord(oxGfxShadow& shadow) {
    auto* light = shadow.light ? dynamic_cast<oxGfxLight*>(shadow.light->resource) : nullptr;
    if (!light) return 0;
    shadow.UpdateLightDirection(light->World());
    if (shadow.matricesSet || light->Type() != kGfxDirectionalLightType || !g_GfxShadowManager) return 0;
    oxGfxCamera fitting;
    if (GetShadowFittingCamera(*g_GfxShadowManager, fitting) != 0) return 0;
    // The map's texels go to the casters the camera can see the shadows of.
    std::vector<oxGfxWorldBox> casters;
    auto* meta = static_cast<oxGfxMetaPipeline*>(g_GfxShadowManager->MetaPipeline());
    for (oxGfxPipeline* p = meta ? meta->FirstPipeline() : nullptr; p; p = p->next)
        if (auto* shadowmap = dynamic_cast<oxGfxPipelineShadowmap*>(p)) shadowmap->CasterWorldBoxes(casters);
    oxGfxFitDirectionalShadow(fitting, shadow.lightDirection, casters.data(), casters.size(), shadow.view,
                              shadow.projection);
    return 0;
}

// One shadow map: the casters seen from the shadow's light, drawn over a map cleared to the far depth.
uint32_t RenderShadowScene(oxGfxTaggedObject* object, oxGfxShadow& shadow) {
    auto* meta = static_cast<oxGfxMetaPipeline*>(object);
    if (!meta || !shadow.map) return 1;
    oxGfxCamera camera;
    oxGfxShadowCamera(shadow, camera);
    oxGfxSceneView view;
    view.camera = &camera;
    view.shadowLightCamera = &camera;
    view.viewport = {shadow.viewport.x,      shadow.viewport.y,    shadow.viewport.width,
                     shadow.viewport.height, shadow.viewport.minZ, shadow.viewport.maxZ};
    oxGfxFrustumPlanesFromMatrix(Mat44Mul(camera.view, camera.projection), view.frustumPlanes);
    view.shadow = &shadow;
    view.clearFlags = 3;
    view.clearAlpha = view.clearRed = view.clearGreen = view.clearBlue = 255;
    view.clearDepth = 1.0f;
    for (auto* node = meta->Instances().Begin(); node != oxGfxMetaPipeline::InstanceMap::End();
         node = oxGfxMetaPipeline::InstanceMap::Next(node)) {
        auto* instance = dynamic_cast<oxGfxInstance*>(node->key);
        if (instance && (instance->flags & oxGfxInstance::kHidden)) continue;
        node->key->renderFlags |= oxGfxSceneInstance::kVisibleThisFrame;
    }
    meta->Render(view);
    return shadow.map ? 0 : 1;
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
    g_GfxShadowPipelineHooks.addCaster = &AddShadowCaster;
    g_GfxShadowPipelineHooks.removeCaster = &RemoveShadowCaster;
    g_GfxShadowPipelineHooks.renderShadow = &RenderShadowScene;
    g_GfxShadowPipelineHooks.refreshShadow = &RefreshShadowRecord;
    oxGfxRegisterDeferredMaterialCache();
}

void oxGfxRegisterDeferredMaterialCache() {
    oxGfxSetModuleFactory(oxGfxDeferredMaterialCache::kTag, &CreateDeferredMaterialCache);
}

void oxGfxUnregisterPipelineLibrary() {
    g_GfxShadowPipelineHooks = {};
    oxGfxSetModuleFactory(oxGfxDeferredMaterialCache::kTag, nullptr);
}
