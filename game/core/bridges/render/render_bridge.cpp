/*
 * Starts, feeds and ends the render library for the game. RenderPreInit registers classes and pool
 * sizes, StartRenderLibrary copies the game's settings into the library's parameters, initialises
 * it and builds the scenes, and RenderTerm takes this down again. In between, the Post functions
 * fill messages on g_GfxMessageQueue, while several setters write straight into g_GfxGenericLib.
 * Both pointers can be null, so the functions that go through them test them first and drop the
 * request.
 */
#include "game/core/bridges/render/render_bridge.h"

#include <cstdio>
#include <cstring>

#include "engine/render/core/library/gfx.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/overlay/perfdisplay.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/pipelines/library.h"
#include "engine/render/scene/scene.h"
#include "engine/render/shaders/constants.h"
#include "game/core/bridges/flow/ui_bridge.h"
#include "game/core/bridges/render/effects_bridge.h"
#include "game/core/debug/debug_draw_service.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/render/movie_output.h"
#include "game/core/render/particle_batches.h"
#include "game/core/render/render_postfx.h"
#include "game/core/render/render_scenes.h"
#include "game/core/startup/graphics_startup.h"
#include "game/core/startup/log_channels.h"
#include "game/ui/menus/loading_anim.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/visibility/scenery_manager.h"
#include "game/world/visibility/vegetation.h"

void RegisterGameRenderMessages() {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    if (!queue) return;
    // The queue takes the generator over when registration returns 0; after any other result it
    // still belongs to this function.
    auto enter = [&](uint32_t type, oxGfxMessageGeneratorBase* generator) {
        // A type registered before (an engine created again) keeps its generator.
        if (RegisterMessageFactory(*queue, type, generator) != 0) delete generator;
    };
    enter(kGfxMsgShaderLoad, new oxGfxMessageGenerator<oxGfxShaderLoadMessage>);
    enter(kGfxMsgCreateResources, new oxGfxMessageGenerator<oxGfxCreateResourcesMessage>);
}

void PostShaderLoadMessage(const char* name, uint8_t first, uint8_t second) {
    if (!g_GfxMessageQueue) return;
    auto* message = static_cast<oxGfxShaderLoadMessage*>(g_GfxMessageQueue->Post(kGfxMsgShaderLoad));
    if (!message) return;
    // A name too long for its field is cut short and still ends in a null.
    std::snprintf(message->names[0], sizeof(message->names[0]), "%s", name);
    message->nameCount = 1;
    message->lastMessage = first;
    message->firstMessage = second;
}

// False means that nothing was queued, for want of a queue or of a message. True says only that
// the request is queued, not that the picture has been written.
bool PostScreenshotMessage(const char* folder, const char* name, uint32_t mode, int32_t hiresIncreaseSize,
                           float hiresSampleMinSpace, float hiresPixSamplingWidth) {
    if (!g_GfxMessageQueue) return false;
    auto* message = static_cast<oxGfxScreenShotMessage*>(g_GfxMessageQueue->Post(kGfxMsgScreenShot));
    if (!message) return false;
    std::snprintf(message->folder, sizeof message->folder, "%s", folder);
    std::snprintf(message->name, sizeof message->name, "%s", name);
    message->mode = mode;
    message->width = message->height = 0;  // the back buffer's size
    // A negative size would turn into a huge unsigned number, so -1 becomes 0 while 2 stays 2.
    message->hiresIncreaseSize = hiresIncreaseSize < 0 ? 0u : uint32_t(hiresIncreaseSize);
    message->hiresSampleMinSpace = hiresSampleMinSpace;
    message->hiresPixSamplingWidth = hiresPixSamplingWidth;
    return true;
}

