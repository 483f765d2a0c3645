// The game's AI actions: their attributes by class and in order, the copy of set attributes only, the
// open attribute's copy from an unset one, and the vehicle action's latched values.
#include "game/ai/actions/ai_actions.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/ai/registry/ai_classes.h"

namespace {
namespace ai_actions {

using Kaim::EClassKind;

// SetUp runs before each test, so both registrations have to succeed again when several tests
// share a process. The engine's registries come first, then the game's classes. A failed ASSERT
// here keeps the test body from running on an incomplete registry.
struct AiActionsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
    }
    // An action made through its registered class, as the world makes a brain's.
    static std::unique_ptr<Kaim::CAction> Make(const char* className) {
        // An unknown name, or a class without a factory, gives null rather than a crash, so
        // callers check the result before using it. The caller owns the returned action.
        const Kaim::CMetaClass* meta = Kaim::ClassRegistry(EClassKind::kAction).Find(className);
        if (!meta || !meta->factory) return nullptr;
        return std::unique_ptr<Kaim::CAction>(static_cast<Kaim::CAction*>(meta->factory({})));
    }
};

TEST_F(AiActionsTest, EachActionHoldsItsAttributesInOrder) {
    struct Case {
        const char* name;
        int32_t count;
        bool orientation;
    };
    for (const Case& c : {Case{"CZorvaAiBaseAction", 0, false}, Case{"CZorvaAiAction", 4, false},
                          Case{"CNPCHumanAiAction", 4, false}, Case{"CRatZAiAction", 4, false},
                          Case{"CVampireZAiAction", 5, true}, Case{"CFissureAiAction", 5, true},
                          Case{"CZorvaAiVehiculeAction", 2, false}}) {
        std::unique_ptr<Kaim::CAction> action = Make(c.name);
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_STREQ(action->GetMetaClass()->name, c.name);
        // Fatal, because the count decides below which cast is made and whether index 4 is read.
        ASSERT_EQ(action->AttributeCount(), c.count) << c.name;
        // Four or five attributes mark the CZorvaAiAction family. The base action (0) and the
        // vehicle action (2) must not reach this cast, as they lack the four named members.
        if (c.count == 4 || c.count == 5) {
            auto* zorva = static_cast<CZorvaAiAction*>(action.get());
            // Pointers are compared, not values: each named member and its indexed attribute must
            // be one object, so that code walking the indices reaches what the members show.
            EXPECT_EQ(zorva->rotate, action->Attribute(0)) << c.name;
            EXPECT_EQ(zorva->speed, action->Attribute(1)) << c.name;
            EXPECT_EQ(zorva->torsoRotate, action->Attribute(2)) << c.name;
            EXPECT_EQ(zorva->open, action->Attribute(3)) << c.name;
            EXPECT_TRUE(
                Kaim::IsAiClassOf(action.get(), GameAiClass(EClassKind::kAction, "CZorvaAiBaseAction")));
        }
        if (c.orientation) {
            EXPECT_STREQ(action->Attribute(4)->GetMetaClass()->name, "CAiActionOrientation") << c.name;
            auto* orientation = static_cast<CAiActionOrientation*>(action->Attribute(4));
            EXPECT_EQ(orientation->direction.z, 1.0f);
            EXPECT_EQ(orientation->set, 0);
        }
    }
    // The vehicle action stands outside the CZorvaAiBaseAction branch. The temporary owner lives
    // until the full expression ends, so the raw pointer stays valid during the check.
    EXPECT_FALSE(Kaim::IsAiClassOf(Make("CZorvaAiVehiculeAction").get(),
                                   GameAiClass(EClassKind::kAction, "CZorvaAiBaseAction")));
}

