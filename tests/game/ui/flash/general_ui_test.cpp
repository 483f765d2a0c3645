/*
 * Tests the general UI's popup, waiting animation and cursor, and the flash gauge, by driving a
 * real movie and reading back its variables, clip frames and flags. One fixture compiles the movie
 * from its JSON source, has the Flash manager create it and hands it to a CGeneralUi whose hooks
 * point at functions in this file. A second fixture runs the input library with a fake mouse, so
 * that buttons and wheel reach the UI and the gauge through simulated device state. The fixtures
 * share the globals g_FlashManager and g_oxCFlash, so pointer state is cleared before a test and
 * movies are destroyed after it.
 */
#include "game/ui/flash/general/general_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"
#include "engine/platform/input/input_fixture.h"
#include "engine/platform/strings/name_hash.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/general/gauge.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

constexpr uint64_t kSaveQuestion = 0x5FA28171ED4E04F8ull;

// The text hook of the UI under test. It knows two ids and gives null for others, which is how the
// popup test gets an id without a text (1234).
const char* Texts(uint64_t id) {
    if (id == kSaveQuestion) return "Overwrite the saved game?";
    if (id == LoadingTextId()) return "Loading";
    return nullptr;
}

// Keeps the arguments of each callback in order as {result, user, extra}, so one comparison checks
// the number, order and content of the calls.
struct RecordingListener : IWarningPopupListener {
    void OnPopupResult(uint32_t result, uint32_t user, uint32_t extra) override {
        calls.push_back({result, user, extra});
    }
    std::vector<std::vector<uint32_t>> calls;
};

// At namespace scope because the hook that fills it is a lambda without captures. It outlives a
// single test, so SetUp has to clear it.
std::vector<std::string> g_cursorCalls;

