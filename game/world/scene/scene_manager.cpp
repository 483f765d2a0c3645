#include "game/world/scene/scene_manager.h"

#include <cmath>
#include <mutex>

#include "engine/platform/math/geometry.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/overlay/debugdraw.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/pipelines/deferred/decal.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/fire/firepipeline.h"
#include "engine/render/pipelines/hwinstancing.h"
#include "engine/render/pipelines/lightshaft.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/scenepipeline.h"
#include "engine/render/pipelines/multipass.h"
#include "engine/render/pipelines/particles.h"
#include "engine/render/pipelines/shaderz.h"
#include "engine/render/pipelines/shadowmap.h"
#include "engine/render/pipelines/testpipeline.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/scene.h"
#include "engine/render/shaders/constants.h"
#include "game/camera/camera_manager.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/options.h"
#include "game/effects/rain/rain_material_handler.h"
#include "game/effects/ribbons/ribbons.h"
#include "game/effects/water/water_sub_pipeline.h"
#include "game/lighting/gouraud/gouraud_sub_pipeline.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/eyeclosed/eye_closed_fx.h"
#include "game/postfx/screen/overlay_pipeline.h"
#include "game/postfx/screen/screen_fade_pipeline.h"
#include "game/ropes/render/rope_renderer.h"
#include "game/ui/movies/movie_manager.h"
#include "game/ui/movies/movie_texture.h"
#include "game/world/scene/scene_params.h"

CSceneManager g_SceneManager;
oxGfxCameraPool g_GfxCameraPool;
SceneViewCallbacks g_SceneViewCallbacks;

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// The fade pass's corners: bytes FF FF FF 7F in memory order, a quarter of their sizes.
constexpr uint32_t kFadeCornerColour = 0x7FFFFFFFu;
constexpr float kFadeCornerScale = 0.25f;
// The render library's perspective and orthographic kinds for the camera kinds 0 and 1.
constexpr uint32_t kEnginePerspective = 3;
constexpr uint32_t kEngineOrthographic = 1;

// A pipeline whose owner is not built yet: it takes nothing and draws nothing.
class CEmptyPipeline final : public oxGfxPipeline {
  public:
    CEmptyPipeline(const char (&tag)[5], const char* name)
        : oxGfxPipeline(MemoryOrderFourCC(tag)), name_(name) {}
    // As every pipeline does: its children (the effects sub-pipeline it holds) lose its reference.
    ~CEmptyPipeline() override { Terminate(); }
    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Render(oxGfxViewContext&) override { return 0; }
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return true; }
    const char* GetName() const override { return name_; }

  private:
    const char* name_;
};

// The batch table: vertex layout and whether the pair's scene is the 2-D one.
struct BatchRow {
    BatchLayout layout;
    bool scene2D;
};
constexpr BatchRow kBatchRows[kSceneBatchCount] = {
    {BatchLayout::A, true},  {BatchLayout::B, false}, {BatchLayout::H, false}, {BatchLayout::D, false},
    {BatchLayout::D, false}, {BatchLayout::E, false}, {BatchLayout::F, false}, {BatchLayout::G, false},
    {BatchLayout::H, true},  {BatchLayout::H, false},
};

oxGfxResource** NewHolder() {
    return new oxGfxResource*(nullptr);
}

void ReleaseHeld(oxGfxResource*& held) {
    if (oxGfxResource* r = held) {
        held = nullptr;
        ReleaseGfxResource(r);
    }
}

// The registered resource of that name and type with a reference taken, or null.
oxGfxResource* FindResource(const char* name, uint32_t type) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return nullptr;
    std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
    oxGfxResource* found = nullptr;
    if (!manager->LookupResource(oxGfxHashcode::FromString(name), &found, kGfxDefaultContext, true) || !found)
        return nullptr;
    if (found->Type() != type && !found->IsType(type)) return nullptr;
    found->AddRef();
    return found;
}

// The render window's device, once the render thread made it.
const oxGfxPCDevice* RenderDevice() {
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
}

bool SceneViewIsSphereVisible(const Vec4& centre, float radius) {
    return SphereClassifyConvex(g_CameraManager.Frustum(), centre, radius) >= 0;
}

void SceneViewGetViewMatrix(Mat44& out) {
    out = g_SceneManager.mainCamera
              ? (g_SceneManager.mainViewSet ? g_SceneManager.mainView.view : g_SceneManager.mainCamera->view)
              : kMat44Identity;
}

void SceneViewGetProjection(Mat44& out, float& tanHalfFov, float& aspect) {
    tanHalfFov = std::tan(g_CameraManager.fov * 0.5f);
    aspect = g_GameConfig.Video.GameAspectRatio;
    if (!g_SceneManager.mainCamera) {
        out = kMat44Identity;
        return;
    }
    oxGfxCamera& camera = g_SceneManager.mainViewSet ? g_SceneManager.mainView : *g_SceneManager.mainCamera;
    if (camera.changed) camera.UpdateProjection();
    out = camera.projection;
}

}  // namespace

// ---- Camera pool and camera setters.

