// The hero's quick-time prompt display ("HeroQTE"): the one prompt record every quick-time event of the
// hero goes through. A component that starts an event copies its set-up (CQTEPrompt) into `prompt` and
// calls Open; the hero updates the record every frame, which pumps the gauge from presses of the asked
// button, and closes it when the component is done; the component reads the gauge to decide. The record
// shows itself through the "QTE" movie: the button ("/:what_button", "/:btstatus"), the help text
// ("/:helper_txt") and the label "open". Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/motions/qte_prompt.h"
#include "game/resources/descriptors.h"
#include "game/ui/flash/flash_manager.h"

class CResourceBank;
class VoskarEntity;

// The controller of the "QTE" movie: every command the movie sends counts as handled and does nothing.
class CQTEScreenController final : public CFlashScreen {
  public:
    bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;
};

// What a triggering action shows and polls.
struct QteButton {
    const char* whatButton;  // "/:what_button"
    const char* status;      // "/:btstatus"
    int32_t inputAction;     // -1: no press is counted
};
// Actions 1-6 of the table; any other shows empty strings and polls nothing.
QteButton QteButtonFor(int32_t triggeringAction);

struct CQTEHud {
    enum : uint32_t {
        kOpen = 0x1,            // a prompt is open
        kInputSuspended = 0x2,  // the screen takes no input
    };
    static constexpr uint32_t kHelpTextBytes = 256;
    static constexpr uint64_t kDefaultTextId = 0x6f21d9671ef2d1f3ull;

    CQTEHud();

    // "flash_draw_ressource" of the hero's "HeroQTE" node: the movie's references and texts.
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // The hero's start: the "QTE" screen made from the movie the references name (none when they name
    // none), shown in the movie host's prompt slot.
    void Bind(VoskarEntity* hero, CResourceBank* bank);
    // The hero's end: an open prompt closed, the screen destroyed.
    void Unbind();
    // The prompt just copied into `prompt` opens: its gauge starts empty, its button and help text show.
    void Open();
    // Once a frame: the screen advances, the gauge runs, and a press of the asked button this frame
    // raises it.
    void Update();
    // The hero's close: the screen hides and stops, the help text empties.
    void Close();
    bool IsOpen() const { return (flags & kOpen) != 0; }

    // The press of this frame (the hero's input configuration; false without one).
    bool PressedThisFrame() const;

    VoskarEntity* owner = nullptr;
    uint32_t flags = 0;
    CQTEPrompt prompt;
    int32_t inputAction = -1;
    TextsAndFlashRefs flash;
    char helpText[kHelpTextBytes] = {};
    // Presses counted since the prompt opened, for the log line of its close.
    int32_t pressesSinceOpen = 0;
};

// The "QTE" screen the last Bind made; null when its movie is missing.
CFlashMovie* QteScreen();
// Tests put a movie of their own there (null forgets it; nothing is destroyed).
void SetQteScreen(CFlashMovie* movie);
