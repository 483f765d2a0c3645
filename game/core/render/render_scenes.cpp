#include "game/core/render/render_scenes.h"

#include <atomic>
#include <cmath>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/pipelines/fire/firepipeline.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/scene.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/core/bridges/render/scene_frame_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/startup/log_channels.h"
#include "game/effects/water/water_sub_pipeline.h"
#include "game/objects/entities/entity.h"
#include "game/physics/character/character_controller.h"
#include "game/postfx/screen/screen_fade_pipeline.h"
#include "game/resources/global_game_data.h"
#include "game/ropes/render/rope_renderer.h"
#include "game/world/scene/scene_manager.h"

namespace {

// The camera manager's view reaches the 3-D scene through the camera table: a look-at from the view's
// position along its front row with its up row, at the manager's field of view, on the scene's projection.
class CSceneViewSink final : public ICameraViewSink {
  public:
    void SetView(const Mat44& view, float fov) override {
        oxGfxScene* scene = Game3DScene();
        if (!scene) return;
        oxGfxCamera* sceneCamera = scene->camera ? scene->camera : &scene->ownCamera;
        if (!g_SceneManager.mainViewSet) return;
        oxGfxCamera& view3D = g_SceneManager.mainView;
        SetCameraFieldOfView(view3D, fov);
        if (view3D.changed) view3D.UpdateProjection();
        Vec4 eye = view.r[3];
        eye.w = 1.0f;
        const Vec4 target = {eye.x + view.r[2].x, eye.y + view.r[2].y, eye.z + view.r[2].z, 1.0f};
        BuildLookAtMatrix(view3D, eye, target, {view.r[1].x, view.r[1].y, view.r[1].z, 0.0f});
        if (oxGfxCameraManager* table = g_GfxCameraManager)
            static_cast<void>(table->SetSubstitute(sceneCamera, view3D));
        if (g_GameConfig.Debug.LogGameCamera) LogView(view);
    }
    void OnCurrentCameraChanged(const CCamera& camera, float duration) override {
        // The frame that shows the change is the next one handed over.
        const uint32_t frame = g_GfxSceneManager ? g_GfxSceneManager->GameCounter() + 1 : 0;
        // With the game clock: the change comes in this frame of game time, which pauses and slow motion
        // stop or slow.
        const float gameTime = g_FrameTimer.gameTime;
        if (duration > 0.0f)
            g_GameLogChannel.Message("Camera %s current in frame %u (blend %.2f s), game time %.3f\n",
                                     camera.name, frame, duration, gameTime);
        else
            g_GameLogChannel.Message("Camera %s current in frame %u (cut), game time %.3f\n", camera.name,
                                     frame, gameTime);
    }
    void OnLayerCameraAdded(const CCamera& camera, float duration) override {
        const uint32_t frame = g_GfxSceneManager ? g_GfxSceneManager->GameCounter() + 1 : 0;
        g_GameLogChannel.Message("Camera %s layered in frame %u (fade %.2f s), game time %.3f\n", camera.name,
                                 frame, duration > 0.0f ? duration : 0.0f, g_FrameTimer.gameTime);
    }

