#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/screenshot.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/records/idmanager.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/display/display_scene.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/progressivemesh.h"
#include "engine/render/scene/scene.h"
#include "engine/render/scene/vegetation.h"

namespace {

template <class T>
oxGfxTaggedObject* MakeSceneModule() {
    return new T;
}

// The camera table is the library's "CAMM" module; a table made before (by a test) is kept.
oxGfxTaggedObject* MakeCameraTable() {
    if (!g_GfxCameraManager) g_GfxCameraManager = new oxGfxCameraManager;
    return g_GfxCameraManager;
}

void SceneStepsBeforeWait() {
    if (g_GfxHierarchyManager) g_GfxHierarchyManager->UpdateQueued();
}

void SceneStepsAfterCollect() {
    if (g_GfxHierarchyManager) g_GfxHierarchyManager->SyncQueued();
    if (g_GfxCameraManager) g_GfxCameraManager->BeginFrame();
    if (g_GfxSceneManager) g_GfxSceneManager->SwapSceneBuffers();
    if (g_GfxLightManager) g_GfxLightManager->UpdateAll();
    if (g_GfxAttachmentSet) g_GfxAttachmentSet->Process();
    if (g_GfxMultipleInstanceManager) {
        g_GfxMultipleInstanceManager->SwapBuffers();
        g_GfxMultipleInstanceManager->CopyBits();
    }
    if (g_GfxHeightmapManager) g_GfxHeightmapManager->SwapGrids();
}

void SceneStepsEndFrame() {
    if (g_GfxSceneManager) g_GfxSceneManager->ClearSceneLists();
}

void SceneStepsInitVideo() {
    if (g_GfxCameraManager) g_GfxCameraManager->Start(oxGfxCameraManager::kSetSize);
    if (g_GfxLightManager) g_GfxLightManager->Init();
    if (g_GfxSceneManager) g_GfxSceneManager->InitPools();
}

void SceneStepsRender() {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    if (!manager) return;
    manager->UpdateScenes();
    const oxGfxCaptureState capture = g_GfxCaptureState;
    for (oxGfxScene* scene = manager->GetNextScene(nullptr); scene; scene = manager->GetNextScene(scene)) {
        if (scene->overFrame) continue;
        oxGfxCamera* view = scene->camera ? scene->ViewCamera() : nullptr;
        if (!capture.jitter || !view) {
            scene->Render(1);
            continue;
        }
        // A frame of a high-resolution screenshot: the projection of the camera the scene draws through
        // (the camera table's substitute when it has one) moved by a fraction of a pixel (P x T, T the
        // translation by (tx, ty, 0)) for this render only.
        oxGfxCamera& camera = *view;
        if (camera.changed) camera.UpdateProjection();
        const Mat44 kept = camera.projection;
        for (Vec4& row : camera.projection.r) {
            row.x += row.w * capture.tx;
            row.y += row.w * capture.ty;
        }
        scene->Render(0);
        camera.projection = kept;
        camera.changed = 0;
    }
}

// After the post-effect chain: the scenes drawn over the finished frame, in the manager's order.
void SceneStepsRenderOverlays() {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    if (!manager) return;
    for (oxGfxScene* scene = manager->GetNextScene(nullptr); scene; scene = manager->GetNextScene(scene))
        if (scene->overFrame) scene->Render(1);
}

void SceneStepsShutdown() {
    if (g_GfxSceneManager) g_GfxSceneManager->RemoveAllScenes();
}

void SceneRegisterProgressiveMesh(oxGfxInstance* instance, oxGfxResource* geometry, bool add) {
    if (g_GfxProgressiveMeshManager) g_GfxProgressiveMeshManager->RegisterGeometry(instance, geometry, add);
}

// The render thread's own scene messages (the view size after a device reset) reach every scene at once.
uint32_t HandleRenderThreadSceneMessage(oxGfxMessage* message) {
    if (!g_GfxSceneManager) return kGfxMissing;
    g_GfxSceneManager->BroadcastMessage(message);
    // The stages that listen to scene messages (the water surfaces rewrite their flat data after a reset).
    if (g_GfxMessageQueue) g_GfxMessageQueue->Broadcast(message);
    return kGfxOk;
}

// After a device reset the cameras of the frame come back from the kept set.
void SceneCopyCameraSets() {
    if (oxGfxCameraManager* cameras = g_GfxCameraManager) cameras->CopyCameraSet(cameras->sets[1]);
}

}  // namespace

void oxGfxRegisterSceneLibrary() {
    oxGfxSetBuiltinGeneratorFactory(oxGfxNode::kType, &oxGfxMakeGenerator<oxGfxNode>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxHierarchy::kType, &oxGfxMakeGenerator<oxGfxHierarchy>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxInstance::kType, &oxGfxMakeGenerator<oxGfxInstance>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxMultipleInstance::kType, &oxGfxMakeGenerator<oxGfxMultipleInstance>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxCollection::kType, &oxGfxMakeGenerator<oxGfxCollection>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxInstanceGroup::kType, &oxGfxMakeGenerator<oxGfxInstanceGroup>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxSpotLight::kType, &oxGfxMakeGenerator<oxGfxSpotLight>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxDirectionalLight::kType, &oxGfxMakeGenerator<oxGfxDirectionalLight>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxPointLight::kType, &oxGfxMakeGenerator<oxGfxPointLight>);
    oxGfxSetModuleFactory(oxGfxSceneManager::kTag, &MakeSceneModule<oxGfxSceneManager>);
    oxGfxSetModuleFactory(oxGfxHierarchyManager::kTag, &MakeSceneModule<oxGfxHierarchyManager>);
    oxGfxSetModuleFactory(oxGfxLightManager::kTag, &MakeSceneModule<oxGfxLightManager>);
    oxGfxSetModuleFactory(oxGfxAttachmentSet::kTag, &MakeSceneModule<oxGfxAttachmentSet>);
    oxGfxSetModuleFactory(oxGfxProgressiveMeshManager::kTag, &MakeSceneModule<oxGfxProgressiveMeshManager>);
    oxGfxSetModuleFactory(oxGfxCameraManager::kTag, &MakeCameraTable);
    g_GfxProgressiveMeshRegistrar = &SceneRegisterProgressiveMesh;
    oxGfxInstallSceneDisplay();
    oxGfxInstallVegetationTypes();
    g_GfxSceneHooks.beforeWait = &SceneStepsBeforeWait;
    g_GfxSceneHooks.afterCollect = &SceneStepsAfterCollect;
    g_GfxSceneHooks.endFrame = &SceneStepsEndFrame;
    g_GfxSceneHooks.initVideo = &SceneStepsInitVideo;
    g_GfxSceneHooks.renderScenes = &SceneStepsRender;
    g_GfxSceneHooks.renderOverlayScenes = &SceneStepsRenderOverlays;
    g_GfxSceneHooks.shutdown = &SceneStepsShutdown;
    g_GfxSceneHooks.sceneMessage = &HandleRenderThreadSceneMessage;
    g_GfxDeviceResetHooks.copyCameraSets = &SceneCopyCameraSets;
}