int32_t oxGfxCameraPool::IndexOf(const oxGfxCamera* camera) const {
    for (uint32_t i = 0; i < mapCount; ++i)
        if (map[i].camera == camera) return int32_t(map[i].index);
    return -1;
}

oxGfxCamera* CreatePoolCamera(oxGfxCameraPool& pool) {
    for (uint32_t i = 0; i < oxGfxCameraPool::kCapacity; ++i) {
        if (pool.takenBits >> i & 1u) continue;
        pool.takenBits |= 1u << i;
        pool.usageBits |= 1u << i;
        oxGfxCamera* camera = &pool.records[i];
        camera->Init();
        if (pool.mapCount < oxGfxCameraPool::kCapacity) pool.map[pool.mapCount++] = {camera, i};
        return camera;
    }
    return nullptr;
}

void SetCameraNear(oxGfxCamera& camera, float value) {
    if (camera.nearPlane == value) return;
    camera.nearPlane = value;
    camera.changed = 1;
}

void SetCameraFar(oxGfxCamera& camera, float value) {
    if (camera.farPlane == value) return;
    camera.farPlane = value;
    camera.changed = 1;
}

void SetCameraAspect(oxGfxCamera& camera, float value) {
    if (camera.aspect == value) return;
    camera.aspect = value;
    camera.changed = 1;
}

void SetCameraFieldOfView(oxGfxCamera& camera, float radians) {
    if (camera.fieldOfView == radians) return;
    camera.fieldOfView = radians;
    camera.changed = 1;
    camera.fieldOfViewChanged = true;
}

void SetCameraProjectionKind(oxGfxCamera& camera, uint32_t kind) {
    const uint32_t engineKind = kind == 1 ? kEngineOrthographic : kEnginePerspective;
    if (camera.projectionType == engineKind) return;
    camera.projectionType = engineKind;
    camera.changed = 1;
}

void SetCameraOrthoSize(oxGfxCamera& camera, float width, float height) {
    camera.orthoWidth = width;
    camera.orthoHeight = height;
}

// ---- Pipelines and scene setters.

bool AttachSubPipeline(oxGfxPipeline* parent, oxGfxSubPipeline* sub) {
    if (!parent || !sub) return false;
    if (!parent->AddChild(sub)) return false;
    sub->parents.PushBack(parent);
    return true;
}

void SetScenePipeline(oxGfxScene* scene, oxGfxScenePipeline* pipeline) {
    if (scene) scene->SetPipeline(pipeline);
}

namespace {
void SetHeldResource(oxGfxResource*& slot, oxGfxResource* value) {
    if (slot == value) return;
    if (value) value->AddRef();
    oxGfxResource* old = slot;
    slot = value;
    if (old) ReleaseGfxResource(old);
}
}  // namespace

void SetSceneRenderTarget(oxGfxScene* scene, oxGfxResource* target) {
    if (scene) SetHeldResource(scene->renderTarget, target);
}

void SetSceneSurface(oxGfxScene* scene, uint32_t slot, oxGfxResource* surface) {
    if (scene && slot < 4) SetHeldResource(scene->surfaces[slot], surface);
}

// ---- Texture matrices.