  private:
    static void LogView(const Mat44& view);
};

// The view handed to the scene in the frame that shows it, and where the current camera's followed entity
// stands: its position, facing and, for a character, its capsule.
void CSceneViewSink::LogView(const Mat44& view) {
    const uint32_t frame = g_GfxSceneManager ? g_GfxSceneManager->GameCounter() + 1 : 0;
    const auto d = [](float v) { return static_cast<double>(v); };
    g_GameLogChannel.Message(
        "View frame %u: eye (%.4f, %.4f, %.4f), side (%.4f, %.4f, %.4f), up (%.4f, %.4f, %.4f), front (%.4f, "
        "%.4f, %.4f)\n",
        frame, d(view.r[3].x), d(view.r[3].y), d(view.r[3].z), d(view.r[0].x), d(view.r[0].y), d(view.r[0].z),
        d(view.r[1].x), d(view.r[1].y), d(view.r[1].z), d(view.r[2].x), d(view.r[2].y), d(view.r[2].z));
    // The game's clock beside the audio library's (the samples its mixer has produced): what a recording of
    // the output holds at a moment of the game.
    g_GameLogChannel.Message("Clocks frame %u: game %.4f s, audio %.4f s\n", frame, d(g_FrameTimer.gameTime),
                             d(g_FrameTimer.audioClock));
    const CCamera* camera = g_CameraManager.CurrentCamera();
    const CEntity* target = camera ? camera->GetTargetEntity() : nullptr;
    if (!target) return;
    const Mat44& m = target->worldMatrix;
    Vec4 low = m.r[3], high = m.r[3];
    float radius = 0.0f;
    if (const auto* character = dynamic_cast<const CCharacterPhysController*>(target->body))
        static_cast<void>(character->GetCapsule(low, high, radius));
    g_GameLogChannel.Message(
        "View frame %u: %s follows %s at (%.4f, %.4f, %.4f), front (%.4f, %.4f, %.4f), capsule (%.4f, %.4f, "
        "%.4f) to (%.4f, %.4f, %.4f) radius %.3f\n",
        frame, camera->name, target->name, d(m.r[3].x), d(m.r[3].y), d(m.r[3].z), d(m.r[2].x), d(m.r[2].y),
        d(m.r[2].z), d(low.x), d(low.y), d(low.z), d(high.x), d(high.y), d(high.z), d(radius));
}

CSceneViewSink s_viewSink;

}  // namespace

void AttachSceneView() {
    g_CameraManager.SetViewSink(&s_viewSink);
}

oxGfxScene* Game3DScene() {
    return g_GfxSceneManager ? g_SceneManager.main3DScene : nullptr;
}

oxGfxScene* Game2DScene() {
    return g_GfxSceneManager ? g_SceneManager.scene2D : nullptr;
}

const oxGfxCamera* Game3DViewCamera() {
    oxGfxScene* scene = Game3DScene();
    if (!scene) return nullptr;
    if (g_SceneManager.mainViewSet) return &g_SceneManager.mainView;
    return scene->camera ? scene->camera : &scene->ownCamera;
}

namespace {
// The frames the 2-D scene's fade pass drew a fade in.
uint32_t FadeFramesDrawn() {
    const CScreenFadePipeline* fade = g_SceneManager.overlayPipeline;
    return fade ? fade->fadeFrames.load(std::memory_order_relaxed) : 0u;
}
}  // namespace

