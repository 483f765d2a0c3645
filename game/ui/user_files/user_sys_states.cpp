// The user/system interface's own states: the file work, the start-screen messages, the device check and
// the display-mode confirmation, and the answers of popups 9 to 17.
#include <cstdio>

#include "engine/flash/player/player.h"
#include "game/core/config/game_config.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/user_files/user_files.h"

namespace {

constexpr uint64_t kDamagedDeletedText = 0x239E0F9F2C00CEDDull;
constexpr uint64_t kDeleteFailedText = 0x239E0F9E2C00CEDDull;

}  // namespace

// Expands the first %d or %i of a language text with value and copies the rest as plain
// characters, so a second conversion or a %s in the text cannot read arguments that were not
// passed. "%02d s" with 7 gives "07 s", "%%" gives "%". Output is cut to fit capacity and, unless
// capacity is 0, ends in a terminator.
void FormatWithOneInt(const char* format, int32_t value, char* out, size_t capacity) {
    size_t used = 0;
    bool numberUsed = false;
    auto put = [&](const char* text, size_t length) {
        // used + 1 keeps one byte free for the terminator; with a capacity of 0 the test fails at
        // once and nothing is written.
        for (size_t i = 0; i < length && used + 1 < capacity; ++i)
            out[used++] = text[i];
    };
    for (const char* p = format; *p;) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        if (p[1] == '%') {
            put("%", 1);
            p += 2;
            continue;
        }
        const char* q = p + 1;
        // Flags and a width are skipped, but not a precision or a length modifier, so "%ld" or
        // "%.2d" stays in the output as it stands.
        while (*q == '-' || *q == '+' || *q == ' ' || *q == '0' || *q == '#')
            ++q;
        while (*q >= '0' && *q <= '9')
            ++q;
        // At most 15 characters before the d, so that spec can hold them together with the d and
        // the terminator.
        if (!numberUsed && (*q == 'd' || *q == 'i') && q - p < 16) {
            char spec[20];
            std::snprintf(spec, sizeof(spec), "%.*sd", int(q - p), p);
            char number[64];
            const int length = std::snprintf(number, sizeof(number), spec, value);
            // snprintf returns the length it would have needed, which a large width can push past
            // the buffer: "%100d" returns 100, yet only 63 characters are there to copy.
            if (length > 0)
                put(number, size_t(length) < sizeof(number) ? size_t(length) : sizeof(number) - 1);
            numberUsed = true;
            p = q + 1;
            continue;
        }
        put(p++, 1);
    }
    if (capacity) out[used] = '\0';
}

// Counts up from 0 while a popup is open (state 34) and rewrites the popup's text with the seconds
// left: at 4.2 the text gets int(15 - 4.2) = 10. Outside state 34 the count stands still, so the
// time before the popup opens is not charged.
void CUserSysInterface::UpdateCountdown() {
    if (State() != 34 || countdown == kNoCountdown) return;
    countdown += g_FlashManager.hooks.frameSeconds ? g_FlashManager.hooks.frameSeconds() : 0.0f;
    if (countdown >= kCountdownSeconds) {
        countdown = kNoCountdown;
        // Unanswered: the previous mode comes back.
        g_GeneralUi.CloseWarningPopup();
        // RunDerivedState follows in the same frame and so already finds state 43.
        SetState(43, true);
        return;
    }
    const char* format = g_GeneralUi.Text(kCountdownText);
    if (!format) return;
    char text[128];
    FormatWithOneInt(format, int32_t(kCountdownSeconds - countdown), text, sizeof(text));
    g_GeneralUi.SetWarningText(text);
}

// Passes the active size as the previous one too, so the file no longer holds another mode to go
// back to. Clearing ResolutionHasChanged stops state 0 from asking again.
void CUserSysInterface::KeepCurrentResolution() {
    CGameConfig::SVideo& video = g_GameConfig.Video;
    WriteResolution(video.ActiveResolutionWidth, video.ActiveResolutionHeight, 0, video.ActiveResolutionWidth,
                    video.ActiveResolutionHeight);
    video.ResolutionHasChanged = 0;
}

// ResolutionHasChanged has to be 0 by now, or state 0 would raise the warning again on its next
// run.
void CUserSysInterface::BackToStartScreen() {
    SetMenuVariable("/:warning_start", 0);
    PlayMenuClip("/", "main_in", true);
    SetState(0);
}

void CUserSysInterface::UpdateDerivedStates() {
    UpdateCountdown();
    RunDerivedState();
}

