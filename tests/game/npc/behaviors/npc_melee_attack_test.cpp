// The melee attack on plain objects: the points of a blow's path test, whether a blow reaches (its box,
// the turn it may make, the path query it posts and the later answer), the fight lock's angle, the
// combos put aside, and the fight state without a combo list.
#include "game/npc/behaviors/npc_melee_attack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ai/class_registry.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/registry/ai_classes.h"
#include "game/npc/base/npc.h"
#include "game/npc/combat/melee_combo_data.h"
#include "tests/engine/anim/anm_builders.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/animation/clip_builder.h"

namespace npc_melee_attack_test {
namespace {

using zorva::test::FakeBanks;

// The animation block of a clip with a root channel running from 0 to `distance` along z over `length`
// seconds (none without a root: a bone channel only).
zorva::test::AlignedBlock RootClip(float length, float distance, bool withRoot = true) {
    const std::string channel =
        withRoot
            ? R"({"type": "root", "bone": 1, "translation": {"duration": )" + std::to_string(length) +
                  R"(, "keys": [{"t": 0, "value": [0, 0, 0]}, {"t": )" + std::to_string(length) +
                  R"(, "value": [0, 0, )" + std::to_string(distance) + "]}]}}"
            : R"({"type": "bone", "bone": 5, "translation": {"duration": 1, "keys": [{"t": 0, "value": [0, 0, 0]}]}})";
    const std::string text = R"({"id": 7, "once": )" + std::to_string(length) + R"(, "loop": )" +
                             std::to_string(length) + R"(, "channels": [)" + channel + "]}";
    JsonValue form;
    std::string why;
    EXPECT_TRUE(ParseJson(text, &form, &why)) << why;
    std::vector<uint8_t> item;
    EXPECT_TRUE(BuildClip(form, &item, &why)) << why;
    uint32_t header = 0, size = 0;
    std::memcpy(&header, item.data() + 4, 4);
    std::memcpy(&size, item.data() + 12 + header, 4);
    return zorva::test::AlignedBlock(
        std::vector<uint8_t>(item.data() + 16 + header, item.data() + 16 + header + size));
}

TEST(BlowPath, CutsWhereTheTurnReachesHalfAndAlwaysAtTheLastStep) {
    struct Case {
        float length, distance;
        std::vector<float> times;
    };
    const Case cases[] = {
        // Slow steps (0.1 m): the products never reach 0.5, only the last step cuts.
        {1.0f, 1.0f, {0.0f, 1.0f}},
        // A length between steps: the last step is clamped to it.
        {0.95f, 1.0f, {0.0f, 0.95f}},
        // 1 m steps: each product is 1; the first step adds nothing, so the cuts start at the second.
        {1.0f, 10.0f, {0.0f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}},
        // 0.5 m steps: products of 0.25, a cut every second step.
        {1.0f, 5.0f, {0.0f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f}},
    };
    for (const Case& c : cases) {
        const auto clip = RootClip(c.length, c.distance);
        Vec4 points[64];
        float times[64];
        const int32_t n = BlowPathPoints(clip.data(), points, times, 64);
        ASSERT_EQ(n, static_cast<int32_t>(c.times.size())) << c.distance;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(times[i], c.times[static_cast<size_t>(i)], 1e-4f) << c.distance << " " << i;
            EXPECT_NEAR(points[i].z, c.distance * times[i] / c.length, 2e-3f) << c.distance << " " << i;
        }
    }
    const auto bare = RootClip(1.0f, 1.0f, false);
    Vec4 points[4];
    float times[4];
    EXPECT_EQ(BlowPathPoints(bare.data(), points, times, 4), 0);
    EXPECT_EQ(BlowPathPoints(nullptr, points, times, 4), 0);
}

float g_frame = 0.05f;
float FrameTime() {
    return g_frame;
}
bool NotPaused() {
    return false;
}

class MeleeAttack : public zorva::test::ObjectModelTest {
  protected:
    MeleeAttack() {
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Sentry";
        npc.width = 0.8f;
        target.classDesc = &CNpc::s_ClassDesc;
        target.name = "Target";
        target.worldMatrix.r[3] = {0, 0, 1, 1};
        attack.classDesc = &CNpcMeleeAttack::s_ClassDesc;
        attack.owner = &npc;
        attack.m_Target = &target;
        attack.m_TrackedPosition = target.worldMatrix.r[3];
        attack.m_TargetBox.frame = target.worldMatrix;
        attack.m_TargetBox.frame.r[3] = {0, 1, 1, 1};
        attack.m_TargetBox.halfExtents = {0.1f, 0.9f, 0.1f, 0};
        // A blow whose volume covers 0.5 to 1.5 m ahead of the NPC.
        blow.volumeMin = {-0.3f, 0.0f, 0.5f, 1};
        blow.volumeMax = {0.3f, 2.0f, 1.5f, 1};
        blow.refTime = 0.4f;
        blow.endOrient = -1.0f;
    }
    void StartAi() {
        g_AiManager.frameTime = &FrameTime;
        g_AiManager.gamePaused = &NotPaused;
        ASSERT_TRUE(Kaim::InitClassRegistries());
        RegisterGameAiClasses();
        g_AiManager.Init();
        g_AiManager.Start();
        aiStarted = true;
    }
    ~MeleeAttack() override {
        if (aiStarted) {
            g_AiManager.Stop();
            g_AiManager.Shutdown();
            g_AiManager.Term();
        }
    }

