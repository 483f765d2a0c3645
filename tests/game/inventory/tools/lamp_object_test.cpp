/*
 * Drives a lamp by hand, without a game loop: the tests call its beam and energy updates with
 * chosen time steps and read the result from the fake light, the battery and the stimuli the lamp
 * world recorded. Light and battery act on each other, since switching on starts the drain and a
 * battery that runs empty switches the lamp off and may start a recharge. The fixture's lamp is
 * already lit after Init, so tests that need it dark switch it off first. Battery levels are often
 * set directly to reach an edge without long updates.
 */
#include "game/inventory/tools/lamp_object.h"

#include <gtest/gtest.h>

#include <string>

#include "game/objects/messages/actor_messages.h"
#include "game/objects/motions/curve.h"
#include "tests/game/inventory/tools/tools_test_support.h"

namespace {

using zorva::test::Container;
using zorva::test::FakeLight;
using zorva::test::ItemTree;
using zorva::test::Root;

// Must equal the id written as text in LampFields, by which the lamp finds its light.
constexpr uint64_t kLightId = 0x454E540000000B01ull;

// Field text for a lamp with one battery of at most 900 units, a light whose flag bit 0 is set and
// a use of 1 unit per second. The extra fields are appended as they are, so a text that is not
// empty has to begin with a comma.
std::string LampFields(float energy, const std::string& more = "") {
    const std::string battery =
        zorva::test::Units(1) + R"(, {"name": "EnergyAtStart", "type": "FLOAT", "value": )" +
        std::to_string(energy) + R"(}, {"name": "MaxEnergy", "type": "FLOAT", "value": 900.0})";
    return Container(3, battery, 1) + R"(,
        {"name": "Light", "type": "LightRef", "children": [
            {"name": "LightFlags", "type": "LightFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 1}]},
            {"name": "Light", "type": "UINT64", "value": "0x454E540000000B01"}]},
        {"name": "EnergyConsumingSpeed", "type": "FLOAT", "value": 1.0})" +
           more;
}

class LampTest : public zorva::test::ToolsTest {
  protected:
    // The light is entered before the lamp is made and initialised, so that its id can be
    // resolved. Lamps made in one test share this light, and with it whatever intensity the last
    // one left.
    CLampObject& MakeLamp(float energy, const std::string& more = "") {
        behaviors.entities[kLightId] = &light;
        CLampObject& lamp = Make<CLampObject>(0x4C41, LampFields(energy, more));
        lamp.Init();
        return lamp;
    }
    FakeLight light;
};

// Each radius is 0.34375 larger than the one before, 0.59375 + 7 x 0.34375 = 3.0, and the centres
// move apart in step. Neighbours overlap, for example 1.65 - 0.59 = 1.07 against radii of 0.59 +
// 0.94, so the chain leaves no gap along the beam.
TEST(LampBeam, WithoutAnObstacleTheEightCentresAndRadiiRunTwentyUnitsAhead) {
    const CBeamChain chain = ComputeBeamChain({0, 0, 0, 1}, {0, 0, 1, 0}, 20.0f);
    const float centres[8] = {0.58696f, 1.65217f,  3.19565f,  5.21739f,
                              7.71739f, 10.69565f, 14.15217f, 18.08696f};
    const float radii[8] = {0.59375f, 0.9375f, 1.28125f, 1.625f, 1.96875f, 2.3125f, 2.65625f, 3.0f};
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(chain.centres[k].z, centres[k], 1e-4f) << "slot " << k;
        EXPECT_FLOAT_EQ(chain.centres[k].x, 0.0f);
        EXPECT_NEAR(chain.radii[k], radii[k], 1e-5f) << "slot " << k;
    }
    // An obstacle at the lamp itself: all eight at the lamp, radius 0.
    const CBeamChain blocked = ComputeBeamChain({1, 2, 3, 1}, {0, 0, 1, 0}, 0.0f);
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(blocked.centres[k].z, 3.0f);
        EXPECT_FLOAT_EQ(blocked.radii[k], 0.0f);
    }
}