// The demo's General movie, compiled from its source and made by the Flash manager.
class GeneralUiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        // A failed ASSERT leaves SetUp at once and GoogleTest then skips the test body, so the
        // tests can use movie_ without checking it.
        ASSERT_TRUE(ParseJson(zorva::test::ReadFile(dir + "/general.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        CFlashMovieSource movieSource;
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        movie_ = g_FlashManager.CreateMovie("General", nullptr, movieSource, false);
        ASSERT_NE(movie_, nullptr);
        flash::Player::Update(movie_->player, 0, 0.05f, 0.05f);  // the first frame places the clips
        ui_.movie = movie_;
        ui_.hooks.text = Texts;
        ui_.hooks.showSystemCursor = [](bool show) { g_cursorCalls.push_back(show ? "show" : "hide"); };
        g_cursorCalls.clear();
        g_oxCFlash.pointer = {};
    }
    void TearDown() override {
        // Destroys through movie_ and not ui_.movie, since some tests set ui_.movie to null. The
        // input lock belongs to the global manager and would otherwise carry over into the next
        // test.
        g_FlashManager.DestroyMovie(movie_);
        g_FlashManager.modalInputLock = false;
    }
    flash::PlayerHandle Player() const { return movie_->player; }
    std::string Text(const char* path) const {
        // Zeroed first, so the result is an empty string if nothing is written into it.
        char text[256] = {};
        flash::Player::GetVariableText(Player(), path, text, sizeof(text));
        return text;
    }
    // The frame the clip goes to, and the frame of a label of it.
    int32_t TargetFrame(const char* path) const {
        flash::ClipRef clip;
        // Both frame helpers return -1 for a missing clip, so comparing their results would
        // succeed by accident. This expectation is what makes the test fail then. It can't be an
        // ASSERT, which needs a function returning void.
        EXPECT_TRUE(flash::Player::FindTarget(Player(), path, &clip)) << path;
        return clip.clip ? clip.clip->targetFrame : -1;
    }
    int32_t LabelFrame(const char* path, const char* label) const {
        flash::ClipRef clip;
        EXPECT_TRUE(flash::Player::FindTarget(Player(), path, &clip)) << path;
        return clip.clip ? clip.player->FindLabelFrame(*clip.clip, label) : -1;
    }
    // False for a missing clip as well as for a hidden one.
    bool Visible(const char* path) const {
        flash::ClipRef clip;
        return flash::Player::FindTarget(Player(), path, &clip) && (clip.clip->flags & flash::kClipVisible);
    }

    // A member and not a local of SetUp, because movieSource points into its bytes. Here they stay
    // valid until the fixture itself is gone.
    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movie_ = nullptr;
    CGeneralUi ui_;
};

TEST_F(GeneralUiTest, APopupOpensOnceWithTheVariablesAndLabelOfItsType) {
    // Type 1 offers only the valid button and type 2 only cancel. Types 0 and 3 offer both but
    // differ in the label the clip opens from.
    const struct {
        int32_t type;
        int32_t valid, cancel;
        const char* label;
    } cases[] = {{0, 1, 1, "open"}, {1, 1, 0, "open"}, {2, 0, 1, "open"}, {3, 1, 1, "open_choice"}};
    for (const auto& c : cases) {
        // No case expects 7, so a variable that opening the popup failed to write would show.
        flash::Player::SetVariableInt(Player(), "/:IsAvertValid", 7);
        flash::Player::SetVariableInt(Player(), "/:IsAvertCancel", 7);
        ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, c.type, nullptr, 0)) << c.type;
        EXPECT_EQ(flash::Player::GetVariableInt(Player(), "/:IsAvertValid"), c.valid) << c.type;
        EXPECT_EQ(flash::Player::GetVariableInt(Player(), "/:IsAvertCancel"), c.cancel) << c.type;
        EXPECT_EQ(TargetFrame("avert"), LabelFrame("avert", c.label)) << c.type;
        EXPECT_EQ(Text("/:m_AvertText"), "Overwrite the saved game?");
        // A second popup is refused and changes nothing.
        flash::Player::GotoClipLabel(Player(), "avert", "close", false);
        // The clip was just sent to "close", so a refused popup that still restarted it would be
        // caught by the frame check. Type 2 would also write 0 to IsAvertValid, which shows in the
        // cases where that variable is 1.
        EXPECT_FALSE(ui_.OpenWarningPopup(kSaveQuestion, 2, nullptr, 0));
        EXPECT_EQ(TargetFrame("avert"), LabelFrame("avert", "close"));
        EXPECT_EQ(flash::Player::GetVariableInt(Player(), "/:IsAvertValid"), c.valid);
        // The popup must be closed here, or the next round's open would be refused as a second
        // popup.
        ui_.CloseWarningPopup();
        EXPECT_FALSE(ui_.IsPopupOpen());
    }
    // Another type shows the text only.
    flash::Player::SetVariableInt(Player(), "/:IsAvertValid", 7);
    ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, 4, nullptr, 0));
    EXPECT_EQ(flash::Player::GetVariableInt(Player(), "/:IsAvertValid"), 7);
    ui_.CloseWarningPopup();
    // No text, or no movie: no popup.
    EXPECT_FALSE(ui_.OpenWarningPopup(1234, 0, nullptr, 0));
    // Only the UI's pointer is cleared. The fixture still holds the movie and destroys it in
    // TearDown.
    ui_.movie = nullptr;
    EXPECT_FALSE(ui_.OpenWarningPopup(kSaveQuestion, 0, nullptr, 0));
    EXPECT_FALSE(ui_.IsPopupOpen());
}

// The answer is stored by SetPopupResult and delivered only by EndWarningPopup, together with the
// user value given at opening. Different user values (42 to 46) tie each recorded call to its
// popup.
TEST_F(GeneralUiTest, TheListenerIsToldTheAnswerWhenThePopupEnds) {
    RecordingListener listener;
    ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, 3, &listener, 42));
    // Set by hand so that the check after EndWarningPopup can see it being released.
    g_FlashManager.modalInputLock = true;
    ui_.SetPopupResult(CGeneralUi::kValid);  // "avva"
    ui_.EndWarningPopup();                   // "geou"
    EXPECT_FALSE(g_FlashManager.modalInputLock);
    ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, 3, &listener, 43));
    ui_.SetPopupResult(CGeneralUi::kCancel);
    ui_.EndWarningPopup();
    ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, 3, &listener, 44));
    ui_.EndWarningPopup();  // "geou" alone
    // The third popup reports 0 although the one before it was cancelled with 2, so an answer must
    // not survive into the next popup.
    EXPECT_EQ(listener.calls, (std::vector<std::vector<uint32_t>>{{1, 42, 0}, {2, 43, 0}, {0, 44, 0}}));
    // Closed without an answer: nobody is told, and the clip plays its way out.
    ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, 0, &listener, 45));
    ui_.SetPopupResult(CGeneralUi::kValid);
    ui_.CloseWarningPopup();
    EXPECT_EQ(TargetFrame("avert"), LabelFrame("avert", "close"));
    // Ending after a close must stay silent: the listener and the stored answer of popup 45 are
    // already dropped, and the count remains 3.
    ui_.EndWarningPopup();
    EXPECT_EQ(listener.calls.size(), 3u);
    // A result given while no popup is open is not kept for the next.
    ui_.SetPopupResult(CGeneralUi::kValid);
    ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, 0, &listener, 46));
    ui_.EndWarningPopup();
    EXPECT_EQ(listener.calls.back(), (std::vector<uint32_t>{0, 46, 0}));
}

