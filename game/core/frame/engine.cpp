/*
 * Carries the engine through its life: Create, Start, the per-frame PreFrame, Update and Flush,
 * then Term and Destroy. Most of the work is passed to the managers in g_ManagerTable, whose empty
 * slots are skipped. Set-up, update and checkpoint walks go from the first slot to the last, while
 * quit, shutdown and bank unloading go from the last to the first. The running flag worked out in
 * Update also decides which managers Flush reaches, and the file retry budget is shared between
 * the file error handler, which spends it, and Update, which refills it.
 */
#include "game/core/frame/engine.h"
#include "game/cinematic/cinematic_messages.h"
#include "game/props/explosions/projectiles.h"
#include "game/world/scenario/trigger_scenaric.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/debug.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/memory/memmaster.h"
#include "engine/platform/memory/poolengine.h"
#include "engine/platform/oxsys.h"
#include "game/ai/manager/ai_manager.h"
#include "game/core/bank_host.h"
#include "game/core/bridges/flow/game_flow_bridge.h"
#include "game/core/bridges/flow/progress_bridge.h"
#include "game/core/bridges/flow/ui_bridge.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/bridges/render/scene_frame_bridge.h"
#include "game/core/bridges/world/banks_bridge.h"
#include "game/core/bridges/world/objects_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/script_host.h"
#include "game/core/frame/window_events.h"
#include "game/core/render/render_shadows.h"
#include "game/core/startup/log_channels.h"
#include "game/core/startup/shader_loads.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/inventory/liquids/liquid_classes.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/actors/anim_cmd_factory.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/manager.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/objects/registry/object_registration.h"
#include "game/physics/character/character_controller.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/streaming/cluster_streaming.h"

CEngine g_Engine;
uint32_t g_PauseRequest = 0;

