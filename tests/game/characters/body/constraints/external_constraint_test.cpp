// Joints between actors: the "ExternalConstraint" record read into the physics library's joint, attached to
// the actors' bodies (or the world), kept idle while a ragdoll end is not active, restarted after a break,
// and on the physics kit a weak breakable hinge that gives way under a falling box.
#include "game/characters/body/constraints/external_constraint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/actors/actor_entity.h"
#include "game/physics/manager/physics_manager.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

using physics_test::kStep;
using physics_test::MakeBox;

// Builds the binary image a game record is read from: the fields, already JSON text, go into the
// children of one Item node, which is parsed, turned into a tree and written out. The checks are
// EXPECT and not ASSERT because a fatal gtest assertion can't be used in a function that returns a
// value, so a bad field string is reported with its parser message and the later steps still run.
std::vector<uint8_t> RecordImage(const std::string& fields) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "Item", "type": "ExternalConstraintItem", "children": [)" + fields + "]}",
                  &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// Gives a V4 field as JSON, with W fixed at 1. %g keeps six significant digits, enough for the
// coordinates used here such as 120.6, but a longer number would be rounded before it reaches the
// record.
std::string Point(const char* key, float x, float y, float z) {
    char text[512];
    std::snprintf(text, sizeof(text),
                  R"({"name": "%s", "type": "V4", "children": [{"name": "X", "type": "FLOAT", "value": %g},
                     {"name": "Y", "type": "FLOAT", "value": %g}, {"name": "Z", "type": "FLOAT", "value": %g},
                     {"name": "W", "type": "FLOAT", "value": 1}]})",
                  key, x, y, z);
    return text;
}

std::string Float(const char* key, float value) {
    char text[128];
    std::snprintf(text, sizeof(text), R"({"name": "%s", "type": "FLOAT", "value": %g})", key, value);
    return text;
}

// A record of the type with the "then" keys and the "Constraint" block's own keys.
std::string Record(int type, const std::string& then, const std::string& block = "",
                   const std::string& ends = "") {
    // The pieces are joined as plain text, so commas are the caller's duty: ends and block stand
    // before further fields and must finish with a comma when not empty, while then fills an array
    // of its own and must not. An empty then gives an empty key list, which is how the tests reach
    // the defaults.
    return R"({"name": "__Name", "type": "STRING", "value": "Joint"},)" + ends +
           R"({"name": "Constraint", "type": "ExternalConstraintChoice", "children": [)" + block +
           R"({"name": "if", "type": "ConstraintKind", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(type) + R"(}]}, {"name": "then", "type": "ConstraintKeys", "children": [)" + then +
           "]}]}";
}

void LoadRecord(CExternalConstraint& c, const std::string& fields) {
    // The image is a local buffer and is freed when this helper returns, so tests look only at
    // values that Load has put into the record's own fields.
    std::vector<uint8_t> image = RecordImage(fields);
    c.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
}

// ---- Reading ----------------------------------------------------------------------------------------------

