#include "game/core/frame/game_flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/core/config/ini_file.h"
#include "game/core/frame/movie_player.h"
#include "game/core/progress/options.h"
#include "tests/game/core/engine_fixture.h"
#include "tests/game/core/progress/progress_fixture.h"
#include "tests/support/test_support.h"

namespace zorva::test {
namespace {

// Records what the flow plays; a movie plays until Finish.
class RecordingMoviePlayer final : public IMoviePlayer {
  public:
    bool Play(const char* name, uint32_t flags) override {
        played.push_back(std::string(name) + " " + std::to_string(flags));
        playing = startable;
        return startable;
    }
    void Stop() override {
        ++stops;
        playing = false;
    }
    bool IsPlayingOrQueued() const override { return playing; }
    bool IsSkipRequested() const override { return skip; }
    void Finish() { playing = false; }

    std::vector<std::string> played;
    bool playing = false;
    bool skip = false;
    bool startable = true;
    int stops = 0;
};

// A bank manager whose idleness and banks the test sets, and menus, scripts and audio that note what
// the flow asks of them.
class FakeFlowServices final : public IGameFlowServices {
  public:
    bool IsBankManagerIdle() override { return idle; }
    bool HasActiveBanks() override { return activeBanks > 0; }
    bool HasFreeBankSlot() override { return freeSlot; }
    void RequestBankLoad(const char* path) override { Note(std::string("load ") + path); }
    void UnloadRootBanks() override { Note("unload"); }
    void SetBankLoadingEnabled(bool enabled) override { Note(enabled ? "loading on" : "loading off"); }
    uint64_t BankProgress() override { return bankProgress; }
    uint64_t LoaderCpuMicros() override { return loaderCpuMicros; }
    void EndWithStuckBanks(uint32_t cpuSeconds) override { Note("end stuck " + std::to_string(cpuSeconds)); }
    void PrepareMainBankPath(const char* banksPath, const char* loadBank) override {
        Note(std::string("path '") + banksPath + "' " + loadBank);
    }
    void LoadLevelPathData() override { Note("path data"); }
    bool IsGameDataReady() override { return dataReady; }
    void RunScript(const char*, const char* text, uint32_t size) override {
        Note("script " + std::string(text, size));
    }
    void SwitchAudioToGamePlay() override { Note("audio play"); }
    void RebaseCinematicClocks() override {}
    void OpenMainMenuAtStart() override { Note("menu at start"); }
    void ShowMainMenu() override { Note("menu"); }
    void ShowEndOfEpisodePopup() override { Note("popup"); }
    void ResetHudAndInventoryMenu(bool clearSelection) override {
        Note(clearSelection ? "hud reset, selection cleared" : "hud reset");
    }

    // The calls noted since the last Take.
    Calls Take() { return std::move(calls); }

    bool idle = true;
    int activeBanks = 0;
    bool freeSlot = true;
    bool dataReady = true;
    uint64_t bankProgress = 0;
    uint64_t loaderCpuMicros = 0;
    Calls calls;

  private:
    void Note(std::string call) { calls.push_back(std::move(call)); }
};

// The front end, two chapters of play and a checkpoint of the second.
class GameFlowTest : public EngineTest {
  protected:
    GameFlowTest() {
        g_GameConfig.System.SavegameSize = 1.0f / 64;
        g_GameConfig.System.OptionsSaveSize = 1.0f / 256;
        g_GameConfig.Flash.MaxUniqueTips = 8;
        chapter2.Adopt(checkpoint);
        world.tops = {&menu, &chapter1, &chapter2};
        world.all = {&menu, &chapter1, &chapter2, &checkpoint};
        world.defaultStart = &chapter1;
        SetMoviePlayer(&movies);
        SetGameFlowServices(&services);
        g_InterfaceWords = CInterfaceWords{};
        EXPECT_TRUE(Progress::Init());
    }
    ~GameFlowTest() override {
        Progress::Term();
        g_ProgressState = CProgressState{};
        g_Options = COptions{};
        Options::ApplyLanguage();
        g_InterfaceWords = CInterfaceWords{};
        SetGameFlowServices(nullptr);
        SetMoviePlayer(nullptr);
        g_ConfigIni.Close();
    }

    // The flow's state after each of a number of updates.
    static std::vector<uint32_t> StatesOverUpdates(int updates) {
        std::vector<uint32_t> states;
        for (int i = 0; i < updates; ++i) {
            g_GameFlow.Update();
            states.push_back(g_GameFlow.state);
        }
        return states;
    }

