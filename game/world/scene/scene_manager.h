// The scene manager: builds and owns what the game draws into. The render library's four scenes (the 3-D
// tips scene, the movies scene, the main 3-D scene and the 2-D scene), their cameras, viewports and
// pipeline trees, the default materials, ten immediate-geometry batches paired with their scenes, the tips
// scene's two lights and the seventeen scene-wide shader parameters. It also answers the projections
// (world to clip space, to screen), sets the full-screen overlay colour that fades go through, and fills
// the view callbacks through which the effects cull and orient against the main camera.
//
// Game thread only, except the scene setters, which the render thread's scene messages also call.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/render/scene/camera.h"
#include "game/objects/registry/manager.h"

class oxGfxScene;
class oxGfxScenePipeline;
class oxGfxPipeline;
class oxGfxSubPipeline;
class WaterSubPipeline;
class GouraudSubPipeline;
class CRainMaterialHandler;
class oxGfxMetaPipeline;
class oxGfxResource;
class oxGfxMessage;
class oxGfxLight;
class oxGfxMaterial;
class oxGfxGenericPipelineTest;
class oxGfxGenericPipelineParticles;
class oxGfxGenericPipelineDeferred;
class oxGfxGenericPipelineMultipass;
class oxGfxLightShaftPipeline;
class oxGfxPipelineFire;
class CShaderZPipeline;
class CScreenFadePipeline;
class CEyeClosedFx;
class CMovieTexture;
struct COverlayMaterialSet;
class CGenericDisplayList;
struct CGameConfig;
class oxLogChannel;

// The render library's camera pool: fixed camera records handed out by index.
struct oxGfxCameraPool {
    static constexpr uint32_t kCapacity = 16;
    oxGfxCamera records[kCapacity];
    uint32_t takenBits = 0;  // bit i: record i is taken
    uint32_t usageBits = 0;  // bit i: record i has been handed out
    struct MapEntry {
        const oxGfxCamera* camera = nullptr;
        uint32_t index = 0;
    };
    MapEntry map[kCapacity];  // record address to index, in the order they were handed out
    uint32_t mapCount = 0;
    int32_t currentIndex = -1;

    // The index of a record of the pool, or -1.
    int32_t IndexOf(const oxGfxCamera* camera) const;
    oxGfxCamera* Current() { return currentIndex >= 0 ? &records[currentIndex] : nullptr; }
};
// The first record not taken, marked in both bitmaps and entered in the map; null when the pool is full.
oxGfxCamera* CreatePoolCamera(oxGfxCameraPool& pool);

// Camera setters: each compares first and marks only a real change. A new near, far or aspect sets the
// projection mark; a new field of view sets both marks; the orthographic sizes are written without mark.
void SetCameraNear(oxGfxCamera& camera, float value);
void SetCameraFar(oxGfxCamera& camera, float value);
void SetCameraAspect(oxGfxCamera& camera, float value);
void SetCameraFieldOfView(oxGfxCamera& camera, float radians);
void SetCameraProjectionKind(oxGfxCamera& camera, uint32_t kind);
void SetCameraOrthoSize(oxGfxCamera& camera, float width, float height);

// Appends sub to the parent's children (one reference more on sub) and the parent to sub's parents.
bool AttachSubPipeline(oxGfxPipeline* parent, oxGfxSubPipeline* sub);
// The scene takes the pipeline; the same one again changes nothing. Null releases the old one only.
void SetScenePipeline(oxGfxScene* scene, oxGfxScenePipeline* pipeline);
// The scene holds the target (or the surface in its slot, 0 to 3) with an interlocked count; the old one
// is released, and destroyed when nobody holds it any more. Null releases the old value only.
void SetSceneRenderTarget(oxGfxScene* scene, oxGfxResource* target);
void SetSceneSurface(oxGfxScene* scene, uint32_t slot, oxGfxResource* surface);

// The texture matrix of an animated UV sample: a coordinate p maps to ((p - 0.5) rotated + 0.5) scaled +
// offset, as four transposed registers (row-vector matrix transposed).
void TextureMatrixFromSample(float angle, float offsetU, float offsetV, float scaleU, float scaleV,
                             float out[16]);
// The time an animated UV property is sampled at: the instance's entry for the material when the instance
// carries a time block (0 when none names it), else the render time wrapped into the period (unwrapped
// for a period of exactly 0).
struct TextureTimeEntry {
    uint64_t materialId;
    float time;
};
float TextureMatrixTime(const TextureTimeEntry* entries, uint32_t entryCount, uint64_t materialId,
                        float renderTime, float period);

// The ten batch pairs, by the users they serve.
enum SceneBatch : uint32_t {
    kBatch2DInterface = 0,
    kBatchSpriteSwarms = 1,
    kBatchShaderZSwarm = 2,  // layout H: the swarms' 44-byte surface vertices
    kBatchEffects = 3,       // layout D: the effects' sprites and the lights' flares
    kBatchUnused = 4,
    kBatchGeneric = 5,
    kBatchGenericSecond = 6,
    kBatchDecals = 7,
    kBatch2DDebug = 8,
    kBatch3DDebug = 9,
    kSceneBatchCount = 10,
};

class CSceneManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 45;

    CSceneManager();
    ~CSceneManager() override;

    // Builds everything, in order. False (the start-up stops with the game's error message) when a
    // pipeline, camera or scene that later steps and other code rely on cannot be made.
    bool Initialise(const CGameConfig& config);
    // Gives back what Initialise made.
    void Terminate();
    void OnEngineStart() override;
    void OnEngineTerm() override;
    void UpdatePass2() override;
    void UpdatePass3() override;
    void UpdatePass4() override;
    // The particles pipeline's switches of this frame: enabled unless the display options' effects option
    // is 2, rendering disabled and wireframe from [Fx].
    void ApplyParticleOptions(const CGameConfig& config, int32_t effectsOption);

    // Clip-space coordinates through the main camera's view and projection (x, y, z divided by w).
    void WorldToClip(const Vec4& point, Vec4& out);
    // Visible when -1 <= c.z <= 1 and the wanted coordinates lie in [-1, 1]; beyond the far plane both
    // axes flip. With clamp a coordinate outside is clamped first (still not visible).
    bool WorldToScreen(const Vec4& point, float* u, float* v, bool clamp);
    // The same in pixels of the 2-D rectangle's size, counted from 0.
    bool WorldToScreenPixels(const Vec4& point, int32_t* x, int32_t* y);
    // The overlay's ARGB colour for this frame, shown until the next hand-over.
    void SetOverlayColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // A "DLRM" reply naming a paired batch posts the batch's display list to the pair's scene ("SMSG"
    // command 0). Any message is returned as it came.
    oxGfxMessage* ForwardBatchMessage(oxGfxMessage* message);
    // Whether the reply named a paired batch (and the post was made).
    bool ForwardBatchReply(oxGfxMessage* message);

    oxGfxScene* Main3DScene() const { return main3DScene; }

    // ---- Scenes, pipelines and objects, as other code reads them.
    oxGfxScene* tipsScene = nullptr;
    oxGfxScene* main3DScene = nullptr;
    oxGfxScene* moviesScene = nullptr;
    oxGfxScene* scene2D = nullptr;
    oxGfxGenericPipelineTest* testPipeline = nullptr;
    oxGfxGenericPipelineParticles* particlesPipeline = nullptr;
    oxGfxGenericPipelineDeferred* deferredPipeline = nullptr;
    oxGfxGenericPipelineMultipass* multipassPipeline = nullptr;
    oxGfxLightShaftPipeline* lightShaftPipeline = nullptr;
    CShaderZPipeline* shaderZPipeline = nullptr;
    oxGfxPipelineFire* firePipeline = nullptr;
    oxGfxPipeline* eccrHolder = nullptr;               // "ECCR": the eye-closed compositing pipeline
    CEyeClosedFx* eyeClosedFx = nullptr;               // the eye-closed sub-pipeline, the pipelines' child
    CMovieTexture* moviePipeline = nullptr;            // "MOVI": the movies, played by the movie manager
    CScreenFadePipeline* overlayPipeline = nullptr;    // "SFRE": the screen fade and full-screen movie pass
    GouraudSubPipeline* gouraudSubPipeline = nullptr;  // the deferred pipeline's child (it owns it)
    // The 3-D scene's water stage (its pipelines own it); the frame's hand-over flips its surfaces.
    WaterSubPipeline* waterSubPipeline = nullptr;
    // The rain's technique in the multipass pipeline (it lives as long as the program: a pipeline the
    // render library ends later may still name it).
    CRainMaterialHandler* rainHandler = nullptr;
    oxGfxMetaPipeline* meta3D = nullptr;
    oxGfxMetaPipeline* metaMovies = nullptr;
    oxGfxMetaPipeline* meta2D = nullptr;
    // The last pipeline added to the 3-D meta pipeline: the fire pipeline after Initialise.
    oxGfxPipeline* lastAdded3D = nullptr;
    oxGfxCamera* tipsCamera = nullptr;
    oxGfxCamera* mainCamera = nullptr;
    oxGfxCamera* camera2D = nullptr;
    // The game thread's copy of the main camera's view: the camera manager writes it every frame and hands
    // it to the render side as the main camera's substitute.
    oxGfxCamera mainView;
    bool mainViewSet = false;
    oxGfxLight* tipsMainLight = nullptr;
    oxGfxLight* tipsAuxLight = nullptr;
    oxGfxResource* tipsMainNode = nullptr;
    oxGfxResource* tipsAuxNode = nullptr;
    oxGfxResource* tipsMainHierarchy = nullptr;
    oxGfxResource* tipsAuxHierarchy = nullptr;
    struct Viewport {
        uint32_t x, y, width, height;
        float minZ, maxZ;
    };
    Viewport primaryViewport{0, 0, 640, 480, 0.0f, 1.0f};
    Viewport secondaryViewport{0, 0, 640, 480, 0.0f, 1.0f};
    // Material holders: each a one-word heap block holding a material or null.
    oxGfxResource** debugMaterial = nullptr;
    oxGfxResource** defaultMaterial = nullptr;
    oxGfxResource** defaultAlphaMaterial = nullptr;
    // What the tips scene draws through: "tips rt material", whose colour map the overlay's test pipeline
    // draws, and the pipelines holding it. A heap block made by Initialise, freed by Terminate.
    COverlayMaterialSet* tipsBundle = nullptr;
    struct BatchPair {
        oxGfxScene* scene = nullptr;
        CGenericDisplayList* batch = nullptr;
    };
    BatchPair batches[kSceneBatchCount];
    uint32_t viewState = 3;
    uint32_t viewStateNext = 0;
    float rect2D[4] = {0, 0, 0, 0};  // left, top, right, bottom
    uint32_t screenWidth = 0, screenHeight = 0;
    // The full-screen overlay: its ARGB colour and whether it shows this frame.
    uint32_t overlayColour = 0;
    uint8_t overlayShow = 0;

    // What Initialise set, kept for the start-up's log line and for checks.
    struct SceneSetup {
        double budgets[2] = {};
        uint32_t clearFlags = 0;
        uint32_t clearColour = 0;
        bool clearColourSet = false;
    };
    struct SetupRecord {
        SceneSetup scenes[4];  // tips, movies, 3-D, 2-D
        uint32_t meta3DCount = 0;
        const char* lastAddedName = "";
        float mainFov = 0, mainAspect = 0, mainNear = 0, mainFar = 0;
        Vec4 tipsColours[6] = {};  // main diffuse, ambient, specular; auxiliary diffuse, ambient, specular
        uint32_t batchesMade = 0;
        uint32_t parameters = 0;
    } setup;

    bool particlesAnnounced[2] = {false, false};  // sprites drawn, sprites switched off

    // The camera pool the cameras come from (the render library's; tests may give their own).
    oxGfxCameraPool* cameraPool = nullptr;
    // Where the set-up reports (the object model's log when none is given).
    oxLogChannel* log = nullptr;
    // The in-game time step of the frame, which ages the ribbons (none: they do not age).
    float (*inGameTimeStep)() = nullptr;
    // The lasers, a library above this one, installed with their bank type: every bound one updated in
    // pass 3 with the frame's time step, drawn in pass 4 into the effects batch facing the camera.
    void (*updateLasers)(float frameTime) = nullptr;
    void (*drawLasers)(CGenericDisplayList& batch, const Mat44& camera) = nullptr;
    // The inventory's visible shots, a library above this one: advanced in pass 3, drawn in pass 4, all
    // freed at stop.
    void (*updateShots)(float frameTime) = nullptr;
    void (*drawShots)(CGenericDisplayList& batch, const Mat44& camera) = nullptr;
    void (*clearShots)() = nullptr;
    // The aimed throw's path preview, a library above this one: its cursor and marker turn in pass 3, the
    // frame's preview is drawn in pass 4.
    void (*updatePathPreview)(float frameTime) = nullptr;
    void (*drawPathPreview)(CGenericDisplayList& batch, const Mat44& camera) = nullptr;
    // The creatures' bodies laid on surfaces (a library above this one), drawn in pass 4.
    void (*drawCreatureBodies)(CGenericDisplayList& batch, const Mat44& camera) = nullptr;

  private:
    bool BuildPipelines(const CGameConfig& config);
    bool BuildCameras(const CGameConfig& config);
    bool BuildScenes(const CGameConfig& config);
    // Deletes the meta pipelines that no scene took (a set-up that stopped before or while making them).
    void DropMetasWithoutScene();
    void TakeSceneView(oxGfxScene& scene, bool linked);
    void BuildBatches();
    void BuildMaterials();
    void BuildTipsLights();
    void LogSetup() const;
    oxLogChannel& Log() const;
};

extern CSceneManager g_SceneManager;
// The render library's camera pool.
extern oxGfxCameraPool g_GfxCameraPool;

// The tips lights' colours: main diffuse (1, 1, 1, 1), ambient (0.1, 0.1, 0.1, 1), specular (1, 1, 1, 1);
// auxiliary diffuse (0.5, 0.5, 0.5, 1), ambient (0, 0, 0, 1), specular (1, 1, 1, 1). Either may be null.
void ApplyTipsLightColours(oxGfxLight* main, oxGfxLight* auxiliary);

// The view callbacks, the effects' default view context: the view-state word, a sphere test against the
// camera manager's frustum, the main camera's view and its projection.
struct SceneViewCallbacks {
    const uint32_t* viewState = nullptr;
    bool (*isSphereVisible)(const Vec4& centre, float radius) = nullptr;
    void (*getViewMatrix)(Mat44& out) = nullptr;
    void (*getProjection)(Mat44& out, float& tanHalfFov, float& aspect) = nullptr;
};
extern SceneViewCallbacks g_SceneViewCallbacks;
