/*
 * Checks how an effector, a volume in the world, finds the bodies and characters inside it and
 * reports them with a point, a normal and a distance. A recording subclass collects the reports,
 * and the tests drive it by hand: attach the volume, step the world so that overlaps are noticed,
 * then call Update with phase 2, which does the reporting. With a trigger body a rigid body is
 * reported once per entry; without one, at each such update. The distance is measured from the
 * object's centre to the surface of the ball, negative inside.
 */
#include <gtest/gtest.h>

#include "engine/physics/controllers/effector.h"
#include "tests/engine/physics/physics_fixture.h"

using namespace physics_test;

namespace {

class RecordingEffector : public oxPhysControllerEffector {
  public:
    struct Report {
        oxPhysController* controller;
        Vec4 point, normal;
        float distance;
    };
    void OnCharacterInside(oxPhysController* c, const Vec4& p, const Vec4& n, float d) override {
        characters.push_back({c, p, n, d});
    }
    void OnBodyInside(oxPhysController* c, uint64_t, const Vec4& p, const Vec4& n, float d) override {
        bodies.push_back({c, p, n, d});
    }
    std::vector<Report> characters, bodies;
};

// A controller that answers as a character.
class FakeCharacter : public oxPhysControllerPureDyn {
  public:
    // Everything else is inherited from the rigid controller; the type alone makes the effector
    // treat it as a character.
    uint32_t GetType() const override { return kPhysKindCharacter; }
};

// The half extents equal the radius, so the bounds enclose the ball exactly; one test widens them
// afterwards to separate the two.
oxPhysEffectorAttachInfo BallVolume(float radius, uint32_t triggerKind) {
    oxPhysEffectorAttachInfo info;
    info.triggerKind = triggerKind;
    info.shapeParams[0] = radius;
    for (int i = 0; i < 3; ++i)
        info.halfExtents[i] = radius;
    return info;
}

TEST(EffectorTest, TheDefaultBallTestAnswersInsideOutsideAndTheCentre) {
    RecordingEffector e;
    e.shapeParams[0] = 2.0f;
    kit::Vector4 out;
    // The w of the point is the object's radius. It counts when deciding whether the object is
    // inside, but not in the distance: here 1.0 + 0.5 fits into radius 2, and the result is 1.0 -
    // 2 = -1.
    oxPhysControllerEffector::DefaultSphereTest(&e, {0.6f, 0.8f, 0, 0.5f}, out);
    EXPECT_FLOAT_EQ(out.w, -1.0f);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.y, 0.8f);
    // The centre is within the ball, but 1.6 + 0.5 = 2.1 exceeds 2, so the object counts as
    // outside and gets the distance 10000.
    oxPhysControllerEffector::DefaultSphereTest(&e, {1.6f, 0, 0, 0.5f}, out);
    EXPECT_EQ(out.w, 10000.0f);
    // This close to the centre the offset gives no usable direction, so the normal falls back to
    // straight up.
    oxPhysControllerEffector::DefaultSphereTest(&e, {0.0005f, 0, 0, 0.5f}, out);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 1);
    EXPECT_EQ(out.z, 0);
}

TEST(EffectorTest, ASecondAttachFailsAndTheLayerIsThePhantomsEvenWithATriggerBody) {
    kit::World* world = kit::World::Create({});
    RecordingEffector e;
    ASSERT_TRUE(e.Attach(BallVolume(2, 0), world, true));
    EXPECT_EQ(e.GetPhantomMode(), 0u);
    EXPECT_FALSE(e.Attach(BallVolume(2, 0), world, true));
    ASSERT_NE(e.GetTriggerBody(), nullptr);
    EXPECT_TRUE(e.IsInWorld(world));
    e.SetCollisionLayer(9);
    EXPECT_EQ(e.GetCollisionLayer(), 9u);
    EXPECT_EQ(e.GetPhantom()->GetFilterInfo() & 0x1F, 9u);
    // The property goes on the phantom and on the trigger body, so a contact with either leads
    // back to the effector.
    e.SetOwnerProperty();
    EXPECT_EQ(GetPhysControllerOfObject(e.GetPhantom()), &e);
    EXPECT_EQ(GetPhysControllerOfObject(e.GetTriggerBody()), &e);
    e.RemoveFromWorld(world);
    EXPECT_FALSE(e.IsInWorld(world));
    e.Deactivate();
    world->RemoveReference();
}