void PostCheckpointMessage() {
    if (!g_GfxMessageQueue || !g_GfxGenericLib) return;
    if (auto* message = static_cast<oxGfxBankMessage*>(g_GfxMessageQueue->Post(kGfxMsgBank))) {
        message->kind = 3;
        const uint32_t* camera = g_GfxGenericLib->cameraState;
        // The hash field carries two camera words here instead of a bank's hash. With camera[1] =
        // 1 and camera[0] = 2 it holds 0x0000000100000002. The cast comes before the shift because
        // a 32-bit word cannot be shifted by 32.
        message->nameHash = uint64_t(camera[1]) << 32 | camera[0];
    }
}

void SetRenderFrameTime(float gameTime, float delta) {
    if (g_GfxGenericLib) g_GfxGenericLib->frameTime = {gameTime, delta};
}

// Shares its message type with PostCheckpointMessage, which uses kind 3, so an event of 3 sent
// from here would look like a checkpoint.
void PostBankEventMessage(uint32_t event, uint64_t bankPathHash) {
    if (!g_GfxMessageQueue) return;
    if (auto* message = static_cast<oxGfxBankMessage*>(g_GfxMessageQueue->Post(kGfxMsgBank))) {
        message->kind = event;
        message->nameHash = bankPathHash;
    }
}

void SetRenderGameRunning(bool running) {
    if (g_GfxGenericLib) g_GfxGenericLib->inGame = running ? 1 : 0;
}

void SetPerformanceDisplayFlags(uint32_t flags) {
    g_GfxPerfDisplay.SetFlags(flags);
}

void SetPerformanceGraphResolution(int32_t resolution) {
    g_GfxPerfDisplay.SetGraphResolution(resolution);
}

namespace {

// Fills the library's structure by position, so the initialisers must follow the order of its
// members. The explicit casts are needed because braces refuse a narrowing conversion; a value of
// -1 arrives as 0xFFFFFFFF.
oxGfxShadowSettings ShadowSettings(const GfxShadowBlock& b) {
    auto word = [](int32_t value) { return static_cast<uint32_t>(value); };
    return {word(b.fixed1000),
            word(b.shadowCount),
            b.nearClipping,
            b.farClipping,
            word(b.autoBias),
            word(b.additionalSlot),
            {word(b.full), word(b.half), word(b.quarter), word(b.safe)},
            word(b.useHardware),
            {b.spotBiasFactor, b.spotBiasMin, b.spotBiasMax, b.spotBiasRangeMin, b.spotBiasRangeMax},
            {b.dirBiasFactor, b.dirBiasMin, b.dirBiasMax, b.dirBiasRangeMin, b.dirBiasRangeMax},
            {b.spotCamConstantBias, b.spotCamLinearBias, b.dirCamConstantBias, b.dirCamLinearBias},
            word(b.hardwareConfig)};
}

// Where the fixed values of the settings go.
constexpr size_t kFixedInstancingSwitch = 4;

// Like the constant above, an index into settings.fixedValues, to be changed together with that
// array's order.
constexpr size_t kFixedMainRingBytes = 6;

// The render thread's object with the game's video settings; the colour depth stays the render library's.
oxGfxBaseLoop* MakeBaseLoop(const GfxDeviceDescriptor& descriptor) {
    // The caller takes the object over; StartRenderLibrary puts it into the library's parameters.
    auto* loop = new oxGfxBaseLoop;
    const GfxDisplayBlock& display = descriptor.display;
    loop->width = static_cast<uint32_t>(display.width);
    loop->height = static_cast<uint32_t>(display.height);
    loop->adapter = static_cast<uint32_t>(display.adapter);
    loop->aspectRatio = display.gameAspectRatio;
    loop->fullScreen = display.fullScreen != 0 ? 1 : 0;
    loop->presentationInterval = static_cast<uint32_t>(display.presentationInterval);
    loop->shadowSettings = ShadowSettings(descriptor.shadows);
    // The colour is copied as raw bytes, so the build stops if the two sizes ever differ.
    static_assert(sizeof(loop->backgroundFillColour) == sizeof(descriptor.backgroundColour));
    std::memcpy(loop->backgroundFillColour, &descriptor.backgroundColour, sizeof(loop->backgroundFillColour));
    loop->givenWindow = descriptor.window;
    loop->givenInstance = descriptor.moduleInstance;
    return loop;
}

}  // namespace