    FakeBanks banks;
    CNpc npc, target;
    CNpcMeleeAttack attack;
    BlowDef blow;
    bool aiStarted = false;
};

// "CanFlee": in the reposition state the NPC's waiting search looks for a spot at the waiting radius out
// from the target (the ring about the target, weighed near the NPC), and he walks to the spot it lands on,
// facing the target and asking no attack; until a search lands he keeps his own spot. The target counts as
// known meanwhile (and as before once he leaves the state); without "CanFlee" the flag is left alone.
TEST_F(MeleeAttack, CanFleeKeepsTheNpcAtTheWaitingRadiusAwayFromTheTargetAndTheTargetKnown) {
    struct Case {
        const char* name;
        uint8_t canFlee;
        uint32_t flagsBefore;
    };
    for (const Case& c :
         {Case{"fleeing", 1, 0x0}, Case{"fleeing, known before", 1, 0x1}, Case{"not fleeing", 0, 0x0}}) {
        SCOPED_TRACE(c.name);
        attack.m_CanFlee = c.canFlee;
        attack.m_Flags = c.flagsBefore;
        attack.m_WaitingDistance = 3.0f;
        attack.m_AttackRequestDuration.value = 0.0f;  // a request would be due at once
        attack.m_RepositionDistance = 100.0f;
        attack.m_TrackedPosition = {1, 0, 1, 1};
        npc.worldMatrix.r[3] = {4, 0, 5, 1};  // 5 m from the target, his back to it
        attack.state = CNpcAttackBehavior::kReposition;
        attack.OnRepositionEnter();
        EXPECT_EQ(attack.m_Flags & 0x1, c.canFlee ? 0x1u : c.flagsBefore);
        attack.m_AttackRequestDuration.value = 0.0f;
        attack.UpdateReposition();
        if (c.canFlee) {
            EXPECT_EQ(attack.state, CNpcAttackBehavior::kReposition) << "no attack is asked for";
            EXPECT_NEAR(npc.moveOrder.destination.x, 4.0f, 1e-5f) << "his own spot until a search lands";
            EXPECT_NEAR(npc.moveOrder.destination.z, 5.0f, 1e-5f);
            CNpcPositionSearchRequest& search = npc.positionSearch;
            ASSERT_EQ(search.request, 1);
            ASSERT_EQ(search.filters, &attack.m_FleeRingFilter);
            EXPECT_EQ(attack.m_FleeRingFilter.count, 2);
            EXPECT_NEAR(attack.m_FleeRingFilter.points[0].x, 1.0f, 1e-5f) << "the ring about the target";
            EXPECT_NEAR(attack.m_FleeRingFilter.radii[0], 3.0f, 1e-5f);
            EXPECT_NEAR(attack.m_FleeRingFilter.factors[0], 100.0f, 1e-5f);
            EXPECT_NEAR(attack.m_FleeRingFilter.points[1].z, 5.0f, 1e-5f) << "weighed near the NPC";
            ASSERT_EQ(attack.m_PointSelector.count, 2);
            EXPECT_NEAR(attack.m_PointSelector.points[0].x, 2.8f, 1e-5f)
                << "3 m out from the target, his side, offered first";
            EXPECT_NEAR(attack.m_PointSelector.points[0].z, 3.4f, 1e-5f);
            // A spot closer than the reposition distance to where he goes is not worth the move; the
            // keep-away spot is.
            attack.m_RepositionDistance = 1.0f;
            for (const Vec4& landed : {Vec4{3.9f, 0, 4.8f, 1}, Vec4{2.8f, 0, 3.4f, 1}}) {
                search.request = 0;
                search.started = 0;
                search.finished = search.succeeded = 1;
                search.result = landed;
                attack.UpdateReposition();
                EXPECT_EQ(search.request, 1) << "the next search starts";
                EXPECT_NEAR(npc.moveOrder.destination.x, landed.x < 3.0f ? 2.8f : 4.0f, 1e-5f) << landed.x;
            }
            EXPECT_NEAR(npc.moveOrder.destination.x, 2.8f, 1e-5f) << "the spot the search found";
            attack.m_RepositionDistance = 100.0f;
            EXPECT_NEAR(npc.moveOrder.destination.y, 0.0f, 1e-5f);
            EXPECT_NEAR(npc.moveOrder.destination.z, 3.4f, 1e-5f);
            EXPECT_EQ(npc.moveOrder.follow, nullptr);
            EXPECT_NEAR(npc.facingRecord.point.x, 1.0f, 1e-5f) << "he faces the target";
            EXPECT_NEAR(npc.facingRecord.point.z, 1.0f, 1e-5f);
        }
        // Leaving the state for another.
        attack.SetState(CNpcAttackBehavior::kWait);
        EXPECT_EQ(attack.m_Flags & 0x1, c.flagsBefore) << "the known flag as before";
    }
}

TEST_F(MeleeAttack, ABlowWithoutRootMotionReachesButNeverAnswersTrue) {
    bool reach = true, free = true, answered = true;
    // No target, no blow, a lost target: all three false.
    attack.m_Target = nullptr;
    EXPECT_FALSE(attack.CanBlowReach(&blow, reach, free, answered));
    EXPECT_FALSE(reach || free || answered);
    attack.m_Target = &target;
    EXPECT_FALSE(attack.CanBlowReach(nullptr, reach, free, answered));
    attack.m_TargetLostTime = 0.2f;
    EXPECT_FALSE(attack.CanBlowReach(&blow, reach, free, answered));
    EXPECT_FALSE(reach);
    attack.m_TargetLostTime = 0.0f;
    // The volume overlaps the target, but without a root track no query is posted: never true.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(attack.CanBlowReach(&blow, reach, free, answered));
        EXPECT_TRUE(reach);
        EXPECT_FALSE(free);
        EXPECT_EQ(attack.m_PathQuery, -1);
    }
    // A target out of the volume's reach is not reached.
    attack.m_TargetBox.frame.r[3] = {0, 1, 2.5f, 1};
    attack.CanBlowReach(&blow, reach, free, answered);
    EXPECT_FALSE(reach);
    // A bad choice widens the box (at least 0.5, times the factor): now it overlaps.
    attack.m_BadChoiceDelay.value = 0.5f;
    attack.m_FightTime = 1.0f;
    attack.m_BadChoiceFactor = 2.0f;
    ASSERT_TRUE(attack.IsBadChoice());
    attack.CanBlowReach(&blow, reach, free, answered);
    EXPECT_TRUE(reach);
    // A factor of 0 (the key's default) leaves the box as it is rather than shrinking the target to a point:
    // the target in the volume is still reached, the one beyond it still not.
    attack.m_BadChoiceFactor = 0.0f;
    attack.CanBlowReach(&blow, reach, free, answered);
    EXPECT_FALSE(reach);
    attack.m_TargetBox.frame.r[3] = {0, 1, 0.42f, 1};  // only its extents reach the volume (from 0.5)
    attack.CanBlowReach(&blow, reach, free, answered);
    EXPECT_TRUE(reach);
}

