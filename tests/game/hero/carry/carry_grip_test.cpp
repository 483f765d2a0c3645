// The heavy carry's grip in a small kit world (a fixed floor, a 60-kg 1-m box before the hero): the hand
// constraints' ramp, the lost grip, the leash, the pivots retargeted onto the hands; the grip listener's
// grip points swept along the box, its ground probe (what counts as ground, the first find taken at once,
// the later ones approached), its accept test, and the body-drag listener's reference test.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "game/hero/carry/carry_controller.h"
#include "game/hero/carry/carry_hand_constraints.h"
#include "game/hero/carry/carry_listener.h"
#include "game/objects/entities/entity.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::carry_grip {
namespace {

constexpr float kDt = 1.0f / 60.0f;

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

class CarryGripTest : public ObjectModelTest {
  protected:
    void SetUp() override {
        kit::WorldInfo info;
        world_ = kit::World::Create(info);
        oxPhysController::SetManagerWorld(world_);
        frameTime = kDt;
        Fixed(kit::CreateBox({50, 0.5f, 50, 0}, 0), kit::Transform::Translation(0, -0.5f, 0));
        box_ = Dynamic(60.0f, {0.5f, 0.5f, 0.5f, 0}, {0, 0.5f, 2, 1});
        hero_.worldMatrix = kMat44Identity;  // at the origin, facing +z
    }
    void TearDown() override {
        RemoveHandConstraints(set_);
        ReleaseHandConstraints(set_);
        for (auto& c : controllers_)
            c->Detach();
        controllers_.clear();
        for (kit::Body* body : bodies_) {
            if (body->GetWorld()) world_->RemoveBody(body);
            body->RemoveReference();
        }
        oxPhysController::SetManagerWorld(nullptr);
        world_->RemoveReference();
    }
    kit::Body* Fixed(kit::Shape* shape, const kit::Transform& at) {
        kit::BodyInfo info;
        info.shape = shape;
        info.motionType = kit::kMotionFixed;
        info.transform = at;
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        world_->AddBody(body);
        bodies_.push_back(body);
        return body;
    }
    oxPhysControllerPureDyn* Dynamic(float mass, const kit::Vector4& half, const Vec4& at) {
        kit::Shape* shape = kit::CreateBox(half, 0);
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = mass;
        info.transform = kit::Transform::Translation(at.x, at.y, at.z);
        info.deactivator = kit::Deactivator::kNever;
        kit::Body* body = kit::Body::Create(info);
        shape->RemoveReference();
        body->SetProperty(kPhysPropertyController, 0);
        world_->AddBody(body);
        bodies_.push_back(body);
        auto controller = std::make_unique<oxPhysControllerPureDyn>();
        EXPECT_TRUE(controller->AttachToBody(body, oxPhysAttachParams{}));
        controllers_.push_back(std::move(controller));
        return controllers_.back().get();
    }
    kit::Body* BoxBody() const { return box_->rootBody; }
    // The hands at (-+0.3, 0, -0.5) of the box, the leash on the ground before it (or where asked), upwards.
    void Attach(const Vec4& leashPoint = {0, 0, 1.5f, 1}) {
        ASSERT_TRUE(AttachHandConstraints(set_, &hero_, box_, 0, {-0.3f, 0, -0.5f, 1}, {0.3f, 0, -0.5f, 1},
                                          leashPoint, {0, 1, 0, 0}));
    }
    // Moves a hand's world pivot off where its body-side pivot lies now by the offset.
    void Pull(kit::Constraint* hand, const Vec4& offset) {
        kit::Vector4 pivots[2];
        ASSERT_TRUE(hand->GetSchemeParameter(set_.pivotParam, pivots, 2));
        const Mat44 m = PhysFromKit(BoxBody()->GetTransform());
        const Vec4 at = MatrixTransformPoint(PhysFromKit(pivots[0], 1), m);
        pivots[1] = {at.x + offset.x, at.y + offset.y, at.z + offset.z, 1};
        ASSERT_TRUE(hand->SetSchemeParameter(set_.pivotParam, pivots, 2));
    }
    static float Strength(kit::Constraint* c, int32_t param) {
        kit::Vector4 v;
        EXPECT_TRUE(c->GetSchemeParameter(param, &v, 1));
        return v.x;
    }