TEST_F(LampTest, ALitLampPostsItsEightBeamStimuliEveryEightyTwoMilliseconds) {
    CLampObject& lamp = MakeLamp(900.0f);
    ASSERT_TRUE(lamp.IsLightOn()) << "LightFlags bit 0 lights it at Init";
    // Nothing in the way, so the chain has its full length of 20, which is also the length the
    // lamp must ask the world to probe.
    lampWorld.hit = false;
    // The timers start full: the first frame posts at once.
    lamp.UpdateBeam(0.01f);
    ASSERT_EQ(lampWorld.posted.size(), 8u);
    EXPECT_EQ(lampWorld.lengths.back(), 20.0f);
    for (const AiStimulusRecord& record : lampWorld.posted) {
        EXPECT_FLOAT_EQ(record.intensity, 50.0f);
        EXPECT_FLOAT_EQ(record.duration, 0.25f);
        EXPECT_EQ(record.sightFlags, 0x2061u);
        EXPECT_EQ(record.side, -1);
    }
    // The last of the eight is the farthest, so its position and radius show the length of the
    // whole chain.
    EXPECT_NEAR(lampWorld.posted[7].position.z, 18.08696f, 1e-4f);
    EXPECT_NEAR(lampWorld.posted[7].radius, 3.0f, 1e-5f);
    // The timers restarted: the next posts come 0.0825 s later.
    lamp.UpdateBeam(0.05f);
    lamp.UpdateBeam(0.03f);
    EXPECT_EQ(lampWorld.posted.size(), 8u) << "0.08 s is below 0.0825 s";
    // 0.05 + 0.03 + 0.005 = 0.085 s passes the 0.0825 s, and all eight post together again: 8 + 8
    // = 16.
    lamp.UpdateBeam(0.005f);
    EXPECT_EQ(lampWorld.posted.size(), 16u);

    // A wall at half the reach shortens the chain; switched off, nothing is posted.
    lampWorld.hit = true;
    // Half of 20 leaves a chain of 10, so the last centre moves from 18.087 to 9.043.
    lampWorld.fraction = 0.5f;
    lamp.UpdateBeam(0.1f);
    EXPECT_NEAR(lampWorld.posted.back().position.z, 18.08696f / 2.0f, 1e-4f);
    lamp.SwitchOff();
    lamp.UpdateBeam(0.1f);
    // 16 + 8 = 24: the frame at the wall still posted its eight, the one after switching off none,
    // although 0.1 s is longer than the period.
    EXPECT_EQ(lampWorld.posted.size(), 24u);
}

// Drain and light go together: each switch must change both, or a dark lamp would use up its
// battery.
TEST_F(LampTest, SwitchOnDrainsTheBatteryAndIsRefusedEmptyUnlessBatteriesAreInfinite) {
    CLampObject& lamp = MakeLamp(900.0f);
    lamp.SwitchOff();
    CBatteryContent* battery = lamp.Battery();
    ASSERT_NE(battery, nullptr);
    lamp.SwitchOn();
    EXPECT_TRUE(lamp.IsLightOn());
    EXPECT_EQ(battery->draining, 1);
    EXPECT_FLOAT_EQ(battery->drainRate, 1.0f);
    lamp.Toggle();
    EXPECT_FALSE(lamp.IsLightOn());
    EXPECT_EQ(battery->draining, 0);

    // Set directly, so no event tells the lamp; SwitchOn itself has to look at the level.
    battery->energy = 0.0f;
    lamp.SwitchOn();
    EXPECT_FALSE(lamp.IsLightOn()) << "an empty battery";
    lampWorld.infinite = true;
    lamp.SwitchOn();
    EXPECT_TRUE(lamp.IsLightOn()) << "infinite batteries light an empty lamp";
}

