// The rope body's wall solver and probes against walls, slopes and ledges of static boxes: the depth of the
// nearest wall in front sets the closing velocity (at most 2 m/s approaching) and the contact, a wall too
// deep inside the limbs' reach pushes the body back, walls that do not face the hero and floors never
// count, the reduced form records nothing; the floor and edge probes classify by the normals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics/kit/kit_convert.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/ropes/phys_rope.h"
#include "game/ropes/rope_controller.h"
#include "tests/game/hero/rope/rope_test_hero.h"

namespace {

constexpr float kWallDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

class HeroRopeWallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(h_.Open());
        world_ = h_.world;
        // A slim body, so that the contacts of slanted walls stay near its sagittal plane.
        rope_.bodyRadius = 0.2f;
        ASSERT_TRUE(rope_.CreateShapes(hero_));
        rope_.physRope = &ropeEntity_;
        rope_.body.Attach(CHeroRopePhysController::kHanging);
        Place();
    }
    // Far from the hero's own capsule, facing +z; the hand's link 0.5 above the body's centre, 0.2 ahead;
    // the solver on, nothing pending, no contact; no box.
    void Place() {
        ClearBoxes();
        CHeroRopePhysController& body = rope_.body;
        body.SetTransform(Mat44SetTranslation({10, 1, 0, 1}));
        body.ClearPendingLinearVelocity();
        body.flags &= ~(CHeroRopePhysController::kSolverOff | CHeroRopePhysController::kWallContact |
                        CHeroRopePhysController::kBlocked);
        body.referenceFacing = {0, 0, 1, 0};
        body.limbReach = 0.45f;
        body.probeReach = 0.8f;
        body.frameTime = kWallDt;
        link_.attached = &particle_;
        link_.target = {10, 1.5f, 0.2f, 1};
        rope_.link = &link_;
    }
    void TearDown() override {
        ClearBoxes();
        rope_.link = nullptr;
        rope_.physRope = nullptr;
        rope_.Shutdown();
        rope_.body.Detach();
        h_.Close();
    }
    // A fixed box of the half extents, its centre at `at`, turned about the axis by the angle.
    void Box(const Vec4& half, const Vec4& at, const Vec4& axis = {0, 1, 0, 0}, float angle = 0.0f) {
        kit::Shape* shape = kit::CreateBox({half.x, half.y, half.z, 0}, 0.0f);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        Mat44 m = Mat44FromAxisAngle(axis, angle);
        m.r[3] = at;
        info.transform = PhysToKit(m);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        world_->AddBody(body);
        boxes_.push_back(body);
    }
    void ClearBoxes() {
        for (kit::Body* body : boxes_) {
            world_->RemoveBody(body);
            body->RemoveReference();
        }
        boxes_.clear();
    }
    // A wall 1 m thick whose face toward the hero passes through (10, 1, z), turned about Y by the angle.
    void WallAt(float z, float degrees = 0.0f) {
        const float a = degrees * kPi / 180.0f;
        // The face's normal is -z turned by the angle; the box's centre lies 0.5 behind the face.
        const Vec4 normal{-std::sin(a), 0, -std::cos(a), 0};
        Box({2, 2, 0.5f, 0}, {10 - 0.5f * normal.x, 1, z - 0.5f * normal.z, 1}, {0, 1, 0, 0}, a);
    }

    RopeTestHero h_;
    kit::World* world_ = nullptr;
    VoskarEntity& hero_ = h_.hero;
    CCharacterPhysController& own_ = h_.own;
    CPhysRope& ropeEntity_ = h_.ropeEntity;
    CHeroRope rope_;
    CRopeLink link_;
    CRopeParticle particle_;
    std::vector<kit::Body*> boxes_;
};

TEST_F(HeroRopeWallTest, AWallAtTheReachGivesNoClosingVelocityAndItsContact) {
    WallAt(0.45f);
    CHeroRopePhysController& body = rope_.body;
    body.SolveWallContact(false);
    EXPECT_EQ(body.blockReasons, 0u);
    Vec4 point, normal;
    ASSERT_TRUE(body.GetWallContact(&point, &normal));
    EXPECT_NEAR(normal.z, -1.0f, 1e-3f);
    EXPECT_NEAR(point.z, 0.45f, 0.01f);
    ASSERT_TRUE(body.flags & CHeroRopePhysController::kPendingLinear);
    EXPECT_NEAR(body.pendingLinearVelocity.z, 0.0f, 0.05f);
    EXPECT_FALSE(body.flags & CHeroRopePhysController::kBlocked);
}

TEST_F(HeroRopeWallTest, TheClosingSpeedTowardAWallIsLimitedToTwo) {
    struct Case {
        float wallZ, speed;
    } cases[] = {{0.45f + 0.04f, 2.0f}, {0.45f + 0.02f, 1.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wallZ);
        Place();
        WallAt(c.wallZ);
        rope_.body.SolveWallContact(false);
        ASSERT_TRUE(rope_.body.flags & CHeroRopePhysController::kPendingLinear);
        EXPECT_NEAR(rope_.body.pendingLinearVelocity.z, c.speed, 0.06f);
    }
}