    kit::World* world_ = nullptr;
    std::vector<kit::Body*> bodies_;
    std::vector<std::unique_ptr<oxPhysControllerPureDyn>> controllers_;
    oxPhysControllerPureDyn* box_ = nullptr;
    CEntity hero_;
    CCarryHandConstraints set_;
};

// ---- Hand constraints ---------------------------------------------------------------------------------

TEST_F(CarryGripTest, TheHandsReach08After2SecondsAndTheLeash04After1Second) {
    Attach();
    EXPECT_EQ(set_.hand1->GetWorld(), nullptr);  // nothing added by the attach
    EXPECT_EQ(set_.leash->GetWorld(), nullptr);
    EXPECT_EQ(set_.hand1->GetBodyB(), nullptr);  // the world's fixed body
    EXPECT_EQ(set_.hand1->GetPriority(), 1);
    // The first ramp adds both hands, from 0.
    EXPECT_TRUE(RampHandConstraints(set_, kDt));
    EXPECT_EQ(set_.hand1->GetWorld(), world_);
    EXPECT_EQ(set_.hand2->GetWorld(), world_);
    EXPECT_EQ(set_.strength1, 0.0f);
    EXPECT_EQ(set_.strength2, 0.0f);
    ActivateLeash(set_);
    EXPECT_EQ(set_.leash->GetWorld(), world_);
    EXPECT_EQ(set_.leashActive, 1);
    for (int i = 1; i <= 121; ++i) {
        EXPECT_TRUE(RampHandConstraints(set_, kDt));
        world_->Step(kDt);
        if (i == 59) {
            EXPECT_LT(set_.leashStrength, 0.4f);
        }
        if (i == 61) {
            EXPECT_FLOAT_EQ(set_.leashStrength, 0.4f);
        }
        if (i == 119) {
            EXPECT_LT(set_.strength1, 0.8f);
        }
    }
    EXPECT_FLOAT_EQ(set_.strength1, 0.8f);
    EXPECT_FLOAT_EQ(set_.strength2, 0.8f);
    EXPECT_FLOAT_EQ(Strength(set_.hand1, set_.strengthParam), 0.8f);
    EXPECT_FLOAT_EQ(Strength(set_.hand2, set_.strengthParam), 0.8f);
    EXPECT_FLOAT_EQ(Strength(set_.leash, set_.leashStrengthParam), 0.4f);
    // The box stood still under its own grip: the hands hold it where it was.
    EXPECT_LT(HandPivotError(set_, set_.hand1), 0.01f);
    EXPECT_LT(HandPivotError(set_, set_.hand2), 0.01f);
}

TEST_F(CarryGripTest, ConstraintsTakenOutOfTheWorldStartAgainFromZero) {
    Attach();
    for (int i = 0; i < 150; ++i)
        RampHandConstraints(set_, kDt);
    ASSERT_FLOAT_EQ(set_.strength1, 0.8f);
    RemoveHandConstraints(set_);
    EXPECT_EQ(set_.hand1->GetWorld(), nullptr);
    EXPECT_TRUE(RampHandConstraints(set_, kDt));
    EXPECT_EQ(set_.hand1->GetWorld(), world_);
    EXPECT_EQ(set_.strength1, 0.0f);
    EXPECT_EQ(set_.strength2, 0.0f);
    EXPECT_EQ(Strength(set_.hand1, set_.strengthParam), 0.0f);
}

TEST_F(CarryGripTest, APivotErrorOf02KeepsTheGripAndOf021AtTheCapLosesIt) {
    Attach();
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(RampHandConstraints(set_, kDt));
    Pull(set_.hand2, {0, 0.2f, 0, 0});
    EXPECT_LE(HandPivotError(set_, set_.hand2), 0.2f);
    EXPECT_GT(HandPivotError(set_, set_.hand2), 0.1999f);
    EXPECT_TRUE(RampHandConstraints(set_, kDt));
    Pull(set_.hand1, {0.21f, 0, 0, 0});
    EXPECT_FALSE(RampHandConstraints(set_, kDt));
    // Below the caps the error does not count.
    CCarryHandConstraints fresh;
    ASSERT_TRUE(AttachHandConstraints(fresh, &hero_, box_, 0, {-0.3f, 0, -0.5f, 1}, {0.3f, 0, -0.5f, 1},
                                      {0, 0, 1.5f, 1}, {0, 1, 0, 0}));
    kit::Vector4 pivots[2];
    ASSERT_TRUE(fresh.hand1->GetSchemeParameter(fresh.pivotParam, pivots, 2));
    pivots[1].x += 1.0f;
    ASSERT_TRUE(fresh.hand1->SetSchemeParameter(fresh.pivotParam, pivots, 2));
    EXPECT_TRUE(RampHandConstraints(fresh, 1.0f));   // 0 after the add
    EXPECT_TRUE(RampHandConstraints(fresh, 1.0f));   // 0.4
    EXPECT_FALSE(RampHandConstraints(fresh, 1.0f));  // 0.8: the left hand's cap is reached
}

TEST_F(CarryGripTest, TheRightHandsCapCountsOnlyAboveIt) {
    Attach();
    // The left hand gone: only the right one's cap can end the grip.
    RemoveHandConstraints(set_);
    set_.hand1->RemoveReference();
    set_.hand1 = nullptr;
    kit::Vector4 pivots[2];
    ASSERT_TRUE(set_.hand2->GetSchemeParameter(set_.pivotParam, pivots, 2));
    pivots[1].x += 1.0f;
    ASSERT_TRUE(set_.hand2->SetSchemeParameter(set_.pivotParam, pivots, 2));
    EXPECT_TRUE(RampHandConstraints(set_, 1.0f));  // added: 0
    EXPECT_TRUE(RampHandConstraints(set_, 1.0f));  // 0.4
    EXPECT_TRUE(RampHandConstraints(set_, 1.0f));  // exactly 0.8: not above it
    EXPECT_EQ(set_.strength2, 0.8f);
    EXPECT_FALSE(RampHandConstraints(set_, 1.0f));  // 1.2, capped
}

TEST_F(CarryGripTest, ReleasingLetsGoOfAllThree) {
    Attach();
    kit::Constraint* held[3] = {set_.hand1, set_.hand2, set_.leash};
    for (kit::Constraint* c : held)
        c->AddReference();
    RampHandConstraints(set_, kDt);
    ActivateLeash(set_);
    RemoveHandConstraints(set_);
    ReleaseHandConstraints(set_);
    EXPECT_EQ(set_.hand1, nullptr);
    EXPECT_EQ(set_.hand2, nullptr);
    EXPECT_EQ(set_.leash, nullptr);
    for (kit::Constraint* c : held) {
        EXPECT_EQ(c->GetWorld(), nullptr);
        EXPECT_EQ(c->GetReferenceCount(), 1);  // ours alone
        c->RemoveReference();
    }
}

TEST_F(CarryGripTest, TheHandsPullTheBoxToTheirPivotsAndTheLeashStopsItFallingBack) {
    // The leash at the box's centre: held at its bottom edge the box would tip over it when stopped.
    Attach({0, 0.5f, 2, 1});
    for (int i = 0; i < 150; ++i) {
        RampHandConstraints(set_, kDt);
        world_->Step(kDt);
    }
    // Both world pivots 0.3 m further along the hero's forward axis (too far for the grip's test, which
    // the ramp would fail): the box follows.
    Pull(set_.hand1, {0, 0, 0.3f, 0});
    Pull(set_.hand2, {0, 0, 0.3f, 0});
    EXPECT_FALSE(RampHandConstraints(set_, kDt));
    for (int i = 0; i < 120; ++i)
        world_->Step(kDt);
    EXPECT_NEAR(BoxBody()->GetPosition().z, 2.3f, 0.03f);
    EXPECT_TRUE(RampHandConstraints(set_, kDt));
    // Without hands, the leash alone: pushed back towards the hero, the box stops 0.5 m behind its pivot.
    RemoveHandConstraints(set_);
    kit::Constraint* leash = set_.leash;
    set_.leashActive = 0;
    world_->AddConstraint(leash);
    const kit::Vector4 full{1, 1, 1, 0};
    ASSERT_TRUE(leash->SetSchemeParameter(set_.leashStrengthParam, &full, 1));
    kit::Vector4 pivots[2];
    ASSERT_TRUE(leash->GetSchemeParameter(set_.leashPivotParam, pivots, 2));
    BoxBody()->SetLinearVelocity({0, 0, -4, 0});
    for (int i = 0; i < 90; ++i)
        world_->Step(kDt);
    const Mat44 m = PhysFromKit(BoxBody()->GetTransform());
    const Vec4 at = MatrixTransformPoint(PhysFromKit(pivots[0], 1), m);
    EXPECT_NEAR(at.z - pivots[1].z, -0.5f, 0.02f);
    EXPECT_NEAR(at.x - pivots[1].x, 0.0f, 0.01f);  // the held directions
    EXPECT_NEAR(at.y - pivots[1].y, 0.0f, 0.01f);
}

TEST_F(CarryGripTest, TheLeashDirectionsFollowTheHeroAndFallBackOnHisFirstAxis) {
    Attach();
    hero_.worldMatrix = Mat44RotationY(0.5f);
    struct Case {
        Vec4 direction;
        Vec4 third;
    };
    const Vec4 f = hero_.worldMatrix.r[2];
    const Vec4 cross = Vec4NormalizedCopy(Vec3Cross(Vec4{0, 1, 0, 0}, f));
    for (const Case& c : {Case{{0, 1, 0, 0}, cross}, Case{f, hero_.worldMatrix.r[0]}}) {
        UpdateLeash(set_, c.direction);
        kit::Vector4 d[3];
        ASSERT_TRUE(set_.leash->GetSchemeParameter(set_.leashDirParam0, &d[0], 1));
        ASSERT_TRUE(set_.leash->GetSchemeParameter(set_.leashDirParam1, &d[1], 1));
        ASSERT_TRUE(set_.leash->GetSchemeParameter(set_.leashDirParam2, &d[2], 1));
        EXPECT_FLOAT_EQ(d[0].y, c.direction.y);
        EXPECT_NEAR(d[1].x, f.x, 1e-6f);
        EXPECT_NEAR(d[1].z, f.z, 1e-6f);
        EXPECT_NEAR(d[2].x, c.third.x, 1e-5f);
        EXPECT_NEAR(d[2].y, c.third.y, 1e-5f);
        EXPECT_NEAR(d[2].z, c.third.z, 1e-5f);
    }
}

TEST_F(CarryGripTest, RetargetingRollsTheHandsAboutTheirMidpointAndClampsTheShare) {
    Attach();
    const Vec4 p1{-0.3f, 1, 0.5f, 1}, p2{0.3f, 1, 0.5f, 1};
    const Mat44 world = Mat44SetTranslation({0, 0, 1, 1});
    struct Case {
        Vec4 roll;
        float t;
        Vec4 first;  // where the left hand's world pivot lands
    };
    const float k = 0.3f * std::sqrt(0.5f);
    const Case cases[] = {
        {{0, 1, 0, 0}, 2.0f, {-0.3f, 1, 1.5f, 1}},       // no roll; t clamped to 1
        {{0, 0, 5, 0}, 1.0f, {-0.3f, 1, 1.5f, 1}},       // along the forward axis: no roll
        {{1, 1, 0, 0}, 1.0f, {-k, 1 + k, 1.5f, 1}},      // rolled by -pi/4
        {{-1, 1, 0.7f, 0}, 1.0f, {-k, 1 - k, 1.5f, 1}},  // +pi/4; the forward part is dropped
    };
    for (const Case& c : cases) {
        RetargetHandConstraints(set_, p1, p2, c.roll, world, kMat44Identity, c.t);
        kit::Vector4 pivots[2];
        ASSERT_TRUE(set_.hand1->GetSchemeParameter(set_.pivotParam, pivots, 2));
        EXPECT_NEAR(pivots[0].x, p1.x, 1e-6f);  // the body side: p x the body frame
        EXPECT_NEAR(pivots[1].x, c.first.x, 1e-5f) << c.roll.x;
        EXPECT_NEAR(pivots[1].y, c.first.y, 1e-5f) << c.roll.x;
        EXPECT_NEAR(pivots[1].z, c.first.z, 1e-5f) << c.roll.x;
        EXPECT_FLOAT_EQ(pivots[1].w, 1.0f);
    }
    // A share of a half moves the pivot half way; t below 0 leaves it where it is.
    kit::Vector4 before[2], after[2];
    ASSERT_TRUE(set_.hand2->GetSchemeParameter(set_.pivotParam, before, 2));
    RetargetHandConstraints(set_, p1, {0.3f, 2, 0.5f, 1}, {0, 1, 0, 0}, world, kMat44Identity, 0.5f);
    ASSERT_TRUE(set_.hand2->GetSchemeParameter(set_.pivotParam, after, 2));
    EXPECT_NEAR(after[1].y, (before[1].y + 2.0f) * 0.5f, 1e-5f);
    RetargetHandConstraints(set_, p1, {0.3f, 7, 0.5f, 1}, {0, 1, 0, 0}, world, kMat44Identity, -3.0f);
    ASSERT_TRUE(set_.hand2->GetSchemeParameter(set_.pivotParam, before, 2));
    EXPECT_FLOAT_EQ(before[1].y, after[1].y);
    // The world basis follows the hero's orientation.
    hero_.worldMatrix = Mat44RotationY(1.0f);
    RetargetHand(set_, set_.hand1, {0, 0, 0, 1}, 0.0f);
    kit::Vector4 basis[3];
    ASSERT_TRUE(set_.hand1->GetSchemeParameter(set_.basisParam, basis, 3));
    EXPECT_FLOAT_EQ(basis[2].x, hero_.worldMatrix.r[2].x);
}

TEST_F(CarryGripTest, APartTheControllerCannotResolveBuildsNothing) {
    oxPhysControllerPureDyn empty;
    EXPECT_FALSE(AttachHandConstraints(set_, &hero_, &empty, 0, {}, {}, {}, {0, 1, 0, 0}));
    EXPECT_EQ(set_.hand1, nullptr);
    EXPECT_EQ(set_.leash, nullptr);
    EXPECT_FALSE(AttachHandConstraints(set_, &hero_, nullptr, 0, {}, {}, {}, {0, 1, 0, 0}));
    EXPECT_TRUE(RampHandConstraints(set_, kDt));
    EXPECT_EQ(HandPivotError(set_, set_.hand1), 0.0f);
    // Attached twice: the first grip's constraints leave the world.
    Attach();
    RampHandConstraints(set_, kDt);
    kit::Constraint* first = set_.hand1;
    first->AddReference();
    Attach();
    EXPECT_EQ(first->GetWorld(), nullptr);
    first->RemoveReference();
}

// ---- Grip listener ------------------------------------------------------------------------------------

TEST_F(CarryGripTest, TheGripPointsAreTheCornersOfTheFarSideAndTheProbeFindsTheFloor) {
    struct Case {
        bool bothSides;
        int32_t count;
    };
    for (const Case& c : {Case{false, 2}, Case{true, 4}}) {
        CCarryPhysListener l;
        ArmGripListener(l, nullptr, box_, 0);
        EXPECT_EQ(l.gripBody, BoxBody());
        EXPECT_EQ(l.gripPartIndex, 0);
        ComputeGripPoints(l, c.bothSides);
        ASSERT_EQ(l.gripCount, c.count);
        for (int32_t i = 0; i < l.gripCount; ++i) {
            const Vec4& p = l.gripPoints[i];
            EXPECT_NEAR(std::fabs(p.x), 0.5f, 0.1f) << i;
            EXPECT_NEAR(p.y, l.gripSides[i] == 0 ? -0.5f : 0.5f, 0.1f) << i;
            EXPECT_NEAR(p.z, 0.5f, 0.1f) << i;
            EXPECT_EQ(l.gripSides[i], i < 2 ? 0 : 1);
        }
        EXPECT_LT(l.gripPoints[0].x * l.gripPoints[1].x, 0.0f);  // one at each end
        EXPECT_EQ(l.groundFound, 1);
        EXPECT_NEAR(l.groundPoint.y, 0.0f, 0.01f);
        EXPECT_NEAR(l.groundPoint.z, 2.5f, 0.1f);
        EXPECT_NEAR(l.groundNormal.y, 1.0f, 1e-4f);
        EXPECT_NEAR(l.gripCentre.z, 0.5f, 0.1f);
    }
}

TEST_F(CarryGripTest, ANormal31DegreesFromVerticalIsNotGround) {
    struct Case {
        float degrees;
        uint8_t ground;
    };
    for (const Case& c : {Case{29.0f, 1}, Case{31.0f, 0}}) {
        const float a = c.degrees * 3.14159265f / 180.0f;
        kit::Transform slope = PhysToKit(Mat44RotationX(a));
        slope.rows[3] = {100, -1, 100, 1};  // off the floor
        kit::Body* ground = Fixed(kit::CreateBox({2, 0.5f, 2, 0}, 0), slope);
        oxPhysControllerPureDyn* held = Dynamic(1.0f, {0.2f, 0.2f, 0.2f, 0}, {100, 0.2f, 100, 1});
        CCarryPhysListener l;
        ArmGripListener(l, nullptr, held, 0);
        l.gripCount = 1;
        l.gripPoints[0] = {0, -0.2f, 0, 1};
        UpdateGripProbe(l, 1.0f);
        EXPECT_EQ(l.groundFound, c.ground) << c.degrees;
        world_->RemoveBody(ground);
        world_->RemoveBody(held->rootBody);
    }
}

TEST_F(CarryGripTest, AnotherControllersBodyIsGroundButTheGrippedOnesIsNot) {
    // The box stands on a heavy slab driven by a controller of its own.
    oxPhysControllerPureDyn* slab = Dynamic(500.0f, {2, 0.1f, 2, 0}, {20, 0.1f, 20, 1});
    oxPhysControllerPureDyn* held = Dynamic(1.0f, {0.2f, 0.2f, 0.2f, 0}, {20, 0.4f, 20, 1});
    CCarryPhysListener l;
    ArmGripListener(l, nullptr, held, 0);
    l.gripCount = 1;
    l.gripPoints[0] = {0, -0.2f, 0, 1};
    UpdateGripProbe(l, 0.2f);
    EXPECT_EQ(l.groundFound, 1);
    EXPECT_NEAR(l.groundPoint.y, 0.2f, 0.01f);  // the slab's top, not the floor
    // Gripping the slab itself: it is not its own ground, the floor below is.
    ArmGripListener(l, nullptr, slab, 0);
    l.gripPoints[0] = {1.5f, -0.1f, 1.5f, 1};  // clear of the small box
    l.groundFound = 0;
    UpdateGripProbe(l, 0.2f);
    EXPECT_EQ(l.groundFound, 1);
    EXPECT_NEAR(l.groundPoint.y, 0.0f, 0.01f);
}

TEST_F(CarryGripTest, TheFirstGroundIsTakenAtOnceAndLaterOnesApproachedAt4PerSecond) {
    CCarryPhysListener l;
    ArmGripListener(l, nullptr, box_, 0);
    l.gripCount = 1;
    l.gripPoints[0] = {0, -0.5f, 0, 1};
    UpdateGripProbe(l, 0.2f);
    ASSERT_EQ(l.groundFound, 1);
    EXPECT_NEAR(l.groundPoint.x, 0.0f, 1e-4f);
    EXPECT_NEAR(l.groundPoint.z, 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(l.gripCentre.y, -0.5f);
    // The box 1 m to the side: the ground point moves 4.0 x dt per probe, the grip centre stays.
    BoxBody()->SetPosition({1, 0.5f, 2, 0});
    for (int i = 1; i <= 3; ++i) {
        UpdateGripProbe(l, 0.2f);
        EXPECT_NEAR(l.groundPoint.x, 4.0f * kDt * static_cast<float>(i), 1e-5f) << i;
        EXPECT_FLOAT_EQ(l.groundPoint.w, 1.0f);
    }
    EXPECT_FLOAT_EQ(l.gripCentre.y, -0.5f);
    // Lifted off the ground: nothing found, the smoothed values stay; back down, taken at once again.
    const Vec4 kept = l.groundPoint;
    BoxBody()->SetPosition({1, 3, 2, 0});
    UpdateGripProbe(l, 0.2f);
    EXPECT_EQ(l.groundFound, 0);
    EXPECT_FLOAT_EQ(l.groundPoint.x, kept.x);
    BoxBody()->SetPosition({1, 0.5f, 2, 0});
    UpdateGripProbe(l, 0.2f);
    EXPECT_NEAR(l.groundPoint.x, 1.0f, 1e-4f);
}

TEST(CarryGripApproach, TheUnitVectorMovesEachComponentByTheStepThenIsUnitAgain) {
    const Vec4 up{0, 1, 0, 0};
    const Vec4 side{1, 0, 0, 0};
    const Vec4 v = ApproachUnitVector(up, side, 0.1f);
    // (0.1, 0.9, 0) normalised.
    EXPECT_NEAR(v.x, 0.1f / std::sqrt(0.82f), 1e-6f);
    EXPECT_NEAR(v.y, 0.9f / std::sqrt(0.82f), 1e-6f);
    EXPECT_NEAR(Length3(v), 1.0f, 1e-6f);
    EXPECT_EQ(v.w, 0.0f);
    // No overshoot; opposite vectors that cancel give the target.
    const Vec4 same = ApproachUnitVector(up, up, 5.0f);
    EXPECT_FLOAT_EQ(same.y, 1.0f);
    const Vec4 flipped = ApproachUnitVector(up, Vec4{0, -1, 0, 0}, 1.0f);
    EXPECT_FLOAT_EQ(flipped.y, -1.0f);
}

TEST_F(CarryGripTest, WhileArmedContactsWithFixedBodiesAndNearTheGripPointsAreDropped) {
    oxPhysControllerPureDyn* other = Dynamic(1.0f, {0.1f, 0.1f, 0.1f, 0}, {5, 0.1f, 5, 1});
    CCarryPhysListener l;
    ArmGripListener(l, nullptr, box_, 0);
    l.gripCount = 1;
    l.gripPoints[0] = {0.5f, -0.5f, 0.5f, 1};  // world (0.5, 0, 2.5)
    oxPhysCollisionInfo info;
    info.object = BoxBody();
    info.other = bodies_[0];  // the fixed floor
    info.position = {-0.5f, 0, 1.5f, 1};
    EXPECT_TRUE(l.AcceptContactPoint(info));  // not armed
    l.armed = 1;
    EXPECT_FALSE(l.AcceptContactPoint(info));
    info.other = other->rootBody;
    EXPECT_TRUE(l.AcceptContactPoint(info));
    struct Case {
        float off;
        bool kept;
    };
    for (const Case& c : {Case{0.14f, false}, Case{0.16f, true}}) {
        info.position = {0.5f + c.off, 0, 2.5f, 1};
        EXPECT_EQ(l.AcceptContactPoint(info), c.kept) << c.off;
    }
    // The grip points move with the box.
    BoxBody()->SetPosition({3, 0.5f, 2, 0});
    info.position = {3.5f, 0, 2.5f, 1};
    EXPECT_FALSE(l.AcceptContactPoint(info));
    EXPECT_EQ(l.GetEventMask(), kPhysEventContactAdded);
    // Both listeners keep the base's impact and slide thresholds.
    const CCarryPhysListenerC c;
    for (const oxPhysControllerListener* x : {static_cast<const oxPhysControllerListener*>(&l),
                                              static_cast<const oxPhysControllerListener*>(&c)}) {
        EXPECT_FLOAT_EQ(x->impactNormalSpeedLimit, 0.025f);
        EXPECT_FLOAT_EQ(x->impactTangentialSpeedMin, 0.25f);
        EXPECT_FLOAT_EQ(x->slideSpeedLimit, 0.2f);
        EXPECT_FLOAT_EQ(x->slideTangentialSpeedMin, 0.1f);
        EXPECT_EQ(x->GetEventMask(), kPhysEventContactAdded);
    }
}

TEST_F(CarryGripTest, TheCastFilterAcceptsOnlyTheGrippedBody) {
    oxPhysControllerPureDyn* other = Dynamic(1.0f, {0.1f, 0.1f, 0.1f, 0}, {5, 0.1f, 5, 1});
    CCarryPhysListener l;
    ArmGripListener(l, nullptr, box_, 0);
    const CCarryCastFilter filter(l);
    CPhysicsHitOwner hit;
    EXPECT_FALSE(filter.Accept(hit));
    hit.rigidBody = BoxBody();
    hit.controller = box_;
    EXPECT_TRUE(filter.Accept(hit));
    hit.rigidBody = other->rootBody;
    hit.controller = other;
    EXPECT_FALSE(filter.Accept(hit));
    hit.controller = nullptr;
    hit.rigidBody = bodies_[0];
    EXPECT_FALSE(filter.Accept(hit));
}

// A drag controller whose reference sphere is given.
class TestDrag : public CCarryPhysControllerL, public ICarryReference {
  public:
    bool IsInsideReference(const Vec4& point) const override {
        const Vec4 d = Vec4SubXYZ(point, centre);
        return Vec4DotXYZ(d, d) <= radius * radius;
    }
    Vec4 centre{0, 0.5f, 2, 1};
    float radius = 0.8f;
};

TEST_F(CarryGripTest, TheDragListenerDropsOtherBodiesInsideTheReferenceSphere) {
    oxPhysControllerPureDyn* other = Dynamic(1.0f, {0.1f, 0.1f, 0.1f, 0}, {5, 0.1f, 5, 1});
    CEntity dragged;
    dragged.body = box_;
    TestDrag drag;
    CCarryPhysListenerC l;
    oxPhysCollisionInfo info;
    info.object = BoxBody();
    info.other = other->rootBody;
    info.position = {0, 0.5f, 2.5f, 1};
    EXPECT_TRUE(l.AcceptContactPoint(info));  // no controller yet
    l.PointAt(&drag);
    EXPECT_TRUE(l.AcceptContactPoint(info));  // nothing dragged
    drag.SetCarryTarget(&dragged, nullptr);
    EXPECT_FALSE(l.AcceptContactPoint(info));
    info.position = {0, 0.5f, 3.0f, 1};
    EXPECT_TRUE(l.AcceptContactPoint(info));  // outside the sphere
    info.position = {0, 0.5f, 2.5f, 1};
    info.other = BoxBody();  // the dragged body's own
    EXPECT_TRUE(l.AcceptContactPoint(info));
    drag.SetCarryTarget(nullptr, nullptr);
    dragged.body = nullptr;
}

}  // namespace
}  // namespace zorva::test::carry_grip
