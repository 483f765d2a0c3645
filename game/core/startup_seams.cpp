/*
 * Connects the start-up stages to the global objects of the engine libraries, mostly as pairs of
 * start and stop functions. The work heap lies beneath several of them: blocks from WorkHeapAlloc
 * are valid only between CreateWorkHeap and ReleaseWorkHeap. Many of the stop functions test for
 * null first, because the clean-up also calls them for a stage that failed halfway. The remaining
 * functions hand out the window, the log channels and the frame events.
 */
#include "game/core/startup_seams.h"

#include "engine/fx/oxfx.h"
#include "engine/platform/file/devicemanager.h"
#include "engine/platform/file/filelib.h"
#include "engine/platform/framework.h"
#include "engine/platform/mathlib.h"
#include "engine/platform/oxstring.h"
#include "engine/platform/xmb/oxxmb.h"
#include "engine/render/core/genericlib.h"
#include "engine/render/core/gfx.h"
#include "engine/render/pipelines/library.h"
#include "engine/render/scene/scene.h"
#include "engine/render/shaders/constants.h"

#include "engine/platform/memalloc.h"
#include "engine/platform/memlib.h"
#include "engine/platform/memmaster.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/core/debug/debug_draw_service.h"
#include "game/core/engine_seams.h"
#include "game/core/input/input_config.h"
#include "game/core/log_channels.h"
#include "game/core/particle_stand_in.h"
#include "game/core/render_postfx.h"
#include "game/core/shaderz_swarm.h"
#include "game/core/startup.h"

void ConfigureMemoryLibrary() {
    // The first, third and fourth allocator settings switches.
    g_MemoryLib.settings[0].on = true;
    g_MemoryLib.settings[2].on = true;
    g_MemoryLib.settings[3].on = true;
}

bool CreateWorkHeap(uint32_t bytes) {
    MemSetSystemLock(&SystemCriticalSection());
    if (!MemInitWorkMaster(bytes)) return false;
    // This mark is taken off again by MemPopMark in ReleaseWorkHeap, so the two calls must stay
    // paired.
    MemPushMark();
    g_oxMemWork.strategy = oxMemMasterDef::kFirstFit;
    return true;
}

void UseWorkHeapAsDefault() {
    if (g_oxMemWork.Base()) MemSetDefaultMaster(&g_oxMemWork);
    MemInstallFailureReport(&g_GameLogChannel);
}

void ReleaseWorkHeap() {
    // The heap stops being the default before it is destroyed, so that no default allocation can
    // land in it meanwhile.
    MemSetDefaultMaster(nullptr);
    if (!g_oxMemWork.Base()) return;  // the stage failed before the heap existed
    MemPopMark();
    g_oxMemWork.Destroy();
    MemSetSystemLock(nullptr);
}

void* WorkHeapAlloc(uint32_t bytes) {
    return oxMemMaster::AllocLocked(&g_oxMemWork, bytes);
}

void WorkHeapFree(void* block) {
    // One lock covers both the ownership test and the release. Null and blocks from elsewhere are
    // ignored, which lets the Term stages pass their pointers unchecked.
    compat::ScopedLock hold(g_oxMemWork.Lock());
    if (block && g_oxMemWork.OwnsLocked(block)) g_oxMemWork.Free(block);
}

void InitMathLibrary() {
    g_oxMath.Init();
}

// Sink, processor filter and stack size are set before Init. Of the processor sets only `filter`
// is used here.
void StartFrameworkLibrary(const FrameworkProcessors& processors, uint32_t workerStackSize) {
    auto* framework = new oxFwPCXenonFrameworkLib;  // becomes g_oxFramework
    if (!framework) return;
    // Made after the log channels got their sinks: it writes where the game's own channel does.
    framework->SetSink(g_GameLogChannel.Sink());
    framework->SetProcessorFilter(processors.filter);
    framework->SetWorkerStackSize(workerStackSize);
    framework->Init();
}

void StopFrameworkLibrary() {
    // Allows the call when no framework exists. Clearing the global afterwards also makes
    // FrameworkLogChannel return null again.
    if (!g_oxFramework) return;
    g_oxFramework->Term();
    delete g_oxFramework;
    g_oxFramework = nullptr;
}

uint32_t StartFileLibrary() {
    uint32_t error = g_oxFile.Init();
    if (error != 0) return error;
    // Needs the framework made by the earlier stage, so the file library has to start after it.
    g_oxFile.SetFrameworkLib(g_oxFramework);
    char filer[64];
    oxFileDeviceManager::GetDefaultFiler(filer);
    g_GameApp.defaultFileDevice = oxFileDeviceManager::FindDevice(filer);
    return 0;
}

