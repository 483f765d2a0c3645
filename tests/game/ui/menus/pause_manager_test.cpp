// The pause manager's screens: the three masks and their order, the idle rule, the pause key, the leave
// request, and the main menu's commands as states of the user/system interface. The demo's MainMenu movie,
// compiled from its source, stands for the menu.
#include "game/ui/menus/pause_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash/player/player.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/video_gallery.h"
#include "game/ui/user_files/user_files.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

using zorva::test::ReadFile;

float g_frame = 0.0f;
bool g_pause = false;
bool g_input = false;
uint32_t g_flags = 0;
int g_quits = 0;
uint32_t g_request = 0;

class PauseManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile(dir + "/mainmenu.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        CFlashMovieSource movieSource;
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        main_ = g_FlashManager.CreateMovie("MainMenu", nullptr, movieSource, true);
        ASSERT_NE(main_, nullptr);
        menus.AdoptMovies(nullptr, main_, nullptr);
        g_frame = 0.0f;
        g_pause = g_input = false;
        g_flags = 0;
        g_quits = 0;
        g_request = 0;
        CPauseManager::Hooks& hooks = menus.hooks;
        hooks.frameSeconds = [] { return g_frame; };
        hooks.pausePressed = [] { return g_pause; };
        hooks.anyInputActive = [] { return g_input; };
        hooks.setMenuFlags = [](uint32_t flags) { g_flags = flags; };
        hooks.requestQuit = [] { ++g_quits; };
        hooks.flowRequest = [] { return g_request; };
        hooks.setFlowRequest = [](uint32_t request) { g_request = request; };
        g_UserSysInterface.SetState(35);
        g_UserSysInterface.step = false;
    }
    void TearDown() override {
        menus.AdoptMovies(nullptr, nullptr, nullptr);
        g_FlashManager.DestroyMovie(main_);
        g_GeneralUi.cursorMask = 0;
    }
    bool Command(const char* word) { return menus.OnMainMenuCommand(PackString8ToU64(word), word); }
    static uint32_t Bit(int32_t screen) { return 1u << screen; }

    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* main_ = nullptr;
    CPauseManager menus;
};

struct MaskCase {
    const char* name;
    uint32_t requests;  // asked before the frame, nothing open
    uint32_t open;      // open after one frame
    uint32_t pending;   // still requested
};

TEST_F(PauseManagerTest, OneOfTheMainScreensOpensAFrameInTheirOrder) {
    const MaskCase cases[] = {
        {"front end and in-game together", Bit(1) | Bit(0), Bit(1), Bit(0)},
        {"end of chapter first", Bit(0) | Bit(1) | Bit(7), Bit(7), Bit(0) | Bit(1)},
        {"in-game alone", Bit(0), Bit(0), 0},
        {"pages wait for a main screen", Bit(5) | Bit(2), 0, Bit(5) | Bit(2)},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        menus.openMask = menus.closeRequests = menus.openRequests = 0;
        for (int32_t screen = 0; screen < CPauseManager::kScreenCount; ++screen)
            if (c.requests & Bit(screen)) menus.RequestScreen(screen);
        menus.UpdatePass3();
        EXPECT_EQ(menus.openMask, c.open);
        EXPECT_EQ(menus.openRequests, c.pending);
        menus.OnEngineQuit();
    }
}

TEST_F(PauseManagerTest, TheInGameMenuHoldsTheGameAndClosingItLetsItGo) {
    g_pause = true;
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kInGame));
    EXPECT_EQ(g_flags, CPauseManager::kMenuFlagInGame);
    EXPECT_EQ(g_GeneralUi.cursorMask & 1u, 1u);
    EXPECT_EQ(flash::Player::GetVariableInt(main_->player, "/:IsMainInGame"), 1);
    EXPECT_EQ(flash::Player::GetVariableInt(main_->player, "/:lock_languages"), 1);
    g_pause = false;
    EXPECT_TRUE(Command("resume"));
    menus.UpdatePass3();
    EXPECT_EQ(menus.openMask, 0u);
    EXPECT_EQ(g_flags, 0u);
    EXPECT_EQ(g_GeneralUi.cursorMask & 1u, 0u);
    EXPECT_FALSE(main_->playing);
}

