// The walking character's controller in a small kit world (a fixed floor box, a capsule of radius 0.3 and
// mass 80 with the default descriptor values): resting, falling under its gravity curve and landing, the
// slope ratios, the plane-set fit, the velocity-led moving curve and the steering helpers.
#include "game/physics/character/character_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/physics/character/plane_fit.h"
#include "game/postfx/moving_curve.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

class CharacterControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::WorldInfo info;
        info.gravity = {0, -9.8f, 0, 0};
        world_ = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world_);
        ASSERT_TRUE(g_MemoryLib.Init());
        contacts_.Create(256, sizeof(CCharacterContactNode));
        carriers_.Create(16, sizeof(CCharacterAttachNode));
        ASSERT_GT(contacts_.Capacity(), 0u);
        SetCharacterNodePools(&contacts_, &carriers_);
    }
    void TearDown() override {
        if (created_) {
            controller_.Detach();
        }
        for (kit::Body* body : bodies_) {
            world_->RemoveBody(body);
            body->RemoveReference();
        }
        oxPhysController::SetManagerWorld(nullptr);
        world_->RemoveReference();
        SetCharacterNodePools(nullptr, nullptr);
        contacts_.Destroy();
        carriers_.Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // A fixed box whose top lies at y = top, reaching to x = edge (a ledge beyond it).
    void Floor(float top, float edge = 50.0f) {
        kit::Shape* shape = kit::CreateBox({(edge + 50) / 2, 0.5f, 50, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.transform = kit::Transform::Translation((edge - 50) / 2, top - 0.5f, 0);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        world_->AddBody(body);
        bodies_.push_back(body);
    }
    // A fixed slab (half extents 2, 0.25, 1.5, convex radius 0.02) at (0, 0.7, 0), turned about z.
    void Slab(float degrees) {
        kit::Shape* shape = kit::CreateBox({2, 0.25f, 1.5f, 0}, 0.02f);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        const float a = degrees * 0.0174533f;
        info.transform = kit::Transform::Translation(0, 0.7f, 0);
        info.transform.rows[0] = {std::cos(a), std::sin(a), 0, 0};
        info.transform.rows[1] = {-std::sin(a), std::cos(a), 0, 0};
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        world_->AddBody(body);
        bodies_.push_back(body);
    }
    // A fixed block from x = x0 to x = 20 whose top lies at y = top, from the floor at 0 up.
    void Block(float x0, float top) {
        kit::Shape* shape = kit::CreateBox({(20 - x0) / 2, top / 2, 5, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.transform = kit::Transform::Translation((20 + x0) / 2, top / 2, 0);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        world_->AddBody(body);
        bodies_.push_back(body);
    }
    // The capsule from the feet (y) to 1.8 m above them.
    void Character(float x, float y, float z) {
        kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
        kit::Phantom* phantom = kit::Phantom::CreateShape(capsule, kit::Transform::Translation(x, y, z), 5);
        capsule->RemoveReference();
        phantom->SetProperty(kPhysPropertyController, 0);
        CCharacterCreateInfo info;
        info.transform = Mat44SetTranslation({x, y, z, 1});
        ASSERT_TRUE(controller_.CreateFromDescriptor(phantom, info));
        phantom->RemoveReference();
        controller_.AddToWorld(world_);
        created_ = true;
    }
    // Another character's controller, made at (x, 0.05, 0) but left out of the world.
    static void CreateOutOfWorld(CCharacterPhysController& c, float x) {
        kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
        kit::Phantom* phantom =
            kit::Phantom::CreateShape(capsule, kit::Transform::Translation(x, 0.05f, 0), 5);
        capsule->RemoveReference();
        phantom->SetProperty(kPhysPropertyController, 0);
        CCharacterCreateInfo info;
        info.transform = Mat44SetTranslation({x, 0.05f, 0, 1});
        ASSERT_TRUE(c.CreateFromDescriptor(phantom, info));
        phantom->RemoveReference();
    }
    // One sub-step with the three phases around the world step.
    void Step() {
        oxPhysStepInfo step;
        step.stepTime = kDt;
        controller_.Update(0, step, 0);
        world_->Step(kDt);
        controller_.Update(1, step, 0);
        controller_.Update(2, step, 0);
    }
    float FeetY() {
        Vec4 p;
        controller_.GetPosition(p);
        return p.y;
    }

    kit::World* world_ = nullptr;
    CFixedPool contacts_, carriers_;
    CCharacterPhysController controller_;
    bool created_ = false;
    std::vector<kit::Body*> bodies_;
};

TEST_F(CharacterControllerTest, AtRestEverySubStepHasGroundAStoppedCurveAndNoFallSpeed) {
    Floor(0);
    Character(0, 0.05f, 0);
    EXPECT_EQ(controller_.movementFlags, 0x2B1u);
    for (int i = 0; i < 10; ++i)
        Step();
    for (int i = 0; i < 60; ++i) {
        Step();
        ASSERT_FALSE(controller_.ground.Empty())
            << "sub-step " << i << " y " << FeetY() << " contacts "
            << controller_.ownedListener->ContactCount() << " probe " << controller_.GetProbeHitCount();
        ASSERT_FALSE(controller_.gravityCurve->IsRunning()) << "sub-step " << i;
        ASSERT_EQ(controller_.gravityVelocity.y, 0.0f) << "sub-step " << i;
    }
    EXPECT_NEAR(FeetY(), 0.05f, 0.02f);
}

TEST_F(CharacterControllerTest, AFallFollowsTheCurveClampedTo15AndStartsFromZeroAfterLanding) {
    Floor(-40);
    Character(0, 0, 0);
    // Curve (distance 5, duration 0, start 0, end 15): constant acceleration 22.5 until 15 is reached.
    float previous = 0;
    for (int i = 0; i < 120 && FeetY() > -30; ++i) {
        Step();
        const float vy = controller_.gravityVelocity.y;
        ASSERT_LE(vy, 0.0f);
        ASSERT_GE(vy, -15.0f);
        if (i == 0) {
            EXPECT_NEAR(vy, -22.5f * kDt / 2, 1e-4f);
        }
        if (i > 0 && previous > -15.0f + 1e-3f) {
            ASSERT_LT(vy, previous);
        }
        previous = vy;
    }
    EXPECT_NEAR(previous, -15.0f, 1e-4f);
    for (int i = 0; i < 180 && controller_.ground.Empty(); ++i)
        Step();
    ASSERT_FALSE(controller_.ground.Empty());
    // The sub-step after the landing stands with the curve stopped.
    Step();
    ASSERT_FALSE(controller_.ground.Empty());
    EXPECT_EQ(controller_.gravityVelocity.y, 0.0f);
    EXPECT_FALSE(controller_.gravityCurve->IsRunning());
    // Teleported up again: the fall starts from the curve's start velocity.
    controller_.Reset(Mat44SetTranslation({0, -20, 0, 1}));
    EXPECT_EQ(controller_.gravityVelocity.y, 0.0f);
    Step();
    EXPECT_NEAR(controller_.gravityVelocity.y, -22.5f * kDt / 2, 1e-4f);
}

TEST_F(CharacterControllerTest, TeleportClearsTheFallSpeed) {
    Floor(-40);
    Character(0, 0, 0);
    for (int i = 0; i < 20; ++i)
        Step();
    ASSERT_LT(controller_.gravityVelocity.y, -1.0f);
    controller_.Reset(Mat44SetTranslation({0, 5, 0, 1}));
    EXPECT_EQ(controller_.gravityVelocity.y, 0.0f);
    EXPECT_FALSE(controller_.gravityCurve->IsRunning());
    EXPECT_TRUE(controller_.ground.Empty());
}

TEST_F(CharacterControllerTest, SlopeRatiosScaleTheSpeedAlongTheGround) {
    Character(0, 10, 0);
    struct Case {
        Vec4 v;
        float factor;
    } cases[] = {
        {{0.8660254f, -0.5f, 0, 0}, 0.85f},  // into the ground: uphill
        {{0.8660254f, 0.5f, 0, 0}, 1.15f},   // away from it: downhill
        {{1, 0, 0, 0}, 1.0f},                // parallel
        {{0, -2, 1, 0}, 0.7f},               // |v . n| >= 1: the full ratio
        {{0, 2, 1, 0}, 1.3f},
    };
    for (const Case& c : cases) {
        controller_.ground.Clear();
        controller_.ground.Add({0, 1, 0, 0});
        Vec4 v = c.v;
        const float s = std::sqrt(Vec4Dot(v, v));
        controller_.MovementSolver(v, kDt);
        EXPECT_NEAR(std::sqrt(Vec4Dot(v, v)), s * c.factor, 1e-4f) << c.v.x << " " << c.v.y;
        EXPECT_NEAR(v.y, 0.0f, 1e-5f);  // along the ground
    }
}

TEST_F(CharacterControllerTest, ShapesOtherThanSphereOrCapsuleAreRefused) {
    kit::Shape* box = kit::CreateBox({0.3f, 0.9f, 0.3f, 0}, 0);
    kit::Phantom* phantom = kit::Phantom::CreateShape(box, kit::Transform{}, 5);
    box->RemoveReference();
    CCharacterPhysController c;
    CCharacterCreateInfo info;
    EXPECT_FALSE(c.CreateFromDescriptor(phantom, info));
    phantom->RemoveReference();
}

// The carrier pool every character shares holds 16 nodes: a body attached takes one (twice as persistent it
// still counts once), and once all 16 are taken a rider gets none; a node given back serves the next one.
TEST_F(CharacterControllerTest, AttachedBodiesTakeTheSharedCarrierNodes) {
    Floor(0);
    Character(0, 0.05f, 0);
    CCharacterPhysController rider;
    CreateOutOfWorld(rider, 3);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(controller_.AttachBody(&rider, 1, true));
    ASSERT_TRUE(controller_.AttachBody(&rider, 1, true));
    EXPECT_EQ(controller_.attachedCount, 1);
    EXPECT_EQ(controller_.persistentCount, 1);
    ASSERT_NE(controller_.FindAttachedBody(&rider, 1), nullptr);
    for (uint64_t name = 2; name <= 16; ++name)
        ASSERT_TRUE(controller_.AttachBody(&rider, name, false)) << name;
    EXPECT_EQ(controller_.attachedCount, 16);
    // The 17th: another character riding the first finds the pool empty.
    EXPECT_FALSE(rider.AttachBody(&controller_, 0, false));
    EXPECT_EQ(rider.attachedCount, 0);
    EXPECT_EQ(rider.FindAttachedBody(&controller_, 0), nullptr);
    ASSERT_TRUE(controller_.DetachBody(&rider, 16));
    EXPECT_TRUE(rider.AttachBody(&controller_, 0, false));
    EXPECT_EQ(rider.attachedCount, 1);
    rider.Detach();
}

// A carrier that says how much of the velocity it gave a rider the rider loses each step once off it.
class DampedCarrier : public CCharacterPhysController {
  public:
    float CarryDamping() const override { return 0.5f; }
};

// Riding a moving carrier, the character takes its velocity; once off it, that velocity decays by the
// carrier's damping each step instead of carrying the character on for good.
TEST_F(CharacterControllerTest, OffItsCarrierARiderLosesTheCarriersDampingShareEachStep) {
    Floor(0);
    Character(0, 0.05f, 0);
    DampedCarrier carrier;
    CreateOutOfWorld(carrier, 3);
    if (HasFatalFailure()) return;

    oxPhysStepInfo step;
    step.stepTime = kDt;
    ASSERT_TRUE(controller_.AttachBody(&carrier, 1, false));
    controller_.CarryPass(step);
    EXPECT_FLOAT_EQ(controller_.platformDamping, 0.5f);
    // The velocity the ride gave it (a character carrier has no body of its own to follow here).
    const float riding = 2.0f;
    controller_.platformVelocity = {riding, 0, 0, 0};
    ASSERT_TRUE(controller_.DetachBody(&carrier, 1));
    controller_.CarryPass(step);
    EXPECT_FLOAT_EQ(controller_.platformVelocity.x, riding * 0.5f);
    controller_.CarryPass(step);
    EXPECT_FLOAT_EQ(controller_.platformVelocity.x, riding * 0.25f);
    carrier.Detach();
}

// The construction record takes every value of the character descriptor.
TEST(CharacterCreateInfoTest, TakesTheDescriptorsValues) {
    CPhysCharacterDesc desc;
    desc.mass = 61;
    desc.maxClimbSlope = 40;
    desc.ratioVelocityOnGroundUp = 0.6f;
    desc.ratioVelocityOnGroundDown = 1.4f;
    desc.gravityTotalDistanceOfTheMoving = 7;
    desc.gravityTotalDurationOfTheMoving = 2;
    desc.gravityVelocityAtStart = 1;
    desc.gravityVelocityAtEnd = 12;
    desc.pureDynPushedWithKeepDistance = 1;
    const CCharacterCreateInfo info = CharacterCreateInfoFromDesc(desc);
    EXPECT_EQ(info.characterMass, 61.0f);
    EXPECT_EQ(info.maxClimbSlope, 40.0f);
    EXPECT_EQ(info.uphillRatio, 0.6f);
    EXPECT_EQ(info.downhillRatio, 1.4f);
    EXPECT_EQ(info.gravityDistance, 7.0f);
    EXPECT_EQ(info.gravityDuration, 2.0f);
    EXPECT_EQ(info.gravityStartVelocity, 1.0f);
    EXPECT_EQ(info.gravityEndVelocity, 12.0f);
    EXPECT_EQ(info.pushFromProbe, 1);
    EXPECT_EQ(info.wantIgnoreList, 0);
    EXPECT_EQ(info.dynamicFriction, 1.0f);  // the controller's own frictions stay
}

TEST(CharacterPushTest, MassFactor) {
    struct Case {
        float mass;
        bool half;
        float k;
    } cases[] = {{10, false, 1},    {57.5f, false, 0.5f}, {100, false, 0},
                 {100, true, 0.5f}, {15, false, 1},       {57.5f, true, 0.75f}};
    for (const Case& c : cases)
        EXPECT_NEAR(PushMassFactor(c.mass, c.half), c.k, 1e-6f) << c.mass << " " << c.half;
}

TEST(FitPlaneSetDirectionTest, ShortestDisplacementThatClearsEveryPlane) {
    struct Case {
        Vec4 records[3];
        int count;
        Vec4 expected;
    } cases[] = {
        {{{1, 0, 0, 0.2f}}, 1, {1, 0, 0, 0.2f}},
        {{{1, 0, 0, 0.1f}, {0, 0, 1, 0.1f}}, 2, {0.70710677f, 0, 0.70710677f, 0.14142136f}},
        // A record whose margin is already met adds nothing.
        {{{1, 0, 0, 0.3f}, {0, 0, 1, -0.5f}}, 2, {1, 0, 0, 0.3f}},
        {{{1, 0, 0, 0}, {0, 0, 1, -0.1f}}, 2, {0, 0, 0, 0}},
        {{}, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Vec4 out;
        FitPlaneSetDirection(c.records, c.count, out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-4f);
        EXPECT_NEAR(out.w, c.expected.w, 1e-4f);
    }
}

TEST(VelocityLedMovingTest, Profiles) {
    // D = 10, T = 2, Vs = Ve = 5: no jerk, no acceleration; over after 2 s.
    CVelocityLedMoving steady;
    steady.Set(10, 2, 5, 5);
    steady.Start();
    float v = 0;
    bool over = false;
    int steps = 0;
    while (!over && steps < 1000) {
        over = steady.Advance(0.1f, v);
        ++steps;
        EXPECT_NEAR(v, 5.0f, 1e-3f);
    }
    EXPECT_EQ(steps, 20);
    // D = 0, T = 0: the first advance reports the end velocity and the end.
    CVelocityLedMoving none;
    none.Set(0, 0, 3, 7);
    none.Start();
    EXPECT_TRUE(none.IsFinished());
    EXPECT_TRUE(none.Advance(0.1f, v));
    EXPECT_EQ(v, 7.0f);
    // The character's gravity: (5, 0, 0, 15) accelerates at 22.5 and holds 15 from 2/3 s on.
    CVelocityLedMoving gravity;
    gravity.Set(5, 0, 0, 15);
    gravity.Start();
    gravity.Advance(0.5f, v);
    EXPECT_NEAR(v, 22.5f * 0.25f, 1e-4f);
    EXPECT_FALSE(gravity.Advance(0.1f, v));
    EXPECT_TRUE(gravity.Advance(0.1f, v));  // reaches the end time within this step
    EXPECT_FALSE(gravity.IsFinished());
    EXPECT_TRUE(gravity.Advance(0.1f, v));
    EXPECT_EQ(v, 15.0f);
    EXPECT_TRUE(gravity.IsFinished());
}

TEST_F(CharacterControllerTest, SteeringHelpers) {
    Floor(0);
    Character(0, 0.05f, 0);
    Vec4 p;
    controller_.GetPosition(p);
    // Straight above: arrived (the vertical offset is ignored).
    EXPECT_TRUE(PhysControllerMoveTowards(controller_, {p.x, p.y + 3, p.z, 1}, 2, kDt, 0.1f));
    EXPECT_FALSE(PhysControllerMoveTowards(controller_, {p.x + 5, p.y, p.z, 1}, 2, kDt, 0.1f));
    EXPECT_NEAR(controller_.requestedVelocity.x, 2.0f, 1e-5f);
    // Opposite to the heading: a turn at the full speed.
    EXPECT_FALSE(PhysControllerTurnTowards(controller_, {0, 0, -1, 0}, 3, kDt, 0.01f));
    EXPECT_NEAR(std::fabs(controller_.requestedAngularVelocity.y), 3.0f, 1e-5f);
    EXPECT_TRUE(PhysControllerTurnTowards(controller_, {0, 0, 1, 0}, 3, kDt, 0.01f));
}

// Asked to walk on flat ground, a standing character walks at the speed it is given and stays on the ground:
// the snap-down keeps it at the proxy's keep distance rather than pressing it into the floor, whose friction
// would hold it still.
TEST_F(CharacterControllerTest, AStandingCharacterWalksAtTheSpeedItIsGiven) {
    Floor(0);
    Character(0, 0.05f, 0);
    for (int i = 0; i < 10; ++i)
        Step();
    controller_.SetLinearVelocity({1, 0, 0.5f, 0});
    Vec4 start;
    controller_.GetPosition(start);
    for (int i = 0; i < 60; ++i) {
        Step();
        ASSERT_FALSE(controller_.ground.Empty()) << "sub-step " << i;
    }
    Vec4 end;
    controller_.GetPosition(end);
    EXPECT_NEAR(end.x - start.x, 1.0f, 0.02f);
    EXPECT_NEAR(end.z - start.z, 0.5f, 0.02f);
    EXPECT_NEAR(end.y, 0.05f, 0.01f);
}

// A character dropped on a slab stands on it while the slope is within its 50 degrees, at the proxy's keep
// distance (0.05 m) from the face along its normal, with the slab's normal as its ground; on a steeper face
// it slides off onto the floor below.
TEST_F(CharacterControllerTest, SlopesWithinTheLimitHoldAndSteeperOnesSlide) {
    for (const float degrees : {0.0f, 30.0f, 45.0f, 55.0f, 60.0f}) {
        TearDown();
        bodies_.clear();
        created_ = false;
        SetUp();
        Floor(-3);
        Slab(degrees);
        Character(0, 2, 0);
        for (int i = 0; i < 300; ++i)
            Step();
        Vec4 p;
        controller_.GetPosition(p);
        const float a = degrees * 0.0174533f;
        if (degrees < 50) {
            // The face through the slab's top, 0.27 m from its centre along its normal, under x = 0; the
            // capsule's lowest sphere rests 0.35 m from it along the normal.
            const float face = 0.7f + 0.27f / std::cos(a);
            const float feet = face + (0.35f - 0.3f * std::cos(a)) / std::cos(a);
            EXPECT_NEAR(p.y, feet, 0.01f) << degrees;
            EXPECT_NEAR(p.x, 0.0f, 0.02f) << degrees;
            ASSERT_FALSE(controller_.ground.Empty()) << degrees;
            EXPECT_NEAR(controller_.ground.normal.y, std::cos(a), 1e-3f) << degrees;
        } else {
            EXPECT_NEAR(p.y, -2.95f, 0.01f) << degrees;
            EXPECT_LT(p.x, -1.0f) << degrees;
        }
        EXPECT_EQ(controller_.gravityVelocity.y, 0.0f) << degrees;
    }
}

// Snap-down: a character held above its rest height is pulled down, within one sub-step, by the gap left
// between its probe's reach and its keep distance (g = 0.1 - e - keepDistance, v.y = -g / dt); at rest,
// 0.05 m above the floor, nothing is left and the snap adds nothing. Without the keep distance, g = 0.1 - e
// would press a resting character 0.05 m into its keep distance every sub-step, and the floor's friction
// would hold it.
TEST_F(CharacterControllerTest, SnapDownPullsTheGapLeftAboveTheKeepDistance) {
    Floor(0);
    Character(0, 0.05f, 0);
    for (int i = 0; i < 10; ++i)
        Step();
    ASSERT_NEAR(FeetY(), 0.05f, 0.002f);
    for (const float raised : {0.0f, 0.02f, 0.04f}) {
        controller_.Reset(Mat44SetTranslation({0, 0.05f + raised, 0, 1}));
        controller_.RunProbe(kDt);
        Vec4 v{0, 0, 0, 0};
        controller_.MovementSolver(v, kDt);
        EXPECT_NEAR(v.y, -raised / kDt, 0.06f) << "raised " << raised;
    }
}

// The edge rule: a character moving at 1 m/s toward the edge of a 0.25 m ledge that its foot sphere
// (radius 0.3, centre 0.35 m up) reaches is stepped up in one sub-step: v.y = (sqrt(r^2 - h^2) + dy) / dt for
// the edge's offset (h across, dy up) from the next foot centre, which puts the sphere on the edge.
TEST_F(CharacterControllerTest, TheEdgeRuleStepsOntoAQuarterMetreLedgeItsFootSphereReaches) {
    Floor(0);
    Block(0.6f, 0.25f);
    Character(0.33f, 0.05f, 0);
    controller_.SetLinearVelocity({1, 0, 0, 0});
    Step();
    const auto* proxy = static_cast<CCharacterPhysProxy*>(controller_.GetProxy());
    EXPECT_EQ(proxy->stepping, 1) << "the step was accepted";
    const float h = 0.6f - (0.33f + kDt), dy = 0.25f - 0.35f;
    const float raise = std::sqrt(0.09f - h * h) + dy;  // 0.061 m in this sub-step
    EXPECT_NEAR(FeetY() - 0.05f, raise, 0.01f);
}

// Falling against a wall without vertical progress counts as standing once more than 0.2 s have passed:
// sub-steps of 1/64 s reach 0.1875 s after 12 and 0.203 s after 13. Progress downward restarts the time.
TEST_F(CharacterControllerTest, StuckFallingAgainstAWallStandsAfterAFifthOfASecond) {
    Floor(-40);
    Character(0, 0, 0);
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 64.0f;
    for (const float verticalSpeed : {0.0f, -1.0f}) {
        int stoodAt = -1;
        controller_.wallTime = 0;
        for (int i = 1; i <= 30 && stoodAt < 0; ++i) {
            controller_.ground.Clear();
            controller_.wall.Clear();
            controller_.wall.Add({1, 0, 0, 0});
            controller_.gravityVelocity = {0, -3, 0, 0};
            controller_.GetProxy()->SetLinearVelocity(PhysToKit(Vec4{0, verticalSpeed, 0, 0}));
            controller_.Update(2, step, 0);
            if (!controller_.ground.Empty()) stoodAt = i;
        }
        if (verticalSpeed == 0.0f) {
            EXPECT_EQ(stoodAt, 13);
            EXPECT_GT(controller_.ground.normal.y, 0.99f) << "the up vector is the ground";
        } else {
            EXPECT_EQ(stoodAt, -1) << "sliding down the wall makes progress";
        }
    }
}

}  // namespace
