/*
 * Brings up and takes down the process-wide memory, framework and file libraries and hands out
 * their log channels. The file library is given g_oxFramework, so the framework has to be started
 * before it.
 */
#include "game/core/bridges/libraries/platform_bridge.h"

#include "engine/platform/jobs/framework.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/memmaster.h"
#include "engine/platform/oxsys.h"
#include "engine/platform/strings/oxstring.h"
#include "engine/platform/xmb/oxxmb.h"
#include "engine/script/oxlua.h"
#include "game/core/startup/log_channels.h"
#include "game/core/startup/startup.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/global_game_data.h"

void* FrameworkLibrary() {
    return g_oxFramework;
}

void ConfigureMemoryLibrary() {
    // The first, third and fourth allocator settings switches.
    g_MemoryLib.settings[0].on = true;
    g_MemoryLib.settings[2].on = true;
    g_MemoryLib.settings[3].on = true;
}

bool CreateWorkHeap(uint32_t bytes) {
    MemSetSystemLock(&SystemCriticalSection());
    // On failure no mark is pushed and the strategy stays as it was. On success the mark pushed
    // next is the one ReleaseWorkHeap pops.
    if (!MemInitWorkMaster(bytes)) return false;
    MemPushMark();
    g_oxMemWork.strategy = oxMemMasterDef::kFirstFit;
    return true;
}

void UseWorkHeapAsDefault() {
    // Without a heap the default master is left alone, but the failure report is installed either
    // way.
    if (g_oxMemWork.Base()) MemSetDefaultMaster(&g_oxMemWork);
    MemInstallFailureReport(&g_GameLogChannel);
}

void ReleaseWorkHeap() {
    // The default is cleared before the heap is destroyed, so no later default allocation goes to
    // a dead master.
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
    // One lock covers both the ownership test and the free. A null block, or one from another
    // heap, is ignored.
    compat::ScopedLock hold(g_oxMemWork.Lock());
    if (block && g_oxMemWork.OwnsLocked(block)) g_oxMemWork.Free(block);
}

void InitMathLibrary() {
    g_oxMath.Init();
}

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
    if (!g_oxFramework) return;
    g_oxFramework->Term();
    delete g_oxFramework;
    // Cleared after the delete, so a second call returns at the test above and FrameworkLibrary
    // gives null.
    g_oxFramework = nullptr;
}

uint32_t StartFileLibrary() {
    uint32_t error = g_oxFile.Init();
    // Init's error is passed on unchanged, and then neither the framework nor the default device
    // is set.
    if (error != 0) return error;
    g_oxFile.SetFrameworkLib(g_oxFramework);
    char filer[64];
    oxFileDeviceManager::GetDefaultFiler(filer);
    g_GameApp.defaultFileDevice = oxFileDeviceManager::FindDevice(filer);
    return 0;
}

void StopFileLibrary() {
    g_GameApp.defaultFileDevice = nullptr;
    g_oxFile.Term();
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

oxLogChannel* XmbLogChannel() {
    return &g_oxXMB;
}

oxLogChannel* FrameworkLogChannel() {
    return g_oxFramework;
}
