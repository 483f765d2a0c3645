// Buttons against the pointer and the keys: each condition entry of the written buttons sends an FSCommand
// naming its button and transition, so the recorded commands are the events in the order they ran.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/flash/drawing/paths.h"
#include "tests/engine/flash/flash_fixture.h"

namespace zorva::test {
namespace {

using tools::VmfActions;
using tools::VmfMovie;
using tools::VmfPlace;
using tools::VmfTimeline;

// Record is passed to the player as a plain function pointer and cannot capture the fixture, so
// the list lives at namespace scope. It outlives a test, which is why Load empties it.
std::vector<std::string> g_Events;

void Record(const char* command, uintptr_t) {
    g_Events.emplace_back(command);
}

// A condition entry per transition bit, and one for key 13; each sends "<name>:<bit>".
std::vector<std::pair<uint16_t, VmfActions>> Conditions(const std::string& name) {
    std::vector<std::pair<uint16_t, VmfActions>> list;
    // The bit doubles from 1 to 256, giving nine entries; the next value, 512, ends the loop.
    for (uint16_t bit = 1; bit <= 0x100; bit <<= 1) {
        VmfActions a;
        // Record receives what follows the "FSCommand:" prefix, so the entry for bit 4 of "low"
        // arrives as "low:4".
        a.GetURL("FSCommand:" + name + ":" + std::to_string(bit), "");
        list.emplace_back(bit, a);
    }
    VmfActions key;
    key.GetURL("FSCommand:" + name + ":key", "");
    // The key code sits above the nine transition bits: 13 << 9 is 6656, whose low nine bits are
    // zero, so this entry answers to no transition. The shift yields an int, hence the cast.
    list.emplace_back(static_cast<uint16_t>(13 << 9), key);
    return list;
}

VmfPlace At(uint16_t depth, uint16_t character, const char* name = nullptr) {
    VmfPlace p;
    p.depth = depth;
    p.characterId = character;
    if (name) p.name = name;
    return p;
}

class Buttons : public ::testing::Test {
  protected:
    // Shape 1 is 0..100 pixels square; buttons 2 ("low") and 3 ("high") push buttons, 4 ("menu") a menu
    // item, all hit by shape 1. `place` puts them on the root.
    void Load(const std::function<void(VmfTimeline&)>& place, uint32_t buttonInstances = 32) {
        VmfMovie movie;
        movie.highestCharacterId = 5;
        // Movie units are twentieths of a pixel, so 2000 units make the 100 pixels; the order is
        // left, right, top, bottom.
        movie.root.Shape(1, {0.0f, 2000.0f, 0.0f, 2000.0f});
        movie.root.Button(2, 0, 1, {1, 1, 0, 0, 0, 0}, Conditions("low"));
        movie.root.Button(3, 0, 1, {1, 1, 0, 0, 0, 0}, Conditions("high"));
        movie.root.Button(4, 1, 1, {1, 1, 0, 0, 0, 0}, Conditions("menu"));
        // Clip 5 wraps button 2 one level down, for the test that hides a button through its
        // parent.
        VmfTimeline& box = movie.root.Sprite(5, 4);
        box.Place(At(1, 2)).ShowFrame();
        // The callback runs after the definitions and before the ShowFrame below, so its
        // placements belong to the root's first frame.
        place(movie.root);
        VmfActions stop;
        stop.Op(0x07);
        movie.root.Actions(stop).ShowFrame();
        flash::PlayerConfig config;
        config.buttonsTakeInput = 1;
        config.buttonInstances = buttonInstances;
        block_ = std::make_unique<PlayerBlock>(WriteMovie(movie), 0, config);
        ASSERT_NE(block_->handle, nullptr);
        flash::Player::SetFsCommand(block_->handle, &Record);
        // The stage (640 x 480 pixels) maps onto 0..1 screen units.
        flash::Player::Draw(block_->handle, 0.0f, 0.0f, 1.0f, 1.0f);
        // The pointer state is a global that outlives a test; resetting it drops a button captured
        // under an earlier player.
        g_oxCFlash.pointer = flash::PointerState{};
        g_Events.clear();
        // This update plays frame 1 with the pointer at pixel (576, 432), off the buttons, so they
        // exist and are idle before the test's first step.
        Step(0.9f, 0.9f, false);
        g_Events.clear();
    }
    // The pointer at a place of the stage (pixels / stage size), then one update.
    void Step(float x, float y, bool left, uint32_t key = 0, bool second = false) {
        flash::PointerState& pointer = g_oxCFlash.pointer;
        pointer.x = x;
        pointer.y = y;
        pointer.left = left;
        pointer.second = second;
        // The hit result is cleared for the new update, while captured and lastState are left
        // alone, because a press has to carry over from one step to the next.
        pointer.noHitYet = 1;
        pointer.hitButton = nullptr;
        flash::Player::Update(block_->handle, key, 0.05f, 0.0f);
    }
    // Used for y as well, where 0.078 of 480 is 37.5 pixels, still inside the square. kOut gives
    // 200 pixels across or 150 down, both outside.
    static constexpr float kIn = 50.0f / 640.0f;
    static constexpr float kOut = 200.0f / 640.0f;

