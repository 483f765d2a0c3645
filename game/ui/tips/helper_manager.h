// The two small head-up screens of g_HelperManager (manager 36, stopped while the game is paused): the
// action helper (movie "Helper"), the prompt shown while the hero can act on something and the short
// impossible-action message; and the tip popup (movie "Tips"), in which the gameplay tips are shown, with a
// time limit and an optional blocking mode that holds the game until the player dismisses it. What they ask
// of the game (texts, the pause word, input, objects, the hero) goes through CHelperManager::Hooks.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/registry/manager.h"
#include "game/objects/weak_ref.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/tips/tips_stack.h"

class CEntity;
class CResourceBank;
class oxLogChannel;
struct ResourceRefList;

class CHelperManager;

class CActionHelper final : public CFlashScreen {
  public:
    enum EState : uint32_t { kHidden = 0, kAppearing = 1, kShown = 2, kDisappearing = 3, kEnded = 4 };
    static constexpr int32_t kActionCount = 25;
    static constexpr float kImpossibleSeconds = 3.0f;
    static constexpr float kFadeRate = 3.3333f;
    static const char* const kActionNames[kActionCount];
    static const char* const kIcons[5];

    // The text id of an impossible-action reason (0 for none); reason 0 looks at the entity.
    uint64_t ImpossibleText(int32_t reason, CEntity* entity) const;

    void Show(CEntity* entity, int32_t action, CEntity* object, bool valid);
    void Hide();
    void ShowImpossible(int32_t reason, CEntity* entity);
    void Refresh();
    void Update(float realSeconds);

    bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;

    CHelperManager* owner = nullptr;
    uint32_t state = kHidden;
    float fade = 0.0f;
    CEntity* entity = nullptr;
    CWeakRef object;
    int32_t action = -1;
    uint8_t inventoryHelperShown = 0;
    float impossibleTimer = 0.0f;
    char impossibleText[256] = {};
    CFlashMovie* movie = nullptr;
    uint64_t commandId = 0;  // "help_act"
};

class CTipPopup final : public CFlashScreen, public ITipsPopup {
  public:
    enum EState : uint32_t { kClosed = 0, kShown = 1, kBlocking = 2, kClosing = 3 };
    static constexpr float kCloseSeconds = 1.5f;
    static constexpr uint32_t kPauseBit = 0x1;  // bit 0 of the game flow's pause request word
    static constexpr uint32_t kCursorBit = 2;   // the cursor request bit
    static constexpr int32_t kDismissAction = 0x0D;
    static constexpr uint32_t kExpandedBytes = 512;

    // ITipsPopup.
    void ShowTip(int32_t padAnim, uint64_t text, float maxDisplay, float blockingAfter) override;
    void CloseTip() override;
    bool IsTipClosed() const override { return state == kClosed; }
    bool PausesGame() const override;

    void Hide();
    void Update(float realSeconds);
    // The movie advances with input, and the pad animation with it.
    void UpdateInput();

    bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;

    CHelperManager* owner = nullptr;
    CFlashMovie* movie = nullptr;
    uint64_t commandId = 0;  // "whattips"
    uint32_t state = kClosed;
    float timer = 0.0f;
    int32_t padAnim = 0;
    uint64_t text = 0;
    float maxDisplay = 0.0f;
    float blockingAfter = -1.0f;
    uint8_t hasPadAnim = 0;
    uint8_t shown = 0;
    char expandedText[kExpandedBytes] = {};

  private:
    void OpenFrom(const char* label);
    void SetPause(bool on);
};

class CHelperManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 36;

    // What the screens need of the game; a hook left empty answers null, 0 or false, except the two
    // options (enabled).
    struct Hooks {
        float (*realFrameSeconds)() = nullptr;
        const char* (*text)(uint64_t id) = nullptr;
        uint32_t* pauseWord = nullptr;  // the game flow's pause request word
        bool (*cinematicPlaying)() = nullptr;
        bool (*helpersEnabled)() = nullptr;
        bool (*tipsEnabled)() = nullptr;
        bool (*padConfiguration)() = nullptr;  // bit 4 of the options flags
        bool (*dismissPressed)() = nullptr;    // action 0x0D pressed in this frame
        bool (*mouseButton0Down)() = nullptr;  // BUTTON_0 of the first mouse
        bool (*phoneOpen)() = nullptr;
        bool (*flashScreenOpen)() = nullptr;
        // Objects (AOBJ components): their property flags word, kind and flag bit 7.
        bool (*isObject)(const CEntity* entity) = nullptr;
        uint32_t (*objectProperties)(const CEntity* object) = nullptr;
        int32_t (*objectKind)(const CEntity* object) = nullptr;
        uint32_t (*objectFlags)(const CEntity* object) = nullptr;
        // The inventory screen's helper for an object: shown (its answer), hidden.
        bool (*showInventoryHelper)(CEntity* object) = nullptr;
        void (*hideInventoryHelper)() = nullptr;
    };

    CHelperManager();

    void SetUpHelperMovie(CResourceBank* bank, const ResourceRefList* refs);
    void SetUpTipsMovie(CResourceBank* bank, const ResourceRefList* refs);
    // Movies made elsewhere become the screens' (null forgets one; nothing is destroyed): for tests.
    void AdoptMovies(CFlashMovie* helperMovie, CFlashMovie* tipsMovie);

    void ShowActionHelper(CEntity* entity, int32_t action, CEntity* object, bool valid);
    void ShowImpossibleAction(int32_t reason, CEntity* entity);
    void ShowTipPopup(int32_t padAnim, uint64_t text, float maxDisplay, float blockingAfter);
    void CloseTipPopup() { popup.CloseTip(); }
    // The pause manager's step of the HUD movies.
    void UpdateHudMovies();

    void UpdatePass3() override;
    void OnEngineQuit() override;  // the world reset

    bool PauseBits(uint32_t mask) const { return hooks.pauseWord && (*hooks.pauseWord & mask) != 0; }
    bool CinematicPlaying() const { return hooks.cinematicPlaying && hooks.cinematicPlaying(); }
    float RealSeconds() const { return hooks.realFrameSeconds ? hooks.realFrameSeconds() : 0.0f; }
    void Log(const char* format, ...) const;

    CActionHelper helper;
    CTipPopup popup;
    Hooks hooks;
    oxLogChannel* log = nullptr;
    CResourceBank* helperBank = nullptr;
    CResourceBank* tipsBank = nullptr;

  private:
    // The host draws a movie while it plays.
    void ShowOverlays() const;
    CFlashMovie* MakeMovie(const char* name, CResourceBank* bank, const ResourceRefList* refs,
                           CFlashScreen* controller);
};

extern CHelperManager g_HelperManager;
