// The hero's control input read from the player's input configuration, on the input library's injected
// devices.
#include <gtest/gtest.h>

#include "game/core/input/input_config_fixture.h"
#include "game/hero/hero_entity.h"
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