// A message of its own call site on the game's channel, located at the engine function named.
#define ENGINE_LOG_AT(function, ...)                                                                  \
    do {                                                                                              \
        static oxLogSite site_;                                                                       \
        oxLogAtSite(site_, g_GameLogChannel, kLogMessage, function, __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

namespace {

template <class Call>
void ForEachManager(Call call) {
    for (CManagerInterface* manager : g_ManagerTable)
        if (manager) call(*manager);
}

template <class Call>
void ForEachManagerLastFirst(Call call) {
    // The slot is unsigned, so it is tested before it is lowered: the body sees kManagerSlots - 1
    // down to 0, and the loop ends without needing a value below zero.
    for (uint32_t slot = kManagerSlots; slot-- > 0;)
        if (CManagerInterface* manager = g_ManagerTable[slot]) call(*manager);
}

using ManagerStep = void (CManagerInterface::*)();

void Walk(ManagerStep step) {
    ForEachManager([step](CManagerInterface& manager) { (manager.*step)(); });
}

void WalkLastFirst(ManagerStep step) {
    ForEachManagerLastFirst([step](CManagerInterface& manager) { (manager.*step)(); });
}

// Update runs these in array order, so the position in this list is the order of the passes within
// a frame.
constexpr ManagerStep kUpdatePasses[] = {&CManagerInterface::UpdatePass0, &CManagerInterface::UpdatePass1,
                                         &CManagerInterface::UpdatePass2, &CManagerInterface::UpdatePass3,
                                         &CManagerInterface::UpdatePass4};

enum BankEvent : uint32_t { kBankEventLoaded = 0, kBankEventUnloading = 1, kBankEventUnloaded = 2 };

// The request steps of the game flow during which no fade is drawn over the screen.
bool FlowHidesFade(uint32_t request) {
    return request == 4 || request == 5 || request == 8;
}

constexpr uint32_t kScreenStateMask = 0x7FFFFFFF;
constexpr uint32_t kScreenStateNoFade = 32;

constexpr char kDumpFunction[] = "CEngine::DBG_RequestDumpMaxMemoryUsage()";
constexpr char kDestroyFunction[] = "CEngine::Destroy()";

// 118 '=' characters.
constexpr char kSeparator[] =
    "======================================================================================================"
    "================";
// 118 characters and the closing NUL; a slip in the two joined pieces stops the build.
static_assert(sizeof(kSeparator) == 119);

double Mebibytes(uint64_t bytes) {
    return static_cast<double>(bytes) * (1.0 / 1048576.0);
}

// A "Key:   value kB" line of a /proc file, in bytes; 0 when absent.
uint64_t ProcKibibytes(const char* path, const char* key) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    size_t keyLength = std::strlen(key);
    uint64_t bytes = 0;
    char line[256];
    while (std::fgets(line, sizeof(line), file)) {
        unsigned long long kib = 0;
        // The colon must follow the key at once, so a longer name that begins with the same
        // letters is not taken for it. A value of 4 kB gives 4096 bytes. A file that cannot be
        // opened gives 0, as an absent key does.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':' &&
            std::sscanf(line + keyLength + 1, "%llu", &kib) == 1) {
            bytes = kib * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

uint64_t PhysicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot give, so both are checked before the casts, which
    // would turn -1 into a huge size. Widening before the product keeps it in 64 bits.
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

CEnginePoolSizes EnginePoolSizes(const CGameConfig& config) {
    const CGameConfig::SSystem& system = config.System;
    const CGameConfig::SAnimation& animation = config.Animation;
    CEnginePoolSizes sizes;
    sizes.MaxPointerNodes = system.MaxPointerNodes;
    sizes.MaxAiEntityNodes = system.MaxAiEntityNodes;
    sizes.MaxAiTeamNodes = system.MaxAiTeamNodes;
    sizes.MaxAiStimuluNodes = system.MaxAiStimuluNodes;
    sizes.MaxZorvaTeamAttackInfoNodes = system.MaxZorvaTeamAttackInfoNodes;
    sizes.MaxAiStimEntityNode = system.MaxAiStimEntityNode;
    sizes.MaxFightInfoNode = system.MaxFightInfoNode;
    sizes.MaxStimuluMemoryNode = system.MaxStimuluMemoryNode;
    sizes.MaxComboMemoryNode = system.MaxComboMemoryNode;
    sizes.MaxBloodTrailNode = system.MaxBloodTrailNode;
    sizes.MaxVisibilityTestObjects = system.MaxVisibilityTestObjects;
    sizes.MaxVisibilityContainers = system.MaxVisibilityContainers;
    sizes.MaxPortalLocations = system.MaxPortalLocations;
    sizes.MaxCarriedEntities = system.MaxCarriedEntities;
    sizes.MaxCarriedZones = system.MaxCarriedZones;
    sizes.MaxCarriedPaths = system.MaxCarriedPaths;
    sizes.MaxCarriedFxes = system.MaxCarriedFxes;
    sizes.MaxAnimTrackFxes = system.MaxAnimTrackFxes;
    sizes.MaxRatzProjectiles = system.MaxRatzProjectiles;
    sizes.MaxBulletProxies = system.MaxBulletProxies;
    sizes.MaxHiddenBones = system.MaxHiddenBones;
    sizes.MaxMicroSkeletons = system.MaxMicroSkeletons;
    sizes.MaxLuaThreadNodes = config.Script.MaxLuaThreadNodes;
    sizes.MaxLuaBlockingFunctionsParams = config.Script.MaxLuaBlockingFunctionsParams;
    sizes.NbCmdPlayMax = animation.NbCmdPlayMax;
    sizes.NbCmdBlendNMax = animation.NbCmdBlendNMax;
    sizes.NbCmdMixerMax = animation.NbCmdMixerMax;
    sizes.NbCmdExecMax = animation.NbCmdExecMax;
    sizes.NbCmdSetVarMax = animation.NbCmdSetVarMax;
    sizes.NbCmdSwitchMax = animation.NbCmdSwitchMax;
    sizes.NbCmdOperatorMax = animation.NbCmdOperatorMax;
    sizes.NbCmdFilterMax = animation.NbCmdFilterMax;
    sizes.NbCmdMixTransMax = animation.NbCmdMixTransMax;
    sizes.MaxCharacterContacts = config.Physics.MaxCharacterContacts;
    sizes.MaxCharacterCarriers = config.Physics.MaxCharacterCarriers;
    // The element sizes are taken from the node types themselves, so the pools follow when a field
    // is added to one of them.
    sizes.CharacterContactElementSize = sizeof(CCharacterContactNode);
    sizes.CharacterCarrierElementSize = sizeof(CCharacterAttachNode);
    // The command pools hold the animation library's command objects themselves.
    for (uint32_t i = 0; i < kAnimCmdPoolKinds; ++i)
        sizes.CommandElementSizes[i] = CAnimCmdFactory::ElementSize(i);
    return sizes;
}

// A free function can be given to the file library by its address, which a member function cannot
// be without its object; this one forwards to the global engine.
bool RetryFailedFileCall(oxFileHandle* file, uint32_t errorCode, const char* errorText) {
    return g_Engine.FileErrorHandler(file, errorCode, errorText);
}

}  // namespace

bool IsPauseRequested() {
    // Reads the word PreFrame last took over, not the live request, so the answer changes only
    // there. Only the low four bits count here: a word of 16 pauses the managers and the timer,
    // yet this returns false.
    return (g_Engine.previousPauseRequest & 0xF) != 0;
}

void CEngine::Create() {
    // The budget is filled before the handler is installed, so the first failed call already finds
    // its retries.
    fileRetryBudget.store(g_GameConfig.System.MaxFileErrors, std::memory_order_relaxed);
    oxFileSetDefaultErrorHandler(&RetryFailedFileCall);
    CreateEnginePools(EnginePoolSizes(g_GameConfig));
    CreateAttachmentPools();
    g_ProjectileManager.CreatePool(g_GameConfig.System.MaxRatzProjectiles);
    CreateCameraPools();
    // A negative setting becomes 0 here; cast directly to unsigned, -1 would ask for 4294967295
    // entries.
    CreateCinEntityStatePool(static_cast<uint32_t>(std::max(g_GameConfig.System.MaxEntitiesInCinematic, 0)));
    RegisterGameRenderMessages();
    for (const ShaderLoadRequest& load : ShaderLoadRequests(g_ConfigIni, g_GameConfig.Shaders.ShadersPath))
        PostShaderLoadMessage(load.name, load.first, load.second);
    // The object code is given the addresses of the timer's fields, so it reads the current values
    // each frame without being told of a change.
    BindObjectHost(&g_FrameTimer.gameFrameTime, &g_FrameTimer.paused, &g_GameLogChannel);
    BindGameAbsoluteTime(&g_FrameTimer.gameTime);
    InstallTriggerEventMessage();
    InstallCinematicMessages();
    InstallInventoryObjectMessages();
    InstallLiquidMessages();
    RegisterObjectModelClasses();
    InstallScriptLayer();
    BuildClassRegistries();
    BuildCameraClassRegistry();
    InstallBankServices();
    InstallGameManagers();
    // The managers hear of the creation only after the pools, messages, class registries and bank
    // services above have been set up, and after InstallGameManagers has filled the game's own
    // slots.
    Walk(&CManagerInterface::OnEngineCreate);
    SetDefaultOptions();
}

void CEngine::Start() {
    ZORVA_ASSERT_MAIN_THREAD();
    InitProgress();
    Walk(&CManagerInterface::OnEngineStart);
    // A second walk, so that every manager has finished OnEngineStart before any of them gets
    // OnEngineStarted.
    Walk(&CManagerInterface::OnEngineStarted);
    g_ClusterManager.ApplyLanguage();
    StartBootSequence();
    ApplyStartOptions();
    WriteOptionsChunk();
}

void CEngine::Quit(bool resetTimer) {
    // Stays true through the whole clearing and drops only after both locks are released, before
    // the pending cluster requests are processed.
    resetting = true;
    {
        // Neither the fire work nor the AI thread may run over half-cleared data.
        compat::ScopedLock fireLock(FireSchedulingLock());
        compat::ScopedLock aiLock(CAiManager::AiLock());
        StopPlayingCinematics();
        g_FrameTimer.Start(resetTimer);
        if (resetTimer) ClearSaveStream();
        g_GameFlow.ResetFade(resetTimer);
        cinematicStopping = false;
        // Raised just around the managers' own clearing. Requests left waiting are taken up by
        // ProcessPendingRequests at the end, once nothing is half cleared.
        requestsSuspended = 1;
        g_EntityManager.ReportGameEnd();
        WalkLastFirst(&CManagerInterface::OnEngineQuit);
        requestsSuspended = 0;
    }
    resetting = false;
    g_ClusterManager.ProcessPendingRequests();
}

void CEngine::SetTimeFreezeBits(uint32_t bits, bool set) {
    const uint32_t before = timeFreezeMask;
    timeFreezeMask = set ? (timeFreezeMask | bits) : (timeFreezeMask & ~bits);
    const bool frozen = timeFreezeMask != 0;
    // Only the step between an empty and a non-empty mask reaches the timer and the managers.
    // Setting bit 1 freezes, setting bit 2 as well does nothing, clearing bit 1 leaves 2 and does
    // nothing, and clearing bit 2 unfreezes. Several holders can thus freeze time together, each
    // with a bit of its own.
    if (frozen == (before != 0)) return;
    if (frozen)
        g_FrameTimer.FreezeGameTime();
    else
        g_FrameTimer.UnfreezeGameTime();
    // The timer has already been switched, so a manager that reads it in this call sees the new
    // state.
    ForEachManager([frozen](CManagerInterface& manager) { manager.OnGameTimeFrozen(frozen); });
}

void CEngine::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The peaks are logged first, while the managers have not yet been terminated.
    DBG_RequestDumpMaxMemoryUsage();
    ClearFlowRestartReference();
    EndLoadingScreen();
    WalkLastFirst(&CManagerInterface::OnEngineTerm);
    WalkLastFirst(&CManagerInterface::OnEngineTermDone);
    TermProgress();
}

void CEngine::Destroy() {
    ENGINE_LOG_AT(kDestroyFunction, "\n");
    // The managers go before the pools, as they may still give nodes back to them. The error
    // handler is taken away last, so a file call that fails during this teardown still has its
    // retries.
    WalkLastFirst(&CManagerInterface::OnEngineDestroy);
    RemoveBankServices();
    ReleaseEngineBuffers();
    DestroyCinEntityStatePool();
    DestroyCameraPools();
    DestroyAttachmentPools();
    g_ProjectileManager.DestroyPool();
    DestroyEnginePools();
    oxFileSetDefaultErrorHandler(nullptr);
    ENGINE_LOG_AT(kDestroyFunction, "\n");
}

void CEngine::PreFrame() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The request is copied once, so the test, the notices and the stored value agree even if a
    // manager changes the word during its notice.
    uint32_t word = g_PauseRequest;
    bool paused = word != 0;
    // Words are compared as paused or not paused: going from 1 to 3 tells nobody, going from 3 to
    // 0 does.
    if (paused != (previousPauseRequest != 0)) {
        ForEachManager([paused](CManagerInterface& manager) { manager.OnPauseChanged(paused); });
        if (paused)
            g_FrameTimer.StopGameSpeed();
        else
            g_FrameTimer.RestoreGameSpeed();
    }
    // Stored after the notices, so IsPauseRequested still gives the previous answer inside
    // OnPauseChanged.
    previousPauseRequest = word;
}

void CEngine::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    int32_t maxFileErrors = g_GameConfig.System.MaxFileErrors;
    // The budget is refilled only when no bank is loading and no movie is playing or queued.
    // Refilling in the middle of a load would let a file that keeps failing be retried without
    // end.
    if (fileRetryBudget.load(std::memory_order_relaxed) != maxFileErrors && IsBankManagerIdle() &&
        !IsMoviePlayingOrQueued())
        fileRetryBudget.store(maxFileErrors, std::memory_order_relaxed);
    AddPlayTime(g_FrameTimer.realFrameTime);
    UpdateProgress();
    running = g_GameFlow.IsRunning();
    // The restart mark set by OnCheckpoint lasts until the first update in which the game runs
    // again.
    if (running) checkpointRestart = false;
    // Every manager finishes a pass before any starts the next; a manager may stop the game mid-pass.
    for (ManagerStep pass : kUpdatePasses)
        for (CManagerInterface* manager : g_ManagerTable)
            if (manager && (running || manager->RunsWhilePaused())) (manager->*pass)();
    // Comes after all the passes, so the fade and the loading screen follow what the managers did
    // in this frame.
    PostUpdate();
    FakeAltTab();
    TakeScreenshotOnKey();
    UpdateDebugOverlay();
    DrawTimedTexts();
    DrawTimedArrows();
    // The libraries' own debug drawings (the audio pipelines' listener, sources and clusters).
    DrawLibDebugDraws();
}

