/*
 * These tests drive a lighter through the behaviour that runs while it is held, and watch three
 * results: the lit flag, the light entity and the boxes it asks to have set on fire. MakeLighter
 * builds the lighter around the fake light, Hold ties it to the behaviour, and a test then sends
 * messages or calls Step for each frame. Fire requests leave through the ignition sink and gather
 * in s_requests, which is shared by the whole file and cleared when a fixture is built.
 */
#include "game/inventory/tools/lighter_object.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/inventory/tools/ignition.h"
#include "game/inventory/tools/weapons/weapon_object.h"
#include "tests/game/inventory/tools/tools_test_support.h"

namespace {

using zorva::test::FakeLight;

// Kept outside the fixture because the sink is a plain function and has no fixture object to store
// into.
std::vector<CIgnitionRequest> s_requests;
void Record(const CIgnitionRequest& request) {
    s_requests.push_back(request);
}

class LighterTest : public zorva::test::ToolsTest {
  protected:
    LighterTest() {
        // The vector outlives a test, so without this the exact counts below would include
        // requests from an earlier one.
        s_requests.clear();
        SetIgnitionSink(&Record);
    }
    void TearDown() override { SetIgnitionSink(nullptr); }
    // The radius is pasted into the JSON as text, so it must be a valid JSON number. The light is
    // registered under 0x4C49, the id named in the block, before the lighter is loaded and
    // initialised, so that the id can be resolved.
    CLighterObject& MakeLighter(const char* radius) {
        behaviors.entities[0x4C49] = &light;
        CLighterObject& lighter = Make<CLighterObject>(
            0x4C48, std::string(R"({"name": "FireRadius", "type": "FLOAT", "value": )") + radius + R"(},
            {"name": "Light", "type": "LightRef", "children": [
                {"name": "LightFlags", "type": "LightFlags", "children": [{"name": "Flags", "type": "UINT32", "value": 0}]},
                {"name": "Light", "type": "UINT64", "value": "0x0000000000004C49"}]})");
        lighter.Init();
        // Row 3 of the matrix is the position, and the fire box is measured around it.
        lighter.worldMatrix.r[3] = {1, 2, 3, 1};
        return lighter;
    }
    // The lighter held: its taken behaviour runs, closed.
    CLighterBehavior& Hold(CLighterObject& lighter) {
        // The behaviour is a fixture member and no factory made it, so its class and owner are
        // filled in by hand. The link must run both ways: the behaviour acts on its owner, and
        // StartLighting finds the behaviour through runningBehavior.
        held.classDesc = &CLighterBehavior::s_ClassDesc;
        held.owner = &lighter;
        lighter.runningBehavior = &held;
        held.SetState(CLighterObject::kClosed);
        return held;
    }
    // The behaviour dies with this fixture, before the base destructor calls ClearRuntime on the
    // objects. The pointers are cut here so that none of them still leads to it by then.
    ~LighterTest() override {
        for (auto& object : objects)
            object->runningBehavior = nullptr;
    }
    FakeLight light;
    CLighterBehavior held;
};

// No Step runs between the messages, so flame and light must change inside the message handler
// itself.
TEST_F(LighterTest, HeroActionTwoLightsItAtOnceAndThreePutsItOut) {
    CLighterObject& lighter = MakeLighter("0.1");
    CLighterBehavior& behavior = Hold(lighter);
    EXPECT_FALSE(lighter.IsLit());
    CMsgAHPA strike(2);
    behavior.OnMsgAHPA(nullptr, strike);
    EXPECT_TRUE(lighter.IsLit());
    EXPECT_EQ(light.enabled, 1);
    EXPECT_EQ(behavior.state, CLighterObject::kClosed) << "no animation was played";
    CMsgAHPA out(3);
    behavior.OnMsgAHPA(nullptr, out);
    EXPECT_FALSE(lighter.IsLit());
    EXPECT_EQ(light.enabled, 0);
}

TEST_F(LighterTest, StartLightingOpensStrikesThenBurnsAndLeavingTheFlameStatePutsItOut) {
    CLighterObject& lighter = MakeLighter("0.1");
    lighter.StartLighting();
    EXPECT_FALSE(lighter.IsLit()) << "lying in the world, no behaviour of its own runs";
    CLighterBehavior& behavior = Hold(lighter);
    lighter.StartLighting();
    EXPECT_EQ(behavior.state, CLighterObject::kOpening);
    EXPECT_FALSE(lighter.IsLit());
    // One Step moves the lighter on by one state here: opening, striking, burning. The flame
    // appears on entering the third, not when lighting is asked for.
    behavior.Step();
    EXPECT_EQ(behavior.state, CLighterObject::kStriking);
    EXPECT_FALSE(lighter.IsLit()) << "not before state 3";
    behavior.Step();
    EXPECT_EQ(behavior.state, CLighterObject::kBurning);
    EXPECT_TRUE(lighter.IsLit());
    EXPECT_EQ(light.enabled, 1);
    behavior.Step();
    EXPECT_EQ(behavior.state, CLighterObject::kBurning) << "burning stays";
    lighter.StartLighting();
    EXPECT_EQ(behavior.state, CLighterObject::kBurning) << "already burning";
    lighter.StartClosing();
    EXPECT_EQ(behavior.state, CLighterObject::kClosing);
    EXPECT_FALSE(lighter.IsLit()) << "leaving state 3 puts it out";
    EXPECT_EQ(light.enabled, 0);
    behavior.Step();
    EXPECT_EQ(behavior.state, CLighterObject::kClosedAgain);
    behavior.Step();
    EXPECT_EQ(behavior.state, CLighterObject::kClosed);
    lighter.StartClosing();
    EXPECT_EQ(behavior.state, CLighterObject::kClosed) << "closed stays closed";
}

// The box is the position plus and minus the radius: x starts at 1 - 0.1 = 0.9 and z ends at 3 +
// 0.1 = 3.1.
TEST_F(LighterTest, WhileLitEveryFrameAsksForABoxOfItsFireRadiusEvenAZeroOne) {
    CLighterObject& lighter = MakeLighter("0.1");
    CLighterBehavior& behavior = Hold(lighter);
    behavior.Step();
    EXPECT_TRUE(s_requests.empty()) << "not lit";
    lighter.Ignite();
    behavior.Step();
    behavior.Step();
    ASSERT_EQ(s_requests.size(), 2u);
    EXPECT_FLOAT_EQ(s_requests[0].low.x, 0.9f);
    EXPECT_FLOAT_EQ(s_requests[0].high.z, 3.1f);
    EXPECT_FLOAT_EQ(s_requests[0].power, 100.0f);
    // Changed after loading, so the radius must be read anew each frame. At zero the box shrinks
    // to a point, with y running from 2 to 2, and is still requested.
    lighter.fireRadius = 0.0f;
    behavior.Step();
    ASSERT_EQ(s_requests.size(), 3u);
    EXPECT_FLOAT_EQ(s_requests[2].low.y, 2.0f);
    EXPECT_FLOAT_EQ(s_requests[2].high.y, 2.0f);
}

// The fake light only counts its two display calls and never touches the bits, so the changes in
// displayBits come from the lighter's side. Fixing happens only when bit 0 was set: not at the
// first Begin, but at the second and again at Term.
TEST_F(LighterTest, HeldItIsDrawnByItsLightFromItsFirstFrameOnceUntilTheHandOrItsEndFixesIt) {
    CLighterObject& lighter = MakeLighter("0.1");
    CLighterBehavior& behavior = Hold(lighter);
    int32_t start = 0, arguments[2] = {0, 0};
    behavior.Begin(nullptr, start, arguments);
    EXPECT_EQ(light.fixedApplied, 0) << "not drawn by its light yet: nothing to fix";
    behavior.Step();
    behavior.Step();
    EXPECT_EQ(light.displayApplied, 1) << "applied once, while display bit 0 is clear";
    EXPECT_EQ(lighter.displayBits, CActorEntity::kDisplayByLight);
    // Taken again: the hand fixes its views; the next frame its light decides again.
    behavior.Begin(nullptr, start, arguments);
    EXPECT_EQ(light.fixedApplied, 1);
    EXPECT_EQ(lighter.displayBits, 0);
    behavior.Step();
    EXPECT_EQ(light.displayApplied, 2);
    // Put down or stowed with display bit 0 already set: nothing is applied again.
    behavior.End(nullptr);
    EXPECT_EQ(light.displayApplied, 2);
    // Its end takes it out of the light's lists before the light is forgotten.
    lighter.Term();
    EXPECT_EQ(light.fixedApplied, 2);
    EXPECT_EQ(lighter.displayBits, 0);
}

TEST_F(LighterTest, DisplayBitSevenOrNoLightKeepsItsViewsAsTheyAre) {
    CLighterObject& lighter = MakeLighter("0.1");
    lighter.displayBits = CActorEntity::kDisplayKeptFixed;
    lighter.ShowByLight();
    EXPECT_EQ(light.displayApplied, 0);
    // Cleared so that the kept-fixed bit cannot be what blocks the second half, where the
    // forgotten light is the only reason left.
    lighter.displayBits = 0;
    lighter.light.Forget();
    lighter.ShowByLight();
    lighter.FixDisplay();
    EXPECT_EQ(light.displayApplied, 0);
    EXPECT_EQ(light.fixedApplied, 0);
    EXPECT_EQ(lighter.displayBits, 0) << "without a light no bit is set";
}

TEST_F(LighterTest, AFireBulletsBoxReachesTheSinkWithItsCentre) {
    // The plain world is used instead of the recording one, whose Ignite keeps the box to itself
    // and would never reach the sink. The centre is the middle of the corners: (0+2)/2 = 1,
    // (1+3)/2 = 2, (2+6)/2 = 4.
    CWeaponWorld world;
    world.Ignite({0, 1, 2, 1}, {2, 3, 6, 1}, 500.0f);
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_FLOAT_EQ(s_requests[0].centre.x, 1.0f);
    EXPECT_FLOAT_EQ(s_requests[0].centre.y, 2.0f);
    EXPECT_FLOAT_EQ(s_requests[0].centre.z, 4.0f);
    EXPECT_FLOAT_EQ(s_requests[0].power, 500.0f);
}

}  // namespace
