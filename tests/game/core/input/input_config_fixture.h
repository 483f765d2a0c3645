// The input configuration over the input library with injected devices, with the game around it faked:
// options, pause, hero, and a screen that records the messages drawn on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/debug.h"
#include "engine/platform/input/input_fixture.h"
#include "game/core/config/ini_file.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"

namespace zorva::test {

class FakeHero : public IInputHero {
  public:
    uint32_t StateWord() const override { return state; }
    bool IsAiming() const override { return aiming; }
    Vec4 ReferenceDirection() const override { return reference; }

    uint32_t state = 0;
    bool aiming = false;
    Vec4 reference = {0, 0, 1, 0};
};

class FakeGame : public IInputGame {
  public:
    uint32_t OptionFlags() const override { return options; }
    float Sensitivity1() const override { return sensitivity1; }
    float Sensitivity2() const override { return sensitivity2; }
    bool IsPaused() const override { return paused; }
    IInputHero* Hero() const override { return hero; }

    uint32_t options = kOptionVibration | kOptionCameraOnMouse;
    float sensitivity1 = 0.5f;
    float sensitivity2 = 0.5f;
    bool paused = false;
    IInputHero* hero = nullptr;
};

// A screen of 800 x 600 pixels whose debug texts are kept.
class MessageScreen : public IDebugDrawHost {
  public:
    struct Text {
        std::string text;
        int32_t x, y, colour;
    };

    MessageScreen() {
        texts_ = &texts;
        savedOutput_ = g_oxDebug.output;
        g_oxDebug.output = Capture;
        SetDebugDrawHost(this);
    }
    ~MessageScreen() override {
        SetDebugDrawHost(nullptr);
        g_oxDebug.output = savedOutput_;
        texts_ = nullptr;
    }

    CDebugDisplayList* Default3DList() override { return nullptr; }
    CDebugDisplayList* Default2DList() override { return nullptr; }
    oxGfxMaterial* OpaqueMaterial() override { return nullptr; }
    oxGfxMaterial* BlendedMaterial() override { return nullptr; }
    float TextOffsetX() override { return 0.0f; }
    float TextOffsetY() override { return 0.0f; }
    uint32_t ScreenWidth() override { return 800; }
    uint32_t ScreenHeight() override { return 600; }
    float DisplayAspect() override { return 1.0f; }
    void SetTextCursor(float, float, uint32_t) override {}
    float FrameTime() override { return 0.016f; }

    std::vector<Text> texts;

  private:
    static void Capture(oxDebug& debug, const char* format, va_list args) {
        char text[256];
        std::vsnprintf(text, sizeof(text), format, args);
        texts_->push_back({text, debug.cursorX, debug.cursorY, debug.colourIndex});
    }

    static inline std::vector<Text>* texts_ = nullptr;
    oxDebug::OutputFunc savedOutput_;
};

class InputConfigTest : public InputLibraryTest {
  protected:
    InputConfigTest() { SetInputGame(&game); }
    ~InputConfigTest() override {
        config.End();
        CInputConfig::ReleaseBindingSets();
        SetInputGame(nullptr);
    }

    // Starts the library with the devices added so far, reads the built-in bindings and selects the
    // bindings with the INI text as CONF.INI.
    // A keyboard and a three-button mouse are added unless the test added its own.
    void StartConfig(const std::string& ini = "", int32_t joysticks = 1) {
        if (keyboard_ < 0) keyboard_ = backend.AddKeyboard();
        if (mouse_ < 0) mouse_ = backend.AddMouse(3);
        ASSERT_EQ(Start(1, 1, joysticks, 1), 0u);
        CInputConfig::LoadBuiltInBindings();
        config.Init(0, PL_ACTION_COUNT);
        config.Reset();
        iniText_ = ini;
        ini_.LoadFromMemory(iniText_.data(), uint32_t(iniText_.size()));
        config.SelectBindings(ini_);
    }

    // Makes a built-in set the active one and asks for it to be applied, as the options menus do.
    void UseBuiltInSet(int32_t set) {
        CInputConfig::CopyBindingSet(CInputConfig::ActiveBindings(), CInputConfig::BuiltInBindings(set));
        config.ClearBindings();
        config.flags |= CInputConfig::kPending;
    }

    // One frame as the frame loop runs it: the configuration's update, then the library's passes.
    void Tick(float dt) {
        config.Update(dt);
        Frame(dt);
    }

    uint8_t* Keys() { return backend.device(keyboard_).keys; }

    FakeGame game;
    CInputConfig config;
    int32_t keyboard_ = -1;
    int32_t mouse_ = -1;

  private:
    std::string iniText_;
    CIniFile ini_;
};

// Scan codes of the keys the tests press.
enum : uint8_t { kKeyTab = 0x0F, kKeyZ = 0x11, kKeyQ = 0x1E, kKeyS = 0x1F, kKeyD = 0x20, kKeyDelete = 0xD3 };

}  // namespace zorva::test
