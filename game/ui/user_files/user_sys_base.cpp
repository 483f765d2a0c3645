/*
 * Runs the state machine behind the save, load and options menus: a state number says what comes
 * next, and popup answers and save or load results choose the state after it. UpdatePass2 handles
 * the loading screen in states 31 to 33; UpdatePass3 runs the other base states and then the
 * derived class's update. A state that asks the player something opens a popup and parks in state
 * 34 until OnPopupResult moves it on. The menus are reached through one replaceable services
 * object, and the save and load modes and results are shared with the derived class.
 */
#include "game/ui/user_files/user_sys_base.h"

#include <iterator>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/options.h"
#include "game/objects/shared_records.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/user_files/user_files.h"

namespace {

// Until the menus exist: no screen is open and every device is there.
class CStandInServices final : public IUserSysServices {
  public:
    uint32_t OpenScreens() override { return 0; }
    // Without a movie RefreshMenuFlags, SetMenuVariable and PlayMenuClip do nothing, and state 24
    // waits.
    CFlashMovie* MainMenuMovie() override { return nullptr; }
    void CloseAll() override {}
    void OnLeaveRequest() override {}
    void OnPauseRequest() override {}
    void RequestScreen(int32_t) override {}
    void CloseScreen(int32_t) override {}
    void StartNewGame() override {}
    bool IsChapterMenuOpen() override { return false; }
    void RequestQuit() override {}
    void BeginLoadingAnim(int32_t) override {}
    void EndLoadingAnim(int32_t) override {}
    bool IsLoadingAnimRunning() override { return false; }
    void ResetChapterStates() override {}
    bool HasContinuableChapter() override { return false; }
    bool AreInputDevicesPresent() override { return true; }
    size_t BoundDevices(const void**, int32_t*, size_t) override { return 0; }
    bool IsDeviceConnected(const void*) override { return true; }
};

CStandInServices s_standIn;
IUserSysServices* s_services = &s_standIn;

struct PopupEntry {
    int32_t type;
    uint64_t text;
};

// Popups 1 to 17: the type and the text id.
constexpr PopupEntry kPopups[18] = {
    {0, 0},
    {3, 0x5FA28171ED4E04F8ull},
    {3, 0x5FA2817CED4E04F8ull},
    {3, 0x5FA28176ED4E04F8ull},
    {3, 0x5FA28170ED4E04F8ull},
    {3, 0x5FA28075ED4E04F8ull},
    {3, 0x5FA28177ED4E04F8ull},
    {3, 0x5FA28076ED4E04F8ull},
    {3, 0x4FFB1ACDF23D563Dull},
    {3, 0x06109DACD5DB5A46ull},
    {1, 0x41B952139EABD993ull},
    {1, 0xF91FE579E1E0F544ull},
    {1, 0xA29ABCAE1107D029ull},
    {1, 0xB197BEAF1107D52Eull},
    {1, 0x4FD13B58A364E5CDull},
    {3, CUserSysInterfaceBase::kCountdownText},
    {1, 0x16E2970FB5D5B551ull},
    {1, 0xA29ABCAE1107D029ull},
};

// Big waiting texts of save modes 1 to 3.
constexpr uint64_t kSaveWaitingText[4] = {0, 0x239E0F9B2C00CEDDull, 0x239E0E9A2C00CEDDull,
                                          0x239E0F9A2C00CEDDull};
constexpr uint64_t kLoadAtStartText = 0x239E0F9D2C00CEDDull;
constexpr uint64_t kLoadText = 0x239E0E9E2C00CEDDull;
constexpr uint64_t kBeforeDeleteText = 0x239E0E962C00CEDDull;
constexpr uint64_t kSavedOptionsText = 0x239E0F9C2C00CEDDull;
constexpr uint64_t kSavedText = 0x239E0E992C00CEDDull;
constexpr uint64_t kSaveFailedText = 0x239E0E982C00CEDDull;

}  // namespace

void SetUserSysServices(IUserSysServices* services) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_services = services ? services : &s_standIn;
}

IUserSysServices& UserSysServices() {
    return *s_services;
}

CUserSysInterfaceBase::CUserSysInterfaceBase(uint32_t id, const char* name, bool runsWhilePaused)
    : CManagerInterface(id, name, runsWhilePaused) {}

void CUserSysInterfaceBase::OnEngineStart() {
    ZORVA_ASSERT_MAIN_THREAD();
    tips.enabled = g_GameConfig.Flash.EnableTips;
    // While active is false UpdatePass3 does nothing and OnPopupResult skips its own cases;
    // UpdatePass2 does not look at it.
    active = StartInterface();
}

