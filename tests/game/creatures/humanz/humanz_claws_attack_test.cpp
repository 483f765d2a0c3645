// The HumanZ's claws attack on plain objects: which claw combo the claws left choose, the launch and reload
// messages of the combos, and where a thrown claw points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "game/creatures/humanz/humanz.h"
#include "game/creatures/humanz/humanz_claws_attack.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"

namespace humanz_claws_test {
namespace {

// Fixed takes no arguments, so a test sets the draw here before the call that uses it. The value
// stays until the next assignment, which lets one setting serve several draws of the same call.
int32_t g_Draw = 0;
int32_t Fixed() {
    return g_Draw;
}

// A seeded sequence in 0..32767.
uint32_t g_Seed = 1;
// A linear congruential step that relies on unsigned wrap at 32 bits. The result comes from the
// upper half because the low bits of such a generator repeat after short periods. From seed 7 the
// first step gives 3429651764, whose upper half 52332 modulo 32768 is 19564.
int32_t Seeded() {
    g_Seed = g_Seed * 1103515245u + 12345u;
    return static_cast<int32_t>((g_Seed >> 16) % 32768u);
}

int g_Draws = 0;
// Returns the middle of 0..32767, so a spread centred on zero adds next to nothing, and counts its
// calls so that a test can tell whether a random draw was made at all.
int32_t Counted() {
    ++g_Draws;
    return 16384;
}

// With both hands full, a sixth of 32768 is 5461.3 and a third is 10922.7, so 5462 and 10923 are
// the first draws past each border. When the hands are not both full but both hold a claw, the
// border is half: with 2 and 1 left, 16383 gives left and 16384 right, and the two-handed combo is
// not offered even at 32767.
TEST(HumanZClawCombo, TheClawsLeftChooseTheCombo) {
    const struct Case {
        int32_t left, right, draw;
        EClawCombo combo;
    } cases[] = {
        {0, 0, 0, EClawCombo::kReload},        {1, 0, 0, EClawCombo::kLeft},
        {0, 1, 32767, EClawCombo::kRight},     {1, 1, 0, EClawCombo::kLeft},
        {1, 1, 32767, EClawCombo::kRight},     {2, 2, 0, EClawCombo::kLeft},
        {2, 2, 5462, EClawCombo::kRight},      {2, 2, 10923, EClawCombo::kRightLeft},
        {2, 2, 32767, EClawCombo::kRightLeft}, {2, 1, 16383, EClawCombo::kLeft},
        {2, 1, 16384, EClawCombo::kRight},
    };
    for (const Case& c : cases) {
        g_Draw = c.draw;
        // The two 2s are what a full hand holds. They decide whether the two-handed combo is
        // possible, so 1 and 1 left out of 2 counts as two partly empty hands.
        EXPECT_EQ(ChooseClawComboKind(c.left, c.right, 2, 2, &Fixed), c.combo)
            << c.left << " " << c.right << " draw " << c.draw;
    }
    // The names are compared as exact text, so renaming a combo in the code without its
    // counterpart shows up here.
    EXPECT_STREQ(ClawComboName(EClawCombo::kReload), "Combo_Claws_Reload");
    EXPECT_STREQ(ClawComboName(EClawCombo::kRightLeft), "Combo_Claws_Right_Left");
}

TEST(HumanZClawCombo, WithBothHandsFullOneInSixIsLeftOneInSixRightAndTheRestBoth) {
    // A fixed seed makes the 6000 draws the same in each run, so the test either passes or fails
    // for good and does not flicker.
    g_Seed = 7;
    int counts[3] = {};
    const int n = 6000;
    // The combo's enum value is the index, so this needs left, right and right-left to be 0, 1 and
    // 2. A reload has no slot here and must not come out while both hands are full.
    for (int i = 0; i < n; ++i)
        ++counts[static_cast<int>(ChooseClawComboKind(2, 2, 2, 2, &Seeded))];
    const double expected[3] = {n / 6.0, n / 6.0, n * 4.0 / 6.0};
    const double p[3] = {1.0 / 6.0, 1.0 / 6.0, 4.0 / 6.0};
    for (int k = 0; k < 3; ++k) {
        // The binomial standard deviation: sqrt(6000 * 1/6 * 5/6) is about 28.9 for a single hand
        // and sqrt(6000 * 4/6 * 2/6) about 36.5 for both. Four of them allow about 115 around 1000
        // and 146 around 4000.
        const double sigma = std::sqrt(n * p[k] * (1.0 - p[k]));
        EXPECT_NEAR(counts[k], expected[k], 4.0 * sigma) << k;
    }
}

TEST(HumanZClawAim, WithoutATargetTheClawLeavesAlongTheBonesZWithTheSpreadOnEachAxis) {
    Mat44 frame = kMat44Identity;
    // The hand stands away from the origin so that a position leaking into the direction would
    // show in the result.
    frame.r[3] = {1, 2, 3, 1};
    g_Draw = 32767;  // the most spread: +0.1 each
    const Vec4 d = ClawLaunchDirection(frame, nullptr, false, {0, 0, 0, 0}, {0, 0, 1, 0}, 18.0f, &Fixed);
    // The spread is added before the direction is brought to length 1: (0.1, 0.1, 1.1) has length
    // 1.109, which gives about (0.090, 0.090, 0.992).
    const float length = std::sqrt(0.1f * 0.1f * 2 + 1.1f * 1.1f);
    EXPECT_NEAR(d.x, 0.1f / length, 1e-5f);
    EXPECT_NEAR(d.y, 0.1f / length, 1e-5f);
    EXPECT_NEAR(d.z, 1.1f / length, 1e-5f);
    g_Draw = 0;
    const Vec4 low = ClawLaunchDirection(frame, nullptr, false, {0, 0, 0, 0}, {0, 0, 1, 0}, 18.0f, &Fixed);
    const float lowLength = std::sqrt(0.1f * 0.1f * 2 + 0.9f * 0.9f);  // the least: -0.1 each
    EXPECT_NEAR(low.x, -0.1f / lowLength, 1e-5f);
    EXPECT_NEAR(low.y, -0.1f / lowLength, 1e-5f);
    EXPECT_NEAR(low.z, 0.9f / lowLength, 1e-5f);
}

TEST(HumanZClawAim, TheBossLeadsAMovingTargetByTheInterceptAndOthersDoNot) {
    Mat44 frame = kMat44Identity;
    frame.r[3] = {0, 0, 0, 1};
    const Vec4 aim = {10, 0, 0, 1};
    // Cleared here because the count is shared and the next check needs zero draws from the boss's
    // throw alone.
    g_Draws = 0;
    // Target 10 m along x walking +z at 3 m/s; the claw at 18 m/s meets it after 10/18 s.
    const Vec4 boss = ClawLaunchDirection(frame, &aim, true, {0, 0, 3, 0}, {1, 0, 0, 0}, 18.0f, &Counted);
    EXPECT_EQ(g_Draws, 0) << "no spread for the boss";
    // The lead is the distance now over the claw's speed, 10/18 = 0.556 s, in which the target
    // walks 1.667 m. Solving for the exact meeting time would give 0.563 s, and that difference is
    // larger than the 1e-5 allowed below.
    const float t = 10.0f / 18.0f, z = 3.0f * t, length = std::sqrt(100.0f + z * z);
    EXPECT_NEAR(boss.x, 10.0f / length, 1e-5f);
    EXPECT_NEAR(boss.z, z / length, 1e-5f);
    // Same target and same velocity as the boss's throw; the flag alone turns off the lead and
    // turns on the spread. The looser 1e-4 leaves room for the middle draw not being an exact
    // zero.
    const Vec4 plain = ClawLaunchDirection(frame, &aim, false, {0, 0, 3, 0}, {1, 0, 0, 0}, 18.0f, &Counted);
    EXPECT_EQ(g_Draws, 3) << "x, y and z each drawn once";
    EXPECT_NEAR(plain.x, 1.0f, 1e-4f) << "straight at the target (the draws' middle adds nothing)";
    EXPECT_NEAR(plain.z, 0.0f, 1e-4f);
}

TEST(HumanZClawAim, TheClawsYAxisLiesAlongItsFlightAndItStandsAtTheHand) {
    const Vec4 from = {4, 1.5f, -2, 1};
    const float s = std::sqrt(0.5f);
    // Ahead, level and diagonal, rising at 45 degrees, and straight up. The last has no horizontal
    // part from which a level side axis could be derived.
    const struct Case { Vec4 d; } cases[] = {{{0, 0, 1, 0}}, {{s, 0, -s, 0}}, {{0, s, s, 0}}, {{0, 1, 0, 0}}};
    for (const Case& c : cases) {
        // For the diagonal flight the right vector passed in is not perpendicular to the
        // direction, so the X axis has to come from the flight itself for the checks below to
        // hold.
        const Mat44 m = ClawLaunchMatrix(from, c.d, {1, 0, 0, 0});
        EXPECT_NEAR(Vec4DotXYZ(m.r[1], c.d), 1.0f, 1e-5f);
        EXPECT_NEAR(Vec4DotXYZ(m.r[0], m.r[0]), 1.0f, 1e-5f);
        EXPECT_NEAR(Vec4DotXYZ(m.r[0], m.r[1]), 0.0f, 1e-5f);
        EXPECT_NEAR(Vec4DotXYZ(m.r[2], m.r[1]), 0.0f, 1e-5f);
        EXPECT_NEAR(Vec4DotXYZ(m.r[0], m.r[2]), 0.0f, 1e-5f);
        EXPECT_NEAR(m.r[0].y, 0.0f, 1e-5f) << "level";
        EXPECT_FLOAT_EQ(m.r[3].x, 4.0f);
        EXPECT_FLOAT_EQ(m.r[3].y, 1.5f);
        EXPECT_FLOAT_EQ(m.r[3].w, 1.0f);
    }
    // A vertical flight leaves the claw's turn about its own axis open. The thrower's right
    // settles it: passing -z as right must give an X axis along -z.
    EXPECT_NEAR(ClawLaunchMatrix(from, {0, 1, 0, 0}, {0, 0, -1, 0}).r[0].z, -1.0f, 1e-5f)
        << "straight up: the thrower's right";
}

class HumanZClawsAttackTest : public zorva::test::ObjectModelTest {
  protected:
    // Builds a HumanZ with two claws in each hand and the attack that belongs to it, without
    // loading any data. The array sizes stand for the full hands, while the remaining counts are
    // kept apart and fall with each throw.
    HumanZClawsAttackTest() {
        attack.classDesc = &CHumanZClawsAttack::s_ClassDesc;
        z.classDesc = &CHumanZ::s_ClassDesc;
        attack.owner = &z;
        z.leftClaws.resize(2);
        z.rightClaws.resize(2);
        z.leftClawsRemaining = z.rightClawsRemaining = 2;
    }
    CHumanZ z;
    CHumanZClawsAttack attack;
};

TEST_F(HumanZClawsAttackTest, LaunchMessagesAreCountedWhileTheHandHasAClawAndReloadFillsBothHands) {
    // With neither a pool nor a pool id the message is refused and leaves the counters alone; the
    // id set next is enough for launches to be accepted and counted.
    EXPECT_FALSE(attack.OnClawMessage("MsgLaunchClawsLeft")) << "no claws pool: ignored";
    EXPECT_EQ(attack.m_LeftLaunches, 0);
    attack.m_ClawsPoolId = 0x1234;
    // The HumanZ hands its running claws attack the messages its animations send it.
    z.runningBehavior = &attack;
    CMsgEntCustom launch("MsgLaunchClawsLeft", 0.0f, 0.0f);
    z.OnMsgCustom(nullptr, launch);
    // The attack is destroyed before the HumanZ, since members go in reverse order, so the pointer
    // must not be left behind.
    z.runningBehavior = nullptr;
    EXPECT_EQ(attack.m_LeftLaunches, 1);
    // The name is matched without regard to case. The counter rises per message while
    // m_LaunchPending stays 1, being a flag and not a count.
    EXPECT_TRUE(attack.OnClawMessage("msglaunchclawsLEFT"));
    EXPECT_EQ(attack.m_LeftLaunches, 2) << "two in a frame, two launches";
    EXPECT_EQ(attack.m_LaunchPending, 1);
    z.rightClawsRemaining = 0;
    // The return value tells that the message was recognised, not that a launch was counted: an
    // empty hand still answers true, while an unknown name answers false.
    EXPECT_TRUE(attack.OnClawMessage("MsgLaunchClawsRight"));
    EXPECT_EQ(attack.m_RightLaunches, 0) << "an empty hand throws nothing";
    EXPECT_FALSE(attack.OnClawMessage("MsgSomethingElse"));
    z.leftClawsRemaining = 0;
    EXPECT_TRUE(attack.OnClawMessage("MsgClawsReload"));
    EXPECT_EQ(z.leftClawsRemaining, 2);
    EXPECT_EQ(z.rightClawsRemaining, 2);
}

TEST_F(HumanZClawsAttackTest, WithoutAClawFromThePoolTheHandKeepsItsClaw) {
    attack.m_ClawsPoolId = 0x1234;  // the id of a pool the bank does not hold
    attack.OnClawMessage("MsgLaunchClawsLeft");
    // true stands for the left hand. The hand's count falls after a claw has been obtained, so a
    // failed take costs nothing and the launch total stays 0.
    attack.LaunchClaw(true);
    EXPECT_EQ(z.leftClawsRemaining, 2);
    EXPECT_EQ(attack.m_ClawsLaunched, 0);
    EXPECT_EQ(attack.ChooseCombo(), nullptr) << "no combo list";
}

// A pool that hands out its claws in order, then none.
class ClawPool : public CPoolEntity {
  public:
    // next is both the index of the next claw and the number handed out. It stops at 3, where
    // further calls return null as an exhausted pool does.
    CEntity* TakeAny() override { return next < 3 ? &claws[next++] : nullptr; }
    CEntity claws[3];
    int next = 0;
};

TEST_F(HumanZClawsAttackTest, TwoLeftMessagesInAFrameThrowTwoLeftClawsAtTheNextUpdateAndAnEmptyPoolNone) {
    ClawPool pool;
    // The pool is set directly, so no pool id is needed for the messages to be accepted.
    attack.m_ClawsPool = &pool;
    z.worldMatrix = kMat44Identity;
    z.worldMatrix.r[3] = {5, 0, 7, 1};
    CEntity target;
    target.worldMatrix = kMat44Identity;
    target.worldMatrix.r[3] = {5, 0, 17, 1};  // 10 m ahead of the hand
    attack.m_Target = &target;
    attack.OnClawMessage("MsgLaunchClawsLeft");
    attack.OnClawMessage("MsgLaunchClawsLeft");
    attack.OnClawMessage("MsgLaunchClawsRight");
    EXPECT_EQ(pool.next, 0) << "nothing thrown before the update";
    // Works off all counted launches in one go: two left and one right take the pool's three
    // claws, the hands go from 2 and 2 to 0 and 1, and the pending flag is cleared.
    attack.LaunchPendingClaws();
    EXPECT_EQ(pool.next, 3);
    EXPECT_EQ(attack.m_ClawsLaunched, 3);
    EXPECT_EQ(z.leftClawsRemaining, 0);
    EXPECT_EQ(z.rightClawsRemaining, 1);
    EXPECT_EQ(attack.m_LaunchPending, 0);
    for (const CEntity& claw : pool.claws) {
        EXPECT_FLOAT_EQ(claw.worldMatrix.r[3].x, 5.0f) << "at the hand";
        EXPECT_FLOAT_EQ(claw.worldMatrix.r[3].z, 7.0f);
        // No draw function is passed in here, so the bound must hold for any spread. The worst
        // case, 0.1 off on every axis, gives 0.9 / sqrt(0.83) = 0.988, still above 0.98.
        EXPECT_GT(claw.worldMatrix.r[1].z, 0.98f) << "its Y axis at the target, within the spread";
    }
    // The pool is out of claws: the hand keeps its last one.
    attack.OnClawMessage("MsgLaunchClawsRight");
    // The message was accepted because the hand still holds a claw, but the pool returns null, so
    // neither the hand's count nor the launch total moves.
    attack.LaunchPendingClaws();
    EXPECT_EQ(z.rightClawsRemaining, 1);
    EXPECT_EQ(attack.m_ClawsLaunched, 3);
    // The target is a local that dies before the fixture's attack, so the attack must let go of it
    // first.
    attack.m_Target = nullptr;
}

}  // namespace
}  // namespace humanz_claws_test
