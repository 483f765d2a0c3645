/*
 * Ties the effect library to the game's effect allocator: starting brings the pools up before the
 * library gets its memory functions, and stopping withdraws those functions before the pools go.
 */
#include "game/core/bridges/effects_bridge.h"

#include "engine/fx/oxfx.h"
#include "engine/platform/memory/memlib.h"
#include "game/core/startup/startup.h"

namespace {

void* AllocateEffectMemory(uint32_t bytes) {
    CDynAllocator* allocator = g_GameApp.effects.Allocator();
    return allocator ? allocator->Alloc(bytes, 16, __FILE__, __LINE__) : nullptr;
}

void FreeEffectMemory(void* block) {
    if (CDynAllocator* allocator = g_GameApp.effects.Allocator(); allocator && block) allocator->Free(block);
}

}  // namespace

void StartEffectPools() {
    if (!g_GameApp.effects.Start(g_GameConfig.Fx)) return;
    g_oxFx.memory = {&AllocateEffectMemory, &FreeEffectMemory, g_GameApp.effects.Allocator(), true};
    // A provider already installed is kept; StopEffectPools likewise clears the provider only when
    // it is this one.
    if (!g_oxFx.instanceProvider) g_oxFx.instanceProvider = &g_GameApp.effects;
}

void StopEffectPools() {
    if (g_oxFx.instanceProvider == &g_GameApp.effects) g_oxFx.instanceProvider = nullptr;
    g_oxFx.memory = {};
    g_GameApp.effects.Stop();
}