void CUserSysInterfaceBase::SetState(uint32_t state, bool enteredByDerived) {
    *previousWord_ = State();
    *stateWord_ = (*stateWord_ & ~kStateMask) | (state & kStateMask);
    // With step true UpdatePass2 and RunBaseState are skipped, which leaves the state to
    // UpdateDerivedStates. The lines above save the old state before it is overwritten and keep
    // the bits outside kStateMask.
    step = enteredByDerived;
}

void CUserSysInterfaceBase::BindStateWord(uint32_t* state, uint32_t* previous) {
    // Both values are read before the pointers move, so the machine goes on from the same state in
    // the new words. Null binds the object's own word again.
    const uint32_t current = State();
    const uint32_t before = PreviousState();
    stateWord_ = state ? state : &ownState_;
    previousWord_ = previous ? previous : &ownPrevious_;
    *stateWord_ = (*stateWord_ & ~kStateMask) | current;
    *previousWord_ = before;
}

bool CUserSysInterfaceBase::OpenPopup(uint32_t popup) {
    if (popup == 0 || popup >= std::size(kPopups)) return false;
    // When the popup does not open, the state stays, so a state that asked for it in RunBaseState
    // tries again on the next pass. State 34 has no case there, which keeps an open popup from
    // being opened twice.
    if (!g_GeneralUi.OpenWarningPopup(kPopups[popup].text, kPopups[popup].type, this, popup)) return false;
    SetState(34);
    return true;
}

void CUserSysInterfaceBase::SetMenuVariable(const char* path, int32_t value) {
    CFlashMovie* movie = UserSysServices().MainMenuMovie();
    if (movie && movie->player) flash::Player::SetVariableInt(movie->player, path, value);
}

void CUserSysInterfaceBase::PlayMenuClip(const char* path, const char* label, bool play) {
    CFlashMovie* movie = UserSysServices().MainMenuMovie();
    if (movie && movie->player) flash::Player::GotoClipLabel(movie->player, path, label, play);
}

// ---- Menu flags and devices ------------------------------------------------------------------------------

void CUserSysInterfaceBase::RefreshMenuFlags() {
    IUserSysServices& menus = UserSysServices();
    CFlashMovie* movie = menus.MainMenuMovie();
    if (!movie || !movie->player) return;
    const uint32_t screens = menus.OpenScreens();
    // The in-game menu is tested first, so with both bits set the front end's flags are left
    // alone. LockLoad is the opposite of IsSaveUsable: a usable save gives 0.
    if (screens & IUserSysServices::kInGameMenu) {
        flash::Player::SetVariableInt(movie->player, "/:LockLoad", IsSaveUsable() ? 0 : 1);
        if (!(screens & IUserSysServices::kOptionsPage) && !menus.IsChapterMenuOpen())
            flash::Player::GotoClipLabel(movie->player, "/", "main_in", true);
    } else if (screens & IUserSysServices::kFrontEnd) {
        const bool canContinue = IsSaveUsable() && menus.HasContinuableChapter();
        flash::Player::SetVariableInt(movie->player, "/:IsContinue", canContinue ? 1 : 0);
        const uint32_t covering = IUserSysServices::kOptionsPage | IUserSysServices::kAttractWait |
                                  IUserSysServices::kChapterSelect;
        if (!(screens & covering)) flash::Player::GotoClipLabel(movie->player, "/", "main_open", true);
    }
}

void CUserSysInterfaceBase::RecordInputDevices() {
    devices[0] = devices[1] = nullptr;
    // Every binding of every action: 115 actions of up to 6 bindings each.
    constexpr size_t kMaxBindings = 1024;
    const void* bound[kMaxBindings] = {};
    int32_t types[kMaxBindings] = {};
    size_t count = UserSysServices().BoundDevices(bound, types, kMaxBindings);
    // The count returned is held to the arrays' size, so the loop cannot run past them whatever
    // the services report.
    if (count > kMaxBindings) count = kMaxBindings;
    size_t stored = 0;
    for (size_t i = 0; i < count && stored < 2; ++i) {
        // The keyboard and the mouse are always there.
        if (!bound[i] || types[i] == 0 || types[i] == 1) continue;
        // One device usually has many bindings, so a repeat must not take the second slot:
        // bindings of A, A and B give A and B. With one device the second slot stays null.
        if (stored == 1 && devices[0] == bound[i]) continue;
        devices[stored++] = bound[i];
    }
}

bool CUserSysInterfaceBase::DevicesConnected() {
    // Empty slots are passed over, so with no device recorded the answer is true.
    for (const void* device : devices)
        if (device && !UserSysServices().IsDeviceConnected(device)) return false;
    return true;
}

