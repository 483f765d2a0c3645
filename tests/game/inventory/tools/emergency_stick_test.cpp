// The emergency stick: cracked, a stick of half a minute burns 30 s, full until 25 s and fading linearly to 0
// at 30 s (FadeoutTime 5), then burnt out and dark for good; the inventory display darkens it and leaving the
// display lights it again while time is left; its stimulus comes every 0.33 s and never after burn-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/inventory/objects/object_behaviors.h"
#include "game/inventory/objects/object_messages.h"
#include "game/inventory/tools/emergency_stick.h"
#include "game/inventory/tools/lamp_object.h"
#include "tests/game/inventory/tools/tools_test_support.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

// Burns in whole frames of 0.25 s, rounding to the nearest count: 2.5 s gives int(10.5) = 10
// frames, while 0.1 s gives int(0.9) = 0 and burns nothing. A quarter is exact in binary, so many
// frames add up without drift and a test can land exactly on a boundary such as 30 s.
void BurnFor(CEmergencyStickObject& stick, float seconds) {
    for (int i = 0; i < int(seconds / 0.25f + 0.5f); ++i)
        stick.Burn(0.25f);
}

// Duration is in minutes and FadeoutTime in seconds: 0.5 x 60 = 30 s of light, of which the last 5
// s fade.
TEST(EmergencyStick, HalfAMinuteBurnsFullFadesOverItsLastFiveSecondsThenStaysDark) {
    CEmergencyStickObject stick;
    stick.Duration = 0.5f;
    stick.FadeoutTime = 5.0f;
    // A whole second before the crack must leave elapsed at 0, otherwise the times below would all
    // be shifted by it.
    stick.Burn(1.0f);
    EXPECT_FLOAT_EQ(stick.elapsed, 0.0f) << "an uncracked stick does not burn";
    stick.Crack();
    EXPECT_TRUE(stick.lightShown);
    struct Step {
        float until;
        float intensity;
    };
    // The steps name absolute times, so each round burns only the difference to the one before:
    // 25, then 2.5, 1.5 and 1 s.
    float at = 0.0f;
    // In the fade the intensity is the time left over FadeoutTime: (30 - 27.5) / 5 = 0.5 and (30 -
    // 29) / 5 = 0.2.
    for (const Step s : {Step{25.0f, 1.0f}, Step{27.5f, 0.5f}, Step{29.0f, 0.2f}, Step{30.0f, 0.0f}}) {
        BurnFor(stick, s.until - at);
        at = s.until;
        EXPECT_NEAR(stick.intensity, s.intensity, 1e-4f) << "at " << at << " s";
        // Holds at exactly 30 s too: the intensity is 0 there, yet the stick only counts as burnt
        // out with the next frame.
        EXPECT_FALSE(stick.IsBurntOut()) << at;
    }
    stick.Burn(0.25f);
    EXPECT_TRUE(stick.IsBurntOut());
    EXPECT_FALSE(stick.lightShown);
    CMsgObjectEvent leave(kObjectEventLeaveInventoryDisplay);
    stick.HandleObjectEvent(nullptr, leave);
    EXPECT_FALSE(stick.lightShown) << "a burnt-out stick stays dark when shown again";
    // Taken after burn-out, so the stimuli of the burn itself do not matter, only that the count
    // stands still from here on.
    const int32_t posted = stick.stimuliPosted;
    BurnFor(stick, 2.0f);
    EXPECT_EQ(stick.stimuliPosted, posted) << "no stimulus after burn-out";
}

// No frame burns between the events, so the events themselves must switch the light; it may not
// wait for the next Burn.
TEST(EmergencyStick, TheInventoryDisplayDarkensItAndLeavingItLightsItAgain) {
    CEmergencyStickObject stick;
    stick.Duration = 1.0f;
    stick.Crack();
    CMsgObjectEvent enter(kObjectEventEnterInventoryDisplay);
    stick.HandleObjectEvent(nullptr, enter);
    EXPECT_FALSE(stick.lightShown);
    CMsgObjectEvent leave(kObjectEventLeaveInventoryDisplay);
    stick.HandleObjectEvent(nullptr, leave);
    EXPECT_TRUE(stick.lightShown);
}

// Duration 1 is 60 s, so the ten seconds burnt here end long before burn-out and before any fade.
TEST(EmergencyStick, ItsStimulusComesEveryThirdOfItsPeriod) {
    CEmergencyStickObject stick;
    stick.Duration = 1.0f;
    stick.Crack();
    for (int i = 0; i < 1000; ++i)
        stick.Burn(0.01f);
    // One each 0.33 s, up to the frame that reaches it: 29 or 30 in ten seconds.
    EXPECT_GE(stick.stimuliPosted, 29);
    // The range allows for frame rounding: a post each 0.33 s gives 10 / 0.33 = 30.3, one each
    // 0.34 s gives 10 / 0.34 = 29.4.
    EXPECT_LE(stick.stimuliPosted, 30);
}

