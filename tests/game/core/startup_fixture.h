// A start-up that records every stage, log line and message box in one journal, and can make one stage
// fail; the environment of a game run (temporary folder, language, working folder) is the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compat/sys/msgbox.h"
#include "engine/platform/input/oxdev_injected.h"
#include "game/core/bridges/render/render_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/startup/graphics_startup.h"
#include "game/core/startup/log_channels.h"
#include "game/core/startup/startup.h"
#include "support/test_support.h"

namespace zorva::test {

using Journal = std::vector<std::string>;

class RecordingSink : public oxLogSink {
  public:
    explicit RecordingSink(Journal& journal) : journal_(journal) {}
    // Keeps the game's shutdown lines ("-> ..."), which go to the render library's channel; the
    // libraries' own messages are not part of the sequence under test.
    uint32_t Output(int, const char* module, const char*, int, const char* text) override {
        if (std::string(module) == RenderLogChannel()->name && std::strncmp(text, "-> ", 3) == 0)
            journal_.push_back(std::string("log:") + text);
        return 0;
    }

  private:
    Journal& journal_;
};

#define ZORVA_RECORD_STEP(Name)    \
    void Name() override {         \
        journal_.push_back(#Name); \
        CStartupStages::Name();    \
    }
#define ZORVA_RECORD_STAGE(Name)                          \
    bool Name() override {                                \
        journal_.push_back(#Name);                        \
        return CStartupStages::Name() && failAt != #Name; \
    }

class RecordingStages : public CStartupStages {
  public:
    explicit RecordingStages(Journal& journal) : journal_(journal), sink_(journal) {}

    std::string failAt;       // the stage whose Init answers false
    int graphicsFailure = 6;  // the failure kind of a failing graphics stage

    void StartLogging() override {
        journal_.push_back("StartLogging");
        ClearLogSinks(&sink_);
    }
    void StopLogging() override {
        journal_.push_back("StopLogging");
        ClearLogSinks(nullptr);
    }
    bool InitGraphics(int& failureKind) override {
        journal_.push_back("InitGraphics");
        // A failing graphics stage must leave nothing running: its clean-up is not called.
        if (failAt != "InitGraphics") return CStartupStages::InitGraphics(failureKind);
        failureKind = graphicsFailure;
        return false;
    }

    ZORVA_RECORD_STEP(PreInitRender)
    ZORVA_RECORD_STEP(LoadConfiguration)
    ZORVA_RECORD_STAGE(InitMemoryAndSystem)
    ZORVA_RECORD_STEP(InitMath)
    ZORVA_RECORD_STEP(InitFramework)
    ZORVA_RECORD_STAGE(InitFileLibrary)
    ZORVA_RECORD_STEP(InitBanks)
    ZORVA_RECORD_STEP(CheckFullScreenMode)
    ZORVA_RECORD_STAGE(InitInput)
    ZORVA_RECORD_STAGE(InitAudio)
    ZORVA_RECORD_STEP(InitAnimation)
    ZORVA_RECORD_STAGE(InitScript)
    ZORVA_RECORD_STAGE(InitPhysics)
    ZORVA_RECORD_STEP(InitFlashSettings)
    ZORVA_RECORD_STAGE(InitCinematics)
    ZORVA_RECORD_STAGE(InitParticles)
    ZORVA_RECORD_STAGE(InitEffects)
    ZORVA_RECORD_STEP(InitFacialAnimation)
    ZORVA_RECORD_STEP(CloseConfiguration)
    ZORVA_RECORD_STEP(TermFacialAnimation)
    ZORVA_RECORD_STEP(TermEffects)
    ZORVA_RECORD_STEP(TermParticles)
    ZORVA_RECORD_STEP(TermCinematics)
    ZORVA_RECORD_STEP(TermPhysics)
    ZORVA_RECORD_STEP(TermScript)
    ZORVA_RECORD_STEP(TermAnimation)
    ZORVA_RECORD_STEP(TermAudio)
    ZORVA_RECORD_STEP(TermInput)
    ZORVA_RECORD_STEP(TermGraphics)
    ZORVA_RECORD_STEP(TermBanks)
    ZORVA_RECORD_STEP(TermFileLibrary)
    ZORVA_RECORD_STEP(TermFramework)
    ZORVA_RECORD_STEP(TermMemoryAndSystem)

  private:
    Journal& journal_;
    RecordingSink sink_;
};

#undef ZORVA_RECORD_STEP
#undef ZORVA_RECORD_STAGE

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every run in its own temporary and working folder, in English, with its message boxes caught.
class GameRunTest : public ::testing::Test {
  protected:
    GameRunTest() : cwd_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.Path());
        // Runs are windowed unless a test asks for full screen (the built-in default is full screen).
        dir_.Write("CONF.INI", "[Video]\r\nPCFullScreen = 0\r\n");
        g_messages = &messages_;
        compat::SetMessageBoxHandler(&CatchMessage);
        // A keyboard and a mouse, without any input system.
        input_.AddKeyboard();
        input_.AddMouse(3);
        oxDevSetBackend(&input_);
        // The runs keep the device calls without drawing, whatever CONF.INI they read.
        SetGraphicsDeviceOverride("recording");
    }
    ~GameRunTest() override {
        SetGraphicsDeviceOverride("");
        oxDevSetBackend(nullptr);
        compat::SetMessageBoxHandler(nullptr);
        g_messages = nullptr;
        std::filesystem::current_path(cwd_);
        g_GameConfig = savedConfig_;
    }

    static void CatchMessage(const char* caption, const char* text, compat::MessageIcon icon) {
        g_messages->push_back(std::string(caption) + "|" + text +
                              (icon == compat::MessageIcon::Stop ? "|stop" : ""));
    }

    TempDir dir_;
    oxDevInjectedBackend input_;
    std::filesystem::path cwd_;
    CGameConfig savedConfig_ = g_GameConfig;
    ScopedEnv tmp_{"TMPDIR", dir_.Path().c_str()};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", nullptr};         // the lock folder is then below TMPDIR
    ScopedEnv data_{"XDG_DATA_HOME", dir_.Path().c_str()};  // no user files but the test's own
    ScopedEnv lcAll_{"LC_ALL", "en_US.UTF-8"};
    ScopedEnv video_{"SDL_VIDEODRIVER", "dummy"};  // the same display everywhere, none needed
    ScopedEnv audio_{"SDL_AUDIODRIVER", "dummy"};  // sound without a sound card
    Journal journal_;
    std::vector<std::string> messages_;

    static inline std::vector<std::string>* g_messages = nullptr;
};

}  // namespace zorva::test
