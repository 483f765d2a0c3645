/*
 * Runs a CHelperManager against two compiled demo movies, "Helper" and "Tips", and checks the
 * action prompt, the tip popup and the text for an impossible action. The fixture points the
 * manager's hooks at file-level globals, so a test sets a flag and calls Frame, which updates the
 * manager first and its movies second. Results are read from the manager's state and from
 * variables and frames inside the movies. The pause word, the cursor mask and the Flash manager
 * outlive a test, so SetUp and TearDown reset what was touched.
 */
#include "game/ui/tips/helper_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"
#include "game/objects/entities/entity.h"
#include "game/ui/flash/general/general_ui.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

// The popup owns bit 0 of this word. The dismissal test sets bit 1 as well, to stand for another
// holder of the pause.
uint32_t g_pauseWord = 0;
bool g_cinematic = false;
bool g_dismiss = false;
bool g_mouse = false;

// A movie of the demo, compiled from its source and made by the Flash manager.
struct DemoMovie {
    DemoMovie(const char* file, const char* name) {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        EXPECT_TRUE(ParseJson(zorva::test::ReadFile(dir + "/" + file), &source, &error)) << error;
        EXPECT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled, &error)) << error;
        CFlashMovieSource movieSource;
        movieSource.data = compiled.movie.data();
        movieSource.size = uint32_t(compiled.movie.size());
        // The source points into compiled.movie. That is a member, and the destructor body runs
        // before members go, so the bytes outlast the movie.
        movie = g_FlashManager.CreateMovie(name, nullptr, movieSource, false);
        EXPECT_NE(movie, nullptr);
        // EXPECT_NE reports a null movie but carries on, so the update needs its own check.
        if (movie) flash::Player::Update(movie->player, 0, 0.05f, 0.05f);
    }
    ~DemoMovie() { g_FlashManager.DestroyMovie(movie); }
    std::string Text(const char* path) const {
        char text[256] = {};
        flash::Player::GetVariableText(movie->player, path, text, sizeof text);
        return text;
    }
    // Gives -1 when the path leads to no clip. LabelFrame does the same, so two wrong paths would
    // compare equal; the EXPECT_TRUE on FindTarget is what exposes them.
    int32_t Frame(const char* path) const {
        flash::ClipRef clip;
        EXPECT_TRUE(flash::Player::FindTarget(movie->player, path, &clip)) << path;
        return clip.clip ? clip.clip->targetFrame : -1;
    }
    int32_t LabelFrame(const char* path, const char* label) const {
        flash::ClipRef clip;
        EXPECT_TRUE(flash::Player::FindTarget(movie->player, path, &clip)) << path;
        return clip.clip ? clip.player->FindLabelFrame(*clip.clip, label) : -1;
    }
    zorva::tools::VmfCompiled compiled;
    CFlashMovie* movie = nullptr;
};

class HelperManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pauseWord = 0;
        g_cinematic = g_dismiss = g_mouse = false;
        g_GeneralUi.cursorMask = 0;
        g_FlashManager.hooks.frameSeconds = [] { return 0.05f; };
        CHelperManager::Hooks& h = m_.hooks;
        h.pauseWord = &g_pauseWord;
        h.cinematicPlaying = [] { return g_cinematic; };
        h.dismissPressed = [] { return g_dismiss; };
        h.mouseButton0Down = [] { return g_mouse; };
        // Two ids have a text and every other id gives null, which lets a test ask for a text that
        // does not exist.
        h.text = [](uint64_t id) -> const char* {
            return id == 0x4CAEAF929E297357ull ? "Not with this" : id == 77 ? "Press the button" : nullptr;
        };
        m_.AdoptMovies(helper_.movie, tips_.movie);
    }
    void TearDown() override {
        // The manager lets go of the movies here, while they still exist; the fixture's members
        // are destroyed only after TearDown.
        m_.AdoptMovies(nullptr, nullptr);
        g_FlashManager.hooks.frameSeconds = nullptr;
        g_GeneralUi.cursorMask = 0;
    }
    // One frame of the manager and of its movies.
    void Frame(float seconds) {
        m_.hooks.realFrameSeconds = nullptr;
        s_seconds = seconds;
        // The lambda captures nothing, so the frame time reaches it through the static s_seconds.
        m_.hooks.realFrameSeconds = [] { return s_seconds; };
        m_.UpdatePass3();
        m_.UpdateHudMovies();
    }
    static inline float s_seconds = 0.0f;
    DemoMovie helper_{"helper.vmf.json", "Helper"};
    DemoMovie tips_{"tips.vmf.json", "Tips"};
    CHelperManager m_;
};

