/*
 * Joins the game's own code to the render library, the input devices, the script engine, the bank
 * manager and the progress system. Free functions forward calls or fill render messages, and small
 * classes implement the interfaces through which input, progress and game flow ask about the game.
 * Those classes have one static instance apiece, handed out by pointer or reference and never
 * freed by the receiver. Functions that go through the message queue or the generic library
 * pointer test it first and do nothing without it. InitProgress and TermProgress bracket the use
 * of the progress functions, and StartRenderLibrary applies the settings before it initialises the
 * library.
 */
#include "game/core/engine_seams.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/platform/framework.h"
#include "engine/platform/input/oxdev.h"
#include "engine/render/core/gfx.h"
#include "engine/render/core/messages.h"
#include "engine/render/core/perfdisplay.h"
#include "engine/render/core/resourcemanager.h"
#include "engine/render/pipelines/library.h"
#include "engine/script/oxlua.h"
#include "game/core/config/game_config.h"
#include "game/core/debug/debug_draw_service.h"
#include "game/core/engine.h"
#include "game/core/frame_timer.h"
#include "game/core/game_flow.h"
#include "game/core/graphics_startup.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/core/log_channels.h"
#include "game/core/message_manager.h"
#include "game/core/movie_player.h"
#include "game/core/particle_stand_in.h"
#include "game/core/progress/cheats.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/core/progress/progress_world.h"
#include "game/core/render_scenes.h"
#include "game/core/shaderz_swarm.h"
#include "game/core/vegetation.h"
#include "game/core/window_events.h"
#include "game/objects/class_registry.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/effect_records.h"
#include "game/resources/global_game_data.h"

// Verifies rather than registers: the table slot at a manager's id must hold that same object. A
// slot that is empty or taken by another manager is logged, and start-up goes on.
void InstallGameManagers() {
    // They enter the table when they are constructed; naming them here also keeps them in the program.
    for (CManagerInterface* manager : {static_cast<CManagerInterface*>(&g_MessageManager),
                                       static_cast<CManagerInterface*>(&g_CheatManager),
                                       static_cast<CManagerInterface*>(&g_VegetationManager)})
        if (g_ManagerTable[manager->Id()] != manager)
            g_GameLogChannel.Error("%s is not in its manager slot %u\n", manager->Name(), manager->Id());
}

void BuildCameraClassRegistry() {
    // The data-record bank types go in with the class registries, before the bank manager builds its banks.
    InstallGameDataBankType();
    InstallEffectBankTypes();
}
void ReleaseEngineBuffers() {
    FreeClassRegistries();
}

// Returns before allocating when there is no queue, so no generator is created without somewhere
// to put it.
void RegisterGameRenderMessages() {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    if (!queue) return;
    auto enter = [&](uint32_t type, oxGfxMessageGeneratorBase* generator) {
        // A type registered before (an engine created again) keeps its generator.
        if (RegisterMessageFactory(*queue, type, generator) != 0) delete generator;
    };
    // The generator exists before it is known whether the type is free. A zero result leaves it
    // with the queue; otherwise enter deletes it, so a repeated call does not leak.
    enter(kGfxMsgShaderLoad, new oxGfxMessageGenerator<oxGfxShaderLoadMessage>);
    enter(kGfxMsgCreateResources, new oxGfxMessageGenerator<oxGfxCreateResourcesMessage>);
}

void PostShaderLoadMessage(const char* name, uint8_t first, uint8_t second) {
    if (!g_GfxMessageQueue) return;
    // Post supplies the message object, which is then filled in place. A null result means there
    // is none to fill, and the request is dropped.
    auto* message = static_cast<oxGfxShaderLoadMessage*>(g_GfxMessageQueue->Post(kGfxMsgShaderLoad));
    if (!message) return;
    // The bounded copy cuts a name that is too long and still terminates it, so the fixed array
    // cannot overflow.
    std::snprintf(message->names[0], sizeof(message->names[0]), "%s", name);
    message->nameCount = 1;
    message->lastMessage = first;
    message->firstMessage = second;
}