TEST(ExternalConstraintRecord, EachTypeHandsItsKindLimitsAndFrictionsToTheJoint) {
    // Origin and end differ only in z, by 2, which gives the types that need an axis one along +z.
    const std::string ends = Point("ButeeOriginePos", 1, 2, 3) + "," + Point("ButeeFinPos", 1, 2, 5);
    struct Case {
        int type;
        std::string then;
        uint32_t kind;
        float linearFriction, angularFriction;
        int limitAt;  // index of the first of the two angle limits checked, -1 for none
        // The two values expected at limitAt and the index after it, in radians where the record
        // has degrees: 45 becomes 0.7853982. They aren't always a lower and an upper bound. For
        // type 8 index 9 holds the cone angle, 90 degrees, and index 10 the lowest twist, -45
        // degrees, so the first is the larger.
        float min, max;
    };
    // Left-out keys show the defaults. Type 3 has no max and gets 0, and no angular friction and
    // gets 0.5. Types 5 and 6 have no limit keys and get plus and minus 62831856 radians, about
    // ten million turns either way. Types 2 and 5 share the hinge kind, and 3 and 6 the
    // cylindrical one: what differs is where their limits come from.
    const Case cases[] = {
        {0, "", kPhysJointFixed, 0, 0, -1, 0, 0},
        {1, ends, kPhysJointSlider, 0.5f, 0, -1, 0, 0},
        {2, ends + "," + Float("min", 45) + "," + Float("max", 90) + "," + Float("FrictionAng", 0.25f),
         kPhysJointHinge, 0, 0.25f, 10, 0.7853982f, 1.5707963f},
        {3, ends + "," + Float("min", -30) + "," + Float("FrictionLin", 0.1f), kPhysJointCylindrical, 0.1f,
         0.5f, 10, -0.5235988f, 0},
        {4, Point("RotulePos", 132, 4, 140), kPhysJointBall, 0, 0.5f, -1, 0, 0},
        {5, ends, kPhysJointHinge, 0, 0.5f, 10, -62831856.0f, 62831856.0f},
        {6, ends, kPhysJointCylindrical, 0.5f, 0.5f, 10, -62831856.0f, 62831856.0f},
        {7, Point("RotulePos", 1, 2, 3) + "," + Point("ButeeFinPos", 1, 3, 3), kPhysJointCone, 0, 0.5f, -1, 0,
         0},
        {8,
         ends + "," + Point("PlanSupPos", 2, 2, 3) + "," + Float("angleCone", 90) + "," +
             Float("minTwist", -45),
         kPhysJointRagdoll, 0, 0.5f, 9, 1.5707963f, -0.7853982f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CExternalConstraint record;
        LoadRecord(record, Record(c.type, c.then));
        const oxPhysJointDesc& joint = record.description.constraint;
        EXPECT_EQ(record.constraintType, c.type);
        EXPECT_TRUE(joint.filled);
        EXPECT_EQ(joint.kind, c.kind);
        EXPECT_FLOAT_EQ(joint.linearFriction, c.linearFriction);
        EXPECT_FLOAT_EQ(joint.angularFriction, c.angularFriction);
        if (c.limitAt >= 0) {
            EXPECT_FLOAT_EQ(joint.params[c.limitAt], c.min);
            EXPECT_FLOAT_EQ(joint.params[c.limitAt + 1], c.max);
        }
        // Fatal, because the next checks read through the pointer. Loading alone must create the
        // controller, enabled and pointing back at its record, before any actor is attached.
        ASSERT_NE(record.controller, nullptr);
        EXPECT_EQ(record.controller->Owner(), &record);
        EXPECT_EQ(record.controller->enabled, 1);
    }
}

TEST(ExternalConstraintRecord, PointsAxesAndTheBallsPivotComeFromTheirKeys) {
    CExternalConstraint hinge;
    LoadRecord(hinge, Record(2, Point("ButeeOriginePos", 1, 2, 3) + "," + Point("ButeeFinPos", 1, 2, 5)));
    // The pivot fills indices 0 to 2 and the axis starts at 4, since each vector takes four
    // floats. The axis is stored at unit length: (1, 2, 5) minus (1, 2, 3) is (0, 0, 2), and index
    // 6 is expected to be 1.
    const float* p = hinge.description.constraint.params;
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], 2);
    EXPECT_FLOAT_EQ(p[2], 3);
    EXPECT_FLOAT_EQ(p[4], 0);  // the axis runs from the origin to the end
    EXPECT_FLOAT_EQ(p[6], 1);
    CExternalConstraint ball;
    LoadRecord(ball, Record(4, Point("RotulePos", 132, 4, 140)));
    EXPECT_FLOAT_EQ(ball.description.constraint.params[0], 132);
    EXPECT_FLOAT_EQ(ball.description.constraint.params[1], 4);
    EXPECT_FLOAT_EQ(ball.description.constraint.params[2], 140);
}