void AddGamePoolSizes(const std::vector<GfxResourceKind>& kinds) {
    oxGfxInitParams* config = GetGfxConfig();
    if (!config) return;
    // The list is rebuilt from empty, so a second call does not pile up entries: the defaults
    // first, then the game's kinds.
    config->poolSizes.Free();
    config->AddDefaultPoolSizes();
    for (const GfxResourceKind& kind : kinds)
        config->AddPoolSize(kind.code, kind.word);
}

// True means that both the library and the scenes are up. errorKind is written only when oxGfxInit
// fails and the library object exists, so the caller has to give it a starting value; a failed
// scene set-up leaves it alone.
bool StartRenderLibrary(const GfxStartupSettings& settings, int& errorKind) {
    if (oxGfxInitParams* config = GetGfxConfig()) {
        // The settings take the game's base loop in place of their default one.
        delete config->baseLoop;
        config->baseLoop = MakeBaseLoop(settings.descriptor);
        config->tearingTolerance = static_cast<uint32_t>(settings.tearingTolerance);
        // A ratio of 0 stands for no choice and keeps the value already in the parameters.
        if (settings.screenAspectRatio != 0.0f) config->screenAspectRatio = settings.screenAspectRatio;
        config->maxDisplayLists = static_cast<uint32_t>(settings.maxDisplayList);
        config->maxDisplayListPrimitives = static_cast<uint32_t>(settings.maxDisplayListPrimitives);
        config->displayListVertexBufferBytes = static_cast<uint32_t>(settings.displayListVertexBufferSize);
        config->displayListIndexBufferBytes = static_cast<uint32_t>(settings.displayListIndexBufferSize);
        config->maxDebugLines = static_cast<uint32_t>(settings.maxDebugLines);
        config->maxMultipleInstances = static_cast<uint32_t>(settings.maxMultipleInstances);
        config->grassFarVisibility = settings.grassFarVisibility;
        config->grassScaleRange = settings.grassScaleRange;
        config->directionalMergeCount = static_cast<uint32_t>(settings.maxDirectionnalMerge);
        config->heightmapLodSelection = settings.heightmapLodSelection;
        config->mipmapBias = settings.mipmapBias;
        config->precompiledShadersOnly = settings.precompiledShadersOnly;
        config->logStreamingTimes = settings.logStreamingTimes;
        config->lightBeamDropOff = settings.lightBeamDropOff;
        config->lightBeamCutOff = settings.lightBeamCutOff;
        config->deferredOpaqueMaterialSort = settings.deferredOpaqueMaterialSort;
        config->windowPosX = settings.windowPosX;
        config->windowPosY = settings.windowPosY;
        // Likewise, a null or empty name keeps the back end already set.
        if (settings.graphicsDevice && settings.graphicsDevice[0])
            config->deviceBackend = settings.graphicsDevice;
        config->instancingSwitch = settings.fixedValues[kFixedInstancingSwitch];
        config->mainRingBytes = settings.fixedValues[kFixedMainRingBytes];
        // The render log goes to standard output: the game keeps no log file of the library's own.
        config->logFileName = nullptr;
    }
    // The parameters above are filled in before this point, so that oxGfxInit starts with the
    // game's values.
    oxGfxRegisterPipelineLibrary();
    if (oxGfxInit() == 0) {
        // Debug drawing is given a function and not a number, so it can read the current frame
        // time whenever it asks.
        StartDebugDrawing([] { return g_FrameTimer.realFrameTime; });
        // The scenes, their cameras and pipelines: without them there is nothing to draw into.
        g_SceneManager.log = &g_GameLogChannel;
        // A failure here leaves the render library and debug drawing running; RenderTerm ends
        // both.
        if (!g_SceneManager.Initialise(g_GameConfig)) return false;
        // From here on the steps use the scenes that Initialise made, so they cannot move above
        // it. A missing loading material is only logged, and the start still succeeds.
        AttachSceneView();
        // The static world's records show and hide their models in the 3-D scene as the cull sees them.
        g_SceneryManager.scene = Game3DScene();
        g_VegetationManager.scene = Game3DScene();
        StartParticleBatches(Game3DScene());
        StartMovieDrawing(Game2DScene());
        if (!CreateLoadingAnimMaterial())
            g_GameLogChannel.Error("Loading screen: no material for its animation\n");
        // StartEffectPools fills the same context; this call gives it the 3-D scene that now
        // exists.
        SetupParticleRenderContext();
        return true;
    }
    if (g_GfxGenericLib) errorKind = g_GfxGenericLib->errorCode;
    return false;
}