void CEngine::PostUpdate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The fade is advanced on real time in every update, even when the tests below keep it from
    // being drawn, so it does not lag behind once it may be shown.
    float level = UpdateFlowFade(g_FrameTimer.realFrameTime);
    bool loadingScreen = IsLoadingScreenShown();
    if (level != 0.0f && !IsMoviePlayingOrQueued() && !loadingScreen &&
        (UserScreenState() & kScreenStateMask) != kScreenStateNoFade && !FlowHidesFade(g_GameFlow.request))
        g_SceneManager.SetOverlayColour(0, 0, 0, static_cast<uint8_t>(level * 255.0f));
    if (loadingScreen) AdvanceLoadingScreen();
}

void CEngine::Flush() {
    // Uses the running flag of the last Update. A frame that skips its update, as with a minimised
    // window, therefore flushes by the earlier answer.
    for (CManagerInterface* manager : g_ManagerTable)
        if (manager && (running || manager->RunsWhilePaused())) manager->Flush();
}

void CEngine::OnBankLoaded(CResourceBank* bank) {
    ForEachManager([bank](CManagerInterface& manager) { manager.OnBankLoaded(bank); });
    // The managers take the bank in before the render library is told of it.
    PostBankEventMessage(kBankEventLoaded, BankPathHash(bank));
}

