// The frame reads the input devices and updates the input configuration; focus changes suspend and
// resume the devices; Alt+F4 reads the keyboard; the input configuration reads the game's options and
// pause. Devices are injected: a keyboard and a three-button mouse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/platform/input/oxdev_injected.h"
#include "game/core/bridges/libraries/input_bridge.h"
#include "game/core/frame/frame.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/core/progress/options.h"
#include "tests/game/core/engine_fixture.h"

namespace zorva::test {
namespace {

constexpr uint8_t kLeftAlt = 0x38, kF4 = 0x3E, kKeypad1 = 0x4F;

class InputWiring : public EngineTest {
  protected:
    InputWiring() {
        keyboard_ = backend_.AddKeyboard();
        mouse_ = backend_.AddMouse(3);
        oxDevSetBackend(&backend_);
        oxDevInitParams& params = g_oxDev.params;
        params = {};
        params.mice = params.keyboards = params.joysticks = params.pads = 1;
        params.actionCount = 115;
        params.linkCount = 690;
        uint32_t bytes =
            (oxDevEstimateMemory(params) + 115 * sizeof(oxDevAction) + 690 * sizeof(oxDevLink)) * 20;
        block_.reset(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16)));
        params.memory = block_.get();
        params.memorySize = bytes;
        EXPECT_EQ(g_oxDev.Init(), 0u);
        StartInputConfig();
        Play();
    }
    ~InputWiring() override {
        StopInputConfig();
        g_oxDev.Term();
        oxDevSetBackend(nullptr);
    }

    uint8_t* Keys() { return backend_.device(keyboard_).keys; }
    static oxDevChannel& MouseButton() {
        oxDevice* mouse = oxDevFindDeviceByType(kDevMouse);
        return mouse->channels[oxDevFindChannelByName(mouse, "BUTTON_0")];
    }

    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    oxDevInjectedBackend backend_;
    std::unique_ptr<uint8_t, Free> block_;
    int32_t keyboard_ = -1, mouse_ = -1;
};

// Each frame reads the devices and updates the bound actions: a key held over two frames presses its
// action once, and the keyboard's channels answer by name.
TEST_F(InputWiring, EveryFrameReadsTheDevicesIntoTheActions) {
    EXPECT_TRUE(HasKeyboard());
    CInputConfig* config = GetActiveInputConfig();
    ASSERT_NE(config, nullptr);
    RunFrame();  // the bindings are applied by the first update
    Keys()[kKeypad1] = 0x80;
    RunFrame();
    EXPECT_TRUE(config->IsActionPressed(PL_ACTION_FLASH_1));
    EXPECT_TRUE(ReadKeyboardChannel("PAD_1").down);
    EXPECT_TRUE(ReadKeyboardChannel("PAD_1").pressed);
    RunFrame();
    EXPECT_FALSE(config->IsActionPressed(PL_ACTION_FLASH_1));
    EXPECT_TRUE(ReadKeyboardChannel("PAD_1").down);
    EXPECT_FALSE(ReadKeyboardChannel("PAD_1").pressed);
    EXPECT_FALSE(ReadKeyboardChannel("NO_SUCH_KEY").down);
}

// Alt+F4 asks the game flow to quit, in the frame the F4 goes down with Alt held.
TEST_F(InputWiring, AltF4QuitsThroughTheGameFlow) {
    RunFrame();
    Keys()[kF4] = 0x80;
    RunFrame();
    EXPECT_FALSE(g_GameFlow.quitRequested);
    Keys()[kF4] = 0;
    Keys()[kLeftAlt] = 0x80;
    RunFrame();
    Keys()[kF4] = 0x80;
    RunFrame();
    EXPECT_TRUE(g_GameFlow.quitRequested);
    EXPECT_EQ(g_GameFlow.state, CGameFlow::kUnloading);
}

// Losing the focus suspends every device (a suspended device keeps its channels as they are), regaining
// it resumes them; in the background the first mouse's channels are cleared every frame.
TEST_F(InputWiring, FocusSuspendsTheDevicesAndTheBackgroundClearsTheMouse) {
    oxDevice* keyboard = oxDevFindDeviceByType(kDevKeyboard);
    backend_.device(mouse_).mouse.buttons[0] = 0x80;
    RunFrame();
    EXPECT_TRUE(MouseButton().IsDown());

    g_GfxGenericLib->active = 0;
    RunFrame();
    EXPECT_FALSE(MouseButton().IsDown());
    EXPECT_EQ(MouseButton().value, 0.0f);

    OnAppActivate(false);
    EXPECT_NE(keyboard->flags & kDeviceSuspended, 0);
    EXPECT_FALSE(backend_.device(keyboard_).acquired);
    Keys()[kKeypad1] = 0x80;
    RunFrame();
    EXPECT_FALSE(ReadKeyboardChannel("PAD_1").down);
    OnAppActivate(true);
    EXPECT_EQ(keyboard->flags & kDeviceSuspended, 0);
    EXPECT_TRUE(backend_.device(keyboard_).acquired);
    g_GfxGenericLib->active = 1;
    RunFrame();
    EXPECT_TRUE(ReadKeyboardChannel("PAD_1").down);
    EXPECT_TRUE(MouseButton().IsDown());
}

// The input configuration reads the player's options and whether the game stands still.
TEST_F(InputWiring, TheInputConfigurationReadsTheGamesOptionsAndPause) {
    ASSERT_NE(GetInputGame(), nullptr);
    COptions saved = g_Options;
    g_Options.flags = kOptionFlagVibration | kOptionFlagPad;
    g_Options.controls.sensitivity1 = 0.25f;
    EXPECT_EQ(InputOptionFlags(), kOptionVibration | kOptionPadInUse);
    EXPECT_EQ(InputSensitivity1(), 0.25f);
    g_Options = saved;

    EXPECT_FALSE(IsInputGamePaused());
    g_GameFlow.paused = true;
    EXPECT_TRUE(IsInputGamePaused());
    Play();
    g_GameFlow.state = CGameFlow::kLoading;
    EXPECT_TRUE(IsInputGamePaused());
    Play();
    g_PauseRequest = 2;
    g_Engine.PreFrame();
    EXPECT_TRUE(IsInputGamePaused());
    g_PauseRequest = 0;
    g_Engine.PreFrame();
    EXPECT_FALSE(IsInputGamePaused());

    StopInputConfig();
    EXPECT_EQ(GetInputGame(), nullptr);
    StartInputConfig();
}

}  // namespace
}  // namespace zorva::test