    // Loading done at the chapter: the flow in game play, the chapter current and committed.
    void PlayAt(FakeCheckpoint& chapter) {
        std::strcpy(g_GameConfig.Banks.StartChapter, chapter.name.c_str());
        StartBootSequence();
        StatesOverUpdates(CGameFlow::kIdleFramesToStart);
        ASSERT_EQ(g_GameFlow.state, CGameFlow::kGamePlay);
        ASSERT_EQ(Progress::CurrentCheckpoint(), &chapter);
        g_GameFlow.fade = CFlowFadeState{};
        services.Take();
        movies.played.clear();
    }

    FakeWorld world;
    FakeCheckpoint menu{1, "MainMenu", ICheckpoint::kUncountedB};
    FakeCheckpoint chapter1{10, "Chapter1"};
    FakeCheckpoint chapter2{20, "Chapter2"};
    FakeCheckpoint checkpoint{21, "C2a"};
    RecordingMoviePlayer movies;
    FakeFlowServices services;
};

// ---- Start and loading -------------------------------------------------------------------------------

// At the main menu: the boot movies, the main bank, four idle frames, then the front end at the
// front-end chapter, paused until the menus resume it.
TEST_F(GameFlowTest, MainMenuStartPlaysTheBootMoviesLoadsAndOpensTheMenu) {
    std::strcpy(g_GameConfig.Banks.StartChapter, "mainMENU");
    StartBootSequence();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kStart);
    EXPECT_EQ(StatesOverUpdates(2), (std::vector<uint32_t>{0, 0}));  // the boot movies still play
    EXPECT_TRUE(services.calls.empty());
    movies.Finish();
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(services.Take(), (Calls{"path '' zorva.bnk", "load zorva.bnk"}));
    EXPECT_EQ(g_InterfaceWords.ScreenState(), CGameFlow::kScreenLoading);
    EXPECT_EQ(StatesOverUpdates(4), (std::vector<uint32_t>{1, 1, 1, 3}));
    EXPECT_EQ(Progress::CurrentCheckpoint(), &menu);  // the chapter the configuration names
    // The main bank's data came first: the level's path data loaded, then the menu opened.
    EXPECT_EQ(services.Take(), (Calls{"path data", "menu at start"}));
    EXPECT_TRUE(g_GameFlow.paused);
    EXPECT_EQ(g_InterfaceWords.ScreenState(), CGameFlow::kScreenInGame);
    EXPECT_EQ(g_InterfaceWords.previousScreenState, CGameFlow::kScreenLoading);
    EXPECT_EQ(g_InterfaceWords.menuFadeMode, CGameFlow::kMenuFadeModeStart);
    EXPECT_EQ(g_GameFlow.fade.mode, CFlowFadeState::kFadingOut);
}

TEST_F(GameFlowTest, OtherChapterOrDisplayChangeLoadsAtOnce) {
    struct Case {
        const char* chapter;
        int32_t resolutionChanged;
        uint32_t playState;
        Calls calls;
    };
    // The main bank's data is ready at once: the AI world loads the level's path data first.
    const Case cases[] = {{"Chapter1", 0, CGameFlow::kGamePlay, {"path data", "audio play"}},
                          {"MainMenu", 1, CGameFlow::kFrontEnd, {"path data", "menu at start"}}};
    for (const Case& c : cases) {
        g_GameFlow = CGameFlow{};
        std::strcpy(g_GameConfig.Banks.StartChapter, c.chapter);
        g_GameConfig.Video.ResolutionHasChanged = c.resolutionChanged;
        StartBootSequence();
        EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading) << c.chapter;
        EXPECT_TRUE(movies.played.empty()) << c.chapter;
        EXPECT_EQ(g_GameFlow.fade.mode, CFlowFadeState::kFadingIn) << c.chapter;
        services.Take();
        EXPECT_EQ(StatesOverUpdates(4), (std::vector<uint32_t>{1, 1, 1, c.playState})) << c.chapter;
        EXPECT_EQ(services.Take(), c.calls) << c.chapter;
        EXPECT_EQ(g_GameFlow.IsRunning(), c.playState == CGameFlow::kGamePlay) << c.chapter;
    }
}

