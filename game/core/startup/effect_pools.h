// The effect stage: the "Fx Allocator", the seven node types registered with the effect library in their
// order, each with one node pool carved from the allocator and sized by its [Fx] MaxFx... key, the
// library's memory callbacks, and g_FxNodePools as its node allocator.
#pragma once

#include <cstdint>

#include "engine/fx/effects/fx_library.h"
#include "game/core/config/game_config.h"

class CDynAllocator;

extern oxFxNodePools g_FxNodePools;

class CEffectPools final {
  public:
    CEffectPools() = default;
    ~CEffectPools() { Stop(); }
    CEffectPools(const CEffectPools&) = delete;
    CEffectPools& operator=(const CEffectPools&) = delete;

    // Makes the allocator, registers the types with their pools (a pool whose memory cannot be had leaves
    // its type without nodes, reported), installs the callbacks, the lock and the node allocator. False
    // (reported) when the allocator cannot be made.
    bool Start(const CGameConfig::SFx& fx);
    // Destroys every instance, removes and frees the pools, drops the node allocator and unregisters the
    // types. The allocator stays until Release (the library ends between the two).
    void Stop();
    // Destroys the allocator.
    void Release();

    CDynAllocator* Allocator() const { return allocator_; }
    // The capacity the type's pool was given (0 for none).
    uint32_t Capacity(const oxFxTypeDesc* type) const;

  private:
    CDynAllocator* allocator_ = nullptr;
    void* areas_[7] = {};
    uint32_t capacities_[7] = {};
    bool registered_ = false;
};
