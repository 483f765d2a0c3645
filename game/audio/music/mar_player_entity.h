// "EMGR" (`CMARPlayerEntity`): the placed entity that starts a scenario music graph. Enabled, it collects
// every container its entry reaches through the links and becomes their owner; its first update plays the
// entry, or the container a chapter start state or a saved game names, from the saved stream times. It
// carries the messages that fired conditions address to other entities to its next update, and saves the
// playing container and the stream positions ("MAR").
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "game/objects/entities/entity.h"

class CAudioStreamContainer;

class CMARPlayerEntity final : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "EMGR"
    static constexpr int32_t kQueueSize = 10;
    static constexpr int32_t kStartTimes = 16;
    static constexpr size_t kSavedNameBytes = 256;

    // The entity's keys, then "EntryStream".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Reset() override;
    void UpdateActivation(bool force) override;
    void ApplyStartState(const CCustomSetup& state) override;
    void Manage() override;
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;

    // Any thread that fires a condition: the pair waits for the next update. A full queue drops it (logged)
    // and so does a pair without target or text.
    void PostMessage(CEntity* target, const char* message);
    void ClearMessages();
    // The containers of the graph, depth first from the entry, at most 1024.
    void CollectContainers();

    CAudioStreamContainer* current = nullptr;
    CAudioStreamContainer* resume = nullptr;
    float resumeTimes[kStartTimes] = {};
    int32_t resumeCount = 0;
    uint64_t entryId = 0;
    CAudioStreamContainer* entry = nullptr;
    std::vector<CAudioStreamContainer*> containers;
    bool started = false;

  private:
    struct Queued {
        CEntity* target;
        const char* message;
    };
    void Lock();
    void Unlock() { queueLock_.store(0, std::memory_order_release); }

    Queued queue_[kQueueSize] = {};
    int32_t queueCount_ = 0;
    std::atomic<int32_t> queueLock_{0};
};

// Registers "EMGR".
void RegisterMARPlayerClass();
