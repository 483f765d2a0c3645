// The Ratz's leap and bite on a Ratz body in a kit world and a fake AI thread: the path check's protocol
// (the segments of the plan, the 150 polls, free and blocked answers), the flight's take-off and landing,
// the rebound of a contact in flight, the bite of a landing beside the target, and who may be attacked.
#include "game/creatures/ratz/ratz_leap_bite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/characters/body/life/actor_life.h"
#include "game/creatures/ratz/ratz.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/creatures/creature_world.h"

namespace ratz_leap_bite_test {
namespace {

using creature_test::CreatureWorld;
using C = CRatzPhysController;

struct Segment {
    Vec4 start, end;
    float radius;
    uint32_t flags;
};

class FakeQueries final : public IRatzPathQueries {
  public:
    bool BeginSegmentQuery(int32_t& id, uintptr_t) override {
        id = ++lastId;
        ++begun;
        segments.clear();
        return true;
    }
    void AddQuerySegment(const float start[3], const float end[3], float radius, uint32_t flags) override {
        segments.push_back({{start[0], start[1], start[2], 1}, {end[0], end[1], end[2], 1}, radius, flags});
    }
    void MarkQuery() override { ++marked; }
    bool IsSegmentQueryDone(int32_t id, uint8_t& result) const override {
        // The answer holds for the frame it was given in only.
        if (!answered || id != answeredId) return false;
        result = answer;
        return true;
    }
    void Answer(bool free) {
        answered = true;
        answeredId = lastId;
        answer = free ? 1 : 0;
    }
    void Forget() { answered = false; }

    int32_t lastId = 100;
    int begun = 0, marked = 0;
    std::vector<Segment> segments;
    bool answered = false;
    int32_t answeredId = 0;
    uint8_t answer = 0;
};

class TargetNpc final : public CNpc {
  public:
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& hit) override {
        (void)sender;
        hits.push_back(hit.damage.damageValue);
        return 1;
    }
    std::vector<float> hits;
};

class RatzLeapBiteTest : public zorva::test::ObjectModelTest {
  protected:
    RatzLeapBiteTest() {
        CRatzLeapBite::s_Queries = &queries;
        ratz.classDesc = &CRatz::s_ClassDesc;
        ratz.name = "Biter";
        world.AddSphere(body, 0.2f, 2.0f, 0, 0.2f, 0);
        body.ownerEntity = &ratz;
        ratz.controller = &body;
        ratz.SetBody(&body);
        ratz.bodyRadius = 0.2f;
        target.classDesc = &CNpc::s_ClassDesc;
        target.name = "Hero";
        target.worldMatrix.r[3] = {0, 0, 3, 1};
        attack.classDesc = &CRatzLeapBite::s_ClassDesc;
        attack.owner = &ratz;
        attack.m_Target = &target;
        attack.m_TrackedPosition = target.worldMatrix.r[3];
        attack.m_TrackedSpeed = 0.0f;
        attack.m_RangeMin = 1.5f;
        attack.m_RangeMax = 4.0f;
        attack.m_ProjectileSpeed = 6.0f;
        attack.m_UseTraversal = 0;
        // The bite's combos: the start, and the success whose one blow carries the bite's hit.
        bite.Damage.damageValue = 8.0f;
        bite.name = "bite";
        blowItem = {1, &bite};
        success.BlowList = {1, 1, &blowItem};
        success.name = "combo_bite_success";
        start.name = "combo_bite_start";
        comboItems[0] = {2, &start};
        comboItems[1] = {3, &success};
        list.Combos = {2, 2, comboItems};
        attack.m_ComboList = &list;
    }
    ~RatzLeapBiteTest() override {
        CRatzLeapBite::s_Queries = nullptr;
        attack.m_ComboList = nullptr;
        success.BlowList = IdArray();
        list.Combos = IdArray();
        ratz.controller = nullptr;
        ratz.SetBody(nullptr);
        CreatureWorld::Release(body);
    }
    // The leap planned and its path found free.
    void PlanFreeLeap() {
        ASSERT_FALSE(attack.IsReadyToAttack());
        queries.Answer(true);
        ASSERT_TRUE(attack.IsReadyToAttack());
        queries.Forget();
    }

