// The fight-info lists: volumes newest first with their kind and value, the box round them, and the shared
// pool that refuses a volume once it is empty and takes every volume back when a list is cleared or its
// timed volumes have run out. The fight state's hit record, attackers and blow; the fissure-catch gauge.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>

#include "game/characters/character/character.h"
#include "game/characters/character/fight_state.h"
#include "game/objects/registry/object_host.h"

namespace fight_state_test {
namespace {

Obb BoxAt(float x, float y, float z, float half) {
    Obb box;
    box.frame = kMat44Identity;
    box.frame.r[3] = {x, y, z, 1};
    box.halfExtents = {half, half, half, 0};
    return box;
}

TEST(FightInfoList, HitsComeNewestFirstWithTheirKindAndTimeAndTheBoxHoldsThemAll) {
    CFightInfoList gauge;
    ASSERT_NE(gauge.Add(BoxAt(0, 1, 1, 0.5f), 0x80, 0.35f), nullptr);
    ASSERT_NE(gauge.Add(BoxAt(2, 1, -1, 0.25f), 0x280, 0.3f), nullptr);
    EXPECT_EQ(gauge.Count(), 2);
    const CFightInfoNode* first = gauge.Nodes();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, 0x280u);
    EXPECT_FLOAT_EQ(first->value, 0.3f);
    EXPECT_FLOAT_EQ(first->box.frame.r[3].x, 2.0f);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->kind, 0x80u);
    EXPECT_FLOAT_EQ(first->next->value, 0.35f);
    EXPECT_EQ(first->next->next, nullptr);
    const Aabb& box = gauge.Box();
    EXPECT_FLOAT_EQ(box.min.x, -0.5f);
    EXPECT_FLOAT_EQ(box.max.x, 2.25f);
    EXPECT_FLOAT_EQ(box.min.y, 0.5f);
    EXPECT_FLOAT_EQ(box.max.y, 1.5f);
    EXPECT_FLOAT_EQ(box.min.z, -1.25f);
    EXPECT_FLOAT_EQ(box.max.z, 1.5f);
    gauge.Clear();
    EXPECT_EQ(gauge.Count(), 0);
    EXPECT_EQ(gauge.Nodes(), nullptr);
}

// The pool is shared: one gauge that takes it all leaves none for another, and clearing gives it back.
TEST(FightInfoList, AnEmptyPoolAddsNothingUntilAGaugeGivesItsHitsBack) {
    ASSERT_TRUE(InitFightInfoPool(256));
    auto greedy = std::make_unique<CFightInfoList>();
    for (int32_t i = 0; i < FightInfoPoolSize(); ++i)
        ASSERT_NE(greedy->Add(BoxAt(0, 0, 0, 1), 0x80, 0.1f), nullptr);
    CFightInfoList other;
    EXPECT_EQ(other.Add(BoxAt(0, 0, 0, 1), 0x80, 0.1f), nullptr);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(greedy->Count(), FightInfoPoolSize());
    greedy.reset();  // its destruction gives its hits back
    EXPECT_NE(other.Add(BoxAt(0, 0, 0, 1), 0x80, 0.1f), nullptr);
    EXPECT_EQ(other.Count(), 1);
}

