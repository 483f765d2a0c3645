// Burnable brushes: the fire state a gas sphere or a burning decal carries, and the host that hands
// states out and takes brushes in and out of the fire system's lists. States come from one fixed pool;
// the pending-add and pending-removal lists are bounded and never list a state twice. Until the fire
// system is part of the game the default host only keeps the pool and the lists: nothing burns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CFireBrushState {
  public:
    // Counters zero, the factor words 1.0, the first buffer's flags cleared.
    void Reset();

    struct Buffer {
        uint8_t changed = 0;
        // The elements that grow (ignited), that die down (burning, their fuel gone) and that burn fully, and
        // the fuel left.
        uint32_t heating = 0;
        uint32_t cooling = 0;
        uint32_t burning = 0;
        float fuel = 0.0f;
        uint32_t holderState = 0;
        // Elements not yet ignited, and burnt out; the power summed over the burning ones; the flags the
        // brush's fire zone carries.
        int32_t intact = 0;
        int32_t burntOut = 0;
        float powerSum = 0.0f;
        uint32_t zoneFlags = 0;
        Vec4 worldBox[2] = {};
        Vec4 localBox[2] = {};
        Mat44 matrix = kMat44Identity;
        Mat44 inverse = kMat44Identity;
    };

    // The buffer index: the fire step reads buffer [sequence & 1], the game side writes buffer
    // (sequence - 1) & 1; the exchange flips it while the game runs.
    uint32_t sequence = 0;
    // The buffer the fire step reads.
    const Buffer& ReadBuffer() const { return buffers[sequence & 1u]; }
    Buffer buffers[2];
    // Bits 3-5: the max power, inflammability and fuel modifiers are valid; bit 6: the brush's fire zones
    // carry zone flag 4.
    uint32_t effectFlags = 0;
    uint32_t kind = 0;  // its handler: 0 plain, 2 burnable object, 4 burning grid, 5 decal
    // The zone flags: 1 a burnable object's part, 2 a burning grid cut into zones, 4 and 8 one zone of its
    // own (8 also marks a decal's brush): 4 for a gas brush, 8 for a decal's.
    uint32_t kindWord = 1;
    void* owner = nullptr;
    int32_t cellCount = 0;
    void* cells = nullptr;          // the element array: cellCount fire elements (fire_elements.h)
    Vec4* cellPositions = nullptr;  // the elements' vertices in the brush's frame
    int32_t table[4] = {};
    // The links between elements: linkCount pairs of 32-bit element indices (a pair naming an element the
    // brush does not have is skipped).
    const void* connectivity = nullptr;
    int32_t linkCount = 0;
    // The sum of the elements' initial fuel, set by the reset.
    float totalFuel = 0.0f;
    // Per-element multipliers of MaxPower, InflammabilityTreshold and FuelQuantity, read when effect flag
    // bit 3, 4 or 5 is set.
    const float* modifiers[3] = {};
    float factors[2] = {1.0f, 1.0f};
    float spatialKey = 0.0f;  // written by the fire step's clustering
    // MaxPower, PowerResistance, PowerLoss, IncreaseDuration, DecreaseDuration, InflammabilityTreshold,
    // FuelQuantity, UpPropagationFactor, DownPropagationFactor, AdditionnalVerticalTransfer,
    // HumidityLossPerSecond, MaxHumidity.
    float material[12] = {};
    CFireBrushState* poolNext = nullptr;
};

// A bounded list of states: a state already listed, or one more than the capacity, is refused.
struct FireBrushList {
    int32_t count = 0;
    int32_t capacity = 0;
    CFireBrushState** items = nullptr;
    bool Contains(const CFireBrushState* state) const;
    bool Append(CFireBrushState* state);
    bool Erase(const CFireBrushState* state);
};

class IFireBrushHost {
  public:
    virtual ~IFireBrushHost() = default;
    // A state from the fixed pool, reset; null when the pool is used up.
    virtual CFireBrushState* AllocFireBrushState() = 0;
    // Back on the pool's free list.
    virtual void FreeFireBrushState(CFireBrushState* state) = 0;
    // The state's cells in one buffer, unburnt, or all burning with allBurning.
    virtual void ResetBrushCells(CFireBrushState* state, int32_t buffer, bool keepFuel, bool allBurning,
                                 bool notify) = 0;
    // Queued for the next exchange; false when already queued or the queue is full.
    virtual bool QueueBrushAdd(CFireBrushState* state) = 0;
    virtual bool QueueBrushRemove(CFireBrushState* state) = 0;
    // Out of the pending-add list and the active brushes at once, under the fire scheduling lock when
    // asked.
    virtual void UnregisterBrush(CFireBrushState* state, bool lock) = 0;
    // "Fire brushes: N added (kind K: n, ...), M removed", naming the kinds that were added only.
    virtual void Summary(char* out, size_t size) const = 0;
};

// The default host: 2048 states, lists of 1024.
class CFireBrushPool final : public IFireBrushHost {
  public:
    static constexpr int32_t kStates = 2048;
    static constexpr int32_t kListCapacity = 1024;

    CFireBrushPool();
    ~CFireBrushPool() override;
    CFireBrushPool(const CFireBrushPool&) = delete;
    CFireBrushPool& operator=(const CFireBrushPool&) = delete;

    CFireBrushState* AllocFireBrushState() override;
    void FreeFireBrushState(CFireBrushState* state) override;
    void ResetBrushCells(CFireBrushState* state, int32_t buffer, bool keepFuel, bool allBurning,
                         bool notify) override;
    bool QueueBrushAdd(CFireBrushState* state) override;
    bool QueueBrushRemove(CFireBrushState* state) override;
    void UnregisterBrush(CFireBrushState* state, bool lock) override;

    int32_t InUse() const { return inUse_; }
    // Brushes queued for addition, by kind (kinds above 7 count as 7), and queued or taken out for removal.
    int32_t Added(uint32_t kind) const { return added_[kind < 8 ? kind : 7]; }
    int32_t AddedTotal() const;
    int32_t Removed() const { return removed_; }
    void Summary(char* out, size_t size) const override;
    const FireBrushList& PendingAdds() const { return pendingAdd_; }
    const FireBrushList& PendingRemovals() const { return pendingRemoval_; }
    const FireBrushList& Active() const { return active_; }

  private:
    CFireBrushState states_[kStates];
    CFireBrushState* free_ = nullptr;
    int32_t inUse_ = 0;
    CFireBrushState* lists_[3][kListCapacity] = {};
    FireBrushList pendingAdd_, pendingRemoval_, active_;
    int32_t added_[8] = {};
    int32_t removed_ = 0;
};

IFireBrushHost& FireBrushHost();
// Null puts the default pool back.
void SetFireBrushHost(IFireBrushHost* host);
// The current host's summary line, for the game's end.
void FireBrushSummary(char* out, size_t size);

using CFireBrush = CFireBrushState;