// Returns true once the request is filled in, not once a picture exists. False means there was no
// queue or no message to fill.
bool PostScreenshotMessage(const char* folder, const char* name, uint32_t mode, int32_t hiresIncreaseSize,
                           float hiresSampleMinSpace, float hiresPixSamplingWidth) {
    if (!g_GfxMessageQueue) return false;
    auto* message = static_cast<oxGfxScreenShotMessage*>(g_GfxMessageQueue->Post(kGfxMsgScreenShot));
    if (!message) return false;
    std::snprintf(message->folder, sizeof message->folder, "%s", folder);
    std::snprintf(message->name, sizeof message->name, "%s", name);
    message->mode = mode;
    message->width = message->height = 0;  // the back buffer's size
    // Negative values become 0, because a plain cast would turn -1 into 4294967295.
    message->hiresIncreaseSize = hiresIncreaseSize < 0 ? 0u : uint32_t(hiresIncreaseSize);
    message->hiresSampleMinSpace = hiresSampleMinSpace;
    message->hiresPixSamplingWidth = hiresPixSamplingWidth;
    return true;
}

void PostCheckpointMessage() {
    // Both globals are needed: the queue carries the message, and the generic library holds the
    // camera words that go into it.
    if (!g_GfxMessageQueue || !g_GfxGenericLib) return;
    if (auto* message = static_cast<oxGfxBankMessage*>(g_GfxMessageQueue->Post(kGfxMsgBank))) {
        message->kind = 3;
        const uint32_t* camera = g_GfxGenericLib->cameraState;
        // The hash field carries two camera words here, word 1 in the upper half: words 0x11 and
        // 0x22 give 0x0000002200000011. The cast must come before the shift, since shifting a
        // 32-bit value by 32 is undefined.
        message->nameHash = uint64_t(camera[1]) << 32 | camera[0];
    }
}

void SetRenderFrameTime(float gameTime, float delta) {
    if (g_GfxGenericLib) g_GfxGenericLib->frameTime = {gameTime, delta};
}

// Shares its message type with PostCheckpointMessage, and only the kind tells them apart. Kind 3
// is the one whose nameHash holds camera words instead of a path hash.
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

// The values are matched to the fields of oxGfxShadowSettings by position, so the order here must
// follow that struct. Swapping two neighbours of the same type would still compile.
oxGfxShadowSettings ShadowSettings(const GfxShadowBlock& b) {
    // Brace initialisation rejects an implicit signed-to-unsigned conversion, hence the explicit
    // cast. It keeps the bits, so -1 arrives as 4294967295.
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
// Both constants are zero-based positions in settings.fixedValues, read by StartRenderLibrary;
// they must change together with the order in which that array is filled.
constexpr size_t kFixedMainRingBytes = 6;

// The render thread's object with the game's video settings; the colour depth stays the render library's.
oxGfxBaseLoop* MakeBaseLoop(const GfxDeviceDescriptor& descriptor) {
    // The caller takes ownership; StartRenderLibrary stores the object in the render configuration
    // after deleting the one that was there.
    auto* loop = new oxGfxBaseLoop;
    const GfxDisplayBlock& display = descriptor.display;
    loop->width = static_cast<uint32_t>(display.width);
    loop->height = static_cast<uint32_t>(display.height);
    loop->adapter = static_cast<uint32_t>(display.adapter);
    loop->aspectRatio = display.gameAspectRatio;
    // Any non-zero setting is reduced to exactly 1.
    loop->fullScreen = display.fullScreen != 0 ? 1 : 0;
    loop->presentationInterval = static_cast<uint32_t>(display.presentationInterval);
    loop->shadowSettings = ShadowSettings(descriptor.shadows);
    // The colour is copied byte for byte, without conversion. Should the two sizes ever differ,
    // memcpy would read past the source or leave part of it out, so the build stops instead.
    static_assert(sizeof(loop->backgroundFillColour) == sizeof(descriptor.backgroundColour));
    std::memcpy(loop->backgroundFillColour, &descriptor.backgroundColour, sizeof(loop->backgroundFillColour));
    loop->givenWindow = descriptor.window;
    loop->givenInstance = descriptor.moduleInstance;
    return loop;
}

}  // namespace

// Rebuilds the list from nothing: old entries are freed, the defaults added, then the game's
// kinds. Calling it twice therefore does not double the entries.
void AddGamePoolSizes(const std::vector<GfxResourceKind>& kinds) {
    oxGfxInitParams* config = GetGfxConfig();
    if (!config) return;
    config->poolSizes.Free();
    config->AddDefaultPoolSizes();
    for (const GfxResourceKind& kind : kinds)
        config->AddPoolSize(kind.code, kind.word);
}

