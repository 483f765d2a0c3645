#include "game/core/startup_seams.h"

#include "engine/platform/mathlib.h"
#include "engine/platform/oxstring.h"

#include "engine/platform/memalloc.h"
#include "engine/platform/memlib.h"
#include "engine/platform/memmaster.h"
#include "engine/platform/oxsys.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/core/log_channels.h"

void ConfigureMemoryLibrary() {
    // The first, third and fourth allocator settings switches.
    g_MemoryLib.settings[0].on = true;
    g_MemoryLib.settings[2].on = true;
    g_MemoryLib.settings[3].on = true;
}

void CreateWorkHeap(uint32_t bytes) {
    MemSetSystemLock(&SystemCriticalSection());
    if (!MemInitWorkMaster(bytes)) return;
    MemPushMark();
    g_oxMemWork.strategy = oxMemMasterDef::kFirstFit;
}

void UseWorkHeapAsDefault() {
    if (g_oxMemWork.Base()) MemSetDefaultMaster(&g_oxMemWork);
    MemInstallFailureReport(&g_GameLogChannel);
}

void ReleaseWorkHeap() {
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
    compat::ScopedLock hold(g_oxMemWork.Lock());
    if (block && g_oxMemWork.OwnsLocked(block)) g_oxMemWork.Free(block);
}

void InitMathLibrary() {
    g_oxMath.Init();
}

void StartFrameworkLibrary(const FrameworkProcessors&, uint32_t) {}
void StopFrameworkLibrary() {}
uint32_t StartFileLibrary() {
    return 0;
}
void StopFileLibrary() {}

void RenderPreInit() {}
void RenderTerm() {}
void InstallWindowCallbacks() {}
void* GameWindow() {
    return nullptr;
}
bool WaitForDirect3D() {
    return true;
}
void CheckFullScreenMode() {}
bool InitGraphics(int&) {
    return true;
}
void RequestRenderStop() {}
void RenderFrameHandshake() {}
void WaitEngineEvent() {}
void SendGameEvent() {}

void RunEngine(bool) {}
void TermEngine() {}
void DestroyEngine() {}
void ReadUserAudioQuality(int32_t&, int32_t&) {}

void StartInputConfig() {
    CInputConfig::LoadBuiltInBindings();
    SetActiveInputConfig(&g_InputConfig);
    g_InputConfig.Init(0, PL_ACTION_COUNT);
    g_InputConfig.Reset();
    g_InputConfig.defaultDeviceIndex = 0;
    g_InputConfig.SelectBindings(g_ConfigIni);
}

void StopInputConfig() {
    if (CInputConfig* config = GetActiveInputConfig()) config->End();
    SetActiveInputConfig(nullptr);
    CInputConfig::ReleaseBindingSets();
}
void StartFullScreenKeys() {}
void StopFullScreenKeys() {}

void StartEffectPools() {}
void StopEffectPools() {}
void StartFacialAnimation() {}
void StopFacialAnimation() {}

oxLogChannel* MathLogChannel() {
    return &g_oxMath;
}
oxLogChannel* StringLogChannel() {
    return &g_oxString;
}
oxLogChannel* FileLogChannel() {
    return nullptr;
}
oxLogChannel* RenderLogChannel() {
    return &g_GameLogChannel;
}
oxLogChannel* XmbLogChannel() {
    return nullptr;
}
oxLogChannel* FrameworkLogChannel() {
    return nullptr;
}