TEST_F(MeleeAttack, ThePostingCallAnswersFalseAndTheAnswerComesWithALaterCall) {
    StartAi();
    const auto clip = RootClip(1.0f, 10.0f);
    blow.AnimFile.animation = clip.data();
    g_AiManager.Update();
    bool reach = false, free = false, answered = false;
    EXPECT_FALSE(attack.CanBlowReach(&blow, reach, free, answered));
    EXPECT_TRUE(reach);
    EXPECT_FALSE(answered);
    ASSERT_NE(attack.m_PathQuery, -1);
    // The query: nine segments from the NPC along the root, 0.45 x the width, the path flags.
    const CAiRequestBuffer& game = *g_AiManager.GameSide();
    ASSERT_GE(game.queries.count, 1);
    const auto& query = game.queries.array[game.queries.count - 1];
    EXPECT_EQ(query.segmentCount, 9);
    EXPECT_EQ(query.mark, 1);
    for (int32_t i = 0; i < query.segmentCount; ++i) {
        const auto& segment = game.segments.array[query.firstSegment + i];
        EXPECT_FLOAT_EQ(segment.radius, 0.45f * 0.8f) << i;
        EXPECT_EQ(segment.flags & 0x202000u, 0x202000u) << i;
    }
    EXPECT_FLOAT_EQ(game.segments.array[query.firstSegment].start[2], 0.0f);
    EXPECT_NEAR(game.segments.array[query.firstSegment + query.segmentCount - 1].end[2], 10.0f, 0.01f);
    const int32_t posted = attack.m_PathQuery;
    // Before the answer the same query is waited for: nothing new is posted.
    EXPECT_FALSE(attack.CanBlowReach(&blow, reach, free, answered));
    EXPECT_EQ(attack.m_PathQuery, posted);
    g_AiManager.Update();
    g_AiManager.Update();
    const bool result = attack.CanBlowReach(&blow, reach, free, answered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(result, reach && free);
    EXPECT_EQ(attack.m_PathQuery, -1);
}

// Walking in, the NPC may pass through the frames in which his blow reaches before the path answer comes:
// a reach seen in any call since the question went out counts with the answer; the next question starts
// from nothing.
TEST_F(MeleeAttack, AReachSeenWhileThePathQueryIsOutCountsWhenTheAnswerComes) {
    StartAi();
    const auto clip = RootClip(1.0f, 10.0f);
    blow.AnimFile.animation = clip.data();
    g_AiManager.Update();
    const Vec4 near = attack.m_TargetBox.frame.r[3];
    const Vec4 far = {0, 1, 4, 1};
    bool reach = false, free = false, answered = false;
    struct Step {
        Vec4 box;
        bool reachNow;
    };
    // Out of reach when asked, in reach in the call between, out again when the answer comes.
    const Step steps[] = {{far, false}, {near, true}};
    for (const Step& step : steps) {
        attack.m_TargetBox.frame.r[3] = step.box;
        EXPECT_FALSE(attack.CanBlowReach(&blow, reach, free, answered));
        EXPECT_EQ(reach, step.reachNow);
        EXPECT_FALSE(answered);
    }
    attack.m_TargetBox.frame.r[3] = far;
    g_AiManager.Update();
    g_AiManager.Update();
    bool result = attack.CanBlowReach(&blow, reach, free, answered);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(reach) << "the reach seen while the question was out";
    EXPECT_EQ(result, free);
    // A new question, never in reach while it is out: the earlier reach is forgotten.
    EXPECT_FALSE(attack.CanBlowReach(&blow, reach, free, answered));
    EXPECT_FALSE(reach);
    g_AiManager.Update();
    g_AiManager.Update();
    result = attack.CanBlowReach(&blow, reach, free, answered);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(reach);
    EXPECT_FALSE(result);
}

TEST_F(MeleeAttack, TheFightLocksAngleDependsOnTheDistanceToTheHero) {
    struct Case {
        Vec4 npcAt;
        bool allowed;
    };
    // The hero at (0, 0, 1) facing +z; within 2 m 30 degrees are allowed, beyond 90.
    const auto shipped = g_MeleeLockQuery;
    g_MeleeLockQuery = [](const CNpc&, Vec4& at, Vec4& forward, float& shortRange, float& shortAngle,
                          float& angle) {
        at = {0, 0, 1, 1};
        forward = {0, 0, 1, 0};
        shortRange = 2.0f;
        shortAngle = 30.0f * 3.14159265f / 180.0f;
        angle = 90.0f * 3.14159265f / 180.0f;
        return true;
    };
    const Case cases[] = {
        {{0, 0, 2.5f, 1}, true},      // straight ahead
        {{1.0f, 0, 2.0f, 1}, false},  // 45 degrees, near: over 30
        {{3.0f, 0, 4.0f, 1}, true},   // 45 degrees, far: within 90
        {{3.0f, 0, 0.5f, 1}, false},  // behind, far
        {{0.5f, 0, 2.0f, 1}, true},   // 26.6 degrees, near
        {{0, 0, -2.0f, 1}, false},    // straight behind, far
    };
    for (const Case& c : cases) {
        npc.worldMatrix.r[3] = c.npcAt;
        EXPECT_EQ(attack.IsInLockAttackAngle(), c.allowed) << c.npcAt.x << " " << c.npcAt.z;
    }
    // A lock that does not hold the NPC allows any angle.
    g_MeleeLockQuery = [](const CNpc&, Vec4&, Vec4&, float&, float&, float&) { return false; };
    npc.worldMatrix.r[3] = {3.0f, 0, -0.5f, 1};
    EXPECT_TRUE(attack.IsInLockAttackAngle());
    g_MeleeLockQuery = nullptr;
    EXPECT_TRUE(attack.IsInLockAttackAngle());
    g_MeleeLockQuery = shipped;
}

TEST_F(MeleeAttack, ACombosPutAsideForTwoSecondsAndOnlyTheEightLatestAreKept) {
    ComboDef combos[10];
    npc.RememberBlow(&combos[0], 2.0f);
    npc.RememberBlow(&combos[1], 2.0f);
    npc.RememberBlow(&combos[0], 2.0f);  // again: one entry, its lifetime renewed
    ASSERT_EQ(npc.recentBlowCount, 2);
    const CExcludedCombo* chain = npc.RecentBlows();
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->combo, &combos[0]);
    ASSERT_NE(chain->next, nullptr);
    EXPECT_EQ(chain->next->combo, &combos[1]);
    EXPECT_EQ(chain->next->next, nullptr);
    npc.ExpireRecentBlows(1.95f);
    EXPECT_EQ(npc.recentBlowCount, 2);
    npc.ExpireRecentBlows(0.05f);  // 2 s gone: both expire
    EXPECT_EQ(npc.recentBlowCount, 0);
    EXPECT_EQ(npc.RecentBlows(), nullptr);
    // Nine combos: the ninth takes the place of the one that expires first.
    for (int i = 0; i < 9; ++i)
        npc.RememberBlow(&combos[i], 2.0f + 0.1f * static_cast<float>(i));
    ASSERT_EQ(npc.recentBlowCount, CNpc::kRecentBlowCapacity);
    int32_t seen = 0;
    bool first = false, ninth = false;
    for (const CExcludedCombo* e = npc.RecentBlows(); e; e = e->next, ++seen) {
        first |= e->combo == &combos[0];
        ninth |= e->combo == &combos[8];
    }
    EXPECT_EQ(seen, CNpc::kRecentBlowCapacity);
    EXPECT_FALSE(first);
    EXPECT_TRUE(ninth);
    npc.RememberBlow(nullptr, 2.0f);
    EXPECT_EQ(npc.recentBlowCount, CNpc::kRecentBlowCapacity);
}

