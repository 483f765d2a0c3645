// The pure-dynamics controller on one body and on a system of tables.
#include <gtest/gtest.h>

#include "tests/engine/physics/physics_fixture.h"

namespace physics_test {
namespace {

// Only the step time is set; a test that depends on another field of the step must fill it in
// itself.
oxPhysStepInfo StepOf(float seconds) {
    oxPhysStepInfo s;
    s.stepTime = seconds;
    return s;
}

// Three bodies in a chain a - b - c with piece links, plus a loose body d; the a-b link is breakable.
struct ChainSystem {
    // The bodies stand at x = 0, 2, 4 and 6 with hashes 0xA0 to 0xA3. They are made without a
    // world, so a test that needs them simulated has to call AddToWorld first.
    ChainSystem() {
        world = kit::World::Create(kit::WorldInfo{});
        for (int i = 0; i < 4; ++i)
            bodies[i] = MakeBox(nullptr, 2.0f * i, 5, 0, 0.4f, 1);
        for (int i = 0; i < 4; ++i)
            system.AddBody(bodies[i], 0xA0 + i);
        // Each link sits halfway between its bodies, at x = 1 and x = 3, and has hash 0xC0 or
        // 0xC1. Both get the threshold 100, in the kit constraint and in the table, and body d is
        // left without a link.
        for (int i = 0; i < 2; ++i) {
            kit::Constraint* c =
                kit::Constraint::CreateBallAndSocket(bodies[i], bodies[i + 1], {2.0f * i + 1, 5, 0, 1});
            c->MakeBreakable(100, false, static_cast<uint32_t>(i));
            system.AddConstraint(c, 0xC0 + i, 100, kPhysConstraintPieceLink);
        }
        oxPhysAttachParams params;
        params.linearThreshold = 2;
        params.angularThreshold = 3;
        // A gtest ASSERT returns from the function, which a constructor does not allow, so a
        // failed attach is reported but the test goes on.
        EXPECT_TRUE(controller.AttachToSystem(&system, nullptr, params));
    }
    ~ChainSystem() {
        controller.Detach();
        // A test may never have put the system into the world, so the removal depends on where the
        // first body is. The world's reference is dropped last because the removal still uses it.
        if (bodies[0]->GetWorld()) controller.RemoveFromWorld(world);
        world->RemoveReference();
    }
    kit::World* world;
    kit::Body* bodies[4];
    TableSystem system;
    // Members are destroyed in reverse order, so the controller goes before the table it was
    // attached to; keep it declared after the system.
    oxPhysControllerPureDyn controller;
};

TEST(PhysPureDynTest, AttachingTwiceFailsAndKeepsTheFirstBody) {
    kit::Body* first = MakeBox(nullptr, 0, 0, 0);
    kit::Body* second = MakeBox(nullptr, 0, 0, 0);
    oxPhysControllerPureDyn c;
    EXPECT_TRUE(c.AttachToBody(first, {}));
    // The refused attach must leave no trace on the second body either, which is why the
    // controller lookup is checked for both bodies.
    EXPECT_FALSE(c.AttachToBody(second, {}));
    EXPECT_EQ(c.rootBody, first);
    EXPECT_EQ(GetPhysControllerOfObject(first), &c);
    EXPECT_EQ(GetPhysControllerOfObject(second), nullptr);
    c.Detach();
    EXPECT_EQ(GetPhysControllerOfObject(first), nullptr);
    first->RemoveReference();
    second->RemoveReference();
}

TEST(PhysPureDynTest, QualityFollowsTheSpeed) {
    ChainSystem s;
    EXPECT_EQ(s.controller.qualityMode, 2u);
    // The fixture's thresholds 2 and 3 are held squared, as 4 and 9, so they compare with squared
    // speeds.
    EXPECT_FLOAT_EQ(s.controller.linearThreshold, 4);
    EXPECT_FLOAT_EQ(s.controller.angularThreshold, 9);
    // The quality is put at 1 first, so that the 2 found after the update must come from the
    // speed: 2.5 squared is 6.25, above 4.
    s.controller.SetBodyQuality(1, 0, true);
    s.controller.SetLinearVelocity({2.5f, 0, 0, 0});
    s.controller.Update(0, StepOf(kStep), 0);
    EXPECT_EQ(s.controller.GetBodyQuality(0), 2u);  // raised at once
    s.controller.rootBody->SetLinearVelocity({0, 0, 0, 0});
    float calm = 0;
    // Lowering waits, unlike raising. The limits below allow only the sixth step of 0.1, at about
    // 0.6 seconds, and the bound of 2 ends the loop if the quality never drops.
    while (s.controller.GetBodyQuality(0) == 2 && calm < 2) {
        s.controller.Update(0, StepOf(0.1f), 0);
        calm += 0.1f;
    }
    EXPECT_EQ(s.controller.GetBodyQuality(0), 1u);
    EXPECT_GT(calm, 0.5f);
    EXPECT_LT(calm, 0.65f);
}

TEST(PhysPureDynTest, AZeroThresholdKeepsEveryBodyCritical) {
    TableSystem system;
    kit::Body* a = MakeBox(nullptr, 0, 0, 0);
    kit::Body* b = MakeBox(nullptr, 3, 0, 0);
    system.AddBody(a, 1);
    system.AddBody(b, 2);
    oxPhysControllerPureDyn c;
    oxPhysAttachParams params;
    // One zero threshold is enough: the angular one is 5, yet the mode becomes 1 instead of 2 and
    // both resting bodies get quality 2.
    params.linearThreshold = 0;
    params.angularThreshold = 5;
    ASSERT_TRUE(c.AttachToSystem(&system, nullptr, params));
    EXPECT_EQ(c.qualityMode, 1u);
    EXPECT_EQ(c.GetBodyQuality(1), 2u);
    EXPECT_EQ(c.GetBodyQuality(2), 2u);
    EXPECT_NE(c.stateBits & kPhysStateQuality, 0u);
    c.Detach();
}

TEST(PhysPureDynTest, ABreakSetsTheGroupBitsAndTheNextUpdateFiltersByGroup) {
    ChainSystem s;
    s.controller.AddToWorld(s.world);
    // The bits left by attaching and entering the world are cleared, so the exact value checked
    // below comes from the break alone.
    s.controller.stateBits = 0;
    s.system.constraints[0].constraint->SetBroken(true);
    // The break is announced by hand, with the info naming the same constraint that was marked
    // broken in the kit.
    oxPhysConstraintBreakInfo info{&s.controller, s.system.constraints[0].constraint, 1, 0};
    s.controller.DispatchBreakEvent(kPhysEventConstraintBroken, &info);
    EXPECT_EQ(s.controller.stateBits, 0x1Au);
    EXPECT_NE(s.system.constraints[0].flags & kPhysConstraintBroken, 0u);
    s.controller.Update(0, StepOf(kStep), 0);
    // 0x1A is 0x10 + 0x8 + 0x2; the mask 0xB covers the 0x8 and 0x2 that this update has to clear.
    EXPECT_EQ(s.controller.stateBits & 0xBu, 0u);  // 0x10 waits for the secondary refresh
    // a alone; b and c joined by the intact link; d has no link.
    const uint8_t ga = s.controller.GetBodyPrimaryGroup(0xA0);
    const uint8_t gb = s.controller.GetBodyPrimaryGroup(0xA1);
    EXPECT_NE(ga, kPhysNoGroup);
    EXPECT_NE(ga, gb);
    EXPECT_EQ(gb, s.controller.GetBodyPrimaryGroup(0xA2));
    EXPECT_EQ(s.controller.GetBodyPrimaryGroup(0xA3), kPhysNoGroup);
    // The primary group is held in bits 22 to 29 of the filter word, so group 3, for example, adds
    // 0xC00000. This checks that the new groups reached the bodies and not just the controller's
    // own record.
    EXPECT_EQ((s.bodies[1]->GetFilterInfo() >> 22) & 0xFF, gb);
    EXPECT_EQ((s.bodies[0]->GetFilterInfo() >> 22) & 0xFF, ga);
}

TEST(PhysPureDynTest, SelectionsByGroup) {
    ChainSystem s;
    s.controller.SetBodyLinearVelocity({1, 0, 0, 0}, 0xA1, 2);  // a, b, c share a group
    EXPECT_FLOAT_EQ(s.bodies[0]->GetLinearVelocity().x, 1);
    EXPECT_FLOAT_EQ(s.bodies[2]->GetLinearVelocity().x, 1);
    EXPECT_FLOAT_EQ(s.bodies[3]->GetLinearVelocity().x, 0);
    s.controller.SetBodyLinearVelocity({2, 0, 0, 0}, 0xA3, 2);  // d has group 255: only itself
    EXPECT_FLOAT_EQ(s.bodies[3]->GetLinearVelocity().x, 2);
    EXPECT_FLOAT_EQ(s.bodies[0]->GetLinearVelocity().x, 1);
    // Each body has mass 1: selection 2 adds up the three linked bodies, selection 1 all four.
    EXPECT_FLOAT_EQ(s.controller.GetBodyMass(0xA0, 2), 3);
    EXPECT_FLOAT_EQ(s.controller.GetBodyMass(0, 1), 4);
    Vec4 center;
    // With equal masses the center is (0 + 2 + 4) / 3 = 2; taking in the loose body at x = 6 would
    // make it 3.
    s.controller.GetBodyCenterOfMass(center, 0xA0, 2);
    EXPECT_FLOAT_EQ(center.x, 2);  // bodies at x = 0, 2 and 4
    // An unknown hash acts on nothing.
    s.controller.SetBodyLinearVelocity({9, 0, 0, 0}, 0xDEAD, 0);
    for (kit::Body* b : s.bodies)
        EXPECT_NE(b->GetLinearVelocity().x, 9);
    EXPECT_EQ(s.controller.GetBodyPrimaryGroup(0xDEAD), kPhysNoGroup);
}

// A byte of an object's group word, as the controllers read it: 255 for an object without the word, for a
// missing object and for a byte the 4-byte word does not have.
TEST(PhysPureDynTest, AnObjectsPropertyByteIsOneByteOfItsGroupWord) {
    kit::Body* grouped = MakeBox(nullptr, 0, 5, 0, 0.4f, 1);
    kit::Body* plain = MakeBox(nullptr, 2, 5, 0, 0.4f, 1);
    grouped->SetProperty(kPhysPropertyGroups, 0xFFFFFF00C0B0A0ull);
    const struct {
        const kit::WorldObject* object;
        // Byte 0 is the lowest: byte 1 of 0x00C0B0A0 is 0xB0. Byte 3 is a real zero and must come
        // back as 0, not as the 255 that stands for no value.
        int byte;
        uint8_t expected;
    } cases[] = {{grouped, 0, 0xA0}, {grouped, 1, 0xB0}, {grouped, 2, 0xC0}, {grouped, 3, 0x00},
                 {grouped, 4, 255},  {grouped, -1, 255}, {plain, 0, 255},    {nullptr, 0, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(GetPhysObjectPropertyByte(c.object, c.byte), c.expected) << c.byte;
    grouped->RemoveReference();
    plain->RemoveReference();
}

// The parts of a system are its bodies by index; a contact names its body by hash, 0 for the root body.
TEST(PhysPureDynTest, PartsAreTheSystemsBodiesByIndex) {
    ChainSystem s;
    ASSERT_EQ(s.controller.GetPartCount(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Every body gets its own speeds, so a mixed-up index shows: part 2 must report 3 along x
        // and 30 about z.
        s.bodies[i]->SetLinearVelocity({float(i + 1), 0, 0, 0});
        s.bodies[i]->SetAngularVelocity({0, 0, float(10 * (i + 1)), 0});
    }
    const struct {
        uint64_t hash;
        int32_t part;
    } contacts[] = {{0xA0, 0}, {0xA2, 2}, {0xA3, 3}, {0, 0}, {0xDEAD, -1}};
    for (const auto& c : contacts) {
        const int32_t part = s.controller.FindContactPart(c.hash, 0);
        EXPECT_EQ(part, c.part) << std::hex << c.hash;
        // The velocity getters take an unsigned index, and -1 converted to one would be
        // 4294967295, so the unknown hash stops here.
        if (part < 0) continue;
        EXPECT_FLOAT_EQ(s.controller.GetPartLinearVelocity(uint32_t(part)).x, float(part + 1));
        EXPECT_FLOAT_EQ(s.controller.GetPartAngularVelocity(uint32_t(part)).z, float(10 * (part + 1)));
    }
    // Past the last part: at rest.
    EXPECT_FLOAT_EQ(s.controller.GetPartLinearVelocity(4).x, 0);

    // One body without a system is part 0 whatever the contact's hash; no body, no part.
    kit::Body* single = MakeBox(nullptr, 0, 0, 0);
    single->SetLinearVelocity({0, -3, 0, 0});
    oxPhysControllerPureDyn one;
    // Before any attach there are no parts, and even hash 0, which otherwise means the root body,
    // finds none.
    EXPECT_EQ(one.GetPartCount(), 0u);
    EXPECT_EQ(one.FindContactPart(0, 0), -1);
    ASSERT_TRUE(one.AttachToBody(single, {}));
    EXPECT_EQ(one.GetPartCount(), 1u);
    EXPECT_EQ(one.FindContactPart(0x1234, 0), 0);
    EXPECT_FLOAT_EQ(one.GetPartLinearVelocity(0).y, -3);
    EXPECT_FLOAT_EQ(one.GetPartLinearVelocity(1).y, 0);
    one.Detach();
    single->RemoveReference();
}

TEST(PhysPureDynTest, BreakThresholdsAndModes) {
    ChainSystem s;
    kit::Constraint* ab = s.system.constraints[0].constraint;
    kit::Constraint* bc = s.system.constraints[1].constraint;
    // Scaling by a body's hash reaches the links of that body: a-b changes, while b-c, which does
    // not touch a, stays at 100.
    s.controller.ScaleBodyBreakThresholds(0xA0, 1.5f);
    EXPECT_FLOAT_EQ(ab->GetBreakThreshold(), 100);  // factor clamped to 1
    // The factor is clamped at the lower end too, so -1 acts as 0 and gives a threshold of 0
    // rather than -100.
    s.controller.ScaleBodyBreakThresholds(0xA0, -1);
    EXPECT_FLOAT_EQ(ab->GetBreakThreshold(), 0);
    EXPECT_FLOAT_EQ(bc->GetBreakThreshold(), 100);
    s.controller.SetBreakMode(1);
    EXPECT_FLOAT_EQ(ab->GetBreakThreshold(), kPhysUnbreakable);
    // Leaving the unbreakable mode brings back the full 100, not the 0 that the scaling above had
    // left in the constraint.
    s.controller.SetBreakMode(0);
    EXPECT_FLOAT_EQ(ab->GetBreakThreshold(), 100);
    s.controller.SetBreakMode(2);
    EXPECT_TRUE(s.controller.WantsEvents(kPhysEventContactConfirmed));
    EXPECT_TRUE(s.controller.WantsEvents(kPhysEventConstraintBroken));
    // Cleared so that the confirmed contact can be seen to set the thresholds bit and no other;
    // the removed contact then brings the unbreakable bit.
    s.controller.stateBits = 0;
    oxPhysCollisionInfo info;
    s.controller.DispatchEvent(kPhysEventContactConfirmed, &info);
    EXPECT_EQ(s.controller.stateBits, kPhysStateGroupThresholds);
    s.controller.DispatchEvent(kPhysEventContactRemoved, &info);
    EXPECT_NE(s.controller.stateBits & kPhysStateGroupUnbreakable, 0u);
    EXPECT_FALSE(s.controller.IsConstraintBroken(0xC0));
    // Only a-b is marked broken. The link 0xC1 is still whole, so the question about all
    // constraints must stay false.
    s.controller.SetConstraintBroken(0xC0, true);
    EXPECT_TRUE(s.controller.IsConstraintBroken(0xC0));
    EXPECT_FALSE(s.controller.AreAllConstraintsBroken());
}

TEST(PhysPureDynTest, MotionKindsAndTransforms) {
    ChainSystem s;
    s.controller.SetBodyMotionType(kPhysMotionKeyframed, 0xA1, false);
    EXPECT_EQ(s.controller.GetBodyMotionType(0xA1), kPhysMotionKeyframed);
    EXPECT_EQ(s.bodies[1]->GetQuality(), kit::kQualityKeyframed);
    s.controller.SetBodyMotionType(kPhysMotionFixed, 0xA2, false);
    EXPECT_EQ(s.controller.GetBodyMotionType(0xA2), kPhysMotionFixed);
    s.controller.SetBodyMotionType(kPhysMotionDynamic, 0xA1, false);
    EXPECT_EQ(s.controller.GetBodyMotionType(0xA1), kPhysMotionDynamic);
    // Moving the group keeps the bodies' relative poses.
    s.controller.SetBodyTransform(Mat44SetTranslation({10, 5, 0, 1}), 0xA0, 1);
    Mat44 m;
    s.controller.GetBodyTransform(m, 0xA3);
    EXPECT_FLOAT_EQ(m.r[3].x, 16);
    Vec4 min, max;
    Mat44 t;
    kit::Body* single = MakeBox(nullptr, 1, 1, 1);
    oxPhysControllerPureDyn c;
    ASSERT_TRUE(c.AttachToBody(single, {}));
    // The box is centered at 1 on each axis with half size 0.5, which gives bounds from 0.5 to
    // 1.5.
    c.GetBodyBounds(0, 0, min, max, t);
    EXPECT_FLOAT_EQ(min.x, 0.5f);
    EXPECT_FLOAT_EQ(max.y, 1.5f);
    EXPECT_EQ(t.r[0].x, 1.0f);
    c.Detach();
    single->RemoveReference();
}

// On a system the controller's motion type is its root body's: keyframed, then back to the type its data
// gives it, the other bodies untouched.
TEST(PhysPureDynTest, ASystemsRootIsKeyframedAndRestoredAlone) {
    ChainSystem s;
    s.controller.SetMotionType(kPhysMotionKeyframed);
    EXPECT_EQ(s.bodies[0]->GetMotionType(), kit::kMotionKeyframed);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(s.bodies[i]->GetMotionType(), kit::kMotionDynamic) << i;
    // Body b is keyframed directly, without the controller, so a restore that reached beyond the
    // root would show by turning it back to dynamic.
    s.bodies[1]->SetMotionType(kit::kMotionKeyframed);
    s.controller.RestoreMotionType();
    EXPECT_EQ(s.bodies[0]->GetMotionType(), kit::kMotionDynamic);
    EXPECT_EQ(s.bodies[1]->GetMotionType(), kit::kMotionKeyframed) << "only the root is restored";
}

// One body without data has no data motion type: keyframed and restored, it is given back the type it had,
// fixed or dynamic, and a restore with nothing changed leaves it alone.
TEST(PhysPureDynTest, OneBodyWithoutDataIsRestoredToItsOwnMotionType) {
    for (const uint32_t own : {kit::kMotionDynamic, kit::kMotionFixed}) {
        SCOPED_TRACE(own);
        kit::Body* single = MakeBox(nullptr, 1, 1, 1);
        single->SetMotionType(own);
        oxPhysControllerPureDyn c;
        ASSERT_TRUE(c.AttachToBody(single, {}));
        c.RestoreMotionType();
        EXPECT_EQ(single->GetMotionType(), own);
        c.SetMotionType(kPhysMotionKeyframed);
        // The second call finds the body already keyframed. Were the current type saved again
        // here, the restore would give back keyframed instead of the body's own type.
        c.SetMotionType(kPhysMotionKeyframed);
        EXPECT_EQ(single->GetMotionType(), kit::kMotionKeyframed);
        c.RestoreMotionType();
        EXPECT_EQ(single->GetMotionType(), own);
        c.Detach();
        single->RemoveReference();
    }
}

// A hash naming one child of a body's list: the child's own bounds and transform; the body's hash: the
// whole list.
TEST(PhysPureDynTest, BoundsOfOneChildOfAList) {
    kit::Shape* cube = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    // The same cube serves twice in the list, once at the body's origin and once moved 4 along x.
    kit::Shape* moved = kit::CreateTransformShape(cube, kit::Transform::Translation(4, 0, 0));
    kit::Shape* children[] = {cube, moved};
    const uint32_t words[] = {0, 0};
    kit::Shape* list = kit::CreateList(children, words, 2);
    kit::BodyInfo info;
    info.shape = list;
    info.transform = kit::Transform::Translation(0, 10, 0);
    kit::Body* body = kit::Body::Create(info);
    body->SetProperty(kPhysPropertyController, 0);
    TableSystem system;
    system.AddBody(body, 0xB0);
    system.AddChildHash(0xB2, 0, 2);
    oxPhysControllerPureDyn c;
    ASSERT_TRUE(c.AttachToSystem(&system, nullptr, {}));
    Vec4 min, max;
    Mat44 t;
    // The child's center is the body's (0, 10, 0) plus its own offset of 4, so x runs from 3.5 to
    // 4.5 and y starts at 9.5. The transform returned is the child's as well, not the body's.
    c.GetBodyBounds(0xB2, 0, min, max, t);
    EXPECT_FLOAT_EQ(min.x, 3.5f);
    EXPECT_FLOAT_EQ(max.x, 4.5f);
    EXPECT_FLOAT_EQ(min.y, 9.5f);
    EXPECT_FLOAT_EQ(t.r[3].x, 4);
    EXPECT_FLOAT_EQ(t.r[3].y, 10);
    // The list's box spans both cubes: -0.5 comes from the one at the origin, 4.5 from the moved
    // one.
    c.GetBodyBounds(0xB0, 0, min, max, t);
    EXPECT_FLOAT_EQ(min.x, -0.5f);
    EXPECT_FLOAT_EQ(max.x, 4.5f);
    c.Detach();
    list->RemoveReference();
    moved->RemoveReference();
    cube->RemoveReference();
}

// A body's state: inverse inertia in world axes, and what a fixed body keeps of its dynamic mass.
TEST(PhysPureDynTest, BodyStateInWorldAxes) {
    ChainSystem s;
    kit::Shape* shape = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
    kit::BodyInfo info;
    info.shape = shape;
    info.mass = 2;
    info.inertia = {2, 4, 8, 0};
    info.transform.rows[0] = {0, 0, -1, 0};  // a quarter turn about y: x and z swap
    info.transform.rows[2] = {1, 0, 0, 0};
    info.transform.rows[3] = {3, 4, 5, 1};
    kit::Body* body = kit::Body::Create(info);
    shape->RemoveReference();
    body->SetLinearVelocity({1, 2, 3, 0});
    oxPhysControllerPureDyn c;
    ASSERT_TRUE(c.AttachToBody(body, {}));
    oxPhysRigidBodyState state;
    c.GetBodyState(0, state);
    EXPECT_EQ(state.centerOfMass.x, 3);
    EXPECT_EQ(state.centerOfMass.w, 1);
    EXPECT_EQ(state.transform.r[3].z, 5);
    EXPECT_NEAR(state.transform.r[0].z, -1, 1e-6f);
    // The inverses along the body's own axes are 1/2, 1/4 and 1/8. The quarter turn exchanges the
    // first and last, so world x has 1/8 and world z has 1/2.
    EXPECT_NEAR(state.inverseInertia.r[0].x, 1.0f / 8, 1e-6f);
    EXPECT_NEAR(state.inverseInertia.r[1].y, 1.0f / 4, 1e-6f);
    EXPECT_NEAR(state.inverseInertia.r[2].z, 1.0f / 2, 1e-6f);
    EXPECT_NEAR(state.inverseInertia.r[0].z, 0, 1e-6f);
    EXPECT_FLOAT_EQ(state.inverseMass, 0.5f);
    EXPECT_EQ(state.fixedOrKeyframed, 0);
    EXPECT_EQ(state.linearVelocity.y, 2);
    // Fixing the body zeroes the inverse mass and inverse inertia, which is what makes it
    // immovable, while the plain mass still reads 2.
    c.SetMotionType(kPhysMotionFixed);
    c.GetBodyState(0, state);
    EXPECT_EQ(state.fixedOrKeyframed, 1);
    EXPECT_EQ(state.inverseMass, 0);
    EXPECT_EQ(state.mass, 2);
    EXPECT_EQ(state.inverseInertia.r[2].z, 0);
    c.Detach();
    body->RemoveReference();
    // A hash the system does not hold gives the zero state.
    s.controller.GetBodyState(0xDEAD, state);
    // The state object still holds the previous body's values, so these checks also prove that an
    // unknown hash overwrites it: mass 0, an identity transform and a point with w = 1.
    EXPECT_EQ(state.mass, 0);
    EXPECT_EQ(state.centerOfMass.w, 1);
    EXPECT_EQ(state.transform.r[1].y, 1);
    s.controller.GetBodyState(0xA2, state);
    EXPECT_EQ(state.centerOfMass.x, 4);
}

TEST(PhysPureDynTest, ResetLeavesTheDriveOffAndActivationReachesTheSink) {
    PhysicsLibrary library(0);
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    kit::Body* body = MakeBox(nullptr, 0, 3, 0);
    oxPhysControllerPureDyn c;
    ASSERT_TRUE(c.AttachToBody(body, {}));
    EXPECT_FALSE(c.IsInWorld(nullptr));
    c.AddToWorld(world);
    EXPECT_TRUE(c.IsInWorld(world));
    // A null world gives false even while the controller is in one; it does not mean "in any
    // world".
    EXPECT_FALSE(c.IsInWorld(nullptr));
    RecordingListener state(0);
    EXPECT_TRUE(c.AddStateListener(&state));
    EXPECT_TRUE(c.Activate());
    struct Sink : oxPhysActivationSink {
        void OnActivated(const oxPhysActivationRecord&) override { ++activated; }
        void OnDeactivated(const oxPhysActivationRecord& r) override {
            ++deactivated;
            body = r.body;
        }
        int activated = 0, deactivated = 0;
        kit::Body* body = nullptr;
    } sink;
    c.SetActivationSink(&sink);
    // The target is the body's starting height, so any drop seen after the loop would mean that
    // the drive is too weak or not applied.
    c.SetDriveTarget(Mat44SetTranslation({0, 3, 0, 1}), 0, false);
    for (int i = 0; i < 60; ++i) {
        // The controller is updated before each world step, so what it sets for the drive acts in
        // that same step.
        c.Update(0, StepOf(kStep), 0);
        world->Step(kStep);
    }
    EXPECT_NEAR(body->GetPosition().y, 3, 0.01f);  // the drive held it against gravity
    c.StopDrive();
    // The ground's center is at -0.5 with half size 0.5, which puts its top at y = 0, below the
    // falling body.
    kit::Body* ground = MakeBox(world, 0, -0.5f, 0, 0.5f, 1, kit::kMotionFixed);
    // The loop ends at the first deactivation; the 900 steps only keep a body that never sleeps
    // from hanging the test.
    for (int i = 0; i < 900 && sink.deactivated == 0; ++i) {
        c.Update(0, StepOf(kStep), 0);
        world->Step(kStep);
    }
    EXPECT_EQ(sink.deactivated, 1);  // it fell, landed and went to sleep
    EXPECT_EQ(sink.body, body);
    ground->RemoveReference();
    c.Reset(Mat44SetTranslation({0, 8, 0, 1}));
    EXPECT_EQ(c.driveActive, 0);
    // The drive target had y = 3, so a 0 here shows that Reset clears the target and does not just
    // switch the drive off.
    EXPECT_EQ(c.driveTarget.r[3].y, 0.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 8);
    c.Deactivate();
    // The whole run leaves exactly these two events with the listener, although the body also fell
    // asleep and was reset in between.
    EXPECT_EQ(state.controllerEvents, (std::vector<uint32_t>{0, 1}));
    c.RemoveStateListener(&state);  // it goes before the controller, which tells its listeners when it goes
    c.RemoveFromWorld(world);
    c.Detach();
    body->RemoveReference();
    world->RemoveReference();
}

// A controller going tells its state listeners, so that what refers to it lets go.
TEST(PhysPureDynTest, ItsStateListenersHearOfItsDestruction) {
    RecordingListener state(0);
    {
        // The inner scope destroys the controller while the listener is still alive to record the
        // event.
        oxPhysControllerPureDyn c;
        ASSERT_TRUE(c.AddStateListener(&state));
    }
    EXPECT_EQ(state.controllerEvents, (std::vector<uint32_t>{kPhysControllerEventDestroyed}));
}

TEST(PhysPureDynTest, APureDynamicsControllerIsItsOwnPair) {
    ChainSystem s;
    oxPhysController *first = nullptr, *second = nullptr;
    uint64_t firstPart = 0, secondPart = 0;
    ASSERT_TRUE(ResolveControllerPair(s.controller, first, firstPart, second, secondPart));
    EXPECT_EQ(first, &s.controller);
    EXPECT_EQ(second, &s.controller);
    // The part is given as a body hash, here the root's 0xA0, and not as an index.
    EXPECT_EQ(firstPart, 0xA0u);
    Vec4 mid;
    ASSERT_TRUE(GetControllerPairMidPoint(s.controller, mid));
    // All four bodies are at height 5, so the midpoint has y = 5 whichever of them it is taken
    // from.
    EXPECT_FLOAT_EQ(mid.y, 5);
}

}  // namespace
}  // namespace physics_test