void StopFileLibrary() {
    // The device belongs to the file library, so the pointer is dropped before the library ends.
    g_GameApp.defaultFileDevice = nullptr;
    g_oxFile.Term();
}

void RenderPreInit() {
    oxGfxRegisterShaderLibrary();          // the render library makes the constant manager at PreInit
    oxGfxRegisterSceneLibrary();           // and the scene library's classes and managers
    oxGfxRegisterDeferredMaterialCache();  // and the deferred material cache
    RegisterGamePostEffects();             // the post-effect classes, their manager and the frame's chain
    // Comes after all the registrations, since what they register is put to use from PreInit on.
    oxGfxPreInit();
}
// The users of the renderer stop before oxGfxTerm, and the registrations made in RenderPreInit are
// withdrawn after it. The generic library may not exist yet if the graphics start failed early.
void RenderTerm() {
    StopDebugDrawing();
    // The render thread ends first, running what is still queued: a batch's display-list request, made
    // just before a start-up that went no further, is answered into the batch itself.
    if (g_GfxGenericLib) g_GfxGenericLib->FinishRenderThread();
    StopStandInParticles();
    StopShaderZSurface();
    oxGfxTerm();
    UnregisterGamePostEffects();
    oxGfxUnregisterPipelineLibrary();
    oxGfxUnregisterShaderLibrary();
}
void* GameWindow() {
    // Null until the graphics stage has made the library, so the input and audio stages must come
    // after it.
    return g_GfxGenericLib ? g_GfxGenericLib->window : nullptr;
}
void RenderFrameHandshake() {
    BeginFrameHandshake();
    EndFrameHandshake();
}
void WaitEngineEvent() {
    // Without the library or its event there is nothing to wait for and the call returns at once.
    if (g_GfxGenericLib && g_GfxGenericLib->engineExitEvent) g_GfxGenericLib->engineExitEvent->Receive();
}
void SendGameEvent() {
    if (g_GfxGenericLib && g_GfxGenericLib->gameExitEvent) g_GfxGenericLib->gameExitEvent->Send();
}

namespace {

void* AllocateEffectMemory(uint32_t bytes) {
    // The allocator is looked up on each call and not kept, so a request made while there is none
    // gets null.
    CDynAllocator* allocator = g_GameApp.effects.Allocator();
    return allocator ? allocator->Alloc(bytes, 16, __FILE__, __LINE__) : nullptr;
}

void FreeEffectMemory(void* block) {
    if (CDynAllocator* allocator = g_GameApp.effects.Allocator(); allocator && block) allocator->Free(block);
}

}  // namespace

void StartEffectPools() {
    // If the pools do not start, g_oxFx keeps its memory hooks and provider as they were.
    if (!g_GameApp.effects.Start(g_GameConfig.Fx)) return;
    g_oxFx.memory = {&AllocateEffectMemory, &FreeEffectMemory, g_GameApp.effects.Allocator(), true};
    // A provider that is already installed is left in place. StopEffectPools likewise removes only
    // this one.
    if (!g_oxFx.instanceProvider) g_oxFx.instanceProvider = &g_GameApp.effects;
}

void StopEffectPools() {
    if (g_oxFx.instanceProvider == &g_GameApp.effects) g_oxFx.instanceProvider = nullptr;
    g_oxFx.memory = {};
    g_GameApp.effects.Stop();
}

void StartInputConfig() {
    InstallInputGame(true);
    CInputConfig::LoadBuiltInBindings();
    SetActiveInputConfig(&g_InputConfig);
    g_InputConfig.Init(0, PL_ACTION_COUNT);
    g_InputConfig.Reset();
    g_InputConfig.defaultDeviceIndex = 0;
    // Reads the player's choice from g_ConfigIni, so the configuration must still be open; it is
    // closed only in the clean-up.
    g_InputConfig.SelectBindings(g_ConfigIni);
}

void StopInputConfig() {
    // There may be no active configuration when the input device failed to start. End runs before
    // the binding sets are released.
    if (CInputConfig* config = GetActiveInputConfig()) config->End();
    SetActiveInputConfig(nullptr);
    CInputConfig::ReleaseBindingSets();
    InstallInputGame(false);
}

oxLogChannel* MathLogChannel() {
    return &g_oxMath;
}
oxLogChannel* StringLogChannel() {
    return &g_oxString;
}
oxLogChannel* FileLogChannel() {
    return &g_oxFile;
}
oxLogChannel* RenderLogChannel() {
    return &g_GfxLib;
}
oxLogChannel* XmbLogChannel() {
    return &g_oxXMB;
}
oxLogChannel* FrameworkLogChannel() {
    // Null before the framework starts and after it stops, so callers should ask again and not
    // keep the pointer.
    return g_oxFramework;
}