TEST_F(LampTest, EmptiedItRechargesStepByStepToTheStepsLevelNeverAddingAndRefusesToSwitchOnMeanwhile) {
    // In a recharge step the field Time holds units of energy, not seconds. The duration is
    // SelfRechargingTime, 2 s for each step.
    CLampObject& lamp = MakeLamp(900.0f, R"(,
        {"name": "SelfRechargingTime", "type": "FLOAT", "value": 2.0},
        {"name": "SelfRechargingAmmounts", "type": "RechargeStep", "array": true, "values": [
            {"children": [{"name": "Time", "type": "FLOAT", "value": 30.0}]},
            {"children": [{"name": "Time", "type": "FLOAT", "value": 1000.0}]}]})");
    ASSERT_EQ(lamp.rechargeSteps.size(), 2u);
    CBatteryContent* battery = lamp.Battery();
    lamp.SwitchOn();
    battery->energy = 0.5f;
    // At 1 unit per second, 0.5 units do not last the second. The battery's event then switches
    // the lamp off and starts the first step.
    battery->Update(1.0f, false);  // runs empty: event 10
    EXPECT_FALSE(lamp.IsLightOn());
    EXPECT_TRUE(lamp.recharging);
    lamp.SwitchOn();
    EXPECT_FALSE(lamp.IsLightOn()) << "refused while recharging";
    // 30 units over 2 s: after 1 s the level is 15, whatever it held.
    battery->energy = 7.0f;
    lamp.UpdateEnergy(1.0f);
    EXPECT_FLOAT_EQ(battery->energy, 15.0f);
    // 2.5 s in total overrun the 2 s of the step, so the level stops at its 30 and the index moves
    // on to the next step.
    lamp.UpdateEnergy(1.5f);
    EXPECT_FLOAT_EQ(battery->energy, 30.0f);
    EXPECT_FALSE(lamp.recharging);
    EXPECT_EQ(lamp.rechargeIndex, 1);
    EXPECT_FALSE(lamp.IsLightOn()) << "a finished step leaves the lamp off";

    // The second step is capped at the battery's maximum; after it an empty lamp stays empty.
    lamp.SwitchOn();
    battery->energy = 0.1f;
    battery->Update(1.0f, false);
    // The step asks for 1000 units, but the battery holds at most 900.
    lamp.UpdateEnergy(3.0f);
    EXPECT_FLOAT_EQ(battery->energy, 900.0f);
    // Equal to the number of steps, which means that none is left, so the next time the battery
    // runs empty no recharge begins.
    EXPECT_EQ(lamp.rechargeIndex, 2);
    lamp.SwitchOn();
    battery->energy = 0.1f;
    battery->Update(1.0f, false);
    EXPECT_FALSE(lamp.recharging) << "no step left";

    // A refill (event 9) forgets the recharges.
    CMsgObjectEvent refill(kContentEventBatteryInserted);
    // Starts again at step 0 and sets rememberedOn, the flag that brings the light back when the
    // lamp is taken out.
    lamp.HandleObjectEvent(nullptr, refill);
    EXPECT_EQ(lamp.rechargeIndex, 0);
    EXPECT_TRUE(lamp.rememberedOn);
}

// A recharge step is given, so only CanSelfRecharge can be what prevents the recharge.
TEST_F(LampTest, WithoutSelfRechargeAnEmptyLampOnlySwitchesOff) {
    CLampObject& lamp = MakeLamp(900.0f, R"(,
        {"name": "CanSelfRecharge", "type": "BOOL", "value": false},
        {"name": "SelfRechargingAmmounts", "type": "RechargeStep", "array": true, "values": [
            {"children": [{"name": "Time", "type": "FLOAT", "value": 30.0}]}]})");
    lamp.SwitchOn();
    lamp.Battery()->energy = 0.1f;
    lamp.Battery()->Update(1.0f, false);
    EXPECT_FALSE(lamp.IsLightOn());
    EXPECT_FALSE(lamp.recharging);
}

TEST_F(LampTest, TheLightFlickersOnlyWhileLessThanTheFlickerTimeOfLightIsLeft) {
    // A curve that answers 0.2 everywhere.
    images.push_back(ItemTree(R"({"name": "MinScale", "type": "FLOAT", "array": true, "values": [0.0, 0.0]},
        {"name": "MaxScale", "type": "FLOAT", "array": true, "values": [1.0, 1.0]},
        {"name": "PosArray_", "type": "FLOAT", "array": true, "values": [0.0, 0.2, 1.0, 0.2]},
        {"name": "TgtInArray_", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 0.0]},
        {"name": "TgtOutArray_", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 0.0]})"));
    // Both keys have the value 0.2 and flat tangents, so the time at which the lamp samples the
    // curve does not matter.
    CCurve curve;
    curve.Load(nullptr, Root(images.back()));
    struct Case {
        const char* what;
        float energy, speed, startTime;
        bool flickers;
    };
    // The time left is the energy over the speed: 3 / 1 = 3 s is below 5, 10 / 1 is not. With
    // 0.0005 s left, a flicker time of 0.001 would also be undercut, yet a time that small counts
    // as no flicker. At speed 0 the lamp never runs down, so there is no time left to compare.
    const Case cases[] = {
        {"3 s left of 5", 3.0f, 1.0f, 5.0f, true},
        {"10 s left of 5", 10.0f, 1.0f, 5.0f, false},
        {"nothing left", 0.0f, 1.0f, 5.0f, false},
        {"a flicker time of 0.001", 0.0005f, 1.0f, 0.001f, false},
        {"no consumption", 3.0f, 0.0f, 5.0f, false},
    };
    for (const Case& c : cases) {
        CLampObject& lamp = MakeLamp(900.0f);
        lamp.flickerCurve = &curve;
        lamp.energyConsumingSpeed = c.speed;
        lamp.flickerStartTime = c.startTime;
        // The light is shared by all rounds and a flickering case leaves it at 0.2, so it is set
        // back first.
        light.params.intensity = 1.0f;
        lamp.SwitchOn();
        // Set only after switching on, because an empty battery would refuse the switch and the
        // third case would test a dark lamp.
        lamp.Battery()->energy = c.energy;
        // A step of 0 s works out the flicker for exactly the energy set, with no time passing.
        lamp.UpdateEnergy(0.0f);
        EXPECT_FLOAT_EQ(light.params.intensity, c.flickers ? 0.2f : 1.0f) << c.what;
    }
}