TEST_F(MeleeAttack, WithoutAComboListNoAttackIsRequestedAndTheFightStateLeavesAtOnce) {
    attack.state = CNpcAttackBehavior::kWait;
    attack.m_AttackRequestDuration.value = 0.0f;
    attack.m_AttackRequestTimer = 10.0f;
    EXPECT_FALSE(attack.CheckAttackRequest());
    EXPECT_EQ(attack.state, CNpcAttackBehavior::kWait);
    attack.state = CNpcAttackBehavior::kFight;
    attack.UpdateFight();
    EXPECT_EQ(attack.state, CNpcAttackBehavior::kReposition);
    // With a list but no combo chosen, the same.
    ComboList list;
    attack.m_ComboList = &list;
    attack.state = CNpcAttackBehavior::kFight;
    attack.UpdateFight();
    EXPECT_EQ(attack.state, CNpcAttackBehavior::kReposition);
}

TEST_F(MeleeAttack, AStrikeWhoseComboHasEndedFightsOnOnlyWhileGrantedSeenAndInTime) {
    ComboList list;
    ComboDef combo;
    attack.m_ComboList = &list;
    attack.m_CurrentCombo = &combo;
    struct Case {
        uint8_t seen;
        float timer, duration;
        int32_t next;
    };
    const Case cases[] = {
        {1, 0.0f, 5.0f, CNpcAttackBehavior::kFight},
        {0, 0.0f, 5.0f, CNpcAttackBehavior::kReposition},  // never seen since its start
        {1, 6.0f, 5.0f, CNpcAttackBehavior::kReposition},  // past its attack duration
        {1, 6.0f, 6.0f, CNpcAttackBehavior::kReposition},  // at its attack duration
        {1, 5.9f, 6.0f, CNpcAttackBehavior::kFight},
    };
    for (const Case& c : cases) {
        attack.state = CNpcAttackBehavior::kStrike;
        attack.m_CurrentCombo = &combo;  // entering the fight state chooses again (none in an empty list)
        attack.m_TargetSeenOnce = c.seen;
        attack.m_AttackTimer = c.timer;
        attack.m_AttackDuration.value = c.duration;
        attack.UpdateStrike();
        EXPECT_EQ(attack.state, c.next) << int(c.seen) << " " << c.timer << " " << c.duration;
    }
    // Without a combo: back to the reposition state at once.
    attack.m_CurrentCombo = nullptr;
    attack.state = CNpcAttackBehavior::kStrike;
    attack.m_TargetSeenOnce = 1;
    attack.UpdateStrike();
    EXPECT_EQ(attack.state, CNpcAttackBehavior::kReposition);
}