void TextureMatrixFromSample(float angle, float offsetU, float offsetV, float scaleU, float scaleV,
                             float out[16]) {
    // Row vectors: p' = ((p - 0.5) R + 0.5) S + offset.
    const float c = std::cos(angle), s = std::sin(angle);
    // M = T(-0.5) x R: rows (c, s), (-s, c), translation (-0.5c + 0.5s, -0.5s - 0.5c).
    float m[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    m[3][0] = -0.5f * c + 0.5f * s + 0.5f;
    m[3][1] = -0.5f * s - 0.5f * c + 0.5f;
    const float scale[4] = {scaleU, scaleV, 0.0f, 1.0f};
    for (auto& row : m)
        for (int j = 0; j < 4; ++j)
            row[j] *= scale[j];
    m[3][0] += offsetU;
    m[3][1] += offsetV;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = m[j][i];
}

float TextureMatrixTime(const TextureTimeEntry* entries, uint32_t entryCount, uint64_t materialId,
                        float renderTime, float period) {
    if (entries) {
        for (uint32_t i = 0; i < entryCount; ++i)
            if (entries[i].materialId == materialId) return entries[i].time;
        return 0.0f;
    }
    return period == 0.0f ? renderTime : std::fmod(renderTime, period);
}

// ---- The manager.

CSceneManager::CSceneManager() : CManagerInterface(kManagerId, "g_SceneManager", true) {}

CSceneManager::~CSceneManager() = default;

oxLogChannel& CSceneManager::Log() const {
    return log ? *log : ObjectLog();
}

bool CSceneManager::Initialise(const CGameConfig& config) {
    if (!cameraPool) cameraPool = &g_GfxCameraPool;
    setup = SetupRecord();
    // The screen size from the render window.
    if (const oxGfxPCDevice* device = RenderDevice()) {
        screenWidth = device->viewports[0].width;
        screenHeight = device->viewports[0].height;
    } else {
        screenWidth = uint32_t(std::max(config.Video.ActiveResolutionWidth, 1));
        screenHeight = uint32_t(std::max(config.Video.ActiveResolutionHeight, 1));
    }
    debugMaterial = NewHolder();
    defaultMaterial = NewHolder();
    defaultAlphaMaterial = NewHolder();
    tipsBundle = new COverlayMaterialSet;
    if (!BuildPipelines(config)) return false;
    primaryViewport = {0, 0, screenWidth, screenHeight, 0.0f, 1.0f};
    secondaryViewport = primaryViewport;
    if (!BuildCameras(config)) {
        DropMetasWithoutScene();
        return false;
    }
    if (!BuildScenes(config)) return false;
    // The spectral image's chain is made here, on the main thread, before any frame reads it.
    if (eyeClosedFx) {
        eyeClosedFx->CreateChain(main3DScene);
        Log().Message(
            "Scene manager: the eye-closed effects draw through %s, their chain has %u of 6 nodes\n",
            eccrHolder ? eccrHolder->GetName() : "nothing", eyeClosedFx->chain.NodeCount());
    }
    BuildBatches();
    BuildMaterials();
    BuildTipsLights();
    rect2D[0] = 0.0f;
    rect2D[1] = 0.0f;
    rect2D[2] = float(screenWidth);
    rect2D[3] = float(screenHeight);
    if (oxGfxConstantManager* constants = g_GfxConstantManager)
        setup.parameters = RegisterSceneShaderParameters(*constants);
    LogSetup();
    if (tipsBundle->testPipeline && tipsBundle->testPipeline->Scene() == tipsScene)
        Log().Message(
            "Scene manager: the tips scene draws through its render bundle, a %s into %ux%u targets "
            "of its own, with %s\n",
            tipsBundle->testPipeline->GetName(), tipsBundle->testPipeline->OwnWidth(),
            tipsBundle->testPipeline->OwnHeight(),
            tipsBundle->material ? "\"tips rt material\"" : "no material");
    return true;
}

bool CSceneManager::BuildPipelines(const CGameConfig& config) {
    testPipeline = new oxGfxGenericPipelineTest;
    // Its alpha switch: blended primitives are left to the other pipelines.
    testPipeline->skipBlended = config.Video.UsePipeAlpha ? 1 : 0;
    deferredPipeline = new oxGfxGenericPipelineDeferred;
    particlesPipeline = new oxGfxGenericPipelineParticles;
    // The particles' debug view: each sprite batch's bounding sphere in lines over the scene.
    particlesPipeline->boundsFlag = config.Fx.ShowParticlesBoundingSpheres ? 1 : 0;
    // The fill-rate limit: sprites past the summed cost are dropped. CONF.INI is read once, so the pipeline
    // takes it here rather than from the game thread every frame while the render thread reads it.
    particlesPipeline->budgetFlag = config.Fx.UseFillrateLimit ? 1 : 0;
    particlesPipeline->costBudget = config.Fx.FillrateLimit;
    lightShaftPipeline = new oxGfxLightShaftPipeline;
    lightShaftPipeline->SetDeferredPipeline(deferredPipeline);
    // Fire, smoke, heat and extinguisher particles: the pipeline is also the particle library's renderer of
    // display modes 1 to 4. CONF.INI is read once, so it takes its counts and switches here.
    firePipeline = new oxGfxPipelineFire;
    firePipeline->counts = {config.FireSystem.MaxFireParticles, config.FireSystem.MaxSmokeParticles,
                            config.FireSystem.MaxHeatParticles, config.FireSystem.MaxExtinguisherParticles};
    firePipeline->cheapestFire = config.FireSystem.CheapestFire ? 1 : 0;
    firePipeline->renderingEnabled.store(config.FireSystem.EnableRendering ? 1 : 0);
    firePipeline->logFrames = config.Debug.LogFireFrames ? 1 : 0;
    if (config.Debug.FireStageMode < 0 || config.Debug.FireStageMode > 7)
        Log().Error(
            "Scene manager: [Debug] FireStageMode %d is not 0 to 7: the fire is composed as usual (0)\n",
            config.Debug.FireStageMode);
    else
        firePipeline->stageMode = static_cast<uint32_t>(config.Debug.FireStageMode);
    // Once a second at the highest frame rate the game runs at.
    firePipeline->logEveryFrames = config.Video.MaxFPS > 0 ? static_cast<uint32_t>(config.Video.MaxFPS) : 30;
    g_GfxFireParticleRenderer = firePipeline;
    firePipeline->SetDeferredPipeline(deferredPipeline);  // flames behind nearer scene depth are hidden
    // The eye-closed effects: the sub-pipeline claims the spectral objects of the multipass pipeline's
    // primitives and draws them apart; the "ECCR" holder composites them and the lids over the frame.
    eyeClosedFx = new CEyeClosedFx;
    auto* effects = eyeClosedFx;
    eccrHolder = new CEyeClosedCompositingPipeline(eyeClosedFx);
    AttachSubPipeline(eccrHolder, effects);
    // The deferred pipeline's children, drawn into its frame in this order: the multiple instances it
    // declines, the game's "VCLD" display-list batches of the Gouraud shader and the decals.
    AttachSubPipeline(deferredPipeline, new oxGfxGenericPipelineHardwareInstancing);
    gouraudSubPipeline = new GouraudSubPipeline;
    AttachSubPipeline(deferredPipeline, gouraudSubPipeline);
    // The ropes: one renderer for the program, reached through g_RopeRenderer by the ropes' instances.
    {
        CRopeRendererConfig ropes;
        ropes.maxRopesCount = config.RopeRendering.MaxRopesCount;
        ropes.additionalSubsectionsCountHint = config.RopeRendering.AdditionalSubsectionsCountHint;
        ropes.recursiveSplitMaxDepth = config.RopeRendering.RecursiveSplitMaxDepth;
        constexpr float kDegrees = 3.14159265f / 180.0f;
        ropes.cosSharpCurveStart =
            std::cos(config.RopeRendering.RecursiveSplitSharpCurveAngleStart * kDegrees);
        ropes.cosSharpCurveEnd = std::cos(config.RopeRendering.RecursiveSplitSharpCurveAngleEnd * kDegrees);
        ropes.recursiveSplitMinSegmentRatio = config.RopeRendering.RecursiveSplitMinSegmentRatio;
        g_RopeRenderer = new CRopeRenderer(ropes);
        AttachSubPipeline(deferredPipeline, g_RopeRenderer);
        // Ropes cast shadows when there is a shadow-map pipeline to draw them into.
        auto* shadowScene = g_GfxShadowManager
                                ? static_cast<oxGfxMetaPipeline*>(g_GfxShadowManager->MetaPipeline())
                                : nullptr;
        for (oxGfxPipeline* p = shadowScene ? shadowScene->FirstPipeline() : nullptr; p; p = p->next)
            if (auto* shadowmap = dynamic_cast<oxGfxPipelineShadowmap*>(p)) {
                AttachSubPipeline(shadowmap, g_RopeRenderer);
                break;
            }
    }
    AttachSubPipeline(deferredPipeline, new oxGfxDecalSubPipeline);
    multipassPipeline = new oxGfxGenericPipelineMultipass;
    multipassPipeline->SetDeferredPipeline(deferredPipeline);  // its passes read the frame's positions
    // The rain's materials are drawn through its technique.
    static CRainMaterialHandler s_rainHandler;
    rainHandler = &s_rainHandler;
    if (!multipassPipeline->RegisterTechnique(rainHandler))
        Log().Error("Scene manager: the multipass pipeline takes no rain technique\n");
    AttachSubPipeline(multipassPipeline, effects);
    // The one water stage, the 3-D scene's: it draws in both pipelines' passes and hears "LSMS" and "SMSG".
    {
        const oxGfxPCDevice* device = RenderDevice();
        waterSubPipeline =
            new WaterSubPipeline(device && device->capabilities[kGfxCapVertexTextureMipPoint] != 0);
        waterSubPipeline->deferredPipeline = deferredPipeline;
        AttachSubPipeline(deferredPipeline, waterSubPipeline);
        AttachSubPipeline(multipassPipeline, waterSubPipeline);
        if (!waterSubPipeline->Register(nullptr))
            Log().Error("Scene manager: the water stage hears no surface messages\n");
    }
    shaderZPipeline = new CShaderZPipeline;

    meta3D = new oxGfxMetaPipeline;
    for (oxGfxPipeline* p :
         {static_cast<oxGfxPipeline*>(deferredPipeline), static_cast<oxGfxPipeline*>(shaderZPipeline),
          static_cast<oxGfxPipeline*>(multipassPipeline), static_cast<oxGfxPipeline*>(particlesPipeline),
          static_cast<oxGfxPipeline*>(testPipeline), static_cast<oxGfxPipeline*>(lightShaftPipeline),
          static_cast<oxGfxPipeline*>(firePipeline), eccrHolder}) {
        meta3D->AddPipeline(p);
        ++setup.meta3DCount;
        // The post-processing effects read the fire pipeline through the last one added before the holder.
        if (p != eccrHolder) lastAdded3D = p;
    }
    setup.lastAddedName = lastAdded3D ? lastAdded3D->GetName() : "";

    moviePipeline = new CMovieTexture;
    moviePipeline->log = &Log();
    g_MovieManager.SetTexture(moviePipeline);
    metaMovies = new oxGfxMetaPipeline;
    metaMovies->AddPipeline(moviePipeline);

    // The screen fade and movie pass: over the 3-D scene, under the head-up display; white corners at half
    // alpha, a quarter of their sizes.
    overlayPipeline = new CScreenFadePipeline(kFadeCornerColour, kFadeCornerScale);
    // The full-screen movie shows while the movie texture has a converted frame of a playing movie.
    overlayPipeline->hasCurrentMovie = [] {
        CMovieTexture* texture = g_SceneManager.moviePipeline;
        return texture && texture->ShowsPicture();
    };
    meta2D = new oxGfxMetaPipeline;
    meta2D->AddPipeline(overlayPipeline);
    meta2D->AddPipeline(new oxGfxGenericPipelineTest);

    // The tips scene draws through the overlay material's pipelines into its own 256 x 256 target; its
    // material's states: blended, then the bits 0xB0 given as 0x40 and the bits 0xA00 as 0x500.
    g_OverlayMaterialName = oxGfxHashcode::FromString("tips rt material").value;
    if (CreateOverlayMaterialPipeline(*tipsBundle)) {
        auto* material = static_cast<oxGfxMaterial*>(tipsBundle->material);
        material->flags |= 0x80000u;
        material->MarkChanged();
        material->flags = (material->flags & ~0xB0u) | 0x40u;
        material->MarkChanged();
        material->flags = (material->flags & ~0xA00u) | 0x500u;
        material->MarkChanged();
    }
    return true;
}

bool CSceneManager::BuildCameras(const CGameConfig& config) {
    mainCamera = CreatePoolCamera(*cameraPool);
    tipsCamera = mainCamera ? CreatePoolCamera(*cameraPool) : nullptr;
    camera2D = tipsCamera ? CreatePoolCamera(*cameraPool) : nullptr;
    if (!mainCamera || !tipsCamera || !camera2D) {
        Log().Error("Scene manager: the camera pool has no camera left\n");
        return false;
    }
    SetCameraProjectionKind(*mainCamera, 0);
    SetCameraAspect(*mainCamera, config.Video.GameAspectRatio);
    SetCameraFieldOfView(*mainCamera, kHalfPi);
    SetCameraNear(*mainCamera, config.Video.NearClipping);
    SetCameraFar(*mainCamera, config.Video.FarClipping);
    mainCamera->viewportWidth = float(screenWidth);
    mainCamera->viewportHeight = float(screenHeight);
    cameraPool->currentIndex = cameraPool->IndexOf(mainCamera);
    // The render library's camera state names its current camera: a checkpoint carries it.
    if (oxGfxGenericLib* lib = g_GfxGenericLib) {
        lib->cameraState[0] = uint32_t(cameraPool->currentIndex);
        lib->cameraState[1] = 0;
    }
    setup.mainFov = mainCamera->fieldOfView;
    setup.mainAspect = mainCamera->aspect;
    setup.mainNear = mainCamera->nearPlane;
    setup.mainFar = mainCamera->farPlane;

    SetCameraProjectionKind(*tipsCamera, 0);
    SetCameraAspect(*tipsCamera, 1.0f);
    SetCameraFieldOfView(*tipsCamera, kHalfPi);
    SetCameraNear(*tipsCamera, config.Video.NearClipping);
    SetCameraFar(*tipsCamera, config.Video.FarClipping);

    SetCameraProjectionKind(*camera2D, 1);
    SetCameraOrthoSize(*camera2D, 1.0f, 1.0f);
    BuildLookAtMatrix(*camera2D, {0.5f, 0.5f, -2.0f, 1.0f}, {0.5f, 0.5f, 0.0f, 1.0f},
                      {0.0f, -1.0f, 0.0f, 0.0f});

    // The game thread's view starts from the main camera's projection.
    mainView.CopyFrom(*mainCamera);
    mainViewSet = true;
    return true;
}

bool CSceneManager::BuildScenes(const CGameConfig& config) {
    oxGfxSceneManager* manager = g_GfxSceneManager;
    struct Row {
        const char* name;
        oxGfxScene** scene;
        oxGfxCamera* camera;
        oxGfxMetaPipeline* meta;
        double inGame, outOfGame;
        uint32_t clearFlags;
        bool clearColourSet;
        const Viewport* viewport;
    };
    const Viewport tipsViewport{0, 0, 256, 256, 0.0f, 1.0f};
    const double streaming = config.Streaming.StreamingInstanceTimeInGame;
    const Row rows[] = {
        {"__3DTipsScene__", &tipsScene, tipsCamera, tipsBundle->metaPipeline, 0.001, 0.01, 3, true,
         &tipsViewport},
        {"__MoviesScene__", &moviesScene, camera2D, metaMovies, 0.001, 0.01, 0, false, &secondaryViewport},
        {"__3DScene__", &main3DScene, mainCamera, meta3D, streaming, streaming, 3, true, &primaryViewport},
        {"__2DScene__", &scene2D, camera2D, meta2D, 0.002, 0.002, 0, true, &secondaryViewport},
    };
    bool ok = true;
    for (uint32_t i = 0; i < 4; ++i) {
        const Row& row = rows[i];
        oxGfxScene* scene = manager ? manager->AddScene(oxGfxId::Get(row.name)) : nullptr;
        *row.scene = scene;
        if (!scene) {
            Log().Error("Render scene %s could not be created\n", row.name);
            ok = false;
            continue;
        }
        scene->camera = row.camera;
        scene->streamingBudget[0] = row.inGame;
        scene->streamingBudget[1] = row.outOfGame;
        scene->clearFlags = row.clearFlags;
        if (row.clearColourSet) scene->clearColour = kOpaqueBlack;
        scene->viewport = compat::gfx::Viewport{row.viewport->x,      row.viewport->y,    row.viewport->width,
                                                row.viewport->height, row.viewport->minZ, row.viewport->maxZ};
        if (!scene->Pipeline()) SetScenePipeline(scene, new oxGfxSceneMetaPipeline(row.meta));
        TakeSceneView(*scene, scene == scene2D || scene == main3DScene);
        // The record reports what the scene now clears with, not what was asked.
        setup.scenes[i] = {{row.inGame, row.outOfGame},
                           scene->clearFlags,
                           row.clearColourSet ? scene->clearColour : 0u,
                           row.clearColourSet};
    }
    // The meta pipelines now belong to their scenes (or were never handed over when a scene failed).
    if (!ok) {
        DropMetasWithoutScene();
        return false;
    }
    // The bundle's test pipeline learns the scene it draws for.
    tipsBundle->testPipeline->SetScene(tipsScene);
    // The tips and movies scenes are drawn only while something shows in them (their users switch them
    // on); the 3-D and 2-D scenes go to job mode. The render side takes both flags at the next hand-shake.
    tipsScene->pendingActive = 0;
    moviesScene->pendingActive = 0;
    main3DScene->pendingJobMode = 1;
    scene2D->pendingJobMode = 1;
    // The 3-D scene's debug lines are drawn at the end of its frame.
    main3DScene->debugDraw = oxGfxDebugDrawManager::Existing();
    // The light shafts and the fire draw in the 3-D scene only.
    lightShaftPipeline->sceneFilter.PushBack(main3DScene);
    firePipeline->sceneFilter.PushBack(main3DScene);
    // The 2-D scene (the movies) is drawn over the finished frame, after the post-effect chain.
    scene2D->overFrame = 1;
    return true;
}

// The scene's view: the first free entry of the framework's view table, with, for the scenes drawn to
// the screen, a link back to the scene. A scene that holds one already keeps it.
void CSceneManager::TakeSceneView(oxGfxScene& scene, bool linked) {
    oxGfxInitParams* settings = GetGfxConfig();
    if (!settings) return;
    if (scene.viewSlot < 0) {
        scene.viewSlot = settings->TakeView();
        if (scene.viewSlot < 0) {
            Log().Error("Scene manager: the view table is full, a scene has no view\n");
            return;
        }
    }
    if (linked && !scene.viewLink) scene.viewLink = new oxGfxScene::ViewLink{&scene};
    settings->views[scene.viewSlot].link = scene.viewLink;
}

void CSceneManager::DropMetasWithoutScene() {
    if (!main3DScene) delete meta3D;
    if (!moviesScene) delete metaMovies;
    if (!scene2D) delete meta2D;
    meta3D = metaMovies = meta2D = nullptr;
    if (tipsBundle && !tipsScene) {
        delete tipsBundle->metaPipeline;
        tipsBundle->metaPipeline = nullptr;
        tipsBundle->testPipeline = nullptr;
    }
}

void CSceneManager::BuildBatches() {
    oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::Existing();
    for (uint32_t i = 0; i < kSceneBatchCount; ++i) {
        BatchPair& pair = batches[i];
        pair.scene = kBatchRows[i].scene2D ? scene2D : main3DScene;
        if (!lists || lists->Maximum() == 0) continue;
        pair.batch = new CGenericDisplayList(*lists, kBatchRows[i].layout);
        if (pair.batch->Create()) ++setup.batchesMade;
    }
}

void CSceneManager::BuildMaterials() {
    struct Row {
        const char* name;
        oxGfxResource** holder;
        bool alpha;
    };
    for (const Row& row : {Row{"DefaultMaterial", defaultMaterial, false},
                           Row{"DefaultAlphaMaterial", defaultAlphaMaterial, true},
                           Row{"DebugMaterial", debugMaterial, false}}) {
        if (!row.holder || !CreateNamedMaterial(*row.holder, oxGfxHashcode::FromString(row.name).value))
            continue;
        auto* material = static_cast<oxGfxMaterial*>(*row.holder);
        material->flags = (material->flags | 0x10000u) & ~0x20000u;
        if (row.alpha) material->flags |= 0x80000u;
        material->MarkChanged();
    }
}

void ApplyTipsLightColours(oxGfxLight* main, oxGfxLight* auxiliary) {
    if (main) {
        main->diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        main->ambient = {0.1f, 0.1f, 0.1f, 1.0f};
        main->specular = {1.0f, 1.0f, 1.0f, 1.0f};
        main->changeWord |= 0x04u;
    }
    if (auxiliary) {
        auxiliary->diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
        auxiliary->ambient = {0.0f, 0.0f, 0.0f, 1.0f};
        auxiliary->specular = {1.0f, 1.0f, 1.0f, 1.0f};
        auxiliary->changeWord |= 0x04u;
    }
}

void CSceneManager::BuildTipsLights() {
    tipsMainHierarchy = FindResource("tips3d_light_main_hier", oxGfxHierarchy::kType);
    tipsMainNode = FindResource("tips3d_light_main_node", oxGfxNode::kType);
    tipsMainLight = static_cast<oxGfxLight*>(FindResource("tips3d_light_main", kGfxLightType));
    tipsAuxHierarchy = FindResource("tips3d_light_aux_hier", oxGfxHierarchy::kType);
    tipsAuxNode = FindResource("tips3d_light_aux_node", oxGfxNode::kType);
    tipsAuxLight = static_cast<oxGfxLight*>(FindResource("tips3d_light_aux", kGfxLightType));
    for (oxGfxLight* light : {tipsMainLight, tipsAuxLight})
        if (light && tipsScene) PostSceneAddMessage(tipsScene, light);
    ApplyTipsLightColours(tipsMainLight, tipsAuxLight);
}

void CSceneManager::LogSetup() const {
    const SceneSetup* s = setup.scenes;
    Log().Message(
        "Scene manager: scenes set up, budgets (%g, %g) (%g, %g) (%g, %g) (%g, %g), clear flags %u/%u/%u/%u, "
        "clear colours %08X/%08X/%08X/%08X, %u pipelines in the 3-D meta pipeline with %s last, main camera "
        "%.7g %.7g %g %g, %u batches, %u "
        "shader parameters\n",
        s[0].budgets[0], s[0].budgets[1], s[1].budgets[0], s[1].budgets[1], s[2].budgets[0], s[2].budgets[1],
        s[3].budgets[0], s[3].budgets[1], s[0].clearFlags, s[1].clearFlags, s[2].clearFlags, s[3].clearFlags,
        s[0].clearColour, s[1].clearColour, s[2].clearColour, s[3].clearColour, setup.meta3DCount,
        setup.lastAddedName, setup.mainFov, setup.mainAspect, setup.mainNear, setup.mainFar,
        setup.batchesMade, setup.parameters);
}

void CSceneManager::Terminate() {
    for (BatchPair& pair : batches) {
        delete pair.batch;
        pair = {};
    }
    for (oxGfxResource** holder : {debugMaterial, defaultMaterial, defaultAlphaMaterial}) {
        if (holder) ReleaseHeld(*holder);
        delete holder;
    }
    debugMaterial = defaultMaterial = defaultAlphaMaterial = nullptr;
    if (tipsBundle) ReleaseHeld(tipsBundle->material);
    delete tipsBundle;  // its pipelines are the tips scene's
    tipsBundle = nullptr;
    // The scenes (and with them the pipelines) belong to the render library, which ends them.
    tipsScene = main3DScene = moviesScene = scene2D = nullptr;
    testPipeline = nullptr;
    particlesPipeline = nullptr;
    deferredPipeline = nullptr;
    multipassPipeline = nullptr;
    lightShaftPipeline = nullptr;
    shaderZPipeline = nullptr;
    if (g_GfxFireParticleRenderer == firePipeline) g_GfxFireParticleRenderer = nullptr;
    firePipeline = nullptr;
    eccrHolder = lastAdded3D = nullptr;
    eyeClosedFx = nullptr;
    moviePipeline = nullptr;
    if (g_MovieManager.Texture()) g_MovieManager.SetTexture(nullptr);
    overlayPipeline = nullptr;
    gouraudSubPipeline = nullptr;
    // The stage belongs to its pipelines, which may already have freed it (a refused scene's set-up, the
    // render library's end): it stops hearing messages as it goes, so it is only forgotten here.
    waterSubPipeline = nullptr;
    g_RopeRenderer = nullptr;
    meta3D = metaMovies = meta2D = nullptr;
    if (cameraPool) *cameraPool = oxGfxCameraPool();
    mainCamera = tipsCamera = camera2D = nullptr;
    mainViewSet = false;
}

void CSceneManager::OnEngineStart() {
    viewState = 5;
    viewStateNext = 0;
    g_SceneViewCallbacks = {&viewState, &SceneViewIsSphereVisible, &SceneViewGetViewMatrix,
                            &SceneViewGetProjection};
    CRibbonManager::Init();
}

void CSceneManager::OnEngineTerm() {
    g_SceneViewCallbacks = {};
    // The shots give their ribbons back before the ribbons go.
    if (clearShots) clearShots();
    CRibbonManager::Term();
    for (oxGfxResource** holder : {defaultMaterial, defaultAlphaMaterial, debugMaterial})
        if (holder) ReleaseHeld(*holder);
    if (tipsBundle) ReleaseHeld(tipsBundle->material);
    for (oxGfxLight* light : {tipsMainLight, tipsAuxLight})
        if (light && tipsScene) PostSceneRemoveMessage(tipsScene, light);
    for (oxGfxResource** held :
         {&tipsMainHierarchy, &tipsMainNode, reinterpret_cast<oxGfxResource**>(&tipsMainLight),
          &tipsAuxHierarchy, &tipsAuxNode, reinterpret_cast<oxGfxResource**>(&tipsAuxLight)})
        ReleaseHeld(*held);
}

void CSceneManager::UpdatePass2() {
    if (const oxGfxPCDevice* device = RenderDevice()) {
        screenWidth = device->viewports[0].width;
        screenHeight = device->viewports[0].height;
    }
    ApplyParticleOptions(g_GameConfig, g_Options.display.levels[CDisplayOptions::kEffects]);
    // Said once each: the first sprites the particles pipeline drew, the first frame it held back.
    if (particlesPipeline) {
        if (!particlesAnnounced[0] && particlesPipeline->SpritesDrawn() > 0) {
            particlesAnnounced[0] = true;
            Log().Message("Particles pipeline: sprites drawn\n");
        }
        if (!particlesAnnounced[1] && particlesPipeline->FramesSwitchedOff() > 0) {
            particlesAnnounced[1] = true;
            Log().Message("Particles pipeline: sprites switched off\n");
        }
    }
}

void CSceneManager::ApplyParticleOptions(const CGameConfig& config, int32_t effectsOption) {
    if (!particlesPipeline) return;
    // The particles are switched off at effects option 2; the render thread takes the switches at its
    // next frame.
    particlesPipeline->enabled.store(effectsOption != 2 ? 1 : 0, std::memory_order_relaxed);
    particlesPipeline->renderingDisabled.store(config.Fx.DisableFxRendering ? 1 : 0,
                                               std::memory_order_relaxed);
    particlesPipeline->wireframe.store(config.Fx.ShowFxWireframe ? 1 : 0, std::memory_order_relaxed);
}

void CSceneManager::UpdatePass3() {
    const float step = inGameTimeStep ? inGameTimeStep() : 0.0f;
    CRibbonManager::Update(step);
    if (updateLasers) updateLasers(step);
    if (updateShots) updateShots(step);
    if (updatePathPreview) updatePathPreview(step);
}

void CSceneManager::UpdatePass4() {
    // Ribbons face the camera the frame is seen from: the game thread's view once the camera manager
    // wrote it.
    const oxGfxCamera* camera = mainViewSet ? &mainView : mainCamera;
    CGenericDisplayList* batch = batches[kBatchEffects].batch;
    if (camera && batch) CRibbonManager::Render(*batch, camera->world.r[3]);
    if (camera && batch && drawLasers) drawLasers(*batch, camera->world);
    if (camera && batch && drawShots) drawShots(*batch, camera->world);
    if (camera && batch && drawPathPreview) drawPathPreview(*batch, camera->world);
    if (camera && batch && drawCreatureBodies) drawCreatureBodies(*batch, camera->world);
}

// ---- Projections.

void CSceneManager::WorldToClip(const Vec4& point, Vec4& out) {
    oxGfxCamera* camera = mainViewSet ? &mainView : mainCamera;
    if (!camera) {
        out = point;
        return;
    }
    if (camera->changed) camera->UpdateProjection();
    camera->ProjectPoint(point, out);
}

bool CSceneManager::WorldToScreen(const Vec4& point, float* u, float* v, bool clamp) {
    Vec4 c;
    WorldToClip(point, c);
    bool visible = !(c.z < -1.0f || c.z > 1.0f);
    const float s = c.z > 1.0f ? -1.0f : 1.0f;
    if (u) {
        float x = c.x;
        if (std::fabs(x) > 1.0f) {
            visible = false;
            if (clamp) x = std::clamp(x, -1.0f, 1.0f);
        }
        *u = (x * s + 1.0f) * 0.5f;
    }
    if (v) {
        float y = c.y;
        if (std::fabs(y) > 1.0f) {
            visible = false;
            if (clamp) y = std::clamp(y, -1.0f, 1.0f);
        }
        *v = 0.5f - y * s * 0.5f;
    }
    return visible;
}

bool CSceneManager::WorldToScreenPixels(const Vec4& point, int32_t* x, int32_t* y) {
    float u = 0.0f, v = 0.0f;
    const bool visible = WorldToScreen(point, &u, &v, false);
    if (x) *x = int32_t((rect2D[2] - rect2D[0]) * u);
    if (y) *y = int32_t((rect2D[3] - rect2D[1]) * v);
    return visible;
}

void CSceneManager::SetOverlayColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    overlayColour = uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    overlayShow = 1;
    // The 2-D scene's fade pass draws it in the frame handed over next.
    if (overlayPipeline) overlayPipeline->RequestFade(overlayColour);
}

bool CSceneManager::ForwardBatchReply(oxGfxMessage* message) {
    if (!message || message->Type() != kGfxMsgDisplayListReply) return false;
    oxGfxDisplayListRequest* request = static_cast<oxGfxDisplayListReplyMessage*>(message)->request;
    if (!request) return false;
    for (BatchPair& pair : batches) {
        if (!pair.batch || !pair.scene || pair.batch->Request() != request) continue;
        PostSceneCommand(pair.scene, kGfxSceneAdd, pair.batch->DisplayList());
        return true;
    }
    return false;
}

oxGfxMessage* CSceneManager::ForwardBatchMessage(oxGfxMessage* message) {
    ForwardBatchReply(message);
    return message;
}
