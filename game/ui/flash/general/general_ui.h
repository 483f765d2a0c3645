// The shared pieces of the "General" movie that every screen uses: the warning popup (clip "avert"), the
// waiting animation (clip "/waiting") and the game's mouse cursor (clip "/mouse"), with the mask of the
// screens that want the cursor. The movie is given by the screen that makes it; without it popups and
// waiting animations refuse to start and the cursor clip is not drawn, while the cursor mask still hides
// and shows the system cursor.
//
// The popup's open flag is kept under a lock (popups may be opened by the loading code while the main
// thread updates the movie); everything else runs on the main thread.
#pragma once

#include <cstdint>

#include "compat/sys/sync.h"

class CFlashMovie;
class oxDevice;

// Told the answer when a popup ends: result 0 none, 1 valid, 2 cancel; the user value given at opening.
class IWarningPopupListener {
  public:
    virtual ~IWarningPopupListener() = default;
    virtual void OnPopupResult(uint32_t result, uint32_t userValue, uint32_t extra) = 0;
};

class CGeneralUi {
  public:
    enum WaitingState : uint32_t {
        kNotWaiting,
        kWaiting1,
        kWaiting3,
        kWaitingMore,
        kBigWaiting,
        kWaitingEnds
    };
    enum PopupResult : uint32_t { kNoAnswer = 0, kValid = 1, kCancel = 2 };
    enum CursorShape : uint32_t { kArrow = 0, kHand = 1 };

    // What the platform gives; a hook left empty is skipped (no system cursor, no mouse position).
    struct Hooks {
        void (*showSystemCursor)(bool show) = nullptr;
        // The system cursor in the game window, divided by the window's size; false when unknown.
        bool (*mousePosition)(float* x, float* y) = nullptr;
        // The localized text of an id; null when there is none.
        const char* (*text)(uint64_t id) = nullptr;
    };

    // ---- Warning popup
    // False (nothing changed) while a popup is open, without a movie, or when the text id has no text.
    // Types 0 to 3 set "/:IsAvertValid" and "/:IsAvertCancel" (1 1, 1 0, 0 1, 1 1) and play "avert" from
    // "open" ("open_choice" for type 3); "/:m_AvertText" gets the text.
    bool OpenWarningPopup(uint64_t textId, int32_t type, IWarningPopupListener* listener, uint32_t userValue);
    void SetWarningText(const char* text);
    // The movie's answer buttons ("avva", "avca"): the result the listener is told at the end.
    void SetPopupResult(uint32_t result);
    // "geou": the modal input lock is cleared, the popup closes and its listener is told the result.
    void EndWarningPopup();
    // Closes the popup without telling its listener, playing "avert" from "close".
    void CloseWarningPopup();
    bool IsPopupOpen();
    // The localized text of an id, or null.
    const char* Text(uint64_t id) const { return hooks.text ? hooks.text(id) : nullptr; }

    // ---- Waiting animation
    // False while one is active or without a movie. "waiting_1" up to 1 s expected, "waiting_3" up to 3 s,
    // else "waiting_more"; "/:msg_loading" gets the text of the id (0: the loading text).
    bool StartWaiting(float expectedSeconds, bool lockInput, uint64_t textId = 0);
    bool StartBigWaiting(const char* text);
    // The long and big animations play their way out ("out", "big_out"); the movie's "wend" ends them.
    void StopWaiting();
    void OnWaitingEnded() { waitingState = kNotWaiting; }

    // ---- The game's cursor
    // Bit n: screen n wants the cursor. The system cursor is hidden while any bit is set.
    void RequestCursor(uint32_t bit);
    void ReleaseCursor(uint32_t bit);
    // Once a frame: the cursor clip follows the mouse with the shape the pointer asks for, and the
    // players' pointer record gets the position and the buttons.
    void UpdateCursor();
    // When the engine starts: the system cursor is hidden once, request bit 0 released (so the system
    // cursor shows while no screen asks for the game's), and no waiting animation runs.
    void OnEngineStart();

    Hooks hooks;
    CFlashMovie* movie = nullptr;  // the General movie
    uint32_t waitingState = kNotWaiting;
    uint32_t cursorMask = 0;
    uint32_t cursorShape = kArrow;
    bool cursorShapeLocked = false;

  private:
    void ShowSystemCursor(bool show) {
        if (hooks.showSystemCursor) hooks.showSystemCursor(show);
    }
    bool PlayWaiting(const char* label, const char* text, uint32_t state, bool lockInput);

    // The texts the popup and the waiting animation show, which their fields are linked to.
    char popupText_[512] = {};
    char waitingText_[256] = {};
    compat::CriticalSection lock_;
    bool popupOpen_ = false;
    IWarningPopupListener* listener_ = nullptr;
    uint32_t result_ = kNoAnswer;
    uint32_t userValue_ = 0;
};

extern CGeneralUi g_GeneralUi;

// The text of "/:msg_loading": the id of "msg_loading" in the language files.
uint64_t LoadingTextId();
