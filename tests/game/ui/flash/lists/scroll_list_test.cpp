// The scroll list on the options movie's eight-line list clip: the window over the items, the wheel's
// steps, the held arrows' repeat, and an empty list with a header.
#include "game/ui/flash/lists/scroll_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "engine/platform/input/oxdev.h"
#include "game/ui/flash/flash_manager.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

using zorva::test::ReadFile;

// Records what the base list asks of its page. RefreshLine stores the pair {item, line}, both
// counted from 0, and drawn is not cleared between refreshes, so a test reads either its last pair
// or its total size.
class ItemList final : public CFlashScrollList {
  public:
    int32_t ItemCount() const override { return count; }
    void RefreshLine(int32_t item, int32_t line) override { drawn.push_back({item, line}); }
    void SelectionChanged() override { ++notified; }

    int32_t count = 0;
    std::vector<std::pair<int32_t, int32_t>> drawn;
    int32_t notified = 0;
};

// The base class's channels pointer leads into this object's own table, so a WheelMouse must stay
// where it was built. Channel 0 is the notch up, channel 1 the notch down.
class WheelMouse final : public oxDevice {
  public:
    WheelMouse() {
        type = kDevMouse;
        std::snprintf(name, sizeof name, "MOUSE");
        for (int i = 0; i < 2; ++i) {
            std::snprintf(table[i].name, sizeof table[i].name, "%s", i == 0 ? "WHEEL_UP" : "WHEEL_DOWN");
            table[i].kind = kChannelAnalog;
            table[i].device = this;
        }
        channels = table;
        channelCount = 2;
    }
    void Suspend() override {}
    void Resume() override {}
    bool Read() override { return true; }
    bool UpdateOutputs() override { return true; }
    oxDevChannel table[2];
};

class ScrollListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile(dir + "/mainmenu.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        savedConfig_ = g_oxCFlash.config;
        // The player configuration is global, so it is saved first and changed before CreateMovie;
        // TearDown puts it back once the movie is gone.
        g_oxCFlash.config.variableRecords = 512;
        CFlashMovieSource movieSource;
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        movie_ = g_FlashManager.CreateMovie("MainMenu", nullptr, movieSource, true);
        ASSERT_NE(movie_, nullptr);
        // The bound clip lies under /options, so the movie is sent to that label and run for one
        // frame before the list is bound to it.
        flash::Player::GotoClipLabel(movie_->player, "/", "options", true);
        flash::Player::Update(movie_->player, 0, 0.05f, 0.05f);
        savedDevices_ = g_oxDev.devices;
        savedCount_ = g_oxDev.deviceCount;
        devices_[0] = &mouse_;
        g_oxDev.devices = devices_;
        g_oxDev.deviceCount = 1;
        list_.Bind(movie_, "/options/configuration/array");
    }
    // The device table has to leave the globals here because devices_ and mouse_ die with the
    // fixture. The compiled movie data is a member too and so outlives DestroyMovie.
    void TearDown() override {
        g_oxDev.devices = savedDevices_;
        g_oxDev.deviceCount = savedCount_;
        g_FlashManager.DestroyMovie(movie_);
        g_oxCFlash.config = savedConfig_;
    }
    void Notch(bool down) {
        mouse_.table[down ? 1 : 0].state = kChannelDown | kChannelPressed;
        list_.UpdateInput(0.02f);
        mouse_.table[down ? 1 : 0].state = 0;
    }

    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movie_ = nullptr;
    flash::PlayerConfig savedConfig_;
    oxDevice** savedDevices_ = nullptr;
    int32_t savedCount_ = 0;
    oxDevice* devices_[1] = {};
    WheelMouse mouse_;
    ItemList list_;
};

TEST_F(ScrollListTest, ScrollingToTheEndOfAShortListSelectsItsLastItem) {
    list_.count = 5;
    list_.Open();
    EXPECT_EQ(list_.nbLines, 8);
    // All 5 items fit the 8 lines, so the window cannot move and start stays 0; going to the end
    // moves the cursor alone, to item 5 - 1 = 4.
    list_.HandleCommand("scla");
    EXPECT_EQ(list_.start, 0);
    EXPECT_EQ(list_.Selected(), 4);
    // Five lines drawn, the other three cleared.
    EXPECT_EQ(list_.drawn.back(), (std::pair<int32_t, int32_t>{4, 4}));
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/options/configuration/array/line8/:IsValid"),
              0);
}

TEST_F(ScrollListTest, AWheelNotchMovesTwoItemsAndNoneJustAboveTheEnds) {
    list_.count = 20;
    list_.wheelEnabled = true;
    list_.Open();
    // A step that would leave the list is dropped, not shortened. With 20 items the last index is
    // 19: from 18 down would give 20 and from 1 up would give -1, so both stay put although one
    // more item is left in that direction.
    struct Case {
        int32_t from;
        bool down;
        int32_t to;
    } cases[] = {{0, true, 2},   {10, true, 12}, {18, true, 18}, {19, true, 19},
                 {10, false, 8}, {1, false, 1},  {0, false, 0}};
    for (const Case& c : cases) {
        // The second argument is the cursor's line, and the window starts at item minus line. From
        // 18 the line is 18 - 12 = 6 and the window starts at 12, the last start that fills 8
        // lines of 20 items; from 10 the line is 0 and the start is 10.
        list_.SetPosition(c.from, c.from - std::min(c.from, 12));
        list_.Refresh();
        ASSERT_EQ(list_.Selected(), c.from);
        Notch(c.down);
        EXPECT_EQ(list_.Selected(), c.to) << c.from << (c.down ? " down" : " up");
    }
}