TEST_F(GeneralUiTest, SetWarningTextChangesTheOpenPopupOnly) {
    // With no popup open the call has no effect, so the variable is still empty in the next check.
    ui_.SetWarningText("ignored");
    EXPECT_EQ(Text("/:m_AvertText"), "");
    ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, 1, nullptr, 0));
    ui_.SetWarningText("15 seconds");
    EXPECT_EQ(Text("/:m_AvertText"), "15 seconds");
}

TEST_F(GeneralUiTest, TheWaitingAnimationStartsFromTheLabelOfItsExpectedTime) {
    const struct {
        float seconds;
        const char* label;
        uint32_t state;
    } cases[] = {{0.2f, "waiting_1", 1},
                 {1.0f, "waiting_1", 1},
                 {1.01f, "waiting_3", 2},
                 {3.0f, "waiting_3", 2},
                 {3.5f, "waiting_more", 3}};
    for (const auto& c : cases) {
        // StartWaiting refuses while another animation is running, so the state is reset by hand
        // for each case. The lock is cleared too, so that finding it set proves this call set it.
        ui_.waitingState = CGeneralUi::kNotWaiting;
        g_FlashManager.modalInputLock = false;
        ASSERT_TRUE(ui_.StartWaiting(c.seconds, true)) << c.seconds;
        EXPECT_EQ(ui_.waitingState, c.state) << c.seconds;
        EXPECT_EQ(TargetFrame("/waiting"), LabelFrame("/waiting", c.label)) << c.seconds;
        EXPECT_TRUE(g_FlashManager.modalInputLock);
        EXPECT_EQ(Text("/:msg_loading"), "Loading");
        EXPECT_FALSE(ui_.StartWaiting(0.5f, false)) << "one at a time";
    }
    // The long animation plays out and unlocks the input; the short ones just run their course.
    ui_.StopWaiting();
    // The last case of the loop was 3.5 seconds, so it is the "waiting_more" animation that is
    // being stopped here.
    EXPECT_EQ(ui_.waitingState, CGeneralUi::kWaitingEnds);
    EXPECT_EQ(TargetFrame("/waiting"), LabelFrame("/waiting", "out"));
    EXPECT_FALSE(g_FlashManager.modalInputLock);
    // Stopping only begins the way out. The state has to return to not waiting through this call
    // before the next StartWaiting is accepted.
    ui_.OnWaitingEnded();
    ASSERT_TRUE(ui_.StartWaiting(1.0f, false));
    ui_.StopWaiting();
    // StopWaiting leaves a short animation in its state and does not send it to an ending.
    EXPECT_EQ(ui_.waitingState, CGeneralUi::kWaiting1);
    // The big one, with a popup open: the lock stays for the popup.
    ui_.waitingState = CGeneralUi::kNotWaiting;
    ASSERT_TRUE(ui_.StartBigWaiting("Saving"));
    EXPECT_EQ(Text("/:msg_loading"), "Saving");
    EXPECT_EQ(TargetFrame("/waiting"), LabelFrame("/waiting", "big_waiting_more"));
    ASSERT_TRUE(ui_.OpenWarningPopup(kSaveQuestion, 0, nullptr, 0));
    // StartBigWaiting takes no lock itself, so the test sets the one that StopWaiting must leave
    // alone while the popup is open.
    g_FlashManager.modalInputLock = true;
    ui_.StopWaiting();
    EXPECT_EQ(TargetFrame("/waiting"), LabelFrame("/waiting", "big_out"));
    EXPECT_TRUE(g_FlashManager.modalInputLock);
    ui_.movie = nullptr;
    // Resets the state so that the refusal below can only come from the missing movie and not from
    // a running animation.
    ui_.waitingState = CGeneralUi::kNotWaiting;
    EXPECT_FALSE(ui_.StartWaiting(1.0f, false));
}