    FakeQueries queries;
    CreatureWorld world;
    C body;
    CRatz ratz;
    TargetNpc target;
    CRatzLeapBite attack;
    BlowDef bite;
    IdItem blowItem{};
    ComboDef start, success;
    IdItem comboItems[2]{};
    ComboList list;
};

TEST_F(RatzLeapBiteTest, TheFirstCallOnlyPlansAndAsksTheAiThreadForTenSegmentsAlongTheLeap) {
    EXPECT_FALSE(attack.IsReadyToAttack());
    EXPECT_EQ(queries.begun, 1);
    EXPECT_EQ(queries.marked, 1);
    ASSERT_EQ(queries.segments.size(), 10u);
    const Vec4 from = ratz.WorldPosition();
    EXPECT_FLOAT_EQ(queries.segments[0].start.x, from.x);
    EXPECT_FLOAT_EQ(queries.segments[0].start.z, from.z);
    for (size_t i = 0; i < queries.segments.size(); ++i) {
        EXPECT_FLOAT_EQ(queries.segments[i].radius, ratz.width * 0.5f) << i;
        EXPECT_EQ(queries.segments[i].flags & 0x202000u, 0x202000u) << i;
        if (i > 0) {
            EXPECT_FLOAT_EQ(queries.segments[i].start.z, queries.segments[i - 1].end.z) << i;
        }
    }
    // The last ends where the leap does: at the target, which stands still.
    EXPECT_NEAR(queries.segments[9].end.x, attack.m_LeapEnd.x, 1e-4f);
    EXPECT_NEAR(queries.segments[9].end.z, attack.m_LeapEnd.z, 1e-4f);
    EXPECT_NEAR(attack.m_LeapEnd.z, 3.0f, 1e-4f);
    // The samples do not leave the leap's record planned.
    EXPECT_EQ(attack.m_Jump.planned, 0);
}

TEST_F(RatzLeapBiteTest, AnUnansweredQueryIsPolled150TimesThenDroppedAndPlannedAgain) {
    EXPECT_FALSE(attack.IsReadyToAttack());
    for (int i = 0; i < CRatzLeapBite::kQueryPatience; ++i) {
        EXPECT_FALSE(attack.IsReadyToAttack()) << i;
        EXPECT_EQ(queries.begun, 1) << i;
    }
    EXPECT_FALSE(attack.IsReadyToAttack());  // the 151st poll drops it
    EXPECT_EQ(attack.m_QueryId, CRatzLeapBite::kNoQuery);
    EXPECT_EQ(queries.begun, 1);
    EXPECT_FALSE(attack.IsReadyToAttack());
    EXPECT_EQ(queries.begun, 2);
    // An answer given in a frame the attack does not poll is lost.
    queries.Answer(true);
    queries.Forget();
    EXPECT_FALSE(attack.IsReadyToAttack());
    EXPECT_EQ(queries.begun, 2);
}

TEST_F(RatzLeapBiteTest, AFreePathAnswersTrueAndStaysTrueABlockedOnePlansAgain) {
    PlanFreeLeap();
    EXPECT_TRUE(attack.IsReadyToAttack());
    EXPECT_EQ(queries.begun, 1);

    CRatzLeapBite& blocked = attack;
    blocked.m_Replan = 1;
    EXPECT_FALSE(blocked.IsReadyToAttack());
    EXPECT_EQ(queries.begun, 2);
    queries.Answer(false);
    EXPECT_FALSE(blocked.IsReadyToAttack());
    queries.Forget();
    EXPECT_FALSE(blocked.IsReadyToAttack());
    EXPECT_EQ(queries.begun, 3);
}

TEST_F(RatzLeapBiteTest, WithoutAFiringSolutionNothingIsAsked) {
    target.worldMatrix.r[3] = {0, 0, 9, 1};
    attack.m_TrackedPosition = target.worldMatrix.r[3];
    EXPECT_FALSE(attack.IsReadyToAttack());
    EXPECT_EQ(queries.begun, 0);
    EXPECT_EQ(attack.m_Replan, 1);
}

TEST_F(RatzLeapBiteTest, TheLeapFliesTheRatzToTheTargetAndItBitesOnLanding) {
    PlanFreeLeap();
    attack.FaceTarget();  // the strike's entry: no animation plays the combo, so it takes off at once
    EXPECT_TRUE(body.HasMode(C::kModeFlying));
    EXPECT_EQ(attack.m_Jump.active, CRatzLeapBite::kRising);
    ASSERT_EQ(attack.m_Jump.planned, 1);
    const float flight = attack.m_Jump.flightTime;
    EXPECT_GT(flight, 0.3f);
    bool fell = false;
    for (int i = 0; i < 200 && attack.m_Jump.planned; ++i) {
        attack.LeapStep(creature_test::kStep);
        fell = fell || attack.m_Jump.active == CRatzLeapBite::kFalling;
    }
    EXPECT_TRUE(fell);
    EXPECT_EQ(attack.m_Jump.planned, 0);
    EXPECT_EQ(attack.state, CRatzLeapBite::kLanded);
    Vec4 at;
    body.GetPosition(at);
    EXPECT_NEAR(at.z, 3.0f, 0.2f);
    ASSERT_EQ(target.hits.size(), 1u);
    EXPECT_FLOAT_EQ(target.hits[0], 8.0f);
    EXPECT_FALSE(body.HasMode(C::kModeFlying));
}

TEST_F(RatzLeapBiteTest, AContactInFlightReboundsOnTheNextStepAndPlaysTheSuccess) {
    PlanFreeLeap();
    attack.FaceTarget();
    attack.LeapStep(creature_test::kStep);
    // The motion at 5 m/s: a rebound off a still body along n (0, 1, 0) keeps 0.8 of it.
    attack.m_Jump.motion.velocityEstimate = {3, 0, 4, 0};
    CMsgEHII impact;
    impact.contactNormal = {0, 1, 0, 0};
    impact.struckBody = nullptr;
    EXPECT_EQ(attack.OnMsgEHII(nullptr, impact), 0);
    EXPECT_EQ(attack.state, -1) << "the rebound waits for the leap's step";
    attack.LeapStep(creature_test::kStep);
    Vec4 v;
    body.GetLinearVelocity(v);
    EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    EXPECT_NEAR(v.y, 4.0f, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
    EXPECT_EQ(attack.state, CRatzLeapBite::kLanded);
    EXPECT_EQ(attack.m_Jump.active, CRatzLeapBite::kRebounded);
    EXPECT_EQ(attack.m_StrikeComboParam, &success);
}

// The Ratz's clip (0.6 s) is stretched over the rise, then over the fall, each set once; the landing, and
// again the strike's end, give back the speed the strike found (0.8), and the record forgets it.
TEST_F(RatzLeapBiteTest, TheLeapPlaysTheClipOverEachPhaseAndGivesTheSavedSpeedBack) {
    zorva::test::Calls calls;
    zorva::test::FakeDriver driver{calls};
    CAnimRef clip;
    clip.length = 0.6f;
    driver.speed = 0.8f;
    ratz.animation = &driver;
    struct Case {
        const char* name;
        bool rebound;
    };
    for (const Case c : {Case{"a flight that runs out", false}, Case{"a rebound", true}}) {
        SCOPED_TRACE(c.name);
        driver.speed = 0.8f;
        driver.speeds.clear();
        attack.SetState(-1);
        attack.m_Replan = 1;  // a new leap from the start
        body.SetTransform(kMat44Identity);
        body.SetPosition({0, 0.2f, 0, 1});
        PlanFreeLeap();
        attack.FaceTarget();
        driver.layerRef = &clip;  // the leap's clip, as the combo plays it
        ASSERT_EQ(attack.m_Jump.planned, 1);
        EXPECT_FLOAT_EQ(attack.m_Jump.factor, 0.8f) << "the speed the strike found";
        const float rise = attack.m_Jump.firstPhase, fall = attack.m_Jump.lastPhase;
        ASSERT_GT(rise, 0.0f);
        ASSERT_GT(fall, 0.0f);
        attack.LeapStep(creature_test::kStep);
        ASSERT_EQ(driver.speeds.size(), 1u);
        EXPECT_NEAR(driver.speeds[0], 0.6f / rise, 1e-4f);
        if (c.rebound) {
            CMsgEHII impact;
            impact.contactNormal = {0, 1, 0, 0};
            attack.OnMsgEHII(nullptr, impact);
            attack.LeapStep(creature_test::kStep);
            EXPECT_EQ(driver.speeds.size(), 2u) << "no new speed on the step that rebounds";
        } else {
            for (int i = 0; i < 200 && attack.m_Jump.planned; ++i)
                attack.LeapStep(creature_test::kStep);
            // The fall's speed, unless it is the rise's (then nothing is set again).
            const size_t expected = std::fabs(0.6f / fall - 0.6f / rise) > 1e-6f ? 3u : 2u;
            ASSERT_EQ(driver.speeds.size(), expected);
            if (expected == 3u) {
                EXPECT_NEAR(driver.speeds[1], 0.6f / fall, 1e-4f);
            }
        }
        EXPECT_EQ(attack.state, CRatzLeapBite::kLanded);
        EXPECT_FLOAT_EQ(driver.speed, 0.8f) << "given back on landing";
        driver.speed = 1.5f;  // whatever played after it
        attack.OnStrikeExit();
        EXPECT_FLOAT_EQ(driver.speed, 0.8f) << "given back at the strike's end";
        EXPECT_FLOAT_EQ(attack.m_Jump.factor, 1.0f);
    }
    // A graph layer names no clip: the speed is left alone through the flight.
    driver.layerRef = nullptr;
    driver.speeds.clear();
    attack.SetState(-1);
    attack.m_Replan = 1;
    body.SetPosition({0, 0.2f, 0, 1});
    PlanFreeLeap();
    attack.FaceTarget();
    attack.LeapStep(creature_test::kStep);
    EXPECT_TRUE(driver.speeds.empty());
    ratz.animation = nullptr;
}

TEST_F(RatzLeapBiteTest, AContactOutOfFlightMovesTheBodyOnlyWhileItClings) {
    body.SetLinearVelocity({0, 0, 5, 0});
    CMsgEHII impact;
    impact.contactNormal = {0, 0, -1, 0};
    attack.OnMsgEHII(nullptr, impact);
    Vec4 v;
    body.GetLinearVelocity(v);
    EXPECT_NEAR(v.z, 5.0f, 1e-4f);
    body.SetMode(C::kModeCling);
    body.SetLinearVelocity({0, 0, 5, 0});
    attack.OnMsgEHII(nullptr, impact);
    body.GetLinearVelocity(v);
    EXPECT_NEAR(v.z, -4.0f, 1e-4f);
}

TEST_F(RatzLeapBiteTest, TheHeightBandAndTheTargetsRopeDecideWhoMayBeAttacked) {
    struct Case {
        const char* what;
        float dy;
        bool onRope, canOnRope;
        bool attacks;
    } cases[] = {
        {"10 above", 10.0f, false, true, true},         {"10.01 above", 10.01f, false, true, false},
        {"10 below", -10.0f, false, true, true},        {"10.01 below", -10.01f, false, true, false},
        {"on a rope, allowed", 0.0f, true, true, true}, {"on a rope, refused", 0.0f, true, false, false},
    };
    const Vec4 self = ratz.WorldPosition();
    for (const Case& c : cases) {
        target.ClearSituations();
        if (c.onRope) target.RaiseSituation(20);
        target.TickSituations(0.0f);
        target.worldMatrix.r[3] = {0, self.y + c.dy, 3, 1};
        attack.m_CanAttackOnRope = c.canOnRope;
        float cost = -1;
        EXPECT_EQ(attack.CanAttack(&target, cost), c.attacks) << c.what;
    }
}

}  // namespace
}  // namespace ratz_leap_bite_test