// Its light's intensity, drop-off and cut-off: the light's data values while the hero holds it; let go, they
// come to the values the light had at start over half a second, and back to the data values in his hand.
class EmergencyStickLightTest : public zorva::test::ToolsTest {};

TEST_F(EmergencyStickLightTest, HeldItsLightTakesItsDataValuesAndLetGoItBlendsToItsStartValues) {
    // params are the values the light shines with now, data the ones it was authored with; they
    // differ in all three so that each expectation shows which set was used.
    zorva::test::FakeLight light;
    light.params.intensity = 0.6f, light.params.distanceDropOff = 2.0f, light.params.distanceCutOff = 4.0f;
    light.hasData = true;
    light.data.intensity = 1.0f, light.data.distanceDropOff = 3.0f, light.data.distanceCutOff = 8.0f;
    // Entered under the same id as the Light field in the stick's data, and before Init, after
    // which the stick must have found it.
    behaviors.entities[0x5354] = &light;
    CEmergencyStickObject& stick =
        Make<CEmergencyStickObject>(0x5353, R"({"name": "Duration", "type": "FLOAT", "value": 1.0},
        {"name": "Light", "type": "LightRef", "children": [
            {"name": "LightFlags", "type": "LightFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 0}]},
            {"name": "Light", "type": "UINT64", "value": "0x0000000000005354"}]})");
    stick.Init();
    ASSERT_EQ(stick.light.entity, &light);
    // Init copies the light's current params, in the order intensity, drop-off, cut-off. These are
    // what the blend ends at after the stick is let go.
    EXPECT_FLOAT_EQ(stick.lightTargets[0], 0.6f);
    EXPECT_FLOAT_EQ(stick.lightTargets[1], 2.0f);
    EXPECT_FLOAT_EQ(stick.lightTargets[2], 4.0f);
    // The held state is faked by pointing runningBehavior at a taken behaviour, without any
    // message or state change; null stands for let go.
    CObjectTakenBehavior held;
    held.classDesc = &CObjectTakenBehavior::s_ClassDesc;
    held.owner = &stick;
    stick.runningBehavior = &held;
    stick.Crack();
    // One short frame is enough: in the hand the data values apply at once, without a blend.
    stick.Burn(0.1f);
    auto expect = [&](float intensity, float dropOff, float cutOff, const char* when) {
        EXPECT_NEAR(light.params.intensity, intensity, 1e-5f) << when;
        EXPECT_NEAR(light.params.distanceDropOff, dropOff, 1e-5f) << when;
        EXPECT_NEAR(light.params.distanceCutOff, cutOff, 1e-5f) << when;
    };
    expect(1.0f, 3.0f, 8.0f, "held");
    stick.runningBehavior = nullptr;
    // Half of the half second has passed, so each value is midway: 1.0 to 0.6 gives 0.8, 3 to 2
    // gives 2.5 and 8 to 4 gives 6.
    stick.Burn(0.25f);
    expect(0.8f, 2.5f, 6.0f, "a quarter of a second after he let it go");
    stick.Burn(0.25f);
    expect(0.6f, 2.0f, 4.0f, "half a second after");
    // A frame twice as long as the whole blend must stop at the targets and not run past them.
    stick.Burn(1.0f);
    expect(0.6f, 2.0f, 4.0f, "and after that");
    stick.runningBehavior = &held;
    stick.Burn(0.1f);
    expect(1.0f, 3.0f, 8.0f, "held again");
    stick.runningBehavior = nullptr;
    // 0.1 of 0.5 s is a fifth of the way: 1.0 - 0.2 x 0.4 = 0.92, 3 - 0.2 x 1 = 2.8, 8 - 0.2 x 4 =
    // 7.2. Had the old blend gone on, the values would already be at their targets.
    stick.Burn(0.1f);
    expect(0.92f, 2.8f, 7.2f, "let go again: the blend starts over");
    // Its last second (FadeoutTime 1) fades it, whatever its targets: 1.8 s + 57.5 s of its 60.
    BurnFor(stick, 57.5f);
    // 59.3 s have burnt, so 0.7 s of the last second are left and the intensity is 0.7, not the
    // blend's target of 0.6. The tolerance is wider because the 0.1 s frames are not exact in
    // binary.
    EXPECT_NEAR(light.params.intensity, 0.7f, 1e-3f) << "fading";
}

// The smoke the sticks ask the effect service for.
class SmokeWorld : public CLampWorld {
  public:
    // Makes itself the current lamp world for its lifetime, so only one may exist at a time. It
    // has to be declared before the sticks that burn in it, so that they are destroyed first.
    SmokeWorld() { SetLampWorld(this); }
    ~SmokeWorld() override { SetLampWorld(nullptr); }
    bool PostStimulus(const AiStimulusRecord&) override { return true; }
    void RequestSmoke(const Vec4& position, const CEntity* source) override {
        places.push_back(position);
        // Kept only to compare addresses; each round of the test clears places and makes a new
        // stick.
        sources.push_back(source);
    }
    std::vector<Vec4> places;
    std::vector<const CEntity*> sources;
};

TEST(EmergencyStick, ASmokeStickAsksForItsSmokeAtItsPlaceEachFrameItBurnsAndALightStickDoesNot) {
    SmokeWorld world;
    // Bit 0 of the flags makes it a smoke stick; with 0 the same steps must ask for nothing.
    for (const int32_t flags : {1, 0}) {
        world.places.clear();
        CEmergencyStickObject stick;
        stick.Duration = 0.05f;  // 3 s
        stick.EmergencyStickFlags = flags;
        // The last row of the world matrix is the position, which is where the smoke has to
        // appear.
        stick.worldMatrix.r[3] = {2.0f, 0.5f, -1.0f, 1.0f};
        stick.Burn(0.5f);
        EXPECT_TRUE(world.places.empty()) << "uncracked, flags " << flags;
        stick.Crack();
        for (int frame = 0; frame < 4; ++frame)
            stick.Burn(0.5f);
        // Four frames of 0.5 s are 2 s of the 3, so the stick still burns and each frame has made
        // one request.
        ASSERT_EQ(world.places.size(), flags ? 4u : 0u) << "flags " << flags;
        if (flags) {
            EXPECT_FLOAT_EQ(world.places[0].x, 2.0f);
            EXPECT_FLOAT_EQ(world.places[0].z, -1.0f);
            EXPECT_EQ(world.sources[0], &stick);
        }
        BurnFor(stick, 2.0f);  // past its three seconds
        ASSERT_TRUE(stick.IsBurntOut());
        // How many requests fall in the last frames is left open; only the count standing still
        // afterwards is checked.
        const size_t atBurnOut = world.places.size();
        BurnFor(stick, 1.0f);
        EXPECT_EQ(world.places.size(), atBurnOut) << "no smoke once burnt out";
    }
}

// The stick takes its modifiers from the fake actor world while loading, so that world is declared
// first and outlives the stick.
TEST(EmergencyStick, ItsMaterialModifiersGlowWhileItsLightIsShownAndGoOutWithIt) {
    zorva::test::FakeActorWorld actors;
    std::vector<uint8_t> image = zorva::test::ItemTree(
        R"({"name": "MaterialModifier", "type": "MaterialModifier", "array": true, "values": [
            {"children": [{"name": "Enabled", "type": "BOOL", "value": true}]}]})");
    CEmergencyStickObject stick;
    stick.classDesc = &CEmergencyStickObject::s_ClassDesc;
    stick.Load(nullptr, zorva::test::Root(image));
    ASSERT_EQ(stick.modifiers, &actors.modifiers);
    stick.Duration = 1.0f;
    stick.Init();
    std::vector<std::string>& calls = actors.modifiers.calls;
    // Only the first call of Init is fixed; the list is then cleared so that each later step can
    // be compared with its exact calls.
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0], "activate");
    calls.clear();
    stick.Crack();
    EXPECT_EQ(calls, (std::vector<std::string>{"all 1.000000"}));
    calls.clear();
    CMsgObjectEvent enter(kObjectEventEnterInventoryDisplay);
    stick.HandleObjectEvent(nullptr, enter);
    EXPECT_EQ(calls, (std::vector<std::string>{"all 0.000000"})) << "dark in the inventory display";
    calls.clear();
    // Term only deactivates the modifiers; ClearRuntime then gives them back to be destroyed and
    // nulls the pointer, so the two are called in this order.
    stick.Term();
    EXPECT_EQ(calls, (std::vector<std::string>{"deactivate"}));
    stick.ClearRuntime();
    EXPECT_EQ(actors.destroyedModifiers, &actors.modifiers);
    EXPECT_EQ(stick.modifiers, nullptr);

    // A stick whose data names none has no modifiers to switch.
    std::vector<uint8_t> bare =
        zorva::test::ItemTree(R"({"name": "Duration", "type": "FLOAT", "value": 1.0})");
    CEmergencyStickObject plain;
    plain.classDesc = &CEmergencyStickObject::s_ClassDesc;
    plain.Load(nullptr, zorva::test::Root(bare));
    EXPECT_EQ(plain.modifiers, nullptr);
    // Has to cope with modifiers that were never made.
    plain.ClearRuntime();
}

}  // namespace
