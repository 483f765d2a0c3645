// Joint descriptors and the constraint builder: the setters' parameters, the kinds built and refused,
// breakability, the rebuild's notice to the owning data instance, and the joints holding bodies in a world.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "compat/physics/kit.h"
#include "engine/physics/data/phys_data_instance.h"
#include "engine/physics/kit/phys_joint.h"

namespace {

constexpr float kJointStep = 1.0f / 60.0f;

void Release(std::initializer_list<kit::ReferencedObject*> objects) {
    for (kit::ReferencedObject* o : objects)
        o->RemoveReference();
}

kit::Body* MakeJointBox(float x, float y, float z, uint32_t motion = kit::kMotionDynamic, float hx = 0.5f,
                        float hy = 0.5f, float hz = 0.5f) {
    kit::Shape* shape = kit::CreateBox({hx, hy, hz, 0}, 0);
    kit::BodyInfo info;
    info.shape = shape;
    info.motionType = motion;
    info.mass = motion == kit::kMotionFixed ? 0 : 1;
    info.transform = kit::Transform::Translation(x, y, z);
    info.deactivator = kit::Deactivator::kNever;
    kit::Body* body = kit::Body::Create(info);
    shape->RemoveReference();
    return body;
}

TEST(JointDesc, SettersFillOnceWithTheirParameters) {
    oxPhysJointDesc desc;
    EXPECT_EQ(desc.kind, 10u);
    EXPECT_FLOAT_EQ(desc.breakThreshold, 5.0f);
    EXPECT_EQ(desc.CreateConstraint(nullptr, nullptr, nullptr), nullptr);  // not filled
    desc.SetSlider({1, 2, 3, 1}, {1, 2, 7, 1});
    EXPECT_EQ(desc.kind, static_cast<uint32_t>(kPhysJointSlider));
    EXPECT_FLOAT_EQ(desc.params[6], 1.0f);  // the unit direction A to B
    EXPECT_FLOAT_EQ(desc.params[8], 0.0f);
    EXPECT_FLOAT_EQ(desc.params[9], 4.0f);             // |B - A|
    desc.SetHinge({0, 0, 0, 1}, {0, 0, 2, 0}, -1, 1);  // filled: nothing changes
    EXPECT_EQ(desc.kind, static_cast<uint32_t>(kPhysJointSlider));
    EXPECT_FLOAT_EQ(desc.params[9], 4.0f);

    oxPhysJointDesc hinge;
    hinge.SetHinge({0, 1, 0, 1}, {0, 0, 2, 0}, -0.5f, 0.5f);
    EXPECT_FLOAT_EQ(hinge.params[6], 1.0f);
    EXPECT_FLOAT_EQ(hinge.params[10], -0.5f);
    EXPECT_FLOAT_EQ(hinge.params[11], 0.5f);

    oxPhysJointDesc ragdoll;
    ragdoll.SetRagdoll({1, 2, 3, 1}, {2, 0, 0, 0}, {0, 3, 0, 0}, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    const float expected[14] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0.3f, 0.4f, 0.5f, 0.1f, 0.2f};
    for (int i = 0; i < 14; ++i)
        EXPECT_FLOAT_EQ(ragdoll.params[i], expected[i]) << i;
}

TEST(BuildConstraint, KindsBuiltAndRefused) {
    kit::Body* a = MakeJointBox(0, 0, 0);
    kit::Body* b = MakeJointBox(0, 2, 0);
    kit::Body* fixedA = MakeJointBox(0, 0, 0, kit::kMotionFixed);
    kit::Body* fixedB = MakeJointBox(3, 0, 0, kit::kMotionFixed);
    float p[22] = {0, 1, 0, 1, 0, 1, 0, 0};
    struct Case {
        uint32_t kind;
        bool built;
        kit::ConstraintType type;
    } cases[] = {
        {kPhysJointFixed, true, kit::ConstraintType::kGeneric},
        {kPhysJointSlider, true, kit::ConstraintType::kPrismatic},
        {kPhysJointCylindrical, true, kit::ConstraintType::kGeneric},
        {kPhysJointBall, true, kit::ConstraintType::kGeneric},
        {kPhysJointCone, true, kit::ConstraintType::kRagdoll},
        {kPhysJointStiffSpring, true, kit::ConstraintType::kStiffSpring},
        {kPhysJointRagdoll, true, kit::ConstraintType::kRagdoll},
        {kPhysJointPointToPath, true, kit::ConstraintType::kPointToPath},
        {kPhysJointNone7, false, {}},
        {kPhysJointNone, false, {}},
        {11, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        kit::Constraint* built = oxPhysBuildConstraint(a, b, c.kind, 0, 0, p, kMat44Identity, nullptr);
        ASSERT_EQ(built != nullptr, c.built);
        if (!built) continue;
        EXPECT_EQ(built->GetType(), c.type);
        EXPECT_EQ(built->GetPriority(), c.kind == kPhysJointRagdoll ? 2 : 1);
        built->RemoveReference();
    }
    // A hinge with a "no limit" end is a free generic hinge; both ends finite make a limited hinge.
    p[10] = -0.25f;
    p[11] = kPhysJointNoLimit;
    kit::Constraint* free = oxPhysBuildConstraint(a, b, kPhysJointHinge, 0, 0, p, kMat44Identity, nullptr);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->GetType(), kit::ConstraintType::kGeneric);
    p[11] = 0.75f;
    kit::Constraint* limited = oxPhysBuildConstraint(a, b, kPhysJointHinge, 0, 0, p, kMat44Identity, nullptr);
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(limited->GetType(), kit::ConstraintType::kLimitedHinge);
    float min = 0, max = 0;
    limited->GetLimits(min, max);
    EXPECT_FLOAT_EQ(min, -0.25f);
    EXPECT_FLOAT_EQ(max, 0.75f);
    // Two fixed bodies, or a fixed body and the world's, need nothing.
    EXPECT_EQ(oxPhysBuildConstraint(fixedA, fixedB, kPhysJointBall, 0, 0, p, kMat44Identity, nullptr),
              nullptr);
    EXPECT_EQ(oxPhysBuildConstraint(fixedA, nullptr, kPhysJointBall, 0, 0, p, kMat44Identity, nullptr),
              nullptr);
    Release({free, limited, a, b, fixedA, fixedB});
}

TEST(BuildConstraint, ARebuildTellsTheInstanceOwningTheBodies) {
    struct Listening : oxPhysDataInstance {
        void OnConstraintRebuilt(kit::Constraint* c) override { rebuilt = c; }
        kit::Constraint* rebuilt = nullptr;
    } instance;
    uint64_t buffer[8] = {};
    ASSERT_TRUE(instance.SetupInBuffer(&buffer, {1, 0, 0}, buffer));
    instance.AddEntry(1, oxPhysDataInstance::kEntryRigidBody, 0);
    kit::Body* a = MakeJointBox(0, 0, 0);
    kit::Body* b = MakeJointBox(0, 2, 0);
    a->SetProperty(kPhysPropertyEntryIndex, 0);
    ASSERT_TRUE(instance.BindEntry(b) == false && instance.BindEntry(a));
    float p[22] = {0, 1, 0, 1};
    kit::Constraint* old = oxPhysBuildConstraint(a, b, kPhysJointBall, 0, 0, p, kMat44Identity, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(oxPhysFindConstraintNotifier(old), &instance);
    oxPhysMakeBreakable(old, 7.0f);
    old->dataIndex = 3;
    kit::Constraint* again = oxPhysBuildConstraint(a, b, kPhysJointBall, 0, 0, p, kMat44Identity, old);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(instance.rebuilt, again);
    EXPECT_TRUE(again->IsBreakable());
    EXPECT_FLOAT_EQ(again->GetBreakThreshold(), 7.0f);
    EXPECT_EQ(again->dataIndex, 3);
    instance.GetEntry(0)->object = nullptr;  // bound by hand: no reference to give up
    for (kit::ReferencedObject* o :
         {static_cast<kit::ReferencedObject*>(old), static_cast<kit::ReferencedObject*>(again),
          static_cast<kit::ReferencedObject*>(a), static_cast<kit::ReferencedObject*>(b)})
        o->RemoveReference();
}

// In a world: a hinged plank held at one end swings down no further than its limit; a slider lets its
// body fall only its travel; a ball joint holds a hanging body at its distance; a breakable joint that is
// pulled hard enough goes.
TEST(BuildConstraint, JointsHoldBodiesAsTheirKindsSay) {
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    // A plank along +Z from a pivot at the origin, hinged about X, limited to 45 degrees either way.
    kit::Body* plank = MakeJointBox(0, 0, 1, kit::kMotionDynamic, 0.1f, 0.05f, 1.0f);
    oxPhysJointDesc hinge;
    hinge.SetHinge({0, 0, 0, 1}, {1, 0, 0, 0}, -0.785398f, 0.785398f);
    // A box that may slide 1 m down from where it is.
    kit::Body* slider = MakeJointBox(5, 0, 0);
    oxPhysJointDesc slide;
    slide.SetSlider({5, 0, 0, 1}, {5, -1, 0, 1});
    // A box hanging 1 m under a ball joint.
    kit::Body* hanging = MakeJointBox(10, -1, 0);
    oxPhysJointDesc ball;
    ball.SetBall({10, 0, 0, 1});
    ball.flags = oxPhysJointDesc::kFlagBreakable;
    ball.breakThreshold = 20.0f;  // 1 kg hanging pulls with 9.8
    kit::Constraint* joints[3] = {hinge.CreateConstraint(plank, nullptr, world),
                                  slide.CreateConstraint(slider, nullptr, world),
                                  ball.CreateConstraint(hanging, nullptr, world)};
    for (kit::Constraint* c : joints)
        ASSERT_NE(c, nullptr);
    EXPECT_TRUE(joints[2]->IsBreakable());
    EXPECT_TRUE(joints[2]->GetRemoveWhenBroken());
    EXPECT_FLOAT_EQ(joints[2]->GetBreakThreshold(), 20.0f);
    for (kit::Body* b : {plank, slider, hanging})
        world->AddBody(b);
    for (int i = 0; i < 240; ++i)
        world->Step(kJointStep);
    // The plank's far end hangs 45 degrees down, not straight down: its centre at (0, -sin 45, cos 45).
    const kit::Vector4 p = plank->GetCenterOfMassWorld();
    EXPECT_NEAR(p.y, -0.7071f, 0.08f);
    EXPECT_NEAR(p.z, 0.7071f, 0.08f);
    EXPECT_NEAR(slider->GetPosition().y, -1.0f, 0.05f);
    EXPECT_NEAR(slider->GetPosition().x, 5.0f, 0.01f);
    EXPECT_FALSE(joints[2]->IsBroken());
    EXPECT_NEAR(hanging->GetPosition().y, -1.0f, 0.05f);
    // Pulled down hard, the breakable joint breaks and is taken out.
    for (int i = 0; i < 10 && !joints[2]->IsBroken(); ++i) {
        hanging->SetLinearVelocity({0, -200, 0, 0});
        world->Step(kJointStep);
    }
    EXPECT_TRUE(joints[2]->IsBroken());
    for (kit::Constraint* c : joints) {
        world->RemoveConstraint(c);
        c->RemoveReference();
    }
    for (kit::Body* b : {plank, slider, hanging}) {
        world->RemoveBody(b);
        b->RemoveReference();
    }
    world->RemoveReference();
}

// Cone and ragdoll limits in a world. Arms of 1 m hang from the world at the origin of their rows:
// - a cone joint whose axis points 45 degrees up lets its arm fall no further than 90 degrees from the
//   axis, 45 degrees below the horizon, where a plain ball joint would let it hang straight down;
// - two ragdoll joints along +X differ only in the sign of their plane axis: one arm's fall is held by the
//   plane maximum (pi/2 - p12 = 0.5), the other's by the plane minimum (p13 - pi/2 = -0.3). The arm is
//   the joint's first body: its falling turns the plane axis towards the world's twist axis.
TEST(BuildConstraint, ConeAndRagdollLimitsHoldFallingArms) {
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    const float h = 0.70710678f;
    kit::Body* coneArm = MakeJointBox(h, h, 0, kit::kMotionDynamic, 0.1f, 0.1f, 0.1f);
    oxPhysJointDesc cone;
    cone.SetCone({0, 0, 0, 1}, {1, 1, 0, 0});
    kit::Body* lowArm = MakeJointBox(1, 0, 5, kit::kMotionDynamic, 0.1f, 0.1f, 0.1f);
    oxPhysJointDesc low;
    low.SetRagdoll({0, 0, 5, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, 1.57079633f - 0.5f, 0.0f, 3.14159265f, -3.0f,
                   3.0f);
    kit::Body* highArm = MakeJointBox(1, 0, 10, kit::kMotionDynamic, 0.1f, 0.1f, 0.1f);
    oxPhysJointDesc high;
    high.SetRagdoll({0, 0, 10, 1}, {1, 0, 0, 0}, {0, -1, 0, 0}, 0.0f, 1.57079633f - 0.3f, 3.14159265f, -3.0f,
                    3.0f);
    kit::Constraint* joints[3] = {cone.CreateConstraint(coneArm, nullptr, world),
                                  low.CreateConstraint(lowArm, nullptr, world),
                                  high.CreateConstraint(highArm, nullptr, world)};
    for (kit::Constraint* c : joints)
        ASSERT_NE(c, nullptr);
    for (kit::Body* b : {coneArm, lowArm, highArm})
        world->AddBody(b);
    for (int i = 0; i < 300; ++i)
        world->Step(kJointStep);
    const kit::Vector4 c = coneArm->GetPosition();
    EXPECT_NEAR(c.x, h, 0.05f);
    EXPECT_NEAR(c.y, -h, 0.05f);
    EXPECT_NEAR(c.z, 0.0f, 0.05f);
    const kit::Vector4 l = lowArm->GetPosition();
    EXPECT_NEAR(l.x, std::cos(0.5f), 0.04f);
    EXPECT_NEAR(l.y, -std::sin(0.5f), 0.04f);
    const kit::Vector4 u = highArm->GetPosition();
    EXPECT_NEAR(u.x, std::cos(0.3f), 0.04f);
    EXPECT_NEAR(u.y, -std::sin(0.3f), 0.04f);
    for (kit::Constraint* j : joints) {
        world->RemoveConstraint(j);
        j->RemoveReference();
    }
    for (kit::Body* b : {coneArm, lowArm, highArm}) {
        world->RemoveBody(b);
        b->RemoveReference();
    }
    world->RemoveReference();
}

// A point-to-path joint's build-time path (the line along +Z through the origin) stays with the constraint
// alone after the build and keeps working: a box on it neither falls nor turns, slides along it, and stops
// at the path's start.
TEST(BuildConstraint, APointToPathJointKeepsItsPathAfterTheBuild) {
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    kit::Body* box = MakeJointBox(0, 0, 2);
    float p[22] = {0, 0, 2, 1};
    kit::Constraint* c =
        oxPhysBuildConstraint(box, nullptr, kPhysJointPointToPath, 0, 0, p, kMat44Identity, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->GetPath(), nullptr);
    EXPECT_EQ(c->GetPath()->GetReferenceCount(), 1);  // the build's own reference is given up
    world->AddConstraint(c);
    world->AddBody(box);
    box->SetAngularVelocity({0, 2, 1, 0});
    for (int i = 0; i < 60; ++i)
        world->Step(kJointStep);
    kit::Vector4 at = box->GetPosition();
    EXPECT_NEAR(at.x, 0.0f, 0.02f);
    EXPECT_NEAR(at.y, 0.0f, 0.02f);
    EXPECT_NEAR(at.z, 2.0f, 0.02f);
    EXPECT_NEAR(box->GetTransform().rows[0].x, 1.0f, 0.01f);  // not turned
    box->SetLinearVelocity({0, 0, 1, 0});
    for (int i = 0; i < 60; ++i)
        world->Step(kJointStep);
    EXPECT_NEAR(box->GetPosition().z, 3.0f, 0.05f);
    box->SetLinearVelocity({0, 0, -3, 0});
    for (int i = 0; i < 120; ++i)
        world->Step(kJointStep);
    at = box->GetPosition();
    EXPECT_NEAR(at.z, 0.0f, 0.05f);  // held at the start, neither beyond nor bounced off
    EXPECT_NEAR(box->GetLinearVelocity().z, 0.0f, 0.05f);
    EXPECT_NEAR(at.y, 0.0f, 0.02f);
    world->RemoveConstraint(c);
    c->RemoveReference();
    world->RemoveBody(box);
    box->RemoveReference();
    world->RemoveReference();
}

}  // namespace
