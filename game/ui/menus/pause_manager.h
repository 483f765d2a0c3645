// The menus: g_PauseManager (slot 4 of the manager table, running while the game is paused) owns the three
// menu movies of the banks' interface settings: "General" (the game's cursor, the warning popup and the
// waiting animation, g_GeneralUi's movie), "MainMenu" (the front-end main menu, the in-game menu and the
// end-of-chapter screen) and "Chapters" (the chapter select and the credits). It opens and closes these
// screens on requests from the game flow, the pause key and the movies' own commands, and turns the menu
// commands into states of the user/system interface (g_UserSysInterface), which runs the new-game, load,
// save and quit flows with their popups. It answers that interface's questions about the menus
// (IUserSysServices).
//
// A screen is a bit of three masks: open, open requests and close requests. Requests are served in update
// pass 3 (at most one of the in-game menu, the front end and the end-of-chapter screen opens a frame);
// the movies are updated in pass 4. What the menus need of the rest of the game goes through Hooks, set by
// the game's start-up. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/registry/manager.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/menus/chapter_screen.h"
#include "game/ui/menus/options_menu.h"
#include "game/ui/menus/video_gallery.h"
#include "game/ui/user_files/user_sys_base.h"

class CResourceBank;
class oxLogChannel;

// The General movie's controller: the popup's answers and the end of the waiting animation.
class CGeneralScreen final : public CFlashScreen {
  public:
    CGeneralScreen();
    bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;

  private:
    uint64_t gein_, geou_, avva_, avca_, wend_;
};

// The MainMenu movie's controller: the command table of the front end, the in-game menu and the
// end-of-chapter screen.
class CMainMenuScreen final : public CFlashScreen {
  public:
    bool OnCommand(CFlashMovie* movie, uint64_t id, const char* text) override;
    uintptr_t MapTexture(CFlashMovie* movie, uintptr_t texture) override;
    void OnBeginDrawClip(CFlashMovie* movie, const char* clip, int32_t id) override;
};

class CPauseManager final : public CManagerInterface, public IUserSysServices {
  public:
    static constexpr uint32_t kManagerId = 4;
    enum Screen : int32_t {
        kInGame = 0,
        kFrontEndMenu = 1,
        kOptions = 2,
        kGallery = 3,
        kAttract = 4,
        kChapters = 5,
        kCredits = 6,
        kEndChapter = 7,
        kScreenCount = 8
    };
    // The menu flag words the game flow is given while a menu is open.
    enum : uint32_t { kMenuFlagInGame = 1u << 1, kMenuFlagFrontEnd = 1u << 2 };
    static constexpr float kIdleSeconds = 120.0f;
    static constexpr float kAttractIdleSeconds = 90.0f;

    // What the menus need of the game; a hook left empty answers false, null or nothing.
    struct Hooks {
        float (*frameSeconds)() = nullptr;  // the frame's real elapsed time
        bool (*menusAllowed)() = nullptr;   // empty: always
        bool (*pausePressed)() = nullptr;   // the pause action was pressed, or the pad's start is down
        bool (*anyInputActive)() = nullptr;
        void (*setMenuFlags)(uint32_t flags) = nullptr;  // 0 when no menu holds the game
        bool (*saveFileExists)() = nullptr;
        // Resume after a loaded game: the world reset and the chapter reloaded.
        void (*reloadChapter)() = nullptr;
        void (*startChapter)(void* chapter) = nullptr;
        void (*startNewGame)() = nullptr;
        // Quit to menu: the game leaves play for its front end.
        void (*leaveToFrontEnd)() = nullptr;
        void (*requestQuit)() = nullptr;
        bool (*acceptsIdleChange)() = nullptr;  // empty: always
        void* (*currentChapter)() = nullptr;
        // The game flow's request word (its end-of-episode steps).
        uint32_t (*flowRequest)() = nullptr;
        void (*setFlowRequest)(uint32_t request) = nullptr;
        // The chapters' states of a new game; a saved chapter can be continued.
        void (*resetChapterStates)() = nullptr;
        bool (*hasContinuableChapter)() = nullptr;
        // The input devices the active configuration binds.
        bool (*inputDevicesPresent)() = nullptr;  // empty: present
        size_t (*boundDevices)(const void** devices, int32_t* types, size_t max) = nullptr;
        bool (*deviceConnected)(const void* device) = nullptr;  // empty: connected
        // Once the front end has been drawn: the run ends as a player choosing Quit would.
        void (*onFrontEndShown)() = nullptr;
        // The playing movie's picture (a texture handle as the movie draws them), 0 while none shows.
        uintptr_t (*movieTexture)() = nullptr;
        // The front end's background movie: played (looping) when no movie plays, stopped when the front
        // end closes.
        void (*restartBackgroundMovie)() = nullptr;
        void (*stopBackgroundMovie)() = nullptr;
        // The HUD's helper and tips movies take their step of the frame.
        void (*updateHudMovies)() = nullptr;
    };

    CPauseManager();