// Screen 0 is the in-game menu: closed by its number like any other; the front end opened after it is told
// the game is no longer in play.
TEST_F(PauseManagerTest, TheInGameMenuClosesByItsNumberAndTheFrontEndAfterItIsNotInGame) {
    g_pause = true;
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kInGame));
    ASSERT_EQ(flash::Player::GetVariableInt(main_->player, "/:IsMainInGame"), 1);
    g_pause = false;
    menus.CloseScreen(CPauseManager::kInGame);
    menus.UpdatePass3();
    EXPECT_FALSE(menus.IsOpen(CPauseManager::kInGame));
    EXPECT_EQ(g_flags, 0u);
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kFrontEndMenu));
    EXPECT_EQ(flash::Player::GetVariableInt(main_->player, "/:IsMainInGame"), 0);
}

TEST_F(PauseManagerTest, PauseWithTheFrontEndOpenOpensNoInGameMenu) {
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kFrontEndMenu));
    EXPECT_EQ(g_UserSysInterface.State(), 35u);
    g_pause = true;
    menus.UpdatePass3();
    menus.UpdatePass3();
    EXPECT_EQ(menus.openMask, Bit(CPauseManager::kFrontEndMenu));
    EXPECT_EQ(menus.openRequests, 0u);
}

struct CommandCase {
    const char* word;
    uint32_t stateBefore;
    int32_t loadMode;
    uint32_t state;  // the interface's state after the command
    bool step;
};

TEST_F(PauseManagerTest, MenuCommandsBecomeStatesOfTheUserSystemInterface) {
    const CommandCase cases[] = {
        {"popsave", 35, 0, 4, false},  {"popnew", 35, 0, 2, false},    {"popquit", 35, 0, 8, false},
        {"popexit", 35, 0, 39, true},  {"popload", 35, 0, 5, false},   {"skpopval", 35, 0, 6, false},
        {"pop_opt", 35, 0, 15, false}, {"fla_sync", 35, 0, 30, false}, {"cont_in", 35, 5, 23, false},
        {"cont_in", 35, 0, 10, false}, {"resume", 30, 0, 35, false},   {"resume", 29, 0, 29, false},
        {"testcont", 35, 0, 37, true}, {"testchap", 35, 0, 37, true},  {"testnewg", 35, 0, 38, true},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " from " + std::to_string(c.stateBefore));
        g_UserSysInterface.SetState(c.stateBefore);
        g_UserSysInterface.SetLoadMode(c.loadMode);
        g_UserSysInterface.continuing = false;
        EXPECT_TRUE(Command(c.word));
        EXPECT_EQ(g_UserSysInterface.State(), c.state);
        EXPECT_EQ(g_UserSysInterface.step, c.step);
        EXPECT_EQ(g_UserSysInterface.continuing, c.state == 10);
        // Continue loads the save file itself.
        if (c.state == 10) {
            EXPECT_EQ(g_UserSysInterface.GetLoadMode(), 1);
        }
    }
    g_UserSysInterface.SetLoadMode(0);
}

TEST_F(PauseManagerTest, ScreenCommandsRequestAndCloseTheirScreens) {
    EXPECT_TRUE(Command("chap_in"));
    EXPECT_EQ(menus.openRequests, Bit(CPauseManager::kChapters));
    EXPECT_TRUE(Command("credits"));
    EXPECT_EQ(menus.openRequests, Bit(CPauseManager::kChapters) | Bit(CPauseManager::kCredits));
    EXPECT_TRUE(Command("mainbloc"));
    EXPECT_TRUE(g_UserSysInterface.mainMenuBlocked);
    g_UserSysInterface.mainMenuBlocked = false;
    menus.openRequests = 0;
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    EXPECT_TRUE(Command("exit"));
    EXPECT_EQ(g_quits, 1);
    menus.UpdatePass3();
    EXPECT_EQ(menus.openMask, 0u);
    // An unknown word is nobody's here (no options page, the gallery closed).
    EXPECT_FALSE(Command("nosuchw"));
}