void CEngine::OnBankUnloading(CResourceBank* bank) {
    ForEachManagerLastFirst([bank](CManagerInterface& manager) { manager.OnBankUnloading(bank); });
    // The bank's shadows are withdrawn after the managers have let go of it and before the render
    // library hears that it is unloading.
    WithdrawBankShadows(bank);
    PostBankEventMessage(kBankEventUnloading, BankPathHash(bank));
}

void CEngine::OnBankUnloaded(CResourceBank* bank) {
    ForEachManagerLastFirst([bank](CManagerInterface& manager) { manager.OnBankUnloaded(bank); });
    // The path hash is still read from the bank here, so the caller must keep the bank object
    // alive until this call returns.
    PostBankEventMessage(kBankEventUnloaded, BankPathHash(bank));
}

void CEngine::OnCheckpoint(bool restarting) {
    // Set before the walk, so a manager can tell a restart from a newly reached checkpoint by the
    // flag as well as by the argument.
    checkpointRestart = restarting;
    ForEachManager([restarting](CManagerInterface& manager) { manager.OnCheckpoint(restarting); });
    PostCheckpointMessage();
}

bool CEngine::FileErrorHandler(oxFileHandle*, uint32_t, const char*) {
    // True asks for another try. fetch_sub returns the value before the subtraction, so the 1 is
    // taken off again: a budget of 3 answers true, true, then false. Further failures carry it
    // below zero and stay false until Update refills it. The atomic lets calls from several
    // threads each spend their own unit.
    return fileRetryBudget.fetch_sub(1, std::memory_order_relaxed) - 1 > 0;
}