TEST(ExternalConstraintRecord, ResistanceBreakableAndTheEndsAreRead) {
    CExternalConstraint plain;
    LoadRecord(plain, Record(4, ""));
    // Without a Resistance key the threshold is the largest finite float, and without a Breakable
    // key the flag stays off.
    EXPECT_FLOAT_EQ(plain.description.constraint.breakThreshold, 3.4028235e38f);
    EXPECT_EQ(plain.description.constraint.flags & oxPhysJointDesc::kFlagBreakable, 0u);
    EXPECT_EQ(plain.masterActorId, 0u);
    EXPECT_EQ(plain.slaveUseRagdoll, 0);
    EXPECT_EQ(plain.descriptionId, HashString("Joint"));

    CExternalConstraint weak;
    // Both extra strings end in a comma because more fields follow them in Record. The master's id
    // is written as an array with one entry, the slave's as a single value. The ids are hex
    // strings: they lie above 2^53, where a double can no longer hold every integer exactly.
    LoadRecord(
        weak,
        Record(4, "",
               R"({"name": "Resistance", "type": "FLOAT", "value": 12},
                               {"name": "Breakable", "type": "SINT32", "value": 1},)",
               R"({"name": "MasterActor", "type": "UINT64", "array": true, "values": ["0x454E540000000007"]},
                               {"name": "LinkVolume", "type": "UINT64", "value": "0x11"},
                               {"name": "MasterUseRagdollComponent", "type": "BOOL", "value": true},
                               {"name": "SlaveActor", "type": "UINT64", "value": "0x454E540000000008"},
                               {"name": "SlaveBody", "type": "UINT64", "value": "0x22"},
                               {"name": "SlaveUseRagdollComponent", "type": "BOOL", "value": true},)"));
    EXPECT_FLOAT_EQ(weak.description.constraint.breakThreshold, 12.0f);
    EXPECT_NE(weak.description.constraint.flags & oxPhysJointDesc::kFlagBreakable, 0u);
    EXPECT_EQ(weak.masterActorId, 0x454E540000000007u);
    EXPECT_EQ(weak.linkVolume, 0x11u);
    EXPECT_EQ(weak.masterUseRagdoll, 1);
    EXPECT_EQ(weak.slaveActorId, 0x454E540000000008u);
    EXPECT_EQ(weak.slaveBody, 0x22u);
    EXPECT_EQ(weak.slaveUseRagdoll, 1);
}

// A type outside 0..8 leaves the joint unfilled: no kit constraint can be made from it.
TEST(ExternalConstraintRecord, AnUnknownTypeLeavesTheJointEmpty) {
    // The value just past the last type, the one just below the first, and one far outside.
    for (int type : {9, -1, 1000}) {
        CExternalConstraint record;
        LoadRecord(record, Record(type, Point("RotulePos", 0, 1, 0)));
        EXPECT_FALSE(record.description.constraint.filled);
        EXPECT_EQ(record.description.constraint.kind, kPhysJointNone);
        kit::Body* body = MakeBox(nullptr, 0, 0, 0);
        EXPECT_EQ(record.description.constraint.CreateConstraint(body, nullptr, nullptr), nullptr);
        // MakeBox hands its caller a reference. This body was never put in a world, so giving that
        // reference back is all the cleanup it needs.
        body->RemoveReference();
    }
}

// ---- Attaching ----------------------------------------------------------------------------------------

// A ragdoll that says whether it is active.
class TestRagdoll : public oxPhysControllerPureDyn, public IRagdollActivity {
  public:
    uint32_t GetType() const override { return kPhysKindRagdoll; }
    // Answers yes to the rigid kind as well as the ragdoll kind, although GetType names only the
    // ragdoll.
    bool IsType(uint32_t type) const override { return type == kPhysKindRagdoll || type == kPhysKindRigid; }
    bool IsRagdollActive() const override { return active; }
    bool active = false;
};

// Common scene: a box at y 3 with a ball joint whose pivot is at y 4 right above it. A joint that
// holds therefore leaves the box at y 3, and one that doesn't lets it fall. The joint is loaded
// and knows its slave, but each test sets the master or flags it needs and calls Attach itself.
class ExternalConstraintAttach : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_PhysicsManager.Init());
        // Read only after Init has succeeded, since the manager supplies the world that the bodies
        // and joints share.
        world = g_PhysicsManager.world;
        slaveBox = MakeBox(world, 132, 3, 140, 0.15f, 2);
        ASSERT_TRUE(slaveController.AttachToBody(slaveBox, {}));
        slave.body = &slaveController;
        LoadRecord(joint, Record(4, Point("RotulePos", 132, 4, 140)));
        joint.slaveActor = &slave;
    }
    void TearDown() override {
        // Goes from the user to the used: the joint lets go of its ends first, then the actor
        // forgets the controller, the controller leaves the body, and the body leaves the world
        // and loses its last reference here. The manager ends last because the steps before it
        // still use its world.
        joint.Clear();
        slave.body = nullptr;
        slaveController.Detach();
        if (slaveBox->GetWorld()) world->RemoveBody(slaveBox);
        slaveBox->RemoveReference();
        g_PhysicsManager.Term();
    }
    // The registered controllers' phases around each step, as the manager runs them.
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            // All three phases run before the world steps. The kit constraint is made here and not
            // in Attach, so tests call Run before they ask for it, and a single Run(1) is enough
            // for controllers to react to a change.
            for (int32_t phase = 0; phase < 3; ++phase)
                g_PhysicsManager.registry.RunControllers(phase, oxPhysStepInfo{}, 0, false);
            world->Step(kStep);
        }
    }

    // Declared first so that it is built before the other members and destroyed after them.
    physics_test::PhysicsLibrary library{0};
    kit::World* world = nullptr;
    kit::Body* slaveBox = nullptr;
    oxPhysControllerPureDyn slaveController;
    CActorEntity slave;
    CExternalConstraint joint;
};

