#include "game/core/startup/effect_pools.h"

#include "engine/platform/memory/memlib.h"
#include "game/core/startup/log_channels.h"

namespace {

constexpr char kAllocatorName[] = "Fx Allocator";
constexpr uint32_t kBlockAlignment = 16;

int32_t MaxInstances(const CGameConfig::SFx& fx, uint32_t type) {
    switch (type) {
        case kFxTypeBlank:
            return fx.MaxFxBlank;
        case kFxTypeMaterialSelector:
            return fx.MaxFxMaterialSelector;
        case kFxTypeLanguageSelector:
            return fx.MaxFxLanguageSelector;
        case kFxTypeRandom:
            return fx.MaxFxRandom;
        case kFxTypeSound:
            return fx.MaxFxSound;
        case kFxTypeParticles:
            return fx.MaxFxParticles;
        case kFxTypeComposite:
            return fx.MaxFxComposite;
    }
    return 0;
}

}  // namespace

bool CEffectPools::Start(const CGameConfig::SFx& fx) {
    Stop();
    CAllocatorParams params;
    params.kind = 2;
    allocator_ = g_MemoryLib.IsInitialised() ? g_MemoryLib.CreateAllocator(kAllocatorName, params) : nullptr;
    if (!allocator_) {
        g_GameLogChannel.Error("The allocator \"%s\" cannot be made: effects have no instances\n",
                               kAllocatorName);
        return false;
    }
    uint64_t instances = 0, bytes = 0;
    for (uint32_t type = 0; type < kFxTypeCount; ++type) {
        int32_t wanted = MaxInstances(fx, type);
        auto count = static_cast<uint32_t>(wanted > 0 ? wanted : 0);
        uint64_t size = FxTypePoolBytes(kFxInstanceRecordBytes, count);
        void* block = size <= UINT32_MAX ? allocator_->Alloc(static_cast<uint32_t>(size), kBlockAlignment,
                                                             __FILE__, __LINE__)
                                         : nullptr;
        pools_[type] = InitFxTypePool(type, kFxInstanceRecordBytes, count, block, size);
        if (!pools_[type]) {
            if (block) allocator_->Free(block);
            g_GameLogChannel.Error("Effect pool %u: no room for %u instances\n", type, count);
            continue;
        }
        blocks_[type] = block;
        instances += count;
        bytes += size;
    }
    g_GameLogChannel.Message("\"%s\": %u effect pools, %llu instances in %llu bytes\n", kAllocatorName,
                             uint32_t(kFxTypeCount), static_cast<unsigned long long>(instances),
                             static_cast<unsigned long long>(bytes));
    return true;
}

void CEffectPools::Stop() {
    if (!allocator_) return;
    // The order in which the types are ended.
    constexpr uint32_t kEndOrder[] = {
        kFxTypeSound,  kFxTypeBlank,     kFxTypeMaterialSelector, kFxTypeLanguageSelector,
        kFxTypeRandom, kFxTypeParticles, kFxTypeComposite};
    for (uint32_t type : kEndOrder) {
        if (pools_[type]) ReleaseFxInstances(*pools_[type]);
        if (blocks_[type]) allocator_->Free(blocks_[type]);
        pools_[type] = nullptr;
        blocks_[type] = nullptr;
    }
    uint32_t left = allocator_->GetBlockCount(CBlockDescFree::kInUse);
    g_GameLogChannel.Message("\"%s\" ends with %u blocks in use\n", kAllocatorName, left);
    g_MemoryLib.DestroyAllocator(allocator_);
    allocator_ = nullptr;
}

void* CEffectPools::Acquire(uint32_t type) {
    oxFxTypePool* pool = type < kFxTypeCount ? pools_[type] : nullptr;
    return pool ? AcquireFxInstance(*pool) : nullptr;
}

void CEffectPools::Release(void* instance) {
    if (!instance) return;
    uint32_t type = static_cast<oxFxInstanceHeader*>(instance)->type;
    if (type < kFxTypeCount && pools_[type] && ReleaseFxInstance(*pools_[type], instance)) return;
    g_GameLogChannel.Error("Effect instance %p is no instance in use of the effect pools\n", instance);
}
