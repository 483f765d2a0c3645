/*
 * Drives one movie's popup, waiting animation and cursor clip by writing its variables and sending
 * its clips to labels. A popup goes from OpenWarningPopup through SetPopupResult to
 * EndWarningPopup, which frees the slot and then tells the listener; CloseWarningPopup drops it
 * silently instead. waitingState leaves kNotWaiting when an animation starts and, for the long
 * ones, passes through kWaitingEnds on the way back. Both share g_FlashManager.modalInputLock:
 * StopWaiting leaves it alone while a popup is open, whereas EndWarningPopup clears it regardless.
 * UpdateCursor runs apart from these and also fills the players' pointer record.
 */
#include "game/ui/flash/general/general_ui.h"

#include <algorithm>
#include <cstring>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/strings/name_hash.h"
#include "game/ui/flash/flash_manager.h"

CGeneralUi g_GeneralUi;

namespace {

constexpr const char kPopupClip[] = "avert";
constexpr const char kWaitingClip[] = "/waiting";
constexpr const char kCursorClip[] = "/mouse";
constexpr const char kLoadingName[] = "msg_loading";

flash::PlayerHandle HandleOf(const CFlashMovie* movie) {
    return movie ? movie->player : nullptr;
}

bool IsChannelDown(const oxDevice* device, const char* name) {
    const int32_t index = oxDevFindChannelByName(device, name);
    return index >= 0 && index < device->channelCount && device->channels[index].IsDown();
}

// The movie's variables hold 31 bytes of text; the popup's and the waiting animation's texts are longer,
// so the field is linked to a copy of the whole text kept here (cut at a whole character when even that is
// too short).
void ShowText(flash::PlayerHandle player, const char* path, const char* text, char* copy, size_t bytes) {
    size_t n = std::strlen(text);
    if (n >= bytes) {
        n = bytes - 1;
        // Here text[n] is the first byte left out; while it is a UTF-8 continuation byte the cut
        // steps back to the character's lead byte. With 256 bytes n starts at 255; a three-byte
        // character at 254 to 256 moves it to 254, so that character is dropped whole.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(copy, text, n);
    copy[n] = 0;
    // The link outlasts this call, so copy must be a buffer that does too, such as the members
    // popupText_ and waitingText_.
    flash::Player::LinkVariable(player, path, copy);
}

}  // namespace

uint64_t LoadingTextId() {
    return HashNameCrc64(kLoadingName, int32_t(sizeof(kLoadingName) - 1), true);
}

// ---- Warning popup -------------------------------------------------------------------------------------

bool CGeneralUi::OpenWarningPopup(uint64_t textId, int32_t type, IWarningPopupListener* listener,
                                  uint32_t userValue) {
    flash::PlayerHandle player = HandleOf(movie);
    const char* text = player && hooks.text ? hooks.text(textId) : nullptr;
    {
        compat::ScopedLock hold(lock_);
        // The test and the claim share one hold of the lock, so of two threads opening at once one
        // gets false and leaves the other's listener and result alone.
        if (popupOpen_ || !player || !text) return false;
        popupOpen_ = true;
        listener_ = listener;
        userValue_ = userValue;
        result_ = kNoAnswer;
    }
    static constexpr struct {
        int32_t valid, cancel;
        const char* label;
    } kTypes[] = {{1, 1, "open"}, {1, 0, "open"}, {0, 1, "open"}, {1, 1, "open_choice"}};
    // The test guards the table index: type 2 gives valid 0, cancel 1 and label "open", while a
    // type outside the table leaves these variables and the clip untouched and sets just the text.
    if (type >= 0 && type < 4) {
        const auto& shape = kTypes[type];
        flash::Player::SetVariableInt(player, "/:IsAvertValid", shape.valid);
        flash::Player::SetVariableInt(player, "/:IsAvertCancel", shape.cancel);
        flash::Player::GotoClipLabel(player, kPopupClip, shape.label, true);
    }
    ShowText(player, "/:m_AvertText", text, popupText_, sizeof popupText_);
    return true;
}

void CGeneralUi::SetWarningText(const char* text) {
    if (!IsPopupOpen() || !HandleOf(movie)) return;
    ShowText(HandleOf(movie), "/:m_AvertText", text ? text : "", popupText_, sizeof popupText_);
}

void CGeneralUi::SetPopupResult(uint32_t result) {
    compat::ScopedLock hold(lock_);
    // An answer that comes after the popup has closed is ignored; while it is open, the last one
    // given counts.
    if (popupOpen_) result_ = result;
}

void CGeneralUi::EndWarningPopup() {
    g_FlashManager.modalInputLock = false;
    IWarningPopupListener* listener;
    uint32_t result, userValue;
    {
        compat::ScopedLock hold(lock_);
        popupOpen_ = false;
        listener = listener_;
        result = result_;
        userValue = userValue_;
        listener_ = nullptr;
        result_ = kNoAnswer;
        userValue_ = 0;
    }
    // Called from the copies after the lock is released and the slot cleared, so the listener may
    // open the next popup from inside this call.
    if (listener) listener->OnPopupResult(result, userValue, 0);
}

void CGeneralUi::CloseWarningPopup() {
    {
        compat::ScopedLock hold(lock_);
        popupOpen_ = false;
        listener_ = nullptr;
        result_ = kNoAnswer;
        userValue_ = 0;
    }
    if (flash::PlayerHandle player = HandleOf(movie))
        flash::Player::GotoClipLabel(player, kPopupClip, "close", true);
}

bool CGeneralUi::IsPopupOpen() {
    compat::ScopedLock hold(lock_);
    return popupOpen_;
}

// ---- Waiting animation ---------------------------------------------------------------------------------

bool CGeneralUi::PlayWaiting(const char* label, const char* text, uint32_t state, bool lockInput) {
    flash::PlayerHandle player = HandleOf(movie);
    // kWaitingEnds also refuses, so after StopWaiting a new animation has to wait for
    // OnWaitingEnded. The test comes before the input lock is set, so a refused start does not
    // block input.
    if (waitingState != kNotWaiting || !player) return false;
    if (lockInput) g_FlashManager.modalInputLock = true;
    ShowText(player, "/:msg_loading", text ? text : "", waitingText_, sizeof waitingText_);
    flash::Player::GotoClipLabel(player, kWaitingClip, label, true);
    waitingState = state;
    return true;
}

bool CGeneralUi::StartWaiting(float expectedSeconds, bool lockInput, uint64_t textId) {
    const char* text = Text(textId ? textId : LoadingTextId());
    if (expectedSeconds <= 1.0f) return PlayWaiting("waiting_1", text, kWaiting1, lockInput);
    if (expectedSeconds <= 3.0f) return PlayWaiting("waiting_3", text, kWaiting3, lockInput);
    return PlayWaiting("waiting_more", text, kWaitingMore, lockInput);
}

bool CGeneralUi::StartBigWaiting(const char* text) {
    return PlayWaiting("big_waiting_more", text, kBigWaiting, false);
}

void CGeneralUi::StopWaiting() {
    flash::PlayerHandle player = HandleOf(movie);
    if ((waitingState != kWaitingMore && waitingState != kBigWaiting) || !player) return;
    // An open popup may still need the lock, and EndWarningPopup clears it later.
    if (!IsPopupOpen()) g_FlashManager.modalInputLock = false;
    flash::Player::GotoClipLabel(player, kWaitingClip, waitingState == kBigWaiting ? "big_out" : "out", true);
    waitingState = kWaitingEnds;
}

// ---- The game's cursor ---------------------------------------------------------------------------------

void CGeneralUi::RequestCursor(uint32_t bit) {
    if (bit >= 32) return;
    const uint32_t before = cursorMask;
    cursorMask |= 1u << bit;
    // Just the first request hides the system cursor. With bits 2 and 5 set, releasing 2 leaves
    // 0x20 and changes nothing; releasing 5 empties the mask and shows it again.
    if (before == 0) ShowSystemCursor(false);
}

void CGeneralUi::ReleaseCursor(uint32_t bit) {
    if (bit >= 32) return;
    const uint32_t before = cursorMask;
    cursorMask &= ~(1u << bit);
    if (before != 0 && cursorMask == 0) ShowSystemCursor(true);
}

void CGeneralUi::OnEngineStart() {
    ShowSystemCursor(false);
    // Bit 0 stands for the hidden state just set: its release shows the system cursor again.
    cursorMask |= 1u;
    ReleaseCursor(0);
    waitingState = kNotWaiting;
}

void CGeneralUi::UpdateCursor() {
    flash::PlayerHandle player = HandleOf(movie);
    flash::ClipRef clip;
    const bool hasClip = player && flash::Player::FindTarget(player, kCursorClip, &clip);
    if (cursorMask == 0) {
        if (hasClip) clip.SetVisible(false);
        return;
    }
    flash::PointerState& pointer = g_oxCFlash.pointer;
    if (!cursorShapeLocked) cursorShape = pointer.lastState != 0 ? kHand : kArrow;
    float x = 0.0f, y = 0.0f;
    bool buttons[3] = {};
    if (const oxDevice* mouse = oxDevFindDeviceByType(1)) {
        buttons[0] = IsChannelDown(mouse, "BUTTON_0");
        buttons[1] = IsChannelDown(mouse, "BUTTON_2");
        buttons[2] = IsChannelDown(mouse, "BUTTON_1");
        if (hooks.mousePosition && hooks.mousePosition(&x, &y)) {
            x = std::clamp(x, 0.0f, 1.0f);
            y = std::clamp(y, 0.0f, 1.0f);
        } else {
            x = y = 0.0f;
        }
    }
    if (hasClip) {
        // The clip is placed in movie coordinates, while the pointer record keeps the 0 to 1
        // position, so the conversion works on copies.
        float mx = x, my = y;
        CFlashManager::ViewportToMovie(movie, &mx, &my);
        clip.SetProperty(0, mx);
        clip.SetProperty(1, my);
        clip.GotoLabel(cursorShape == kHand ? "hand" : "arrow", false);
        clip.SetVisible(true);
    }
    pointer.x = x;
    pointer.y = y;
    pointer.left = buttons[0];
    pointer.second = buttons[1];
    pointer.third = buttons[2];
    // A hit found on an earlier frame must not carry over to the new position.
    pointer.noHitYet = 1;
    pointer.hitButton = nullptr;
}
