// The push zone in a weightless kit world: which bodies it takes (not fixed or key-framed ones), how it
// pushes them (along its direction, radially from its vertical axis, by impulse or by velocity), and what
// it does as a body leaves.
#include "game/physics/entities/push_zone_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class PushZoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::WorldInfo info;
        info.gravity = {0, 0, 0, 0};
        info.deactivation = false;
        world_ = kit::World::Create(info);
        ASSERT_TRUE(zone_.Activate());
        // A 4 m box around the origin (half extents 2).
        zone_.SetHalfExtents({4, 4, 4, 0});
        zone_.AddToWorld(world_);
    }
    void TearDown() override {
        zone_.Release();
        for (kit::Body* body : bodies_) {
            world_->RemoveBody(body);
            body->RemoveReference();
        }
        world_->RemoveReference();
    }
    kit::Body* Ball(float x, float y, float z, float mass = 1, uint32_t motion = kit::kMotionDynamic) {
        kit::Shape* shape = kit::CreateSphere(0.1f);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = mass;
        info.motionType = motion;
        info.transform = kit::Transform::Translation(x, y, z);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        world_->AddBody(body);
        bodies_.push_back(body);
        return body;
    }
    // One world step (it updates the overlaps), then one push of a 0.5 s step.
    void Push() {
        world_->Step(1.0f / 60.0f);
        oxPhysStepInfo step;
        step.stepTime = 0.5f;
        zone_.Update(0, step, 0);
    }

    kit::World* world_ = nullptr;
    CPushZoneController zone_;
    std::vector<kit::Body*> bodies_;
};

TEST_F(PushZoneTest, ItTakesOnlyFreeMovingBodiesAndPushesNothingByDefault) {
    kit::Body* ball = Ball(1, 0, 0);
    Ball(-1, 0, 0, 0, kit::kMotionFixed);
    Ball(0, 1, 0, 0, kit::kMotionKeyframed);
    Ball(10, 0, 0);  // outside
    Push();
    EXPECT_EQ(zone_.OverlapCount(), 1);
    EXPECT_FLOAT_EQ(ball->GetLinearVelocity().x, 0.0f);
    // Another phase, or a step without time, pushes nothing either.
    zone_.force = 10;
    zone_.pushDirection = {1, 0, 0, 0};
    oxPhysStepInfo step;
    step.stepTime = 0.5f;
    zone_.Update(1, step, 0);
    step.stepTime = 0;
    zone_.Update(0, step, 0);
    EXPECT_FLOAT_EQ(ball->GetLinearVelocity().x, 0.0f);
}

TEST_F(PushZoneTest, AlongItsDirectionAnImpulseMovesHeavyBodiesLessAndAVelocityChangeMovesAllAlike) {
    kit::Body* light = Ball(1, 0, 1, 1);
    kit::Body* heavy = Ball(1, 0, -1, 4);
    zone_.force = 2;
    zone_.pushDirection = {0, 0, 1, 0};
    Push();  // J = 2 x 0.5 = 1
    EXPECT_NEAR(light->GetLinearVelocity().z, 1.0f, 1e-4f);
    EXPECT_NEAR(heavy->GetLinearVelocity().z, 0.25f, 1e-4f);
    zone_.massDependent = false;
    Push();
    EXPECT_NEAR(light->GetLinearVelocity().z, 2.0f, 1e-3f);
    EXPECT_NEAR(heavy->GetLinearVelocity().z, 1.25f, 1e-3f);
}

TEST_F(PushZoneTest, ARadialPushFadesToNothingOnTheVerticalAxis) {
    kit::Body* onAxis = Ball(0, 2, 0);
    kit::Body* oneOff = Ball(1, -2, 0);
    kit::Body* farOff = Ball(0, 0, -1.8f);
    zone_.force = 2;
    zone_.radial = true;
    Push();
    const kit::Vector4 axis = onAxis->GetLinearVelocity();
    EXPECT_FLOAT_EQ(axis.x, 0.0f);
    EXPECT_FLOAT_EQ(axis.y, 0.0f);
    EXPECT_FLOAT_EQ(axis.z, 0.0f);
    EXPECT_NEAR(oneOff->GetLinearVelocity().x, 1.0f / std::sqrt(2.0f), 1e-4f);
    EXPECT_FLOAT_EQ(oneOff->GetLinearVelocity().y, 0.0f);
    EXPECT_NEAR(farOff->GetLinearVelocity().z, -1.8f / std::sqrt(1.8f * 1.8f + 1.0f), 1e-4f);
}

TEST_F(PushZoneTest, ABodyLeavingTheBoxStopsWhenAskedAndTheBoxCanBeResizedInTheWorld) {
    kit::Body* ball = Ball(1.8f, 0, 0);
    Push();
    ASSERT_EQ(zone_.OverlapCount(), 1);
    zone_.clearVelocityOnRemove = true;
    ball->SetLinearVelocity({5, 0, 0, 0});
    for (int i = 0; i < 30 && zone_.OverlapCount() > 0; ++i)
        world_->Step(1.0f / 60.0f);
    EXPECT_EQ(zone_.OverlapCount(), 0);
    EXPECT_FLOAT_EQ(ball->GetLinearVelocity().x, 0.0f);
    // A bigger box takes it in again, still in the world and with its settings.
    zone_.SetHalfExtents({20, 20, 20, 0});
    EXPECT_TRUE(zone_.IsInWorld(world_));
    EXPECT_TRUE(zone_.clearVelocityOnRemove);
    world_->Step(1.0f / 60.0f);
    EXPECT_EQ(zone_.OverlapCount(), 1);
    zone_.RemoveFromWorld(world_);
    EXPECT_EQ(zone_.OverlapCount(), 0);
    EXPECT_FALSE(zone_.IsInWorld(world_));
}

TEST_F(PushZoneTest, TheLayerAndTransformAreThePhantoms) {
    zone_.SetCollisionLayer(3);
    EXPECT_EQ(zone_.GetCollisionLayer(), 3u);
    EXPECT_EQ(zone_.Phantom()->GetFilterInfo() & 0x1F, 3u);
    Mat44 at = kMat44Identity;
    at.r[3] = {1, 2, 3, 1};
    zone_.SetTransform(at);
    Vec4 p;
    zone_.GetPosition(p);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_EQ(GetPhysControllerOfObject(zone_.Phantom()), &zone_);
}

}  // namespace