// ---- The passes ----------------------------------------------------------------------------------------

void CUserSysInterfaceBase::UpdatePass2() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (step) return;
    IUserSysServices& menus = UserSysServices();
    switch (State()) {
        case 31:
            tips.timer = 0.0f;
            menus.BeginLoadingAnim(kLoadingAnimOwner);
            SetState(32);
            break;
        case 32:
            // A tip comes once half a second of the loading has passed, and stays until it ends.
            tips.timer += g_FlashManager.hooks.frameSeconds ? g_FlashManager.hooks.frameSeconds() : 0.0f;
            if (tips.shown)
                tips.Update();
            else if (tips.timer > CLoadingTips::kDelaySeconds &&
                     !(tips.hooks.tipsForbidden && tips.hooks.tipsForbidden()))
                tips.Choose();
            break;
        case 33:
            if (tips.log) tips.log->Message("Loading screen: down after %.2f s\n", double(tips.timer));
            tips.Hide();
            menus.EndLoadingAnim(kLoadingAnimOwner);
            if (tips.hooks.loadingEnded) tips.hooks.loadingEnded();
            SetState(35);
            break;
        default:
            break;
    }
}

void CUserSysInterfaceBase::UpdatePass3() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!active) return;
    if (!step) RunBaseState();
    // Runs after the base state in the same pass, so it already sees a state that RunBaseState has
    // just set.
    UpdateDerivedStates();
}

void CUserSysInterfaceBase::RunBaseState() {
    IUserSysServices& menus = UserSysServices();
    switch (State()) {
        case 4:
            // created is asked separately because SaveFileExists answers false while it is set,
            // even with the file on disk.
            if (SaveFileExists() || created)
                OpenPopup(3);
            else
                SetState(12);
            break;
        case 5:
            OpenPopup(4);
            break;
        case 6:
            OpenPopup(5);
            break;
        case 8:
            OpenPopup(6);
            break;
        case 9: {
            // Changed options have to be in the options stream before the save, because SaveFiles
            // writes that stream and not the options themselves.
            StoreOptionsInStream();
            menus.BeginLoadingAnim(2);
            const int32_t mode = GetSaveMode();
            if (mode == 1) created = true;
            if (mode == 2) created = false;
            // The range check also guards the index into kSaveWaitingText, which has four entries.
            // Mode 3 leaves created as it was, since it saves no game.
            if (mode >= 1 && mode <= 3) g_GeneralUi.StartBigWaiting(g_GeneralUi.Text(kSaveWaitingText[mode]));
            SetState(20);
            break;
        }
        case 10:
            ClearGstRecordWrite();
            menus.BeginLoadingAnim(3);
            g_GeneralUi.StartWaiting(4.0f, true, AttractWaitOpen() ? kLoadAtStartText : kLoadText);
            SetState(21);
            break;
        case 11:
            if (Waiting()) break;
            g_GeneralUi.StartWaiting(1.0f, true, kBeforeDeleteText);
            SetState(22);
            break;
        case 15:
            OpenPopup(7);
            break;
        case 17:
            OpenPopup(8);
            break;
        case 18:
            SetState(35);
            break;
        case 19:
            if (Waiting()) break;
            menus.StartNewGame();
            SetState(35);
            break;
        case 23:
            if (!AnyScreenOpen() || Waiting()) break;
            menus.CloseAll();
            SetState(29);
            break;
        case 24:
            // PlayMenuClip drops its request without a movie, so the state waits until there is
            // one.
            if (!menus.MainMenuMovie()) break;
            PlayMenuClip("/mire", "open", true);
            SetState(3);
            break;
        case 25:
            if (menus.IsLoadingAnimRunning()) menus.EndLoadingAnim(2);
            if (Waiting()) {
                // A waiting text that is already ending is not stopped again on each pass. The
                // state stays 25 until the text is gone, and only then is the result shown.
                if (g_GeneralUi.waitingState != CGeneralUi::kWaitingEnds) g_GeneralUi.StopWaiting();
                break;
            }
            if (GetSaveResult() == CUserSysInterface::kSaved)
                g_GeneralUi.StartWaiting(1.0f, true, GetSaveMode() == 3 ? kSavedOptionsText : kSavedText);
            else if (GetSaveResult() == CUserSysInterface::kSaveFailed)
                g_GeneralUi.StartWaiting(2.0f, true, kSaveFailedText);
            SetState(26);
            break;
        case 27:
            if (menus.IsLoadingAnimRunning()) menus.EndLoadingAnim(3);
            if (Waiting()) {
                if (g_GeneralUi.waitingState != CGeneralUi::kWaitingEnds) g_GeneralUi.StopWaiting();
                SetLoadMode(0);
                break;
            }
            // A result that is neither kLoaded nor kLoadDamaged leaves the state at 27, so it is
            // looked at again on the next pass.
            if (GetLoadResult() == CUserSysInterface::kLoaded) {
                if (AttractWaitOpen()) {
                    // LoadFiles has filled the options stream and the live context but applied
                    // neither, so both are applied here. With no attract wait open, state 23
                    // closes the screens first.
                    ApplyOptionsFromStream();
                    ApplySaveContext();
                    SetState(1);
                } else {
                    SetState(23);
                }
            } else if (GetLoadResult() == CUserSysInterface::kLoadDamaged && AttractWaitOpen() &&
                       nothingSaved) {
                // A first start: nothing was saved, so nothing is damaged or to be deleted, and the game
                // starts with its default options.
                SetState(1);
            } else if (GetLoadResult() == CUserSysInterface::kLoadDamaged) {
                // A missing file counts as damaged too: with "prefs.vexo" there and "save.vexo"
                // gone, nothingSaved is false and a mode 1 load ends here.
                g_GeneralUi.StartWaiting(4.0f, false, 0x239E0E9C2C00CEDDull);
                SetState(14);
            }
            SetLoadMode(0);
            break;
        default:
            break;
    }
}