TEST_F(GameFlowTest, BootMoviesFromConfIniOrBuiltIn) {
    std::strcpy(g_GameConfig.Banks.StartChapter, "MainMenu");
    StartBootSequence();
    EXPECT_EQ(movies.played, (std::vector<std::string>{"dovra.bik 15", "olvo.bik 15", "credits0.bik 15"}));

    static const char kConf[] =
        "[Movies]\r\nBootMovie = \"intro1.bik\"\r\nTeaser = \"t.bik\"\r\nBootMovie = \"intro2.bik\"\r\n";
    g_ConfigIni.LoadFromMemory(kConf, sizeof(kConf) - 1);
    movies.played.clear();
    g_GameFlow = CGameFlow{};
    StartBootSequence();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kStart);
    EXPECT_EQ(movies.played, (std::vector<std::string>{"INTRO1.BIK 15", "INTRO2.BIK 15"}));
}

TEST_F(GameFlowTest, LoadingWaitsForFourIdleFramesInARow) {
    std::strcpy(g_GameConfig.Banks.StartChapter, "Chapter1");
    StartBootSequence();
    services.idle = false;
    EXPECT_EQ(StatesOverUpdates(2), (std::vector<uint32_t>{1, 1}));
    services.idle = true;
    EXPECT_EQ(StatesOverUpdates(3), (std::vector<uint32_t>{1, 1, 1}));
    services.idle = false;
    g_GameFlow.Update();
    services.idle = true;
    EXPECT_EQ(StatesOverUpdates(4), (std::vector<uint32_t>{1, 1, 1, 6}));
}

// The scripts run from the game root's files: the main bank's once its data is ready, the initial
// loading's after four idle frames, and then four idle frames more before the game starts.
TEST_F(GameFlowTest, StartUpScriptsRunAndDelayTheStart) {
    TempDir dir;
    std::string first = dir.Write("first.lua", "a = 1");
    std::string second = dir.Write("second.lua", "b = 2");
    std::string conf = "[Scripts]\nExecuteScriptAfterMainBank = \"" + first +
                       "\"\nExecuteScriptAfterInitialLoading = \"" + dir / "missing.lua" +
                       "\"\nExecuteScriptAfterInitialLoading = \"" + second + "\"\n";
    g_ConfigIni.LoadFromMemory(conf.c_str(), uint32_t(conf.size()));
    std::strcpy(g_GameConfig.Banks.StartChapter, "Chapter1");
    services.dataReady = false;
    StartBootSequence();
    services.Take();
    g_GameFlow.Update();
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(Progress::CurrentCheckpoint(), nullptr);
    services.dataReady = true;
    g_GameFlow.Update();
    // The path data loads once the main bank's data is ready, before its scripts run.
    EXPECT_EQ(services.Take(), (Calls{"path data", "script a = 1"}));
    EXPECT_EQ(Progress::CurrentCheckpoint(), &chapter1);
    // Idle since the first update: the fourth idle frame runs the second list, the unreadable file
    // skipped.
    EXPECT_EQ(StatesOverUpdates(2), (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(services.Take(), Calls{"script b = 2"});
    EXPECT_EQ(g_GameFlow.idleFrames, 0);
    EXPECT_EQ(StatesOverUpdates(4), (std::vector<uint32_t>{1, 1, 1, 6}));
    EXPECT_EQ(services.Take(), Calls{"audio play"});
}

// ---- Quitting -----------------------------------------------------------------------------------------

TEST_F(GameFlowTest, QuitUnloadsThenExitsOnceNoBankIsActive) {
    RecordingManager manager(20, calls_);
    PlayAt(chapter1);
    calls_.clear();
    services.activeBanks = 2;
    g_GameFlow.RequestQuit();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);
    EXPECT_TRUE(g_GameFlow.quitRequested);
    EXPECT_FALSE(g_GameFlow.IsRunning());
    EXPECT_EQ(services.Take(), Calls{"unload"});
    EXPECT_EQ(calls_, Calls{"quit 20"});
    EXPECT_EQ(StatesOverUpdates(2), (std::vector<uint32_t>{7, 7}));
    services.activeBanks = 0;
    EXPECT_EQ(StatesOverUpdates(2), (std::vector<uint32_t>{8, 8}));
    EXPECT_EQ(calls_, Calls{"quit 20"});  // the engine dropped the game once
}

// A slow unload is waited for however long it takes, as long as the banks keep moving: no timer lets the
// engine be freed under them.
TEST_F(GameFlowTest, AQuitWaitsForBanksThatMoveOnHoweverLongItTakes) {
    RecordingManager manager(20, calls_);
    PlayAt(chapter1);
    services.activeBanks = 1;
    g_GameFlow.RequestQuit();
    services.Take();
    for (int frame = 0; frame < 100; ++frame) {
        services.bankProgress = static_cast<uint64_t>(frame / 2);           // a step every other frame
        services.loaderCpuMicros += CGameFlow::kStuckLoaderCpuMicros / 10;  // a slow loader
        g_GameFlow.Update();
        ASSERT_EQ(g_GameFlow.state, CGameFlow::kUnloading) << frame;
    }
    EXPECT_TRUE(services.Take().empty());
    services.activeBanks = 0;
    EXPECT_EQ(StatesOverUpdates(1), (std::vector<uint32_t>{8}));
}

// A bank that makes no step for 30 s of the loader's own processor time is stuck: the process ends where
// it stands, once, and only then. Time the loader spends off the processor does not count.
TEST_F(GameFlowTest, ABankQuitEndsTheProcessOnlyAfterThirtySecondsOfLoaderTimeWithoutAStep) {
    RecordingManager manager(20, calls_);
    PlayAt(chapter1);
    services.activeBanks = 1;
    services.bankProgress = 7;
    services.loaderCpuMicros = 1000;
    g_GameFlow.RequestQuit();
    services.Take();
    g_GameFlow.Update();  // the watch starts here
    services.loaderCpuMicros += CGameFlow::kStuckLoaderCpuMicros - 1;
    g_GameFlow.Update();
    EXPECT_TRUE(services.Take().empty());
    // A step restarts the count.
    services.bankProgress = 8;
    g_GameFlow.Update();
    services.loaderCpuMicros += CGameFlow::kStuckLoaderCpuMicros - 1;
    g_GameFlow.Update();
    EXPECT_TRUE(services.Take().empty());
    services.loaderCpuMicros += 1;
    g_GameFlow.Update();
    EXPECT_EQ(services.Take(), Calls{"end stuck 30"});
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);  // nothing freed on the way
}

