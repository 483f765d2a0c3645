#include "game/core/bridges/flow/progress_bridge.h"

#include <algorithm>

#include "game/core/bridges/flow/options_systems.h"
#include "game/core/bridges/world/hero_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/progress/cheats.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/core/startup/log_channels.h"
#include "game/hero/entity/hero_entity.h"
#include "game/inventory/hero/inventory_favourites.h"
#include "game/objects/weak_ref.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/ui/phone/cell_phone.h"
#include "game/world/chapters/chapter.h"
#include "game/world/language/language_file.h"

namespace {

// Until the hero lands, a stand-in hero exists for the cheats while the game plays: it has no look-at
// component, takes no items and wears no cloth.
class CStandInHeroCheats final : public CNoHeroCheatWorld {
  public:
    float FrameTime() const override { return g_FrameTimer.gameFrameTime; }
    // The hero exists from his Init to his Term, while the game plays.
    bool HeroExists() const override {
        return BridgedHero() != nullptr && g_GameFlow.state == CGameFlow::kGamePlay;
    }
};

CStandInHeroCheats s_StandInHeroCheats;

// What chapters ask of the game: the switch request goes to the progress state, the cheat setting is the
// configuration's; the hero's position is where he walks into trigger zones.
class CGameChapterWorld final : public CChapterWorld {
  public:
    void RequestCurrent(CChapter& leaf, bool firstFlag, bool secondFlag) override {
        Progress::RequestCheckpoint(&leaf, firstFlag, secondFlag);
    }
    CChapter* CurrentChapter() override { return dynamic_cast<CChapter*>(Progress::CurrentCheckpoint()); }
    bool UnlockAllSequences() override { return g_GameConfig.Cheat.UnlockAllSequences; }
    bool HeroPosition(Vec4& out) override {
        const VoskarEntity* hero = BridgedHero();
        if (!hero) return false;
        out = hero->worldMatrix.r[3];
        out.w = 1.0f;
        return true;
    }
};

CGameChapterWorld s_ChapterWorld;

CChapter* AsChapter(ICheckpoint* checkpoint) {
    return dynamic_cast<CChapter*>(checkpoint);
}

// Checkpoint calls reach the engine and the game flow; the banks are the bank manager's, whose tables save
// and restore their states.
class CGameProgressWorld final : public CEmptyProgressWorld {
  public:
    // The checkpoints handed out are chapters: a reference to one is anchored at its bank, whose unload
    // empties it (a plain pointer would outlive the chapter, and a script asking for the current chapter
    // while the game quits would read freed memory).
    void AssignHandle(CWeakRef& ref, void* object) override {
        CChapter* chapter = object ? dynamic_cast<CChapter*>(static_cast<ICheckpoint*>(object)) : nullptr;
        ref.Set(chapter ? chapter->bank : nullptr, object);
    }
    size_t ActiveBankCount() const override {
        return size_t(std::max(g_ClusterBankManager.ActiveCount(), 0));
    }
    ProgressBank ActiveBank(size_t index) const override {
        CResourceBank* bank = g_ClusterBankManager.ActiveBank(int32_t(index));
        return {bank, bank->id, int32_t(bank->state)};
    }
    // A chapter reached in play (its trigger zone, a cinematic's end, a script) is taken while the hero
    // plays and is ready for it; without these answers no request was ever taken after the start.
    bool HeroExists() const override {
        return BridgedHero() != nullptr && g_GameFlow.state == CGameFlow::kGamePlay;
    }
    bool HeroAcceptsCheckpoint() const override {
        const VoskarEntity* hero = BridgedHero();
        return hero && hero->IsMainLayerReady();
    }
    void SaveBankStates(CResourceBank* bank, CChunkWriter& stream) override {
        bank->SaveTableStates(&stream);
    }
    void RestoreBankStates(CResourceBank* bank, CChunkWriter& stream) override {
        bank->RestoreTableStates(&stream);
    }
    // The eight slots are the sides of the hero inventory's four favourites.
    IInventorySlotState* InventorySlotState(size_t index) override { return InventoryFavouriteSlot(index); }
    // The chapter tree of the loaded banks.
    size_t TopLevelCheckpointCount() const override { return CChapter::Roots().size(); }
    ICheckpoint* TopLevelCheckpoint(size_t index) const override {
        const auto& roots = CChapter::Roots();
        return index < roots.size() ? roots[index] : nullptr;
    }
    ICheckpoint* FindCheckpointByName(const char* name) const override { return CChapter::FindByName(name); }
    ICheckpoint* DefaultStartCheckpoint() const override { return CChapter::FindFirstPlayable(); }
    ICheckpoint* FindCheckpointInLoadedBanks(uint64_t id) const override { return CChapter::FindById(id); }
    void PropagateCheckpointActive(ICheckpoint*, ICheckpoint*) override {}  // a chapter carries it itself
    void AddCheckpointTime(ICheckpoint* checkpoint, float seconds) override {
        if (CChapter* chapter = AsChapter(checkpoint)) chapter->AddPlayTime(seconds);
    }
    void OnCheckpoint(bool restarting) override {
        ReportCurrentChapter();
        if (restarting) PlaceHeroAtChapterStart();
        g_Engine.OnCheckpoint(restarting);
    }
    void OnCheckpointTransition(bool instant) override { g_GameFlow.OnCheckpointTransition(instant); }
    // A changed taken count may deliver a phone message that waits for a type taken first.
    void OnStatisticCounted(bool announce) override { g_CellPhoneManager.CheckAutoSendAll(announce); }
    // A root burned while the head-up map shows: the map records it completes play their burn.
    bool IsMiniMapShown() const override { return g_CellPhoneManager.hudShown; }
    void RefreshMiniMapRoots(int32_t root) override { g_CellPhoneManager.OnRootBurned(uint32_t(root)); }

