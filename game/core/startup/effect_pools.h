// The effect stage's memory: the "Fx Allocator" and, carved from it, one instance pool per effect type,
// sized by the [Fx] MaxFx... keys. As the effect library's instance provider it hands out the first free
// instance of a type and takes instances back.
#pragma once

#include <cstdint>

#include "engine/fx/fx_pools.h"
#include "engine/platform/sync/acquire_release.h"
#include "game/core/config/game_config.h"

class CDynAllocator;

class CEffectPools final : public CAcquireRelease {
  public:
    CEffectPools() = default;
    ~CEffectPools() override { Stop(); }
    CEffectPools(const CEffectPools&) = delete;
    CEffectPools& operator=(const CEffectPools&) = delete;

    // Makes the allocator and the seven pools (a pool whose block cannot be had stays empty, reported).
    // False (reported) when the allocator cannot be made.
    bool Start(const CGameConfig::SFx& fx);
    // Releases every instance, gives the pool blocks back and destroys the allocator.
    void Stop();

    // The first free instance of the effect type (the key); null for an unknown type or none free.
    void* Acquire(uint32_t type = 0) override;
    // An instance back at the front of its type's free list.
    void Release(void* instance = nullptr) override;

    CDynAllocator* Allocator() const { return allocator_; }
    const oxFxTypePool* Pool(uint32_t type) const { return type < kFxTypeCount ? pools_[type] : nullptr; }

  private:
    CDynAllocator* allocator_ = nullptr;
    void* blocks_[kFxTypeCount] = {};
    oxFxTypePool* pools_[kFxTypeCount] = {};
};
