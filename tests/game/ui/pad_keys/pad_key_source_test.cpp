/*
 * Feeds CPadKeySources from a scripted input at a fixed frame time and checks which key code comes
 * out on which frame. A test changes the fake's fields, calls Update once per simulated frame and
 * then asks KeyFor, where true lets the stick answer and false leaves it out. The stick, button
 * and shortcut sources are also read directly where a test needs the code or direction that one of
 * them holds.
 */
#include "game/ui/pad_keys/pad_key_source.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "game/core/input/input_actions.h"

namespace {

// The sources keep reading this object after they are built from it, so a test may change the
// fields between two Updates.
class FakeInput final : public IPadKeyInput {
  public:
    bool Active() const override { return active; }
    bool Enabled() const override { return enabled; }
    bool IsHeld(int32_t action) const override { return held.count(action) != 0; }
    bool IsPressed(int32_t action) const override { return pressed.count(action) != 0; }
    float Analog(int32_t action) const override {
        auto at = analog.find(action);
        return at == analog.end() ? 0.0f : at->second;
    }
    // Splits a signed stick position into four one-way actions that are zero or more: Stick(-0.6,
    // 0) gives left 0.6 and the other three 0. Writing all four wipes the previous push.
    void Stick(float x, float y) {
        analog[PL_ACTION_FLASH_ANALOG_RIGHT] = x > 0 ? x : 0;
        analog[PL_ACTION_FLASH_ANALOG_LEFT] = x < 0 ? -x : 0;
        analog[PL_ACTION_FLASH_ANALOG_UP] = y > 0 ? y : 0;
        analog[PL_ACTION_FLASH_ANALOG_DOWN] = y < 0 ? -y : 0;
    }

