// The external-constraint controller: a joint between a body of a master controller and a body of a slave
// controller, made once the master body is in a world, final once broken, rebuilt on replaced bodies, and
// let go of without touching a controller that went.
#include <gtest/gtest.h>

#include <memory>

#include "engine/physics/controllers/phys_external_constraint.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physics_test {
namespace {

// The game's descriptor of an external constraint, as its entities will fill it.
struct CExternalConstraintDesc : oxPhysExternalConstraintDesc {};

class ExternalConstraintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = kit::World::Create(kit::WorldInfo{});
        masterBody = MakeBox(nullptr, 0, 5, 0, 0.5f, 1, kit::kMotionFixed);
        slaveBody = MakeBox(nullptr, 0, 4, 0);
        ASSERT_TRUE(master.AttachToBody(masterBody, {}));
        slave = std::make_unique<oxPhysControllerPureDyn>();
        ASSERT_TRUE(slave->AttachToBody(slaveBody, {}));
        desc.master = &master;
        desc.slave = slave.get();
        desc.constraint.SetBall({0, 4.5f, 0, 1});
        desc.constraint.flags = oxPhysJointDesc::kFlagBreakable;
        desc.constraint.breakThreshold = 50.0f;
    }
    void TearDown() override {
        external.Detach();
        slave.reset();
        master.Detach();
        for (kit::Body* b : {masterBody, slaveBody}) {
            if (b->GetWorld()) world->RemoveBody(b);
            b->RemoveReference();
        }
        world->RemoveReference();
    }
    void Phases() {
        for (uint32_t phase = 0; phase < 3; ++phase)
            external.Update(phase, oxPhysStepInfo{}, 0);
    }

    PhysicsLibrary library{0};
    kit::World* world = nullptr;
    kit::Body* masterBody = nullptr;
    kit::Body* slaveBody = nullptr;
    oxPhysControllerPureDyn master;
    std::unique_ptr<oxPhysControllerPureDyn> slave;
    CExternalConstraintDesc desc;
    oxPhysControllerExternalConstraint external;
};

TEST_F(ExternalConstraintTest, TheConstraintWaitsForTheMasterBodyToEnterAWorld) {
    ASSERT_TRUE(external.Init(&desc));
    EXPECT_EQ(external.GetType(), 8u);
    EXPECT_EQ(external.GetCollisionLayer(), 0u);
    external.AddToWorld(world);
    EXPECT_TRUE(external.IsInWorld(world));
    Phases();
    EXPECT_EQ(external.GetConstraint(), nullptr);  // the master body is in no world
    world->AddBody(masterBody);
    world->AddBody(slaveBody);
    Phases();
    kit::Constraint* c = external.GetConstraint();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetWorld(), world);
    EXPECT_EQ(c->GetBodyA(), masterBody);
    EXPECT_EQ(c->GetBodyB(), slaveBody);
    EXPECT_TRUE(c->IsBreakable());
    // Out of the world the constraint leaves with the controller and comes back with it.
    external.RemoveFromWorld(world);
    EXPECT_EQ(c->GetWorld(), nullptr);
    EXPECT_FALSE(external.IsInWorld(world));
    external.AddToWorld(world);
    EXPECT_EQ(c->GetWorld(), world);
    // It holds the slave under the master.
    for (int i = 0; i < 60; ++i)
        world->Step(kStep);
    EXPECT_NEAR(slaveBody->GetPosition().y, 4.0f, 0.05f);
}

// Made while the controller is out of every world, the constraint stays out of the world.
TEST_F(ExternalConstraintTest, AConstraintMadeOutOfTheWorldStaysOutOfIt) {
    ASSERT_TRUE(external.Init(&desc));
    world->AddBody(masterBody);
    world->AddBody(slaveBody);
    Phases();
    ASSERT_NE(external.GetConstraint(), nullptr);
    EXPECT_EQ(external.GetConstraint()->GetWorld(), nullptr);
}

// Pulled hard, the constraint breaks: its listeners hear of it once, and no constraint is made again.
TEST_F(ExternalConstraintTest, ABreakIsReportedAndFinal) {
    RecordingListener listener(kPhysEventConstraintBroken);
    ASSERT_TRUE(external.AddListener(&listener));
    ASSERT_TRUE(external.Init(&desc));
    external.AddToWorld(world);
    world->AddBody(masterBody);
    world->AddBody(slaveBody);
    Phases();
    kit::Constraint* c = external.GetConstraint();
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 10 && !c->IsBroken(); ++i) {
        slaveBody->SetLinearVelocity({0, -100, 0, 0});
        world->Step(kStep);
    }
    ASSERT_TRUE(c->IsBroken());
    EXPECT_TRUE(external.GetFlags() & oxPhysControllerExternalConstraint::kBroken);
    ASSERT_EQ(listener.broken.size(), 1u);
    EXPECT_EQ(listener.broken[0].controller, &external);
    EXPECT_EQ(listener.broken[0].constraint, c);
    Phases();
    EXPECT_EQ(external.GetConstraint(), c);
    EXPECT_TRUE(c->IsBroken());
    EXPECT_EQ(listener.broken.size(), 1u);
    external.RemoveListener(&listener);
}