TEST_F(MeleeAttack, ThreeFailedReachChecksAfterAChangeOfBlowGoBackToTheFightState) {
    BlowDef blows[3];
    for (BlowDef& b : blows)
        b.Duration = 0.1f;
    IdItem items[3] = {{1, &blows[0]}, {2, &blows[1]}, {3, &blows[2]}};
    ComboDef combo;
    combo.BlowList.items = items;
    combo.BlowList.count = combo.BlowList.capacity = 3;
    ComboList list;
    attack.m_ComboList = &list;
    struct Case {
        uint8_t seen;
        std::vector<int32_t> states;  // after each frame once the blow has changed
    };
    const Case cases[] = {
        // The re-checks fail (the target is lost): the third failure in a row ends the strike.
        {1, {CNpcAttackBehavior::kStrike, CNpcAttackBehavior::kStrike, CNpcAttackBehavior::kFight}},
        // Not seen since its start: the change of blow ends the strike at once.
        {0, {CNpcAttackBehavior::kReposition}},
    };
    for (const Case& c : cases) {
        attack.m_CurrentCombo = &combo;
        attack.state = CNpcAttackBehavior::kStrike;
        attack.m_TargetSeenOnce = c.seen;
        attack.m_TargetLostTime = 0.5f;
        attack.m_AttackTimer = 0.0f;
        attack.m_AttackDuration.value = 10.0f;
        attack.m_StrikeRetries = 0;
        npc.comboPlayer.Begin(&combo);
        npc.comboPlayer.Update(0.1f);  // the first blow's end
        npc.comboPlayer.Update(0.1f);  // the second blow begins
        ASSERT_TRUE(npc.comboPlayer.Changed());
        for (size_t frame = 0; frame < c.states.size(); ++frame) {
            attack.UpdateStrike();
            EXPECT_EQ(attack.state, c.states[frame]) << int(c.seen) << " frame " << frame;
            npc.comboPlayer.Update(0.0f);  // no new change
        }
        npc.comboPlayer.Stop();
    }
}

