// The heavy carry "HHMH": the push-turn split, the slack rectangle, and, in a small kit world (a fixed
// floor, a 60-kg 1-m box 1.1 m before the hero, his capsule and the heavy carry's controller standing in for
// it), the carry step (the hero moved inside the slack while the box stays, the rise of a box without ground
// damped, the state, the hero's height kept, a lost grip), the hand events, the aligned frame the
// controller's box query sits on, and an inventory object's own link.
#include "game/hero/carry/hero_carry_heavy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/carry/carry_controller_h.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/physics/character/character_services.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"
#include "game/world/scene/position.h"
#include "tests/game/hero/carry/carry_test_world.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_carry_heavy {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kSpeed = 0.8f;
constexpr Vec4 kAhead{0, 0, 1, 0};

Vec4 At(float angle) {
    return {std::sin(angle), 0.0f, std::cos(angle), 0.0f};
}

// How far inside the slack rectangle's nearest edge the offset lies.
float InsideMargin(const CHeroCarryHeavyBehavior& b) {
    return std::min({CHeroCarryHeavyBehavior::kSlackHalfWidth - b.offset.x,
                     CHeroCarryHeavyBehavior::kSlackHalfWidth + b.offset.x,
                     CHeroCarryHeavyBehavior::kSlackHalfDepth - b.offset.z,
                     CHeroCarryHeavyBehavior::kSlackHalfDepth + b.offset.z});
}

// ---- The push-turn split ---------------------------------------------------------------------------------

