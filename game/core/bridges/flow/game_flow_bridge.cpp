#include "game/core/bridges/flow/game_flow_bridge.h"
#include "game/inventory/menu/inventory_flash_manager.h"

#include <cstdint>
#include <cstdio>

#include "compat/sys/clock.h"
#include "compat/sys/instance.h"

#include "engine/script/oxlua.h"
#include "game/ai/manager/ai_manager.h"
#include "game/audio/manager/audio_manager.h"
#include "game/cinematic/cinematic.h"
#include "game/core/frame/game_flow.h"
#include "game/core/frame/window_events.h"
#include "game/core/render/render_scenes.h"
#include "game/core/startup/game_main.h"
#include "game/core/startup/log_channels.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/global_game_data.h"
#include "game/ui/menus/pause_manager.h"
#include "game/ui/tips/helper_manager.h"

float UpdateFlowFade(float realFrameTime) {
    return g_GameFlow.fade.Update(realFrameTime);
}

void ClearFlowRestartReference() {
    g_GameFlow.ClearRestartReference();
}

namespace {

// The bank manager is the real one; the rest stands in for systems still being written. The front end
// and the end-of-episode screen are the pause manager's.
class CGameFlowServices final : public IGameFlowServices {
  public:
    bool IsBankManagerIdle() override { return g_ClusterBankManager.IsIdle(); }
    bool HasActiveBanks() override { return g_ClusterBankManager.ActiveCount() > 0; }
    bool HasFreeBankSlot() override {
        return g_ClusterBankManager.ActiveCount() < g_ClusterBankManager.Capacity();
    }
    void RequestBankLoad(const char* path) override {
        g_ClusterBankManager.RequestBankLoad(path, 0, nullptr, false);
    }
    void UnloadRootBanks() override { g_ClusterBankManager.UnloadRootBanks(); }
    void SetBankLoadingEnabled(bool enabled) override {
        g_ClusterBankManager.loadingEnabled = enabled ? 1 : 0;
    }
    uint64_t BankProgress() override { return g_ClusterBankManager.Progress(); }
    uint64_t LoaderCpuMicros() override { return compat::ThreadCpuMicros(); }
    [[noreturn]] void EndWithStuckBanks(uint32_t cpuSeconds) override {
        g_ClusterBankManager.ReportStuck(cpuSeconds);
        // Freeing the engine under a bank that may still be used by a reader, the render thread or a job
        // would trade a hang for a crash; the log is flushed and the process ends where it stands.
        compat::EndThisProcessNow(kExitStuckBanks);
    }
    void PrepareMainBankPath(const char* banksPath, const char* loadBank) override {
        std::snprintf(banksPath_, sizeof(banksPath_), "%s", banksPath ? banksPath : "");
        std::snprintf(loadBank_, sizeof(loadBank_), "%s", loadBank ? loadBank : "");
    }
    void LoadLevelPathData() override { g_AiManager.LoadLevelPathData(banksPath_, loadBank_); }
    bool IsGameDataReady() override { return g_GameData.IsReady(); }
    void RunScript(const char* name, const char* text, uint32_t size) override {
        if (size > INT32_MAX) {
            g_GameLogChannel.Error("Script %s too large (%u bytes)\n", name, size);
            return;
        }
        if (!g_oxLua.state) return;
        oxLuaGlobalsWindow open;
        g_oxLua.DoBuffer(g_oxLua.state, text, static_cast<int32_t>(size), name);
    }
    // The effect groups fade in as the game starts.
    void SwitchAudioToGamePlay() override {
        g_AudioManager.StartSfxFade(CAudioManager::kStartFadeSeconds);
        // Play has begun: a front end from now on is the one play quits to, without the start screen.
        g_PauseManager.startScreenOffered = true;
    }
    void RebaseCinematicClocks() override { g_CinematicManager.ResyncClocks(); }
    void OpenMainMenuAtStart() override {
        LogSceneContents("at the main menu");
        g_PauseManager.OpenStartScreen();
    }
    void ShowMainMenu() override { OpenFrontEnd(); }
    void ShowEndOfEpisodePopup() override { g_PauseManager.RequestScreen(CPauseManager::kEndChapter); }
    // The HUD helpers go back to hidden; there is no inventory menu yet.
    void ResetHudAndInventoryMenu(bool) override {
        g_HelperManager.OnEngineQuit();
        g_InventoryFlashManager.ResetHud();
        g_InventoryFlashManager.ResetState();
    }

  private:
    static void OpenFrontEnd() {
        LogSceneContents("at the main menu");
        g_PauseManager.RequestScreen(CPauseManager::kFrontEndMenu);
    }
    char banksPath_[128] = {};
    char loadBank_[128] = {};
};

CGameFlowServices s_GameFlowServices;

}  // namespace

IGameFlowServices& DefaultGameFlowServices() {
    return s_GameFlowServices;
}