TEST_F(MeleeAttack, TheStrikeMarksOnlyTheRootSamplesStillAheadInTheStrikeFrame) {
    ASSERT_TRUE(InitFightInfoPool(16));
    BlowDef played;
    played.Duration = 2.0f;
    const float times[] = {0.1f, 0.3f, 0.6f};
    CReachSample* samples[3] = {};
    for (int i = 0; i < 3; ++i) {
        samples[i] = AllocReachSample();
        ASSERT_NE(samples[i], nullptr);
        EncodeReachSample({-0.2f, 1.0f, 0.5f, 1}, {0.2f, 1.4f, 0.9f, 1}, times[i], *samples[i]);
        samples[i]->next = i > 0 ? samples[i - 1] : nullptr;
    }
    played.rootSamples = samples[2];
    IdItem item{1, &played};
    ComboDef combo;
    combo.BlowList.items = &item;
    combo.BlowList.count = combo.BlowList.capacity = 1;
    npc.comboPlayer.Begin(&combo);
    npc.comboPlayer.Update(0.3f);  // playback time 0.3: the samples at 0.3 and 0.6 are ahead
    attack.m_StrikeFrame = kMat44Identity;
    attack.m_StrikeFrame.r[3] = {5, 0, 5, 1};
    // While a reach re-check runs, nothing is marked.
    attack.m_StrikeRetries = 1;
    attack.RecordStrikeHits();
    EXPECT_EQ(npc.m_Fight.m_FightInfo.Count(), 0);
    attack.m_StrikeRetries = 0;
    attack.RecordStrikeHits();
    ASSERT_EQ(npc.m_Fight.m_FightInfo.Count(), 2);
    std::vector<float> values;
    for (const CFightInfoNode* n = npc.m_Fight.m_FightInfo.Nodes(); n; n = n->next) {
        values.push_back(n->value);
        EXPECT_EQ(n->kind, 1u);
        EXPECT_NEAR(n->box.frame.r[3].x, 5.0f, 1e-3f);
        EXPECT_NEAR(n->box.frame.r[3].z, 5.7f, 1e-3f);
    }
    std::sort(values.begin(), values.end());
    EXPECT_NEAR(values[0], 0.0f, 1e-5f);
    EXPECT_NEAR(values[1], 0.3f, 1e-5f);
    npc.m_Fight.m_FightInfo.Clear();
    npc.comboPlayer.Stop();
    for (CReachSample* sample : samples)
        FreeReachSample(sample);
}