TEST_F(HelperManagerTest, ATipBlockingAtOnceHoldsTheGameAndShowsTheCursorUnlessACinematicPlays) {
    // The last argument is the delay before blocking: 0 blocks inside this call, with no frame
    // run, and -1 in later tests means the tip does not block.
    m_.ShowTipPopup(0, 77, 3.0f, 0.0f);
    EXPECT_EQ(m_.popup.state, CTipPopup::kBlocking);
    EXPECT_EQ(g_pauseWord, 1u);
    // The popup's share of the cursor mask is bit 2, value 4, and Hide must give it back together
    // with the pause bit.
    EXPECT_EQ(g_GeneralUi.cursorMask, 1u << 2);
    EXPECT_EQ(tips_.Frame("/"), tips_.LabelFrame("/", "blocking_tips_in"));
    EXPECT_TRUE(m_.popup.PausesGame());
    m_.popup.Hide();
    EXPECT_EQ(g_pauseWord, 0u);
    EXPECT_EQ(g_GeneralUi.cursorMask, 0u);

    g_cinematic = true;
    m_.ShowTipPopup(0, 77, 3.0f, 0.0f);
    EXPECT_EQ(m_.popup.state, CTipPopup::kShown);
    EXPECT_EQ(g_pauseWord, 0u);
    EXPECT_EQ(tips_.Frame("/"), tips_.LabelFrame("/", "start"));
    // The delay of 0 s has long passed after this half second, so only the cinematic can be
    // keeping the popup from blocking.
    Frame(0.5f);
    EXPECT_EQ(m_.popup.state, CTipPopup::kShown) << "no blocking while the cinematic plays";
}

TEST_F(HelperManagerTest, TheButtonOrAction0DDismissesABlockingTipForGood) {
    // The first round dismisses with the mouse button, the second with the action hook; both must
    // end the same way.
    for (int way = 0; way < 2; ++way) {
        m_.ShowTipPopup(0, 77, 5.0f, 0.0f);
        Frame(0.1f);
        ASSERT_EQ(m_.popup.state, CTipPopup::kBlocking) << way;
        EXPECT_EQ(m_.popup.timer, 0.0f) << "the timer stands still while blocking";
        (way == 0 ? g_mouse : g_dismiss) = true;
        g_pauseWord |= 0x2;  // a menu over the popup
        // The word is now 0x1 | 0x2 = 0x3. While a bit other than the popup's own is set, the
        // pressed input must not dismiss the tip.
        m_.popup.Update(0.1f);
        EXPECT_EQ(m_.popup.state, CTipPopup::kBlocking) << way;
        g_pauseWord &= ~0x2u;
        // Only bit 0 is left, so the input that is still held now counts.
        Frame(0.1f);
        EXPECT_EQ(m_.popup.state, CTipPopup::kShown) << way;
        EXPECT_EQ(tips_.Frame("/"), tips_.LabelFrame("/", "blocking_tips_moving")) << way;
        EXPECT_EQ(g_pauseWord, 0u);
        // Dismissing overwrites the delay of 0 with -1. Without that, the next frame would find
        // the delay expired and block again.
        EXPECT_EQ(m_.popup.blockingAfter, -1.0f);
        g_mouse = g_dismiss = false;
        Frame(1.0f);
        EXPECT_EQ(m_.popup.state, CTipPopup::kShown) << "never blocking again";
        m_.popup.Hide();
    }
}