// Hands the settings to the render configuration, initialises the library, then builds what
// depends on it. On failure errorKind is written only if the generic library object exists, so the
// caller should give it a value beforehand.
bool StartRenderLibrary(const GfxStartupSettings& settings, int& errorKind) {
    if (oxGfxInitParams* config = GetGfxConfig()) {
        // The settings take the game's base loop in place of their default one.
        delete config->baseLoop;
        config->baseLoop = MakeBaseLoop(settings.descriptor);
        config->tearingTolerance = static_cast<uint32_t>(settings.tearingTolerance);
        // Zero means no setting, and the configuration keeps the ratio it already has.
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
        // A null or empty device name leaves the configured back end in place.
        if (settings.graphicsDevice && settings.graphicsDevice[0])
            config->deviceBackend = settings.graphicsDevice;
        config->instancingSwitch = settings.fixedValues[kFixedInstancingSwitch];
        config->mainRingBytes = settings.fixedValues[kFixedMainRingBytes];
        // The render log goes to standard output: the game keeps no log file of the library's own.
        config->logFileName = nullptr;
    }
    // Stands outside the configuration block, so registration and initialisation are attempted
    // even when there is no configuration to fill.
    oxGfxRegisterPipelineLibrary();
    // Zero is the success result of oxGfxInit.
    if (oxGfxInit() == 0) {
        // Passes a function rather than a number, so debug drawing gets the frame time current at
        // the moment it asks.
        StartDebugDrawing([] { return g_FrameTimer.realFrameTime; });
        // The scenes come first because the particle and shader surface starts below both take the
        // game's 3D scene as their argument.
        CreateGameScenes(g_GameConfig.Streaming.StreamingInstanceTimeInGame,
                         g_GameConfig.Streaming.StreamingInstanceTimeOutOfGame);
        StartStandInParticles(Game3DScene());
        StartShaderZSurface(Game3DScene());
        return true;
    }
    if (g_GfxGenericLib) errorKind = g_GfxGenericLib->errorCode;
    return false;
}
// Gives text for one error code alone and an empty string for the rest, or when there is no
// library. The result is a separate string, so it does not depend on the library staying alive.
std::string RenderFailureDetail() {
    return g_GfxGenericLib && g_GfxGenericLib->errorCode == kGfxErrorNoGraphicsContext
               ? std::string(g_GfxGenericLib->errorDetail)
               : std::string();
}

void SetResourceLoadTimeSlices(double inGame, double outOfGame) {
    if (!g_GfxGenericLib) return;
    g_GfxGenericLib->loadTimeSliceInGame = inGame;
    g_GfxGenericLib->loadTimeSliceOutOfGame = outOfGame;
    // The values are stored in the generic library as well as passed to the resource manager, if
    // there is one. Without the generic library the function has already returned, so the manager
    // is not told either.
    if (g_GfxResourceManager) g_GfxResourceManager->SetStreamingBudgets(inGame, outOfGame);
}
void* FrameworkLibrary() {
    return g_oxFramework;
}

// Runs on real frame time, like ReadInputDevices, rather than on the game's own frame time.
void UpdateActiveInputConfig() {
    if (CInputConfig* config = GetActiveInputConfig()) config->Update(g_FrameTimer.realFrameTime);
}
// The order counts: devices are read first so that the update works on this frame's values, and
// output goes last.
void ReadInputDevices(float realFrameTime) {
    oxDevReadAll();
    oxDevUpdate(realFrameTime);
    oxDevOutputAll();
}
void ClearFirstMouseChannels() {
    // With no mouse attached the lookup gives null and nothing is cleared.
    if (oxDevice* mouse = oxDevFindDeviceByType(kDevMouse)) oxDevClearChannels(mouse);
}
void SuspendInputDevices() {
    oxDevSuspendAll();
}
void ResumeInputDevices() {
    oxDevResumeAll();
}
bool HasKeyboard() {
    return oxDevFindDeviceByType(kDevKeyboard) != nullptr;
}
KeyChannelState ReadKeyboardChannel(const char* name) {
    const oxDevice* keyboard = oxDevFindDeviceByType(kDevKeyboard);
    // A missing keyboard and an unknown channel name both end as a negative index, and the caller
    // sees a key that is neither down nor pressed. The test also guards the array access below.
    int32_t index = keyboard ? oxDevFindChannelByName(keyboard, name) : -1;
    if (index < 0) return {false, false};
    const oxDevChannel& channel = keyboard->channels[index];
    // Down and pressed are separate bits of one state word: a state with only the down bit set
    // gives {true, false}.
    return {(channel.state & kChannelDown) != 0, (channel.state & kChannelPressed) != 0};
}

