// The hero's control input read from the player's input configuration, on the input library's injected
// devices.
#include <gtest/gtest.h>

#include "game/core/input/input_config_fixture.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/registry/object_host.h"

namespace zorva::test {
namespace {

class HeroControlInputTest : public InputConfigTest {
  protected:
    void SetUp() override { BindObjectHost(&frameTime_, &paused_, nullptr); }
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    float frameTime_ = 0.05f;
    bool paused_ = false;
};

TEST_F(HeroControlInputTest, AHeldForwardKeyReadsOneAndTheBackKeyTakesItAway) {
    StartConfig();
    Tick(0.05f);
    VoskarEntity hero;
    hero.Load(nullptr, oxXMBNode::Empty());
    ASSERT_EQ(HeroEntity(), &hero);
    hero.inputConfig = &config;
    // Without an input control record (no arena in this test) the hero's own record is made here.
    CHeroControlInput input;
    Keys()[kKeyZ] = 0x80;
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    input.Refresh();
    EXPECT_FLOAT_EQ(input.values[0], 1.0f);
    EXPECT_FLOAT_EQ(input.values[1], 0.0f);
    Keys()[kKeyS] = 0x80;
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    input.Refresh();
    EXPECT_FLOAT_EQ(input.values[0], 0.0f);
    // The third value: the handling button (the right mouse button) less the right hand's use (the left).
    Keys()[kKeyS] = Keys()[kKeyZ] = 0;
    backend.device(mouse_).mouse.buttons[1] = 0x80;
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    input.Refresh();
    EXPECT_FLOAT_EQ(input.values[2], 1.0f);
    EXPECT_FLOAT_EQ(input.values[0], 0.0f);
    backend.device(mouse_).mouse.buttons[0] = 0x80;
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    input.Refresh();
    EXPECT_FLOAT_EQ(input.values[2], 0.0f);
    backend.device(mouse_).mouse.buttons[0] = backend.device(mouse_).mouse.buttons[1] = 0;
    // No configuration: every value is 0.
    Keys()[kKeyS] = 0;
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    hero.inputConfig = nullptr;
    input.values[0] = 5.0f;
    input.Refresh();
    for (float v : input.values)
        EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// Scan codes of the action key (E) and the leave key (A) of the built-in keyboard set.
constexpr uint8_t kKeyE = 0x12;
constexpr uint8_t kKeyA = 0x10;

// Value 4 is the action key's sample; value 5 the same only while the key is up or within its tap window
// (held 0.07 to 0.25 s); values 6 and 7 the mouse accumulators; value 8 the leave key on the update it is
// pressed.
TEST_F(HeroControlInputTest, TheActionKeyReadsWithinItsTapWindowAndTheLeaveKeyOnItsPress) {
    StartConfig();
    Tick(0.05f);
    VoskarEntity hero;
    hero.Load(nullptr, oxXMBNode::Empty());
    hero.inputConfig = &config;
    CHeroControlInput input;
    // The key's sample rises to 1 over its first two updates; value 5 follows it from 0.1 s of holding
    // to 0.25 s.
    const struct {
        float held, sample, tapped;
    } frames[] = {{0.0f, 0.5f, 0.0f},  {0.05f, 1.0f, 0.0f}, {0.1f, 1.0f, 1.0f}, {0.15f, 1.0f, 1.0f},
                  {0.25f, 1.0f, 1.0f}, {0.3f, 1.0f, 0.0f},  {0.35f, 1.0f, 0.0f}};
    // The second value: right (D) less left (Q).
    Keys()[kKeyD] = 0x80;
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    input.Refresh();
    EXPECT_FLOAT_EQ(input.values[1], 1.0f);
    EXPECT_FLOAT_EQ(input.values[0], 0.0f);
    Keys()[kKeyD] = 0;
    Keys()[kKeyQ] = 0x80;
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    input.Refresh();
    EXPECT_FLOAT_EQ(input.values[1], -1.0f);
    Keys()[kKeyQ] = 0;
    for (int frame = 0; frame < 10; ++frame)
        Tick(0.05f);
    Keys()[kKeyE] = 0x80;
    for (const auto& f : frames) {
        do {
            Tick(0.05f);
        } while (config.GetAction(PL_ACTION_ACTION_ENTER).heldTime < f.held - 0.001f);
        input.Refresh();
        EXPECT_FLOAT_EQ(input.values[3], f.sample) << f.held;
        EXPECT_FLOAT_EQ(input.values[4], f.tapped) << f.held;
        EXPECT_EQ(input.values[7], 0.0f);
    }
    // Released: falling to 0 outside the window, then 0 in both.
    Keys()[kKeyE] = 0;
    Keys()[kKeyA] = 0x80;
    Tick(0.05f);
    config.mouseX = 0.25f;
    config.mouseY = -0.5f;
    input.Refresh();
    EXPECT_FLOAT_EQ(input.values[3], 0.5f);
    EXPECT_FLOAT_EQ(input.values[4], 0.0f);
    EXPECT_FLOAT_EQ(input.values[5], 0.25f);
    EXPECT_FLOAT_EQ(input.values[6], -0.5f);
    EXPECT_FLOAT_EQ(input.values[7], 1.0f);  // pressed on this update
    Tick(0.05f);
    input.Refresh();
    EXPECT_FLOAT_EQ(input.values[7], 0.0f);  // still down, no longer pressed
    EXPECT_FLOAT_EQ(input.values[3], 0.0f);
    EXPECT_FLOAT_EQ(input.values[4], 0.0f);
    Keys()[kKeyA] = 0;
}

}  // namespace
}  // namespace zorva::test