TEST_F(HelperManagerTest, AClosingPopupHidesAfterOneAndAHalfSeconds) {
    m_.ShowTipPopup(0, 77, 1.0f, -1.0f);
    Frame(0.05f);
    EXPECT_EQ(m_.popup.shown, 1) << "the movie asked \"whattips\"";
    EXPECT_EQ(tips_.Text("/:what_tips"), "info");
    EXPECT_STREQ(m_.popup.expandedText, "Press the button");
    // This frame brings the display time to its limit of 1.0 s. Closing then reuses the same
    // timer, which is why it must be back at 0.
    Frame(1.0f);
    ASSERT_EQ(m_.popup.state, CTipPopup::kClosing);
    EXPECT_EQ(m_.popup.timer, 0.0f);
    m_.popup.Update(1.4f);
    EXPECT_EQ(m_.popup.state, CTipPopup::kClosing);
    // 1.4 s was still short of 1.5; 1.4 + 0.2 = 1.6 passes it.
    m_.popup.Update(0.2f);
    EXPECT_EQ(m_.popup.state, CTipPopup::kClosed);
    EXPECT_TRUE(m_.popup.IsTipClosed());
}

TEST_F(HelperManagerTest, APopupClosedBeforeItShowedAnythingIsClosedAtOnce) {
    m_.ShowTipPopup(0, 77, 1.0f, -1.0f);
    // No frame has run, so the movie has not yet asked for the tip and there is no closing
    // animation to wait for.
    m_.CloseTipPopup();
    EXPECT_EQ(m_.popup.state, CTipPopup::kClosed);
}

TEST_F(HelperManagerTest, TheSamePromptOnlyRefreshesItsValidity) {
    CEntity door;
    m_.ShowActionHelper(&door, 9, nullptr, true);
    EXPECT_EQ(m_.helper.state, CActionHelper::kAppearing);
    Frame(0.05f);  // the movie asks "help_act"
    EXPECT_EQ(helper_.Text("/:action"), "v_cables");
    EXPECT_EQ(helper_.Text("/:bt"), "a");
    EXPECT_EQ(helper_.Text("/:actionable_valid"), "1");
    // One frame of 0.05 s has faded the prompt in a little. The value is kept to prove that the
    // repeated calls below neither restart nor advance the fade.
    const float fade = m_.helper.fade;
    EXPECT_NEAR(fade, 0.05f * CActionHelper::kFadeRate, 1e-5f);
    m_.ShowActionHelper(&door, 9, nullptr, false);
    EXPECT_EQ(helper_.Text("/:actionable_valid"), "0");
    EXPECT_EQ(m_.helper.state, CActionHelper::kAppearing);
    EXPECT_EQ(m_.helper.fade, fade) << "not shown again";
    m_.ShowActionHelper(&door, 9, nullptr, true);
    EXPECT_EQ(helper_.Text("/:actionable_valid"), "1");
    Frame(0.3f);
    EXPECT_EQ(m_.helper.state, CActionHelper::kShown);
    // A null entity is the request to hide the prompt.
    m_.ShowActionHelper(nullptr, 9, nullptr, true);
    EXPECT_EQ(m_.helper.state, CActionHelper::kDisappearing);
    m_.ShowActionHelper(nullptr, 9, nullptr, true);
    EXPECT_EQ(m_.helper.state, CActionHelper::kDisappearing) << "hiding while disappearing changes nothing";
    // The limit of ten frames makes a movie that does not end the prompt fail the test instead of
    // hanging it.
    for (int i = 0; i < 10 && m_.helper.state != CActionHelper::kHidden; ++i)
        Frame(0.05f);
    EXPECT_EQ(m_.helper.state, CActionHelper::kHidden) << "the movie's empty command ends it";
    EXPECT_EQ(m_.helper.entity, nullptr);
}