// Each requester owns one bit of cursorMask, and the hook is called only when the mask leaves or
// returns to zero. Requesting 2 hides the system cursor, 5 adds nothing, releasing 2 leaves 5 set,
// and releasing 5 shows it again. Repeated releases have no effect.
TEST_F(GeneralUiTest, TheSystemCursorHidesWhileAScreenWantsTheGamesCursor) {
    ui_.RequestCursor(2);
    ui_.RequestCursor(5);
    ui_.ReleaseCursor(2);
    ui_.ReleaseCursor(2);
    ui_.ReleaseCursor(5);
    ui_.ReleaseCursor(5);
    ui_.RequestCursor(40);  // no such bit
    EXPECT_EQ(g_cursorCalls, (std::vector<std::string>{"hide", "show"}));
    EXPECT_EQ(ui_.cursorMask, 0u);
    g_cursorCalls.clear();
    ui_.waitingState = CGeneralUi::kWaitingMore;
    // Engine start calls the hook with hide and then show even though no bit changed, and it drops
    // a waiting state left from before.
    ui_.OnEngineStart();
    EXPECT_EQ(g_cursorCalls, (std::vector<std::string>{"hide", "show"}));
    EXPECT_EQ(ui_.waitingState, CGeneralUi::kNotWaiting);
}

// The clip is visible only while a cursor bit is requested. Its shape follows pointer.lastState on
// each update: 3 gives the hand and 0 the arrow.
TEST_F(GeneralUiTest, TheCursorClipShowsTheShapeThePointerAsksFor) {
    ui_.UpdateCursor();
    EXPECT_FALSE(Visible("/mouse"));
    ui_.RequestCursor(1);
    g_oxCFlash.pointer.lastState = 3;  // over a button
    g_oxCFlash.pointer.noHitYet = 0;
    ui_.UpdateCursor();
    EXPECT_TRUE(Visible("/mouse"));
    EXPECT_EQ(ui_.cursorShape, CGeneralUi::kHand);
    EXPECT_EQ(TargetFrame("/mouse"), LabelFrame("/mouse", "hand"));
    // UpdateCursor sets the flag again after reading the pointer; the test had cleared it to 0 to
    // see this.
    EXPECT_EQ(g_oxCFlash.pointer.noHitYet, 1);
    g_oxCFlash.pointer.lastState = 0;
    ui_.UpdateCursor();
    EXPECT_EQ(TargetFrame("/mouse"), LabelFrame("/mouse", "arrow"));
    ui_.cursorShapeLocked = true;
    g_oxCFlash.pointer.lastState = 3;
    ui_.UpdateCursor();
    // With the shape locked, a pointer over a button no longer changes it, so the arrow of the
    // previous update remains.
    EXPECT_EQ(ui_.cursorShape, CGeneralUi::kArrow);
    ui_.ReleaseCursor(1);
    ui_.UpdateCursor();
    EXPECT_FALSE(Visible("/mouse"));
}

TEST_F(GeneralUiTest, AGaugeShowsItsValueAsALevelCountedFromOne) {
    CFlashGauge gauge;
    gauge.movie = movie_;
    gauge.levelVariable = "/:gauge_level";
    // The gauge only needs some clip that exists in the movie, so the cursor's is used.
    gauge.gaugeClip = "/mouse";
    gauge.SetGaugeValue(0.5f);  // not shown: the level is set, the clip and the marks are left
    EXPECT_EQ(flash::Player::GetVariableInt(Player(), "/:gauge_level"), 10);
    EXPECT_FALSE(gauge.edited);
    // Values are clamped to 0..1 first, then the level is the whole part of value times steps,
    // plus one. The expected levels fit 18 steps: 0.5 gives 9 + 1 = 10, 0.99 gives 17.82, cut to
    // 17, + 1 = 18, and only the full 1.0 reaches 19.
    const struct {
        float value, expected;
        int32_t level;
    } cases[] = {{0.0f, 0.0f, 1}, {1.0f, 1.0f, 19}, {-3.0f, 0.0f, 1}, {7.0f, 1.0f, 19}, {0.99f, 0.99f, 18}};
    for (const auto& c : cases) {
        gauge.SetGaugeValue(c.value);
        EXPECT_FLOAT_EQ(gauge.value, c.expected) << c.value;
        EXPECT_EQ(flash::Player::GetVariableInt(Player(), "/:gauge_level"), c.level) << c.value;
    }
    // From here on the gauge is shown, so setting a value also marks it as edited. Setting the
    // same value a second time marks it as unchanged.
    gauge.ShowGauge(true);
    gauge.SetGaugeValue(0.25f);
    EXPECT_TRUE(gauge.edited);
    EXPECT_FALSE(gauge.unchanged);
    gauge.SetGaugeValue(0.25f);
    EXPECT_TRUE(gauge.unchanged);
    // A range of its own.
    gauge.minimum = 2.0f;
    gauge.maximum = 4.0f;
    gauge.steps = 4.0f;
    gauge.SetGaugeValue(3.0f);
    // The level depends on the place within the range: (3 - 2) / (4 - 2) is 0.5, times 4 steps is
    // 2, plus one is 3.
    EXPECT_EQ(flash::Player::GetVariableInt(Player(), "/:gauge_level"), 3);
}