// An NPC with an AI entity, and a target whose AI world object is a given pointer.
class NpcWithAi : public CNpc {
  public:
    CAiEntity* GetAiInfo(int32_t) const override { return const_cast<CAiEntity*>(&info); }
    CAiEntity info;
};
class TargetWithAi : public CNpc {
  public:
    void* GetAiEntity(int32_t) const override { return ai; }
    void* ai = nullptr;
};

// The path of a blow ends in the target: the NPC's AI entity tracks him (the AI world's creature test then
// skips his box) each frame he is the target; nothing is tracked without a target or without his AI object.
TEST_F(MeleeAttack, TheTargetsOwnBodyIsNoObstacleToTheBlowsPath) {
    NpcWithAi striker;
    striker.classDesc = &CNpc::s_ClassDesc;
    TargetWithAi hero;
    hero.classDesc = &CNpc::s_ClassDesc;
    int heroObject = 0;
    attack.owner = &striker;
    attack.m_Target = &hero;
    attack.KeepTargetOffBlowPath();
    EXPECT_EQ(striker.info.trackedCount, 0) << "a target without an AI object";
    hero.ai = &heroObject;
    attack.KeepTargetOffBlowPath();
    ASSERT_EQ(striker.info.trackedCount, 1);
    EXPECT_EQ(static_cast<void*>(striker.info.tracked[0]), static_cast<void*>(&heroObject));
    attack.m_Target = nullptr;
    attack.KeepTargetOffBlowPath();
    EXPECT_EQ(striker.info.trackedCount, 1);
    attack.owner = &npc;
}