// A slave controller whose body was replaced gets the constraint made again on its new body, at the
// place the old body's joint had moved to; the new constraint keeps the breakability.
TEST_F(ExternalConstraintTest, ReplacedBodiesGetTheConstraintMadeAgain) {
    ASSERT_TRUE(external.Init(&desc));
    external.AddToWorld(world);
    world->AddBody(masterBody);
    world->AddBody(slaveBody);
    Phases();
    kit::Constraint* old = external.GetConstraint();
    ASSERT_NE(old, nullptr);
    old->AddReference();
    kit::Body* replacement = MakeBox(world, 0, 4, 0);
    world->RemoveBody(slaveBody);
    slave->rootBody = replacement;
    slave->stateBits |= kPhysStateBodiesReplaced;
    Phases();
    kit::Constraint* rebuilt = external.GetConstraint();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, old);
    EXPECT_EQ(rebuilt->GetBodyB(), replacement);
    EXPECT_EQ(rebuilt->GetWorld(), world);
    EXPECT_EQ(old->GetWorld(), nullptr);
    EXPECT_TRUE(rebuilt->IsBreakable());
    EXPECT_FLOAT_EQ(rebuilt->GetBreakThreshold(), 50.0f);
    // The bit still set, the same bodies: nothing is made again.
    Phases();
    EXPECT_EQ(external.GetConstraint(), rebuilt);
    for (int i = 0; i < 60; ++i)
        world->Step(kStep);
    EXPECT_NEAR(replacement->GetPosition().y, 4.0f, 0.05f);
    old->RemoveReference();
    slave->rootBody = slaveBody;  // the slave gives up the body it was attached to
    external.Detach();
    world->RemoveBody(replacement);
    replacement->RemoveReference();
}

// A controller that was destroyed is not touched by Detach; the other one loses the listener.
TEST_F(ExternalConstraintTest, DetachSkipsAControllerThatWent) {
    ASSERT_TRUE(external.Init(&desc));
    slave.reset();
    EXPECT_TRUE(external.GetFlags() & oxPhysControllerExternalConstraint::kSlaveGone);
    EXPECT_FALSE(external.GetFlags() & oxPhysControllerExternalConstraint::kMasterGone);
    world->AddBody(masterBody);
    Phases();
    EXPECT_EQ(external.GetConstraint(), nullptr);  // the slave is gone: nothing to join
    external.Detach();
    for (oxPhysControllerListener* slot : master.stateListeners)
        EXPECT_EQ(slot, nullptr);
}

// Without a master the slave body hangs from the world at the joint's world point: the constraint is made
// once the slave body is in a world, and a released constraint whose break was forgotten is made again.
TEST_F(ExternalConstraintTest, WithoutAMasterTheSlaveHangsFromTheWorld) {
    desc.master = nullptr;
    ASSERT_TRUE(external.Init(&desc));
    external.AddToWorld(world);
    Phases();
    EXPECT_EQ(external.GetConstraint(), nullptr);  // the slave body is in no world
    world->AddBody(slaveBody);
    Phases();
    kit::Constraint* c = external.GetConstraint();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetWorld(), world);
    EXPECT_EQ(c->GetBodyA(), slaveBody);
    EXPECT_EQ(c->GetBodyB(), nullptr);
    for (int i = 0; i < 120; ++i)
        world->Step(kStep);
    EXPECT_NEAR(slaveBody->GetPosition().y, 4.0f, 0.05f);
    // Broken, released and forgiven: a new constraint holds it again.
    for (int i = 0; i < 10 && !c->IsBroken(); ++i) {
        slaveBody->SetLinearVelocity({0, -100, 0, 0});
        world->Step(kStep);
    }
    ASSERT_TRUE(external.GetFlags() & oxPhysControllerExternalConstraint::kBroken);
    external.ReleaseKitConstraint();
    EXPECT_EQ(external.GetConstraint(), nullptr);
    Phases();
    EXPECT_EQ(external.GetConstraint(), nullptr);  // still marked broken
    external.ClearBroken();
    Phases();
    ASSERT_NE(external.GetConstraint(), nullptr);
    EXPECT_FALSE(external.GetConstraint()->IsBroken());
}

// No slave: nothing to hold, refused.
TEST_F(ExternalConstraintTest, ADescriptorWithoutASlaveIsRefused) {
    desc.slave = nullptr;
    EXPECT_FALSE(external.Init(&desc));
    world->AddBody(masterBody);
    external.AddToWorld(world);
    Phases();
    EXPECT_EQ(external.GetConstraint(), nullptr);
}

}  // namespace
}  // namespace physics_test