TEST(GeneralUi, TheLoadingTextIsTheLanguageFilesMsgLoading) {
    // 11 is the length of "MSG_LOADING" without its terminating null.
    EXPECT_EQ(LoadingTextId(), HashNameCrc64("MSG_LOADING", 11, false));
}

TEST_F(GeneralUiTest, TheBigWaitingAnimationLeavesTheInputFree) {
    ASSERT_TRUE(ui_.StartBigWaiting("Saving"));
    EXPECT_FALSE(g_FlashManager.modalInputLock);
}

// With the input library's mouse: its buttons and the system cursor's place reach the pointer record.
class GeneralUiMouseTest : public zorva::test::InputLibraryTest {
  protected:
    void SetUp() override {
        mouse_ = backend.AddMouse(3);
        ASSERT_EQ(Start(1, 0, 0, 0), 0u);
        g_oxCFlash.pointer = {};
    }
    void TearDown() override {
        // Only the tests that call MakeMovie have a movie to destroy.
        if (movie_) g_FlashManager.DestroyMovie(movie_);
    }
    // The demo's General movie, for the cursor clip.
    CFlashMovie* MakeMovie() {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        EXPECT_TRUE(ParseJson(zorva::test::ReadFile(dir + "/general.vmf.json"), &source, &error)) << error;
        EXPECT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        CFlashMovieSource movieSource;
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        movie_ = g_FlashManager.CreateMovie("General", nullptr, movieSource, false);
        if (movie_) flash::Player::Update(movie_->player, 0, 0.05f, 0.05f);
        return movie_;
    }
    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movie_ = nullptr;

    // Changes the fake device and then runs one input frame, so the library has taken in the new
    // button state before the test goes on.
    void Press(int32_t button, bool down) {
        backend.device(mouse_).mouse.buttons[button] = down ? 0x80 : 0;
        Frame(0.02f);
    }
    int32_t mouse_ = -1;
};

TEST_F(GeneralUiMouseTest, TheCursorPutsTheMouseIntoThePointerRecordClamped) {
    CGeneralUi ui;
    ui.hooks.mousePosition = [](float* x, float* y) {
        *x = 1.5f;
        *y = 0.25f;
        return true;
    };
    Press(2, true);  // "BUTTON_2": the record's second button
    ui.RequestCursor(0);
    ui.UpdateCursor();
    // A reference to the global record, so the later checks see what each UpdateCursor writes
    // without fetching it again.
    const flash::PointerState& pointer = g_oxCFlash.pointer;
    EXPECT_FLOAT_EQ(pointer.x, 1.0f);
    EXPECT_FLOAT_EQ(pointer.y, 0.25f);
    // The cursor clip stands where the mouse is, in the movie's own units.
    ui.movie = MakeMovie();
    ASSERT_NE(ui.movie, nullptr);
    ui.UpdateCursor();
    // Starts from the clamped position, 1.0 and not 1.5, because that is where the clip is
    // expected to stand.
    float x = 1.0f, y = 0.25f;
    CFlashManager::ViewportToMovie(ui.movie, &x, &y);
    // Makes sure the conversion really changes the coordinate. Otherwise a clip placed in viewport
    // units would pass as well.
    ASSERT_NE(x, 1.0f);
    flash::ClipRef clip;
    ASSERT_TRUE(flash::Player::FindTarget(ui.movie->player, "/mouse", &clip));
    // Properties 0 and 1 are the clip's x and y position.
    EXPECT_FLOAT_EQ(clip.clip->GetFloatProperty(*clip.player, 0), x);
    EXPECT_FLOAT_EQ(clip.clip->GetFloatProperty(*clip.player, 1), y);
    EXPECT_EQ(pointer.left, 0);
    EXPECT_EQ(pointer.second, 1);
    EXPECT_EQ(pointer.third, 0);
    Press(2, false);
    Press(0, true);
    ui.hooks.mousePosition = [](float* x, float* y) {
        *x = -0.5f;
        *y = 0.75f;
        return true;
    };
    ui.UpdateCursor();
    EXPECT_FLOAT_EQ(pointer.x, 0.0f);
    EXPECT_FLOAT_EQ(pointer.y, 0.75f);
    EXPECT_EQ(pointer.left, 1);
    EXPECT_EQ(pointer.second, 0);
}