void CUserSysInterfaceBase::OnPopupResult(uint32_t result, uint32_t popup, uint32_t extra) {
    // Other popup numbers skip the switch, but each answer still reaches OnDerivedPopupAnswer at
    // the end, after the base has set its state.
    if (active && popup >= 1 && popup <= 8) {
        IUserSysServices& menus = UserSysServices();
        const bool valid = result == CGeneralUi::kValid;
        const bool cancel = result == CGeneralUi::kCancel;
        switch (popup) {
            case 1:
                if (valid) {
                    // State 9 is acted on by a later pass, so the progress reset below is finished
                    // before anything is saved.
                    SetSaveMode(2);
                    SetState(9);
                    // The progress of a new game is what will be saved.
                    menus.ResetChapterStates();
                    ResetProgressData();
                    ClearSaveStreams();
                    // SaveFiles writes the save stream, so the live context is copied into it
                    // last.
                    CopyContextToSaveStream();
                } else if (cancel) {
                    menus.OnLeaveRequest();
                    SetState(35);
                }
                break;
            case 2:
                if (valid) {
                    SetSaveMode(1);
                    SetState(9);
                } else {
                    // Any answer but kValid comes here, not just kCancel. The open screens are
                    // read before OnLeaveRequest is called.
                    SetState((menus.OpenScreens() & IUserSysServices::kFrontEnd) ? 19 : 35);
                }
                menus.OnLeaveRequest();
                break;
            case 3:
                if (valid) {
                    SetSaveMode(2);
                    SetState(9);
                } else if (cancel) {
                    SetState(35);
                }
                menus.OnLeaveRequest();
                break;
            case 4:
                if (valid) {
                    // Mode 1 makes LoadFiles read both the saved game and the options.
                    SetLoadMode(1);
                    SetState(10);
                } else if (cancel) {
                    menus.OnLeaveRequest();
                    SetState(35);
                }
                break;
            case 5:
                if (valid || cancel) {
                    PlayMenuClip("/", valid ? "send_validation" : "back_warning_to_skip", true);
                    SetState(30);
                }
                break;
            case 6:
                if (valid) {
                    menus.OnPauseRequest();
                    SetState(30);
                } else if (cancel) {
                    menus.OnLeaveRequest();
                    SetState(35);
                }
                break;
            case 7:
                if (valid) {
                    SetSaveMode(3);
                    SetState(9);
                } else if (cancel) {
                    // The options stream still holds the options as last stored, so dropping the
                    // pending write and applying the stream takes the player's changes back.
                    ClearGstRecordWrite();
                    ApplyOptionsFromStream();
                    SetState(35);
                }
                PlayMenuClip("/", "close_options", true);
                break;
            case 8:
                if (valid) {
                    Options::SetDefaults();
                    Options::Apply();
                    // The defaults are in force after Apply but not yet in the options stream; the
                    // request leaves that to a later StoreOptionsInStream. No file is written on
                    // this path, since state 18 goes straight to 35.
                    RequestGstRecordWrite();
                    SetState(18);
                } else if (cancel) {
                    SetState(35);
                }
                menus.OnLeaveRequest();
                break;
            default:
                break;
        }
    }
    OnDerivedPopupAnswer(result, popup, extra);
}
