// The character light, AI stimulus and pad rumble script functions, called from script text.
#include "game/script/world/feedback_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.h>

#include "engine/ai/class_registry.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/oxlib.h"
#include "engine/script/oxlua.h"
#include "game/ai/ai_stimulus.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/registry/ai_classes.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/lighting/character_lights/character_lights.h"
#include "game/lighting/default_character_lights.h"
#include "game/objects/hashes.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "support/script_heap.h"

namespace feedback_functions_test {
namespace {

// Stands in for the game the input code asks for its options. Just `options` changes between
// rumble cases; the other answers are constants, and there is no hero.
class OptionsGame : public IInputGame {
  public:
    uint32_t OptionFlags() const override { return options; }
    float Sensitivity1() const override { return 0.5f; }
    float Sensitivity2() const override { return 0.5f; }
    bool IsPaused() const override { return false; }
    IInputHero* Hero() const override { return nullptr; }
    uint32_t options = kOptionVibration;
};

// Calls the script functions the way a script does, as Lua globals run from text, and then reads
// the AI manager, the pad and the light manager directly. The pad, its channels and the options
// game belong to the fixture, so the global pointers to them must be cleared before it goes away.
class FeedbackFunctionsTest : public ScriptHeapTest {
  protected:
    // The memory library and the object host are set up before the base class opens the script
    // heap, and TearDown undoes them after the base has closed it.
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        BindObjectHost(&frameTime_, &paused_, &log_);
        ScriptHeapTest::SetUp();
        // A failed ASSERT in the base leaves just the base's SetUp, so without this test the code
        // below would go on with a Lua state that may not exist.
        if (HasFatalFailure()) return;
        RegisterFeedbackScriptFunctions();
        // Walks the whole registry list, so functions registered by other code in the same process
        // become globals too.
        for (ScriptFunctionRecord* r = FirstScriptFunction(); r; r = r->next)
            lua_register(L, r->name, r->function);
        // The stimuli go to the AI manager's game side.
        Kaim::InitClassRegistries();
        RegisterGameAiClasses();
        g_AiManager.Init();
        g_AiManager.Start();
        SetInputGame(&game_);
        // Each motor has a channel of its own. `channels_` is declared before `pad_`, so it is
        // destroyed after the motors that point into it.
        pad_.motors[0].channel = &channels_[0];
        pad_.motors[1].channel = &channels_[1];
        SetActiveInputConfig(&pad_);
    }
    // The pad and the game are detached first, because the globals would otherwise keep pointers
    // into a dead fixture. The light set is global as well and is emptied here, so a test that
    // stopped early leaves nothing to the next one.
    void TearDown() override {
        SetActiveInputConfig(nullptr);
        SetInputGame(nullptr);
        g_AiManager.Stop();
        g_AiManager.Shutdown();
        g_AiManager.Term();
        RestoreDefaultCharacterLights();
        ScriptHeapTest::TearDown();
        BindObjectHost(nullptr, nullptr, nullptr);
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // Runs a chunk as source text and expects no results. A script error is reported and its
    // message popped, so the stack is level again; the false result lets a caller's ASSERT_TRUE
    // stop the test.
    bool Run(const std::string& chunk) {
        EXPECT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        if (lua_pcall(L, 0, 0, 0) == 0) return true;
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
        return false;
    }

    float frameTime_ = 0.0f;
    bool paused_ = false;
    oxLogChannel log_{"test", 1, 0, 0};
    OptionsGame game_;
    oxDevChannel channels_[2];
    CInputConfig pad_;
};

TEST_F(FeedbackFunctionsTest, AStimulusIsPostedOnlyWithinItsRulesWithTheFlagsOfItsSense) {
    struct Case {
        const char* arguments;  // after the position 1, 2, 3
        bool posted;
        int sense = 0;
        uint32_t flags = 0;
        int32_t tag = 0;
    };
    // Bit 0 is set in each posted row and a nonzero channel adds its own bit: 12 gives 0x1000 | 1
    // = 0x1001. Channel 41 passes because 41 & 31 = 9, giving 0x200 | 1. In the rows with channel
    // 9 and a duration of 2, the duration adds 0x60 and the request 0x100, so 0x361 with it and
    // 0x261 without. The tag loses its fraction, 2.9 becoming 2, while 3.5 is refused.
    const Case cases[] = {
        {"1, 0, 10, 1, 0", true, 1, 0x1, 0},
        {"3, 0, 10, 1, 0", false},  // no such sense
        {"-1, 0, 10, 1, 0", false},
        {"0, 8, 10, 1, 0", false},  // below the first channel
        {"0, 18, 10, 1, 0", false},
        {"0, 0, 0, 1, 0", false},  // no radius
        {"0, 0, 10, 0, 0", false},
        {"0, 0, 10, 1, -1", false},
        {"0, 0, 10, 1, 0, false, 3.5", false},
        {"2, 17, 10, 1, 0", true, 2, 0x20001, 0},
        {"2, 41, 10, 1, 0", true, 2, 0x201, 0},     // the low five bits: channel 9
        {"0, 0, 10, 1, 0, true", true, 0, 0x1, 0},  // the request needs a duration
        {"0, 12, 10, 1, 0, true", true, 0, 0x1001, 0},
        {"1, 9, 10, 1, 2, true", true, 1, 0x361, 0},
        {"1, 9, 10, 1, 2, false", true, 1, 0x261, 0},
        {"0, 0, 10, 1, 0, false, -1", true, 0, 0x1, -1},
        {"0, 0, 10, 1, 0, false, 2.9", true, 0, 0x1, 2},
    };
    for (const Case& c : cases) {
        // Emptying the table first makes the count 0 or 1 for this case alone and puts a posted
        // record at index 0.
        g_AiManager.GameSide()->ClearRequests();
        ASSERT_TRUE(Run(std::string("CreateStimulu(1, 2, 3, ") + c.arguments + ")"));
        ASSERT_EQ(g_AiManager.GameSide()->stimuli.count, c.posted ? 1 : 0) << c.arguments;
        if (!c.posted) continue;
        const AiStimulusRecord& r = g_AiManager.GameSide()->stimuli.array[0];
        // The other senses must stay 0, so flags written to the wrong slot fail as well.
        for (int s = 0; s < AiStimulusRecord::kSenseCount; ++s)
            EXPECT_EQ(r.SenseFlags(s), s == c.sense ? c.flags : 0u) << c.arguments << " sense " << s;
        EXPECT_EQ(r.side, c.tag) << c.arguments;
        // Script (x, y, z) is the engine point (x, z, -y).
        EXPECT_EQ(r.position.x, 1.0f);
        EXPECT_EQ(r.position.y, 3.0f);
        EXPECT_EQ(r.position.z, -2.0f);
        EXPECT_EQ(r.position.w, 1.0f);
        EXPECT_EQ(r.direction.y, 1.0f);
        EXPECT_EQ(r.radius, 10.0f);
        EXPECT_EQ(r.intensity, 1.0f);
        EXPECT_EQ(r.source, nullptr);
        EXPECT_EQ(r.cancelled, 0);
    }
    // The last case above posted a stimulus; without this the count would already be 1.
    g_AiManager.GameSide()->ClearRequests();
    ASSERT_TRUE(Run("CreateStimulu('nowhere', 0, 0, 10, 1, 0)"));
    EXPECT_EQ(g_AiManager.GameSide()->stimuli.count, 0) << "an unreadable position posts nothing";
}

TEST_F(FeedbackFunctionsTest, AFullStimulusTableDropsTheStimulus) {
    // The capacity is read from the table, and the loop posts one more than it holds. The extra
    // call must still return without a script error.
    const int32_t capacity = g_AiManager.GameSide()->stimuli.capacity;
    for (int i = 0; i < capacity + 1; ++i)
        ASSERT_TRUE(Run("CreateStimulu(0, 0, 0, 0, 0, 1, 1, 0)"));
    EXPECT_EQ(g_AiManager.GameSide()->stimuli.count, capacity);
}

TEST_F(FeedbackFunctionsTest, ARumbleStartsOnlyOnAQuietPadWithVibrationOn) {
    struct Case {
        const char* call;
        bool vibration;
        bool running;  // motor 1 already runs
        bool left, right;
    };
    // Motor -1 means both, 1.7 is cut to 1, and 2 names no motor. In the last row motor 1 is busy
    // and the call asks for motor 0, which stays off: one running motor holds back the other.
    // `right` is true there because the setup started that motor, not the call.
    const Case cases[] = {
        {"LaunchPadVibration(-1, 0.8, 0.5, 0.1, 0.2)", true, false, true, true},
        {"LaunchPadVibration(0, 0.8, 0.5, 0.1, 0.2)", true, false, true, false},
        {"LaunchPadVibration(1.7, 0.8, 0.5, 0.1, 0.2)", true, false, false, true},
        {"LaunchPadVibration(2, 0.8, 0.5, 0.1, 0.2)", true, false, false, false},
        {"LaunchPadVibration(-1, 0.8, 0.5, 0.1, 0.2)", false, false, false, false},
        {"LaunchPadVibration(0, 0.8, 0.5, 0.1, 0.2)", true, true, false, true},
    };
    for (const Case& c : cases) {
        pad_.motors[0].active = 0;
        pad_.motors[0].intensity = 0.0f;
        pad_.motors[1].active = c.running ? 1 : 0;
        pad_.motors[1].intensity = 0.0f;
        game_.options = c.vibration ? kOptionVibration : 0u;
        ASSERT_TRUE(Run(c.call));
        EXPECT_EQ(pad_.motors[0].active != 0, c.left) << c.call;
        EXPECT_EQ(pad_.motors[1].active != 0, c.right) << c.call;
        // A motor that was already running keeps the 0 set above; 0.8 shows up just where this
        // call started it.
        EXPECT_EQ(pad_.motors[1].intensity, c.right && !c.running ? 0.8f : 0.0f) << c.call;
    }
    // The envelope's times: hold, attack (ramp in), release (ramp out).
    pad_.motors[0].active = pad_.motors[1].active = 0;
    ASSERT_TRUE(Run("LaunchPadVibration(0, 0.8, 0.5, 0.1, 0.2)"));
    EXPECT_EQ(pad_.motors[0].activeTime, 0.5f);
    EXPECT_EQ(pad_.motors[0].rampIn, 0.1f);
    EXPECT_EQ(pad_.motors[0].rampOut, 0.2f);
    EXPECT_EQ(pad_.motors[0].time, 0.0f);
    pad_.motors[0].active = 0;
    // `pad_` still exists but is no longer the active one, so the call has to cope with a null
    // pad. What is checked is that it raises no script error.
    SetActiveInputConfig(nullptr);
    ASSERT_TRUE(Run("LaunchPadVibration(-1, 0.8, 0.5, 0.1, 0.2)")) << "no pad: nothing happens";
}

TEST_F(FeedbackFunctionsTest, DefaultCharacterLightsTakeTheLightEntitiesOfTheTableUpToTheSetsRoom) {
    // The class code is what marks an entity as a light here; `other` is given no such class and
    // must be passed over.
    CEntityClassDesc lightClass;
    lightClass.code = MakeClassCode("_LGT");
    CEntity lights[3], other;
    for (CEntity& light : lights)
        light.classDesc = &lightClass;
    PushEntityProxy(L, &other);
    lua_setglobal(L, "other");
    for (int i = 0; i < 3; ++i) {
        PushEntityProxy(L, &lights[i]);
        lua_setglobal(L, ("l" + std::to_string(i)).c_str());
    }
    // `other` and the number 5 are skipped without ending the walk, l0 and l1 fill the two places,
    // and l2 finds no room.
    ASSERT_TRUE(Run("SetDefaultCharacterLights({other, 5, l0, l1, l2}, 0.25)"));
    const CGlobalCharacterLightManager& manager = g_GlobalCharacterLightManager;
    const CCharacterLightList& set = manager.DefaultLights();
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(set.entries[0].light, &lights[0]);
    EXPECT_EQ(set.entries[1].light, &lights[1]);
    EXPECT_EQ(set.entries[1].word, 0u);
    EXPECT_EQ(manager.defaultRate, 0.25f);
    // Read the value, not the name: the flag is 0 while a script's lights are in place and 1 after
    // the restore below.
    EXPECT_EQ(manager.defaultFromScript, 0);
    // The rate is refused together with the lights: it stays at 0.25 and does not become 0.5.
    ASSERT_TRUE(Run("SetDefaultCharacterLights(3, 0.5)"));
    EXPECT_EQ(set.count, 2) << "no table changes nothing";
    EXPECT_EQ(manager.defaultRate, 0.25f);
    ASSERT_TRUE(Run("RestoreDefaultCharacterLights()"));
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(manager.defaultRate, 0.0f);
    EXPECT_EQ(manager.defaultFromScript, 1);
}

}  // namespace
}  // namespace feedback_functions_test