TEST_F(HeroRopeWallTest, AWallTooDeepInsideTheReachPushesTheBodyBackAndKeepsTheForwardPart) {
    CHeroRopePhysController& body = rope_.body;
    body.limbReach = 0.9f;
    link_.target = {10, 1.5f, 0.0f, 1};
    WallAt(0.3f);
    body.SetPendingLinearVelocity({1.0f, 0.5f, 0.25f, 0});
    body.SolveWallContact(false);
    EXPECT_TRUE(body.blockReasons & CHeroRopePhysController::kWallTooClose);
    EXPECT_TRUE(body.flags & CHeroRopePhysController::kBlocked);
    // Back so that the probe point (the wall at 0.3) lies the reach in front, plus the pending forward part.
    EXPECT_NEAR(body.pendingLinearVelocity.z, (0.3f - 0.9f) / kWallDt + 0.25f, 0.5f);
    EXPECT_EQ(body.pendingLinearVelocity.x, 0.0f);
    EXPECT_EQ(body.pendingLinearVelocity.y, 0.0f);
}

// One frame of 20 a second, stepped in two sub-steps as the physics manager steps it: the velocity the
// solver gives the body holds through both, so it is the depth over the whole frame and the body ends the
// frame where its limbs reach the wall. (Taken over one sub-step it carried the body twice the depth: a
// hero caught by a wall was thrown off it.)
TEST_F(HeroRopeWallTest, TheSolversVelocityCarriesTheBodyItsDepthOverTheWholeFrame) {
    struct Case {
        float face;  // the wall's face; the limbs reach 0.45 in front of the body
    } cases[] = {{0.3f}, {0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        Place();
        // Every limb at the hero's place, 0.4 in front of the body's centre: the reach is 0.45.
        hero_.SetPosition({10, 1, 0.4f, 1}, false);
        WallAt(c.face);
        CHeroRopePhysController& body = rope_.body;
        body.flags |= CHeroRopePhysController::kStepArmed;
        oxPhysStepInfo step;
        step.stepTime = 0.025f;
        for (const uint32_t extra : {1u, 0u}) {
            body.Update(0, step, extra);
            world_->Step(step.stepTime);
            body.Update(2, step, extra);
        }
        EXPECT_NEAR(body.limbReach, 0.45f, 1e-4f);
        EXPECT_NEAR(body.frameTime, 0.05f, 1e-6f);
        Vec4 p;
        body.GetPosition(p);
        EXPECT_NEAR(p.z, c.face - 0.45f, 0.01f);
    }
    hero_.SetPosition({0, 0, 0, 1}, false);
}

// The held link's own frame, which the rope turns the body to while the link restricts its rotation,
// follows the facing the rope moves give at 30 degrees a second.
TEST_F(HeroRopeWallTest, TheHeldLinksFrameTurnsToTheFacingAtThirtyDegreesASecond) {
    CHeroRopePhysController& body = rope_.body;
    link_.bodyRotation = kMat44Identity;
    const Vec4 up{0, 1, 0, 0}, right{1, 0, 0, 0};
    body.heldLinkFrame = Mat44FromAxesAndPosition(Vec3Cross(up, right), up, right, {0, 0, 0, 1});
    oxPhysStepInfo step;
    step.stepTime = 0.05f;
    body.Update(0, step, 0);
    const float turned = std::atan2(link_.bodyRotation.r[2].x, link_.bodyRotation.r[2].z);
    EXPECT_NEAR(turned, 30.0f * kPi / 180.0f * 0.05f, 1e-3f);
    EXPECT_NEAR(link_.bodyRotation.r[1].y, 1.0f, 1e-5f);
}

TEST_F(HeroRopeWallTest, OnlyWallsFacingTheHeroWithinFortyFiveDegreesCount) {
    struct Case {
        float degrees;
        bool used;
    } cases[] = {{40.0f, true}, {50.0f, false}, {0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        Place();
        WallAt(0.45f, c.degrees);
        rope_.body.SolveWallContact(false);
        Vec4 normal;
        EXPECT_EQ(rope_.body.GetWallContact(nullptr, &normal), c.used);
        if (c.used) {
            EXPECT_NEAR(normal.z, -std::cos(c.degrees * kPi / 180.0f), 0.02f);
        }
    }
}

TEST_F(HeroRopeWallTest, AFloorIsNeverAWall) {
    // A 45-degree slope rising in front of him (its normal 45 degrees up, toward him).
    Box({2, 0.5f, 2, 0}, {10, 1.0f, 1.6f, 1}, {1, 0, 0, 0}, -kPi / 4.0f);
    rope_.body.SolveWallContact(false);
    EXPECT_FALSE(rope_.body.GetWallContact(nullptr, nullptr));
}

TEST_F(HeroRopeWallTest, TheReducedFormRecordsNoContact) {
    WallAt(0.45f);
    rope_.body.flags |= CHeroRopePhysController::kSolverOff | CHeroRopePhysController::kWallContact;
    rope_.body.SolveWallContact(false);
    EXPECT_FALSE(rope_.body.GetWallContact(nullptr, nullptr));
}

TEST_F(HeroRopeWallTest, WithoutAHeldLinkNothingChanges) {
    WallAt(0.45f);
    rope_.link = nullptr;
    rope_.body.flags |= CHeroRopePhysController::kBlocked;
    rope_.body.SolveWallContact(false);
    EXPECT_TRUE(rope_.body.flags & CHeroRopePhysController::kBlocked);
    EXPECT_FALSE(rope_.body.flags & CHeroRopePhysController::kPendingLinear);
}

TEST_F(HeroRopeWallTest, TheReadOnlyFormNeverWritesThePendingVelocity) {
    WallAt(0.49f);
    rope_.body.SolveWallContact(true);
    EXPECT_FALSE(rope_.body.flags & CHeroRopePhysController::kPendingLinear);
    EXPECT_TRUE(rope_.body.GetWallContact(nullptr, nullptr));
}

TEST(HeroRopeWall, HitsBeyondTheBodysPlaneAndNormalsOfFloorsAreLeftOut) {
    const Vec4 at{0, 0, 0, 1}, x{1, 0, 0, 0};
    EXPECT_FALSE(CHeroRopePhysController::IsOffBodyPlane({0.2f, 0, 1, 1}, at, x));
    EXPECT_TRUE(CHeroRopePhysController::IsOffBodyPlane({0.21f, 0, 1, 1}, at, x));
    EXPECT_TRUE(CHeroRopePhysController::IsOffBodyPlane({-0.21f, 0, 1, 1}, at, x));
    EXPECT_TRUE(
        CHeroRopePhysController::IsWallNormal({0, std::sin(40.0f * kPi / 180.0f) - 1e-4f, -0.77f, 0}));
    EXPECT_FALSE(CHeroRopePhysController::IsWallNormal({0, 0.7f, -0.71f, 0}));
    EXPECT_FALSE(CHeroRopePhysController::IsWallNormal({0, -1, 0, 0}));
}

TEST_F(HeroRopeWallTest, AFloorBelowIsASlopeOfLessThanFiftyDegrees) {
    struct Case {
        float degrees;
        bool floor;
    } cases[] = {{30.0f, true}, {45.0f, false}, {0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        Place();
        Box({3, 0.5f, 3, 0}, {10, -2.0f, 0, 1}, {1, 0, 0, 0}, c.degrees * kPi / 180.0f);
        Vec4 plane{0, 0, 0, 0};
        EXPECT_EQ(rope_.body.FindFloorBelow({10, 1, 0, 1}, 4.0f, &plane), c.floor);
        if (c.floor) {
            EXPECT_NEAR(plane.y, std::cos(c.degrees * kPi / 180.0f), 0.02f);
        }
    }
}

TEST_F(HeroRopeWallTest, TheEdgeAroundTheBodyIsLookedForOnPlusXFirst) {
    struct Case {
        float platformMinX, platformMaxX;
        float normalX;
    } cases[] = {{-0.15f, 0.15f, 1.0f}, {-0.15f, 3.0f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platformMaxX);
        Place();
        // A post under the body: its top 0.1 below the body's capsule, its sides the edges.
        const float cx = 10 + 0.5f * (c.platformMinX + c.platformMaxX);
        const float hx = 0.5f * (c.platformMaxX - c.platformMinX);
        Box({hx, 1.5f, 3, 0}, {cx, -1.7f, 0, 1});
        Vec4 plane{0, 0, 0, 0};
        ASSERT_TRUE(rope_.body.FindEdgeAround({10, 1, 0, 1}, &plane));
        EXPECT_NEAR(plane.x, c.normalX, 0.02f);
    }
}

TEST_F(HeroRopeWallTest, AWallAheadIsFoundButNotASlopeOfFortyFiveDegrees) {
    WallAt(1.0f);
    EXPECT_TRUE(rope_.body.IsAgainstWall({10, 1, 0, 1}, {0, 0, 1, 0}, 2.0f));
    EXPECT_FALSE(rope_.body.IsAgainstWall({10, 1, 0, 1}, {0, 0, -1, 0}, 2.0f));
}

TEST_F(HeroRopeWallTest, AStepUpFindsOnlyASurfaceAboveTheBodysLowerPart) {
    // Up 0.8 and forward 0.6: the way back toward the body meets the top of a ledge ahead. A top at 0.9
    // lies above the body's centre less 0.3 (0.7); one at 0.5 does not.
    struct Case {
        float top, front;
        bool step;
    } cases[] = {{0.9f, 0.35f, true}, {0.5f, 0.15f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        Place();
        Box({2, 1.0f, 1.0f, 0}, {10, c.top - 1.0f, c.front + 1.0f, 1});
        Vec4 plane{0, 0, 0, 0};
        EXPECT_EQ(rope_.body.TestStep({0, 0.8f, 0.6f, 0}, {0, -1, 0, 0}, 0.01f, &plane), c.step);
        if (c.step) {
            EXPECT_NEAR(plane.y, 1.0f, 0.02f);
        }
    }
}

}  // namespace