// Data flows from agent to brain. The heading goes from 45 to 90 because the agent's rotate is
// set, while the brain's speed of 3 survives because the agent's is not.
TEST_F(AiActionsTest, ACopyTakesOnlyTheSetAttributesAndABaseActionTakesNothing) {
    CVampireZAiAction brain, agent;
    brain.speed->Set(3.0f);
    brain.rotate->Set(45.0f);
    agent.rotate->Set(90.0f);
    agent.orientation->direction = {1.0f, 0.0f, 0.0f};
    // The direction is written straight into the field, which raises no flag, so the flag is
    // raised by hand; without it the copy would skip the orientation.
    agent.orientation->set = 1;
    int door = 0;
    agent.open->target = &door;  // not set: not copied
    brain.CopyFrom(agent);
    EXPECT_EQ(brain.rotate->heading, 90.0f);
    EXPECT_EQ(brain.speed->speed, 3.0f) << "unset in the agent's action: left as it was";
    EXPECT_EQ(brain.speed->set, 1);
    EXPECT_EQ(brain.orientation->direction.x, 1.0f);
    EXPECT_EQ(brain.orientation->set, 1);
    EXPECT_EQ(brain.open->target, nullptr);
    EXPECT_EQ(brain.open->set, 0);
    // The receiver has no attributes of its own, so the agent's set ones have nowhere to go and
    // none are added.
    CZorvaAiBaseAction hero;
    hero.CopyFrom(agent);
    EXPECT_EQ(hero.AttributeCount(), 0);
    brain.Reset();
    for (int32_t i = 0; i < brain.AttributeCount(); ++i)
        EXPECT_EQ(brain.Attribute(i)->set, 0);
}

TEST_F(AiActionsTest, AnOpenAttributeCopiedFromAnUnsetOneClearsItsTargetAndKeepsItsFlag) {
    int door = 0, other = 0;
    CAiActionOpen open, set, unset;
    set.target = &door;
    set.set = 1;
    EXPECT_TRUE(open.CopyFrom(set));
    EXPECT_EQ(open.target, &door);
    EXPECT_EQ(open.set, 1);
    // A non-null target in the unset source shows that the null expected below comes from the
    // lowered flag, not from copying a null pointer.
    unset.target = &other;
    EXPECT_TRUE(open.CopyFrom(unset));
    EXPECT_EQ(open.target, nullptr);
    EXPECT_EQ(open.set, 1) << "the set flag stays";
    CAiActionOrientation orientation;
    // The return value reports whether the classes match, not whether the source was set: the
    // unset open attribute above still returned true.
    EXPECT_FALSE(open.CopyFrom(orientation)) << "another class copies nothing";
    Kaim::CActionSpeed speed;
    speed.Set(2.0f);
    Kaim::CActionRotate rotate;
    EXPECT_FALSE(rotate.CopyFrom(speed));
    EXPECT_EQ(rotate.set, 0);
}

TEST_F(AiActionsTest, TheVehicleLatchesOnlySetValuesFromZero) {
    CZorvaAiVehiculeAction vehicle;
    EXPECT_EQ(vehicle.latchedSteering, 0.0f);
    EXPECT_EQ(vehicle.latchedAcceleration, 0.0f);
    vehicle.steering->Set(0.5f);
    vehicle.Apply(0.0f);
    EXPECT_EQ(vehicle.latchedSteering, 0.5f);
    EXPECT_EQ(vehicle.latchedAcceleration, 0.0f);
    // Lowers the steering flag left by Set(0.5f); otherwise the -0.75 written next would be
    // latched. The latched 0.5 itself outlives the reset.
    vehicle.Reset();
    vehicle.steering->value = -0.75f;  // written but not set
    vehicle.acceleration->Set(1.5f);   // outside [-1, 1]: kept as given, set
    EXPECT_EQ(vehicle.acceleration->set, 1);
    EXPECT_FALSE(vehicle.acceleration->InRange());
    // Steering stays at 0.5 because its flag is down, and acceleration latches the full 1.5: the
    // range test only reports and Apply does not clamp.
    vehicle.Apply(0.0f);
    EXPECT_EQ(vehicle.latchedSteering, 0.5f);
    EXPECT_EQ(vehicle.latchedAcceleration, 1.5f);
}

}  // namespace ai_actions
}  // namespace
