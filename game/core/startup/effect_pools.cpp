/*
 * Gives the effect library its memory: one allocator, from which each of the seven effect node
 * types gets a fixed area for its nodes. Start makes the allocator, registers the types, adds
 * their areas to g_FxNodePools and connects the library's context to both. Stop undoes this while
 * the allocator still exists, and Release then destroys the allocator, so Stop must come first.
 * Arrays are indexed by the type's place in kFxTypesInRegistrationOrder.
 */
#include "game/core/startup/effect_pools.h"

#include "engine/fx/effects/fx_types.h"
#include "engine/platform/memory/memlib.h"
#include "game/core/startup/log_channels.h"

oxFxNodePools g_FxNodePools;

namespace {

constexpr char kAllocatorName[] = "Fx Allocator";
constexpr uint32_t kAreaAlignment = 16;

// The capacities in the order the types are registered.
int32_t MaxNodes(const CGameConfig::SFx& fx, size_t i) {
    // Entry i must belong to type i of kFxTypesInRegistrationOrder; reordering one alone gives
    // types each other's capacities.
    const int32_t keys[7] = {
        fx.MaxFxBlank, fx.MaxFxMaterialSelector, fx.MaxFxLanguageSelector, fx.MaxFxRandom,
        fx.MaxFxSound, fx.MaxFxParticles,        fx.MaxFxComposite};
    return keys[i];
}

// The context is the allocator that Start stores in callbackContext; without one the request
// yields null.
void* AllocateEffectMemory(void* context, uint32_t bytes) {
    auto* allocator = static_cast<CDynAllocator*>(context);
    return allocator ? allocator->Alloc(bytes, kAreaAlignment, __FILE__, __LINE__) : nullptr;
}

void FreeEffectMemory(void* context, void* block) {
    auto* allocator = static_cast<CDynAllocator*>(context);
    if (allocator && block) allocator->Free(block);
}

}  // namespace

// Begins with Stop and Release, so a second call rebuilds everything with the new capacities. Only
// a missing allocator makes it fail: a type without room is logged and skipped, and the others
// still get their pools.
bool CEffectPools::Start(const CGameConfig::SFx& fx) {
    Stop();
    Release();
    CAllocatorParams params;
    params.kind = 2;
    allocator_ = g_MemoryLib.IsInitialised() ? g_MemoryLib.CreateAllocator(kAllocatorName, params) : nullptr;
    if (!allocator_) {
        g_GameLogChannel.Error("The allocator \"%s\" cannot be made: effects have no instances\n",
                               kAllocatorName);
        return false;
    }
    FxInitTypeIds();
    uint64_t nodes = 0, bytes = 0;
    for (size_t i = 0; i < 7; ++i) {
        oxFxTypeDesc* type = kFxTypesInRegistrationOrder[i];
        oxFxLib::RegisterType(type);
        const int32_t wanted = MaxNodes(fx, i);
        // A negative setting becomes 0 nodes rather than a huge unsigned count.
        const auto count = static_cast<uint32_t>(wanted > 0 ? wanted : 0);
        const uint64_t size = oxFxNodePools::AreaBytes(*type, count);
        // The size is computed in 64 bits and checked first, because the cast would silently
        // shorten anything above 4 GiB.
        void* area = size <= UINT32_MAX
                         ? allocator_->Alloc(uint32_t(size), kAreaAlignment, __FILE__, __LINE__)
                         : nullptr;
        if (!area || !g_FxNodePools.AddPool(type, count, area, size)) {
            // The area is given back at once and areas_[i] is not set, so Stop will not free it
            // again.
            if (area) allocator_->Free(area);
            g_GameLogChannel.Error("Effect type %s: no room for %u nodes\n", type->typeName, count);
            continue;
        }
        areas_[i] = area;
        capacities_[i] = count;
        nodes += count;
        bytes += size;
    }
    // Set even if some pools failed, since all seven types are registered by now and Stop has to
    // unregister them.
    registered_ = true;
    oxFxContext& context = oxFxLib::Context();
    context.allocCallback = &AllocateEffectMemory;
    context.freeCallback = &FreeEffectMemory;
    context.callbackContext = allocator_;
    oxFxLib::SetUseLock(true);
    // A node allocator that is already in place is kept; Stop likewise clears the field only if it
    // points to these pools.
    if (!context.nodeAllocator) context.nodeAllocator = &g_FxNodePools;
    g_GameLogChannel.Message("\"%s\": 7 effect node types, %llu nodes in %llu bytes\n", kAllocatorName,
                             static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(bytes));
    return true;
}

void CEffectPools::Stop() {
    if (!registered_) return;
    oxFxContext& context = oxFxLib::Context();
    // Instances go first, while the pools and callbacks they may return memory to are still
    // connected.
    oxFxLib::DestroyAllInstances(context);
    for (size_t i = 0; i < 7; ++i) {
        if (areas_[i]) {
            // The pool is taken out before its area is freed, so g_FxNodePools never refers to
            // freed memory.
            g_FxNodePools.RemovePool(kFxTypesInRegistrationOrder[i], areas_[i]);
            allocator_->Free(areas_[i]);
        }
        areas_[i] = nullptr;
        capacities_[i] = 0;
    }
    if (context.nodeAllocator == &g_FxNodePools) context.nodeAllocator = nullptr;
    for (oxFxTypeDesc* type : kFxTypesInRegistrationOrder)
        oxFxLib::UnregisterType(type);
    context.allocCallback = nullptr;
    context.freeCallback = nullptr;
    context.callbackContext = nullptr;
    registered_ = false;
}

void CEffectPools::Release() {
    if (!allocator_) return;
    // Must be read before the allocator is destroyed. After Stop the pool areas are already freed,
    // so anything counted here was allocated some other way and not returned.
    const uint32_t left = allocator_->GetBlockCount(CBlockDescFree::kInUse);
    g_GameLogChannel.Message("\"%s\" ends with %u blocks in use\n", kAllocatorName, left);
    g_MemoryLib.DestroyAllocator(allocator_);
    allocator_ = nullptr;
}

// Gives 0 for a type outside the seven, for one whose pool could not be made, and after Stop.
uint32_t CEffectPools::Capacity(const oxFxTypeDesc* type) const {
    for (size_t i = 0; i < 7; ++i)
        if (kFxTypesInRegistrationOrder[i] == type) return capacities_[i];
    return 0;
}