// Each frame the hits' times count down; a hit whose time has run out gives its node back, and the box
// shrinks to the hits that remain. A kick's hit phase of many frames, aged every frame, never takes the
// pool: its first hits are gone before the later ones come.
TEST(FightInfoList, AgedHitsLeaveOnceTheirTimeRunsOutAndTheBoxKeepsToTheRest) {
    CFightInfoList gauge;
    gauge.Add(BoxAt(0, 0, 0, 1), 0x80, 0.3f);   // reaches x -1 .. 1
    gauge.Add(BoxAt(4, 0, 0, 1), 0x280, 0.1f);  // newest: x 3 .. 5, runs out first
    gauge.Age(0.05f);
    ASSERT_EQ(gauge.Count(), 2);
    EXPECT_NEAR(gauge.Nodes()->value, 0.05f, 1e-6f);
    gauge.Age(0.05f);
    ASSERT_EQ(gauge.Count(), 1) << "a time run down to 0 is over";
    EXPECT_EQ(gauge.Nodes()->kind, 0x80u);
    EXPECT_NEAR(gauge.Nodes()->value, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(gauge.Box().max.x, 1.0f);
    gauge.Add(BoxAt(0, 0, 0, 1), 0x80, std::nanf(""));
    gauge.Age(0.3f);
    EXPECT_EQ(gauge.Count(), 0) << "a NaN time keeps no node";
    EXPECT_EQ(gauge.Nodes(), nullptr);

    for (int32_t frame = 0; frame < 4 * FightInfoPoolSize(); ++frame) {
        gauge.Age(0.05f);
        ASSERT_NE(gauge.Add(BoxAt(0, 0, 0, 1), 0x80, 0.4f), nullptr) << "frame " << frame;
    }
    EXPECT_EQ(gauge.Count(), 8) << "0.4 s of hits at 20 frames a second";
}

// The pool is sized at start-up by the configuration's count; a list cannot take a 257th node from 256, and a
// pool with nodes in use keeps its size.
TEST(FightInfoList, ThePoolHasTheConfiguredSizeAndRefusesToResizeWhileInUse) {
    ASSERT_TRUE(InitFightInfoPool(256));
    EXPECT_EQ(FightInfoPoolSize(), 256);
    {
        CFightInfoList list;
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_NE(list.Add(BoxAt(0, 0, 0, 1), 1, 0.0f), nullptr);
        EXPECT_EQ(list.Add(BoxAt(0, 0, 0, 1), 1, 0.0f), nullptr) << "no 257th node";
        EXPECT_EQ(list.Count(), 256);
        EXPECT_FALSE(InitFightInfoPool(8));
        EXPECT_EQ(FightInfoPoolSize(), 256);
    }
    EXPECT_EQ(FightInfoNodesInUse(), 0);
    ASSERT_TRUE(InitFightInfoPool(3));
    CFightInfoList small;
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NE(small.Add(BoxAt(0, 0, 0, 1), 1, 0.0f), nullptr);
    EXPECT_EQ(small.Add(BoxAt(0, 0, 0, 1), 1, 0.0f), nullptr);
    small.Clear();
    EXPECT_TRUE(InitFightInfoPool(256));
}

// A blow volume lies half its length along the matrix's forward axis, with the radius across; kind 0 adds
// none. Clearing an empty list leaves its box as it was; clearing a full one opens the box to (+max, -max).
TEST(FightInfoList, ABlowVolumeLiesAlongTheForwardAxis) {
    ASSERT_TRUE(InitFightInfoPool(256));
    CFightInfoList list;
    list.Clear();
    EXPECT_FLOAT_EQ(list.Box().min.x, 0.0f) << "an empty list's clear changes nothing";
    Mat44 m = kMat44Identity;
    m.r[2] = {1, 0, 0, 0};
    m.r[0] = {0, 0, -1, 0};
    m.r[3] = {5, 1, 2, 1};
    EXPECT_EQ(list.AddBlowVolume(m, 2.0f, 0.5f, 0, 0.3f), nullptr);
    const CFightInfoNode* node = list.AddBlowVolume(m, 2.0f, 0.5f, 1, 0.3f);
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->box.halfExtents.x, 0.5f);
    EXPECT_FLOAT_EQ(node->box.halfExtents.y, 0.5f);
    EXPECT_FLOAT_EQ(node->box.halfExtents.z, 1.0f);
    EXPECT_FLOAT_EQ(node->box.frame.r[3].x, 6.0f) << "1.0 along row 2";
    EXPECT_FLOAT_EQ(node->box.frame.r[3].z, 2.0f);
    EXPECT_EQ(node->kind, 1u);
    EXPECT_FLOAT_EQ(node->value, 0.3f);
    EXPECT_FALSE(list.Empty());
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_GT(list.Box().min.x, 1e38f);
    EXPECT_LT(list.Box().max.x, -1e38f);
}

class FightStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime_, &paused_, nullptr);
        a_.m_Fight.m_Owner = &a_;
        b_.m_Fight.m_Owner = &b_;
        c_.m_Fight.m_Owner = &c_;
    }
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    float frameTime_ = 0.1f;
    bool paused_ = false;
    CCharacter a_, b_, c_;
};

// A second hit of the same id within 1.5 s is the second in a row; later it starts again at 1; id 0 counts
// like any id.
TEST_F(FightStateTest, HitsOfOneIdInARowAreCounted) {
    CFightState& f = a_.m_Fight;
    f.Reset();
    for (const uint32_t id : {7u, 0u}) {
        CFightHitRecord hit;
        hit.hitId = id;
        f.RecordHit(hit, &b_);
        f.AdvanceTime(1.4f);
        f.RecordHit(hit, &b_);
        EXPECT_EQ(f.m_ConsecutiveHits, 2) << id;
        EXPECT_EQ(f.m_LastHitHasId, id != 0) << id;
        EXPECT_EQ(f.m_LastHitSource, &b_);
        f.AdvanceTime(1.5f);
        f.RecordHit(hit, &b_);
        EXPECT_EQ(f.m_ConsecutiveHits, 1) << id;
        CFightHitRecord other;
        other.hitId = id + 1;
        f.RecordHit(other, nullptr);
        EXPECT_EQ(f.m_ConsecutiveHits, 1) << id;
        f.ResetCombat();
        EXPECT_EQ(f.m_ConsecutiveHits, 0);
        EXPECT_EQ(f.m_LastHit.hitId, 0u);
        EXPECT_FLOAT_EQ(f.m_LastHit.value, -1.0f);
    }
}