  private:
    // A chapter started afresh that gives the hero's start ("HeroMat") puts him there; the others keep the
    // place his bank gives him.
    void PlaceHeroAtChapterStart() {
        CChapter* chapter = AsChapter(Progress::CurrentCheckpoint());
        VoskarEntity* hero = BridgedHero();
        if (!chapter || !chapter->hasHeroMatrix || !hero) return;
        Vec4 at = chapter->heroPosition;
        at.w = 1.0f;
        // The start he takes again when his body is made or he respawns, and where he stands now.
        hero->rotation = chapter->heroRotation;
        hero->position = at;
        hero->SetMatrixWithBody(MatrixFromQuatPos(chapter->heroRotation, at));
        g_GameLogChannel.Message("Hero: placed at chapter %s's start (%.2f, %.2f, %.2f)\n", chapter->Name(),
                                 at.x, at.y, at.z);
    }

    // A chapter that becomes current is told in the log with its number and title, and its objective
    // becomes the current one.
    void ReportCurrentChapter() {
        CChapter* chapter = AsChapter(Progress::CurrentCheckpoint());
        if (!chapter || chapter->id == reportedId_) return;
        reportedId_ = chapter->id;
        currentObjective_ = chapter->GetCurrentObjective();
        char number[64];
        chapter->FormatNumber(number, sizeof(number));
        g_GameLogChannel.Message("Chapter %s current: %s \"%s\"\n", chapter->Name(), number,
                                 chapter->GetTitleText());
        if (currentObjective_)
            g_GameLogChannel.Message("Chapter %s objective: \"%s\"\n", chapter->Name(),
                                     g_LanguageFileManager.GetText(currentObjective_->text));
    }

    uint64_t reportedId_ = 0;
    const CChapterObjective* currentObjective_ = nullptr;
};

CGameProgressWorld s_ProgressWorld;

}  // namespace

void InitProgress() {
    SetProgressWorld(&s_ProgressWorld);
    SetChapterWorld(&s_ChapterWorld);
    SetCheatWorld(&s_StandInHeroCheats);
    SetProgressLogChannel(&g_GameLogChannel);
    InstallOptionsSystems();
    Progress::Init();
}

void TermProgress() {
    Progress::Term();
    RemoveOptionsSystems();
    SetCheatWorld(nullptr);
    SetChapterWorld(nullptr);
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
