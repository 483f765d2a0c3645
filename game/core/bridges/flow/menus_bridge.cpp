#include "game/core/bridges/flow/menus_bridge.h"

#include <vector>

#include "engine/platform/input/oxdev.h"
#include "engine/render/core/device/adapters.h"
#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/genericlib.h"
#include "game/cinematic/cinematic.h"
#include "game/core/bridges/flow/game_flow_bridge.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/progress_state.h"
#include "game/core/progress/progress_world.h"
#include "game/core/startup/display_modes.h"
#include "game/core/startup/log_channels.h"
#include "game/inventory/menu/flash_inventory_movie.h"
#include "game/inventory/menu/inventory_flash_manager.h"
#include "game/resources/banks/ui_settings/bank_ui_settings.h"
#include "game/resources/global_game_data.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/pause_manager.h"
#include "game/ui/pad_keys/pad_key_source.h"
#include "game/ui/tips/helper_manager.h"
#include "game/ui/user_files/user_files.h"
#include "game/world/chapters/chapter.h"
#include "game/world/language/language_file.h"

namespace {

// The pause request bits the menus hold: bit 1 while the in-game menu or the end-of-chapter screen is open,
// bit 2 while the front end is; the menu flags are those bits.
constexpr uint32_t kMenuPauseBits = CPauseManager::kMenuFlagInGame | CPauseManager::kMenuFlagFrontEnd;
// The bits the menus set themselves, which are the ones they take back.
uint32_t s_menuPauseBits = 0;

bool s_quitAtMenu = false;

CChapter* CurrentChapter() {
    return dynamic_cast<CChapter*>(Progress::CurrentCheckpoint());
}

bool AnyChannelActive() {
    for (int32_t d = 0; d < g_oxDev.deviceCount; ++d) {
        const oxDevice* device = g_oxDev.devices ? g_oxDev.devices[d] : nullptr;
        if (!device) continue;
        for (int32_t c = 0; c < device->channelCount; ++c)
            if (device->channels[c].IsDown()) return true;
    }
    return false;
}

// The chosen chapter starts: it becomes the restart target, and the flow goes back through loading to play.
void StartChapter(void* chapter) {
    auto* target = static_cast<CChapter*>(chapter);
    if (!target) return;
    g_GameLogChannel.Message("Main menu: chapter %s chosen\n", target->Name());
    GetProgressWorld().AssignHandle(g_GameFlow.restartReference, static_cast<ICheckpoint*>(target));
    g_GameFlow.ResetFade(false);
}

// The front end offers Continue for a saved chapter unless it is marked as one not to go back to.
bool SavedChapterContinuable() {
    const ICheckpoint* saved = FindSavedChapter(g_CheckpointStream, true);
    return saved && !(saved->Flags() & CChapter::kUnnumberedMarked);
}

bool InputDevicesPresent() {
    const CInputConfig* config = GetActiveInputConfig();
    return !config || config->AreInputDevicesPresent();
}

size_t BoundDevices(const void** devices, int32_t* types, size_t max) {
    const CInputConfig* config = GetActiveInputConfig();
    if (!config || !devices) return 0;
    std::vector<const oxDevice*> bound(max);
    const size_t count = config->BoundDevices(bound.data(), types, max);
    for (size_t i = 0; i < count; ++i)
        devices[i] = bound[i];
    return count;
}

void QuitAtMenu() {
    g_GameLogChannel.Message("Main menu: quit (-quitatmenu)\n");
    g_PauseManager.OnMainMenuCommand(PackString8ToU64("exit"), "exit");
}

void HandGroup(CBankUiSettings& settings, UiGroup group) {
    const TextsAndFlashRefs* block = settings.ScreenBlock(group);
    if (!block) return;
    if (group == kUiGeneral)
        g_PauseManager.LoadGeneralMovie(&block->flash, block->bank);
    else if (group == kUiMainMenu)
        g_PauseManager.LoadMainMenuMovie(&block->flash, block->bank);
    else if (group == kUiChaptersMenu)
        g_PauseManager.LoadChapterMovie(&block->flash, block->bank);
}

}  // namespace

