// The tips of the loading screen: while a chapter loads, one gameplay tip chosen at random among those the
// current chapter allows (its 64-bit tip mask, bit n for tip n, or the nearest parent's non-empty one) is
// shown in the menus' movies. The 35 tips are built in; each is of one of four kinds, which decide the
// movies it fills: the inventory screen's (kinds 1 and 4), the HUD helpers' "Tips" movie (kind 2) and the
// General movie (every kind; kind 3 shows only there, with a picture).
//
// The record is the user/system interface's: its loading states choose the tip once half a second of
// the loading has passed, advance its movies every frame and take it away when the loading ends. What the
// tips need of the chapters and of the screens that are not the interface's goes through Hooks. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CFlashMovie;
class oxLogChannel;

struct LoadingTip {
    static constexpr size_t kClipCapacity = 32;  // clip names are kept in 32-character fields

    int32_t number;
    uint32_t kind;                   // 1 to 4
    uint64_t title;                  // text ids of the language files
    uint64_t text;                   // the tip's text, or kind 2's first text
    uint64_t secondText;             // kind 2 only; 0 for none
    char firstClip[kClipCapacity];   // kind 2: clips of the "Tips" movie
    char secondClip[kClipCapacity];  // "nothing____" for none
};

inline constexpr int32_t kLoadingTipCount = 35;
// The tip of that number; null for a number the table does not hold.
const LoadingTip* FindLoadingTip(int32_t number);

class CLoadingTips {
  public:
    static constexpr uint64_t kLoadingText = 0x239E0E972C00CEDDull;  // shown with kinds 1 and 4
    static constexpr float kDelaySeconds = 0.5f;
    static constexpr const char* kNoClip = "nothing____";

    // What the tips need of the game; a hook left empty answers null, 0 or false, except `random`
    // (RandomIntInRange) and `mainBankLoaded` (loaded).
    struct Hooks {
        // The chapters: the current one, a chapter's tip mask and its parent (null at the top).
        const void* (*currentChapter)() = nullptr;
        uint64_t (*tipMask)(const void* chapter) = nullptr;
        const void* (*parentChapter)(const void* chapter) = nullptr;
        // A whole number from low to high, both included.
        int32_t (*random)(int32_t low, int32_t high) = nullptr;
        bool (*mainBankLoaded)() = nullptr;
        // The pause manager forbids tips for the rest of this loading; the end of the loading lifts it.
        bool (*tipsForbidden)() = nullptr;
        void (*loadingEnded)() = nullptr;
        // The inventory screen's movie and its label change (kinds 1 and 4); the HUD helpers' "Tips"
        // movie (kind 2).
        CFlashMovie* (*inventoryMovie)() = nullptr;
        void (*showInventoryLabel)(const char* label) = nullptr;
        CFlashMovie* (*helperTipsMovie)() = nullptr;
    };

    // The mask that applies to the chapter: its own, else the nearest parent's that is not empty (0 when
    // none is).
    uint64_t MaskFor(const void* chapter) const;
    // Where a draw lands in a mask: the draw itself when allowed, else the next allowed tip after it,
    // counting on from 34 to 0; -1 for a mask that allows no tip.
    static int32_t StepToAllowed(uint64_t mask, int32_t draw);

    // Picks a tip of the current chapter and shows it: nothing unless tips are enabled and a chapter is
    // current.
    void Choose();
    // Fills and plays the movies of that tip; false (nothing shown) for a number the table does not hold
    // or a screen the kind needs that is missing.
    bool Show(int32_t number);
    // Each frame of a tip shown: its movies are advanced, unless the main bank went away (tips are then
    // turned off).
    void Update();
    // The movies go back to their places; no tip is shown any more.
    void Hide();

    // The record.
    bool enabled = false;
    bool shown = false;
    uint32_t kind = 0;
    float timer = 0.0f;   // seconds since the loading began
    int32_t number = -1;  // the tip shown, -1 for none

    Hooks hooks;
    oxLogChannel* log = nullptr;  // where a tip shown is told
};
