// The lamp switches its light with update list 3, once per change, and a lamp without a light only joins
// and leaves.
#include "game/effects/lamps/lamp_entity.h"

#include <gtest/gtest.h>

#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"
#include "tests/game/lighting/lights/light_fixture.h"

namespace zorva::test {
namespace {

// Keeps one lamp beside the base fixture's lights, manager and world counters. Its destructor body
// runs before the base is torn down, so the manager is still there for the lamp to leave.
class LampEntityTest : public LightFixture {
  protected:
    ~LampEntityTest() override {
        // The list is left while the lamp still has its manager, because an unmanaged lamp is
        // refused. The check skips tests that have already left the list.
        if (lamp.IsInList(CLampEntity::kLightList)) lamp.LeaveList(CLampEntity::kLightList);
        lamp.SetManager(nullptr);
    }
    // A lamp in the lights' manager, allowed every list, tied to the light (or to none).
    void Prepare(CLightEntity* light) {
        lamp.classDesc = &CLampEntity::s_ClassDesc;
        lamp.SetManager(&manager);
        // Lists refuse a lamp that is disabled or has no manager, so both are set before a test
        // joins. Calling this again swaps only the light.
        lamp.stateFlags |= kEntityEnabled;
        lamp.permissionsC = kAllClientLists;
        lamp.AssociatedLight = light;
    }
    CLampEntity lamp;
};

TEST_F(LampEntityTest, JoiningListThreeSwitchesTheLightOnAndLeavingItSwitchesItOff) {
    CLightEntity& light = Make(Int("OfType", 0) + "," + Int("LightProps", 4) + "," + Float("Intensity", 2));
    ASSERT_EQ(light.on, 0) << "LightProps bit 2 starts it off";
    Prepare(&light);
    ASSERT_TRUE(lamp.JoinList(CLampEntity::kLightList));
    EXPECT_EQ(light.on, 1);
    EXPECT_NE(light.cellObject, nullptr);
    // The light started off and held no registration, so the first join takes exactly one.
    EXPECT_EQ(world.taken, 1);
    ASSERT_TRUE(lamp.LeaveList(CLampEntity::kLightList));
    EXPECT_EQ(light.on, 0);
    EXPECT_EQ(light.cellObject, nullptr);
    EXPECT_EQ(world.released, 1);
    // Managed again, it lights again.
    ASSERT_TRUE(lamp.JoinList(CLampEntity::kLightList));
    EXPECT_EQ(light.on, 1);
    // The count goes from 1 to 2 because leaving gave the first registration back.
    EXPECT_EQ(world.taken, 2);
}

TEST_F(LampEntityTest, ALightAlreadyOnIsNotRegisteredAgainAndOneAlreadyOffIsLeftAlone) {
    CLightEntity& light = Make(Int("OfType", 0));
    ASSERT_EQ(light.on, 1);
    // A light that starts on may already be counted, so the test compares with this value instead
    // of a fixed number.
    const int taken = world.taken;
    Prepare(&light);
    ASSERT_TRUE(lamp.JoinList(CLampEntity::kLightList));
    EXPECT_EQ(world.taken, taken) << "an enabled light keeps its registration";
    light.SwitchOff();
    // Read after the direct SwitchOff, so that its release is not mistaken for one made by the
    // lamp leaving.
    const int released = world.released;
    ASSERT_TRUE(lamp.LeaveList(CLampEntity::kLightList));
    EXPECT_EQ(world.released, released);
    EXPECT_EQ(light.on, 0);
}

TEST_F(LampEntityTest, OtherListsAndALampWithoutLightTouchNoLight) {
    CLightEntity& light = Make(Int("OfType", 0) + "," + Int("LightProps", 4));
    Prepare(&light);
    ASSERT_TRUE(lamp.JoinList(2));
    EXPECT_EQ(light.on, 0);
    lamp.LeaveList(2);
    // Without a light, joining and leaving list 3 must still succeed, and the earlier light must
    // stay off.
    Prepare(nullptr);
    EXPECT_TRUE(lamp.JoinList(CLampEntity::kLightList));
    EXPECT_TRUE(lamp.LeaveList(CLampEntity::kLightList));
    EXPECT_EQ(light.on, 0);
}

// A lamp its lists refuse (disabled, or managed by no one) says so and lights nothing, nor does it put
// out a light it never lit.
TEST_F(LampEntityTest, AListThatRefusesTheLampLeavesTheLightAsItWas) {
    CLightEntity& light = Make(Int("OfType", 0) + "," + Int("LightProps", 4));
    Prepare(&light);
    // Cleared after Prepare, which sets this bit.
    lamp.stateFlags &= ~kEntityEnabled;
    EXPECT_FALSE(lamp.JoinList(CLampEntity::kLightList));
    EXPECT_EQ(light.on, 0);
    // Lit directly, not through the lamp, so a refused leave that still switched the light off
    // would show.
    light.SwitchOn();
    EXPECT_FALSE(lamp.LeaveList(CLampEntity::kLightList)) << "it never joined";
    EXPECT_EQ(light.on, 1);
}

TEST_F(LampEntityTest, LampPropsIsTheFirstValueOfItsListOrZero) {
    struct Case {
        const char* field;
        int32_t props;
    };
    // In turn: the first of several values, an empty list, a single float converted to the integer
    // 3, and a missing key.
    const Case cases[] = {
        {R"({"name": "LampProps", "type": "SINT32", "array": true, "values": [6, 9]})", 6},
        {R"({"name": "LampProps", "type": "SINT32", "array": true, "values": []})", 0},
        {R"({"name": "LampProps", "type": "FLOAT", "value": 3.0})", 3},
        {R"({"name": "Other", "type": "SINT32", "value": 5})", 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ItemTree(c.field);
        // A new lamp for each case, so the 6 or 3 read earlier cannot stand in for an expected 0.
        CLampEntity read;
        read.classDesc = &CLampEntity::s_ClassDesc;
        read.Load(nullptr, oxXMBNode::InitFromBuffer(bytes.data(), bytes.size()));
        EXPECT_EQ(read.LampProps, c.props) << c.field;
    }
}

TEST_F(LampEntityTest, TheKeysAreReadAndTermForgetsTheLight) {
    const std::vector<uint8_t> image =
        ItemTree(R"({"name": "LampProps", "type": "SINT32", "array": true, "values": [6]},)"
                 R"({"name": "AssociatedLight", "type": "UINT64", "value": "0x454E540000000777"})");
    lamp.classDesc = &CLampEntity::s_ClassDesc;
    std::vector<uint8_t> bytes = image;
    lamp.Load(nullptr, oxXMBNode::InitFromBuffer(bytes.data(), bytes.size()));
    EXPECT_EQ(lamp.LampProps, 6);
    EXPECT_EQ(lamp.AssociatedLightId, 0x454E540000000777ull);
    CLightEntity& light = Make(Int("OfType", 0));
    // Set by hand so that Term has a non-null pointer to clear, along with the id read above.
    lamp.AssociatedLight = &light;
    lamp.Term();
    EXPECT_EQ(lamp.AssociatedLightId, 0u);
    EXPECT_EQ(lamp.AssociatedLight, nullptr);
}

TEST(LampClasses, TheLampAndItsBehavioursAreRegisteredWithTheirRows) {
    // Registration comes before the two builds, and the lookups below search what they built.
    RegisterLampClasses();
    BuildEntityClassRegistry();
    BuildBehaviorClassRegistry();
    CEntityClassDesc** lamp = FindEntityClass(MakeClassCode("ASLM"));
    // The lookup gives a pointer to a pointer, so it is checked before the double dereference.
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ((*lamp)->manager, &g_ActorManager);
    EXPECT_TRUE((*lamp)->IsKindOf(MakeClassCode("_ACT")));
    CBehaviorClassDesc** family = FindBehaviorClass(MakeClassCode("_SLM"));
    CBehaviorClassDesc** lampBehavior = FindBehaviorClass(MakeClassCode("SLST"));
    ASSERT_NE(family, nullptr);
    ASSERT_NE(lampBehavior, nullptr);
    EXPECT_EQ((*family)->defaultStartState, -1);
    EXPECT_EQ((*family)->size, 0u);
    EXPECT_EQ((*lampBehavior)->parent, *family);
    EXPECT_EQ((*lampBehavior)->stateCount, 1u);
    // With one state, 0 is the only valid index; the parent row has -1 instead.
    EXPECT_EQ((*lampBehavior)->defaultStartState, 0);
    EXPECT_EQ((*lampBehavior)->entityClass, &CLampEntity::s_ClassDesc);
    EXPECT_EQ((*lampBehavior)->factory(nullptr), nullptr) << "null memory gives null";
    FreeClassRegistries();
}

}  // namespace
}  // namespace zorva::test
