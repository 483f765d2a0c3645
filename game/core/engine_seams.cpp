#include "game/core/engine_seams.h"

#include <cstring>

#include "engine/render/core/gfx.h"
#include "engine/render/core/resourcemanager.h"
#include "game/core/config/game_config.h"
#include "game/core/graphics_startup.h"
#include "game/core/log_channels.h"
#include "game/core/movie_player.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/objects/class_registry.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/effect_records.h"
#include "game/resources/global_game_data.h"

void BuildCameraClassRegistry() {
    // The data-record bank types go in with the class registries, before the bank manager builds its banks.
    InstallGameDataBankType();
    InstallEffectBankTypes();
}
void ReleaseEngineBuffers() {
    FreeClassRegistries();
}
void StopPlayingCinematics() {}

void PostShaderLoadMessage(const char*, uint8_t, uint8_t) {}
void PostBankEventMessage(uint32_t event, uint64_t bankPathHash) {
    if (!g_GfxMessageQueue) return;
    if (auto* message = static_cast<oxGfxBankMessage*>(g_GfxMessageQueue->Post(kGfxMsgBank))) {
        message->kind = event;
        message->nameHash = bankPathHash;
    }
}
void PostCheckpointMessage() {}
void SetRenderFrameTime(float, float) {}
void SetRenderGameRunning(bool running) {
    if (g_GfxGenericLib) g_GfxGenericLib->inGame = running ? 1 : 0;
}
void RunFrameProducers() {}
void SetPerformanceDisplayFlags(uint32_t) {}
void SetPerformanceGraphResolution(int32_t) {}

namespace {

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

// The render thread's object with the game's video settings; the colour depth stays the render library's.
oxGfxBaseLoop* MakeBaseLoop(const GfxDeviceDescriptor& descriptor) {
    auto* loop = new oxGfxBaseLoop;
    const GfxDisplayBlock& display = descriptor.display;
    loop->width = static_cast<uint32_t>(display.width);
    loop->height = static_cast<uint32_t>(display.height);
    loop->adapter = static_cast<uint32_t>(display.adapter);
    loop->aspectRatio = display.gameAspectRatio;
    loop->fullScreen = display.fullScreen != 0 ? 1 : 0;
    loop->presentationInterval = static_cast<uint32_t>(display.presentationInterval);
    loop->shadowSettings = ShadowSettings(descriptor.shadows);
    static_assert(sizeof(loop->backgroundFillColour) == sizeof(descriptor.backgroundColour));
    std::memcpy(loop->backgroundFillColour, &descriptor.backgroundColour, sizeof(loop->backgroundFillColour));
    loop->givenWindow = descriptor.window;
    loop->givenInstance = descriptor.moduleInstance;
    return loop;
}

}  // namespace

bool StartRenderLibrary(const GfxStartupSettings& settings, int& errorKind) {
    if (oxGfxInitParams* config = GetGfxConfig()) {
        // The settings take the game's base loop in place of their default one.
        delete config->baseLoop;
        config->baseLoop = MakeBaseLoop(settings.descriptor);
        config->tearingTolerance = static_cast<uint32_t>(settings.tearingTolerance);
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
        for (const GfxResourceKind& kind : settings.resourceKinds)
            config->AddPoolSize(kind.code, kind.word);
    }
    if (oxGfxInit() == 0) return true;
    if (g_GfxGenericLib) errorKind = g_GfxGenericLib->errorCode;
    return false;
}
void SetResourceLoadTimeSlices(double inGame, double outOfGame) {
    if (!g_GfxGenericLib) return;
    g_GfxGenericLib->loadTimeSliceInGame = inGame;
    g_GfxGenericLib->loadTimeSliceOutOfGame = outOfGame;
    if (g_GfxResourceManager) g_GfxResourceManager->SetStreamingBudgets(inGame, outOfGame);
}
void* FrameworkLibrary() {
    return nullptr;
}

void HandOverFireFrame() {}
void HandOverRopeFrame() {}
void HandOverSceneFrames() {}
void HandOverWaterFrame() {}
void HandOverSceneCounter() {}
void HandOverPostFxFrame() {}
void SetSceneFade(uint32_t) {}

uint64_t BankPathHash(const CResourceBank* bank) {
    return bank ? bank->HashPath() : 0;
}
bool IsBankManagerIdle() {
    return g_ClusterBankManager.IsIdle();
}
bool HasActiveBanks() {
    return g_ClusterBankManager.ActiveCount() > 0;
}
void UnloadRootBanks() {
    g_ClusterBankManager.UnloadRootBanks();
}
void RequestMainBank() {
    if (g_ClusterBankManager.ActiveCount() < g_ClusterBankManager.Capacity())
        g_ClusterBankManager.RequestBankLoad(g_GameConfig.Banks.LoadBank, 0, nullptr, false);
}
void ResetClusterLoading() {}

void InitProgress() {
    SetProgressLogChannel(&g_GameLogChannel);
    Progress::Init();
}
void TermProgress() {
    Progress::Term();
}
void UpdateProgress() {
    Progress::Update();
}
void AddPlayTime(float realSeconds) {
    Progress::AddPlayTime(realSeconds);
}
void ClearSaveStream() {
    g_SaveStream.Clear();
}
void SetDefaultOptions() {
    Options::SetDefaults();
}
void ApplyStartOptions() {
    Options::Apply();
}
void WriteOptionsChunk() {
    Options::Write(g_OptionsStream);
}
float UpdateFlowFade(float) {
    return 0.0f;
}
void ClearFlowRestartReference() {}

bool IsMoviePlayingOrQueued() {
    return MoviePlayer().IsPlayingOrQueued();
}
bool IsLoadingScreenShown() {
    return false;
}
void AdvanceLoadingScreen() {}
void EndLoadingScreen() {}
uint32_t UserScreenState() {
    return 0;
}
void SetLaunchedFromMediaCenter(bool) {}
void ReadUserResolution(int32_t&, int32_t&, int32_t&, int32_t&, int32_t&) {}

void UpdateActiveInputConfig() {}
void ReadInputDevices(float) {}
void ClearFirstMouseChannels() {}
void SuspendInputDevices() {}
void ResumeInputDevices() {}
bool HasKeyboard() {
    return false;
}
KeyChannelState ReadKeyboardChannel(const char*) {
    return {false, false};
}
void RunScriptStep() {}
void SetAudioFrameFlag(bool) {}
float AudioClockSeconds() {
    return 0.0f;
}