    // ---- The movies: created from the bank's group when its interface settings are activated, destroyed
    // when they are released (null). The General movie plays at once and becomes g_GeneralUi's.
    void LoadGeneralMovie(const ResourceRefList* refs, CResourceBank* bank);
    void LoadMainMenuMovie(const ResourceRefList* refs, CResourceBank* bank);
    void LoadChapterMovie(const ResourceRefList* refs, CResourceBank* bank);
    // Movies made elsewhere become the screens' (null forgets one; nothing is destroyed): for tests.
    void AdoptMovies(CFlashMovie* general, CFlashMovie* main, CFlashMovie* chapters);
    // The movies made from the bank's groups are destroyed.
    void ReleaseBankMovies(const CResourceBank* bank);
    CFlashMovie* GeneralMovie() const { return generalMovie_; }
    CFlashMovie* ChapterMovie() const { return chapterMovie_; }

    // ---- Screens
    void RequestScreen(int32_t screen) override;
    void CloseScreen(int32_t screen) override;
    void CloseAll() override;
    bool IsOpen(int32_t screen) const { return (openMask >> screen & 1u) != 0; }
    void OnPauseRequest() override;
    void OnLeaveRequest() override;
    bool IsChapterMenuOpen() override;
    // The game's start: the front end opens behind its start screen (the attract wait), which a key leaves
    // for the start-up load.
    void OpenStartScreen();
    // The main menu's command table; false for a word it does not know.
    bool OnMainMenuCommand(uint64_t id, const char* text);

    // ---- IUserSysServices
    uint32_t OpenScreens() override { return openMask; }
    CFlashMovie* MainMenuMovie() override { return mainMovie_; }
    void StartNewGame() override;
    void RequestQuit() override;
    void BeginLoadingAnim(int32_t owner) override;
    void EndLoadingAnim(int32_t owner) override;
    bool IsLoadingAnimRunning() override;
    void ResetChapterStates() override;
    bool HasContinuableChapter() override;
    bool AreInputDevicesPresent() override;
    size_t BoundDevices(const void** devices, int32_t* types, size_t max) override;
    bool IsDeviceConnected(const void* device) override;

    // ---- Manager slots
    void OnEngineQuit() override;  // the world reset
    void OnEngineCreate() override { startScreenOffered = false; }
    void UpdatePass2() override;
    void UpdatePass3() override;
    void UpdatePass4() override;

    Hooks hooks;
    CChapterScreen chapterScreen;
    COptionsMenu options;         // the options screen's pages
    CVideoGallery gallery;        // a page of the main movie
    oxLogChannel* log = nullptr;  // where screens opening and closing are told
    uint32_t openMask = 0;
    uint32_t openRequests = 0;
    uint32_t closeRequests = 0;
    float idleTimer = 0.0f;
    uint64_t messageText = 0;
    float messageTimer = 0.0f;
    bool messageLocalized = false;
    bool pauseAsked = false;
    bool creditsDirect = false;  // the game asked for the credits straight from the front end
    void* rememberedChapter = reinterpret_cast<void*>(intptr_t(-1));
    void* chosenChapter = nullptr;
    uint32_t menuFlags = 0;
    bool frontEndShown = false;       // the front end was drawn since it opened
    bool leavingToFrontEnd = false;   // "quit" closed the in-game menu: play ends for the front end
    bool startScreenOffered = false;  // the start screen came with the game's first front end
    bool startScreenReady = false;    // the start screen was shown, waiting for a key, in the last frame

  private:
    void OpenInGameMenu();
    void OpenFrontEnd();
    void OpenEndOfChapter();
    void CloseMainScreen(int32_t screen);
    void CloseChapterScreen(int32_t screen);
    void RunIdleRule();
    void RunStartScreen();
    void ServeCloseRequests();
    void SetMenuFlags(uint32_t flags);
    // A word the main menu's table does not know, offered to the open pages.
    bool OfferToPages(uint64_t id, const char* text);
    void Opened(int32_t screen);
    void Closed(int32_t screen);
    void* CurrentChapter() { return hooks.currentChapter ? hooks.currentChapter() : nullptr; }
    float FrameSeconds() { return hooks.frameSeconds ? hooks.frameSeconds() : 0.0f; }
    CFlashMovie* MakeMovie(const char* name, const ResourceRefList* refs, CResourceBank* bank,
                           CFlashScreen* controller);
    void DestroyMovie(CFlashMovie*& movie);

    CGeneralScreen generalScreen_;
    CMainMenuScreen mainScreen_;
    CFlashMovie* generalMovie_ = nullptr;
    CFlashMovie* mainMovie_ = nullptr;
    CFlashMovie* chapterMovie_ = nullptr;
    CFlashScreen* chapterScreen_ = &chapterScreen;
    // The banks the General, MainMenu and Chapters movies came from.
    const CResourceBank* movieBanks_[3] = {};
    bool popupShown_ = false;
    bool waitingShown_ = false;
};

extern CPauseManager g_PauseManager;
