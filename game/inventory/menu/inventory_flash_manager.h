// The inventory menu: the one movie "Inventory" that draws the hero inventory's interface (the in-play
// shortcuts and hemo gauge, the open menu with its two cursors and its top bar), and the dispatch between
// the selection component's events and the movie's commands. It only presents: it writes movie variables,
// plays labels on clips, and turns the movie's commands back into the selection's requests, holding the
// selection's input under its two wait flags while an animation runs. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/inventory/menu/inventory_movie.h"
#include "game/objects/registry/manager.h"
#include "game/ui/flash/flash_manager.h"

class CEntity;
class CInventoryObject;
class CInventorySelection;
struct CCombinationRule;

// A stored favourite object: its type (0xFFFF: none) and sub-type, taped and fire-bullet flags, liquid
// sub-type and the objects at its link points 0 and 1.
struct FavouriteDescription {
    uint16_t type = 0xFFFF;
    int16_t subType = -1;
    bool taped = false;
    bool fireBullets = false;
    int32_t liquid = 3;
    int16_t link0Type = -1;
    int16_t link0SubType = -1;
    int16_t link1Type = -1;
    int16_t link1SubType = -1;
    bool Empty() const { return type == 0xFFFF; }
};

// The screen the hero inventory asks for a combination (one record per kind, the hero inventory's).
struct CombinationRequest {
    static constexpr int32_t kMaxRows = 32;
    static constexpr int32_t kMaxColumns = 16;
    int32_t kind = 0;  // 0 choice, 1 liquid decant, 2 bullet decant, 3 munition box
    const CCombinationRule* rule = nullptr;
    int32_t chosen = 0;    // kinds 1-3: the amount so far; kind 0: the highlighted choice
    int32_t possible = 0;  // kinds 1-3: the largest amount
    const CCombinationRule* choice1 = nullptr;
    const CCombinationRule* choice2 = nullptr;
    int32_t rows = 0, columns = 0;
    int32_t selectedRows = 0, selectedColumns = 0;
    int32_t previousRows = 0, previousColumns = 0;
    uint8_t fillMode = 0;
    int16_t rowMasks[kMaxRows] = {};
};

struct InventoryMenuCursor {
    CEntity* object = nullptr;
    float x = -100.0f;
    float y = -100.0f;
    int32_t look = 0;
    const char* clipPath = "";
};

class CInventoryFlashManager final : public CManagerInterface, public CFlashScreen {
  public:
    static constexpr uint32_t kManagerId = 50;
    static constexpr int kCommands = 29;
    static constexpr int kNamedCommands = 28;
    static constexpr size_t kKeyPromptBytes = 64;
    static constexpr size_t kTipsBytes = 1024;
    static constexpr size_t kNameBytes = 128;
    static constexpr float kTopBarDelay = 0.3f;

    CInventoryFlashManager();
    ~CInventoryFlashManager() override = default;

    // ---- Manager slots
    void OnEngineStart() override { Start(); }
    void OnEngineTerm() override { Shutdown(); }
    void OnCheckpoint(bool restarting) override;
    void UpdatePass4() override { Update(); }

    void Start();
    void Shutdown();
    void Reset();
    void Update();

    // ---- Screen hooks: the movie's commands
    bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;
    // The dispatch itself, for any movie; false without a selection or for an id outside the table.
    bool OnCommandId(uint64_t id);

    // ---- Operations
    // A movie (null destroys the current one through the hooks). The movie stays the caller's when no
    // destroy hook is installed.
    void SetMovie(IInventoryMovie* movie);
    void PlayRootLabel(const char* label);
    void ResetHud();
    void ResetState();
    void OpenMenu(int32_t tipsPage);
    void CloseMenu();
    bool OnInventoryEvent(int32_t code, const void* parameter, CEntity* object);
    void SetCursorLook(InventoryMenuCursor& cursor, int32_t look);
    void HideCursors(bool clearObjects);
    void OpenTopBar(bool neutral);
    void TopBarChange();
    void TopBarEndOfChange();
    void CloseTopBar();
    void SetHelpFrame(const char* frame);
    void OpenShortcutsInGame();
    void CloseShortcutsInGame();
    // A text handed to the movie by reference: texts over 32 characters are first copied into the buffer.
    void LinkLongText(const char* variable, const char* text, char* buffer, size_t size);