// The watch starts at the quit, whatever the loader's processor time was before: a game that has played
// for minutes is not taken for stuck at its first unloading frame.
TEST_F(GameFlowTest, TheStuckWatchStartsAtTheQuitNotAtTheStartOfTheGame) {
    RecordingManager manager(20, calls_);
    PlayAt(chapter1);
    services.activeBanks = 1;
    services.loaderCpuMicros = 10 * CGameFlow::kStuckLoaderCpuMicros;
    g_GameFlow.RequestQuit();
    services.Take();
    g_GameFlow.Update();
    g_GameFlow.Update();
    EXPECT_TRUE(services.Take().empty());
}

// Unloading for a reload (no quit) waits for the banks without a watch of its own: it never ends the game.
TEST_F(GameFlowTest, UnloadingWithoutAQuitNeverEndsTheProcess) {
    RecordingManager manager(20, calls_);
    PlayAt(chapter1);
    services.activeBanks = 1;
    g_GameFlow.SetState(CGameFlow::kUnloading);
    services.Take();
    for (int frame = 0; frame < 5; ++frame) {
        services.loaderCpuMicros += CGameFlow::kStuckLoaderCpuMicros;
        g_GameFlow.Update();
    }
    EXPECT_TRUE(services.Take().empty());
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);
}

TEST_F(GameFlowTest, QuitRequestsInUnloadingAndExit) {
    RecordingManager manager(20, calls_);
    g_GameFlow.state = CGameFlow::kExit;
    g_GameFlow.RequestQuit();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kExit);
    EXPECT_FALSE(g_GameFlow.quitRequested);

    g_GameFlow.state = CGameFlow::kUnloading;
    g_GameFlow.RequestQuit();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);
    EXPECT_TRUE(g_GameFlow.quitRequested);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(services.calls.empty());

    // Unloading without a quit request starts loading again.
    g_GameFlow.quitRequested = false;
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    // The state was set by hand: game time stops only as the flow enters loading.
    EXPECT_EQ(calls_, (Calls{"quit 20", "frozen 20"}));
}