// The rectangle is x, y, width and height in viewport units. "prga" starts the drag, and from then
// on UpdateGauge derives the value from the pointer for as long as the mouse button is held.
TEST_F(GeneralUiMouseTest, DraggingFollowsThePointerOverTheGaugeWhileTheButtonIsDown) {
    CFlashGauge gauge;
    gauge.shown = true;
    gauge.rect[0] = 0.25f;
    gauge.rect[1] = 0.5f;
    gauge.rect[2] = 0.5f;
    gauge.rect[3] = 0.25f;
    ASSERT_TRUE(gauge.OnGaugeCommand("prga"));
    Press(0, true);
    g_oxCFlash.pointer.x = 0.5f;  // half-way along
    gauge.UpdateGauge(0.02f);
    // The pointer is (0.5 - 0.25) / 0.5 = 0.5 along the gauge, and the expected value is that
    // fraction times 1.0625, which is 0.53125.
    EXPECT_FLOAT_EQ(gauge.value, 0.53125f);
    // Held arrows stay held while the button is down.
    ASSERT_TRUE(gauge.OnGaugeCommand("arwr"));
    gauge.UpdateGauge(0.02f);
    EXPECT_TRUE(gauge.increasing);
    // A vertical gauge counts from its bottom.
    gauge.orientation = CFlashGauge::kVertical;
    // The arrow would still be held, since the button is down, and could move the value on top of
    // the drag.
    gauge.increasing = false;
    g_oxCFlash.pointer.y = 0.5625f;
    gauge.UpdateGauge(0.02f);
    // (0.5625 - 0.5) / 0.25 is 0.25 from the top, so 0.75 from the bottom, and times 1.0625 that
    // is 0.796875.
    EXPECT_FLOAT_EQ(gauge.value, 0.796875f);
    Press(0, false);
    gauge.UpdateGauge(0.02f);
    EXPECT_FALSE(gauge.dragging);
    // The frame that ends the drag keeps the last dragged value.
    EXPECT_FLOAT_EQ(gauge.value, 0.796875f);
}

// One frame moves the value by 5 * arrowRate * time = 5 * 0.1 * 0.5 = 0.25, up or down from 0.5.
// The direction depends on the orientation: wheel down raises a horizontal gauge, and wheel up
// raises a vertical one.
TEST_F(GeneralUiMouseTest, TheWheelMovesTheGaugeFiveTimesItsRate) {
    oxDevice* mouse = oxDevFindDeviceByType(1);
    ASSERT_NE(mouse, nullptr);
    const struct {
        uint32_t orientation;
        const char* wheel;
        float expected;
    } cases[] = {{CFlashGauge::kHorizontal, "WHEEL_DOWN", 0.75f},
                 {CFlashGauge::kHorizontal, "WHEEL_UP", 0.25f},
                 {CFlashGauge::kVertical, "WHEEL_UP", 0.75f},
                 {CFlashGauge::kVertical, "WHEEL_DOWN", 0.25f}};
    for (const auto& c : cases) {
        CFlashGauge gauge;
        gauge.value = 0.5f;
        gauge.arrowRate = 0.1f;
        gauge.orientation = c.orientation;
        // Both channels are cleared first, because the state set for the previous case would
        // otherwise still be there and act against this one.
        Channel(mouse, "WHEEL_UP").state = 0;
        Channel(mouse, "WHEEL_DOWN").state = 0;
        Channel(mouse, c.wheel).state = 0x80;
        gauge.UpdateGauge(0.5f);
        EXPECT_FLOAT_EQ(gauge.value, c.expected) << c.orientation << " " << c.wheel;
    }
}