// Words the table does not know go to the options pages while they are shown or the start-up flow shows
// the brightness page, then to the gallery while it is open; else nobody takes them.
TEST_F(PauseManagerTest, OtherWordsGoToTheOptionsPagesThenToTheGallery) {
    const struct {
        const char* name;
        uint32_t open;
        int32_t state;
        const char* word;
        bool handled;
        uint32_t requested = 0;
    } cases[] = {
        {"options shown", Bit(CPauseManager::kFrontEndMenu) | Bit(CPauseManager::kOptions), 35, "audioin",
         true},
        {"brightness at start-up", Bit(CPauseManager::kFrontEndMenu), 3, "audioin", true},
        {"no options page", Bit(CPauseManager::kFrontEndMenu), 35, "audioin", false},
        {"gallery open", Bit(CPauseManager::kFrontEndMenu) | Bit(CPauseManager::kGallery), 35, "skviload",
         true},
        {"options shown, a gallery word", Bit(CPauseManager::kFrontEndMenu) | Bit(CPauseManager::kOptions),
         35, "skviload", false},
        {"gallery closed", Bit(CPauseManager::kFrontEndMenu), 35, "skviload", false},
        // Its page's first words can come in the update that asked for it, before its bit is open.
        {"gallery asked for", Bit(CPauseManager::kFrontEndMenu), 35, "skviload", true,
         Bit(CPauseManager::kGallery)},
        {"options asked for, a gallery word", Bit(CPauseManager::kFrontEndMenu), 35, "skviload", false,
         Bit(CPauseManager::kOptions)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menus.openMask = c.open;
        menus.openRequests = c.requested;
        g_UserSysInterface.SetState(c.state);
        EXPECT_EQ(Command(c.word), c.handled);
    }
    menus.openMask = menus.openRequests = 0;
    g_UserSysInterface.SetState(35);
}

int g_backgroundRestarts = 0;
int g_backgroundStops = 0;

// The front end's background movie is asked for each frame the front end shows with the main movie
// playing, not while the gallery has the movies, and stopped when the front end closes.
TEST_F(PauseManagerTest, TheBackgroundMovieIsKeptPlayingAtTheFrontEndAndStoppedWhenItCloses) {
    g_backgroundRestarts = g_backgroundStops = 0;
    menus.hooks.restartBackgroundMovie = [] { ++g_backgroundRestarts; };
    menus.hooks.stopBackgroundMovie = [] { ++g_backgroundStops; };
    menus.UpdatePass3();
    EXPECT_EQ(g_backgroundRestarts, 0);  // nothing open
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    menus.UpdatePass3();
    EXPECT_EQ(g_backgroundRestarts, 2);
    main_->playing = false;
    menus.UpdatePass3();
    EXPECT_EQ(g_backgroundRestarts, 2);
    main_->playing = true;
    menus.openMask |= Bit(CPauseManager::kGallery);
    menus.UpdatePass3();
    EXPECT_EQ(g_backgroundRestarts, 2);
    menus.openMask &= ~Bit(CPauseManager::kGallery);
    EXPECT_EQ(g_backgroundStops, 0);
    menus.CloseAll();
    menus.UpdatePass3();
    EXPECT_EQ(g_backgroundStops, 1);
    // The in-game menu has no background.
    menus.RequestScreen(CPauseManager::kInGame);
    menus.UpdatePass3();
    menus.UpdatePass3();
    menus.CloseAll();
    menus.UpdatePass3();
    EXPECT_EQ(g_backgroundRestarts, 2);
    EXPECT_EQ(g_backgroundStops, 1);
}

int g_galleryStops = 0;
std::vector<std::string> g_galleryPlays;

// "skipmenu" opens the gallery page at once and asks for its bit; while the bit is open the gallery hears
// the words the table does not know, its preview follows the selection in pass 3, and the page's closing
// (its own word, or with the menus) stops the preview.
TEST_F(PauseManagerTest, TheVideoGalleryOpensOnItsWordHearsTheOthersAndStopsItsPreviewWhenItCloses) {
    g_galleryStops = 0;
    g_galleryPlays.clear();
    CVideoGallery::Hooks& hooks = menus.gallery.hooks;
    hooks.stopMovies = [] { ++g_galleryStops; };
    hooks.playPreview = [](const char* name) {
        g_galleryPlays.push_back(name);
        return true;
    };
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kFrontEndMenu));
    // Closed, the gallery's words are not handled.
    EXPECT_FALSE(Command("skviload"));
    EXPECT_TRUE(Command("skipmenu"));
    EXPECT_EQ(g_galleryStops, 1);  // opening stops any movie
    EXPECT_EQ(menus.openRequests, Bit(CPauseManager::kGallery));
    EXPECT_EQ(flash::Player::GetVariableInt(main_->player, "/:num_episode"), 1);
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kGallery));
    // No chapter tree: the selection is nothing, and an update stops and plays nothing.
    EXPECT_TRUE(Command("skviload"));
    EXPECT_TRUE(Command("skchgaug"));
    EXPECT_FALSE(Command("nosuchw"));
    const int stops = g_galleryStops;
    menus.UpdatePass3();
    EXPECT_EQ(g_galleryStops, stops);
    EXPECT_TRUE(g_galleryPlays.empty());
    // The page's own word closes it and stops the preview.
    EXPECT_TRUE(Command("skipclos"));
    EXPECT_EQ(menus.closeRequests, Bit(CPauseManager::kGallery));
    menus.UpdatePass3();
    EXPECT_FALSE(menus.IsOpen(CPauseManager::kGallery));
    EXPECT_GT(g_galleryStops, stops);
    // Opened again and closed with the menus: stopped too.
    EXPECT_TRUE(Command("skipmenu"));
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kGallery));
    const int before = g_galleryStops;
    menus.CloseAll();
    menus.UpdatePass3();
    EXPECT_EQ(menus.openMask, 0u);
    EXPECT_GT(g_galleryStops, before);
    hooks = {};
}