void CEngine::DBG_RequestDumpMaxMemoryUsage() {
    ENGINE_LOG_AT(kDumpFunction, "\n");
    ENGINE_LOG_AT(kDumpFunction, "%s\n", kSeparator);
    ENGINE_LOG_AT(kDumpFunction, "MAX MEMORY USAGE\n");
    ENGINE_LOG_AT(kDumpFunction, "%s\n", kSeparator);
    {
        // Held for the whole walk, so the list of masters does not change under it while the lines
        // are written.
        compat::ScopedLock lock(SystemCriticalSection());
        for (oxMemMaster* master = MemFirstMaster(); master; master = master->NextMaster())
            g_GameLogChannel.Message("MemMaster %s max usage: %.2f Mo/%.2f Mo\n", master->name,
                                     Mebibytes(master->PeakBytes()), Mebibytes(master->Size()));
    }
    // The resident-set peak stands for the working-set peak, the peak of the address space for the
    // peak of committed memory.
    g_GameLogChannel.Message("WORKING SET peak: %.2f Mo/%.2f Mo\n",
                             Mebibytes(ProcKibibytes("/proc/self/status", "VmHWM")),
                             Mebibytes(PhysicalMemoryBytes()));
    // The limit beside the peak is the system's commit limit, shared by all processes, not one set
    // for the game.
    g_GameLogChannel.Message("PAGEFILE max usage: %.2f Mo/%.2f Mo\n",
                             Mebibytes(ProcKibibytes("/proc/self/status", "VmPeak")),
                             Mebibytes(ProcKibibytes("/proc/meminfo", "CommitLimit")));
    ENGINE_LOG_AT(kDumpFunction, "%s\n", kSeparator);
    ENGINE_LOG_AT(kDumpFunction, "\n");
}