TEST_F(ScrollListTest, AHeldArrowScrollsAtOnceThenAfterAThirdOfASecondThenEveryTenth) {
    list_.count = 30;
    list_.Open();
    list_.HandleCommand("arrd");
    EXPECT_EQ(list_.start, 1);
    // Each row is one frame's length and the window's start after it. The held time adds up to
    // 0.25, 0.35, 0.40, 0.46 and 0.57 s: the first repeat falls between 0.25 and 0.35, the next
    // ones by 0.46 and 0.57.
    const struct {
        float seconds;
        int32_t start;
    } steps[] = {{0.25f, 1}, {0.1f, 2}, {0.05f, 2}, {0.06f, 3}, {0.11f, 4}};
    for (const auto& step : steps) {
        list_.UpdateInput(step.seconds);
        EXPECT_EQ(list_.start, step.start);
    }
    list_.HandleCommand("rlse");
    list_.UpdateInput(1.0f);
    EXPECT_EQ(list_.start, 4);
    EXPECT_EQ(list_.repeatTimer, 0.0f);
}

TEST_F(ScrollListTest, AnEmptyListWithAHeaderSelectsTheHeaderAndClearsItsLines) {
    list_.count = 0;
    list_.headerSlot = true;
    // The lines are marked valid beforehand, so the zeros read after Open can only come from the
    // list clearing them. The movie counts its lines from 1, the C++ side from 0.
    for (int line = 1; line <= 8; ++line) {
        char path[80];
        std::snprintf(path, sizeof path, "/options/configuration/array/line%d/:IsValid", line);
        flash::Player::SetVariableInt(movie_->player, path, 1);
    }
    list_.Open();
    EXPECT_TRUE(list_.empty);
    EXPECT_TRUE(list_.headerSelected);
    EXPECT_TRUE(list_.drawn.empty());
    for (int line = 1; line <= 8; ++line) {
        char path[80];
        std::snprintf(path, sizeof path, "/options/configuration/array/line%d/:IsValid", line);
        EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, path), 0) << line;
    }
    // Items arrive: the list is drawn again.
    list_.count = 3;
    list_.Refresh();
    EXPECT_FALSE(list_.empty);
    EXPECT_EQ(list_.drawn.size(), 3u);
    EXPECT_EQ(list_.HandleCommand("nope"), 0u);
}

// A shrunk list moves its window back so that its last line shows its last item.
TEST_F(ScrollListTest, ARefreshAfterTheItemsShrankShowsTheLastItemOnTheLastLine) {
    list_.count = 30;
    list_.Open();
    list_.SetPosition(25, 7);
    list_.Refresh();
    ASSERT_EQ(list_.start, 18);
    list_.count = 20;
    list_.Refresh();
    EXPECT_EQ(list_.start, 12);
}

TEST_F(ScrollListTest, HomeAndEndJumpToTheEndsAndTheCursorIsToldToTheMovie) {
    WheelMouse keyboard;
    keyboard.type = kDevKeyboard;
    std::snprintf(keyboard.table[0].name, sizeof keyboard.table[0].name, "HOME");
    std::snprintf(keyboard.table[1].name, sizeof keyboard.table[1].name, "END");
    oxDevice* both[2] = {&keyboard, &mouse_};
    g_oxDev.devices = both;
    g_oxDev.deviceCount = 2;
    list_.count = 20;
    list_.keyboardPaging = true;
    list_.Open();
    keyboard.table[1].state = kChannelDown | kChannelPressed;
    list_.UpdateInput(0.02f);
    keyboard.table[1].state = 0;
    EXPECT_EQ(list_.Selected(), 19);
    EXPECT_EQ(list_.curLine, 7);
    // In spite of its name start_line receives the selected item counted from 1: item 19 gives 20
    // here while the window starts at 12, and item 3 gives 4 below.
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/options/configuration/array:start_line"), 20);
    keyboard.table[0].state = kChannelDown | kChannelPressed;
    list_.UpdateInput(0.02f);
    EXPECT_EQ(list_.Selected(), 0);
    list_.SetCurrentLine(3, false);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/options/configuration/array:cur_line"), 4);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/options/configuration/array:start_line"), 4);
    list_.HandleCommand("selr");
    list_.HandleCommand("selr");
    list_.HandleCommand("sell");
    EXPECT_EQ(list_.curCol, list_.nbColumns);  // the movie's column 1 is cur_col 0
    list_.SetLineVariable(0, "key", "abc");
    char text[16] = {};
    flash::Player::GetVariableText(movie_->player, "/options/configuration/array/line1/:key", text,
                                   sizeof text);
    EXPECT_STREQ(text, "abc");
}

}  // namespace