void SetQuitAtMenu(bool quit) {
    s_quitAtMenu = quit;
}

bool QuitsAtMenu() {
    return s_quitAtMenu;
}

void ReleaseMenuMovies(const CBankUiSettings& settings) {
    for (const TextsAndFlashRefs* block : {&settings.general, &settings.mainMenu, &settings.chaptersMenu})
        if (block->bank) g_PauseManager.ReleaseBankMovies(block->bank);
}

void InstallMenus() {
    for (UiGroup group : {kUiGeneral, kUiMainMenu, kUiChaptersMenu})
        SetUiGroupSetup(group, HandGroup);
    SetUserSysServices(&g_PauseManager);
    g_PauseManager.log = &g_GameLogChannel;
    CPauseManager::Hooks& hooks = g_PauseManager.hooks;
    hooks.frameSeconds = [] { return g_FrameTimer.realFrameTime; };
    // No menu while the game loads or quits, nor while a cinematic plays (its skip key is the pause key).
    hooks.menusAllowed = [] {
        return (g_GameFlow.state == CGameFlow::kFrontEnd || g_GameFlow.state == CGameFlow::kGamePlay) &&
               g_CinematicManager.ClientList(3).count == 0;
    };
    hooks.pausePressed = [] {
        return g_GameFlow.state == CGameFlow::kGamePlay && ActivePadKeyInput().Active() &&
               ActivePadKeyInput().IsPressed(PL_ACTION_PAUSE_TOGGLE);
    };
    hooks.anyInputActive = AnyChannelActive;
    hooks.setMenuFlags = [](uint32_t flags) {
        // A menu holds the game; closing it lets the game go on unless something else holds it.
        const uint32_t bits = flags & kMenuPauseBits;
        g_PauseRequest = (g_PauseRequest & ~s_menuPauseBits) | bits;
        s_menuPauseBits = bits;
        if (g_GameFlow.state != CGameFlow::kGamePlay) return;
        if (bits)
            g_GameFlow.Pause();
        else if (g_PauseRequest == 0)
            g_GameFlow.Resume();
    };
    hooks.saveFileExists = [] { return g_UserSysInterface.SaveFileExists(); };
    hooks.reloadChapter = [] {
        // A game loaded from the menus goes on at its saved checkpoint with its saved state, as a game
        // loaded at start does; without a saved chapter in it, the current chapter starts again.
        if (g_UserSysInterface.GetLoadResult() == CUserSysInterface::kLoaded) {
            if (ICheckpoint* saved = FindSavedChapter(g_CheckpointStream, true)) {
                Progress::ReadState(g_CheckpointStream);
                g_GameLogChannel.Message("Main menu: saved game loaded at %s\n", saved->Name());
                g_GameFlow.requestedCheckpointId = saved->Id();
                g_GameFlow.ReturnToLoading();
                return;
            }
        }
        if (CChapter* chapter = CurrentChapter()) StartChapter(chapter);
    };
    hooks.startChapter = StartChapter;
    hooks.startNewGame = [] {
        Progress::NewGame();
        StartChapter(CChapter::FindFirstPlayable());
    };
    hooks.leaveToFrontEnd = [] {
        // The front end is the main menu's chapter, started as a chosen chapter is.
        if (CChapter* menu = CChapter::FindByName("MainMenu")) {
            StartChapter(menu);
        } else {
            g_GameLogChannel.Error("Quit to menu: the main bank has no chapter MainMenu\n");
        }
    };
    hooks.requestQuit = [] { g_GameFlow.RequestQuit(); };
    hooks.currentChapter = [] { return static_cast<void*>(CurrentChapter()); };
    hooks.flowRequest = [] { return g_GameFlow.request; };
    hooks.setFlowRequest = [](uint32_t request) { g_GameFlow.request = request; };
    hooks.resetChapterStates = CChapter::ResetAllProgress;
    hooks.hasContinuableChapter = SavedChapterContinuable;
    hooks.inputDevicesPresent = InputDevicesPresent;
    hooks.boundDevices = BoundDevices;
    hooks.deviceConnected = CInputConfig::IsDeviceConnected;
    if (s_quitAtMenu) hooks.onFrontEndShown = QuitAtMenu;
    // The display page's resolutions: the modes of the adapter the render library chose, in full screen.
    COptionsMenu::Hooks& options = g_PauseManager.options.hooks;
    options.fullScreen = [] {
        const oxGfxBaseLoop* loop = g_GfxGenericLib ? g_GfxGenericLib->baseLoop : nullptr;
        return loop && loop->fullScreen != 0;
    };
    options.displayModes = [](const oxGfxDisplayMode** modes, size_t max) -> size_t {
        const oxGfxBaseLoop* loop = g_GfxGenericLib ? g_GfxGenericLib->baseLoop : nullptr;
        const oxGfxAdapter* adapter = loop ? loop->chosenAdapter : nullptr;
        size_t count = 0;
        for (uint32_t i = 0; adapter && i < adapter->ModeCount() && count < max; ++i)
            if (const oxGfxDisplayMode* mode = adapter->GetMode(i)) modes[count++] = mode;
        return count;
    };
    options.videoMemory = [] { return g_VideoMemory; };
    options.currentSize = [](int32_t* width, int32_t* height) {
        *width = g_GameConfig.Video.ActiveResolutionWidth;
        *height = g_GameConfig.Video.ActiveResolutionHeight;
    };
    g_PauseManager.chapterScreen.pictures = CurrentChapterBitmaps;
    g_PauseManager.chapterScreen.text = [](uint64_t id) -> const char* {
        return g_LanguageFileManager.GetText(id);
    };
    g_PauseManager.gallery.hooks.text = g_PauseManager.chapterScreen.text;
}