TEST_F(ExternalConstraintAttach, WithoutAMasterTheSlaveHangsFromTheWorldAndFallsWhenDetached) {
    // No master actor is set, and that alone chooses the world as the other end.
    joint.Attach();
    ASSERT_TRUE(joint.IsAttached());
    EXPECT_EQ(joint.worldAnchor, 1);
    EXPECT_TRUE(g_PhysicsManager.registry.IsRegistered(*joint.controller));
    EXPECT_EQ(joint.controller->flags & kPhysOutOfWorld, 0u);
    EXPECT_TRUE(joint.controller->IsInWorld(world));
    Run(600);  // ten seconds
    ASSERT_NE(joint.controller->GetConstraint(), nullptr);
    // Box and pivot are one unit apart and straight above each other, so the box neither drops nor
    // swings: 4 minus 1 stays 3.
    EXPECT_NEAR(slaveBox->GetPosition().y, 3.0f, 0.05f);
    joint.Detach();
    EXPECT_FALSE(joint.IsAttached());
    EXPECT_FALSE(g_PhysicsManager.registry.IsRegistered(*joint.controller));
    EXPECT_NE(joint.controller->flags & kPhysOutOfWorld, 0u);
    EXPECT_EQ(joint.controller->GetConstraint(), nullptr);
    slaveBox->Activate();  // at rest for seconds, it sleeps
    Run(30);
    // Thirty steps are half a second. At 9.8 units per second squared that is a fall of about 1.2,
    // from 3 to 1.8.
    EXPECT_LT(slaveBox->GetPosition().y, 2.0f);
}

// A master actor without a rigid body: nothing to join, the joint stays unattached.
TEST_F(ExternalConstraintAttach, AMasterWithoutABodyLeavesItUnattached) {
    CActorEntity master;
    // A master that is named but has no body is not the same as no master: the joint must not fall
    // back to the world, which is why worldAnchor is checked too.
    joint.masterActor = &master;
    joint.Attach();
    EXPECT_FALSE(joint.IsAttached());
    EXPECT_EQ(joint.worldAnchor, 0);
    EXPECT_FALSE(g_PhysicsManager.registry.IsRegistered(*joint.controller));
    // Without the slave actor nothing is tried.
    joint.masterActor = nullptr;
    joint.slaveActor = nullptr;
    joint.Attach();
    EXPECT_FALSE(joint.IsAttached());
    EXPECT_EQ(joint.worldAnchor, 0);
}

// A master actor with a rigid body: the slave hangs from the master's body, which is held fixed.
TEST_F(ExternalConstraintAttach, WithAMasterTheSlaveHangsFromTheMastersBody) {
    // The anchor's centre is half a unit above the pivot and the slave's one unit below it. Being
    // fixed, it can't be dragged down by the slave.
    kit::Body* anchor = MakeBox(world, 132, 4.5f, 140, 0.25f, 1, kit::kMotionFixed);
    oxPhysControllerPureDyn masterController;
    ASSERT_TRUE(masterController.AttachToBody(anchor, {}));
    CActorEntity master;
    master.body = &masterController;
    joint.masterActor = &master;
    joint.Attach();
    ASSERT_TRUE(joint.IsAttached());
    EXPECT_EQ(joint.worldAnchor, 0);
    EXPECT_EQ(joint.description.master, &masterController);
    Run(120);
    ASSERT_NE(joint.controller->GetConstraint(), nullptr);
    // The master is body A and the slave body B.
    EXPECT_EQ(joint.controller->GetConstraint()->GetBodyA(), anchor);
    EXPECT_EQ(joint.controller->GetConstraint()->GetBodyB(), slaveBox);
    EXPECT_NEAR(slaveBox->GetPosition().y, 3.0f, 0.05f);
    // The master and its controller are locals of this test while the joint belongs to the
    // fixture, so the joint must drop them here, before they go out of scope and TearDown clears
    // it.
    joint.Clear();
    master.body = nullptr;
    masterController.Detach();
    world->RemoveBody(anchor);
    anchor->RemoveReference();
}