TEST_F(GameFlowTest, RunningOnlyInFrontEndAndGamePlayWhenNotPaused) {
    for (uint32_t state = CGameFlow::kStart; state <= CGameFlow::kExit; ++state)
        for (bool paused : {false, true}) {
            g_GameFlow.state = state;
            g_GameFlow.paused = paused;
            bool expected = (state == CGameFlow::kFrontEnd || state == CGameFlow::kGamePlay) && !paused;
            EXPECT_EQ(g_GameFlow.IsRunning(), expected) << state << paused;
        }
}

// Game time stops while banks load, reload or unload and runs in every other state; a frame ticked while
// loading adds no game time.
TEST_F(GameFlowTest, GameTimeWaitsWhileBanksLoadOrUnload) {
    for (uint32_t from : {CGameFlow::kGamePlay, CGameFlow::kLoading})
        for (uint32_t state = CGameFlow::kStart; state <= CGameFlow::kExit; ++state) {
            g_GameFlow.state = from;
            g_Engine.SetTimeFreezeBits(CGameFlow::kLoadingTimeFreezeBit, from == CGameFlow::kLoading);
            g_GameFlow.SetState(state);
            const bool frozen = state == CGameFlow::kLoading || state == CGameFlow::kReloading ||
                                state == CGameFlow::kUnloading;
            EXPECT_EQ(g_FrameTimer.frozen, frozen) << from << " -> " << state;
            EXPECT_EQ((g_Engine.timeFreezeMask & CGameFlow::kLoadingTimeFreezeBit) != 0, frozen) << state;
        }
    g_GameFlow.state = CGameFlow::kGamePlay;
    g_GameFlow.SetState(CGameFlow::kLoading);
    const float before = g_FrameTimer.gameTime;
    g_FrameTimer.Tick();
    EXPECT_EQ(g_FrameTimer.gameTime, before);
    EXPECT_GT(g_FrameTimer.realFrameTime, 0.0f);
}

// The engine's quit returns the flow from game play to loading, and a full reset drops the request and
// the restart and fades to black at once.
TEST_F(GameFlowTest, EngineQuitReturnsToLoading) {
    Play();
    g_GameFlow.request = CGameFlow::kCreditsEnding;
    g_Engine.Quit(false);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kCreditsEnding);
    EXPECT_EQ(g_GameFlow.fade.mode, CFlowFadeState::kIdle);
    Play();
    world.AssignHandle(g_GameFlow.restartReference, &chapter1);
    g_Engine.Quit(true);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kNoRequest);
    EXPECT_EQ(g_GameFlow.restartReference.value, nullptr);
    EXPECT_EQ(g_GameFlow.fade.mode, CFlowFadeState::kFadingIn);
    EXPECT_EQ(g_GameFlow.fade.Update(0.0f), 1.0f);
    EXPECT_EQ(services.Take(), Calls{"loading on"});
    // Not while a checkpoint transition is pending.
    Play();
    g_GameFlow.request = CGameFlow::kTransitionDone;
    g_GameFlow.ReturnToLoading();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kGamePlay);
}

// ---- Language change --------------------------------------------------------------------------------

// A new spoken language after the main bank's scripts ran: the banks are unloaded (state 2), the kept
// checkpoint is remembered, the main bank loads again and the game restores at that checkpoint.
TEST_F(GameFlowTest, ANewSpokenLanguageReloadsTheMainBankAndRestoresTheCheckpoint) {
    RecordingManager manager(20, calls_);
    PlayAt(chapter2);
    Progress::ReachCheckpoint(&checkpoint, false, false);
    Progress::Commit();
    world.calls.clear();
    calls_.clear();

    g_Options.language.spoken = 3;
    Options::ApplyLanguage();
    services.activeBanks = 1;
    g_Engine.Quit(false);  // the menus leave the game
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kReloading);
    EXPECT_EQ(g_GameFlow.loadedSpokenLanguage, 3);
    EXPECT_EQ(g_InterfaceWords.ScreenState(), CGameFlow::kScreenLoading);
    EXPECT_EQ(services.Take(), Calls{"unload"});
    EXPECT_EQ(calls_, (Calls{"frozen 20", "quit 20", "quit 20"}));
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.requestedCheckpointId, 21u);
    EXPECT_TRUE(services.calls.empty());

    services.activeBanks = 0;
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(services.Take(), Calls{"load zorva.bnk"});
    // The main bank is back: the requested checkpoint is found and restored from the checkpoint stream.
    calls_.clear();
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.requestedCheckpointId, 0u);
    EXPECT_EQ(g_GameFlow.restartReference.value, nullptr);
    EXPECT_EQ(Progress::CurrentCheckpoint(), &chapter2);  // the checkpoint's top-level owner
    EXPECT_EQ(world.calls, (Calls{"checkpoint 1", "hero at C2a"}));
    EXPECT_EQ(calls_, Calls{"quit 20"});
}