void InstallLoadingTips() {
    CLoadingTips& tips = g_UserSysInterface.tips;
    tips.log = &g_GameLogChannel;
    CLoadingTips::Hooks& hooks = tips.hooks;
    // The chapters are the main bank's: while it is not loaded (a quit unloading it) no chapter is asked.
    hooks.currentChapter = [] {
        return g_GameData.IsReady() ? static_cast<const void*>(CurrentChapter()) : nullptr;
    };
    // "TipsEnable": bits 0 to 31, then 32 to 63.
    hooks.tipMask = [](const void* chapter) {
        const auto* c = static_cast<const CChapter*>(chapter);
        return uint64_t(c->tipGroups[0]) | uint64_t(c->tipGroups[1]) << 32;
    };
    hooks.parentChapter = [](const void* chapter) {
        return static_cast<const void*>(static_cast<const CChapter*>(chapter)->parent);
    };
    hooks.mainBankLoaded = [] { return g_GameData.IsReady(); };
    // Asking for the pause menu forbids the tips of the loading that follows; its end lifts it.
    hooks.tipsForbidden = [] { return g_PauseManager.pauseAsked; };
    hooks.loadingEnded = [] { g_PauseManager.pauseAsked = false; };
    // The HUD helpers' "Tips" movie shows kind 2; the hero inventory's menu movie kinds 1 and 4, and its
    // in-play page comes back when the tip goes.
    hooks.helperTipsMovie = [] { return g_HelperManager.popup.movie; };
    hooks.inventoryMovie = []() -> CFlashMovie* {
        const auto* movie = dynamic_cast<const CFlashInventoryMovie*>(g_InventoryFlashManager.movie);
        return movie ? movie->Movie() : nullptr;
    };
    hooks.showInventoryLabel = [](const char* label) { g_InventoryFlashManager.PlayRootLabel(label); };
}