TEST(CarryPushTurnSplit, SectorsBandsAndSigns) {
    constexpr float s = kPi / 8.0f;
    constexpr float distance = 2.0f;
    constexpr float turn = kSpeed / distance;
    struct Case {
        const char* name;
        float theta, linear, angular;
    } cases[] = {
        {"ahead", 0.0f, kSpeed, 0.0f},
        {"pi/8 exactly: still a pure push", s, kSpeed, 0.0f},
        {"15 pi/8: a pure push", 15 * s, kSpeed, 0.0f},
        {"behind: pull", kPi, -kSpeed, 0.0f},
        {"7 pi/8: a pure pull", 7 * s, -kSpeed, 0.0f},
        {"9 pi/8: a pure pull", 9 * s, -kSpeed, 0.0f},
        {"one side: turn, negated", kPi / 2, 0.0f, -turn},
        {"3 pi/8 exactly: a pure turn", 3 * s, 0.0f, -turn},
        {"5 pi/8: a pure turn", 5 * s, 0.0f, -turn},
        {"the other side: turn", 3 * kPi / 2, 0.0f, turn},
        {"11 pi/8: a pure turn", 11 * s, 0.0f, turn},
        {"13 pi/8: a pure turn", 13 * s, 0.0f, turn},
        {"pi/4, half way in the first band", kPi / 4, 0.5f * kSpeed, -0.5f * turn},
        {"3 pi/4, second band", 3 * kPi / 4, -0.5f * kSpeed, -0.5f * turn},
        {"5 pi/4, third band", 5 * kPi / 4, -0.5f * kSpeed, 0.5f * turn},
        {"7 pi/4, fourth band", 7 * kPi / 4, 0.5f * kSpeed, 0.5f * turn},
        {"a quarter into the first band", s + kPi / 16, 0.75f * kSpeed, -0.25f * turn},
        {"a quarter into the second band", kPi / 2 + s + kPi / 16, -0.25f * kSpeed, -0.75f * turn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float linear = 9.0f, angular = 9.0f;
        CarryPushTurnSplit(c.theta, kSpeed, distance, linear, angular);
        EXPECT_NEAR(linear, c.linear, 1e-5f);
        EXPECT_NEAR(angular, c.angular, 1e-5f);
    }
    // A body at the hero's own place turns him not at all rather than endlessly.
    float linear = 0.0f, angular = 9.0f;
    CarryPushTurnSplit(kPi / 2, kSpeed, 0.0f, linear, angular);
    EXPECT_EQ(angular, 0.0f);
}

// The angle is measured from the push axis (the link frame's third row), signed by the side of the input.
TEST(CarryPushTurnSplit, TheInputIsMeasuredFromThePushAxisOnItsSide) {
    CPureDynHandlingHandler handler;
    handler.moving.linVelocityFwd = kSpeed;
    CHeroCarryHeavyBehavior heavy;
    heavy.handling = &handler;
    const float r = 1.6f;
    struct Case {
        const char* name;
        float axis, input;  // angles from +z towards +x
        float linear, angular;
    } cases[] = {
        {"along the axis", 0.0f, 0.0f, kSpeed, 0.0f},
        {"against it", 0.0f, kPi, -kSpeed, 0.0f},
        {"towards +x", 0.0f, kPi / 2, 0.0f, -kSpeed / r},
        {"towards -x", 0.0f, -kPi / 2, 0.0f, kSpeed / r},
        {"a turned axis, along it", 0.7f, 0.7f, kSpeed, 0.0f},
        {"a turned axis, against it", 0.7f, 0.7f + kPi, -kSpeed, 0.0f},
        {"a turned axis, to its +x side", 0.7f, 0.7f + kPi / 2, 0.0f, -kSpeed / r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heavy.linkFrame = Mat44RotationY(c.axis);
        float linear = 9.0f, angular = 9.0f;
        heavy.SplitPushTurn(At(c.input), r, linear, angular);
        EXPECT_NEAR(linear, c.linear, 1e-4f);
        EXPECT_NEAR(angular, c.angular, 1e-4f);
    }
    // No direction at all measures as straight ahead, not as an undefined angle.
    heavy.linkFrame = Mat44RotationY(0.7f);
    float linear = 9.0f, angular = 9.0f;
    heavy.SplitPushTurn(Vec4{0, 0, 0, 0}, r, linear, angular);
    EXPECT_FLOAT_EQ(linear, kSpeed);
    EXPECT_FLOAT_EQ(angular, 0.0f);
    // Nor does a link frame without a push axis.
    heavy.linkFrame = kMat44Identity;
    heavy.linkFrame.r[2] = {0, 0, 0, 0};
    linear = angular = 9.0f;
    heavy.SplitPushTurn(At(kPi / 2), r, linear, angular);
    EXPECT_FLOAT_EQ(linear, kSpeed);
    EXPECT_FLOAT_EQ(angular, 0.0f);
}

// ---- The slack rectangle ---------------------------------------------------------------------------------

class SlackTest : public ::testing::Test {
  protected:
    SlackTest() {
        handler.moving.linVelocityFwd = kSpeed;
        heavy.handling = &handler;
        // The link without a body still sets the rectangle.
        CCarryHandEvent link;
        heavy.OnHandObjectEvent(0, &link);
    }
    CPureDynHandlingHandler handler;
    CHeroCarryHeavyBehavior heavy;
};

TEST_F(SlackTest, TheRectangleIs024WideAnd02DeepCornersClockwise) {
    const float corners[4][2] = {{-0.12f, 0.1f}, {0.12f, 0.1f}, {0.12f, -0.1f}, {-0.12f, -0.1f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(heavy.slackRect[i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(heavy.slackRect[i].z, corners[i][1]) << i;
    }
}

// Straight ahead, back or to the side at 0.04 a step: the hero shifts first (share 0), the step that meets
// the edge passes on what is left of it, and once against the edge the whole input pushes.
TEST_F(SlackTest, TheInputShiftsTheHeroUntilAnEdgeThenPushes) {
    constexpr float dt = 0.05f;  // 0.04 of a move a step
    struct Case {
        const char* name;
        Vec4 direction;
        float shares[4];
        float x, z;  // the offset after the four steps
    } cases[] = {
        {"ahead", kAhead, {0.0f, 0.0f, 0.5f, 1.0f}, 0.0f, 0.099f},
        {"back", {0, 0, -1, 0}, {0.0f, 0.0f, 0.5f, 1.0f}, 0.0f, -0.099f},
        // 0.12 is reached exactly at the end of the third step: nothing is left to pass on.
        {"to the side", {1, 0, 0, 0}, {0.0f, 0.0f, 0.0f, 1.0f}, 0.119f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heavy.offset = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(heavy.MoveWithinSlack(c.direction, dt, 1.0f), c.shares[i], 1e-4f) << "step " << i;
        EXPECT_NEAR(heavy.offset.x, c.x, 1e-5f);
        EXPECT_NEAR(heavy.offset.z, c.z, 1e-5f);
    }
    // The share scales with the strength.
    heavy.offset = {0, 0, 0.099f, 0};
    EXPECT_NEAR(heavy.MoveWithinSlack(kAhead, dt, 0.5f), 0.5f, 1e-5f);
}

// Against an edge, an input at 45 degrees slides the hero along it by its part along the edge and pushes
// with the rest; into a corner it stops at the corner and pushes with what the corner leaves.
TEST_F(SlackTest, AgainstAnEdgeTheHeroSlidesAlongItAndAtACornerStops) {
    constexpr float dt = 0.05f;
    const Vec4 diagonal = At(kPi / 4);
    const float along = 0.04f * std::sqrt(0.5f);
    heavy.offset = {0, 0, 0.099f, 0};
    EXPECT_NEAR(heavy.MoveWithinSlack(diagonal, dt, 1.0f), 1.0f - std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(heavy.offset.x, along, 1e-5f);
    EXPECT_NEAR(heavy.offset.z, 0.099f, 1e-6f);
    // Near the corner: the move meets the upper edge 0.001 / along of the way, at the corner.
    heavy.offset = {0.119f, 0, 0.099f, 0};
    EXPECT_NEAR(heavy.MoveWithinSlack(diagonal, dt, 1.0f), 1.0f - 0.001f / along, 1e-3f);
    EXPECT_NEAR(heavy.offset.x, 0.119f, 1e-6f);
    EXPECT_NEAR(heavy.offset.z, 0.099f, 1e-6f);
}

// Whatever the input, the offset ends every step at least 0.001 inside every edge and the share lies
// between 0 and the strength.
TEST_F(SlackTest, AfterEveryStepTheOffsetIsInsideEveryEdge) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(0.0f, 2.0f * kPi), strength(0.0f, 1.0f), dt(0.0f, 0.2f);
    for (int i = 0; i < 2000; ++i) {
        const float s = strength(random);
        const float share = heavy.MoveWithinSlack(At(angle(random)), dt(random), s);
        ASSERT_GE(InsideMargin(heavy), CHeroCarryHeavyBehavior::kSlackInset - 1e-6f) << "step " << i;
        ASSERT_GE(share, -1e-6f) << "step " << i;
        ASSERT_LE(share, s + 1e-6f) << "step " << i;
        ASSERT_EQ(heavy.offset.y, 0.0f);
    }
}

// ---- The carry step in a kit world -----------------------------------------------------------------------

// The hand that holds the body, as the carry sees it.
class RecordingHand : public ICarryHandLink {
  public:
    bool PlaceHero(float dt, uint32_t k) override {
        (void)k;
        ++placed;
        lastDt = dt;
        return true;
    }
    void RaiseStateFlags(uint32_t bits) override { flags |= bits; }
    int placed = 0;
    float lastDt = -1.0f;
    uint32_t flags = 0;
};

// A hand behaviour of the two-sided heavy class.
CBehaviorClassDesc g_TwoSidedDesc = {.code = MakeClassCode("HLHK")};
class TwoSidedHand : public CBehavior, public ICarryHandLink {
  public:
    TwoSidedHand() { classDesc = &g_TwoSidedDesc; }
    bool PlaceHero(float, uint32_t) override { return true; }
};

class HeavyCarryTest : public ObjectModelTest {
  protected:
    void SetUp() override {
        world_ = physics_.Open(-9.8f);
        frameTime = kDt;
        Fixed(kit::CreateBox({50, 0.5f, 50, 0}, 0), {0, -0.5f, 0, 1});
        box_ = Box({0, 0.5f, 1.1f, 1});
        box_->ownerEntity = &crate_;
        crate_.body = box_;
        crate_.name = "Box";
        MakeHero();
        method_.overloadedType = 9;
        handler_.moving.linVelocityFwd = kSpeed;
        heavy_.classDesc = &CHeroCarryHeavyBehavior::s_ClassDesc;
        heavy_.owner = &hero_;
        heavy_.controller = &carry_;
        heavy_.handling = &handler_;
        heavy_.moveAllowed = 1;
        heavy_.stepEnabled = 1;
        heavy_.carried.Assign(&crate_);
        carry_.SetCarryTarget(&crate_, &method_);
        hero_.runningBehavior = &heavy_;
        carry_.TakeOver();
        ASSERT_TRUE(carry_.IsActive());
    }
    void TearDown() override {
        CCarryHandEvent unlink;
        heavy_.OnHandObjectEvent(1, &unlink);
        heavy_.handBehavior = nullptr;
        hero_.runningBehavior = nullptr;
        carry_.Detach();
        heavy_.controller = nullptr;
        heavy_.owner = nullptr;
        heavy_.carried.Reset();
        own_.Detach();
        crate_.body = nullptr;
        physics_.Close();
    }
    kit::Body* Fixed(kit::Shape* shape, const Vec4& at) {
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.transform = kit::Transform::Translation(at.x, at.y, at.z);
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        physics_.Keep(body);
        return body;
    }
    // A 60-kg 1-m box at the point, driven by its own rigid-body controller.
    oxPhysControllerPureDyn* Box(const Vec4& at) {
        kit::Shape* shape = kit::CreateBox({0.5f, 0.5f, 0.5f, 0}, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = 60.0f;
        info.transform = kit::Transform::Translation(at.x, at.y, at.z);
        info.deactivator = kit::Deactivator::kNever;
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        return physics_.Drive(body);
    }
    // The hero's capsule at the origin facing +z, and the heavy carry's controller made from it.
    void MakeHero() {
        EXPECT_TRUE(CarryTestWorld::CreateHeroCapsule(own_));
        own_.AddToWorld(world_);
        own_.ownerEntity = &hero_;
        g_PhysicsManager.registry.RegisterObject(own_);
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.body = &own_;
        hero_.worldMatrix = Mat44SetTranslation({0, 0.05f, 0, 1});
        carry_.Activate();
        EXPECT_TRUE(carry_.CreateFromController(own_, CCharacterCreateInfo()));
        g_PhysicsManager.registry.RegisterObject(carry_);
        carry_.RemoveFromWorld(world_);
        carry_.managerFlags |= kPhysStateInactive;
    }
    void Link(ICarryHandLink* hand) {
        CCarryHandEvent link;
        link.pointer = hand;
        heavy_.OnHandObjectEvent(0, &link);
    }
    void Step(const Vec4& direction, float strength, float dt = kDt) {
        oxPhysStepInfo step;
        step.stepTime = dt;
        heavy_.CarryStep(step, 0, direction, strength);
    }
    kit::Body* BoxBody() const { return box_->rootBody; }
    Vec4 BoxAt() const { return PhysFromKit(BoxBody()->GetPosition(), 1); }
    // The box lifted clear of the probe's reach.
    void Lift() {
        BoxBody()->SetPosition({0, 5, 1.1f, 0});
        heavy_.gripListener.groundFound = 0;
    }

    kit::World* world_ = nullptr;
    CarryTestWorld physics_;
    oxPhysControllerPureDyn* box_ = nullptr;
    CEntity crate_;
    VoskarEntity hero_;
    CCharacterPhysController own_;
    CCarryPhysControllerH carry_;
    CHandlingMethod method_;
    CPureDynHandlingHandler handler_;
    CPositionAbsolute leftAt_;
    RecordingHand hand_;
    CHeroCarryHeavyBehavior heavy_;
};

// The link takes the box: the grip listener armed on it and told of its contacts, the hand constraints and
// the leash built (none in the world yet), the slack set, the link state reset, the hand linked; the unlink
// lets go of all of it.
TEST_F(HeavyCarryTest, TheLinkGripsTheBodyAndTheUnlinkLetsGo) {
    heavy_.offset = {0.05f, 0, 0.05f, 0};
    heavy_.linkPoint = {1, 2, 3, 1};
    heavy_.heroInLink = Mat44SetTranslation({4, 4, 4, 1});
    heavy_.gripListener.armed = 1;
    Link(&hand_);
    EXPECT_EQ(heavy_.handBehavior, &hand_);
    EXPECT_TRUE(box_->HasListener(&heavy_.gripListener));
    EXPECT_EQ(heavy_.gripListener.gripBody, BoxBody());
    EXPECT_EQ(heavy_.gripListener.armed, 0);
    EXPECT_EQ(heavy_.gripListener.gripCount, 2) << "one side: the hand linked so far is none";
    EXPECT_EQ(heavy_.gripListener.groundFound, 1);
    ASSERT_NE(heavy_.handConstraints.hand1, nullptr);
    ASSERT_NE(heavy_.handConstraints.hand2, nullptr);
    ASSERT_NE(heavy_.handConstraints.leash, nullptr);
    EXPECT_EQ(heavy_.handConstraints.hand1->GetWorld(), nullptr);
    EXPECT_EQ(heavy_.offset.x, 0.0f);
    EXPECT_EQ(heavy_.offset.z, 0.0f);
    EXPECT_EQ(heavy_.linkPoint.x, 0.0f);
    EXPECT_EQ(heavy_.linkPoint.w, 1.0f);
    EXPECT_EQ(heavy_.heroInLink.r[3].x, 0.0f);
    EXPECT_NEAR(heavy_.linkFrame.r[3].y, 0.05f, 1e-5f) << "the hero's physics transform";
    CCarryHandEvent unlink;
    EXPECT_FALSE(heavy_.OnHandObjectEvent(1, &unlink)) << "the base does not handle 1";
    EXPECT_FALSE(box_->HasListener(&heavy_.gripListener));
    EXPECT_EQ(heavy_.handConstraints.hand1, nullptr);
    EXPECT_EQ(heavy_.handConstraints.leash, nullptr);
}

// A link made while the two-sided heavy hand is the one linked so far grips the box on both sides.
TEST_F(HeavyCarryTest, AfterTheTwoSidedHandTheGripTakesBothSides) {
    TwoSidedHand twoSided;
    Link(&twoSided);
    EXPECT_EQ(heavy_.gripListener.gripCount, 2);
    Link(&hand_);
    EXPECT_EQ(heavy_.gripListener.gripCount, 4);
    Link(&hand_);
    EXPECT_EQ(heavy_.gripListener.gripCount, 2);
    EXPECT_TRUE(box_->HasListener(&heavy_.gripListener)) << "linked once, however often";
    box_->RemoveListener(&heavy_.gripListener);
    EXPECT_FALSE(box_->HasListener(&heavy_.gripListener)) << "not listed twice";
    box_->AddListener(&heavy_.gripListener);
}

// Event 7 sets the leash wish and arms the grip listener, handled without the base; event 6 renews the grip
// only when it enables a disabled step, and always sets the step byte.
TEST_F(HeavyCarryTest, Events7ArmsTheGripAnd6RenewsItWhenItEnablesTheStep) {
    Link(&hand_);
    struct Case {
        uint8_t flag;
        uint8_t armed;
    } sevens[] = {{1, 1}, {1, 1}, {0, 0}};
    for (const Case& c : sevens) {
        CCarryHandEvent e;
        e.flag = c.flag;
        EXPECT_TRUE(heavy_.OnHandObjectEvent(7, &e));
        EXPECT_EQ(heavy_.leashUpdate, c.flag);
        EXPECT_EQ(heavy_.gripListener.armed, c.armed);
        EXPECT_TRUE(box_->IsInWorld(world_)) << "taken out and put back";
    }
    struct Six {
        const char* name;
        uint8_t stepEnabled, flag;
        bool renews;
    } sixes[] = {
        {"already enabled", 1, 1, false},
        {"disabled, kept so", 0, 0, false},
        {"disabled, enabled now", 0, 1, true},
    };
    for (const Six& c : sixes) {
        SCOPED_TRACE(c.name);
        heavy_.stepEnabled = c.stepEnabled;
        heavy_.holdTime = 0.7f;
        heavy_.gripListener.gripCount = 0;
        CCarryHandEvent e;
        e.flag = c.flag;
        EXPECT_TRUE(heavy_.OnHandObjectEvent(6, &e));
        EXPECT_EQ(heavy_.stepEnabled, c.flag);
        EXPECT_EQ(heavy_.holdTime, c.renews ? 0.0f : 0.7f);
        EXPECT_EQ(heavy_.gripListener.gripCount, c.renews ? 2 : 0);
        if (!c.renews) continue;
        // The world pivots are on the hands at once (t = 1): the hand bones at the hero's origin here.
        kit::Vector4 pivots[2];
        ASSERT_TRUE(
            heavy_.handConstraints.hand1->GetSchemeParameter(heavy_.handConstraints.pivotParam, pivots, 2));
        EXPECT_NEAR(pivots[1].x, 0.0f, 1e-5f);
        EXPECT_NEAR(pivots[1].y, 0.05f, 1e-5f);
        EXPECT_NEAR(pivots[1].z, 0.0f, 1e-5f);
    }
}

// An input that keeps the offset inside the slack moves the hero alone: no share, no wanted move of the
// body, the hero driven by the offset's change, the box still through the world's steps.
TEST_F(HeavyCarryTest, AnInputInsideTheSlackMovesOnlyTheHero) {
    Link(&hand_);
    const Vec4 start = BoxAt();
    for (int i = 0; i < 20; ++i) {
        Step(kAhead, 0.25f);
        ASSERT_LT(heavy_.offset.z, 0.099f) << "still inside at step " << i;
        EXPECT_NEAR(carry_.requestedVelocity.z, kSpeed * 0.25f, 1e-3f) << "the hero follows his offset";
        EXPECT_NEAR(carry_.requestedVelocity.x, 0.0f, 1e-4f);
        world_->Step(kDt);
    }
    const Vec4 now = BoxAt();
    EXPECT_NEAR(now.x, start.x, 1e-3f);
    EXPECT_NEAR(now.z, start.z, 1e-3f);
    EXPECT_NEAR(heavy_.linkFrame.r[2].z, 1.0f, 1e-5f) << "no share, no turn";
    EXPECT_EQ(heavy_.state, CHeroCarryBehavior::kPush);
    EXPECT_EQ(hand_.placed, 20);
    // Against the edge the whole input pushes: the hero is driven at the push speed.
    for (int i = 0; i < 10; ++i)
        Step(kAhead, 1.0f);
    EXPECT_NEAR(heavy_.offset.z, 0.099f, 1e-5f);
    EXPECT_NEAR(carry_.requestedVelocity.z, kSpeed, 1e-3f);
}

// The hero's carry bone, posed: bone 0, which every bone name falls back to without a skeleton.
class PosedAnim : public oxAnimComponent {
  public:
    PosedAnim() : oxAnimComponent(kSkeletonPose) {}
    void Init(const void*, oxGfxDisplayInstance*, uint32_t, oxAnimLayerRecord*) override {}
};

// While ground is under the grip the link frame is rebuilt at the grip centre, placed on the carry bone in
// the hero's frame; the hero sits in it by the opposite move; a turn at the side of the slack turns the link
// frame about its own place at the push speed over the distance from it.
TEST_F(HeavyCarryTest, TheLinkFrameSitsAtTheGripCentreOnTheCarryBone) {
    Mat44 bones[1] = {Mat44SetTranslation({0, 0.45f, 1.1f, 1})};
    PosedAnim pose;
    pose.pose = bones;
    pose.boneCount = 1;
    hero_.animation = &pose;
    Link(&hand_);
    Step(kAhead, 0.0f);
    ASSERT_EQ(heavy_.gripListener.groundFound, 1);
    // The grip centre: the far bottom edge of the box, in its frame.
    EXPECT_NEAR(heavy_.linkPoint.y, -0.5f, 0.05f);
    EXPECT_NEAR(heavy_.linkPoint.z, 0.5f, 0.05f);
    const Vec4 at{heavy_.linkPoint.x, 0.05f + 0.45f + heavy_.linkPoint.y, 1.1f + heavy_.linkPoint.z, 1};
    EXPECT_NEAR(heavy_.linkFrame.r[3].x, at.x, 1e-4f);
    EXPECT_NEAR(heavy_.linkFrame.r[3].y, at.y, 1e-4f);
    EXPECT_NEAR(heavy_.linkFrame.r[3].z, at.z, 1e-4f);
    EXPECT_NEAR(heavy_.heroInLink.r[3].z, -(at.z), 1e-4f);
    EXPECT_NEAR(heavy_.heroInLink.r[3].y, 0.05f - at.y, 1e-4f);
    // Against the right-hand edge, a push to the right turns the frame round the box.
    heavy_.offset = {CHeroCarryHeavyBehavior::kSlackHalfWidth - CHeroCarryHeavyBehavior::kSlackInset, 0, 0,
                     0};
    Step({1, 0, 0, 0}, 1.0f);
    const float r = std::sqrt(0.119f * 0.119f + (at.y - 0.05f) * (at.y - 0.05f) + at.z * at.z);
    const float turned = kDt * kSpeed / r;
    EXPECT_NEAR(std::asin(-heavy_.linkFrame.r[2].x), turned, 1e-3f) << "towards -x, the hero round to +x";
    EXPECT_NEAR(heavy_.linkFrame.r[3].z, at.z, 1e-4f) << "about its own place";
    // The hero turns with it, in the sense his proxy integrates by: towards -x is a negative rate about +y.
    EXPECT_NEAR(carry_.requestedAngularVelocity.y, -kSpeed / r, 1e-2f);
    hero_.animation = nullptr;
}

// With the hold's event (7) the leash is told where the grip meets the ground every step: its body-side
// pivot at the grip centre raised by 0.01, its world pivot at the ground point, its first direction the
// ground's normal.
TEST_F(HeavyCarryTest, WithTheHoldTheLeashFollowsTheGripCentreAndTheGround) {
    Link(&hand_);
    CCarryHandEvent hold;
    hold.flag = 1;
    heavy_.OnHandObjectEvent(7, &hold);
    Step(kAhead, 0.0f);
    CCarryHandConstraints& set = heavy_.handConstraints;
    ASSERT_EQ(set.leashActive, 1);
    EXPECT_EQ(set.leash->GetWorld(), world_);
    kit::Vector4 pivots[2];
    ASSERT_TRUE(set.leash->GetSchemeParameter(set.leashPivotParam, pivots, 2));
    EXPECT_NEAR(pivots[0].y, heavy_.gripListener.gripCentre.y + 0.01f, 1e-5f);
    EXPECT_NEAR(pivots[0].z, heavy_.gripListener.gripCentre.z, 1e-5f);
    EXPECT_NEAR(pivots[1].x, heavy_.gripListener.groundPoint.x, 1e-5f);
    EXPECT_NEAR(pivots[1].z, heavy_.gripListener.groundPoint.z, 1e-5f);
    kit::Vector4 normal;
    ASSERT_TRUE(set.leash->GetSchemeParameter(set.leashDirParam0, &normal, 1));
    EXPECT_NEAR(normal.y, 1.0f, 1e-4f);
    // The ground gone: the leash leaves the world.
    Lift();
    Step(kAhead, 0.0f);
    EXPECT_EQ(set.leashActive, 0);
    EXPECT_EQ(set.leash->GetWorld(), nullptr);
}

// Without ground under the grip the box's rise dies within the step (its upward speed times
// e^(-234.5 dt)); a fall is left alone, and with ground nothing is damped.
TEST_F(HeavyCarryTest, TheRiseOfABodyWithoutGroundIsDampedAndAFallIsNot) {
    Link(&hand_);
    struct Case {
        const char* name;
        bool lifted;
        float vy, after;
    } cases[] = {
        {"rising, no ground", true, 2.0f, 2.0f * std::exp(-234.5f * kDt)},
        {"falling, no ground", true, -2.0f, -2.0f},
        {"rising on the ground", false, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lifted) Lift();
        BoxBody()->SetLinearVelocity({0.5f, c.vy, 0, 0});
        Step(kAhead, 0.0f);
        EXPECT_EQ(heavy_.gripListener.groundFound, c.lifted ? 0 : 1);
        const kit::Vector4 v = BoxBody()->GetLinearVelocity();
        EXPECT_NEAR(v.y, c.after, 1e-4f);
        EXPECT_NEAR(v.x, 0.5f, 1e-5f) << "only the vertical speed";
        // Ground: the leash in, the damping raised; none: the leash out, the damping given back.
        EXPECT_EQ(heavy_.handConstraints.leashActive, c.lifted ? 0 : 1);
        EXPECT_EQ(BoxBody()->GetLinearDamping() >= CCarryPhysControllerH::kRaisedLinearDamping, !c.lifted);
        BoxBody()->SetPosition({0, 0.5f, 1.1f, 0});
    }
}

// Push while free to move and the strength is above 0.0001; idle otherwise.
TEST_F(HeavyCarryTest, TheStateIsPushAboveAStrengthOf00001) {
    Link(&hand_);
    struct Case {
        float strength;
        uint8_t moveAllowed;
        int32_t state;
    } cases[] = {
        {0.5f, 1, CHeroCarryBehavior::kPush},     {0.0001f, 1, CHeroCarryBehavior::kIdle},
        {0.00011f, 1, CHeroCarryBehavior::kPush}, {0.0f, 1, CHeroCarryBehavior::kIdle},
        {1.0f, 0, CHeroCarryBehavior::kIdle},
    };
    for (const Case& c : cases) {
        heavy_.moveAllowed = c.moveAllowed;
        carry_.requestedVelocity = {7, 7, 7, 0};
        Step(kAhead, c.strength);
        EXPECT_EQ(heavy_.state, c.state) << c.strength << " " << int(c.moveAllowed);
        // Not free to move, the hero's velocities are left as they are.
        EXPECT_EQ(carry_.requestedVelocity.x == 7.0f, c.moveAllowed == 0) << c.strength;
    }
    // A zero time step only relays to the hand.
    heavy_.moveAllowed = 1;
    const int placed = hand_.placed;
    Step(kAhead, 1.0f, 0.0f);
    EXPECT_EQ(heavy_.state, CHeroCarryBehavior::kIdle);
    EXPECT_EQ(hand_.placed, placed + 1);
    EXPECT_EQ(hand_.lastDt, 0.0f);
}

// The hero is driven onto his target in his frame; a target within 0.01 of his height is followed, one
// further keeps his height; no input and no move leaves him still.
TEST_F(HeavyCarryTest, ATargetWithin001OfTheHerosHeightIsFollowed) {
    Link(&hand_);
    Lift();  // no ground: the link frame is not rebuilt from the hero
    struct Case {
        float rise, strength, vy;
    } cases[] = {
        {0.005f, 0.01f, 0.005f / kDt},
        {-0.009f, 0.01f, -0.009f / kDt},
        {0.02f, 0.01f, 0.0f},
        {-0.5f, 0.01f, 0.0f},
    };
    Mat44 h;
    carry_.GetTransform(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rise);
        heavy_.offset = {0, 0, 0, 0};
        heavy_.heroInLink = kMat44Identity;
        heavy_.linkFrame = Mat44Mul(h, Mat44SetTranslation({0, c.rise, 0, 1}));
        Step(kAhead, c.strength);
        EXPECT_NEAR(carry_.requestedVelocity.y, c.vy, 1e-3f);
        EXPECT_NEAR(carry_.requestedVelocity.z, heavy_.offset.z / kDt, 1e-3f);
    }
    heavy_.linkFrame = Mat44Mul(h, Mat44SetTranslation({0, 0.005f, 0.3f, 1}));
    Step(kAhead, 0.0f);
    EXPECT_EQ(carry_.requestedVelocity.y, 0.0f);
    EXPECT_EQ(carry_.requestedVelocity.z, 0.0f);
    EXPECT_EQ(carry_.requestedAngularVelocity.y, 0.0f);
}

// At full strength a hand drifted more than 0.2 from its pivot loses the grip: the body stops and the hand
// hears of it (0x800); 0.15 keeps it, and below full strength nothing is lost.
TEST_F(HeavyCarryTest, AHandDriftedPast02AtFullStrengthLosesTheGrip) {
    struct Case {
        float drift;
        bool lost;
    } cases[] = {{0.15f, false}, {0.25f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drift);
        // The hands' world pivots stay where the link put them (no hold time yet); the body-side pivots
        // go onto the hand bones, here at the box's centre.
        leftAt_.fromRM.pos = {0, 0, -c.drift, 1};
        method_.leftHandPos.kind = 1;
        method_.leftHandPos.position = &leftAt_;
        hand_.flags = 0;
        Link(&hand_);
        heavy_.holdTime = 0.0f;
        Step(kAhead, 0.0f);  // the constraints join the world from 0
        EXPECT_EQ(hand_.flags, 0u) << "not at full strength";
        heavy_.handConstraints.strength1 = heavy_.handConstraints.strength2 = 0.8f;
        BoxBody()->SetLinearVelocity({1, 0, 0, 0});
        BoxBody()->SetAngularVelocity({0, 1, 0, 0});
        Step(kAhead, 0.0f);
        EXPECT_EQ(hand_.flags, c.lost ? kCarryHoldLostFlag : 0u);
        EXPECT_FLOAT_EQ(BoxBody()->GetLinearVelocity().x, c.lost ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(BoxBody()->GetAngularVelocity().y, c.lost ? 0.0f : 1.0f);
    }
    method_.leftHandPos.kind = 0;
    method_.leftHandPos.position = &CPositionNone::s_Instance;
}

// ---- The aligned frame
// -------------------------------------------------------------------------------------

// The box's axis nearest the hero's forward, laid flat, is turned onto it, about the box's place; without a
// handled object the frame is the identity.
TEST_F(HeavyCarryTest, TheAlignedFrameTurnsTheNearestAxisOntoTheHerosForward) {
    EXPECT_EQ(Mat44NearlyEqual(heavy_.GetAlignedCarryFrame(), kMat44Identity), 0) << "no action target";
    hero_.activeAction.SetTarget(&crate_);
    hero_.activeAction.handling = &method_;
    struct Case {
        const char* name;
        float yaw;
        int nearest;  // the row turned onto +z
    } cases[] = {
        {"square", 0.0f, 2},
        {"turned 30 degrees", 0.5236f, 2},
        {"turned 60 degrees: x is nearer", -1.0472f, 0},
        {"turned 120 degrees: z, though it points back", 2.0944f, 2},
        {"turned 180 degrees", 3.14159f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Transform t = PhysToKit(Mat44RotationY(c.yaw));
        t.rows[3] = {0.3f, 0.5f, 1.1f, 1};
        BoxBody()->SetTransform(t);
        const Mat44 aligned = heavy_.GetAlignedCarryFrame();
        EXPECT_NEAR(aligned.r[c.nearest].x, 0.0f, 1e-4f);
        EXPECT_NEAR(aligned.r[c.nearest].z, 1.0f, 1e-4f);
        EXPECT_NEAR(aligned.r[1].y, 1.0f, 1e-4f) << "upright";
        EXPECT_NEAR(aligned.r[3].x, 0.3f, 1e-5f) << "its place kept";
        EXPECT_NEAR(aligned.r[3].z, 1.1f, 1e-5f);
        Mat44 out;
        EXPECT_TRUE(heavy_.CarryAlignedFrame(out));
        EXPECT_EQ(Mat44NearlyEqual(out, aligned), 0);
    }
    // An object of no handled kind.
    CHandlingMethod none;
    hero_.activeAction.handling = &none;
    EXPECT_EQ(Mat44NearlyEqual(heavy_.GetAlignedCarryFrame(), kMat44Identity), 0);
    hero_.activeAction.handling = nullptr;
    hero_.activeAction.SetTarget(nullptr);
}

// The controller's box query sits on the aligned frame: a wall just past the box is a contact while the hero
// acts on the box, and not without a target (the box query at the origin).
TEST_F(HeavyCarryTest, TheControllersBoxQuerySitsOnTheAlignedFrame) {
    kit::Body* wall = Fixed(kit::CreateBox({2, 1, 0.1f, 0}, 0), {0, 1, 1.7f, 1});
    auto found = [&] {
        CCarryContactFilter filter;
        carry_.PrepareFilter(filter, &heavy_);
        carry_.CollectContacts(filter, kDt);
        for (int32_t i = 0; i < carry_.contactCount; ++i)
            if (carry_.contacts[i].owner.rigidBody == wall) return true;
        return false;
    };
    EXPECT_FALSE(found());
    hero_.activeAction.SetTarget(&crate_);
    hero_.activeAction.handling = &method_;
    EXPECT_TRUE(found());
    hero_.activeAction.handling = nullptr;
    hero_.activeAction.SetTarget(nullptr);
}

// ---- The inventory object's link
// ---------------------------------------------------------------------------

CEntityClassDesc g_ObjectDesc = {.code = MakeClassCode("AOBJ")};
CEntityClassDesc g_OtherDesc = {.code = MakeClassCode("_ACT")};

class InventoryObject : public CEntity, public ICarryInventoryObject {
  public:
    CEntityLink* CarryLinkRecord() override { return hasRecord ? &record : nullptr; }
    uint32_t& CarryLinkActive() override { return active; }
    void LinkCarryRecord(uint32_t f, uint32_t o) override {
        ++links;
        flags = f;
        option = o;
        active = 1;
        record.flags |= CEntityLink::kLinked;
    }
    void RefreshCarryRecord() override { ++refreshes; }
    void ReleaseCarryRecord() override { ++releases; }
    bool hasRecord = true;
    CEntityLink record;
    uint32_t active = 0;
    int links = 0, refreshes = 0, releases = 0;
    uint32_t flags = 0, option = 0;
};

// Entering 3 links the object's own record (1, 0), leaving it refreshes an active link, the release lets go
// of it and clears its active word and linked bit; other states, other classes and objects without a record
// are left alone.
TEST(HeavyCarryInventoryLink, MadeInThePushRefreshedLeavingItReleasedAtTheEnd) {
    CHeroCarryHeavyBehavior heavy;
    InventoryObject object;
    object.classDesc = &g_ObjectDesc;
    object.record.flags = 0x3;
    heavy.carried.Assign(&object);
    heavy.OnCarryStateEntered(CHeroCarryBehavior::kIdle);
    EXPECT_EQ(object.links, 0);
    heavy.OnCarryStateEntered(CHeroCarryBehavior::kPush);
    EXPECT_EQ(object.links, 1);
    EXPECT_EQ(object.flags, 1u);
    EXPECT_EQ(object.option, 0u);
    heavy.OnCarryStateLeft(CHeroCarryBehavior::kIdle);
    EXPECT_EQ(object.refreshes, 0);
    heavy.OnCarryStateLeft(CHeroCarryBehavior::kPush);
    EXPECT_EQ(object.refreshes, 1);
    heavy.ReleaseCarryLink();
    EXPECT_EQ(object.releases, 1);
    EXPECT_EQ(object.active, 0u);
    EXPECT_EQ(object.record.flags, 0x3u) << "only the linked bit cleared";
    // Not active any more: neither refreshed nor released again.
    heavy.OnCarryStateLeft(CHeroCarryBehavior::kPush);
    heavy.ReleaseCarryLink();
    EXPECT_EQ(object.refreshes, 1);
    EXPECT_EQ(object.releases, 1);

    struct Other {
        const char* why;
        CEntityClassDesc* desc;
        bool hasRecord;
    } others[] = {{"not an inventory object", &g_OtherDesc, true}, {"no link record", &g_ObjectDesc, false}};
    for (const Other& c : others) {
        InventoryObject other;
        other.active = 1;
        other.classDesc = c.desc;
        other.hasRecord = c.hasRecord;
        heavy.carried.Assign(&other);
        heavy.OnCarryStateEntered(CHeroCarryBehavior::kPush);
        heavy.OnCarryStateLeft(CHeroCarryBehavior::kPush);
        heavy.ReleaseCarryLink();
        EXPECT_EQ(other.links + other.refreshes + other.releases, 0) << c.why;
        heavy.carried.Reset();
    }
    heavy.carried.Reset();
}

}  // namespace
}  // namespace zorva::test::hero_carry_heavy
