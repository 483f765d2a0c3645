// The state machine between the player, the user files and the system around them: new game, save, load,
// the deletion of damaged files, the questions before them and the waiting animations during them, the
// check that the bound input devices are still there, and the display-mode messages and confirmation.
//
// Other parts of the game ask for an action by writing a state number (SetState). The machine runs in two
// update passes: pass 2 the loading-screen states (31 a loading begins, 32 its screen is up, 33 it ended;
// the loading animation and the tips), pass 3 the base handlers (while step is 0) and then,
// every frame, the derived ones. Popups and waiting animations are the General movie's (g_GeneralUi); the
// popup answers come back through OnPopupResult. What the machine needs of the menus and of the rest of
// the game goes through IUserSysServices; until the menus exist a stand-in answers "no screen open".
//
// The state word can be one the game flow shares (BindStateWord): the flow's loading and in-game states
// then reach the machine. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/registry/manager.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/user_files/loading_tips.h"

class CFlashMovie;

// What the machine asks of the menus and of the game around it.
class IUserSysServices {
  public:
    // The pause manager's screen bits.
    enum : uint32_t {
        kInGameMenu = 1u << 0,
        kFrontEnd = 1u << 1,
        kOptionsPage = 1u << 2,
        kAttractWait = 1u << 4,  // screen 4
        kChapterSelect = 1u << 5,
        kEndOfChapter = 1u << 7
    };
    static constexpr int32_t kAttractWaitScreen = 4;

    virtual ~IUserSysServices() = default;
    virtual uint32_t OpenScreens() = 0;
    virtual CFlashMovie* MainMenuMovie() = 0;
    virtual void CloseAll() = 0;
    virtual void OnLeaveRequest() = 0;
    virtual void OnPauseRequest() = 0;
    virtual void RequestScreen(int32_t screen) = 0;
    virtual void CloseScreen(int32_t screen) = 0;
    virtual void StartNewGame() = 0;
    virtual bool IsChapterMenuOpen() = 0;
    virtual void RequestQuit() = 0;
    // The loading animation of the loading screen, by owner.
    virtual void BeginLoadingAnim(int32_t owner) = 0;
    virtual void EndLoadingAnim(int32_t owner) = 0;
    virtual bool IsLoadingAnimRunning() = 0;
    // The chapters' states of a new game.
    virtual void ResetChapterStates() = 0;
    // The save context names a saved chapter that can be continued.
    virtual bool HasContinuableChapter() = 0;
    // Every device and channel the active input configuration binds is present.
    virtual bool AreInputDevicesPresent() = 0;
    // The devices the active configuration's bindings name, in binding order, with their types (0
    // keyboard, 1 mouse); a device may come more than once. Returns how many were written (at most max).
    virtual size_t BoundDevices(const void** devices, int32_t* types, size_t max) = 0;
    virtual bool IsDeviceConnected(const void* device) = 0;
};

// Null brings back the stand-in: no screen, no menu movie, every device present.
void SetUserSysServices(IUserSysServices* services);
IUserSysServices& UserSysServices();

class CUserSysInterfaceBase : public CManagerInterface, public IWarningPopupListener {
  public:
    // Text ids of the language files.
    static constexpr uint64_t kCountdownText = 0x43B5C8C016D4CE3Aull;
    static constexpr uint64_t kStartText = 0x4C8F454F21E03622ull;
    static constexpr float kNoCountdown = -1.0f;
    static constexpr float kCountdownSeconds = 15.0f;
    static constexpr uint32_t kStateMask = 0x7FFFFFFF;
    static constexpr int32_t kLoadingAnimOwner = 1;  // the loading screen's owner of the loading animation

    CUserSysInterfaceBase(uint32_t id, const char* name, bool runsWhilePaused);

    // ---- The five results and modes
    virtual void SetSaveResult(int32_t value) { saveResult_ = value; }
    virtual int32_t GetSaveResult() const { return saveResult_; }
    virtual void SetSaveMode(int32_t value) { saveMode_ = value; }
    virtual int32_t GetSaveMode() const { return saveMode_; }
    virtual void SetLoadResult(int32_t value) { loadResult_ = value; }
    virtual int32_t GetLoadResult() const { return loadResult_; }
    virtual void SetLoadMode(int32_t value) { loadMode_ = value; }
    virtual int32_t GetLoadMode() const { return loadMode_; }
    virtual void SetDeleteResult(int32_t value) { deleteResult_ = value; }
    virtual int32_t GetDeleteResult() const { return deleteResult_; }

    virtual bool SaveFileExists() = 0;
    virtual bool StartInterface() = 0;
    virtual void UpdateDerivedStates() = 0;
    virtual void OnDerivedPopupAnswer(uint32_t result, uint32_t popup, uint32_t extra) = 0;
    virtual bool IsSaveUsable() { return SaveFileExists(); }

    // The loading tips are turned on or off by [Flash] EnableTips.
    void OnEngineStart() override;
    void UpdatePass2() override;
    void UpdatePass3() override;
    // The popup's answer: popups 1 to 8 here (while active), the others in OnDerivedPopupAnswer.
    void OnPopupResult(uint32_t result, uint32_t popup, uint32_t extra) override;

    // ---- The state
    uint32_t State() const { return *stateWord_ & kStateMask; }
    uint32_t PreviousState() const { return *previousWord_; }
    // A state change: the previous state is kept and step cleared (or set with enteredByDerived).
    void SetState(uint32_t state, bool enteredByDerived = false);
    // The state lives in the given words from now on (null: its own), keeping bit 31 of the state word.
    // The state it had is written into them.
    void BindStateWord(uint32_t* state, uint32_t* previous);

    // ---- Used by the derived part and the menus
    void RefreshMenuFlags();
    void RecordInputDevices();
    bool DevicesConnected();

    bool active = false;
    bool step = false;
    bool created = false;
    bool devicePopupShown = false;
    bool mainMenuBlocked = false;
    bool continuing = false;      // the load was asked for by the menu's Continue
    bool optionsDamaged = false;  // set by the last load
    bool saveDamaged = false;     // set by the last load
    bool nothingSaved = false;    // the last load found neither the save nor the options file
    bool resolutionRead = false;  // "res.vexo" was read at start-up
    float countdown = kNoCountdown;
    bool mediaCenter = false;  // the program was launched with "-mce"
    bool restarting = false;   // a new copy was started; the program entry does not go back to the caller
    const void* devices[2] = {};
    CLoadingTips tips;  // the loading screen's tip

  protected:
    // Popup p of the table: opened (→ 34) or retried next frame.
    bool OpenPopup(uint32_t popup);
    bool AttractWaitOpen() { return (UserSysServices().OpenScreens() & IUserSysServices::kAttractWait) != 0; }
    bool AnyScreenOpen() { return UserSysServices().OpenScreens() != 0; }
    static bool Waiting() { return g_GeneralUi.waitingState != CGeneralUi::kNotWaiting; }
    void SetMenuVariable(const char* path, int32_t value);
    void PlayMenuClip(const char* path, const char* label, bool play);
    void RunBaseState();

  private:
    uint32_t ownState_ = 35;
    uint32_t ownPrevious_ = 0;
    uint32_t* stateWord_ = &ownState_;
    uint32_t* previousWord_ = &ownPrevious_;
    int32_t saveResult_ = 0;
    int32_t saveMode_ = 0;
    int32_t loadResult_ = 0;
    int32_t loadMode_ = 0;
    int32_t deleteResult_ = 0;
};