void LogSceneContents(const char* occasion) {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    if (!manager) return;
    g_GameLogChannel.Message("Render scenes %s: %u scenes hold %u instances, %u waiting to stream in\n",
                             occasion, manager->SceneCount(), manager->HeldAtHandshake(),
                             manager->PendingAtHandshake());
    g_GameLogChannel.Message(
        "Render scene frames %s: %u handed over, the render side at frame %u, %u with the "
        "fade on\n",
        occasion, manager->GameCounter(), manager->RenderCounter(), FadeFramesDrawn());
    const auto drawn = [](const oxGfxScene* scene) { return scene ? scene->FramesDrawn() : 0u; };
    g_GameLogChannel.Message("Render scenes drawn %s: tips %u, movies %u, 3-D %u, 2-D %u\n", occasion,
                             drawn(g_SceneManager.tipsScene), drawn(g_SceneManager.moviesScene),
                             drawn(g_SceneManager.main3DScene), drawn(g_SceneManager.scene2D));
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

namespace {

// [Debug] LogBurningMeshes: once a game second, what the render side holds of the burning brushes.
void LogBurningMeshes(const oxGfxPipelineFire& fire) {
    static float s_Since = 0.0f;
    if (!g_GameConfig.Debug.LogBurningMeshes) return;
    s_Since += g_FrameTimer.gameFrameTime;
    if (s_Since < 1.0f) return;
    s_Since = 0.0f;
    float remaining = 1.0f, fade = 1.0f;
    fire.BurningBrushEmber(nullptr, &remaining, &fade);
    g_GameLogChannel.Message(
        "Burning meshes: ember %u (%u active), flame %u (%u active), sprites %u, remaining %.2f, fade %.2f\n",
        fire.EmberMeshCount(), fire.ActiveEmberMeshCount(), 0u, 0u, 0u, double(remaining), double(fade));
}

}  // namespace

uint32_t CallFireBurningBrush(int32_t call, IFireBrushRenderView* brush) {
    oxGfxPipelineFire* fire = g_SceneManager.firePipeline;
    if (!fire || !brush) return 1;
    switch (call) {
        case 0:
            return fire->AddBurningBrush(brush);
        case 1:
            return fire->UpdateBurningBrush(brush);
        case 2:
            return fire->RemoveBurningBrush(brush);
        default:
            return 1;
    }
}

// Inside the render hand-shake: the fire pipeline's halves change sides, with this frame's clear colours.
void HandOverFireFrame() {
    oxGfxPipelineFire* fire = g_SceneManager.firePipeline;
    if (!fire) return;
    const FireGlobalParameters& settings = g_GameData.fire;
    oxGfxFireRenderColours colours;
    const Vec4 f = settings.fireRTColor, s = settings.smokeRTColor;
    colours.fire[0] = f.x, colours.fire[1] = f.y, colours.fire[2] = f.z, colours.fire[3] = f.w;
    colours.smoke[0] = s.x, colours.smoke[1] = s.y, colours.smoke[2] = s.z, colours.smoke[3] = s.w;
    oxGfxFirePostFxSettings& post = colours.postFx;
    post.bloomNbPass = settings.bloomNbPass;
    post.bloomThresholdMin = settings.bloomThresholdMin;
    post.bloomThresholdMax = settings.bloomThresholdMax;
    post.bloomAlphaFactor = settings.bloomAlphaFactor;
    post.bloomAlphaFix = settings.bloomAlphaFix;
    post.bloomBoost[0] = settings.bloomBoostRed;
    post.bloomBoost[1] = settings.bloomBoostGreen;
    post.bloomBoost[2] = settings.bloomBoostBlue;
    post.heatDecal[0] = settings.heatDecalXAxis;
    post.heatDecal[1] = settings.heatDecalYAxis;
    fire->SwapBuffers(colours);
    LogBurningMeshes(*fire);
    // The next frame's particles are seen from the game camera of this one.
    if (const CCamera* camera = g_CameraManager.CurrentCamera()) {
        oxGfxFireViewer viewer;
        const Vec4& at = camera->worldMatrix.r[3];
        viewer.position = {at.x, at.y, at.z, 1.0f};
        const float t = std::tan(camera->fov * 0.5f);
        viewer.k = t * t;
        fire->SetViewer(viewer);
    }
}

void HandOverRopeFrame() {
    // Only an initialised renderer hands over: a failed start-up draws no rope.
    if (CRopeRenderer* ropes = g_RopeRenderer; ropes && ropes->Initialised()) ropes->HandOver();
}

void HandOverWaterFrame() {
    WaterSubPipeline* water = g_SceneManager.waterSubPipeline;
    if (!water) return;
    // The surfaces' buffers stay as they are while the game is paused: the passes keep drawing the same.
    water->SwapSurfaceBuffers(IsPauseRequested());
    static size_t s_Surfaces = 0;
    const size_t surfaces = water->DeferredInstances().size() + water->MultipassInstances().size();
    if (surfaces != s_Surfaces) {
        s_Surfaces = surfaces;
        g_GameLogChannel.Message("Water: %u surfaces, %s path\n", static_cast<uint32_t>(surfaces),
                                 water->VertexTextures() ? "vertex-texture" : "processor-normal");
    }
}

void HandOverSceneCounter() {
    if (oxGfxSceneManager* manager = g_GfxSceneManager) manager->HandOverCounter();
}

void SetSceneFade(uint32_t argb) {
    // The overlay's colour: the render side draws it as the frame's fade.
    g_SceneManager.SetOverlayColour(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb),
                                    uint8_t(argb >> 24));
}