// Runs one state per call; a state set by a case is handled on a later call. OpenPopup moves to
// 34, where the machine rests until an answer or another event changes the state. Numbers without
// a case, among them some that are set here (19, 25, 27), pass through untouched.
void CUserSysInterface::RunDerivedState() {
    IUserSysServices& menus = UserSysServices();
    switch (State()) {
        case 0: {
            CFlashMovie* movie = menus.MainMenuMovie();
            if (movie && movie->player)
                if (const char* text = g_GeneralUi.Text(kStartText))
                    flash::Player::SetPathVariableString(movie->player, "/:txt_start", text);
            CGameConfig::SVideo& video = g_GameConfig.Video;
            if (!resolutionRead || video.ResolutionHasChanged == 0) break;
            SetMenuVariable("/:warning_start", 1);
            if (video.ResolutionHasChanged == 1) {
                // Starts the count that UpdateCountdown takes up once state 44 has its popup open.
                // ResolutionHasChanged stays 1 until the player accepts the mode.
                countdown = 0.0f;
                SetState(44, true);
            } else if (video.ResolutionHasChanged == 2 || video.ResolutionHasChanged == 3) {
                // Copied first because the field is cleared before it picks the message: 2 leads
                // to state 42 and popup 14, 3 to state 41 and popup 13. Clearing it keeps the
                // message from coming back when the answer returns to state 0.
                const int32_t which = video.ResolutionHasChanged;
                WriteResolution(video.ActiveResolutionWidth, video.ActiveResolutionHeight, 0,
                                video.PrevResolutionWidth, video.PrevResolutionHeight);
                video.ResolutionHasChanged = 0;
                SetState(which == 2 ? 42 : 41, true);
            }
            break;
        }
        case 1:
            // The load or save asked for at the attract wait is done: the wait closes.
            if (AttractWaitOpen()) menus.CloseScreen(IUserSysServices::kAttractWaitScreen);
            SetState(35);
            break;
        case 2:
            // Popup 1 is asked only where a usable save exists; without one, state 12 asks popup 2
            // instead.
            if (created) {
                SetState(19);
            } else if (IsSaveUsable()) {
                OpenPopup(1);
            } else {
                SetState(12);
            }
            break;
        case 7:
            OpenPopup(16);
            break;
        case 12:
            OpenPopup(2);
            break;
        case 13:
        case 14:
            // Only this kind of waiting is stopped; any other runs on while state 7 opens popup
            // 16.
            if (g_GeneralUi.waitingState == CGeneralUi::kWaitingMore) g_GeneralUi.StopWaiting();
            SetState(7);
            break;
        case 20:
            // The result is stored before the state changes, so that state 25 finds it. States 21
            // and 22 work the same way with 27 and 28.
            SetSaveResult(SaveFiles(GetSaveMode()));
            SetState(25);
            break;
        case 21:
            SetLoadResult(LoadFiles(GetLoadMode()));
            SetState(27);
            break;
        case 22:
            SetDeleteResult(DeleteDamagedFiles());
            SetState(28);
            break;
        case 26:
            if (AttractWaitOpen()) {
                SetState(1);
            } else if ((menus.OpenScreens() & IUserSysServices::kFrontEnd) && GetSaveMode() != 3) {
                SetState(19);
            } else {
                menus.OnLeaveRequest();
                RefreshMenuFlags();
                SetState(35);
            }
            // Cleared last, since the choice above still reads the mode: a save of mode 3 leaves
            // the menus even with the front end open.
            SetSaveMode(0);
            break;
        case 28:
            // The result stays stored until the running animation has ended; only then does its
            // message start, and it is cleared below so that it is not shown twice.
            if (Waiting()) break;
            if (GetDeleteResult() == kDeleted)
                g_GeneralUi.StartWaiting(1.0f, true, kDamagedDeletedText);
            else if (GetDeleteResult() == kDeleteFailed)
                g_GeneralUi.StartWaiting(2.0f, true, kDeleteFailedText);
            if (AttractWaitOpen()) {
                // Only a damaged save on its own is rewritten here; once the options are damaged
                // as well, or alone, state 24 takes over.
                if (saveDamaged && !optionsDamaged) {
                    // The damaged save is written again from a fresh state, never from its own bytes.
                    ClearSaveStreams();
                    ResetProgressData();
                    SetSaveMode(1);
                    SetState(9);
                } else {
                    SetState(24);
                }
            } else {
                RefreshMenuFlags();
                SetState(35);
            }
            SetDeleteResult(0);
            break;
        case 34:
            // State 34 is shared by all popups, so devicePopupShown tells whether the open one is
            // the missing-device popup. That one is withdrawn without an answer when the devices
            // are back, with the same clean-up as the answer to popup 11.
            if (devicePopupShown && DevicesConnected() && menus.MainMenuMovie()) {
                devicePopupShown = false;
                SetMenuVariable("/:device_disconnected", 0);
                g_GeneralUi.CloseWarningPopup();
                if (mainMenuBlocked) {
                    PlayMenuClip("/mainmenu", "back_from_block", false);
                    mainMenuBlocked = false;
                }
                SetState(35);
            }
            break;
        case 35:
            // The devices are checked only while no screen is open. Once popup 11 is up the state
            // is 34, whose case watches for their return.
            if (!AnyScreenOpen() && !DevicesConnected() && menus.MainMenuMovie()) {
                SetMenuVariable("/:device_disconnected", 1);
                menus.RequestScreen(0);
                OpenPopup(11);
                devicePopupShown = true;
            }
            break;
        case 36:
            menus.CloseAll();
            menus.RequestQuit();
            break;
        case 37:
        case 38:
            // Both states need the devices present and record them before going on: 37 closes the
            // main menu, 38 continues with the new game in state 2.
            if (!menus.AreInputDevicesPresent()) {
                OpenPopup(10);
            } else if (State() == 37) {
                PlayMenuClip("/mainmenu", "close", true);
                RecordInputDevices();
                SetState(35);
            } else {
                RecordInputDevices();
                SetState(2);
            }
            break;
        case 39:
            OpenPopup(9);
            break;
        case 40:
            SetMenuVariable("/:avert_reboot", 1);
            OpenPopup(12);
            break;
        case 41:
            OpenPopup(13);
            break;
        case 42:
            OpenPopup(14);
            break;
        case 43:
            // Reached when the countdown runs out or popup 15 is cancelled. Moving on to 35 keeps
            // a restart that returns here from being tried again every frame.
            RestartWithPreviousResolution();
            SetState(35);
            break;
        case 44:
            OpenPopup(15);
            break;
        case 45:
            SetMenuVariable("/:avert_reboot", 1);
            OpenPopup(17);
            break;
        default:
            break;
    }
}