std::string RenderFailureDetail() {
    // Text comes back for this one error only; another error, or no library object, gives an empty
    // string.
    return g_GfxGenericLib && g_GfxGenericLib->errorCode == kGfxErrorNoGraphicsContext
               ? std::string(g_GfxGenericLib->errorDetail)
               : std::string();
}

void SetResourceLoadTimeSlices(double inGame, double outOfGame) {
    if (!g_GfxGenericLib) return;
    g_GfxGenericLib->loadTimeSliceInGame = inGame;
    g_GfxGenericLib->loadTimeSliceOutOfGame = outOfGame;
    // The resource manager keeps budgets of its own, so it is told as well when it exists.
    if (g_GfxResourceManager) g_GfxResourceManager->SetStreamingBudgets(inGame, outOfGame);
}

void RenderPreInit() {
    oxGfxRegisterShaderLibrary();           // the render library makes the constant manager at PreInit
    oxGfxRegisterSceneLibrary();            // and the scene library's classes and managers
    oxGfxRegisterDeferredMaterialCache();   // and the deferred material cache
    RegisterGamePostEffects();              // the post-effect classes and their manager
    AddGamePoolSizes(GameResourceKinds());  // before any pool hands out an object
    // Comes last, so that everything registered above is known when the library builds its
    // managers.
    oxGfxPreInit();
}

void RenderTerm() {
    StopDebugDrawing();
    // Cleared while the scenes still exist, so neither manager keeps a pointer to a scene that
    // Terminate has ended.
    g_SceneryManager.scene = nullptr;
    g_VegetationManager.scene = nullptr;
    // The render thread ends first, running what is still queued: a batch's display-list request, made
    // just before a start-up that went no further, is answered into the batch itself.
    if (g_GfxGenericLib) g_GfxGenericLib->FinishRenderThread();
    StopParticleBatches();
    // A start-up that went no further than the render library leaves the loading screen's material too.
    EndLoadingScreen();
    StopMovieDrawing();
    // The scenes end after the batches and drawing that use them, then the library, and the
    // registrations are withdrawn last.
    g_SceneManager.Terminate();
    oxGfxTerm();
    UnregisterGamePostEffects();
    oxGfxUnregisterPipelineLibrary();
    oxGfxUnregisterShaderLibrary();
}

void* GameWindow() {
    return g_GfxGenericLib ? g_GfxGenericLib->window : nullptr;
}

void RenderFrameHandshake() {
    // Both halves run back to back, with no game work in between.
    BeginFrameHandshake();
    EndFrameHandshake();
}

void WaitEngineEvent() {
    // Without the library or its event this returns at once, so a return alone does not prove that
    // the engine has signalled.
    if (g_GfxGenericLib && g_GfxGenericLib->engineExitEvent) g_GfxGenericLib->engineExitEvent->Receive();
}

void SendGameEvent() {
    // The opposite direction has its own event: the game waits on engineExitEvent and signals
    // gameExitEvent, so it cannot wake itself.
    if (g_GfxGenericLib && g_GfxGenericLib->gameExitEvent) g_GfxGenericLib->gameExitEvent->Send();
}

oxLogChannel* RenderLogChannel() {
    return &g_GfxLib;
}

oxLogSink* RenderReportHandler() {
    return &g_GfxReportHandler;
}
