// The run-time choices over held-object records: hit reactions and guard impacts, the impact of a blow on
// the body it struck, blow windows and timed events as the playback moves, cardinal switch durations and
// the analog-control camera between two overloads.
#include "game/hero/handled/handled_selections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics/controllers/phys_puredyn.h"
#include "game/camera/camera.h"
#include "game/hero/actions/handling_methods.h"
#include "game/objects/actors/actor_entity.h"

namespace {

constexpr float kDegrees = 0.0174533f;

template <typename T>
PureDynArray<T> ArrayOf(std::vector<T>& items) {
    const auto count = static_cast<int32_t>(items.size());
    return {count, count, items.data()};
}

PureDynHitReaction Reaction(uint32_t octantWord, uint64_t adversary, int32_t hitType) {
    PureDynHitReaction r;
    r.relatedHitDirection = octantWord;
    r.relatedAdversaryType = adversary;
    r.relatedHitType = hitType;
    return r;
}

TEST(HitReactions, FullMatchBeatsAnEarlierSideMatchAndDefaultsStandIn) {
    CPureDynHitReactions reactions;
    const Vec4 fromFront = {1, 0, 0, 0};  // reversed: (-1, 0, 0, 0), angle 0, octant 0
    EXPECT_EQ(&SelectHitReaction(reactions, fromFront, 7, 1), &reactions.defaultHit);

    std::vector<PureDynHitReaction> hits = {Reaction(0x80, 7, 1),   // octant 2: not this side
                                            Reaction(0x20, 9, 2),   // octant 0, another type
                                            Reaction(0x20, 7, 1),   // octant 0, type and adversary
                                            Reaction(0x00, 7, 1)};  // every side
    reactions.onHits = ArrayOf(hits);
    EXPECT_EQ(&SelectHitReaction(reactions, fromFront, 7, 1), &hits[2]);
    EXPECT_EQ(&SelectHitReaction(reactions, fromFront, 8, 1), &hits[1]);  // no full match: the first side
    // From behind (reversed (1, 0, 0, 0), angle pi): only the element for every side takes it.
    EXPECT_EQ(&SelectHitReaction(reactions, {-5, 0, 0, 0}, 3, 3), &hits[3]);
    hits.pop_back();
    reactions.onHits = ArrayOf(hits);
    EXPECT_EQ(&SelectHitReaction(reactions, {-5, 0, 0, 0}, 7, 1), &reactions.defaultHit);
}

TEST(HitReactions, GuardImpactsByHitTypeThenAdversary) {
    CPureDynHitReactions reactions;
    std::vector<PureDynHitReaction> guards = {Reaction(0, 9, 2), Reaction(0, 7, 2), Reaction(0, 9, 3)};
    reactions.onGuardImpacts = ArrayOf(guards);
    EXPECT_EQ(&SelectGuardImpact(reactions, 7, 2), &guards[1]);
    EXPECT_EQ(&SelectGuardImpact(reactions, 5, 2), &guards[0]);
    EXPECT_EQ(&SelectGuardImpact(reactions, 9, 4), &reactions.defaultGuardImpact);  // unknown hit type
}

// A pure-dynamics body of a given mass and motion class.
class WeighedBody : public oxPhysControllerPureDyn {
  public:
    float GetBodyMass(uint64_t, uint32_t) const override { return mass; }
    uint32_t GetBodyMotionType(uint64_t) const override { return motion; }
    float mass = 5.0f;
    uint32_t motion = kPhysMotionDynamic;
};

class ImpactSelection : public ::testing::Test {
  protected:
    ImpactSelection() {
        for (CActorEntity* a : {&held, &struckActor})
            a->classDesc = &CActorEntity::s_ClassDesc;
        held.actorNameHash = 0x11;
        struckActor.actorNameHash = 0x22;
        blow.onImpactOverloads = ArrayOf(overloads);
        body.controller = &controller;
    }
    PureDynImpactDesc Overload(uint64_t handled, uint64_t related) {
        PureDynImpactDesc d;
        d.handledObjectType = handled;
        d.relatedObjectType = related;
        return d;
    }
    const PureDynImpactDesc* Select(float limit = 10.0f, bool noStatic = false) {
        return SelectImpactDesc(blow, &held, body, limit, noStatic);
    }

