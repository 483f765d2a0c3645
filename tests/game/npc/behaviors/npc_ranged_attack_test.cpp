// The ranged attack on plain objects: the intercept, the firing cone, the band's margin, the desired spot
// in and out of the band, the firing-spot search it posts (and does not post without traversal), the three
// filters of that search, no strike without an intercept, and the drawn shot's trail.
#include "game/npc/behaviors/npc_ranged_attack.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/effects/ribbons/ribbons.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_position_search.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_ranged_attack_test {
namespace {

TEST(RangedIntercept, MeetsTheMovingTargetOrAnswersFalseWithItsOutputsUntouched) {
    struct Case {
        const char* name;
        Vec4 target, direction;
        float targetSpeed, projectileSpeed;
        bool met;
        Vec4 point;
        float time;
    };
    const Vec4 north = {0, 0, 1, 0};
    const Case cases[] = {
        {"standing target", {0, 0, 10, 1}, north, 0.0f, 20.0f, true, {0, 0, 10, 1}, 0.5f},
        // Coming toward the shooter at 5 m/s: they close at 25 m/s, 0.4 s, and he is met 2 m nearer.
        {"coming", {0, 0, 10, 1}, {0, 0, -1, 0}, 5.0f, 20.0f, true, {0, 0, 8, 1}, 0.4f},
        // Going away at 5 m/s: closing 15 m/s, 2/3 s, met 10/3 m farther.
        {"going away", {0, 0, 10, 1}, north, 5.0f, 20.0f, true, {0, 0, 10.0f + 10.0f / 3.0f, 1}, 2.0f / 3.0f},
        // Crossing: the direction is square to the line, so the closing speed is the projectile's.
        {"crossing", {0, 0, 10, 1}, {1, 0, 0, 0}, 4.0f, 20.0f, true, {2, 0, 10, 1}, 0.5f},
        // Off the line: along it he goes away at 0.8 of his speed (closing 16 m/s over 10 m).
        {"going away off the line",
         {6, 0, 8, 1},
         north,
         5.0f,
         20.0f,
         true,
         {6, 0, 8.0f + 5.0f * 0.625f, 1},
         0.625f},
        {"fleeing faster", {0, 0, 10, 1}, north, 25.0f, 20.0f, false, {}, 0.0f},
        {"fleeing as fast", {0, 0, 10, 1}, north, 20.0f, 20.0f, false, {}, 0.0f},
        // On the shooter: met where he stands, at once.
        {"on the shooter", {0, 0, 0, 1}, north, 3.0f, 20.0f, true, {0, 0, 0, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec4 untouched = {7, 7, 7, 7};
        Vec4 point = untouched;
        float time = -3.0f;
        ASSERT_EQ(SolveIntercept({0, 0, 0, 1}, c.target, c.direction, c.targetSpeed, c.projectileSpeed,
                                 &point, &time),
                  c.met);
        if (!c.met) {
            EXPECT_EQ(point.x, untouched.x);
            EXPECT_EQ(point.z, untouched.z);
            EXPECT_EQ(time, -3.0f);
            continue;
        }
        EXPECT_NEAR(time, c.time, 1e-5f);
        EXPECT_NEAR(point.x, c.point.x, 1e-4f);
        EXPECT_NEAR(point.z, c.point.z, 1e-4f);
    }
}

TEST(RangedFiringCone, TakesTheDistancesAndTheAngleAboutTheAxis) {
    struct Case {
        const char* name;
        Vec4 to;
        float minDistance, maxDistance;
        bool inside;
    };
    const float tolerance = 0.3141592f;  // 18 degrees
    const Case cases[] = {
        {"ahead", {0, 0, 8, 1}, 4, 10, true},
        {"nearer than the band", {0, 0, 3, 1}, 4, 10, false},
        {"farther than the band", {0, 0, 11, 1}, 4, 10, false},
        {"at the band's ends", {0, 0, 10, 1}, 4, 10, true},
        {"15 degrees off", {std::sin(0.2618f) * 8, 0, std::cos(0.2618f) * 8, 1}, 4, 10, true},
        {"20 degrees off", {std::sin(0.349f) * 8, 0, std::cos(0.349f) * 8, 1}, 4, 10, false},
        {"behind", {0, 0, -8, 1}, 4, 10, false},
        {"on him, no inner radius", {0, 0, 0, 1}, 0, 10, true},
        {"on him, an inner radius", {0, 0, 0, 1}, 4, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            IsInFiringCone({0, 0, 0, 1}, c.to, {0, 0, 1, 0}, c.minDistance, c.maxDistance, 0.0f, tolerance),
            c.inside);
    }
}

class RangedAttack : public zorva::test::ObjectModelTest {
  protected:
    RangedAttack() {
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Marksman";
        target.classDesc = &CNpc::s_ClassDesc;
        target.name = "Target";
        target.height = npc.height;
        target.worldMatrix.r[3] = {0, 0, 8, 1};
        attack.classDesc = &CNpcRangedAttack::s_ClassDesc;
        attack.owner = &npc;
        attack.m_Target = &target;
        attack.m_TrackedPosition = target.worldMatrix.r[3];
        attack.m_TrackedSpeed = 0.0f;
        attack.m_RangeMin = 4.0f;
        attack.m_RangeMax = 10.0f;
        attack.m_ProjectileSpeed = 20.0f;
        attack.m_UseTraversal = 0;
    }
    ~RangedAttack() override { CNpcLineTestFilter::s_LineIsClear = saved; }

    CNpc npc, target;
    CNpcRangedAttack attack;
    decltype(CNpcLineTestFilter::s_LineIsClear) saved = CNpcLineTestFilter::s_LineIsClear;
};

TEST_F(RangedAttack, TheMarginShrinksToHalfANarrowBandAndToNothingForANegativeOne) {
    struct Case {
        float min, max, margin;
    };
    const Case cases[] = {{4.0f, 10.0f, 0.5f}, {4.0f, 4.4f, 0.2f}, {4.0f, 4.0f, 0.0f}, {4.0f, 3.0f, 0.0f}};
    for (const Case& c : cases) {
        attack.m_RangeMargin = 0.5f;
        attack.m_RangeMin = c.min;
        attack.m_RangeMax = c.max;
        attack.UpdateRangeMargin();
        EXPECT_NEAR(attack.m_RangeMargin, c.margin, 1e-6f) << c.min << ".." << c.max;
    }
}

TEST_F(RangedAttack, InsideTheBandHeStaysElseHeGoesToItsEndLessTheMargin) {
    struct Case {
        const char* name;
        float targetZ, targetHeight;
        float wantedY, wantedZ;  // the NPC (1.75 m) stands at the origin, the target ahead along z
    };
    const Case cases[] = {
        {"inside the band", 8.0f, 1.75f, 0.0f, 0.0f},
        {"beyond it", 14.0f, 1.75f, 0.0f, 14.0f - 9.5f},
        {"nearer than it", 2.0f, 1.75f, 0.0f, 2.0f - 4.5f},
        // A smaller target is aimed at from the NPC's middle to his: the point rises by half the difference
        // (0.375 m) and the spot lies 9.5 m back along that slanted line.
        {"beyond it, a smaller target", 14.0f, 1.0f,
         0.375f - 9.5f * 0.375f / std::sqrt(14.0f * 14.0f + 0.140625f),
         14.0f - 9.5f * 14.0f / std::sqrt(14.0f * 14.0f + 0.140625f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attack.m_TrackedPosition = {0, 0, c.targetZ, 1};
        target.height = c.targetHeight;
        Vec4 out = {9, 9, 9, 1};
        attack.GetDesiredPosition(out);
        EXPECT_NEAR(out.x, 0.0f, 1e-5f);
        EXPECT_NEAR(out.y, c.wantedY, 1e-4f);
        EXPECT_NEAR(out.z, c.wantedZ, 1e-4f);
        // Without traversal nothing is posted to the NPC's position search, even when asked to start one.
        attack.StartPositionSearch();
        EXPECT_EQ(npc.positionSearch.request, 0);
        EXPECT_EQ(npc.positionSearch.filters, nullptr);
        EXPECT_EQ(attack.m_SearchActive, 0);
    }
}

TEST_F(RangedAttack, WithTraversalTheSearchIsPostedWithItsFiltersAndRestartedAfter200FramesWithoutResult) {
    attack.m_UseTraversal = 1;
    attack.m_MinDistanceFilter.next = &attack.m_MaxDistanceFilter;
    attack.m_MaxDistanceFilter.next = &attack.m_VisibilityFilter;
    Vec4 out;
    attack.GetDesiredPosition(out);
    ASSERT_EQ(npc.positionSearch.request, 1);
    EXPECT_EQ(npc.positionSearch.budget, 500);
    EXPECT_EQ(npc.positionSearch.filters, &attack.m_MinDistanceFilter);
    EXPECT_EQ(attack.m_SearchActive, 1);
    EXPECT_NEAR(attack.m_MinDistanceFilter.radius, 4.5f, 1e-6f);
    EXPECT_NEAR(attack.m_MaxDistanceFilter.radius, 9.5f, 1e-6f);
    EXPECT_NEAR(attack.m_MinDistanceFilter.point.z, 8.0f, 1e-6f);
    // Started, no result: polled for 201 frames the search is dropped, and the next call searches anew.
    npc.positionSearch.started = 1;
    for (int i = 0; i < 201; ++i)
        attack.PollPositionSearch();
    EXPECT_EQ(attack.m_SearchStarted, 1);
    EXPECT_EQ(attack.m_SearchFrames, 201);
    attack.GetDesiredPosition(out);
    EXPECT_EQ(attack.m_SearchActive, 0);
    npc.positionSearch.request = 0;
    attack.GetDesiredPosition(out);
    EXPECT_EQ(attack.m_SearchActive, 1);
    EXPECT_EQ(attack.m_SearchFrames, 0);
    EXPECT_EQ(npc.positionSearch.request, 1);
    // A found and finished search gives its spot.
    npc.positionSearch.started = npc.positionSearch.succeeded = npc.positionSearch.finished = 1;
    npc.positionSearch.result = {3, 0, 2, 1};
    attack.PollPositionSearch();
    attack.PollPositionSearch();
    ASSERT_EQ(attack.m_SearchDone, 1);
    attack.GetDesiredPosition(out);
    EXPECT_NEAR(out.x, 3.0f, 1e-6f);
    EXPECT_NEAR(out.z, 2.0f, 1e-6f);
    // The target moving more than 0.5 m drops it: a new search about him, and the old spot is not given.
    attack.m_TrackedPosition = {0, 0, 9, 1};
    attack.GetDesiredPosition(out);
    EXPECT_NEAR(attack.m_SearchTargetPos.z, 9.0f, 1e-6f);
    EXPECT_EQ(attack.m_SearchDone, 0);
    attack.GetDesiredPosition(out);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f) << "the band's spot until the new search answers";
}

TEST_F(RangedAttack, TheFiltersRejectOutsideTheBandAndWeighBySight) {
    CNpcLineTestFilter::s_LineIsClear = [](const Vec4&, const Vec4&, float, uint32_t, const Kaim::CEntity*) {
        return false;
    };
    attack.m_UseTraversal = 1;
    attack.m_MinDistanceFilter.next = &attack.m_MaxDistanceFilter;
    attack.m_MaxDistanceFilter.next = &attack.m_VisibilityFilter;
    attack.StartPositionSearch();
    CNpcPositionFilter& chain = attack.m_MinDistanceFilter;
    struct Case {
        float y, z;
        bool accepted;
    };
    // About the target at z 8: accepted from 4.5 m (the inner radius) to under 9.5 m, in three dimensions
    // (4 m along and 3 m up is 5 m off).
    const Case cases[] = {{0.0f, 8.0f - 4.4f, false}, {0.0f, 8.0f - 4.5f, true}, {0.0f, 8.0f - 9.4f, true},
                          {0.0f, 8.0f - 9.5f, false}, {3.0f, 8.0f - 4.0f, true}, {9.0f, 8.0f - 4.0f, false}};
    for (const Case& c : cases) {
        float weight = 2.0f;
        EXPECT_EQ(chain.Evaluate(weight, {0, c.y, c.z, 1}, nullptr, nullptr, nullptr), c.accepted)
            << c.y << ", " << c.z;
        // Accepted: the minimum filter's factor 2 of 0 leaves every accepted candidate with weight 0.
        if (c.accepted) {
            EXPECT_EQ(weight, 0.0f);
        }
    }
    // The visibility filter alone: hidden gives factor 1, visible the radius word.
    CNpcVisibilityFilter sight;
    sight.radius = 3.0f;
    sight.factor1 = 0.5f;
    float weight = 2.0f;
    EXPECT_TRUE(sight.Evaluate(weight, {0, 0, 0, 1}, nullptr, nullptr, nullptr));
    EXPECT_NEAR(weight, 1.0f, 1e-6f);
    CNpcLineTestFilter::s_LineIsClear = [](const Vec4&, const Vec4&, float, uint32_t, const Kaim::CEntity*) {
        return true;
    };
    weight = 2.0f;
    EXPECT_TRUE(sight.Evaluate(weight, {0, 0, 0, 1}, nullptr, nullptr, nullptr));
    EXPECT_NEAR(weight, 6.0f, 1e-6f);
}

// A target whose running behaviour's state carries the characters' dead flag is down: it is not struck at,
// though it stands in his cone and band.
constexpr CActorBehaviorStateRecord kTargetStates[2] = {{{0, 0}, -1}, {{0, kCharacterStateDead}, -1}};
CBehaviorClassDesc g_targetClass = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("TTGT"),
    .defaultStartState = 0,
    .stateCount = 2,
    .stateTable = kTargetStates,
};

TEST_F(RangedAttack, ADeadTargetIsNotStruckAt) {
    CBehavior running;
    running.classDesc = &g_targetClass;
    running.state = 0;
    target.runningBehavior = &running;
    EXPECT_TRUE(attack.CanStrike()) << "standing";
    running.state = 1;
    EXPECT_FALSE(attack.CanStrike()) << "dead";
    target.runningBehavior = nullptr;
}

TEST_F(RangedAttack, WithoutAnInterceptHeNeitherStrikesNorAimsAtAnUncomputedPoint) {
    // Facing the standing target 8 m ahead: he may strike.
    EXPECT_TRUE(attack.CanStrike());
    Vec4 origin, aim = {5, 5, 5, 1};
    ASSERT_TRUE(attack.ComputeAimPoint(origin, aim));
    EXPECT_NEAR(aim.z, 8.0f, 1e-5f);
    // Turned away he may not.
    npc.worldMatrix.r[2] = {0, 0, -1, 0};
    EXPECT_FALSE(attack.CanStrike());
    npc.worldMatrix.r[2] = {0, 0, 1, 0};
    // Fleeing faster than the shot: no intercept, no strike, and the look goes to the predicted target.
    attack.m_TrackedVelocity = {0, 0, 1, 0};
    attack.m_TrackedSpeed = 30.0f;
    EXPECT_FALSE(attack.CanStrike());
    aim = {5, 5, 5, 1};
    EXPECT_FALSE(attack.ComputeAimPoint(origin, aim));
    EXPECT_EQ(aim.x, 5.0f) << "the aim is left untouched";
    bool intercept = true;
    const Vec4 look = attack.AimOrPredicted(origin, intercept);
    EXPECT_FALSE(intercept);
    Vec4 predicted;
    attack.PredictTargetPosition(predicted, 0.0f);
    EXPECT_NEAR(look.z, predicted.z, 1e-5f);
}

// The drawn shot: the trail's head goes from the muzzle to the aim as the flight goes by, stays at the aim
// once the shot has arrived, and the trail goes with the attack's release of it.
TEST_F(RangedAttack, TheShotsTrailHeadGoesFromTheMuzzleToTheAimOverTheFlight) {
    const bool owned = !CRibbonManager::IsInitialised();
    if (owned) CRibbonManager::Init();
    attack.m_Target = nullptr;  // nothing to land on: only the trail is looked at
    attack.m_ShotRibbon.maxSegmentLength = 100.0f;
    const Vec4 from = {0, 1.4f, 0.4f, 1}, to = {2, 1.2f, 8.4f, 1};
    attack.m_Shot.flying = 1;
    attack.m_Shot.from = from;
    attack.m_Shot.to = to;
    attack.m_Shot.flight = attack.m_Shot.timeLeft = 0.4f;
    attack.m_Shot.trail = CRibbonManager::CreateRibbon(&attack.m_ShotRibbon);
    ASSERT_NE(attack.m_Shot.trail, nullptr);
    attack.m_Shot.trail->PushPosition({from.x, from.y, from.z, 0});
    const uint32_t ribbons = CRibbonManager::RibbonsInUse();
    const struct {
        float dt;
        float along;  // of the way from the muzzle to the aim
    } steps[] = {{0.1f, 0.25f}, {0.1f, 0.5f}, {0.3f, 1.0f}, {0.1f, 1.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.along);
        attack.UpdateShot(step.dt);
        const CRibbonControlPoint* head = attack.m_Shot.trail ? attack.m_Shot.trail->head : nullptr;
        ASSERT_NE(head, nullptr);
        EXPECT_NEAR(head->position.x, from.x + (to.x - from.x) * step.along, 1e-4f);
        EXPECT_NEAR(head->position.y, from.y + (to.y - from.y) * step.along, 1e-4f);
        EXPECT_NEAR(head->position.z, from.z + (to.z - from.z) * step.along, 1e-4f);
    }
    EXPECT_EQ(attack.m_Shot.flying, 0) << "arrived";
    attack.ReleaseShotTrail();
    EXPECT_EQ(attack.m_Shot.trail, nullptr);
    EXPECT_EQ(CRibbonManager::RibbonsInUse(), ribbons - 1) << "the trail is destroyed";
    if (owned) CRibbonManager::Term();
}

}  // namespace
}  // namespace npc_ranged_attack_test
