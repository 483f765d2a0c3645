// The attack behaviour on plain objects: its speed law, the smoothing and prediction of the target, the
// cost by which an NPC picks an attack, its entry states and the pursuit's first transitions.
#include "game/npc/behaviors/npc_attack_behavior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/npc/base/npc.h"
#include "game/objects/registry/class_registry.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_attack_test {
namespace {

using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

TEST(AttackMoveSpeed, FollowsTheLineBetweenTheNearAndFarDistancesAndKeepsTheEqualDistancesRule) {
    struct Case {
        float nearD, farD, d, speed;
    };
    const Case cases[] = {
        {2, 6, 4, 2.0f},
        {2, 6, 2, 1.0f},
        {2, 6, 1, 1.0f},
        {2, 6, 6, 3.0f},
        {2, 6, 9, 3.0f},
        {2, 6, 3, 1.5f},
        // Equal distances: the near speed at and beyond them, the far one inside.
        {4, 4, 4, 1.0f},
        {4, 4, 7, 1.0f},
        {4, 4, 3.9f, 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AttackMoveSpeed(1.0f, 3.0f, c.nearD, c.farD, c.d), c.speed) << c.nearD << " " << c.d;
}

TEST(AttackSmoothing, ALongFrameSnapsANullFrameChangesNothingAndAShortOneMovesInProportion) {
    struct Case {
        float dt, out;
    };
    const Case cases[] = {{0.08f, 10.0f}, {0.2f, 10.0f}, {0.0f, 2.0f}, {0.04f, 6.0f}, {0.02f, 4.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SmoothTowards(2.0f, 10.0f, c.dt), c.out) << c.dt;
}

class AttackBehavior : public zorva::test::ObjectModelTest {
  protected:
    AttackBehavior() {
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Sentry";
        target.classDesc = &CNpc::s_ClassDesc;
        target.name = "Target";
        target.worldMatrix.r[3] = {0, 0, 5, 1};
        for (auto* attack : {&first, &second}) {
            attack->classDesc = &CNpcAttackBehavior::s_ClassDesc;
            attack->owner = &npc;
        }
        first.name = "First";
        second.name = "Second";
        slots[0].object = &first;
        slots[1].object = &second;
        npc.instanciatedBehaviors.items = slots;
        npc.instanciatedBehaviors.count = 2;
        frameTime = 0.05f;
    }
    ~AttackBehavior() override { SetBehaviorWorld(nullptr); }

    zorva::test::MapBehaviorWorld world;
    FakeBanks banks;
    CNpc npc, target;
    CNpcAttackBehavior first, second;
    TIdSlot<CBehavior> slots[2];
};

TEST_F(AttackBehavior, APredictionOfAFewHundredthsTakesWholeStepsAndMovesBackByTheOvershoot) {
    first.m_TrackedVelocity = {0, 0, 1, 0};
    first.m_TrackedSpeed = 3.0f;
    struct Case {
        float t, z;
    };
    // 0.05 s: two 1/30 s steps (0.2 m) back by 1/60 s (0.05 m); past 2 s the look ahead stops at 2 s.
    const Case cases[] = {{0.05f, 0.15f}, {1.0f, 3.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {5.0f, 6.0f}};
    for (const Case& c : cases) {
        Vec4 out;
        first.PredictPosition(out, {0, 0, 0, 1}, c.t);
        EXPECT_NEAR(out.z, c.z, 1e-4f) << c.t;
    }
    // A turning target: the direction turns about the vertical between steps.
    first.m_TrackedTurnRate = 3.0f;
    Vec4 out;
    first.PredictPosition(out, {0, 0, 0, 1}, 1.0f);
    EXPECT_GT(out.x, 0.5f);
    EXPECT_LT(out.z, 2.5f);
}

TEST_F(AttackBehavior, TheCostIsTheProductOfTheMatchingRatiosTimesTheRandomFactor) {
    first.m_Cost.Base_Cost = 2.0f;
    first.m_Cost.Minimum_Target_Distance = 4.0f;
    first.m_Cost.Maximum_Target_Distance = 6.0f;
    first.m_Cost.Target_Distance_Ratio = 0.5f;
    first.m_Cost.Minimum_Life_Percent = 50.0f;  // the NPC has no life record: 0 %, outside
    first.m_Cost.Maximum_Life_Percent = 100.0f;
    first.m_Cost.Life_Ratio = 10.0f;
    first.m_Cost.Target_Life_Ratio = 3.0f;  // the window 0..0 holds the target's 0 %
    first.m_RandomCostFactor = 1.5f;
    float cost = -1.0f;
    ASSERT_TRUE(first.CanAttack(&target, cost));
    EXPECT_FLOAT_EQ(cost, 2.0f * 0.5f * 3.0f * 1.5f);
    target.worldMatrix.r[3] = {0, 0, 9, 1};  // out of the distance window
    ASSERT_TRUE(first.CanAttack(&target, cost));
    EXPECT_FLOAT_EQ(cost, 2.0f * 3.0f * 1.5f);
    // No target: false, the cost untouched.
    cost = -7.0f;
    EXPECT_FALSE(first.CanAttack(nullptr, cost));
    EXPECT_FLOAT_EQ(cost, -7.0f);
}

TEST_F(AttackBehavior, TheRunningAttackIsCheapEarlyDearLateAndAStoppedOneDearWhileRecentlyUsed) {
    float now = 100.0f;
    BindGameAbsoluteTime(&now);
    first.m_LowCostTime = 2.0f;
    first.m_HiCostTime = 10.0f;
    first.m_HiCostAfterUseTime = 5.0f;
    struct Case {
        bool running;
        float behaviorTime;
        uint32_t flags;
        float lastEnd;
        float factor;
    };
    const Case cases[] = {
        {true, 1.0f, 0, -1, 0.001f},  {true, 5.0f, 0, -1, 1.0f},     {true, 11.0f, 0, -1, 1000.0f},
        {true, 11.0f, 0x4, -1, 0.0f}, {false, 0.0f, 0, 97, 1000.0f}, {false, 0.0f, 0, 90, 1.0f},
        {false, 0.0f, 0, -1, 1.0f},
    };
    for (const Case& c : cases) {
        npc.runningBehavior = c.running ? &first : nullptr;
        npc.behaviorTime = c.behaviorTime;
        first.m_Flags = c.flags;
        first.m_LastEndTime = c.lastEnd;
        float cost = 0.0f;
        ASSERT_TRUE(first.CanAttack(&target, cost));
        EXPECT_FLOAT_EQ(cost, c.factor) << c.running << " " << c.behaviorTime << " " << c.lastEnd;
    }
    BindGameAbsoluteTime(nullptr);
}

TEST_F(AttackBehavior, TheCheapestAutomaticAttackRunsAndOfEqualCostsTheEarlierOne) {
    struct Case {
        float firstCost, secondCost;
        bool firstAutomatic;
        const CNpcAttackBehavior* expected;
    };
    const Case cases[] = {
        {1.0f, 1.0f, true, &first},
        {2.0f, 1.0f, true, &second},
        {0.5f, 1.0f, false, &second},
    };
    for (const Case& c : cases) {
        first.m_Cost.Base_Cost = c.firstCost;
        second.m_Cost.Base_Cost = c.secondCost;
        first.m_Cost.Automatic_Choice_Enabled = c.firstAutomatic;
        float cost = 0.0f;
        EXPECT_EQ(FindAttackBehavior(npc, &target, &cost), c.expected) << c.firstCost;
    }
    EXPECT_EQ(FindAttackBehavior(npc, nullptr, nullptr), nullptr);
}

TEST_F(AttackBehavior, EntryStatesNeedAValidTarget) {
    struct Case {
        bool target;
        int32_t requested, entry;
    };
    const Case cases[] = {{true, 32, 31}, {true, 29, 29},  {true, 31, 31},  {true, 33, 30},
                          {true, -1, 30}, {false, 32, 30}, {false, 29, 30}, {false, -1, 30}};
    for (const Case& c : cases) {
        first.m_Target = c.target ? &target : nullptr;
        EXPECT_EQ(first.GetEntryState(c.requested), c.entry) << c.target << " " << c.requested;
    }
}

TEST_F(AttackBehavior, LoadRaisesAShortFarDistanceAndOrdersTheRandomRange) {
    std::vector<uint8_t> image = ItemTree(
        R"({"name": "Near_Distance", "type": "FLOAT", "value": 4.0},
           {"name": "Far_Distance", "type": "FLOAT", "value": 2.0},
           {"name": "Move_Speed", "type": "Range", "children": [
             {"name": "MinValue", "type": "FLOAT", "value": 3.5}, {"name": "MaxValue", "type": "FLOAT", "value": 3.5}]},
           {"name": "Wait_Duration_Before_First_Blow", "type": "Range", "children": [
             {"name": "MinValue", "type": "FLOAT", "value": 0.8}, {"name": "MaxValue", "type": "FLOAT", "value": 0.8}]},
           {"name": "AttackCostFormula", "type": "Cost", "children": [
             {"name": "Base_Cost", "type": "FLOAT", "value": 2.0},
             {"name": "Minimum_Random", "type": "FLOAT", "value": 3.0},
             {"name": "Maximum_Random", "type": "FLOAT", "value": 3.0}]})");
    CNpcAttackBehavior loaded;
    loaded.Load(nullptr, Root(image));
    EXPECT_FLOAT_EQ(loaded.m_NearDistance, 4.0f);
    EXPECT_FLOAT_EQ(loaded.m_FarDistance, 4.0f);
    EXPECT_FLOAT_EQ(loaded.m_MoveSpeed.value, 3.5f);
    EXPECT_FLOAT_EQ(loaded.m_WaitBeforeFirstBlow.value, 0.8f);
    EXPECT_FLOAT_EQ(loaded.m_Cost.Base_Cost, 2.0f);
    EXPECT_FLOAT_EQ(loaded.m_Cost.Hi_Cost_If_Time_Elapsed_Is_Greater_Than, 3600.0f);
    EXPECT_FLOAT_EQ(loaded.m_RandomCostFactor, 3.0f);
    loaded.m_Cost.Minimum_Random = 2.0f;
    loaded.m_Cost.Maximum_Random = 0.5f;
    for (int i = 0; i < 20; ++i) {
        loaded.RedrawCostFactor();
        EXPECT_GE(loaded.m_RandomCostFactor, 0.5f);
        EXPECT_LE(loaded.m_RandomCostFactor, 2.0f);
    }
}

TEST_F(AttackBehavior, ALostTargetIsTrackedFromTheRepositionStateOnlyOnceTheFacingHasSettled) {
    first.state = CNpcAttackBehavior::kReposition;
    first.m_Target = &target;
    first.m_TargetLostTime = 0.5f;
    first.m_RepositionDistance = 100.0f;
    first.m_AttackRequestDuration.value = 100.0f;
    npc.facingRecord.busy = 1;
    npc.facingRecord.done = 1;
    first.UpdateReposition();
    EXPECT_EQ(first.state, CNpcAttackBehavior::kReposition);
    npc.facingRecord.busy = 0;
    npc.facingRecord.done = 0;
    first.UpdateReposition();
    EXPECT_EQ(first.state, CNpcAttackBehavior::kReposition);
    npc.facingRecord.done = 1;
    first.UpdateReposition();
    EXPECT_EQ(first.state, CNpcAttackBehavior::kTrack);
}

TEST_F(AttackBehavior, SentAtATargetItHasNotPerceivedTheNpcKnowsWhereItIsOnlyUnderTheOrdersCheat) {
    first.m_Target = &target;
    target.worldMatrix.r[3] = {3, 0, 4, 1};
    // Without the order's flag an unperceived target is lost.
    EXPECT_FALSE(first.PerceiveTarget(0.1f));
    EXPECT_FLOAT_EQ(first.m_TargetLostTime, 0.1f);
    // With it the target counts as perceived where it stands, halfway up its height, every frame until the
    // NPC perceives it itself.
    first.m_Flags = CNpcBehavior::kCheatUntilFirstPerception;
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(first.PerceiveTarget(0.1f));
        EXPECT_FLOAT_EQ(first.m_TargetLostTime, 0.0f);
        EXPECT_EQ(first.m_PerceivedTarget.entity, &target);
        EXPECT_FLOAT_EQ(first.m_TrackedPosition.x, frame == 0 ? 3.0f : 4.0f);
        EXPECT_FLOAT_EQ(first.m_TrackedPosition.y, 0.5f * target.GetEntityHeight());
        EXPECT_FLOAT_EQ(first.m_TrackedPosition.z, 4.0f);
        EXPECT_FLOAT_EQ(first.m_TrackedSpeed, 0.0f);
        target.worldMatrix.r[3] = {4, 0, 4, 1};
    }
    // A target that is no longer valid is not known either.
    first.m_Target = nullptr;
    EXPECT_FALSE(first.PerceiveTarget(0.1f));
    EXPECT_NE(first.m_Flags & CNpcBehavior::kCheatUntilFirstPerception, 0u);
}

TEST_F(AttackBehavior, AnAttackRequestIsGrantedWithoutATeamOnceItsPeriodHasPassed) {
    first.state = CNpcAttackBehavior::kWait;
    first.m_Target = &target;
    first.m_AttackRequestDuration.minimum = first.m_AttackRequestDuration.maximum = 1.0f;
    first.m_AttackRequestDuration.value = 1.0f;
    first.m_AttackRequestTimer = 0.5f;
    EXPECT_FALSE(first.CheckAttackRequest());
    EXPECT_EQ(first.state, CNpcAttackBehavior::kWait);
    first.m_AttackRequestTimer = 1.0f;
    EXPECT_TRUE(first.CheckAttackRequest());
    EXPECT_EQ(first.state, CNpcAttackBehavior::kFight);
    EXPECT_FLOAT_EQ(first.m_AttackRequestTimer, 0.0f);
    // A target the NPC is forbidden to attack is not attacked.
    first.state = CNpcAttackBehavior::kWait;
    npc.forbiddenToAttackTime = 2.0f;
    g_Hero = &target;
    first.m_AttackRequestTimer = 1.0f;
    EXPECT_FALSE(first.CheckAttackRequest());
    g_Hero = nullptr;
}

TEST_F(AttackBehavior, TheStateTableHasThirtySevenStatesWithLocomotionInTheAttackStates) {
    const CBehaviorClassDesc& desc = CNpcAttackBehavior::s_ClassDesc;
    EXPECT_EQ(desc.stateCount, 37u);
    EXPECT_EQ(desc.defaultStartState, 30);
    EXPECT_TRUE(desc.IsKindOf(MakeClassCode("NPCB")));
    for (int32_t s = 29; s <= 36; ++s) {
        const CBehaviorStateRecord* record = desc.GetStateRecord(s);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->flags & 0x400) << s;
        const bool strafe = s == 30 || s == 31 || s == 33 || s == 34;
        EXPECT_EQ((record->flags & 0x800000) != 0, strafe) << s;
    }
    EXPECT_EQ(desc.GetStateRecord(9)->flags, CNpcBehavior::s_ClassDesc.GetStateRecord(9)->flags);
}

TEST_F(AttackBehavior, APredictionOfWholeStepsTurnsBetweenThemAndEndsOnTheLastOne) {
    first.m_TrackedVelocity = {0, 0, 1, 0};
    first.m_TrackedSpeed = 3.0f;
    first.m_TrackedTurnRate = 3.0f;  // 0.1 rad a step
    Vec4 out;
    first.PredictPosition(out, {0, 0, 0, 1}, 2.0f / 30.0f);
    // Step 1 along z, then 0.1 m along the direction turned by 0.1 rad.
    EXPECT_NEAR(out.x, 0.1f * std::sin(0.1f), 1e-5f);
    EXPECT_NEAR(out.z, 0.1f + 0.1f * std::cos(0.1f), 1e-5f);
}

TEST_F(AttackBehavior, BehindTheHeroAboveOrBelowHimTheBackSpeedApplies) {
    g_Hero = &target;
    target.worldMatrix = kMat44Identity;  // facing +z
    first.m_Target = &target;
    first.m_FreshTarget = 0;
    first.state = CNpcAttackBehavior::kFight;
    first.m_InVoskarsBackSpeed.value = 0.7f;
    first.m_MoveSpeed.value = 3.0f;
    first.m_NearMoveSpeed.value = first.m_AttackNearMoveSpeed.value = 1.0f;
    first.m_FarDistance = 4.0f;
    struct Case {
        Vec4 tracked;
        float speed;
    };
    // The NPC at the origin: the hero 3 m above and 1 m ahead of him, so the NPC is behind him; then ahead.
    const Case cases[] = {{{0, 3, 1, 1}, 0.7f}, {{0, 0, 8, 1}, 0.7f}, {{0, 0, -8, 1}, 3.0f}};
    for (const Case& c : cases) {
        first.m_TrackedPosition = c.tracked;
        first.UpdateMoveSpeed();
        EXPECT_FLOAT_EQ(first.m_DesiredSpeed, c.speed) << c.tracked.y << " " << c.tracked.z;
    }
    // In the reposition state the back rule does not apply.
    first.state = CNpcAttackBehavior::kReposition;
    first.m_TrackedPosition = {0, 0, 8, 1};
    first.UpdateMoveSpeed();
    EXPECT_FLOAT_EQ(first.m_DesiredSpeed, 3.0f);
    g_Hero = nullptr;
}

TEST_F(AttackBehavior, TheHerosHeightCaseCountsOnlyWhileHisSituationTwelveIsOff) {
    g_Hero = &target;
    target.worldMatrix.r[3] = {0, 2.0f, 5, 1};  // 2 m above the NPC, 5 m off
    target.situations[3].timer = 5.0f;          // off for 5 s
    target.situations[12].timer = 5.0f;
    first.m_Cost.Y_Delta_Ratio = 5.0f;
    float cost = 0.0f;
    ASSERT_TRUE(first.CanAttack(&target, cost));
    EXPECT_FLOAT_EQ(cost, 5.0f);
    target.situations[12].latched = 1;
    ASSERT_TRUE(first.CanAttack(&target, cost));
    EXPECT_FLOAT_EQ(cost, 1.0f);
    g_Hero = nullptr;
}

TEST_F(AttackBehavior, TheWaitStateTracksOnlyATargetLostForSomeTime) {
    first.state = CNpcAttackBehavior::kWait;
    first.m_Target = &target;
    first.m_RepositionDistance = 100.0f;
    first.m_AttackRequestDuration.value = 100.0f;
    npc.facingRecord.busy = 0;
    npc.facingRecord.done = 1;
    first.m_TargetLostTime = 0.0f;
    first.UpdateWait();
    EXPECT_EQ(first.state, CNpcAttackBehavior::kWait);
    first.m_TargetLostTime = 0.05f;
    first.UpdateWait();
    EXPECT_EQ(first.state, CNpcAttackBehavior::kTrack);
}

TEST_F(AttackBehavior, TrackingGoesOnForTenSecondsWhileTheMoveIsUnderWay) {
    first.state = CNpcAttackBehavior::kTrack;
    first.m_Target = &target;
    first.m_TargetLostTime = 1.0f;
    npc.moveOrder.busy = 1;
    struct Case {
        float stateTime;
        int32_t state;
    };
    for (const Case& c : {Case{9.0f, CNpcAttackBehavior::kTrack}, Case{10.0f, CNpcAttackBehavior::kTrack},
                          Case{10.05f, CNpcAttackBehavior::kSearch}}) {
        first.state = CNpcAttackBehavior::kTrack;
        first.stateTime = c.stateTime;
        first.UpdateTrack();
        EXPECT_EQ(first.state, c.state) << c.stateTime;
    }
}

// Strafing, the NPC walks with his eyes on the facing record's point; not strafing, on the move, he looks
// where he walks; once there, he turns to the point either way.
TEST_F(AttackBehavior, StrafingHeFacesThePointAsHeWalksElseWhereHeWalksAndArrivedThePoint) {
    struct Case {
        const char* name;
        uint8_t strafing;
        Vec4 destination;
        Vec4 face;
    };
    const Case cases[] = {{"strafing on the move", 1, {5, 0, 0, 1}, {0, 0, 1, 0}},
                          {"not strafing on the move", 0, {5, 0, 0, 1}, {1, 0, 0, 0}},
                          {"not strafing, arrived", 0, {0.1f, 0, 0, 1}, {0, 0, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first.m_MoveMode = 2;
        first.m_DesiredSpeed = 2.0f;
        first.m_Strafing = c.strafing;
        npc.moveOrder.destination = c.destination;
        npc.facingRecord.point = {0, 0, 5, 1};
        npc.wantedFaceDirection = {0, 0, -1, 0};
        first.DriveNpc();
        EXPECT_NEAR(npc.wantedFaceDirection.x, c.face.x, 1e-5f);
        EXPECT_NEAR(npc.wantedFaceDirection.z, c.face.z, 1e-5f);
    }
}

TEST_F(AttackBehavior, TheFightStatesGoalLiesOneMetreFromTheTargetAtTheApproachAngle) {
    first.m_TrackedPosition = {10, 0, 20, 1};
    first.m_ApproachAngleBase = 0.0f;
    first.m_ApproachAngleSpread = 3.14159265f;
    struct Case {
        float phase, x, z;
    };
    // theta = (phase - 0.5) * pi, wrapped to [0, 2pi).
    const Case cases[] = {{0.5f, 11, 20}, {1.0f, 10, 21}, {0.0f, 10, 19}};
    for (const Case& c : cases) {
        first.m_ApproachPhase = c.phase;
        Vec4 out;
        first.GetDesiredPosition(out);
        EXPECT_NEAR(out.x, c.x, 1e-3f) << c.phase;
        EXPECT_NEAR(out.z, c.z, 1e-3f) << c.phase;
    }
}

TEST_F(AttackBehavior, EnteringStatesDrawsTheirSpeedsAndTheTauntRaisesItsSituations) {
    first.m_AttackNearMoveSpeed.minimum = first.m_AttackNearMoveSpeed.maximum = 2.0f;
    first.m_AttackNearMoveSpeed.value = 0.0f;
    first.UpdateApproach();
    EXPECT_FLOAT_EQ(first.m_AttackNearMoveSpeed.value, 2.0f);
    EXPECT_EQ(first.m_MoveMode, 2);
    first.EnterState(CNpcAttackBehavior::kTaunt, CNpcAttackBehavior::kWait);
    npc.TickSituations(0.05f);
    for (int32_t s : {70, 71, 74})
        EXPECT_TRUE(npc.IsSituationOn(s, 0.0f)) << s;
    EXPECT_EQ(first.m_MoveMode, 1);
}

TEST_F(AttackBehavior, AGrantedRequestDrawsTheNextPeriod) {
    first.state = CNpcAttackBehavior::kWait;
    first.m_Target = &target;
    first.m_AttackRequestDuration.minimum = first.m_AttackRequestDuration.maximum = 0.5f;
    first.m_AttackRequestDuration.value = 1.0f;
    first.m_AttackRequestTimer = 1.0f;
    EXPECT_TRUE(first.CheckAttackRequest());
    EXPECT_FLOAT_EQ(first.m_AttackRequestDuration.value, 0.5f);
}

// The hero's fight lock as the attack sees it: entries by arrival, newest first, numbered from 1 (a lock
// without a current target); what it was told to defer.
class FakeHeroLock final : public IHeroFightLock {
  public:
    CEntity* LockHero() const override { return nullptr; }
    bool IsLockActive() const override { return active; }
    void Register(CEntity* creature) override {
        if (!Contains(creature)) list.insert(list.begin(), creature);
    }
    void Unregister(CEntity* creature) override { std::erase(list, creature); }
    bool Contains(const CEntity* creature) const override { return GetIndex(creature) >= 0; }
    int32_t GetIndex(const CEntity* creature) const override {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == creature) return static_cast<int32_t>(i) + 1;
        return -1;
    }
    int32_t CreatureCount() const override { return static_cast<int32_t>(list.size()); }
    bool HasCurrentTarget() const override { return false; }
    bool MayAttack(CEntity*) override { return true; }
    void DeferWeakerAttackers(CEntity* creature, float coolDown) override {
        deferred = creature;
        deferTime = coolDown;
    }
    FightLockCreatureSettings CreatureSettings() const override { return {}; }

    bool active = true;
    std::vector<CEntity*> list;
    CEntity* deferred = nullptr;
    float deferTime = 0.0f;
};

class AttackInTheHerosLock : public AttackBehavior {
  protected:
    AttackInTheHerosLock() {
        g_Hero = &target;
        g_HeroFightLock = &lock;
        other.classDesc = &CNpc::s_ClassDesc;
        other.name = "Other";
    }
    ~AttackInTheHerosLock() override {
        g_HeroFightLock = nullptr;
        g_Hero = nullptr;
    }
    FakeHeroLock lock;
    CNpc other;
};

// The NPC claims an entry in the hero's lock when its attack takes him as its target, keeps the one entry
// while it does, and frees it for another target, no target, or at its end; without a hero's lock nothing
// is claimed and nothing breaks.
TEST_F(AttackInTheHerosLock, TheAttackHoldsAnEntryOnlyWhileTheHeroIsItsTarget) {
    first.SetTarget(&target, 1, nullptr);
    EXPECT_TRUE(lock.Contains(&npc));
    first.SetTarget(&target, 0, nullptr);
    EXPECT_EQ(lock.CreatureCount(), 1);
    first.SetTarget(&other, 1, nullptr);
    EXPECT_FALSE(lock.Contains(&npc));
    first.SetTarget(&target, 1, nullptr);
    first.ReleaseTarget();
    EXPECT_FALSE(lock.Contains(&npc));
    first.SetTarget(&target, 1, nullptr);
    npc.Term();
    EXPECT_FALSE(lock.Contains(&npc)) << "an NPC that goes gives its entry back";
    g_HeroFightLock = nullptr;
    first.SetTarget(&target, 1, nullptr);
    first.SetTarget(nullptr, 1, nullptr);
    EXPECT_TRUE(lock.list.empty());
}

// Against the hero, an NPC his lock holds waits and fights at its place before him: his forward axis
// (+z here, 90 degrees) for the first come, a step of the quarter turn shared to the left for the next.
// Another target, a lock that is not active, or no entry leave the NPC's own approach angle.
TEST_F(AttackInTheHerosLock, TheWaitAngleIsThePlaceBeforeTheHero) {
    constexpr float kPi = 3.14159265f;
    first.m_ApproachAngleBase = kPi;  // its own angle: the hero's -x side
    first.m_ApproachPhase = 0.5f;
    first.m_TrackedPosition = {0, 0, 5, 1};
    first.m_WaitingDistance = 2.0f;
    first.SetTarget(&target, 1, nullptr);
    EXPECT_NEAR(first.GetWaitAngle(), kPi / 2, 1e-4f);
    Vec4 wait;
    first.GetWaitPoint(wait);
    EXPECT_NEAR(wait.x, 0.0f, 1e-4f);
    EXPECT_NEAR(wait.z, 7.0f, 1e-4f);
    // A second NPC comes later: the first keeps the place before the hero, the second takes the next.
    lock.Register(&other);
    EXPECT_NEAR(first.GetWaitAngle(), kPi / 2, 1e-4f);
    lock.Unregister(&other);
    lock.list.push_back(&other);  // the other came first
    EXPECT_NEAR(first.GetWaitAngle(), kPi / 2 + kPi / 4, 1e-4f);
    lock.Unregister(&other);
    lock.active = false;
    EXPECT_NEAR(first.GetWaitAngle(), kPi, 1e-3f);
    lock.active = true;
    lock.Unregister(&npc);
    EXPECT_NEAR(first.GetWaitAngle(), kPi, 1e-3f);
    first.SetTarget(&other, 1, nullptr);
    EXPECT_NEAR(first.GetWaitAngle(), kPi, 1e-3f);
}

// Leaving its taunt at the hero, the NPC has his lock keep the weaker attackers back for its forbid time;
// a taunt at another target asks nothing of the lock.
TEST_F(AttackInTheHerosLock, TheTauntsEndDefersTheWeakerAttackersOfTheHero) {
    first.m_TauntForbidDuration = 3.0f;
    first.SetTarget(&other, 1, nullptr);
    first.OnTauntExit();
    EXPECT_EQ(lock.deferred, nullptr);
    first.SetTarget(&target, 1, nullptr);
    first.OnTauntExit();
    EXPECT_EQ(lock.deferred, &npc);
    EXPECT_FLOAT_EQ(lock.deferTime, 3.0f);
}

// An order to attack: without a target or an attack nothing happens; a target held by a playing cinematic
// consumes it; otherwise the NPC runs the ordered attack, which takes the target and the order's options
// as its order flags, and the asker learns that the order was taken.
TEST_F(AttackBehavior, AnAttackOrderRunsTheOrderedAttackOnItsTarget) {
    RegisterNpcAttackBehaviorClass();
    {
        CMsgNPCAttack order;
        order.requiredBehavior = &second;
        EXPECT_EQ(npc.OnMsgNPCAttack(nullptr, order), 0);
        EXPECT_FALSE(order.accepted);
        EXPECT_EQ(npc.runningBehavior, nullptr);
    }
    {
        CMsgNPCAttack order;
        order.target.Assign(&target);
        order.requiredBehavior = &second;
        order.lockedByScript = 1;
        order.ignoreAiPerception = 1;
        EXPECT_EQ(npc.OnMsgNPCAttack(nullptr, order), 0);
        EXPECT_TRUE(order.accepted);
        EXPECT_EQ(npc.runningBehavior, &second);
        EXPECT_EQ(second.m_Target, &target);
        EXPECT_EQ(second.m_Flags & 0x7u, 0x5u);
        // Locked by the script, the ordered attack costs nothing while it runs.
        float cost = 1.0f;
        ASSERT_TRUE(second.CanAttack(&target, cost));
        EXPECT_EQ(cost, 0.0f);
    }
}

// What the hero's lock reads of the NPC: it attacks the hero while its running attack is in its fight or
// strike state with him as its fight target, and never otherwise.
TEST_F(AttackInTheHerosLock, TheNpcAttacksTheHeroOnlyInItsFightAndStrikeStatesAgainstHim) {
    struct Case {
        int32_t state;
        bool heroTarget, attacking;
    };
    const Case cases[] = {{31, true, true},  {32, true, true},   {30, true, false},
                          {33, true, false}, {31, false, false}, {32, false, false}};
    npc.runningBehavior = &first;
    for (const Case& c : cases) {
        first.SetTarget(c.heroTarget ? &target : &other, 1, nullptr);
        first.state = c.state;
        EXPECT_EQ(npc.IsAttackingHero(), c.attacking) << c.state << " " << c.heroTarget;
    }
    npc.runningBehavior = nullptr;
    EXPECT_FALSE(npc.IsAttackingHero());
}

}  // namespace
}  // namespace npc_attack_test