    CActorEntity held, struckActor;
    CEntity plainEntity;
    std::vector<PureDynImpactDesc> overloads = {Overload(0x33, 0x22), Overload(0, 0x22), Overload(0x11, 0x22),
                                                Overload(0x11, 0x22), Overload(0x11, 0x44)};
    CPureDynBlowMovement blow;
    WeighedBody controller;
    CPhysBodyRef body;
};

TEST_F(ImpactSelection, OwnTypeOverloadBeatsAnEarlierGenericOneAndIsNotReplaced) {
    controller.ownerEntity = &struckActor;
    EXPECT_EQ(Select(), &overloads[2]);
    overloads[2].handledObjectType = 0x55;  // now only the generic one and the later own-type one
    EXPECT_EQ(Select(), &overloads[3]);
    overloads[3].handledObjectType = 0x55;
    EXPECT_EQ(Select(), &overloads[1]);
    // A held object that is no actor, or none, has no type of its own: the generic overload.
    overloads[3].handledObjectType = 0x11;
    for (const CEntity* other :
         {static_cast<const CEntity*>(&plainEntity), static_cast<const CEntity*>(nullptr)})
        EXPECT_EQ(SelectImpactDesc(blow, other, body, 10.0f, false), &overloads[1]);
    overloads[3].handledObjectType = 0x55;
    overloads[1].relatedObjectType = 0x99;  // nothing for this actor: by the body
    EXPECT_EQ(Select(), &blow.onImpactOnDynamic);
}

TEST_F(ImpactSelection, ByMassAndMotionForABodyOfNoActor) {
    controller.ownerEntity = &plainEntity;
    struct Case {
        float mass;
        uint32_t motion;
        const PureDynImpactDesc* expected;
    } cases[] = {{9.9f, kPhysMotionDynamic, &blow.onImpactOnDynamic},
                 {10.0f, kPhysMotionDynamic, &blow.onImpactOnStatic},  // equal to the limit
                 {1.0f, kPhysMotionKeyframed, &blow.onImpactOnStatic}};
    for (const Case& c : cases) {
        controller.mass = c.mass;
        controller.motion = c.motion;
        EXPECT_EQ(Select(10.0f), c.expected) << c.mass << " " << c.motion;
    }
    controller.ownerEntity = nullptr;  // no owner at all: still by the body
    controller.mass = 1.0f;
    controller.motion = kPhysMotionDynamic;
    EXPECT_EQ(Select(10.0f), &blow.onImpactOnDynamic);
}

TEST_F(ImpactSelection, NoControllerGivesStaticForABareBodyUnlessRefused) {
    body.controller = nullptr;
    EXPECT_EQ(Select(), nullptr);  // nothing struck
    alignas(16) static char bareBody[16];
    body.rigidBody = reinterpret_cast<kit::Body*>(bareBody);  // never read: only its presence counts
    EXPECT_EQ(Select(), &blow.onImpactOnStatic);
    EXPECT_EQ(Select(10.0f, true), nullptr);
}

PureDynBlowTransition Window(float startRec, float end) {
    PureDynBlowTransition t;
    t.startRecRatio = startRec;
    t.endRatio = end;
    return t;
}

TEST(BlowCursors, TransitionsByWindowOrStandingRatio) {
    std::vector<PureDynBlowTransition> windows = {Window(0.8f, 0.2f), Window(0.6f, 0.9f), Window(0.1f, 0.3f)};
    CPureDynBlowMovement blow;
    blow.transitions = ArrayOf(windows);
    EXPECT_EQ(CurrentBlowTransition(blow), nullptr);
    // Standing still at 0.5: the first whose start does not exceed its end, wherever its window lies.
    EXPECT_EQ(NextBlowTransition(blow, 0.5f, 0.5f), &windows[1]);
    EXPECT_EQ(blow.currentTransition, 1);
    EXPECT_EQ(CurrentBlowTransition(blow), &windows[1]);
    EXPECT_EQ(NextBlowTransition(blow, 0.5f, 0.5f), &windows[2]);
    EXPECT_EQ(NextBlowTransition(blow, 0.5f, 0.5f), nullptr);
    EXPECT_EQ(blow.currentTransition, -1);
    // Moving: the window must overlap the stretch played.
    EXPECT_EQ(NextBlowTransition(blow, 0.35f, 0.25f), &windows[2]);
    EXPECT_EQ(NextBlowTransition(blow, 0.35f, 0.25f), nullptr);  // nothing after the cursor
    EXPECT_EQ(NextBlowTransition(blow, 0.35f, 0.3f), nullptr);   // 0.3 is not before the end 0.3
    EXPECT_EQ(NextBlowTransition(blow, 0.65f, 0.4f), &windows[1]);
}

TEST(BlowCursors, AnEventFiresOnceAsThePlaybackReachesIt) {
    std::vector<PureDynTimedEvent> events(1);
    events[0].timeRatio = 0.5f;
    CPureDynBlowMovement blow;
    blow.events = ArrayOf(events);
    EXPECT_EQ(NextTimedEvent(blow, 0.5f, 0.4f), &events[0]);
    EXPECT_EQ(CurrentTimedEvent(blow), &events[0]);
    EXPECT_EQ(NextTimedEvent(blow, 0.6f, 0.5f), nullptr);
    EXPECT_EQ(blow.currentEvent, -1);
    EXPECT_EQ(CurrentTimedEvent(blow), nullptr);
    EXPECT_EQ(NextTimedEvent(blow, 0.6f, 0.5f), nullptr);  // searched from the first again: 0.5 is past
    EXPECT_EQ(NextTimedEvent(blow, 0.5f, 0.5f), &events[0]);
}

TEST(CardinalDuration, BestNearTheCardinalWorstFarInterpolatedBetween) {
    PureDynSwitchDesc t;
    t.refCardinal = 3;
    t.minAngle = 30 * kDegrees;
    t.maxAngle = 90 * kDegrees;
    t.bestDuration = 0.2f;
    t.worstDuration = 0.5f;
    const float s = std::sin(60 * kDegrees), c = std::cos(60 * kDegrees);
    struct Case {
        Vec4 stick;
        float expected;
    } cases[] = {{{0, 0, 1, 0}, 0.2f}, {{1, 0, 0, 0}, 0.5f}, {{s, 0, c, 0}, 0.35f}, {{0, 0, -1, 0}, 0.5f}};
    for (const Case& k : cases)
        EXPECT_NEAR(CardinalTransitionDuration(t, k.stick), k.expected, 1e-4f)
            << k.stick.x << " " << k.stick.z;
    t.refCardinal = 0;
    EXPECT_EQ(CardinalTransitionDuration(t, {1, 0, 0, 0}), 0.2f);
    // Angles given the other way round: best from the minimum angle up, worst at or below the maximum.
    t.refCardinal = 3;
    t.minAngle = 90 * kDegrees;
    t.maxAngle = 30 * kDegrees;
    EXPECT_NEAR(CardinalTransitionDuration(t, {0, 0, -1, 0}), 0.2f, 1e-6f);
    EXPECT_NEAR(CardinalTransitionDuration(t, {0, 0, 1, 0}), 0.5f, 1e-6f);
    EXPECT_NEAR(CardinalTransitionDuration(t, {s, 0, c, 0}), 0.35f, 1e-4f);
    // Both angles 0: the stick along the cardinal is at the minimum angle, which gives the best duration.
    t.minAngle = t.maxAngle = 0.0f;
    EXPECT_EQ(CardinalTransitionDuration(t, {0, 0, 1, 0}), 0.2f);
}

TEST(CardinalDuration, DirectionsOfTheEightCardinals) {
    EXPECT_EQ(CardinalDirection(1).x, -1.0f);
    EXPECT_EQ(CardinalDirection(3).z, 1.0f);
    EXPECT_EQ(CardinalDirection(5).x, 1.0f);
    EXPECT_EQ(CardinalDirection(7).z, -1.0f);
    EXPECT_NEAR(CardinalDirection(6).x, 0.707107f, 1e-6f);
    EXPECT_NEAR(CardinalDirection(6).z, -0.707107f, 1e-6f);
    for (int32_t none : {0, 9, -1}) {
        const Vec4 v = CardinalDirection(none);
        EXPECT_EQ(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w, 0.0f) << none;
    }
}

class AnalogicCamera : public ::testing::Test {
  protected:
    AnalogicCamera() {
        own.fov = 0.3f;
        first.fov = 0.4f;
        second.fov = 0.8f;
        own.worldMatrix.r[3] = {0, 0, 0, 1};
        first.worldMatrix.r[3] = {2, 0, 0, 1};
        second.worldMatrix.r[3] = {4, 0, 0, 1};
        cams[0] = {0x40, 1, &first};   // octant 1
        cams[1] = {0x80, 2, &second};  // octant 2
        cams[2] = {0x80, 3, &own};     // a third of octant 2: never kept
        movement.camera = &own;
        movement.overloadCams = ArrayOf(cams);
    }
    CCamera own, first, second, driven;
    std::vector<PureDynOverloadCam> cams = std::vector<PureDynOverloadCam>(3);
    CPureDynAnalogicMovement movement;
};

TEST_F(AnalogicCamera, OnTheBoundaryOfTwoOverloadsTheBlendIsHalfway) {
    ApplyAnalogicCamera(movement, driven, {0, 0, 1, 0});  // 90 deg: octants 1 and 2
    EXPECT_NEAR(driven.fov, 0.6f, 1e-5f);
    EXPECT_NEAR(driven.explicitView.r[3].x, 3.0f, 1e-4f);
    EXPECT_TRUE(driven.runtimeFlags & kCameraExplicitView);
}

TEST_F(AnalogicCamera, OneOverloadOrNoneGivesThatCameraOrTheMovementsOwn) {
    ApplyAnalogicCamera(movement, driven, {-1, 0, 0, 0});  // 0 deg: octant 0 only
    EXPECT_EQ(driven.fov, 0.3f);
    EXPECT_EQ(driven.explicitView.r[3].x, 0.0f);
    const float s = std::sin(30 * kDegrees), c = std::cos(30 * kDegrees);
    ApplyAnalogicCamera(movement, driven, {-c, 0, s, 0});  // 30 deg: octants 0 and 1
    EXPECT_EQ(driven.fov, 0.4f);
    EXPECT_EQ(driven.explicitView.r[3].x, 2.0f);
}

TEST_F(AnalogicCamera, WeightFollowsTheStickBetweenTheTwoCentres) {
    // 80 deg: 10 deg towards octant 1's centre (67.5 deg) from the boundary, weight (10 + 22.5) / 45 for
    // the octant-1 camera.
    const float s = std::sin(80 * kDegrees), c = std::cos(80 * kDegrees);
    ApplyAnalogicCamera(movement, driven, {-c, 0, s, 0});
    const float w = 32.5f / 45.0f;
    EXPECT_NEAR(driven.fov, (1 - w) * 0.8f + w * 0.4f, 1e-4f);
    EXPECT_NEAR(driven.explicitView.r[3].x, (1 - w) * 4.0f + w * 2.0f, 1e-3f);
}

}  // namespace