TEST_F(GameFlowTest, ALanguageChosenBeforeTheScriptsRanLoadsOnlyOnce) {
    g_Options.language.spoken = 2;
    Options::ApplyLanguage();
    g_GameFlow.SetState(CGameFlow::kLoading);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(g_GameFlow.loadedSpokenLanguage, 2);
    // Marked by the menus as changing, after the scripts ran: no reload yet.
    g_GameFlow.state = CGameFlow::kGamePlay;
    g_GameFlow.mainBankScriptsRun = true;
    g_InterfaceWords.languageChanged = true;
    g_Options.language.spoken = 4;
    Options::ApplyLanguage();
    g_GameFlow.SetState(CGameFlow::kLoading);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(g_GameFlow.loadedSpokenLanguage, 2);
}

// ---- Restart at the last checkpoint -------------------------------------------------------------------

TEST_F(GameFlowTest, RestartWaitsForTheFadeThenRestoresTheLastCheckpoint) {
    RecordingManager manager(20, calls_);
    PlayAt(chapter2);
    Progress::ReachCheckpoint(&checkpoint, false, false);
    Progress::Commit();
    Progress::CountStatistic({3, -1}, false);  // after the checkpoint: not in the checkpoint stream's MSC
    world.calls.clear();
    calls_.clear();

    g_GameFlow.RequestRestart(0.5f);
    EXPECT_EQ(g_GameFlow.fade.mode, CFlowFadeState::kFadingIn);
    EXPECT_EQ(g_GameFlow.fade.rate, 2.0f);
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kRestart);
    EXPECT_EQ(g_GameFlow.fade.Update(0.25f), 0.5f);
    EXPECT_EQ(g_GameFlow.fade.Update(0.25f), 1.0f);
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kRestartResuming);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_EQ(calls_, (Calls{"frozen 20", "quit 20"}));
    EXPECT_EQ(Bytes(g_SaveStream), Bytes(g_CheckpointStream));
    EXPECT_EQ(world.calls, Calls{"hero at C2a"});
    EXPECT_EQ(g_ProgressState.statisticsSinceCheckpoint[3], 0);
    // Game play again ends the restart.
    EXPECT_EQ(StatesOverUpdates(3), (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kRestartResuming);
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kGamePlay);
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kNoRequest);
}

// A restart while the screen fades back in continues to black from the darkness reached.
TEST_F(GameFlowTest, RestartFadesFromWhereTheFadeIs) {
    CFlowFadeState& fade = g_GameFlow.fade;
    fade.StartOut(2.0f);
    EXPECT_EQ(fade.Update(0.5f), 0.75f);
    g_GameFlow.RequestRestart(1.0f);
    EXPECT_EQ(fade.mode, CFlowFadeState::kFadingIn);
    EXPECT_EQ(fade.Update(0.0f), 0.75f);
    EXPECT_EQ(fade.Update(0.25f), 1.0f);
    EXPECT_EQ(fade.mode, CFlowFadeState::kOn);
    // At once: to black on the next update; already black stays so.
    g_GameFlow.RequestRestart(0.0f);
    EXPECT_EQ(fade.mode, CFlowFadeState::kOn);
    fade = CFlowFadeState{};
    g_GameFlow.RequestRestart(-1.0f);
    EXPECT_EQ(fade.Update(0.0f), 1.0f);
}

TEST_F(GameFlowTest, FadesRunInAndOutOverTheirDuration) {
    CFlowFadeState fade;
    EXPECT_EQ(fade.Update(1.0f), 0.0f);
    fade.StartIn(2.0f);
    EXPECT_EQ(fade.Update(0.5f), 0.25f);
    EXPECT_EQ(fade.Update(1.0f), 0.75f);
    EXPECT_EQ(fade.Update(1.0f), 1.0f);
    EXPECT_EQ(fade.mode, CFlowFadeState::kOn);
    EXPECT_EQ(fade.Update(5.0f), 1.0f);
    fade.StartOut(1.0f);
    EXPECT_EQ(fade.Update(0.25f), 0.75f);
    EXPECT_EQ(fade.Update(1.0f), 0.0f);
    EXPECT_EQ(fade.mode, CFlowFadeState::kIdle);
    fade.StartOut(0.0f);
    EXPECT_EQ(fade.Update(0.0f), 0.0f);
}

