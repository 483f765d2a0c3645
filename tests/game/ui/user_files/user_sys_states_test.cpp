/*
 * Runs the user-files state machine frame by frame and checks the states it passes, the popup and
 * waiting texts, the files on disk and the calls it makes on the menus. A test typically picks a
 * state with SetState, steps the machine with Frame, and, when it rests in state 34 with a popup
 * open, replies through Answer, which moves the state at once. The fixture connects the machine to
 * a compiled movie, a recording menu service and a temporary data folder. Streams, options,
 * configuration and UI are globals, so SetUp prepares them and TearDown puts them back or releases
 * them; tests may change them freely in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/flash/player/player.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/objects/shared_records.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/user_files/user_files.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

namespace fs = std::filesystem;
using zorva::test::ReadBytes;
using zorva::test::ReadFile;
using zorva::test::TempDir;

constexpr uint64_t kPopup1Text = 0x5FA28171ED4E04F8ull;
constexpr uint64_t kPopup11Text = 0xF91FE579E1E0F544ull;
constexpr uint64_t kPopup16Text = 0x16E2970FB5D5B551ull;
constexpr uint64_t kCountdownText = CUserSysInterfaceBase::kCountdownText;

// Texts hands out a pointer into this string, so a test sets the format before the popup asks for
// it and leaves it alone while that pointer is in use.
std::string g_countdownFormat;

// The result points into a static buffer that the next call with an ordinary id overwrites. Two
// ids must not be compared through the raw pointers; TextOf takes a copy for that.
const char* Texts(uint64_t id) {
    if (id == kCountdownText) return g_countdownFormat.c_str();
    // Every other text id names itself, so the popup shows which text it was given.
    static std::string text;
    // Sixteen hex digits and the terminator need 17 bytes. The zero padding keeps leading zeros,
    // so 0x06109DACD5DB5A46 is shown as "06109DACD5DB5A46".
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%016llX", static_cast<unsigned long long>(id));
    text = buffer;
    return text.c_str();
}

std::string TextOf(uint64_t id) {
    return Texts(id);
}

// Seconds that one frame lasts for the machine. It is a global because the frameSeconds hook is a
// plain function pointer, which a lambda with captures could not fill. At 0 time stands still.
float g_frameSeconds = 0.0f;

// The pause manager as the machine sees it, recording what it is asked.
struct RecordingMenus : IUserSysServices {
    uint32_t OpenScreens() override { return screens; }
    CFlashMovie* MainMenuMovie() override { return movie; }
    void CloseAll() override { calls.push_back("CloseAll"); }
    void OnLeaveRequest() override { calls.push_back("OnLeaveRequest"); }
    void OnPauseRequest() override { calls.push_back("OnPauseRequest"); }
    void RequestScreen(int32_t screen) override {
        calls.push_back("RequestScreen " + std::to_string(screen));
    }
    void CloseScreen(int32_t screen) override { calls.push_back("CloseScreen " + std::to_string(screen)); }
    void StartNewGame() override { calls.push_back("StartNewGame"); }
    bool IsChapterMenuOpen() override { return false; }
    void RequestQuit() override { calls.push_back("RequestQuit"); }
    // Animations go to a list of their own, so tests can compare the calls list exactly without
    // these entries getting in between.
    void BeginLoadingAnim(int32_t owner) override { loadingAnims.push_back(owner); }
    void EndLoadingAnim(int32_t owner) override { loadingAnims.push_back(-owner); }
    bool IsLoadingAnimRunning() override { return false; }
    void ResetChapterStates() override { calls.push_back("ResetChapterStates"); }
    bool HasContinuableChapter() override { return true; }
    bool AreInputDevicesPresent() override { return true; }
    // Writes at most max entries and returns the number written, not the number bound. A caller
    // that gets back exactly max cannot tell whether bindings were left out.
    size_t BoundDevices(const void** devices, int32_t* types, size_t max) override {
        size_t n = 0;
        for (const auto& [device, type] : bound)
            if (n < max) {
                devices[n] = device;
                types[n++] = type;
            }
        return n;
    }
    // One device at a time can be unplugged. With the default null, any real device counts as
    // connected, while a null pointer would compare equal and count as disconnected.
    bool IsDeviceConnected(const void* device) override { return device != unplugged; }

    uint32_t screens = 0;
    CFlashMovie* movie = nullptr;
    std::vector<std::pair<const void*, int32_t>> bound;
    const void* unplugged = nullptr;
    std::vector<std::string> calls;
    std::vector<int32_t> loadingAnims;  // begun: the owner, ended: minus the owner
};

// Stands in for starting a second copy of the program and quitting this one. The hooks receive
// static functions without an object, so the record is static too and outlives a test; SetUp
// clears it.
struct Restarts {
    static inline std::vector<std::string> args;
    static inline int quits = 0;
    static bool StartCopy(const char* const* a, size_t n) {
        // Copies the arguments into strings, so the record does not depend on how long the
        // caller's array lives.
        args.assign(a, a + n);
        return true;
    }
    static void Quit() { ++quits; }
};

// Points XDG_DATA_HOME at another folder for the life of the object. The optional keeps a variable
// that was unset apart from one that was set but empty, so the destructor can restore either case.
class ScopedDataHome {
  public:
    explicit ScopedDataHome(const std::string& value) {
        // The old value has to be copied before setenv, because the pointer from getenv may no
        // longer hold it afterwards.
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        setenv("XDG_DATA_HOME", value.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (old_)
            setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

  private:
    std::optional<std::string> old_;
};

// The machine on the demo's General movie (which also stands for the main menu movie), the streams of the
// default configuration and a temporary user folder.
class UserSysStatesTest : public ::testing::Test {
  protected:
    // A failed ASSERT here ends SetUp, and the test body is then skipped. The configuration and
    // options are copied before anything can change them, since TearDown writes those copies back.
    void SetUp() override {
        ASSERT_TRUE(g_SaveStream.Create(ConfigMiBToBytes(2.0f)));
        ASSERT_TRUE(g_CheckpointStream.Create(ConfigMiBToBytes(2.0f)));
        ASSERT_TRUE(g_OptionsStream.Create(ConfigMiBToBytes(0.1f)));
        config_ = g_GameConfig;
        options_ = g_Options;

        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile(dir + "/general.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        CFlashMovieSource movieSource;
        // The source points into compiled_, which is a fixture member and therefore still exists
        // when TearDown destroys the movie.
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        movie_ = g_FlashManager.CreateMovie("General", nullptr, movieSource, false);
        ASSERT_NE(movie_, nullptr);
        flash::Player::Update(movie_->player, 0, 0.05f, 0.05f);
        g_GeneralUi.movie = movie_;
        g_GeneralUi.hooks.text = Texts;
        g_GeneralUi.waitingState = CGeneralUi::kNotWaiting;
        savedFrameSeconds_ = g_FlashManager.hooks.frameSeconds;
        // Replaces the real frame time, so tests choose how far a countdown moves per frame. The
        // previous hook was saved just before and returns in TearDown.
        g_FlashManager.hooks.frameSeconds = [] { return g_frameSeconds; };
        g_frameSeconds = 0.0f;
        g_countdownFormat = "Keep this mode? %d s";

        menus.movie = movie_;
        // The services and both restart hooks are in place before the engine start is reported, so
        // nothing the machine does from then on reaches a real menu, process start or quit. Until
        // OnEngineStart the machine ignores its states.
        SetUserSysServices(&menus);
        machine.hooks.startCopy = &Restarts::StartCopy;
        machine.hooks.requestQuit = &Restarts::Quit;
        Restarts::args.clear();
        Restarts::quits = 0;
        machine.OnEngineStart();
        ASSERT_TRUE(machine.active);
    }
    void TearDown() override {
        // The popup is closed while the UI still has its movie. The movie pointer is cleared next
        // and the movie destroyed after that, so the UI is not left holding a destroyed movie.
        g_GeneralUi.CloseWarningPopup();
        g_GeneralUi.movie = nullptr;
        g_GeneralUi.hooks = {};
        g_GeneralUi.waitingState = CGeneralUi::kNotWaiting;
        g_FlashManager.hooks.frameSeconds = savedFrameSeconds_;
        g_FlashManager.modalInputLock = false;
        g_FlashManager.DestroyMovie(movie_);
        SetUserSysServices(nullptr);
        ClearGstRecordWrite();
        g_SaveStream.Release();
        g_CheckpointStream.Release();
        g_OptionsStream.Release();
        g_GameConfig = config_;
        g_Options = options_;
    }

    // One frame of the manager passes.
    void Frame() {
        // Both passes can move the state, so one frame may go through two changes. Starting in 9,
        // the frame ends in 25 and the 20 in between is not visible to the caller.
        machine.UpdatePass2();
        machine.UpdatePass3();
    }
    // Frames until the state differs from the given one (at most n), recording each state met.
    std::vector<uint32_t> RunStates(int frames) {
        // Runs the full number of frames, also after the state has changed. The list opens with
        // the state before the first frame and grows when a frame ends in a state other than the
        // last one listed, so resting in a state adds nothing, while coming back to it later does.
        std::vector<uint32_t> seen{machine.State()};
        for (int i = 0; i < frames; ++i) {
            Frame();
            // The General screen tells the end of a waiting animation.
            if (g_GeneralUi.waitingState != CGeneralUi::kNotWaiting) g_GeneralUi.OnWaitingEnded();
            if (machine.State() != seen.back()) seen.push_back(machine.State());
        }
        return seen;
    }
    void Answer(uint32_t result) {
        // The result has to be set before the popup ends, because ending it is what delivers the
        // answer. The machine's state has already moved when this returns, so tests check it
        // without another frame.
        g_GeneralUi.SetPopupResult(result);  // "avva" / "avca"
        g_GeneralUi.EndWarningPopup();       // "geou"
    }
    std::string PopupText() const {
        char text[256] = {};
        // Reads the variable back from the movie, so the check covers what the player would see
        // and not just what was passed to the UI. The zeroed buffer gives an empty string if
        // nothing is written.
        flash::Player::GetVariableText(movie_->player, "/:m_AvertText", text, sizeof(text));
        return text;
    }
    std::string Text(const char* path) const {
        char text[256] = {};
        flash::Player::GetVariableText(movie_->player, path, text, sizeof(text));
        return text;
    }
    int32_t Variable(const char* path) const { return flash::Player::GetVariableInt(movie_->player, path); }
    std::string File(const char* name) const { return (folder / name).string(); }
    // Returns the file's five numbers: active width and height, the changed flag, then previous
    // width and height. The check is an EXPECT because a gtest ASSERT cannot be used in a function
    // that returns a value.
    std::vector<int32_t> ResolutionFile() {
        int32_t v[5] = {};
        EXPECT_TRUE(machine.ReadResolution(v[0], v[1], v[2], v[3], v[4]));
        return std::vector<int32_t>(v, v + 5);
    }

    // The order of these members matters. The folder exists before env points the environment at
    // it, and env is set before the machine is built. Destruction runs backwards, so the machine
    // goes before the menus it may call, and the variable is restored before the folder is
    // removed.
    TempDir dataHome;
    ScopedDataHome env{dataHome.Path().string()};
    fs::path folder = dataHome.Path() / "Dovra" / "VEXO";
    RecordingMenus menus;
    CUserSysInterface machine;
    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movie_ = nullptr;
    float (*savedFrameSeconds_)() = nullptr;
    CGameConfig config_;
    COptions options_;
};

TEST_F(UserSysStatesTest, ANewGameOverASaveAsksFirstThenSavesTheFreshProgress) {
    // State 2 asks its question when a save file exists; without one it goes to state 12 and
    // offers to save instead.
    ASSERT_EQ(machine.SaveFiles(2), CUserSysInterface::kSaved);
    // Progress the player would lose: the question comes first.
    g_SaveStream.BeginChunk(ChunkTag("MRK"), 1, true);
    // The MRK chunk marks the old progress. Finding it again after the save would mean that the
    // old game's stream had been written instead of a fresh one.
    g_SaveStream.WriteWord(7);
    g_SaveStream.EndChunk();
    ASSERT_TRUE(CopySaveStreamToContext());
    g_ProgressState.playTime = 125.0f;
    g_ProgressState.burnedRoots = 0x6;
    machine.SetState(2);
    Frame();
    EXPECT_EQ(machine.State(), 34u);
    EXPECT_TRUE(g_GeneralUi.IsPopupOpen());
    EXPECT_EQ(PopupText(), TextOf(kPopup1Text));
    EXPECT_EQ(Variable("/:IsAvertCancel"), 1);  // type 3: both answers
    Answer(CGeneralUi::kValid);
    EXPECT_EQ(machine.GetSaveMode(), 2);
    EXPECT_EQ(machine.State(), 9u);
    EXPECT_EQ(menus.calls, std::vector<std::string>{"ResetChapterStates"});
    // The progress of the game being left is forgotten with the chapters' states.
    EXPECT_EQ(g_ProgressState.playTime, 0.0f);
    EXPECT_EQ(g_ProgressState.burnedRoots, 0u);
    // Each frame runs a base state and then a derived one: 9 → 20 → 25, 25 → 26 → 35.
    EXPECT_EQ(RunStates(6), (std::vector<uint32_t>{9, 25, 35}));
    EXPECT_EQ(machine.GetSaveResult(), CUserSysInterface::kSaved);
    EXPECT_EQ(machine.GetSaveMode(), 0);
    EXPECT_FALSE(machine.created);
    // The file holds the new game's progress: the marked chunk is gone.
    const std::vector<unsigned char> save = ReadBytes(File("save.vexo"));
    // The file is four leading bytes followed by the whole stream, so its size depends on the
    // stream's capacity and not on how much progress is stored.
    ASSERT_EQ(save.size(), 4 + g_SaveStream.SizeBytes());
    EXPECT_TRUE(std::equal(save.begin() + 4, save.end(), g_SaveStream.Begin()));
    EXPECT_EQ(g_SaveStream.FindChunk(nullptr, ChunkTag("MRK"), g_SaveStream.Root()), nullptr);
    EXPECT_EQ(menus.calls.back(), "OnLeaveRequest");
}

TEST_F(UserSysStatesTest, ANewGameJustCreatedStartsWithoutAQuestion) {
    ASSERT_EQ(machine.SaveFiles(2), CUserSysInterface::kSaved);
    machine.created = true;
    // No frame runs between these two calls, so state 5 does not get to open its own question.
    machine.SetState(5);
    machine.SetState(2);
    Frame();
    EXPECT_EQ(machine.State(), 19u);
    EXPECT_EQ(machine.PreviousState(), 2u);
    EXPECT_FALSE(g_GeneralUi.IsPopupOpen());
    Frame();
    EXPECT_EQ(machine.State(), 35u);
    EXPECT_EQ(menus.calls, std::vector<std::string>{"StartNewGame"});
    // Without a save file the offer to save comes instead of the question.
    machine.created = false;
    fs::remove(File("save.vexo"));
    machine.SetState(2);
    Frame();
    EXPECT_EQ(machine.State(), 12u);
    Frame();
    EXPECT_EQ(machine.State(), 34u);
    EXPECT_EQ(PopupText(), TextOf(0x5FA2817CED4E04F8ull));
}

TEST_F(UserSysStatesTest, EachSaveModeShowsItsWaitingTextsAndWritesItsFiles) {
    // Each row gives a mode, the text while saving, the text afterwards, and whether the mode sets
    // created and writes the save file. Mode 3 writes the options file alone, while modes 1 and 2
    // write both.
    const struct {
        int32_t mode;
        uint64_t bigText, doneText;
        bool created, saveFile;
    } cases[] = {{1, 0x239E0F9B2C00CEDDull, 0x239E0E992C00CEDDull, true, true},
                 {2, 0x239E0E9A2C00CEDDull, 0x239E0E992C00CEDDull, false, true},
                 {3, 0x239E0F9A2C00CEDDull, 0x239E0F9C2C00CEDDull, false, false}};
    for (const auto& c : cases) {
        // Starting without the folder means that any file found later was written by this row's
        // mode, not left over from the row before.
        fs::remove_all(folder);
        menus.loadingAnims.clear();
        machine.SetSaveMode(c.mode);
        machine.SetState(9);
        Frame();  // 9 → 20 → 25
        EXPECT_EQ(machine.State(), 25u) << c.mode;
        EXPECT_EQ(g_GeneralUi.waitingState, CGeneralUi::kBigWaiting) << c.mode;
        EXPECT_EQ(Text("/:msg_loading"), TextOf(c.bigText)) << c.mode;
        EXPECT_EQ(machine.created, c.created) << c.mode;
        EXPECT_EQ(menus.loadingAnims, std::vector<int32_t>{2}) << c.mode;
        EXPECT_EQ(fs::exists(File("save.vexo")), c.saveFile) << c.mode;
        EXPECT_TRUE(fs::exists(File("prefs.vexo"))) << c.mode;
        Frame();  // the big waiting is told to end, and is waited for
        EXPECT_EQ(machine.State(), 25u);
        EXPECT_EQ(g_GeneralUi.waitingState, CGeneralUi::kWaitingEnds);
        g_GeneralUi.OnWaitingEnded();
        Frame();  // 25 → 26 → 35
        EXPECT_EQ(machine.State(), 35u) << c.mode;
        EXPECT_EQ(g_GeneralUi.waitingState, CGeneralUi::kWaiting1) << c.mode;
        EXPECT_EQ(Text("/:msg_loading"), TextOf(c.doneText)) << c.mode;
        g_GeneralUi.OnWaitingEnded();
    }
    // A save that fails says so for 2 s.
    fs::remove_all(folder.parent_path());
    std::ofstream(folder.parent_path().string()).put('x');  // no folder can be made
    machine.SetSaveMode(2);
    machine.SetState(9);
    Frame();
    // The waiting is ended by hand before the second frame, so that frame does not have to ask for
    // its end and goes straight on to the result.
    g_GeneralUi.OnWaitingEnded();
    Frame();
    EXPECT_EQ(machine.GetSaveResult(), CUserSysInterface::kSaveFailed);
    EXPECT_EQ(g_GeneralUi.waitingState, CGeneralUi::kWaiting3);
    EXPECT_EQ(Text("/:msg_loading"), TextOf(0x239E0E982C00CEDDull));
}

// A save from the in-game menu: options changed since they were last stored reach the options file the save
// writes, and once the result has shown the menu is told to come back from its popup (the pause manager
// plays its return from the warning) and its flags are refreshed.
TEST_F(UserSysStatesTest, ASaveInPlayStoresTheChangedOptionsAndReturnsTheMenuFromItsPopup) {
    menus.screens = IUserSysServices::kInGameMenu;
    // The stream holds 0.25 while the live option is 0.75 with a write pending. The save has to
    // bring the stream up to date first, or the file would receive the old 0.25.
    g_Options.gameplay.level = 0.25f;
    Options::Write(g_OptionsStream);
    g_Options.gameplay.level = 0.75f;
    RequestGstRecordWrite();
    machine.SetSaveMode(2);
    machine.SetState(9);
    Frame();  // 9 → 20 → 25: the files are written
    EXPECT_FALSE(IsGstRecordWritePending());
    Frame();  // the big waiting is told to end, and is waited for: the menu stays behind its popup
    EXPECT_TRUE(menus.calls.empty());
    g_GeneralUi.OnWaitingEnded();
    Frame();  // 25 → 26 → 35
    EXPECT_EQ(machine.State(), 35u);
    EXPECT_EQ(menus.calls, std::vector<std::string>{"OnLeaveRequest"});
    // The options file holds the changed value: read back into a fresh stream and applied.
    g_Options.gameplay.level = 0.0f;
    g_OptionsStream.Clear();
    EXPECT_EQ(machine.LoadFiles(2), CUserSysInterface::kLoaded);
    ASSERT_TRUE(ApplyOptionsFromStream());
    EXPECT_FLOAT_EQ(g_Options.gameplay.level, 0.75f);
}

// Each row sets a state, answers its question and names the state and menu calls that follow. For
// example, state 8 answered with valid goes to 30 and calls OnPauseRequest, while cancel goes to
// 35 and calls OnLeaveRequest. The rows with kNoAnswer leave the machine in 34.
TEST_F(UserSysStatesTest, TheQuestionsOfTheMenusLeadWhereTheirAnswersSay) {
    const struct {
        uint32_t state, answer, next;
        std::vector<std::string> calls;
    } cases[] = {
        {5, CGeneralUi::kValid, 10, {}},
        {5, CGeneralUi::kCancel, 35, {"OnLeaveRequest"}},
        {5, CGeneralUi::kNoAnswer, 34, {}},
        {6, CGeneralUi::kValid, 30, {}},
        {6, CGeneralUi::kCancel, 30, {}},
        {6, CGeneralUi::kNoAnswer, 34, {}},
        {8, CGeneralUi::kValid, 30, {"OnPauseRequest"}},
        {8, CGeneralUi::kCancel, 35, {"OnLeaveRequest"}},
        {4, CGeneralUi::kValid, 9, {"OnLeaveRequest"}},
        {4, CGeneralUi::kCancel, 35, {"OnLeaveRequest"}},
        {4, CGeneralUi::kNoAnswer, 34, {"OnLeaveRequest"}},
        {17, CGeneralUi::kCancel, 35, {"OnLeaveRequest"}},
    };
    // State 4 needs an existing save file to ask its question, so one is written before the rows
    // run.
    ASSERT_EQ(machine.SaveFiles(2), CUserSysInterface::kSaved);
    for (const auto& c : cases) {
        // Cleared per row, so the comparison covers the calls from this question alone.
        menus.calls.clear();
        machine.SetState(c.state);
        Frame();
        ASSERT_EQ(machine.State(), 34u) << c.state;
        Answer(c.answer);
        EXPECT_EQ(machine.State(), c.next) << c.state << " " << c.answer;
        EXPECT_EQ(menus.calls, c.calls) << c.state << " " << c.answer;
    }
    // Without a save file a save is offered before anything is asked.
    fs::remove(File("save.vexo"));
    machine.SetState(4);
    Frame();  // 4 → 12 → 34
    EXPECT_EQ(machine.State(), 34u);
    EXPECT_EQ(PopupText(), TextOf(0x5FA2817CED4E04F8ull));
}

// A first start has nothing saved: nothing is damaged, nothing is asked or deleted, and the start-up flow
// ends at once with the default options. Out of the start-up flow the same load is a damaged one.
TEST_F(UserSysStatesTest, AFirstStartWithNoFilesEndsTheStartUpFlowWithoutAQuestion) {
    // This flag is what separates the two halves of the test. The load result is kLoadDamaged here
    // as well, but while the attract wait is open with no files present, the machine ends the flow
    // instead of asking.
    menus.screens = IUserSysServices::kAttractWait;
    machine.SetLoadMode(1);
    machine.SetState(10);
    // 10 → 21 → 27; 27 → 1 and, in the same frame, 1 → 35.
    EXPECT_EQ(RunStates(6), (std::vector<uint32_t>{10, 27, 35}));
    EXPECT_EQ(machine.GetLoadResult(), CUserSysInterface::kLoadDamaged);
    EXPECT_EQ(machine.GetLoadMode(), 0);
    EXPECT_FALSE(g_GeneralUi.IsPopupOpen());
    EXPECT_FALSE(fs::exists(folder));

    // The same load from the front end, still with no files, now ends in a question.
    menus.screens = IUserSysServices::kFrontEnd;
    machine.SetLoadMode(1);
    machine.SetState(10);
    RunStates(8);
    EXPECT_EQ(machine.State(), 34u);
    EXPECT_EQ(PopupText(), TextOf(kPopup16Text));
}

TEST_F(UserSysStatesTest, ADamagedSaveAtStartIsWrittenAgainFromAFreshStateNeverFromItsOwnBytes) {
    // A good options file and a save whose bytes are damaged.
    ASSERT_EQ(machine.SaveFiles(2), CUserSysInterface::kSaved);
    std::vector<unsigned char> save = ReadBytes(File("save.vexo"));
    // Flips one bit beyond the four leading bytes, so the file keeps its size but its contents no
    // longer match the stored checksum.
    save[100] ^= 0x40;
    std::ofstream(File("save.vexo"), std::ios::binary)
        .write(reinterpret_cast<const char*>(save.data()), std::streamsize(save.size()));
    menus.screens = IUserSysServices::kAttractWait;
    machine.SetLoadMode(1);
    machine.SetState(10);
    RunStates(6);
    ASSERT_EQ(machine.State(), 34u);
    EXPECT_TRUE(machine.saveDamaged);
    EXPECT_FALSE(machine.optionsDamaged);
    Answer(CGeneralUi::kValid);
    const std::vector<uint32_t> states = RunStates(12);
    // Deleted, then written again (mode 1): state 1 closes the attract wait and the machine is idle again.
    EXPECT_EQ(states, (std::vector<uint32_t>{11, 28, 9, 25, 1, 35}));
    EXPECT_NE(std::find(menus.calls.begin(), menus.calls.end(), "CloseScreen 4"), menus.calls.end());
    EXPECT_TRUE(machine.created);
    const std::vector<unsigned char> again = ReadBytes(File("save.vexo"));
    ASSERT_EQ(again.size(), save.size());
    // Flipping the same bit again gives the value from before the damage: a byte 0x12 became 0x52,
    // and 0x52 ^ 0x40 is 0x12. The file was therefore built from fresh state and not copied from
    // the damaged bytes.
    EXPECT_EQ(again[100], save[100] ^ 0x40);
    uint32_t crc = 0;
    std::vector<unsigned char> buffer(g_SaveStream.SizeBytes());
    // ReadDataFile returns the checksum stored in the file. Computing it again over the contents
    // shows that the rewritten file agrees with itself.
    ASSERT_TRUE(machine.ReadDataFile(buffer.data(), buffer.size(), crc, "save.vexo"));
    EXPECT_EQ(crc, UserFileCrc32(buffer.data(), buffer.size()));
}

TEST_F(UserSysStatesTest, TheDisplayModeCountdownRestartsInThePreviousModeAfterFifteenSeconds) {
    CGameConfig::SVideo& video = g_GameConfig.Video;
    video.ActiveResolutionWidth = 1024;
    video.ActiveResolutionHeight = 768;
    video.PrevResolutionWidth = 800;
    video.PrevResolutionHeight = 600;
    // The value 1 marks a new mode still to be confirmed. Together with resolutionRead it makes
    // state 0 go to 44, which opens the countdown question.
    video.ResolutionHasChanged = 1;
    machine.resolutionRead = true;
    // Adds "-mce" to the restart arguments checked below.
    machine.mediaCenter = true;
    machine.SetState(0);
    Frame();
    EXPECT_EQ(machine.State(), 44u);
    EXPECT_EQ(Variable("/:warning_start"), 1);
    Frame();
    EXPECT_EQ(machine.State(), 34u);
    EXPECT_EQ(PopupText(), "Keep this mode? %d s");  // the countdown replaces it from the next frame
    EXPECT_EQ(Variable("/:IsAvertCancel"), 1);
    // Set after the popup has opened, so the countdown starts from a full 15 s. Half a second is
    // exact in binary, so the sums below carry no rounding error.
    g_frameSeconds = 0.5f;
    std::vector<std::string> texts;
    // After the first frame 14.5 s remain, shown as 14; the second leaves 14.0, also 14; the third
    // leaves 13.5, shown as 13. The 29th leaves 0.5 s, shown as 0, and the 30th reaches the limit.
    for (int i = 0; i < 29; ++i) {
        Frame();
        if (texts.empty() || texts.back() != PopupText()) texts.push_back(PopupText());
    }
    // 14.5 s: one text per remaining whole second, 14 down to 0.
    ASSERT_EQ(texts.size(), 15u);
    EXPECT_EQ(texts.front(), "Keep this mode? 14 s");
    EXPECT_EQ(texts.back(), "Keep this mode? 0 s");
    EXPECT_EQ(machine.State(), 34u);
    EXPECT_TRUE(Restarts::args.empty());
    Frame();  // 15 s: 43, and in the same frame the restart
    EXPECT_EQ(machine.PreviousState(), 43u);
    EXPECT_EQ(machine.countdown, CUserSysInterfaceBase::kNoCountdown);
    EXPECT_EQ(machine.State(), 35u);
    // The previous mode becomes the active one and the flag becomes 2, the value that the start
    // screen reports through state 42.
    EXPECT_EQ(ResolutionFile(), (std::vector<int32_t>{800, 600, 2, 800, 600}));
    EXPECT_EQ(Restarts::args, (std::vector<std::string>{"-res", "-mce"}));
    EXPECT_TRUE(machine.restarting);
    EXPECT_EQ(Restarts::quits, 1);
}

TEST_F(UserSysStatesTest, AValidAnswerKeepsTheNewModeAndReturnsToTheStartScreen) {
    CGameConfig::SVideo& video = g_GameConfig.Video;
    video.ActiveResolutionWidth = 1024;
    video.ActiveResolutionHeight = 768;
    video.PrevResolutionWidth = 800;
    video.PrevResolutionHeight = 600;
    video.ResolutionHasChanged = 1;
    machine.resolutionRead = true;
    machine.SetState(0);
    Frame();
    Frame();
    ASSERT_EQ(machine.State(), 34u);
    // Some time passes before the answer, so the check on the countdown below shows that a running
    // one was stopped.
    g_frameSeconds = 3.2f;
    Frame();
    Answer(CGeneralUi::kValid);
    EXPECT_EQ(machine.State(), 0u);
    EXPECT_EQ(machine.countdown, CUserSysInterfaceBase::kNoCountdown);
    EXPECT_EQ(video.ResolutionHasChanged, 0);
    EXPECT_EQ(Variable("/:warning_start"), 0);
    // Keeping the mode also makes it the previous one and clears the flag, so the next frame in
    // state 0 has nothing to ask.
    EXPECT_EQ(ResolutionFile(), (std::vector<int32_t>{1024, 768, 0, 1024, 768}));
    Frame();
    EXPECT_EQ(machine.State(), 0u);  // nothing more to report
    EXPECT_TRUE(Restarts::args.empty());
}

TEST_F(UserSysStatesTest, AStoredModeThatWasNotKeptIsReportedAtTheStartScreen) {
    const struct {
        int32_t newResolution;
        uint32_t state;
        uint64_t text;
    } cases[] = {{2, 42, 0x4FD13B58A364E5CDull}, {3, 41, 0xB197BEAF1107D52Eull}};
    // Both rows check that the flag is cleared as soon as the report starts, so it appears once.
    // The previous resolution stays 800 by 600, since a report accepts no new mode.
    for (const auto& c : cases) {
        CGameConfig::SVideo& video = g_GameConfig.Video;
        video.ActiveResolutionWidth = 1024;
        video.ActiveResolutionHeight = 768;
        video.PrevResolutionWidth = 800;
        video.PrevResolutionHeight = 600;
        video.ResolutionHasChanged = c.newResolution;
        machine.resolutionRead = true;
        machine.SetState(0);
        Frame();
        EXPECT_EQ(machine.State(), c.state) << c.newResolution;
        EXPECT_EQ(video.ResolutionHasChanged, 0);
        EXPECT_EQ(ResolutionFile(), (std::vector<int32_t>{1024, 768, 0, 800, 600}));
        Frame();
        ASSERT_EQ(machine.State(), 34u);
        EXPECT_EQ(PopupText(), TextOf(c.text));
        Answer(CGeneralUi::kValid);
        EXPECT_EQ(machine.State(), 0u);
        EXPECT_EQ(Variable("/:warning_start"), 0);
    }
    // Without a read resolution file nothing is reported.
    g_GameConfig.Video.ResolutionHasChanged = 2;
    machine.resolutionRead = false;
    // The machine is still in state 0 from the last row, so a single frame is enough to show that
    // the flag alone does not trigger a report.
    Frame();
    EXPECT_EQ(machine.State(), 0u);
}

TEST_F(UserSysStatesTest, TheInputChecksAskWhenABoundDeviceIsMissing) {
    struct Absent : RecordingMenus {
        bool AreInputDevicesPresent() override { return present; }
        bool present = false;
    } absent;
    // This is a new object, so it needs the movie that SetUp gave to the fixture's own menus.
    absent.movie = movie_;
    int pad = 0;
    absent.bound = {{&pad, 3}};
    SetUserSysServices(&absent);
    for (uint32_t state : {37u, 38u}) {
        absent.present = false;
        absent.calls.clear();
        machine.SetState(state);
        Frame();
        ASSERT_EQ(machine.State(), 34u) << state;
        EXPECT_EQ(PopupText(), TextOf(0x41B952139EABD993ull));
        EXPECT_EQ(Variable("/:IsAvertCancel"), 0);
        Answer(CGeneralUi::kValid);
        EXPECT_EQ(machine.State(), 35u);
        EXPECT_EQ(absent.calls, std::vector<std::string>{"OnLeaveRequest"});
        // Present: the devices are recorded and the flow goes on.
        absent.present = true;
        // Emptied first, so finding the pad here afterwards proves that this pass recorded it.
        machine.devices[0] = nullptr;
        machine.SetState(state);
        Frame();
        EXPECT_EQ(machine.devices[0], &pad);
        // With the devices present, state 37 ends in idle, while 38 continues into the new game
        // flow at state 2.
        EXPECT_EQ(machine.State(), state == 37 ? 35u : 2u) << state;
    }
    // Quitting asks first and quits only on valid.
    machine.SetState(39);
    Frame();
    ASSERT_EQ(machine.State(), 34u);
    EXPECT_EQ(PopupText(), TextOf(0x06109DACD5DB5A46ull));
    // Cleared once for both answers, so the last check sees the cancel's OnLeaveRequest followed
    // by the two calls of the valid answer.
    absent.calls.clear();
    Answer(CGeneralUi::kCancel);
    EXPECT_EQ(absent.calls, std::vector<std::string>{"OnLeaveRequest"});
    machine.SetState(39);
    Frame();
    Answer(CGeneralUi::kValid);
    EXPECT_EQ(absent.calls, (std::vector<std::string>{"OnLeaveRequest", "CloseAll", "RequestQuit"}));
    EXPECT_EQ(machine.State(), 35u);
    // absent is a local and is gone before TearDown runs, so the machine must be given back
    // services that are still alive.
    SetUserSysServices(&menus);
}

TEST_F(UserSysStatesTest, CountdownTextsTakeOnlyTheConversionTheyAreGiven) {
    // The first %d, with its width if it has one, takes the number, and "%%" becomes one percent
    // sign. Other conversions and a second %d are copied as they stand, so "%s %d %n" gives "%s 15
    // %n" and no argument is read that was not passed.
    const struct {
        const char* format;
        const char* shown;
    } cases[] = {
        {"%d s", "15 s"},        {"%3d|", " 15|"},   {"%s %d %n", "%s 15 %n"},
        {"100%% %d", "100% 15"}, {"%d %d", "15 %d"}, {"%x%", "%x%"},
    };
    for (const auto& c : cases) {
        g_countdownFormat = c.format;
        // Nothing has elapsed and frame time is 0, so the text shows the full 15.
        machine.countdown = 0.0f;
        machine.SetState(44);
        Frame();
        ASSERT_EQ(machine.State(), 34u) << c.format;
        Frame();
        EXPECT_EQ(PopupText(), c.shown) << c.format;
        // The popup must go before the next row, because a question waits while another popup is
        // open.
        g_GeneralUi.CloseWarningPopup();
    }
    // A long text is cut to the buffer, never past it.
    char out[128];
    std::memset(out, '#', sizeof(out));
    // 126 letters, the "1" and the terminator fill the 128 bytes exactly, so the "5" is dropped.
    FormatWithOneInt((std::string(126, 'x') + "%d").c_str(), 15, out, 128);
    EXPECT_EQ(std::string(out), std::string(126, 'x') + "1");
    // A single byte has room for the terminator alone, so the result is an empty string.
    char tiny[1] = {'#'};
    FormatWithOneInt("%d", 15, tiny, 1);
    EXPECT_EQ(tiny[0], '\0');
}

// The whole binding list is looked through: a set of 115 actions with up to six bindings each can name
// its pad at the end of hundreds of keyboard and mouse bindings.
TEST_F(UserSysStatesTest, APadBoundAfterManyKeyboardBindingsIsRecorded) {
    int pad = 0, keyboard = 0, mouse = 0;
    // With the mouse put in at index 300, the pad ends up at index 601. BoundDevices stops at the
    // caller's limit, so a limit below 602 would leave the pad out.
    menus.bound.assign(600, {&keyboard, 0});
    menus.bound.insert(menus.bound.begin() + 300, {&mouse, 1});
    menus.bound.push_back({&pad, 2});
    machine.RecordInputDevices();
    EXPECT_EQ(machine.devices[0], &pad);
    EXPECT_EQ(machine.devices[1], nullptr);
}

TEST_F(UserSysStatesTest, AnUnpluggedPadOpensTheInGameMenuAndItsReturnClosesThePopup) {
    int pad = 0, keyboard = 0, otherPad = 0, thirdPad = 0;
    // The pad is bound twice but takes one slot, so the second slot goes to otherPad. The
    // keyboard, of type 0, is not recorded.
    menus.bound = {{&keyboard, 0}, {&pad, 2}, {&pad, 2}, {&otherPad, 2}, {&thirdPad, 2}};
    machine.RecordInputDevices();
    EXPECT_EQ(machine.devices[0], &pad);
    EXPECT_EQ(machine.devices[1], &otherPad);
    machine.SetState(35);
    Frame();
    EXPECT_EQ(machine.State(), 35u);  // all there
    // Recorded devices are checked while the machine idles in state 35. Losing one opens the popup
    // in the same frame and, as no menu is open yet, asks for screen 0.
    menus.unplugged = &pad;
    Frame();
    EXPECT_EQ(machine.State(), 34u);
    EXPECT_EQ(PopupText(), TextOf(kPopup11Text));
    EXPECT_EQ(Variable("/:device_disconnected"), 1);
    EXPECT_TRUE(machine.devicePopupShown);
    EXPECT_EQ(menus.calls, std::vector<std::string>{"RequestScreen 0"});
    menus.screens = IUserSysServices::kInGameMenu;
    // Another question waits until the device popup is gone.
    Frame();
    EXPECT_EQ(machine.State(), 34u);
    menus.unplugged = nullptr;
    Frame();
    EXPECT_EQ(machine.State(), 35u);
    EXPECT_FALSE(g_GeneralUi.IsPopupOpen());
    EXPECT_FALSE(machine.devicePopupShown);
    EXPECT_EQ(Variable("/:device_disconnected"), 0);
    EXPECT_EQ(menus.calls.size(), 1u);  // closed without an answer: no return asked of the menus
}

TEST_F(UserSysStatesTest, AQuestionWaitsWhileAnotherPopupIsOpen) {
    ASSERT_TRUE(g_GeneralUi.OpenWarningPopup(kPopup11Text, 1, nullptr, 0));
    machine.SetState(5);
    // Two frames show that the question stays pending in state 5. It is not dropped, and it opens
    // in the first frame after the other popup has closed.
    Frame();
    Frame();
    EXPECT_EQ(machine.State(), 5u);
    g_GeneralUi.CloseWarningPopup();
    Frame();
    EXPECT_EQ(machine.State(), 34u);
    EXPECT_EQ(PopupText(), TextOf(0x5FA28170ED4E04F8ull));
    Answer(CGeneralUi::kValid);
    EXPECT_EQ(machine.GetLoadMode(), 1);
    EXPECT_EQ(machine.State(), 10u);
}

TEST_F(UserSysStatesTest, BeforeTheEngineStartsNeitherStatesNorAnswersDoAnything) {
    // This machine never gets OnEngineStart. Its answers are passed in directly, since it opens no
    // popup that could deliver them.
    CUserSysInterface idle;
    idle.SetState(5);
    idle.UpdatePass3();
    EXPECT_EQ(idle.State(), 5u);
    EXPECT_FALSE(g_GeneralUi.IsPopupOpen());
    idle.OnPopupResult(CGeneralUi::kValid, 4, 0);
    idle.OnPopupResult(CGeneralUi::kValid, 16, 0);
    EXPECT_EQ(idle.State(), 5u);
    EXPECT_EQ(idle.GetLoadMode(), 0);
}

TEST_F(UserSysStatesTest, TheLoadingStatesMoveOnAndASharedWordCarriesTheState) {
    // The state shares its word with a top bit that belongs to someone else. Binding replaces the
    // 4 with the machine's own 35, and later changes have to leave that bit set.
    uint32_t word = 0x80000000u | 4u;
    uint32_t previous = 0;
    machine.SetState(35);
    machine.BindStateWord(&word, &previous);
    EXPECT_EQ(word, 0x80000000u | 35u);
    // Changes the state through the word instead of SetState, as the other owner of the word
    // would. The machine must pick it up in its next frame.
    word = (word & 0x80000000u) | 31u;  // the game flow's loading: the loading screen comes up
    Frame();
    EXPECT_EQ(word, 0x80000000u | 32u);
    EXPECT_EQ(menus.loadingAnims, (std::vector<int32_t>{1}));
    Frame();
    EXPECT_EQ(word, 0x80000000u | 32u);
    word = (word & 0x80000000u) | 33u;  // in game
    Frame();
    EXPECT_EQ(word, 0x80000000u | 35u);
    EXPECT_EQ(previous, 33u);
    EXPECT_EQ(menus.loadingAnims, (std::vector<int32_t>{1, -1}));
    // With step set the base handlers wait.
    machine.SetState(31, true);
    Frame();
    EXPECT_EQ(machine.State(), 31u);
    // The word and previous are locals, so they are unbound before they go out of scope. The
    // machine keeps the state it had, 31, from then on.
    machine.BindStateWord(nullptr, nullptr);
    EXPECT_EQ(machine.State(), 31u);
}

TEST_F(UserSysStatesTest, CancellingTheOptionsQuestionPutsTheStoredOptionsBack) {
    // The stream keeps 0.25 as the stored value while the live option moves to 0.75 with a write
    // pending. Cancel has to undo both: the value comes back from the stream and the pending write
    // is dropped, so the rejected change is not stored later.
    g_Options.gameplay.level = 0.25f;
    Options::Write(g_OptionsStream);
    g_Options.gameplay.level = 0.75f;
    RequestGstRecordWrite();
    machine.SetState(15);
    Frame();
    ASSERT_EQ(machine.State(), 34u);
    Answer(CGeneralUi::kCancel);
    EXPECT_EQ(machine.State(), 35u);
    EXPECT_FLOAT_EQ(g_Options.gameplay.level, 0.25f);
    EXPECT_FALSE(IsGstRecordWritePending());
}

}  // namespace
