// The light switch drives its lights as its behaviour enters its rest states, and only then; commands walk
// it through its four states.
#include "game/props/interaction/light_switch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/actor_messages.h"
#include "tests/game/lighting/lights/light_fixture.h"
#include "tests/game/objects/actors/anim_driver_fake.h"

namespace zorva::test {
namespace {

// Builds a light switch from JSON records and drives its behaviour with command words, checking
// states, log lines and the on bytes of two lamps. Prepare() makes the lamps, registers them under
// their ids, loads the records and resolves them; Begin() then enters the start state the
// behaviour picks. A command only moves the state, and Manage() carries a switching state on to
// its rest state, whose entry sets the lights. The id kMissing is never registered, so a record
// that names it resolves to no light.
constexpr uint64_t kLampA = 0x454E5400000000A1, kLampB = 0x454E5400000000A2, kMissing = 0x454E5400000000FF;

// The id goes into the JSON as a string of 0x and 16 hex digits, so it keeps all 64 bits.
std::string Record(uint32_t flags, uint64_t id) {
    return R"({"children": [{"name": "LightFlags", "type": "UINT32", "value": )" + std::to_string(flags) +
           R"(}, {"name": "Light", "type": "UINT64", "value": ")" + "0x" +
           [id] {
               char text[20];
               std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(id));
               return std::string(text);
           }() +
           "\"}]}";
}

class LightSwitchTest : public LightFixture {
  protected:
    LightSwitchTest() {
        SetBehaviorWorld(&entities);
        lightSwitch.classDesc = &CLightSwitch::s_ClassDesc;
        lightSwitch.name = const_cast<char*>("TestSwitch");
        behavior.classDesc = &CLightSwitchBehavior::s_ClassDesc;
        behavior.owner = &lightSwitch;
    }
    // The name is a string literal and the animation may be a driver from a test's own stack,
    // already gone by now. Both pointers are cleared here, before the switch's destructor runs.
    ~LightSwitchTest() override {
        lightSwitch.animation = nullptr;
        lightSwitch.name = nullptr;
        SetBehaviorWorld(nullptr);
    }
    // Two point lights, A and B, both starting on; the switch's records read from (flags, id) pairs.
    void Prepare(const std::vector<std::pair<uint32_t, uint64_t>>& records) {
        a = &Make(Int("OfType", 0));
        b = &Make(Int("OfType", 0));
        entities.entities[kLampA] = a;
        entities.entities[kLampB] = b;
        std::string list;
        for (const auto& [flags, id] : records)
            list += (list.empty() ? "" : ", ") + Record(flags, id);
        // The node below is made from these bytes, so the fixture holds on to them.
        images.push_back(
            ItemTree(R"({"name": "Lights", "type": "LightRef", "array": true, "values": [)" + list + "]}"));
        lightSwitch.LoadLights(
            nullptr,
            oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()).GetChildByName("Lights"));
        // Loading gives the records their ids; this step turns the ids into pointers, so A and B
        // have to be registered before it.
        lightSwitch.ResolveLights(nullptr);
    }
    int32_t Begin() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        // Begin() only reports the start state; SetState() then enters it, and that entry is what
        // sets the lights.
        behavior.Begin(nullptr, start, arguments);
        behavior.SetState(start);
        return start;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    bool Command(int32_t word) {
        CMsgAHPA message(word);
        // Nonzero means the behaviour answered the command; the state may still be unchanged, as
        // with 30 when the switch is already on.
        return behavior.OnMsgAHPA(nullptr, message) != 0;
    }

    MapBehaviorWorld entities;
    CLightSwitch lightSwitch;
    CLightSwitchBehavior behavior;
    CLightEntity* a = nullptr;
    CLightEntity* b = nullptr;
};