// ---- End of an episode --------------------------------------------------------------------------------

// Leaving the last chapter: fade to black, the popup, the credits until the menus let them go, then the
// flow loads and plays again.
TEST_F(GameFlowTest, EndOfEpisodeShowsThePopupAndRollsTheCredits) {
    PlayAt(chapter1);
    g_GameFlow.OnCheckpointTransition(false);
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kTransitionDone);
    EXPECT_EQ(g_GameFlow.fade.rate, 0.5f);  // over [Flash] CheckpointFadeDuration
    EXPECT_EQ(services.Take(), Calls{"loading off"});
    g_GameFlow.OnCheckpointTransition(false);  // one transition at a time
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kTransitionDone);
    g_GameFlow.fade.Update(2.0f);
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kCredits);
    EXPECT_TRUE(g_GameFlow.paused);
    EXPECT_EQ(g_PauseRequest & CGameFlow::kFlowPauseBit, CGameFlow::kFlowPauseBit);
    EXPECT_EQ(g_InterfaceWords.ScreenState(), CGameFlow::kScreenEndOfEpisode);
    EXPECT_EQ(services.Take(), Calls{"popup"});
    g_GameFlow.Update();
    EXPECT_EQ(movies.played, std::vector<std::string>{"credits1.bik 12"});

    // The player answers the popup.
    g_GameFlow.AdvanceEndSequence();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kCreditsRolling);
    EXPECT_EQ(g_InterfaceWords.menuKeys[1], 0x80u);
    g_GameFlow.Update();
    EXPECT_EQ(movies.played.size(), 1u);  // the first still plays
    movies.Finish();
    g_GameFlow.Update();
    EXPECT_EQ(movies.played.back(), "credits2.bik 28");
    g_InterfaceWords.menuKeys[1] = 0;
    g_InterfaceWords.menusBusy = true;
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kCreditsRolling);
    g_InterfaceWords.menusBusy = false;
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kCreditsEnding);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kLoading);
    EXPECT_FALSE(movies.playing);
    EXPECT_EQ(g_PauseRequest & CGameFlow::kFlowPauseBit, 0u);
    EXPECT_EQ(services.Take(), Calls{"loading on"});
    EXPECT_EQ(StatesOverUpdates(4), (std::vector<uint32_t>{1, 1, 1, 6}));
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kNoRequest);
    EXPECT_FALSE(g_GameFlow.firstCreditsPlayed);
}

// From the front-end chapter, with the popup already answered: straight back to the front end once the
// menus show their end-of-episode screen.
TEST_F(GameFlowTest, EndOfEpisodeAtTheFrontEndGoesBackToLoading) {
    PlayAt(chapter1);
    Progress::ReachCheckpoint(&menu, false, false);
    g_InterfaceWords.endOfEpisode = true;
    g_GameFlow.OnCheckpointTransition(true);
    EXPECT_EQ(g_GameFlow.fade.rate, 0.0f);
    g_GameFlow.fade.Update(0.0f);
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kBackToFrontEnd);
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kBackToFrontEnd);
    g_InterfaceWords.SetScreenState(CGameFlow::kScreenEpisodeMenu);
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kNoRequest);
    EXPECT_TRUE(g_GameFlow.backFromEndOfEpisode);
    EXPECT_EQ(g_PauseRequest, 0u);
    EXPECT_EQ(g_GameFlow.fade.mode, CFlowFadeState::kFadingIn);
}

// A transition reported while the checkpoint's banks still load enters game play at once.
TEST_F(GameFlowTest, CheckpointTransitionWhileLoadingStartsPlay) {
    g_GameFlow.OnCheckpointTransition(false);
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kNoRequest);  // no current checkpoint
    Progress::ReachCheckpoint(&chapter1, true, false);
    g_GameFlow.SetState(CGameFlow::kLoading);
    g_GameFlow.OnCheckpointTransition(false);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kGamePlay);
    EXPECT_TRUE(g_GameFlow.IsRunning());
    EXPECT_EQ(g_InterfaceWords.ScreenState(), CGameFlow::kScreenInGame);
    EXPECT_EQ(g_GameFlow.request, CGameFlow::kTransitionDone);
    EXPECT_EQ(g_GameFlow.fade.rate, 0.0f);
}