    // ---- Item names
    // The picture name into the buffer ("nothing" without an object; taped by IsTaped); the result is the
    // display text in the language files, "" for none.
    const char* GetItemClipName(const CInventoryObject* object, char* buffer, size_t size) const;
    // The language text of a display-text key ("" for an empty key, without a movie or text).
    const char* ItemText(const char* key) const;
    bool IsTaped(const CInventoryObject* object) const;

    // ---- Item information and action panel
    void UpdateActionPanel();
    void UpdateSideFlag(bool animate);
    void ShowKeyPrompt(int32_t command, const char* name, const char* keyVariable);
    void ShowItemInfo();

    // ---- Combination and decant screens
    static const char* GetCombinationClipName(int32_t type, int32_t subType);
    static const char* GetSubtypeClipName(int32_t type, int32_t subType);
    static const char* GetCombinationActionName(const CCombinationRule* rule);
    void ShowCombinationObjects();
    void ShowCombinationChoice(const CombinationRequest& request);
    void HighlightChoice(const CombinationRequest& request);
    void ValidateChoice();
    void ExitChoice();
    void ShowDecantScreen(const CombinationRequest& request);
    void UpdateDecantAmount(const CombinationRequest& request);
    void ShowChargerSlots(int32_t held, const CombinationRequest& request);
    void ShowBottleBulletSlots(int32_t held, const CombinationRequest& request);
    void ShowBottleLiquidSlots(const CombinationRequest& request);
    void SetSlotStates(const char* prefix, int32_t count, int32_t held, int32_t chosen, int32_t possible,
                       bool hideEmpty);
    void ShowMunitionBoxGrid(const CombinationRequest& request);
    void ValidateDecant(const CombinationRequest& request);
    void ValidateMunitionBox(const CombinationRequest& request);
    void ExitBack();
    bool PlayCombinationAnimation(const CCombinationRule* rule);
    void UpdateDecantMarker();

    // ---- Shortcuts bar, hemo gauge, tips and item helper
    void UpdateLeftHand();
    void UpdateRightHand();
    void RefreshHandsIfChanged();
    void ItemsCenterChangeLeft();
    void ItemsCenterChangeRight();
    void ItemsCenterChangeBoth();
    void UpdateFavourites(bool inGame);
    void UpdateFavouriteSlot(int32_t index, const char* emptyLabel);
    void ValidateFavourite(int32_t index);
    void ValidateFavouriteInGame(int32_t index);
    void OpenHemo();
    void CloseHemo();
    void SetHemoTime(float seconds);
    void OnHemoLoop();
    void OnTipsHere();
    void LinkTipsText();
    bool ShowHelper(CEntity* object);
    void HideHelper();
    // The alarm level of a remaining time: 1 above 60 s, 2 above 30 s, 3 above 0, else 4.
    static int32_t HemoLevelOf(float seconds);

    bool MovieActive() const { return movie && movie->IsActive(); }
    uint64_t CommandId(int index) const { return index >= 0 && index < kCommands ? commandIds[index] : 0; }
    static const char* CommandName(int index);