namespace {

// What the input configuration reads of the game: the player's options, and whether the game stands
// still (a pause requested, the flow neither in the front end nor in play, or paused).
class CGameInput final : public IInputGame {
  public:
    uint32_t OptionFlags() const override { return g_Options.flags; }
    float Sensitivity1() const override { return g_Options.controls.sensitivity1; }
    float Sensitivity2() const override { return g_Options.controls.sensitivity2; }
    bool IsPaused() const override {
        // Reading the state once makes both comparisons use the same value. In kGamePlay with no
        // request and the flag clear the result is false; a state other than the two named counts
        // as paused whatever the flag says.
        const auto state = g_GameFlow.state;
        return IsPauseRequested() || (state != CGameFlow::kFrontEnd && state != CGameFlow::kGamePlay) ||
               g_GameFlow.paused;
    }
    IInputHero* Hero() const override { return nullptr; }  // the hero is not built yet
};

CGameInput s_GameInput;

// Until the hero lands, a stand-in hero exists for the cheats while the game plays: it has no look-at
// component, takes no items and wears no cloth.
class CStandInHeroCheats final : public CNoHeroCheatWorld {
  public:
    float FrameTime() const override { return g_FrameTimer.gameFrameTime; }
    bool HeroExists() const override { return g_GameFlow.state == CGameFlow::kGamePlay; }
};

CStandInHeroCheats s_StandInHeroCheats;

}  // namespace

// Passing false takes the object out again. It is static, so the installed pointer stays valid for
// as long as it is in place.
void InstallInputGame(bool installed) {
    SetInputGame(installed ? &s_GameInput : nullptr);
}

// A null bank hashes to 0, which lets callers pass the result on without a check of their own.
uint64_t BankPathHash(const CResourceBank* bank) {
    return bank ? bank->HashPath() : 0;
}
bool IsBankManagerIdle() {
    return g_ClusterBankManager.IsIdle();
}

namespace {

// Until the world's chapter entities come with the banks, the game knows one chapter: the one [Banks]
// StartChapter names, a front-end chapter when it is "MainMenu".
class CStartChapter final : public ICheckpoint {
  public:
    ICheckpoint* Owner() const override { return nullptr; }
    size_t ChildCount() const override { return 0; }
    ICheckpoint* Child(size_t) const override { return nullptr; }
    uint64_t Id() const override { return 0; }
    const char* Name() const override { return g_GameConfig.Banks.StartChapter; }
    uint32_t Flags() const override {
        // Upper and lower case are treated alike, so "mainmenu" gets the flag too. The
        // configuration is read on every call, so a changed start chapter takes effect at once.
        return strcasecmp(g_GameConfig.Banks.StartChapter, "MainMenu") == 0 ? uint32_t{kUncountedB} : 0u;
    }
    bool IsActive() const override { return active_; }
    void SetActive(bool active) override { active_ = active; }
    bool IsReached() const override { return false; }

  private:
    // The only state the chapter keeps; name and flags come from the configuration.
    bool active_ = false;
};

// Checkpoint calls reach the engine and the game flow; the banks are the bank manager's, whose tables save
// and restore their states.
class CGameProgressWorld final : public CEmptyProgressWorld {
  public:
    size_t ActiveBankCount() const override {
        // The manager's count is signed. Without the clamp a negative one would become an enormous
        // size_t and send callers far past the end.
        return size_t(std::max(g_ClusterBankManager.ActiveCount(), 0));
    }
    // The index must be below ActiveBankCount, because the bank found is dereferenced without a
    // null check.
    ProgressBank ActiveBank(size_t index) const override {
        CResourceBank* bank = g_ClusterBankManager.ActiveBank(int32_t(index));
        return {bank, bank->id, int32_t(bank->state)};
    }
    void SaveBankStates(CResourceBank* bank, CChunkWriter& stream) override {
        bank->SaveTableStates(&stream);
    }
    void RestoreBankStates(CResourceBank* bank, CChunkWriter& stream) override {
        bank->RestoreTableStates(&stream);
    }
    size_t TopLevelCheckpointCount() const override { return 1; }
    // The index is ignored, in step with the count of 1 above. FindCheckpointByName returns this
    // same object, so activating it through either route is visible through both.
    ICheckpoint* TopLevelCheckpoint(size_t) const override { return &chapter_; }
    ICheckpoint* FindCheckpointByName(const char* name) const override {
        // The name must not be null, since strcasecmp reads it. Case is ignored, and another name
        // gives null.
        return strcasecmp(name, g_GameConfig.Banks.StartChapter) == 0 ? &chapter_ : nullptr;
    }
    void OnCheckpoint(bool restarting) override { g_Engine.OnCheckpoint(restarting); }
    void OnCheckpointTransition(bool instant) override { g_GameFlow.OnCheckpointTransition(instant); }

