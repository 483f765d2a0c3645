#include "game/core/progress/progress_world.h"

#include "game/objects/weak_ref.h"

namespace {

// No checkpoints, hero, banks, inventory or phone: the progress state keeps its counters alone.
class CNoProgressWorld final : public IProgressWorld {
  public:
    size_t TopLevelCheckpointCount() const override { return 0; }
    ICheckpoint* TopLevelCheckpoint(size_t) const override { return nullptr; }
    ICheckpoint* FindCheckpointByName(const char*) const override { return nullptr; }
    ICheckpoint* DefaultStartCheckpoint() const override { return nullptr; }
    void* FindCheckpointOwner(ICheckpoint*) const override { return nullptr; }
    void PropagateCheckpointActive(ICheckpoint*, ICheckpoint*) override {}
    void AddCheckpointTime(ICheckpoint*, float) override {}
    ICheckpoint* FindCheckpointInLoadedBanks(uint64_t) const override { return nullptr; }
    void AssignHandle(CWeakRef& ref, void* object) override { ref.value = object; }
    bool HeroExists() const override { return false; }
    bool HeroAcceptsCheckpoint() const override { return false; }
    void PlaceHeroAt(ICheckpoint*) override {}
    size_t ActiveBankCount() const override { return 0; }
    ProgressBank ActiveBank(size_t) const override { return {nullptr, 0, 0}; }
    void SaveBankStates(CResourceBank*, CChunkWriter&) override {}
    void RestoreBankStates(CResourceBank*, CChunkWriter&) override {}
    IInventorySlotState* InventorySlotState(size_t) override { return nullptr; }
    void OnStatisticCounted(bool) override {}
    bool IsMiniMapShown() const override { return false; }
    void RefreshMiniMapRoots(int32_t) override {}
    void OnCheckpoint(bool) override {}
    void OnCheckpointTransition(bool) override {}
};

CNoProgressWorld g_noWorld;
IProgressWorld* g_world = &g_noWorld;

}  // namespace

void SetProgressWorld(IProgressWorld* world) {
    g_world = world ? world : &g_noWorld;
}

IProgressWorld& GetProgressWorld() {
    return *g_world;
}
