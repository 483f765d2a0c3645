#include "game/core/render/render_scenes.h"

#include <atomic>

#include "engine/render/core/device/pcdevice.h"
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
#include "engine/render/scene/camera.h"
#include "engine/render/scene/scene.h"
#include "engine/render/shaders/constants.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/bridges/scene_frame_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/game_flow.h"
#include "game/core/render/scene_params.h"
#include "game/core/startup/log_channels.h"

namespace {

oxGfxScene* s_3DScene = nullptr;
// The game thread's copy of the 3-D scene's view: the camera manager writes it every frame and publishes it
// as the scene camera's substitute, which the render thread takes over at the hand-shake.
oxGfxCamera s_viewCamera;
bool s_viewSet = false;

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
    // The game's own shader parameters join the library's.
    if (oxGfxConstantManager* constants = g_GfxConstantManager) RegisterSceneShaderParameters(*constants);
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

// The 3-D scene's projection: the frame's aspect, near 0.1, far 500. Its view is the camera manager's.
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
    // The game's copy starts from the same projection; the render thread keeps the scene's own.
    s_viewCamera.CopyFrom(camera);
    s_viewSet = true;
}

// The camera manager's view reaches the 3-D scene through the camera table: a look-at from the view's
// position along its front row with its up row, at the manager's field of view, on the scene's projection.
class CSceneViewSink final : public ICameraViewSink {
  public:
    void SetView(const Mat44& view, float fov) override {
        oxGfxScene* scene = Game3DScene();
        if (!scene) return;
        oxGfxCamera* sceneCamera = scene->camera ? scene->camera : &scene->ownCamera;
        if (!s_viewSet) return;
        if (s_viewCamera.fieldOfView != fov) {
            s_viewCamera.fieldOfView = fov;
            s_viewCamera.fieldOfViewChanged = true;
            s_viewCamera.changed = 1;
        }
        if (s_viewCamera.changed) s_viewCamera.UpdateProjection();
        Vec4 eye = view.r[3];
        eye.w = 1.0f;
        const Vec4 target = {eye.x + view.r[2].x, eye.y + view.r[2].y, eye.z + view.r[2].z, 1.0f};
        BuildLookAtMatrix(s_viewCamera, eye, target, {view.r[1].x, view.r[1].y, view.r[1].z, 0.0f});
        if (oxGfxCameraManager* table = g_GfxCameraManager)
            static_cast<void>(table->SetSubstitute(sceneCamera, s_viewCamera));
    }
    void OnCurrentCameraChanged(const CCamera& camera, float duration) override {
        // The frame that shows the change is the next one handed over.
        const uint32_t frame = g_GfxSceneManager ? g_GfxSceneManager->GameCounter() + 1 : 0;
        if (duration > 0.0f)
            g_GameLogChannel.Message("Camera %s current in frame %u (blend %.2f s)\n", camera.name, frame,
                                     duration);
        else
            g_GameLogChannel.Message("Camera %s current in frame %u (cut)\n", camera.name, frame);
    }
};

CSceneViewSink s_viewSink;

}  // namespace

bool CreateGameScenes(double instanceBudgetInGame, double instanceBudgetOutOfGame) {
    bool ok = MakeGameScene("__3DTipsScene__", 0.001, 0.01) != nullptr;
    ok &= MakeGameScene("__MoviesScene__", 0.001, 0.01) != nullptr;
    s_3DScene = MakeGameScene("__3DScene__", instanceBudgetInGame, instanceBudgetOutOfGame, true);
    ok &= s_3DScene != nullptr;
    // The 3-D scene fills the device's primary viewport (the render thread made the device already).
    const oxGfxPCDevice* device = g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
    if (s_3DScene && device) s_3DScene->viewport = device->viewports[0];
    s_viewSet = false;
    if (s_3DScene) PlaceStartCamera(*s_3DScene);
    g_CameraManager.SetViewSink(&s_viewSink);
    // The world's debug lines are drawn at the end of the 3-D scene only.
    if (s_3DScene) s_3DScene->debugDraw = oxGfxDebugDrawManager::Existing();
    ok &= MakeGameScene("__2DScene__", 0.002, 0.002) != nullptr;
    return ok;
}

oxGfxScene* Game3DScene() {
    return g_GfxSceneManager ? s_3DScene : nullptr;
}

const oxGfxCamera* Game3DViewCamera() {
    oxGfxScene* scene = Game3DScene();
    if (!scene) return nullptr;
    if (s_viewSet) return &s_viewCamera;
    return scene->camera ? scene->camera : &scene->ownCamera;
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

namespace {
std::atomic<uint32_t> s_FirstPlayFrame{0};
}  // namespace

void HandOverSceneFrames() {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    if (!manager) return;
    manager->HandOverFrame();
    if (g_GameFlow.state == CGameFlow::kGamePlay && s_FirstPlayFrame.load(std::memory_order_relaxed) == 0)
        s_FirstPlayFrame.store(manager->GameCounter(), std::memory_order_release);
}

uint32_t FirstPlayFrame() {
    return s_FirstPlayFrame.load(std::memory_order_acquire);
}

void HandOverSceneCounter() {
    if (oxGfxSceneManager* manager = g_GfxSceneManager) manager->HandOverCounter();
}

void SetSceneFade(uint32_t argb) {
    if (oxGfxSceneManager* manager = g_GfxSceneManager) manager->SetFade(argb);
}
