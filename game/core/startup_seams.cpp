#include "game/core/startup_seams.h"

#include "engine/platform/oxstring.h"

#include "engine/platform/memalloc.h"
#include "game/core/log_channels.h"

void ConfigureMemoryLibrary() {}
void CreateWorkHeap(uint32_t) {}
void UseWorkHeapAsDefault() {}
void ReleaseWorkHeap() {}
void* WorkHeapAlloc(uint32_t bytes) {
    return MemAlloc(bytes);
}
void WorkHeapFree(void* block) {
    MemFree(block);
}

void InitMathLibrary() {}

void StartFrameworkLibrary(const FrameworkProcessors&, uint32_t) {}
void StopFrameworkLibrary() {}
uint32_t StartFileLibrary() {
    return 0;
}
void StopFileLibrary() {}

void RenderPreInit() {}
void RenderTerm() {}
void* GameWindow() {
    return nullptr;
}
void RequestRenderStop() {}
void WaitEngineEvent() {}
void SendGameEvent() {}

void ReadUserAudioQuality(int32_t&, int32_t&) {}

void StartInputConfig() {}
void StopInputConfig() {}

void StartEffectPools() {}
void StopEffectPools() {}
void StartFacialAnimation() {}
void StopFacialAnimation() {}

oxLogChannel* MathLogChannel() {
    return nullptr;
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