TEST_F(LightSwitchTest, InitBringsEachLightToItsFlagStateAndSkipsAnUnknownId) {
    // Both lamps start on, so A going out shows that Prepare() alone has applied the flags, before
    // any state is entered. The unknown id keeps its record with a null light, so the count stays
    // 3.
    Prepare({{0, kLampA}, {1, kMissing}, {1, kLampB}});
    ASSERT_EQ(lightSwitch.lightCount, 3);
    EXPECT_EQ(lightSwitch.lightCapacity, 3);
    EXPECT_EQ(lightSwitch.lights[0].light, a);
    EXPECT_EQ(lightSwitch.lights[1].light, nullptr);
    EXPECT_EQ(a->on, 0) << "flag bit 0 clear: put out";
    EXPECT_EQ(b->on, 1);
    EXPECT_TRUE(Logged("Light switch TestSwitch: its light 454e5400000000ff is not in its bank"));
    // Every operation passes the missing light by.
    lightSwitch.SwitchAllOn();
    EXPECT_EQ(lightSwitch.LightsOn(), 2);
    lightSwitch.SwitchAllOff();
    EXPECT_EQ(lightSwitch.LightsOn(), 0);
    lightSwitch.ApplyLights();
    EXPECT_EQ(a->on, 0);
    EXPECT_EQ(b->on, 1);
}

TEST_F(LightSwitchTest, AnEmptyListGivesNoRecordsAndTheSwitchStartsOff) {
    Prepare({});
    EXPECT_EQ(lightSwitch.lightCount, 0);
    EXPECT_EQ(lightSwitch.lights, nullptr);
    EXPECT_EQ(Begin(), CLightSwitchBehavior::kOff);
    // Commands still walk it through its states.
    EXPECT_TRUE(Command(0));
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kSwitchingOn);
    // No animation is attached, so one Manage() is enough to end the switching state.
    behavior.Manage();
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kOn);
}

TEST_F(LightSwitchTest, WithoutBankMemoryTheSwitchHasNoRecordsAndSaysSo) {
    // Has to come before Prepare(), which is where the records are allocated.
    banks.budget = 0;
    Prepare({{1, kLampA}});
    EXPECT_EQ(lightSwitch.lightCount, 0);
    EXPECT_EQ(lightSwitch.lights, nullptr);
    EXPECT_TRUE(Logged("Light switch TestSwitch: no bank memory for its 1 lights"));
    EXPECT_EQ(Begin(), CLightSwitchBehavior::kOff);
}

// The start state follows the first record alone; the first switch-on lights them all.
TEST_F(LightSwitchTest, TheStartStateFollowsTheFirstLightOnly) {
    Prepare({{0, kLampA}, {1, kLampB}});
    // The first record's flag is clear, so the start is off although B's flag is set; entering
    // that state also puts out B, which Prepare() had left on.
    EXPECT_EQ(Begin(), CLightSwitchBehavior::kOff);
    EXPECT_EQ(behavior.GetStateAnimId(), 29);
    EXPECT_EQ(b->on, 0) << "entering the off state puts every light out";
    ASSERT_TRUE(Command(0));
    behavior.Manage();
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kOn);
    EXPECT_EQ(a->on, 1);
    EXPECT_EQ(b->on, 1);
}

TEST_F(LightSwitchTest, AFirstLightOnStartsTheSwitchOnWithAnimationThirtyOne) {
    Prepare({{1, kLampA}, {0, kLampB}});
    EXPECT_EQ(Begin(), CLightSwitchBehavior::kOn);
    EXPECT_EQ(behavior.GetStateAnimId(), 31);
}

// (state before, command) -> (state after, answered).
TEST_F(LightSwitchTest, CommandsByState) {
    // Command 0 toggles, 30 asks for on and 31 for off. A toggle in state 1 changes nothing, while
    // one in state 3 turns back to 1. 31 in state 1 reverses to 3; 30 in state 2 is already met,
    // so it is answered without a change. The words 5, 29 and -1 are neither answered nor acted
    // on.
    struct Case {
        int32_t from, command, to;
        bool answered;
    } cases[] = {
        {0, 0, 1, true},  {1, 0, 1, true},  {2, 0, 3, true},  {3, 0, 1, true},   {0, 30, 1, true},
        {1, 30, 1, true}, {2, 30, 2, true}, {3, 30, 1, true}, {0, 31, 0, true},  {1, 31, 3, true},
        {2, 31, 3, true}, {3, 31, 3, true}, {0, 5, 0, false}, {2, 29, 2, false}, {1, -1, 1, false},
    };
    Prepare({{1, kLampA}});
    for (const Case& c : cases) {
        // Sets the state directly, so no case depends on the one before.
        behavior.SetState(c.from);
        EXPECT_EQ(Command(c.command), c.answered) << c.from << " " << c.command;
        EXPECT_EQ(behavior.state, c.to) << c.from << " " << c.command;
    }
}