    std::unique_ptr<PlayerBlock> block_;
};

using Events = std::vector<std::string>;

TEST_F(Buttons, APushButtonPressedDraggedOutInAndReleasedOutside) {
    Load([](VmfTimeline& root) { root.Place(At(1, 2)); });
    Step(kIn, kIn, false);
    Step(kIn, kIn, true);
    Step(kOut, kIn, true);
    Step(kIn, kIn, true);
    Step(kOut, kIn, true);
    // Holding the button keeps the capture although the pointer has left the square; the release
    // outside reaches the button through it and sends 64 instead of nothing.
    EXPECT_NE(g_oxCFlash.pointer.captured, nullptr);
    Step(kOut, kIn, false);
    EXPECT_EQ(g_Events, (Events{"low:1", "low:4", "low:16", "low:32", "low:16", "low:64"}));
    EXPECT_EQ(g_oxCFlash.pointer.captured, nullptr);
}

TEST_F(Buttons, OfTwoOverlappingButtonsOnlyTheUpperIsOver) {
    Load([](VmfTimeline& root) { root.Place(At(1, 2)).Place(At(2, 3)); });
    Step(kIn, kIn, false);
    EXPECT_EQ(g_Events, (Events{"high:1"}));
    EXPECT_EQ(g_oxCFlash.pointer.lastState, 3u);
    // The casts are unchecked and hold because Load's callback put buttons on depths 1 and 2.
    auto* low = static_cast<flash::Button*>(block_->player()->root.displayList.AtDepth(1)->instance);
    auto* high = static_cast<flash::Button*>(block_->player()->root.displayList.AtDepth(2)->instance);
    EXPECT_EQ(low->state, flash::Button::kIdle);
    EXPECT_EQ(high->state, flash::Button::kOver);
}

TEST_F(Buttons, AMenuItemEnteredPressedAndLeftPressed) {
    Load([](VmfTimeline& root) { root.Place(At(1, 4)); });
    // The second pointer button is already down outside the item, so the next step enters it
    // pressed (128) and the last one leaves it pressed (256).
    Step(kOut, kIn, false, 0, true);
    Step(kIn, kIn, false, 0, true);
    Step(kOut, kIn, false, 0, true);
    EXPECT_EQ(g_Events, (Events{"menu:128", "menu:256"}));
}

TEST_F(Buttons, AKeyRunsTheLowestButtonBoundToIt) {
    // The higher depth is placed first, so the order of placement and the order of depth would
    // pick different buttons.
    Load([](VmfTimeline& root) { root.Place(At(2, 3)).Place(At(1, 2)); });
    Step(kOut, kOut, false, 13);
    EXPECT_EQ(g_Events, (Events{"low:key"}));
    g_Events.clear();
    Step(kOut, kOut, false, 12);
    EXPECT_TRUE(g_Events.empty());
    flash::DisplayEntry field;
    block_->player()->edits.Focus(&field);  // a text field has the keys
    Step(kOut, kOut, false, 13);
    // The field is a local, so the focus must be taken off it before it goes out of scope.
    block_->player()->edits.Focus(nullptr);
    EXPECT_TRUE(g_Events.empty());
}

TEST_F(Buttons, AnInvisibleClipsButtonsAreNeitherHitNorKeyed) {
    Load([](VmfTimeline& root) { root.Place(At(1, 5, "box")); });
    // One update can run both kinds of event, and the key's entry comes before the roll-over.
    Step(kIn, kIn, false, 13);
    EXPECT_EQ(g_Events, (Events{"low:key", "low:1"}));
    g_Events.clear();
    flash::ClipRef box;
    ASSERT_TRUE(flash::Player::FindTarget(block_->handle, "box", &box));
    box.SetVisible(false);
    Step(kIn, kIn, true, 13);
    EXPECT_TRUE(g_Events.empty());
}

TEST_F(Buttons, AFullButtonPoolRefusesThePlacementOnce) {
    // The log has to exist before Load, whose first update already makes the refused placement.
    FlashLog log;
    Load([](VmfTimeline& root) { root.Place(At(1, 2)).Place(At(2, 3)); }, 1);
    Step(kIn, kIn, false);
    int full = 0;
    for (const auto& line : log.lines)
        full += line.find("Button pool of 1 buttons full") != std::string::npos;
    // Two updates have run by now, Load's and the one above, yet the message appears a single
    // time.
    EXPECT_EQ(full, 1);
    EXPECT_EQ(g_Events, (Events{"low:1"}));  // the one placed still works
}

}  // namespace
}  // namespace zorva::test