// A record that goes while attached takes its controller out of the physics manager's lists.
TEST_F(ExternalConstraintAttach, ARecordThatGoesUnregistersItsController) {
    {
        CExternalConstraint scoped;
        LoadRecord(scoped, Record(4, Point("RotulePos", 132, 4, 140)));
        scoped.slaveActor = &slave;
        scoped.Attach();
        ASSERT_TRUE(scoped.IsAttached());
        EXPECT_NE(g_PhysicsManager.registry.Head(kPhysKindConstraint), nullptr);
    }
    // The fixture's own joint is loaded but never attached in this test, so the constraint list
    // must be empty once the scoped record is destroyed.
    EXPECT_EQ(g_PhysicsManager.registry.Head(kPhysKindConstraint), nullptr);
}

// A joint whose slave end is a ragdoll stays idle, with no kit constraint, until the ragdoll is active.
TEST_F(ExternalConstraintAttach, ARagdollEndKeepsTheJointIdleUntilItIsActive) {
    TestRagdoll ragdoll;
    kit::Body* limb = MakeBox(world, 132, 3, 140, 0.15f, 2);
    ASSERT_TRUE(ragdoll.AttachToBody(limb, {}));
    slave.body = &ragdoll;
    joint.slaveUseRagdoll = 1;
    joint.Attach();
    ASSERT_TRUE(joint.IsAttached());
    // Attached and idle are separate states: the joint counts as attached throughout, while the
    // phases switch its controller off as long as the ragdoll reports inactive.
    Run(10);
    EXPECT_EQ(joint.controller->enabled, 0);
    EXPECT_EQ(joint.controller->GetConstraint(), nullptr);
    ragdoll.active = true;
    Run(1);
    EXPECT_EQ(joint.controller->enabled, 1);
    EXPECT_NE(joint.controller->GetConstraint(), nullptr);
    joint.Detach();
    // The actor gets the fixture's controller back before the local ragdoll is destroyed.
    slave.body = &slaveController;
    ragdoll.Detach();
    world->RemoveBody(limb);
    limb->RemoveReference();
}

// Broken, the joint stays broken; Restart forgets the break and a new kit constraint holds again.
TEST_F(ExternalConstraintAttach, RestartClearsTheBrokenBit) {
    // Changed after loading but before the first Run, so the kit constraint is built with the low
    // threshold.
    joint.description.constraint.flags |= oxPhysJointDesc::kFlagBreakable;
    joint.description.constraint.breakThreshold = 1.0f;
    joint.Attach();
    Run(1);
    ASSERT_NE(joint.controller->GetConstraint(), nullptr);
    // Each round throws the box downwards at 100 units a second against the joint and runs one
    // step. The loop ends at the first break, and the limit of ten keeps a joint that never breaks
    // from hanging the test.
    for (int i = 0; i < 10 && !(joint.controller->GetFlags() & oxPhysControllerExternalConstraint::kBroken);
         ++i) {
        slaveBox->SetLinearVelocity({0, -100, 0, 0});
        Run(1);
    }
    ASSERT_TRUE(joint.controller->GetFlags() & oxPhysControllerExternalConstraint::kBroken);
    // Switched off by hand so that the next check proves Restart switches it on again.
    joint.controller->enabled = 0;
    joint.Restart();
    EXPECT_EQ(joint.controller->enabled, 1);
    EXPECT_FALSE(joint.controller->GetFlags() & oxPhysControllerExternalConstraint::kBroken);
    EXPECT_EQ(joint.controller->GetConstraint(), nullptr);
    // Raised before Run builds the new constraint, otherwise the old threshold of 1 would apply to
    // it again.
    joint.description.constraint.breakThreshold = 3.4028235e38f;
    // The throws moved the box and left it with speed, so it goes back to its place under the
    // pivot, at rest.
    slaveBox->SetTransform(kit::Transform::Translation(132, 3, 140));
    slaveBox->SetLinearVelocity({0, 0, 0, 0});
    Run(120);
    ASSERT_NE(joint.controller->GetConstraint(), nullptr);
    EXPECT_FALSE(joint.controller->GetConstraint()->IsBroken());
    EXPECT_NEAR(slaveBox->GetPosition().y, 3.0f, 0.05f);
}