// ---- Movies ------------------------------------------------------------------------------------------

// The recap holds the game paused until the movie ends or is skipped, then loads (or reloads when it was
// started from state 2, remembering the kept checkpoint).
TEST_F(GameFlowTest, RecapPlaysThenLoads) {
    Progress::ReachCheckpoint(&chapter2, false, false);
    struct Case {
        uint32_t from;
        bool skip;
        uint32_t after;
        uint64_t requested;
    };
    const Case cases[] = {{CGameFlow::kFrontEnd, false, CGameFlow::kLoading, 0},
                          {CGameFlow::kFrontEnd, true, CGameFlow::kLoading, 0},
                          {CGameFlow::kReloading, false, CGameFlow::kReloading, 20}};
    for (const Case& c : cases) {
        g_GameFlow = CGameFlow{};
        g_GameFlow.state = c.from;
        movies.played.clear();
        services.Take();
        g_GameFlow.PlayRecap(&checkpoint);  // named after its chapter
        EXPECT_EQ(movies.played, std::vector<std::string>{"Previously\\Chapter2.bik 47"});
        EXPECT_EQ(g_GameFlow.state, CGameFlow::kRecap);
        EXPECT_TRUE(g_GameFlow.paused);
        EXPECT_EQ(g_GameFlow.requestedCheckpointId, c.requested);
        EXPECT_EQ(services.Take(), Calls{"hud reset, selection cleared"});
        EXPECT_EQ(g_PauseRequest & CGameFlow::kFlowPauseBit, CGameFlow::kFlowPauseBit);
        g_GameFlow.Update();
        EXPECT_EQ(g_GameFlow.state, CGameFlow::kRecap);  // the movie still plays
        if (c.skip)
            movies.skip = true;
        else
            movies.Finish();
        g_GameFlow.Update();
        EXPECT_EQ(g_GameFlow.state, c.after);
        EXPECT_EQ(g_PauseRequest & CGameFlow::kFlowPauseBit, 0u);
        EXPECT_FALSE(g_GameFlow.reloadAfterRecap);
        EXPECT_EQ(g_GameFlow.fade.mode, CFlowFadeState::kFadingIn);
        movies.skip = false;
    }
}

TEST_F(GameFlowTest, MoviesThatCannotStartChangeNothing) {
    movies.startable = false;
    g_GameFlow.state = CGameFlow::kFrontEnd;
    g_GameFlow.PlayRecap(&chapter2);
    g_GameFlow.PlayRecap(nullptr);  // no chapter: no movie
    EXPECT_EQ(movies.played.size(), 1u);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEnd);
    EXPECT_FALSE(g_GameFlow.PlayTeaser());
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEnd);
    EXPECT_EQ(g_PauseRequest, 0u);
}

TEST_F(GameFlowTest, TeaserReturnsToTheFrontEndMenu) {
    g_GameFlow.state = CGameFlow::kFrontEnd;
    g_InterfaceWords.menuKeys[0] = 0x02;
    EXPECT_TRUE(g_GameFlow.PlayTeaser());
    EXPECT_EQ(movies.played, std::vector<std::string>{"teaser.bik 47"});
    EXPECT_EQ(movies.stops, 1);  // whatever played before is stopped
    EXPECT_EQ(g_InterfaceWords.menuKeys[2], 0x02u);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEndMovie);
    EXPECT_FALSE(g_GameFlow.IsRunning());
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEndMovie);
    movies.Finish();
    g_GameFlow.Update();
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kFrontEnd);
    EXPECT_EQ(services.Take(), Calls{"menu"});
}

TEST_F(GameFlowTest, ScreenStateKeepsItsTopBit) {
    g_InterfaceWords.screenState = 0x80000005u;
    g_InterfaceWords.screenChanged = true;
    g_InterfaceWords.SetScreenState(CGameFlow::kScreenInGame);
    EXPECT_EQ(g_InterfaceWords.screenState, 0x80000021u);
    EXPECT_EQ(g_InterfaceWords.previousScreenState, 5u);
    EXPECT_FALSE(g_InterfaceWords.screenChanged);
}

}  // namespace
}  // namespace zorva::test