// A target lists its attacker once however often it is set; a new target takes the attacker from the old
// one, a null target from both; a character that goes leaves no attacker or target behind.
TEST_F(FightStateTest, TheTargetListsItsAttackerOnce) {
    a_.m_Fight.SetFightTarget(&b_);
    a_.m_Fight.SetFightTarget(&b_);
    c_.m_Fight.SetFightTarget(&b_);
    EXPECT_EQ(b_.m_Fight.m_Attackers, (std::vector<CCharacter*>{&c_, &a_})) << "the newest at the front";
    EXPECT_EQ(a_.m_Fight.Target(), &b_);
    a_.m_Fight.SetFightTarget(&c_);
    EXPECT_EQ(b_.m_Fight.m_Attackers, std::vector<CCharacter*>{&c_});
    EXPECT_EQ(c_.m_Fight.m_Attackers, std::vector<CCharacter*>{&a_});
    EXPECT_FALSE(b_.m_Fight.IsEngagedByHumanZ());
    {
        CCharacter gone;
        gone.m_Fight.m_Owner = &gone;
        gone.m_Fight.SetFightTarget(&b_);
        a_.m_Fight.SetFightTarget(&gone);
    }
    EXPECT_EQ(b_.m_Fight.m_Attackers, std::vector<CCharacter*>{&c_});
    EXPECT_EQ(a_.m_Fight.Target(), nullptr);
    c_.m_Fight.SetFightTarget(nullptr);
    EXPECT_TRUE(b_.m_Fight.m_Attackers.empty());
}

TEST_F(FightStateTest, ABlowIsCopiedAndResetLeavesNone) {
    CFightBlow blow;
    blow.range = 1.5f;
    blow.value1 = 3;
    blow.vector = {0, 0, 1, 0};
    blow.value4 = 0.25f;
    CFightState& f = a_.m_Fight;
    f.BeginBlow(blow);
    EXPECT_EQ(f.m_BlowMode, 2);
    EXPECT_EQ(a_.FightState(), 2) << "the script's view: playing a blow";
    EXPECT_FLOAT_EQ(f.m_BlowRange, 1.5f);
    EXPECT_EQ(f.m_BlowValue1, 3u);
    EXPECT_FLOAT_EQ(f.m_BlowVector.z, 1.0f);
    EXPECT_FLOAT_EQ(f.m_BlowValue4, 0.25f);
    EXPECT_FLOAT_EQ(f.m_BlowTimer, 0.0f);
    EXPECT_EQ(f.m_Blow, &blow);
    f.Reset();
    EXPECT_EQ(f.m_BlowMode, 0);
    EXPECT_EQ(f.m_Blow, nullptr);
    EXPECT_FLOAT_EQ(f.m_BlowTimer, 9999.0f);
    EXPECT_EQ(a_.FightState(), 0);
}

// With Capacity 1 and MinPressFreq 4 each counted hit raises the target by 0.25, never past 1.25; a hit
// sooner than the minimum time after the last counted one does not count.
TEST_F(FightStateTest, TheFissureGaugeCountsHitsApartByItsMinimumTime) {
    CFissureCatchGauge gauge;
    gauge.Reset();
    EXPECT_FALSE(gauge.AddHit()) << "no time has passed since the reset";
    gauge.Update(0.25f);
    ASSERT_TRUE(gauge.AddHit());
    EXPECT_FLOAT_EQ(gauge.gauge.target, 0.25f);
    gauge.Update(0.1f);
    EXPECT_FALSE(gauge.AddHit()) << "0.1 s after the last, 0.2 s needed";
    EXPECT_FLOAT_EQ(gauge.gauge.target, 0.25f);
    frameTime_ = 0.0f;  // the level stays where it is: only the targets rise
    for (int32_t i = 0; i < 8; ++i) {
        gauge.Update(0.25f);
        EXPECT_TRUE(gauge.AddHit());
    }
    EXPECT_FLOAT_EQ(gauge.gauge.target, 1.25f);
    EXPECT_FALSE(gauge.IsValid());
    gauge.Reset();
    EXPECT_FLOAT_EQ(gauge.gauge.target, 0.0f);
    EXPECT_FLOAT_EQ(gauge.gauge.pressFrequency, 0.5f);
}

}  // namespace
}  // namespace fight_state_test