TEST_F(GeneralUiMouseTest, DraggingCoversTheWholeRangeOfTheGauge) {
    CFlashGauge gauge;
    gauge.shown = true;
    gauge.minimum = 2.0f;
    gauge.maximum = 4.0f;
    gauge.rect[2] = 1.0f;  // a horizontal gauge needs no height
    ASSERT_TRUE(gauge.OnGaugeCommand("prga"));
    Press(0, true);
    g_oxCFlash.pointer.x = 0.5f;
    gauge.UpdateGauge(0.02f);
    // Half-way gives 0.5 * 1.0625 = 0.53125 of the range, so the value is 2 + 0.53125 * 2 =
    // 3.0625.
    EXPECT_FLOAT_EQ(gauge.value, 3.0625f);
}

TEST_F(GeneralUiTest, AShownGaugeTakesItsClipsScreenRectangle) {
    CFlashGauge gauge;
    gauge.movie = movie_;
    gauge.gaugeClip = "/mouse";
    // Drawn over the whole 0..1 viewport before the rectangle is read directly and through
    // ShowGauge, so both reads refer to the same drawing.
    flash::Player::Draw(Player(), 0.0f, 0.0f, 1.0f, 1.0f);
    flash::ClipRef clip;
    ASSERT_TRUE(flash::Player::FindTarget(Player(), "/mouse", &clip));
    float expected[4] = {};
    clip.clip->GetScreenRect(*clip.player, &expected[0], &expected[1], &expected[2], &expected[3]);
    gauge.ShowGauge(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(gauge.rect[i], expected[i]) << i;
    // Width and height must differ, or a gauge that swapped the two would pass the loop above.
    EXPECT_NE(expected[2], expected[3]);
}

TEST(FlashGauge, ArrowsMoveTheValueByTheirRateOnceShown) {
    CFlashGauge gauge;
    gauge.value = 0.5f;
    // The return value says that the command was recognised, not that it had an effect: the gauge
    // is not shown yet, so no arrow is held.
    EXPECT_TRUE(gauge.OnGaugeCommand("arwr"));
    EXPECT_FALSE(gauge.increasing) << "a gauge not shown ignores its arrows";
    gauge.shown = true;
    // A frame of 0.25 seconds moves the value by rate * 0.25, so "arwu" at 0.4 goes from 0.5 to
    // 0.6. In the proportional case the rate is not applied: 3.0 would mean a fall of 0.75, but
    // the expected fall is 0.25. "arwdxyz" shows that characters after the fourth are ignored.
    const struct {
        const char* command;
        bool proportional;
        float rate, expected;
    } cases[] = {{"arwr", false, 1.0f, 0.75f},
                 {"arwu", false, 0.4f, 0.6f},
                 {"arwl", false, 1.0f, 0.25f},
                 {"arwd", true, 3.0f, 0.25f},
                 {"arwdxyz", false, 1.0f, 0.25f}};
    for (const auto& c : cases) {
        gauge.value = 0.5f;
        gauge.proportional = c.proportional;
        gauge.arrowRate = c.rate;
        ASSERT_TRUE(gauge.OnGaugeCommand(c.command)) << c.command;
        gauge.UpdateGauge(0.25f);
        EXPECT_FLOAT_EQ(gauge.value, c.expected) << c.command;
        // Without a mouse button held the arrows let go after the frame.
        EXPECT_FALSE(gauge.increasing || gauge.decreasing) << c.command;
    }
    // Commands that are too short, differ in any of the first four characters or are null are
    // reported as not recognised.
    EXPECT_FALSE(gauge.OnGaugeCommand("arw"));
    EXPECT_FALSE(gauge.OnGaugeCommand("arxl"));
    EXPECT_FALSE(gauge.OnGaugeCommand("arwx"));
    EXPECT_FALSE(gauge.OnGaugeCommand("wend"));
    EXPECT_FALSE(gauge.OnGaugeCommand(nullptr));
    EXPECT_TRUE(gauge.OnGaugeCommand("prga"));
    EXPECT_TRUE(gauge.dragging);
    gauge.UpdateGauge(0.1f);  // the button is up: the drag ends
    EXPECT_FALSE(gauge.dragging);
    gauge.shown = false;
    // As with the arrows, a hidden gauge accepts the command but does not start a drag.
    EXPECT_TRUE(gauge.OnGaugeCommand("prga"));
    EXPECT_FALSE(gauge.dragging);
}

}  // namespace
