#include "game/core/render/render_scenes.h"

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/overlay/debugdraw.h"
#include "engine/render/pipelines/deferred/decal.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/hwinstancing.h"
#include "engine/render/pipelines/lightshaft.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/scenepipeline.h"
#include "engine/render/pipelines/multipass.h"
#include "engine/render/pipelines/particles.h"
#include "engine/render/pipelines/shaderz.h"
#include "engine/render/scene/scene.h"
#include "game/core/bridges/scene_frame_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/startup/log_channels.h"

namespace {

oxGfxScene* s_3DScene = nullptr;

// The 3-D scene's pipelines in drawing order. Of that order the deferred (with its decal and instancing
// children), ShaderZ, multipass, particles and light-shaft pipelines are built so far; the others join here
// as they come. The multipass pipeline lights, one pass per light, what the deferred pipeline does not take.
oxGfxScenePipeline* SetupGameScene() {
    auto* meta = new oxGfxMetaPipeline;
    auto* deferred = new oxGfxGenericPipelineDeferred;
    // Decals are drawn into its G-buffer by the first child; it offers the multiple instances it declines
    // to the second.
    deferred->AddChild(new oxGfxDecalSubPipeline);
    deferred->AddChild(new oxGfxGenericPipelineHardwareInstancing);
    meta->AddPipeline(deferred);
    // The ShaderZ surfaces come as display lists of the frame; they draw after the deferred frame.
    meta->AddPipeline(new CShaderZPipeline);
    auto* multipass = new oxGfxGenericPipelineMultipass;
    multipass->SetDeferredPipeline(deferred);  // its passes read the frame's positions
    meta->AddPipeline(multipass);
    auto* particles = new oxGfxGenericPipelineParticles;
    // The particles' debug view: each sprite batch's bounding sphere in lines over the scene.
    particles->boundsFlag = g_GameConfig.Fx.ShowParticlesBoundingSpheres ? 1 : 0;
    meta->AddPipeline(particles);
    auto* shafts = new oxGfxLightShaftPipeline;
    shafts->SetDeferredPipeline(deferred);
    meta->AddPipeline(shafts);
    return new oxGfxSceneMetaPipeline(meta);
}

oxGfxScene* MakeGameScene(const char* name, double inGame, double outOfGame, bool gameScene = false) {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    oxGfxScene* scene = manager ? manager->AddScene(oxGfxId::Get(name)) : nullptr;
    if (!scene) {
        g_GameLogChannel.Error("Render scene %s could not be created\n", name);
        return nullptr;
    }
    scene->streamingBudget[0] = inGame;
    scene->streamingBudget[1] = outOfGame;
    if (!scene->Pipeline()) scene->SetPipeline(gameScene ? SetupGameScene() : new oxGfxSceneMetaPipeline);
    return scene;
}

// Until the game's cameras drive the 3-D scene, it looks from a fixed place over the start of the ground
// towards the world's origin, with the frame's aspect.
void PlaceStartCamera(oxGfxScene& scene) {
    oxGfxCamera& camera = scene.camera ? *scene.camera : scene.ownCamera;
    const float width = scene.viewport.width ? float(scene.viewport.width) : 1280.0f;
    const float height = scene.viewport.height ? float(scene.viewport.height) : 720.0f;
    camera.aspect = width / height;
    camera.viewportWidth = width;
    camera.viewportHeight = height;
    camera.nearPlane = 0.1f;
    camera.farPlane = 500.0f;
    camera.changed = 1;
    BuildLookAtMatrix(camera, {2.0f, 1.6f, 4.0f, 1.0f}, {0.4f, 0.4f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
}

}  // namespace

bool CreateGameScenes(double instanceBudgetInGame, double instanceBudgetOutOfGame) {
    bool ok = MakeGameScene("__3DTipsScene__", 0.001, 0.01) != nullptr;
    ok &= MakeGameScene("__MoviesScene__", 0.001, 0.01) != nullptr;
    s_3DScene = MakeGameScene("__3DScene__", instanceBudgetInGame, instanceBudgetOutOfGame, true);
    ok &= s_3DScene != nullptr;
    // The 3-D scene fills the device's primary viewport (the render thread made the device already).
    const oxGfxPCDevice* device = g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
    if (s_3DScene && device) s_3DScene->viewport = device->viewports[0];
    if (s_3DScene) PlaceStartCamera(*s_3DScene);
    // The world's debug lines are drawn at the end of the 3-D scene only.
    if (s_3DScene) s_3DScene->debugDraw = oxGfxDebugDrawManager::Existing();
    ok &= MakeGameScene("__2DScene__", 0.002, 0.002) != nullptr;
    return ok;
}

oxGfxScene* Game3DScene() {
    return g_GfxSceneManager ? s_3DScene : nullptr;
}

void LogSceneContents(const char* occasion) {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    if (!manager) return;
    g_GameLogChannel.Message("Render scenes %s: %u scenes hold %u instances, %u waiting to stream in\n",
                             occasion, manager->SceneCount(), manager->HeldAtHandshake(),
                             manager->PendingAtHandshake());
    g_GameLogChannel.Message(
        "Render scene frames %s: %u handed over, the render side at frame %u, %u with the "
        "fade on\n",
        occasion, manager->GameCounter(), manager->RenderCounter(), manager->FadedFrames());
}

// ---- The frame hand-over of the scenes (scene_frame_bridge.h).

void HandOverSceneFrames() {
    if (oxGfxSceneManager* manager = g_GfxSceneManager) manager->HandOverFrame();
}

void HandOverSceneCounter() {
    if (oxGfxSceneManager* manager = g_GfxSceneManager) manager->HandOverCounter();
}

void SetSceneFade(uint32_t argb) {
    if (oxGfxSceneManager* manager = g_GfxSceneManager) manager->SetFade(argb);
}

void SelectTerrainLevels() {
    oxGfxHeightmapManager* heightmaps = g_GfxHeightmapManager;
    oxGfxScene* scene = Game3DScene();
    if (!heightmaps || !scene || heightmaps->Count() == 0) return;
    const oxGfxCamera* camera = scene->camera ? scene->camera : &scene->ownCamera;
    heightmaps->SelectAll(camera->position.x, camera->position.y, camera->position.z);
}
