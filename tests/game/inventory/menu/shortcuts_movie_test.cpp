// The demo inventory movie's favourites bar, compiled from its source: every clip the menu writes to stands
// while the bar is open, in the menu and in play, and none after it closes; the clips have the labels the
// menu plays; and the item helper's panel.
#include <gtest/gtest.h>

#include <string>

#include "engine/flash/player/clips.h"
#include "engine/flash/player/player.h"
#include "game/inventory/menu/flash_inventory_movie.h"
#include "game/ui/flash/flash_manager.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

class ShortcutsMovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(zorva::test::ReadFile(dir + "/inventory.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        CFlashMovieSource movieSource;
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        flashMovie_ = g_FlashManager.CreateMovie("Inventory", nullptr, movieSource, false);
        ASSERT_NE(flashMovie_, nullptr);
        movie_.Bind(flashMovie_);
        Step();
    }
    void TearDown() override {
        movie_.Bind(nullptr);
        g_FlashManager.DestroyMovie(flashMovie_);
    }
    void Step() { flash::Player::Update(flashMovie_->player, 0, 0.05f, 0.05f); }
    int32_t LabelFrame(const char* path, const char* label) const {
        flash::ClipRef clip;
        if (!flash::Player::FindTarget(flashMovie_->player, path, &clip) || !clip.clip) return -1;
        return clip.player->FindLabelFrame(*clip.clip, label);
    }
    // The clips of the bar that stand now, as a string of 0 and 1 in the order of kBarClips.
    std::string Standing() const {
        std::string standing;
        for (const char* clip : kBarClips)
            standing += movie_.HasClip(clip) ? '1' : '0';
        return standing;
    }
    static constexpr const char* kBarClips[] = {"shortcuts/items_center",
                                                "shortcuts/items_center/left",
                                                "shortcuts/items_center/right",
                                                "shortcuts/a/left",
                                                "shortcuts/a/right",
                                                "shortcuts/b/left",
                                                "shortcuts/b/right",
                                                "shortcuts/x/left",
                                                "shortcuts/x/right",
                                                "shortcuts/y/left",
                                                "shortcuts/y/right",
                                                "shortcuts/arr_a",
                                                "shortcuts/arr_b",
                                                "shortcuts/arr_x",
                                                "shortcuts/arr_y"};
    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* flashMovie_ = nullptr;
    CFlashInventoryMovie movie_;
};

TEST_F(ShortcutsMovieTest, TheBarStandsWhileOpenInTheMenuAndInPlayAndIsGoneAfterItsExit) {
    const std::string none(std::size(kBarClips), '0'), all(std::size(kBarClips), '1');
    ASSERT_TRUE(movie_.HasClip("shortcuts"));
    EXPECT_EQ(Standing(), none) << "the bar shows before it is opened";
    const struct {
        const char* open;
        const char* exit;
    } kModes[] = {{"open", "exit"}, {"open_ig", "exit_ig"}, {"open", "exit_ig"}, {"open_ig", "exit"}};
    for (const auto& mode : kModes) {
        ASSERT_TRUE(movie_.GotoLabel("shortcuts", mode.open, true)) << mode.open;
        Step();
        EXPECT_EQ(Standing(), all) << mode.open;
        // Opened twice, the bar still stands once.
        ASSERT_TRUE(movie_.GotoLabel("shortcuts", mode.open, true));
        Step();
        EXPECT_EQ(Standing(), all) << mode.open << " again";
        ASSERT_TRUE(movie_.GotoLabel("shortcuts", mode.exit, true)) << mode.exit;
        Step();
        EXPECT_EQ(Standing(), none) << mode.exit;
    }
}

TEST_F(ShortcutsMovieTest, TheBarsClipsHaveTheLabelsTheMenuPlays) {
    ASSERT_TRUE(movie_.GotoLabel("shortcuts", "open", true));
    Step();
    const struct {
        const char* clip;
        const char* label;
    } kLabels[] = {
        {"/shortcuts", "open"},
        {"/shortcuts", "exit"},
        {"/shortcuts", "open_ig"},
        {"/shortcuts", "exit_ig"},
        {"/shortcuts/items_center", "change_left"},
        {"/shortcuts/items_center", "change_right"},
        {"/shortcuts/items_center", "change_both"},
        {"/shortcuts/arr_a", "valid"},
        {"/shortcuts/arr_y", "valid_ig"},
    };
    for (const auto& c : kLabels)
        EXPECT_GE(LabelFrame(c.clip, c.label), 0) << c.clip << " " << c.label;
}

// The tips page stands from the root's "tips_inventory" over the inventory screen, has the labels the menu
// plays and its text clip from "open" to "skippable_out"; "after_tips" takes the page away and leaves the
// inventory screen.
TEST_F(ShortcutsMovieTest, TheTipsPageStandsFromItsRootLabelUntilAfterTheTips) {
    EXPECT_FALSE(movie_.HasClip("tips_inventory"));
    movie_.RestartRoot("tips_inventory");
    Step();
    ASSERT_TRUE(movie_.HasClip("tips_inventory"));
    EXPECT_TRUE(movie_.HasClip("clip_general"));
    for (const char* label :
         {"open", "skippable", "switch_tips", "close", "skippable_out", "to_favorites", "to_default"})
        EXPECT_GE(LabelFrame("/tips_inventory", label), 0) << label;
    EXPECT_FALSE(movie_.HasClip("tips_inventory/txt"));
    ASSERT_TRUE(movie_.GotoLabel("tips_inventory", "open", true));
    Step();
    EXPECT_TRUE(movie_.HasClip("tips_inventory/txt"));
    ASSERT_TRUE(movie_.GotoLabel("tips_inventory", "skippable_out", true));
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_FALSE(movie_.HasClip("tips_inventory/txt"));
    movie_.RestartRoot("after_tips");
    Step();
    EXPECT_FALSE(movie_.HasClip("tips_inventory"));
    EXPECT_TRUE(movie_.HasClip("clip_general"));
}

// The item helper names the object on its own panel from "helper_inventory" to "helper_out".
TEST_F(ShortcutsMovieTest, TheItemHelperStandsFromItsShowingToItsOut) {
    ASSERT_TRUE(movie_.HasClip("helper"));
    EXPECT_FALSE(movie_.HasClip("helper/item"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(movie_.GotoLabel("helper", "helper_inventory", true));
        Step();
        EXPECT_TRUE(movie_.HasClip("helper/item")) << round;
        ASSERT_TRUE(movie_.GotoLabel("helper", "helper_out", true));
        Step();
        EXPECT_FALSE(movie_.HasClip("helper/item")) << round;
    }
}

}  // namespace