TEST_F(HelperManagerTest, AnImpossibleActionShowsItsTextAndTheCartClosesThreeSecondsLater) {
    EXPECT_EQ(m_.helper.ImpossibleText(23, nullptr), 0x4CAEAF929E297357ull);
    // This id differs from the one for reason 23 in a single digit, 919E against 929E, so take
    // care when editing either.
    EXPECT_EQ(m_.helper.ImpossibleText(5, nullptr), 0x4CAEAF919E297357ull);
    EXPECT_EQ(m_.helper.ImpossibleText(0, nullptr), 0u) << "no object";
    EXPECT_EQ(m_.helper.ImpossibleText(99, nullptr), 0u);
    m_.ShowImpossibleAction(23, nullptr);
    EXPECT_STREQ(m_.helper.impossibleText, "Not with this");
    EXPECT_EQ(m_.helper.impossibleTimer, 3.0f);
    EXPECT_EQ(helper_.Frame("/cart"), helper_.LabelFrame("/cart", "open"));
    Frame(2.9f);
    EXPECT_EQ(helper_.Frame("/cart"), helper_.LabelFrame("/cart", "open"));
    // 2.9 s left 0.1 s on the timer. This frame takes 0.2 s, and the timer must stop at exactly 0
    // rather than at -0.1.
    Frame(0.2f);
    EXPECT_EQ(m_.helper.impossibleTimer, 0.0f);
    EXPECT_EQ(helper_.Frame("/cart"), helper_.LabelFrame("/cart", "close"));
    m_.ShowImpossibleAction(12, nullptr);
    // An empty string, not null, replaces the earlier "Not with this".
    EXPECT_STREQ(m_.helper.impossibleText, "") << "an unknown reason";
}

TEST_F(HelperManagerTest, TheWorldResetHidesBothAndLetsTheGameGo) {
    CEntity door;
    m_.ShowActionHelper(&door, 2, nullptr, true);
    m_.ShowTipPopup(0, 77, 3.0f, 0.0f);
    ASSERT_EQ(g_pauseWord, 1u);
    m_.OnEngineQuit();
    EXPECT_EQ(m_.helper.state, CActionHelper::kHidden);
    // The reset skips the closing state: the popup goes from blocking to closed with no update in
    // between.
    EXPECT_EQ(m_.popup.state, CTipPopup::kClosed);
    EXPECT_EQ(g_pauseWord, 0u);
    EXPECT_EQ(g_GeneralUi.cursorMask, 0u);
}

TEST_F(HelperManagerTest, ALongTipTextIsCutAndTerminated) {
    // Static because the hook captures nothing and hands out a pointer into this string.
    static const std::string s_long(700, 'x');
    m_.hooks.text = [](uint64_t) { return s_long.c_str(); };
    m_.ShowTipPopup(0, 5, 0.0f, -1.0f);
    Frame(0.05f);
    // One byte of the buffer is kept for the terminator, so kExpandedBytes - 1 characters survive.
    EXPECT_EQ(std::string(m_.popup.expandedText), std::string(CTipPopup::kExpandedBytes - 1, 'x'));
}

TEST_F(HelperManagerTest, WithoutMoviesNothingHappens) {
    m_.AdoptMovies(nullptr, nullptr);
    CEntity door;
    m_.ShowActionHelper(&door, 2, nullptr, true);
    // This tip would block at once. Without a movie it must not take the pause bit, or the game
    // would be held by a tip that nobody sees.
    m_.ShowTipPopup(0, 77, 1.0f, 0.0f);
    m_.ShowImpossibleAction(23, &door);
    EXPECT_EQ(m_.helper.state, CActionHelper::kHidden);
    EXPECT_EQ(m_.popup.state, CTipPopup::kClosed);
    EXPECT_EQ(g_pauseWord, 0u);
    EXPECT_EQ(m_.helper.impossibleTimer, 0.0f);
}

}  // namespace