// The lights keep their last rest state while the switching animation plays; they change as 2 or 0 begins.
TEST_F(LightSwitchTest, LightsChangeOnlyWhenTheSwitchingAnimationHasEnded) {
    Calls calls;
    FakeDriver driver(calls);
    int graph = 1;
    driver.graph = &graph;
    // With a driver attached, a switching state waits for its animation, so the three Manage()
    // calls below leave both state 1 and the dark lights as they are.
    lightSwitch.animation = &driver;
    Prepare({{0, kLampA}, {0, kLampB}});
    ASSERT_EQ(Begin(), CLightSwitchBehavior::kOff);
    ASSERT_TRUE(Command(0));
    for (int i = 0; i < 3; ++i)
        behavior.Manage();
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kSwitchingOn);
    EXPECT_EQ(lightSwitch.LightsOn(), 0);
    driver.finishing = true;
    behavior.Manage();
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kOn);
    EXPECT_EQ(lightSwitch.LightsOn(), 2);
    EXPECT_TRUE(Logged("Light switch TestSwitch: state 2, lights on 2"));
    // Taken back so that the way to off has to wait for its animation as well.
    driver.finishing = false;
    ASSERT_TRUE(Command(31));
    behavior.Manage();
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kSwitchingOff);
    EXPECT_EQ(lightSwitch.LightsOn(), 2);
    driver.finishing = true;
    behavior.Manage();
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kOff);
    EXPECT_EQ(lightSwitch.LightsOn(), 0);
    EXPECT_TRUE(Logged("Light switch TestSwitch: state 0, lights on 0"));
}

TEST_F(LightSwitchTest, ResetGivesTheLightsTheirFlagStatesAndKeepsTheBehavioursState) {
    Prepare({{1, kLampA}, {0, kLampB}});
    Begin();
    // Both lamps go dark first, so A coming back on has to be the work of Reset(), which leaves
    // the behaviour in its on state.
    lightSwitch.SwitchAllOff();
    lightSwitch.Reset();
    EXPECT_EQ(a->on, 1);
    EXPECT_EQ(b->on, 0);
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kOn);
}

// The hero works the switch through the action it offers: its kind toggles, unless it is a command itself.
TEST_F(LightSwitchTest, TheKindOfTheOfferedActionToggles) {
    Prepare({{0, kLampA}});
    Begin();
    // With kind 9 on offer, word 9 toggles as 0 does; 13 is neither a command nor the offered kind
    // and goes unanswered.
    lightSwitch.offeredKind = 9;
    EXPECT_TRUE(Command(9));
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kSwitchingOn);
    EXPECT_FALSE(Command(13));
    lightSwitch.offeredKind = 31;
    behavior.SetState(CLightSwitchBehavior::kOn);
    EXPECT_TRUE(Command(31));
    EXPECT_EQ(behavior.state, CLightSwitchBehavior::kSwitchingOff) << "31 stays the off command";
}

TEST_F(LightSwitchTest, TermForgetsEveryLight) {
    Prepare({{1, kLampA}, {1, kLampB}});
    lightSwitch.Term();
    // A record still counted after Term() must hold neither a light pointer nor an id.
    for (int32_t i = 0; i < lightSwitch.lightCount; ++i) {
        EXPECT_EQ(lightSwitch.lights[i].light, nullptr);
        EXPECT_EQ(lightSwitch.lights[i].lightId, 0u);
    }
}

}  // namespace
}  // namespace zorva::test