TEST_F(PauseManagerTest, ContinueGameClosesTheAttractWaitAndStillOffersTheWord) {
    menus.openMask = Bit(CPauseManager::kFrontEndMenu) | Bit(CPauseManager::kAttract);
    EXPECT_FALSE(Command("contgame"));
    EXPECT_EQ(menus.closeRequests, Bit(CPauseManager::kAttract));
    menus.UpdatePass3();
    EXPECT_EQ(menus.openMask, Bit(CPauseManager::kFrontEndMenu));
}

TEST_F(PauseManagerTest, TwoMinutesWithoutInputAtTheFrontEndCloseIt) {
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    g_UserSysInterface.SetState(3);
    g_frame = 1.0f;
    for (int second = 1; second < 120; ++second)
        menus.UpdatePass3();
    EXPECT_TRUE(menus.IsOpen(CPauseManager::kFrontEndMenu));
    // Any input starts the count again.
    g_input = true;
    menus.UpdatePass3();
    g_input = false;
    for (int second = 1; second < 120; ++second)
        menus.UpdatePass3();
    EXPECT_TRUE(menus.IsOpen(CPauseManager::kFrontEndMenu));
    menus.UpdatePass3();
    EXPECT_FALSE(menus.IsOpen(CPauseManager::kFrontEndMenu));
    EXPECT_EQ(g_UserSysInterface.State(), 35u);
}

TEST_F(PauseManagerTest, WithoutTheMainMovieRequestsOpenNothing) {
    menus.AdoptMovies(nullptr, nullptr, nullptr);
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    EXPECT_EQ(menus.openMask, 0u);
    EXPECT_EQ(menus.openRequests, Bit(CPauseManager::kFrontEndMenu));
}

TEST_F(PauseManagerTest, LeavingAtTheEndOfAnEpisodeAsksForTheEndOfChapterScreen) {
    g_request = 4;
    menus.OnLeaveRequest();
    EXPECT_EQ(menus.openRequests, Bit(CPauseManager::kEndChapter));
    EXPECT_EQ(g_request, 5u);
    menus.UpdatePass3();
    EXPECT_TRUE(menus.IsOpen(CPauseManager::kEndChapter));
    // Another request with a screen open changes nothing.
    g_request = 4;
    menus.OnLeaveRequest();
    EXPECT_EQ(g_request, 4u);
}

TEST_F(PauseManagerTest, APauseRequestWithTheInGameMenuOpenClosesTheOtherScreensAndKeepsIt) {
    menus.RequestScreen(CPauseManager::kInGame);
    menus.UpdatePass3();
    menus.RequestScreen(CPauseManager::kOptions);
    menus.UpdatePass3();
    ASSERT_EQ(menus.openMask, Bit(CPauseManager::kInGame) | Bit(CPauseManager::kOptions));
    menus.OnPauseRequest();
    EXPECT_TRUE(menus.pauseAsked);
    EXPECT_EQ(menus.closeRequests, Bit(CPauseManager::kOptions));
    menus.UpdatePass3();
    EXPECT_EQ(menus.openMask, Bit(CPauseManager::kInGame));
}

TEST_F(PauseManagerTest, OnlyTheOptionsPageClearsItsModifiedFlagWhenItOpens) {
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    flash::Player::SetVariableInt(main_->player, "/:options_modified", 5);
    menus.RequestScreen(CPauseManager::kAttract);
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kAttract));
    EXPECT_EQ(flash::Player::GetVariableInt(main_->player, "/:options_modified"), 5);
    menus.RequestScreen(CPauseManager::kOptions);
    menus.UpdatePass3();
    ASSERT_TRUE(menus.IsOpen(CPauseManager::kOptions));
    EXPECT_EQ(flash::Player::GetVariableInt(main_->player, "/:options_modified"), 0);
}

int g_shown = 0;