TEST_F(MeleeAttack, YawTowardIsNothingWithoutAnOrientationOrALocomotion) {
    blow.endOrient = -1.0f;
    EXPECT_EQ(attack.YawToward(&blow, {1, 0, 1, 1}, 0.4f), 0.0f);
    blow.endOrient = 0.3f;  // the NPC runs no locomotion behaviour
    EXPECT_EQ(attack.YawToward(&blow, {1, 0, 1, 1}, 0.4f), 0.0f);
    EXPECT_EQ(attack.YawToward(nullptr, {1, 0, 1, 1}, 0.4f), 0.0f);
}

TEST_F(MeleeAttack, TheFighterPosesTheSkeletonAtTheAnimationsTimeInItsOwnFrame) {
    // Two bones: the root (id 1) and an arm (id 0x750266A7) 1 m above it; the clip moves the arm from
    // 0.5 to 1.5 m forward of its bind place over a second.
    oxAnmTransform root, arm;
    arm.translation = {0, 1, 0, 0};
    const auto skeleton = zorva::test::MakeSkeleton({{-1, 1u, root}, {0, 0x750266A7u, arm}});
    const std::string text = R"({"id": 8, "once": 1, "loop": 1, "channels": [
      {"type": "bone", "bone": 1, "translation": {"duration": 1, "keys": [{"t": 0, "value": [0, 0, 0.5]},
                                                                        {"t": 1, "value": [0, 0, 1.5]}]}}]})";
    JsonValue form;
    std::string why;
    ASSERT_TRUE(ParseJson(text, &form, &why)) << why;
    std::vector<uint8_t> item;
    ASSERT_TRUE(BuildClip(form, &item, &why)) << why;
    uint32_t header = 0, size = 0;
    std::memcpy(&header, item.data() + 4, 4);
    std::memcpy(&size, item.data() + 12 + header, 4);
    const zorva::test::AlignedBlock clip(
        std::vector<uint8_t>(item.data() + 16 + header, item.data() + 16 + header + size));
    CAnimRef ref;
    ref.animation = clip.data();
    npc.worldMatrix.r[3] = {10, 0, 10, 1};  // the pose stays in the NPC's frame
    // Without a skeleton: no pose.
    EXPECT_FALSE(npc.meleeFighter.PoseAt(ref, 0.5f));
    npc.skeletonBlock = skeleton.data();
    for (float t : {0.0f, 0.5f, 1.0f}) {
        ASSERT_TRUE(npc.meleeFighter.PoseAt(ref, t)) << t;
        ASSERT_EQ(npc.meleeFighter.pose.size(), 2u);
        EXPECT_NEAR(npc.meleeFighter.pose[1].r[3].z, 0.5f + t, 1e-3f) << t;
        EXPECT_NEAR(npc.meleeFighter.pose[1].r[3].y, 1.0f, 1e-3f) << t;
    }
    // No ragdoll: no zone to place.
    Vec4 min, max;
    EXPECT_FALSE(npc.meleeFighter.ZoneBounds(0, min, max));
    CAnimRef none;
    EXPECT_FALSE(npc.meleeFighter.PoseAt(none, 0.5f));
    npc.skeletonBlock = nullptr;
}

}  // namespace
}  // namespace npc_melee_attack_test