TEST_F(LampTest, PutAwayItRemembersWhetherItWasLitAndTakenOutItComesBackSo) {
    CLampObject& lamp = MakeLamp(900.0f);
    ASSERT_TRUE(lamp.IsLightOn());
    CMsgObjectEvent enter(1);
    // Event 1 stores the lit state before it switches the light off, so event 0 can restore it.
    lamp.HandleObjectEvent(nullptr, enter);
    EXPECT_FALSE(lamp.IsLightOn());
    EXPECT_TRUE(lamp.rememberedOn);
    CMsgObjectEvent leave(0);
    lamp.HandleObjectEvent(nullptr, leave);
    EXPECT_TRUE(lamp.IsLightOn());
}

TEST_F(LampTest, AResetGivesTheLightItsStartStateAtOnceAndForgetsTheRecharge) {
    CLampObject& lamp = MakeLamp(900.0f);
    lamp.SwitchOff();
    // Set by hand to stand for a lamp in the middle of its recharges, without running a battery
    // down.
    lamp.recharging = true;
    lamp.rechargeIndex = 1;
    // The light goes back to what LightFlags says, not to the last switch, which was off.
    lamp.Reset();
    EXPECT_TRUE(lamp.IsLightOn()) << "LightFlags bit 0";
    EXPECT_FALSE(lamp.recharging);
    EXPECT_EQ(lamp.rechargeIndex, 0);
}

TEST_F(LampTest, ALampWithoutLightOrBatteryPostsNothingAndIgnoresTheSwitches) {
    // The data names neither a light nor a battery container, so Init finds nothing to link and
    // each later call has to cope with both missing.
    CLampObject& lamp =
        Make<CLampObject>(0x4C42, R"({"name": "EnergyConsumingSpeed", "type": "FLOAT", "value": 1.0})");
    lamp.Init();
    EXPECT_EQ(lamp.Battery(), nullptr);
    lamp.SwitchOn();
    EXPECT_FALSE(lamp.IsLightOn());
    lamp.UpdateBeam(1.0f);
    EXPECT_TRUE(lampWorld.posted.empty());
}

TEST_F(LampTest, HeldTheTriggerTogglesTheLightAndNoOtherActionDoes) {
    CLampObject& lamp = MakeLamp(900.0f);
    // The state is not entered through the lamp; the test calls its handler directly, so only its
    // link to the owner is needed.
    CLampTakeBehavior held;
    held.classDesc = &CLampTakeBehavior::s_ClassDesc;
    held.owner = &lamp;
    lamp.SwitchOff();
    ASSERT_FALSE(lamp.IsLightOn());
    const struct {
        int32_t action;
        // Actions 3 and 25 must leave the light alone when it is lit, and 3 also when it is dark;
        // only 2 changes it, in both directions.
        bool on;
    } kSteps[] = {{2, true}, {3, true}, {25, true}, {2, false}, {3, false}, {2, true}};
    for (const auto& step : kSteps) {
        CMsgAHPA message(step.action);
        held.OnMsgAHPA(nullptr, message);
        EXPECT_EQ(lamp.IsLightOn(), step.on) << "after action " << step.action;
        // The drain has to follow the trigger's toggles just as it follows a direct switch.
        EXPECT_EQ(lamp.Battery()->draining != 0, step.on) << "after action " << step.action;
    }
    // Empty, the trigger cannot light it.
    lamp.SwitchOff();
    // The trigger goes through the same refusal as SwitchOn: with 0 units left the toggle has no
    // effect.
    lamp.Battery()->energy = 0.0f;
    CMsgAHPA trigger(2);
    held.OnMsgAHPA(nullptr, trigger);
    EXPECT_FALSE(lamp.IsLightOn());
}

}  // namespace