    bool active = true;
    bool enabled = true;
    std::set<int32_t> held, pressed;
    std::map<int32_t, float> analog;
};

// The expected frame numbers below are worked out for this step; another value moves them.
constexpr float kDt = 0.05f;

// The frames (counted from 1) in which the stick source gave a key over `frames` frames of 1/20 s.
std::vector<int> FiringFrames(CPadKeySources& sources, int frames, uint32_t code) {
    std::vector<int> fired;
    for (int f = 1; f <= frames; ++f) {
        sources.Update(kDt);
        // A code shows only on the frame it fires, so it is sampled once after each Update.
        if (sources.KeyFor(true) == code) fired.push_back(f);
    }
    return fired;
}

TEST(PadKeys, AHeldStickFiresOnTheSecondFrameThenAfterPointThreeThenEveryPointOne) {
    FakeInput input;
    CPadKeySources sources(input);
    input.Stick(1.0f, 0.0f);
    // Frame 2 fires; the timer then counts 0.05 a frame from frame 3 and reaches 0.3 after six frames
    // (fires on frame 9), then 0.1 after two more (frames 12, 15, ...): a repeat is due the frame after
    // the timer reached its period.
    EXPECT_EQ(FiringFrames(sources, 18, 2), (std::vector<int>{2, 9, 12, 15, 18}));
    // Directions are numbered 1 up, 2 down, 3 left and 4 right, with 0 for none.
    EXPECT_EQ(sources.stick.currentInput, 4);
    // Let go: nothing more, and the next push starts over.
    input.Stick(0, 0);
    sources.Update(kDt);
    EXPECT_EQ(sources.KeyFor(true), 0u);
    EXPECT_EQ(sources.stick.currentInput, 0);
}

// A push from rest waits for its second frame, but a change of direction while the stick is out
// gives the new key in the same Update.
TEST(PadKeys, TurningTheStickFromUpToLeftFiresAtOnce) {
    FakeInput input;
    CPadKeySources sources(input);
    input.Stick(0.0f, 1.0f);
    sources.Update(kDt);
    sources.Update(kDt);
    EXPECT_EQ(sources.stick.keyCode, 14u);
    input.Stick(-1.0f, 0.0f);
    sources.Update(kDt);
    EXPECT_EQ(sources.stick.keyCode, 1u);
    EXPECT_EQ(sources.stick.currentInput, 3);
    input.Stick(0.0f, -1.0f);
    sources.Update(kDt);
    EXPECT_EQ(sources.stick.keyCode, 15u);
}

// The cases place the limit between 0.35, which gives nothing, and 0.6, which does. Past it the
// larger axis wins: (0.5, 0.7) is up and (0.7, 0.5) is right.
TEST(PadKeys, StickDeflectionsBelowTheDeadZoneGiveNoDirection) {
    struct Case {
        float x, y;
        int32_t direction;
    } cases[] = {{0.3f, 0.0f, 0},   {0.35f, 0.0f, 0}, {0.6f, 0.0f, 4}, {-0.6f, 0.0f, 3},
                 {0.0f, 0.6f, 1},   {0.0f, -0.6f, 2}, {0.5f, 0.7f, 1}, {0.7f, 0.5f, 4},
                 {-0.7f, -0.5f, 3}, {0.2f, 0.2f, 0},  {2.0f, -0.1f, 4}};
    for (const Case& c : cases) {
        FakeInput input;
        input.Stick(c.x, c.y);
        CPadStickKeySource stick(input);
        EXPECT_EQ(stick.Direction(), c.direction) << c.x << ", " << c.y;
    }
}

TEST(PadKeys, ButtonsTakeTheFirstHeldInTableOrderAndRepeat) {
    FakeInput input;
    CPadKeySources sources(input);
    // Both are held together, and '6' comes out because the source looks at it before 'y'.
    input.held = {PL_ACTION_FLASH_Y, PL_ACTION_FLASH_6};
    sources.Update(kDt);
    EXPECT_EQ(sources.KeyFor(true), 0u);
    sources.Update(kDt);
    EXPECT_EQ(sources.KeyFor(true), uint32_t('6'));
    struct Case {
        int32_t action;
        uint32_t code;
    } cases[] = {{PL_ACTION_FLASH_UP, 14},   {PL_ACTION_FLASH_LEFT, 1}, {PL_ACTION_FLASH_DOWN, 15},
                 {PL_ACTION_FLASH_RIGHT, 2}, {PL_ACTION_FLASH_4, '4'},  {PL_ACTION_FLASH_6, '6'},
                 {PL_ACTION_FLASH_X, 'x'},   {PL_ACTION_FLASH_Y, 'y'}};
    for (const Case& c : cases) {
        FakeInput one;
        CPadKeySources s(one);
        one.held = {c.action};
        s.Update(kDt);
        // The second Update is needed: like the stick, a button gives nothing on the first frame
        // it is held.
        s.Update(kDt);
        EXPECT_EQ(s.buttons.keyCode, c.code) << c.action;
    }
    // A disabled configuration holds nothing: the held button is let go.
    input.enabled = false;
    sources.Update(kDt);
    // The buttons use -1 for nothing held, where the stick uses 0.
    EXPECT_EQ(sources.buttons.currentInput, -1);
    EXPECT_EQ(sources.KeyFor(true), 0u);
}

TEST(PadKeys, ShortcutsTakeTheFirstPressedAndNeverRepeat) {
    FakeInput input;
    CPadKeySources sources(input);
    // Enter wins over Tab, and already on the first Update, since shortcuts have no waiting frame.
    input.pressed = {PL_ACTION_FLASH_TAB, PL_ACTION_FLASH_ENTER};
    sources.Update(kDt);
    EXPECT_EQ(sources.KeyFor(false), 13u);
    input.pressed.clear();
    sources.Update(kDt);
    EXPECT_EQ(sources.KeyFor(false), 0u);
    struct Case {
        int32_t action;
        uint32_t code;
    } cases[] = {{PL_ACTION_FLASH_BACKSPACE, 8},  {PL_ACTION_FLASH_SPACE, 32}, {PL_ACTION_FLASH_TAB, 18},
                 {PL_ACTION_CELLPHONE_TOGGLE, 6}, {PL_ACTION_PAUSE_TOGGLE, 3}, {PL_ACTION_FLASH_0, '0'},
                 {PL_ACTION_FLASH_3, '3'},        {PL_ACTION_FLASH_5, '5'},    {PL_ACTION_FLASH_7, '7'},
                 {PL_ACTION_FLASH_9, '9'}};
    for (const Case& c : cases) {
        FakeInput one;
        CPadKeySources s(one);
        one.pressed = {c.action};
        s.Update(kDt);
        EXPECT_EQ(s.shortcuts.keyCode, c.code) << c.action;
    }
}

TEST(PadKeys, TheMovieGetsTheStickFirstThenButtonsWhileTheStickHasNotRepeatedThenShortcuts) {
    FakeInput input;
    CPadKeySources sources(input);
    input.Stick(0.0f, 1.0f);
    input.held = {PL_ACTION_FLASH_X};
    input.pressed = {PL_ACTION_FLASH_SPACE};
    sources.Update(kDt);
    EXPECT_EQ(sources.KeyFor(true), 32u);  // nothing held long enough yet
    sources.Update(kDt);
    EXPECT_EQ(sources.KeyFor(true), 14u);
    // The held X is due on this frame too, yet the answer is still the space shortcut.
    EXPECT_EQ(sources.KeyFor(false), 32u);  // the stick has fired: its count holds the buttons back
    input.Stick(0, 0);
    sources.Update(kDt);
    sources.Update(kDt);
    // The same X and space with a stick that was never pushed: now the button comes before the
    // shortcut.
    FakeInput buttonsOnly;
    CPadKeySources other(buttonsOnly);
    buttonsOnly.held = {PL_ACTION_FLASH_X};
    buttonsOnly.pressed = {PL_ACTION_FLASH_SPACE};
    other.Update(kDt);
    other.Update(kDt);
    EXPECT_EQ(other.KeyFor(false), uint32_t('x'));
}

TEST(PadKeys, NothingPollsWithoutAnActiveConfiguration) {
    FakeInput input;
    input.active = false;
    input.Stick(1.0f, 0.0f);
    input.held = {PL_ACTION_FLASH_UP};
    input.pressed = {PL_ACTION_FLASH_ENTER};
    CPadKeySources sources(input);
    // Four frames are more than the two a held stick or button needs to fire.
    for (int i = 0; i < 4; ++i)
        sources.Update(kDt);
    EXPECT_EQ(sources.KeyFor(true), 0u);
    EXPECT_EQ(sources.stick.currentInput, 0);
    EXPECT_EQ(sources.buttons.currentInput, -1);
}

}  // namespace
