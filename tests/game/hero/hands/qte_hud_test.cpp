// The hero's quick-time prompt record without a screen: its button table, the gauge an open prompt pumps
// and the reader's defaults.
#include <gtest/gtest.h>

#include <string>

#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"
#include "game/hero/hands/qte_hud.h"
#include "game/objects/registry/object_host.h"
#include "game/ui/markup/command_markup.h"
#include "game/world/language/language_file.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

struct FrameTime {
    explicit FrameTime(float seconds) : dt(seconds) { BindObjectHost(&dt, nullptr, nullptr); }
    ~FrameTime() { BindObjectHost(nullptr, nullptr, nullptr); }
    float dt;
};

TEST(QteHud, TheTriggeringActionsShowTheirButtonAndOnlyOneToFourPollAPress) {
    const struct {
        int32_t action;
        const char* button;
        const char* status;
        int32_t input;
    } cases[] = {{1, "a", "pump", 13}, {2, "b", "pump", 14},    {3, "x", "pump", 15},
                 {4, "y", "pump", 16}, {5, "back", "pump", -1}, {6, "lt", "default", -1},
                 {0, "", "", -1},      {7, "", "", -1}};
    for (const auto& c : cases) {
        const QteButton b = QteButtonFor(c.action);
        EXPECT_EQ(std::string(b.whatButton), c.button) << c.action;
        EXPECT_EQ(std::string(b.status), c.status) << c.action;
        EXPECT_EQ(b.inputAction, c.input) << c.action;
    }
}

// Without a screen the prompt still opens: the gauge starts over, the button's input is kept, bit 0 set.
TEST(QteHud, OpeningWithoutAScreenResetsTheGaugeAndMarksThePromptOpen) {
    SetQteScreen(nullptr);
    CQTEHud hud;
    hud.flags = CQTEHud::kInputSuspended;
    hud.prompt.gauge.level = 0.6f;
    hud.prompt.gauge.target = 0.9f;
    hud.prompt.gauge.settled = 0;
    hud.prompt.triggeringAction = 2;
    hud.Open();
    EXPECT_EQ(hud.flags, CQTEHud::kOpen);
    EXPECT_EQ(hud.inputAction, 14);
    EXPECT_EQ(hud.prompt.gauge.level, 0.0f);
    EXPECT_EQ(hud.prompt.gauge.target, 0.0f);
    EXPECT_EQ(hud.prompt.gauge.settled, 1);
    EXPECT_EQ(hud.prompt.gauge.sampleTimer, 0.5f);
    hud.Close();
    EXPECT_FALSE(hud.IsOpen());
}

// An update of 0.1 s, then a press in the same frame: the gauge runs twice, the press raises the target by
// 1 / (1 x 4) and the level climbs 0.1 / 0.7 towards it; the press rate is sampled at once.
TEST(QteHud, APressInAFrameRunsTheGaugeTwiceWithTheDefaults) {
    FrameTime time(0.1f);
    CQTEHud hud;
    hud.Open();
    hud.Update();  // no owner: no press
    EXPECT_EQ(hud.prompt.gauge.level, 0.0f);
    EXPECT_EQ(hud.prompt.gauge.updated, 0) << "the done flag is cleared after the frame's update";
    hud.prompt.gauge.OnPress();
    EXPECT_NEAR(hud.prompt.gauge.level, 0.142857f, 1e-5f);
    EXPECT_FLOAT_EQ(hud.prompt.gauge.target, 0.25f);
    EXPECT_FLOAT_EQ(hud.prompt.gauge.pressFrequency, 2.0f);
    EXPECT_EQ(hud.prompt.gauge.presses, 0.0f);
}

// The demo's "QTE" movie as the prompt's screen: opening shows the asked button, its status and the default
// help text from the label "open"; a second prompt opened over it changes them and shows from "open"
// again; the close stops the movie and empties the help text.
TEST(QteHud, OpeningShowsTheButtonAndTheHelpTextFromTheLabelOpenAndTheCloseStopsTheMovie) {
    const std::string dir = zorva::test::SourceDir() + "/content/ui";
    JsonValue source;
    std::string error;
    ASSERT_TRUE(ParseJson(zorva::test::ReadFile(dir + "/qte.vmf.json"), &source, &error)) << error;
    zorva::tools::VmfCompiled compiled;
    ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled, &error)) << error;
    CFlashMovieSource movieSource;
    movieSource.data = compiled.movie.data();
    movieSource.size = uint32_t(compiled.movie.size());
    CFlashMovie* movie = g_FlashManager.CreateMovie("QTE", nullptr, movieSource, false);
    ASSERT_NE(movie, nullptr);
    SetQteScreen(movie);
    auto text = [movie](const char* path) {
        char out[256] = {};
        flash::Player::GetVariableText(movie->player, path, out, sizeof out);
        return std::string(out);
    };
    auto frame = [movie] {
        flash::ClipRef clip;
        EXPECT_TRUE(flash::Player::FindTarget(movie->player, "/", &clip));
        return clip.clip ? clip.clip->targetFrame : -1;
    };
    flash::ClipRef root;
    ASSERT_TRUE(flash::Player::FindTarget(movie->player, "/", &root));
    const int32_t open = root.player->FindLabelFrame(*root.clip, "open");
    ASSERT_GT(open, 0);

    char expected[CQTEHud::kHelpTextBytes];
    ExpandCommandMarkup(expected, sizeof expected, g_LanguageFileManager.GetText(CQTEHud::kDefaultTextId));
    CQTEHud hud;
    hud.prompt.triggeringAction = 2;
    hud.Open();
    EXPECT_TRUE(hud.IsOpen());
    EXPECT_TRUE(movie->playing);
    EXPECT_EQ(text("/:what_button"), "b");
    EXPECT_EQ(text("/:btstatus"), "pump");
    ASSERT_NE(expected[0], '\0');
    EXPECT_EQ(text("/:helper_txt"), expected);
    EXPECT_EQ(std::string(hud.helpText), expected);
    EXPECT_EQ(frame(), open);

    hud.prompt.triggeringAction = 6;
    hud.Open();
    EXPECT_EQ(text("/:what_button"), "lt");
    EXPECT_EQ(text("/:btstatus"), "default");
    EXPECT_EQ(hud.inputAction, -1);
    EXPECT_EQ(frame(), open);

    hud.Close();
    EXPECT_FALSE(hud.IsOpen());
    EXPECT_FALSE(movie->playing);
    EXPECT_EQ(hud.helpText[0], '\0');
    SetQteScreen(nullptr);
    g_FlashManager.DestroyMovie(movie);
}

}  // namespace