TEST_F(PauseManagerTest, TheFrontEndCountsAsShownOnlyInTheFrameAfterItOpened) {
    g_shown = 0;
    menus.hooks.onFrontEndShown = [] { ++g_shown; };
    menus.RequestScreen(CPauseManager::kFrontEndMenu);
    menus.UpdatePass3();
    menus.UpdatePass4();  // updated once: not drawn yet
    EXPECT_EQ(g_shown, 0);
    menus.UpdatePass3();
    menus.UpdatePass4();
    EXPECT_EQ(g_shown, 1);
    menus.UpdatePass4();
    EXPECT_EQ(g_shown, 1);  // once
}

struct PopupAnswer final : IWarningPopupListener {
    void OnPopupResult(uint32_t result, uint32_t userValue, uint32_t) override {
        results.push_back(result);
        values.push_back(userValue);
    }
    std::vector<uint32_t> results, values;
};

TEST_F(PauseManagerTest, TheGeneralScreensWordsLockInputAnswerThePopupAndEndTheWait) {
    // The main menu movie stands for the General movie here: the words only need a movie.
    g_GeneralUi.hooks.text = [](uint64_t) { return "Sure?"; };
    menus.AdoptMovies(main_, nullptr, nullptr);
    CFlashScreen* general = main_->controller;
    ASSERT_NE(general, nullptr);
    auto say = [&](const char* word) { return general->OnCommand(main_, PackString8ToU64(word), word); };
    g_FlashManager.modalInputLock = false;
    EXPECT_TRUE(say("gein"));
    EXPECT_TRUE(g_FlashManager.modalInputLock);
    PopupAnswer answer;
    ASSERT_TRUE(g_GeneralUi.OpenWarningPopup(1, 3, &answer, 9));
    EXPECT_TRUE(say("avca"));
    EXPECT_TRUE(say("avva"));
    EXPECT_TRUE(say("geou"));
    EXPECT_EQ(answer.results, (std::vector<uint32_t>{CGeneralUi::kValid}));
    EXPECT_EQ(answer.values, (std::vector<uint32_t>{9}));
    EXPECT_FALSE(g_FlashManager.modalInputLock);
    // The end of a wait clears the lock unless a popup is open.
    g_FlashManager.modalInputLock = true;
    g_GeneralUi.waitingState = CGeneralUi::kWaitingEnds;
    EXPECT_TRUE(say("wend"));
    EXPECT_FALSE(g_FlashManager.modalInputLock);
    EXPECT_EQ(g_GeneralUi.waitingState, uint32_t(CGeneralUi::kNotWaiting));
    ASSERT_TRUE(g_GeneralUi.OpenWarningPopup(1, 3, &answer, 10));
    g_FlashManager.modalInputLock = true;
    EXPECT_TRUE(say("wend"));
    EXPECT_TRUE(g_FlashManager.modalInputLock);
    g_GeneralUi.CloseWarningPopup();
    g_FlashManager.modalInputLock = false;
    EXPECT_FALSE(say("resume"));
    g_GeneralUi.hooks.text = nullptr;
}

}  // namespace

namespace {

// While the gallery is open, the clip "lure" arms the playing movie's picture for the next texture the
// main menu draws, once; with the gallery closed, or no movie showing, the menu's own texture stays.
TEST(MainMenuScreen, TheLureClipShowsThePlayingMoviesPictureOnce) {
    CMainMenuScreen screen;
    const uint32_t openBefore = g_PauseManager.openMask;
    const auto hookBefore = g_PauseManager.hooks.movieTexture;
    g_PauseManager.hooks.movieTexture = [] { return uintptr_t{0x5000}; };
    screen.OnBeginDrawClip(nullptr, "lure", 0);
    EXPECT_EQ(screen.MapTexture(nullptr, 7), 7u);  // the gallery is closed
    g_PauseManager.openMask = 1u << CPauseManager::kGallery;
    screen.OnBeginDrawClip(nullptr, "other", 0);
    EXPECT_EQ(screen.MapTexture(nullptr, 7), 7u);
    screen.OnBeginDrawClip(nullptr, "LURE", 0);
    EXPECT_EQ(screen.MapTexture(nullptr, 7), 0x5000u);
    EXPECT_EQ(screen.MapTexture(nullptr, 7), 7u);
    g_PauseManager.hooks.movieTexture = [] { return uintptr_t{0}; };
    screen.OnBeginDrawClip(nullptr, "lure", 0);
    EXPECT_EQ(screen.MapTexture(nullptr, 7), 7u);
    g_PauseManager.openMask = openBefore;
    g_PauseManager.hooks.movieTexture = hookBefore;
}

}  // namespace