  private:
    // Mutable because the const lookups hand out a non-const pointer, through which SetActive
    // changes the chapter.
    mutable CStartChapter chapter_;
};

CGameProgressWorld s_ProgressWorld;

}  // namespace

// The worlds and the log channel go in before Progress::Init, so that they are already in place
// for anything it does.
void InitProgress() {
    SetProgressWorld(&s_ProgressWorld);
    SetCheatWorld(&s_StandInHeroCheats);
    SetProgressLogChannel(&g_GameLogChannel);
    Progress::Init();
}
// The reverse of InitProgress: progress is ended while its worlds are still installed, and only
// then are the pointers cleared.
void TermProgress() {
    Progress::Term();
    SetCheatWorld(nullptr);
    SetProgressWorld(nullptr);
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
// Advances the fade by real time and returns what the fade's update yields.
float UpdateFlowFade(float realFrameTime) {
    return g_GameFlow.fade.Update(realFrameTime);
}
void ClearFlowRestartReference() {
    g_GameFlow.ClearRestartReference();
}

namespace {

// The bank manager is the real one; the rest stands in for systems still being written. The menus answer
// as a player choosing to quit would, so that a run without them ends by itself.
class CGameFlowServices final : public IGameFlowServices {
  public:
    bool IsBankManagerIdle() override { return g_ClusterBankManager.IsIdle(); }
    bool HasActiveBanks() override { return g_ClusterBankManager.ActiveCount() > 0; }
    bool HasFreeBankSlot() override {
        // With a capacity of 8, seven active banks leave a free slot and eight do not.
        return g_ClusterBankManager.ActiveCount() < g_ClusterBankManager.Capacity();
    }
    void RequestBankLoad(const char* path) override {
        g_ClusterBankManager.RequestBankLoad(path, 0, nullptr, false);
    }
    void UnloadRootBanks() override { g_ClusterBankManager.UnloadRootBanks(); }
    void SetBankLoadingEnabled(bool enabled) override {
        g_ClusterBankManager.loadingEnabled = enabled ? 1 : 0;
    }
    void PrepareMainBankPath(const char*, const char*) override {}
    bool IsGameDataReady() override { return g_GameData.IsReady(); }
    void RunScript(const char* name, const char* text, uint32_t size) override {
        // DoBuffer takes a signed 32-bit length, so more than 2147483647 bytes would turn negative
        // in the cast. Such a script is logged and not run.
        if (size > INT32_MAX) {
            g_GameLogChannel.Error("Script %s too large (%u bytes)\n", name, size);
            return;
        }
        // Without a Lua state the script is skipped silently.
        if (g_oxLua.state) g_oxLua.DoBuffer(g_oxLua.state, text, static_cast<int32_t>(size), name);
    }
    void SwitchAudioToGamePlay() override {}
    void RebaseCinematicClocks() override {}
    void OpenMainMenuAtStart() override { QuitFromMenu(); }
    void ShowMainMenu() override { QuitFromMenu(); }
    void ShowEndOfEpisodePopup() override {}
    void ResetHudAndInventoryMenu(bool) override {}

  private:
    // Both menu entry points end here. The scene contents are logged before the quit is requested,
    // and storing 1 only raises the request, so the call returns to the game flow as usual.
    static void QuitFromMenu() {
        LogSceneContents("at the main menu");
        g_GameLogChannel.Message("Main menu stand-in: quit\n");
        g_QuitRequest.store(1);
    }
};

CGameFlowServices s_GameFlowServices;

}  // namespace

// Refers to a static object, so callers may keep the reference and must not delete it.
IGameFlowServices& DefaultGameFlowServices() {
    return s_GameFlowServices;
}

bool IsMoviePlayingOrQueued() {
    return MoviePlayer().IsPlayingOrQueued();
}
uint32_t UserScreenState() {
    return g_InterfaceWords.screenState;
}
// Accepts the value and has no effect.
void SetLaunchedFromMediaCenter(bool) {}
