#include "game/core/bridges/progress_bridge.h"

#include <strings.h>
#include <algorithm>

#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/progress/cheats.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/core/startup/log_channels.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Until the hero lands, a stand-in hero exists for the cheats while the game plays: it has no look-at
// component, takes no items and wears no cloth.
class CStandInHeroCheats final : public CNoHeroCheatWorld {
  public:
    float FrameTime() const override { return g_FrameTimer.gameFrameTime; }
    bool HeroExists() const override { return g_GameFlow.state == CGameFlow::kGamePlay; }
};

CStandInHeroCheats s_StandInHeroCheats;

// Until the world's chapter entities come with the banks, the game knows one chapter: the one [Banks]
// StartChapter names, a front-end chapter when it is "MainMenu".
class CStartChapter final : public ICheckpoint {
  public:
    ICheckpoint* Owner() const override { return nullptr; }
    size_t ChildCount() const override { return 0; }
    ICheckpoint* Child(size_t) const override { return nullptr; }
    uint64_t Id() const override { return 0; }
    const char* Name() const override { return g_GameConfig.Banks.StartChapter; }
    uint32_t Flags() const override {
        return strcasecmp(g_GameConfig.Banks.StartChapter, "MainMenu") == 0 ? uint32_t{kUncountedB} : 0u;
    }
    bool IsActive() const override { return active_; }
    void SetActive(bool active) override { active_ = active; }
    bool IsReached() const override { return false; }

  private:
    bool active_ = false;
};

// Checkpoint calls reach the engine and the game flow; the banks are the bank manager's, whose tables save
// and restore their states.
class CGameProgressWorld final : public CEmptyProgressWorld {
  public:
    size_t ActiveBankCount() const override {
        return size_t(std::max(g_ClusterBankManager.ActiveCount(), 0));
    }
    ProgressBank ActiveBank(size_t index) const override {
        CResourceBank* bank = g_ClusterBankManager.ActiveBank(int32_t(index));
        return {bank, bank->id, int32_t(bank->state)};
    }
    void SaveBankStates(CResourceBank* bank, CChunkWriter& stream) override {
        bank->SaveTableStates(&stream);
    }
    void RestoreBankStates(CResourceBank* bank, CChunkWriter& stream) override {
        bank->RestoreTableStates(&stream);
    }
    size_t TopLevelCheckpointCount() const override { return 1; }
    ICheckpoint* TopLevelCheckpoint(size_t) const override { return &chapter_; }
    ICheckpoint* FindCheckpointByName(const char* name) const override {
        return strcasecmp(name, g_GameConfig.Banks.StartChapter) == 0 ? &chapter_ : nullptr;
    }
    void OnCheckpoint(bool restarting) override { g_Engine.OnCheckpoint(restarting); }
    void OnCheckpointTransition(bool instant) override { g_GameFlow.OnCheckpointTransition(instant); }

  private:
    mutable CStartChapter chapter_;
};

CGameProgressWorld s_ProgressWorld;

}  // namespace

void InitProgress() {
    SetProgressWorld(&s_ProgressWorld);
    SetCheatWorld(&s_StandInHeroCheats);
    SetProgressLogChannel(&g_GameLogChannel);
    Progress::Init();
}

void TermProgress() {
    Progress::Term();
    SetCheatWorld(nullptr);
    SetProgressWorld(nullptr);
}

void UpdateProgress() {
    Progress::Update();
}

void AddPlayTime(float realSeconds) {
    Progress::AddPlayTime(realSeconds);
}

void ClearSaveStream() {
    g_SaveStream.Clear();
}

void SetDefaultOptions() {
    Options::SetDefaults();
}

void ApplyStartOptions() {
    Options::Apply();
}

void WriteOptionsChunk() {
    Options::Write(g_OptionsStream);
}