// Popups 10 and 11 do the same whatever the result, and 9 and 17 go to state 35 in any case. For
// 13 to 16 a result that is neither valid nor, for 15, cancel changes no state.
void CUserSysInterface::OnDerivedPopupAnswer(uint32_t result, uint32_t popup, uint32_t extra) {
    (void)extra;
    if (!active) return;
    IUserSysServices& menus = UserSysServices();
    const bool valid = result == CGeneralUi::kValid;
    const bool cancel = result == CGeneralUi::kCancel;
    // Stopped for any answer; a count left running would go on in the next popup's state 34,
    // overwrite its text and end in state 43.
    if (popup == 15) countdown = kNoCountdown;
    switch (popup) {
        case 9:
            if (valid) {
                menus.CloseAll();
                menus.RequestQuit();
            } else if (cancel) {
                menus.OnLeaveRequest();
            }
            SetState(35);
            break;
        case 10:
            menus.OnLeaveRequest();
            SetState(35);
            break;
        case 11:
            SetState(35);
            menus.OnLeaveRequest();
            devicePopupShown = false;
            SetMenuVariable("/:device_disconnected", 0);
            if (mainMenuBlocked) {
                PlayMenuClip("/mainmenu", "back_from_block", false);
                mainMenuBlocked = false;
            }
            break;
        case 12:
            if (valid) {
                SetMenuVariable("/:avert_reboot", 0);
                menus.OnLeaveRequest();
            }
            break;
        case 13:
        case 14:
            if (valid) BackToStartScreen();
            break;
        case 15:
            if (valid) {
                // This clears ResolutionHasChanged, without which state 0 would open the
                // confirmation again.
                KeepCurrentResolution();
                BackToStartScreen();
            } else if (cancel) {
                SetState(43, true);
            }
            break;
        case 16:
            if (valid) SetState(11);
            break;
        case 17:
            if (valid) {
                SetMenuVariable("/:avert_reboot", 0);
                menus.OnLeaveRequest();
            }
            SetState(35);
            break;
        default:
            break;
    }
}