    // Installed by the game's start-up; every one may be null.
    struct Hooks {
        // The pause bits, a game-flow state other than 3 or 6, the game paused or a user-system screen up.
        bool (*updateBlocked)() = nullptr;
        float (*frameSeconds)() = nullptr;
        bool (*cinematicPlaying)() = nullptr;
        // Options bits 0x30: the prompts are the pad's.
        bool (*padControl)() = nullptr;
        // "#pccommand:NAME#" markup expanded into the buffer.
        void (*expandMarkup)(char* out, size_t size, const char* markup) = nullptr;
        void (*destroyMovie)(IInventoryMovie* movie) = nullptr;
        // A log line ([Debug] LogInventoryMenu, or an error).
        void (*log)(bool error, const char* line) = nullptr;
        // The hero inventory's pocket objects for the closing lines (null when empty) and whether the hero
        // inventory has its data.
        const CInventoryObject* (*pocket)(int32_t index) = nullptr;
        bool (*inventoryData)() = nullptr;
        // The options word (bit 0x10: the X360 pad's control, no key prompts).
        uint32_t (*optionFlags)() = nullptr;
        // The first binding of an input command of the active configuration: its device kind (1 a pad), its
        // channel name and the display name of the bound input. False without a configuration or binding.
        bool (*commandBinding)(int32_t command, int32_t* deviceKind, const char** channel,
                               const char** displayName) = nullptr;
        // The explosive manager's power for the object (false without that manager).
        bool (*explosivePower)(const CInventoryObject* object, float* power) = nullptr;
        // A favourite's stored left and right descriptions (false without the inventory's data), and the
        // five part statuses per side (object, wick, tape, box, fire bullets) the hero inventory fills.
        bool (*favourite)(int32_t index, FavouriteDescription* left, FavouriteDescription* right) = nullptr;
        void (*favouriteStatuses)(int32_t index, int32_t* left5, int32_t* right5) = nullptr;
        // The favourites tip's language text.
        const char* (*favouritesTipText)() = nullptr;
        // The tips-seen byte of a tips page kind.
        bool (*tipSeen)(int32_t kind) = nullptr;
        // The pocket of an object on the screen, in pixels, and the screen's size; false when unknown.
        bool (*objectScreenPosition)(CEntity* object, float* x, float* y) = nullptr;
        bool (*screenSize)(float* width, float* height) = nullptr;
    };
    Hooks hooks;
    bool logMenu = false;

    // ---- Fields
    IInventoryMovie* movie = nullptr;
    CInventorySelection* selection = nullptr;
    InventoryMenuCursor cursor1;
    InventoryMenuCursor cursor2;
    uint8_t menuOpen = 0;
    uint8_t skipUpdate = 0;
    uint8_t decantMarkerRunning = 0;
    float markerProgress = 0.0f;
    float markerSpeed = 1.5f;
    float markerStartX = 0.0f;
    float markerStartY = 0.0f;
    char endMarkerPath[kNameBytes] = {};
    char indicatorPath[kNameBytes] = {};
    CEntity* decantTarget = nullptr;
    uint8_t shortcutsOpen = 0;
    uint8_t hemoShown = 0;
    uint8_t hemoOpening = 0;
    int32_t hemoShownLevel = 1;
    int32_t hemoLevel = 1;
    char leftItemName[kNameBytes] = {};
    char rightItemName[kNameBytes] = {};
    char leftLiquidName[kNameBytes] = {};
    float topBarTimer = 0.0f;
    int32_t topBarAction = 3;
    uint8_t topBarOpen = 0;
    uint8_t hemoRequested = 0;
    char tipsText[kTipsBytes] = {};
    uint8_t tipsTextPending = 0;  // the favourites tip waits for the page's text clip
    char hemoMinutes[16] = {};
    char hemoSeconds[16] = {};
    char keyTexts[3][32] = {};
    char itemNameText[kNameBytes] = {};
    char favouritesKeyPrompt[kKeyPromptBytes] = {};
    char quitKeyPrompt[kKeyPromptBytes] = {};
    uint64_t commandIds[kCommands] = {};

  private:
    void Log(const char* format, ...);
    void LogError(const char* format, ...);
    void PlayOn(const char* path, const char* label, bool play);
    void Show(const char* path, bool visible);
    void SetText(const char* variable, const char* text);
    void SetInt(const char* variable, int32_t value);
    bool ClipOfVariableMissing(const char* variable) const;
    void CursorLabel(InventoryMenuCursor& cursor, const char* label, bool play, int32_t look);
    void SetCasesLeft(int32_t slot);
    void RaiseA();
    void RaiseB();
    void LowerA();
    void LowerB();
    void Request(int32_t request, const void* argument = nullptr);
    void BuildKeyPrompts();
    void ObjectSlot(CEntity* object);
    void ScreenEvent(int32_t code, const void* parameter, CEntity* object);
    void HandNames(char* left, char* right, char* liquid) const;
    CEntity* PocketOf(int32_t slot) const;

    // Unknown command ids already logged.
    static constexpr int kUnknownLogged = 16;
    uint64_t unknownLogged_[kUnknownLogged] = {};
    int unknownCount_ = 0;
};

extern CInventoryFlashManager g_InventoryFlashManager;