TEST(EffectorTest, ABodyIsReportedWhenItEntersAndEveryUpdateWithoutATriggerBody) {
    // Kind 0 works with a trigger body and kind 1 without one, which is what the two expected
    // counts in each check stand for.
    for (uint32_t kind : {0u, 1u}) {
        PhysicsLibrary library(0);
        kit::World* world = kit::World::Create({});
        // Without gravity the body stays at x = 1, and the distance remains 1 - 2 = -1 through all
        // the steps.
        world->SetGravity({0, 0, 0, 0});
        RecordingEffector e;
        oxPhysEffectorAttachInfo info = BallVolume(2, kind);
        ASSERT_TRUE(e.Attach(info, world, true));
        e.SetOwnerProperty();
        kit::Shape* ball = kit::CreateSphere(0.5f);
        kit::BodyInfo bi;
        bi.shape = ball;
        bi.transform = kit::Transform::Translation(1.0f, 0, 0);
        kit::Body* body = kit::Body::Create(bi);
        ball->RemoveReference();
        body->SetProperty(kPhysPropertyController, 0);
        oxPhysControllerPureDyn owner;
        ASSERT_TRUE(owner.AttachToBody(body, {}));
        owner.AddToWorld(world);
        for (int i = 0; i < 3; ++i) {
            world->Step(kStep);
            e.Update(2, {}, 0);
        }
        ASSERT_EQ(e.bodies.size(), kind == 0 ? 1u : 3u) << kind;
        EXPECT_EQ(e.bodies[0].controller, &owner);
        EXPECT_NEAR(e.bodies[0].distance, -1.0f, 1e-4f);
        // Phase 1 reports nothing.
        e.Update(1, {}, 0);
        EXPECT_EQ(e.bodies.size(), kind == 0 ? 1u : 3u);
        // Out and back in: one more entry.
        body->SetPosition({5, 0, 0, 1});
        // The effector has to see the body outside once, by a step and an update, before its
        // return can count as a new entry. That round reports nothing for either kind; the next
        // adds one report, giving 1 + 1 = 2 and 3 + 1 = 4.
        world->Step(kStep);
        e.Update(2, {}, 0);
        body->SetPosition({1, 0, 0, 1});
        world->Step(kStep);
        e.Update(2, {}, 0);
        EXPECT_EQ(e.bodies.size(), kind == 0 ? 2u : 4u);
        owner.RemoveFromWorld(world);
        owner.Deactivate();
        owner.Detach();  // a controller holds no reference: the body goes after it lets go
        body->RemoveReference();
        e.Deactivate();
        world->RemoveReference();
    }
}

TEST(EffectorTest, ABodyInTheBoundsButOutsideTheVolumeEntersWhenItReachesTheVolume) {
    PhysicsLibrary library(0);
    kit::World* world = kit::World::Create({});
    world->SetGravity({0, 0, 0, 0});
    RecordingEffector e;
    oxPhysEffectorAttachInfo info = BallVolume(2, 0);
    for (int i = 0; i < 3; ++i)
        info.halfExtents[i] = 3;  // bounds wider than the ball
    ASSERT_TRUE(e.Attach(info, world, true));
    e.SetOwnerProperty();
    kit::Shape* ball = kit::CreateSphere(0.5f);
    kit::BodyInfo bi;
    bi.shape = ball;
    // At 2.5 the centre is within the bounds of 3 but outside the ball of 2, so the overlap of the
    // bounds alone must not use up the entry report.
    bi.transform = kit::Transform::Translation(2.5f, 0, 0);
    kit::Body* body = kit::Body::Create(bi);
    ball->RemoveReference();
    body->SetProperty(kPhysPropertyController, 0);
    oxPhysControllerPureDyn owner;
    ASSERT_TRUE(owner.AttachToBody(body, {}));
    owner.AddToWorld(world);
    for (int i = 0; i < 3; ++i) {
        world->Step(kStep);
        e.Update(2, {}, 0);
    }
    EXPECT_TRUE(e.bodies.empty());
    body->SetPosition({1, 0, 0, 1});
    world->Step(kStep);
    e.Update(2, {}, 0);
    // The second round shows that the late entry is reported once and not again.
    world->Step(kStep);
    e.Update(2, {}, 0);
    ASSERT_EQ(e.bodies.size(), 1u);
    EXPECT_NEAR(e.bodies[0].distance, -1.0f, 1e-4f);
    owner.RemoveFromWorld(world);
    owner.Deactivate();
    owner.Detach();
    body->RemoveReference();
    e.Deactivate();
    world->RemoveReference();
}

TEST(EffectorTest, ACharacterIsReportedOncePerEntry) {
    kit::World* world = kit::World::Create({});
    RecordingEffector e;
    ASSERT_TRUE(e.Attach(BallVolume(2, 0), world, true));
    FakeCharacter character;
    kit::Shape* capsule = kit::CreateSphere(0.5f);
    // The phantom is never added to the world; the test calls the tracker itself to announce it.
    kit::Phantom* phantom = kit::Phantom::CreateShape(capsule, kit::Transform::Translation(0.5f, 0, 0), 0);
    capsule->RemoveReference();
    phantom->SetProperty(kPhysPropertyController,
                         reinterpret_cast<uintptr_t>(static_cast<oxPhysController*>(&character)));
    auto* tracker = e.GetCharacterTracker();
    ASSERT_NE(tracker, nullptr);
    tracker->CollidableAdded(*e.GetPhantom(), *phantom);
    for (int i = 0; i < 3; ++i)
        e.Update(2, {}, 0);
    ASSERT_EQ(e.characters.size(), 1u);
    EXPECT_EQ(e.characters[0].controller, &character);
    // The centre is 0.5 from the middle of the ball: 0.5 - 2 = -1.5.
    EXPECT_NEAR(e.characters[0].distance, -1.5f, 1e-4f);
    // Leaves, comes back: reported again.
    tracker->CollidableRemoved(*e.GetPhantom(), *phantom);
    tracker->CollidableAdded(*e.GetPhantom(), *phantom);
    e.Update(2, {}, 0);
    EXPECT_EQ(e.characters.size(), 2u);
    phantom->RemoveReference();
    e.Deactivate();
    world->RemoveReference();
}

}  // namespace