// On the physics kit: a plank hinged to the world along one edge, its limits holding it level, is struck
// by a falling 20 kg box. A weak breakable hinge (30 N, a third of the
// box's weight) gives way; with the default resistance it never does.
TEST_F(ExternalConstraintAttach, AWeakBreakableHingeBreaksUnderAFallingBoxTheDefaultNever) {
    for (const bool weak : {true, false}) {
        SCOPED_TRACE(weak);
        CExternalConstraint hinge;
        // Both rounds set Breakable, so the resistance is the only difference: 30 against the
        // default of the largest float.
        const std::string block = weak ? R"({"name": "Resistance", "type": "FLOAT", "value": 30},
                                            {"name": "Breakable", "type": "SINT32", "value": 1},)"
                                       : R"({"name": "Breakable", "type": "SINT32", "value": 1},)";
        LoadRecord(hinge,
                   Record(2,
                          Point("ButeeOriginePos", 119, 2, 140) + "," + Point("ButeeFinPos", 119, 2, 141) +
                              "," + Float("min", 0) + "," + Float("max", 0),
                          block));
        // Half sizes: the plank is 2 long and 1 deep. Centred at (120, 2, 140.5) it runs from x
        // 119 to 121 and z 140 to 141, so the hinge line from (119, 2, 140) to (119, 2, 141) lies
        // exactly along its left edge.
        kit::Shape* shape = kit::CreateBox({1, 0.05f, 0.5f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = 1;
        info.transform = kit::Transform::Translation(120, 2, 140.5f);
        kit::Body* plank = kit::Body::Create(info);
        plank->SetProperty(kPhysPropertyController, 0);
        // The body keeps the shape alive from here on, so the creator's reference can go.
        shape->RemoveReference();
        world->AddBody(plank);
        oxPhysControllerPureDyn plankController;
        ASSERT_TRUE(plankController.AttachToBody(plank, {}));
        CActorEntity owner;
        owner.body = &plankController;
        hinge.slaveActor = &owner;
        hinge.Attach();
        ASSERT_TRUE(hinge.IsAttached());
        Run(60);
        // Taken before the box falls and asked again afterwards, so both checks concern the same
        // kit constraint.
        kit::Constraint* c = hinge.controller->GetConstraint();
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->IsBroken());  // the plank alone is held
        EXPECT_NEAR(plank->GetPosition().y, 2.0f, 0.05f);
        // Falls at x 120.6, over the plank's free half and 1.6 from the hinge, so the blow turns
        // the plank hard against its limits. The drop of less than 3 units takes under a second,
        // well inside the 120 steps.
        kit::Body* box = MakeBox(world, 120.6f, 5, 140.5f, 0.25f, 20);
        Run(120);
        EXPECT_EQ(c->IsBroken(), weak);
        // The controller's own bit must agree with the kit constraint's state, in the round that
        // breaks and in the one that holds.
        EXPECT_EQ((hinge.controller->GetFlags() & oxPhysControllerExternalConstraint::kBroken) != 0, weak);
        if (weak)
            EXPECT_LT(plank->GetPosition().y, 1.5f);
        else
            EXPECT_NEAR(plank->GetPosition().y, 2.0f, 0.1f);
        hinge.Clear();
        owner.body = nullptr;
        plankController.Detach();
        // Both bodies leave the fixture's world, so the second round starts without the first
        // one's plank and box.
        for (kit::Body* b : {plank, box}) {
            world->RemoveBody(b);
            b->RemoveReference();
        }
    }
}

}  // namespace
