// The get-up, limp-fall and drift behaviours on a character whose ragdoll records what the modes ask of
// the physics library and whose velocities are scripted.
#include "game/characters/body/reactions/ragdoll_reactions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/fake_physics.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeController;

// Keeps the modes out of the physics world; the velocities are what the test says.
class ScriptedRagDoll : public CCharacterRagDoll {
  public:
    // These two fields serve both the scripted readings and the setters below, so a behaviour that
    // stops the ragdoll changes what the next reading returns.
    Vec4 linear{0, 0, 0, 0};
    Vec4 angular{0, 0, 0, 0};
    void GetLinearVelocity(Vec4& out) const override { out = linear; }
    void GetAngularVelocity(Vec4& out) const override { out = angular; }
    void SetBodyMotionType(uint32_t, uint64_t, bool) override {}
    void RestoreBodyMotionType(uint64_t, bool) override {}
    void SetBodyCollisionLayer(uint32_t, uint64_t, uint32_t) override {}
    uint32_t GetBodyCollisionLayer(uint64_t) const override { return 0; }
    void SetBodyTransform(const Mat44&, uint64_t, uint32_t) override {}
    // Keeps the written speed instead of passing it to a body, which is how the drift test sees
    // that the ragdoll was brought to rest.
    void SetBodyLinearVelocity(const Vec4& v, uint64_t, uint32_t) override { linear = v; }
    void SetBodyAngularVelocity(const Vec4& v, uint64_t, uint32_t) override { angular = v; }

  protected:
    // With no body ever reported in the world, the mode changes run their own bookkeeping while
    // the calls that would touch physics do nothing.
    bool BodiesInWorld() const override { return false; }
    void AddBodiesToWorld() override {}
    void RemoveBodiesFromWorld() override {}
    void EnterWorld() override {}
    void LeaveWorld() override {}
    void SwitchAllBranchMotors(bool) override {}
    bool IsSafeRestoreRunning() const override { return false; }
    void StartSafeRestore() override {}
    void StopSafeRestore() override {}
    void SetPairCollision(oxPhysController&, bool) override {}
    // Fills in the identity and still returns false, so a caller that ignores the result gets a
    // usable matrix.
    bool ReadRootBodyMatrix(Mat44& out) const override {
        out = kMat44Identity;
        return false;
    }
    // Writes all of the requested entries, so no bone matrix is left uninitialised.
    void ReadBodyPose(Mat44* out, uint32_t count) const override {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = kMat44Identity;
    }
};

// The ragdoll is attached from the start but has no bones and is inactive. Tests that need it
// running call Active first.
class ReactionsTest : public ::testing::Test {
  protected:
    ReactionsTest() {
        character.classDesc = &CCharacter::s_ClassDesc;
        character.body = &body;
        character.ragDoll = &ragdoll;
    }
    // A behaviour declared inside a test is already destroyed when this runs, so the running
    // pointer is simply dropped and the behaviour is not ended through it.
    ~ReactionsTest() override {
        character.runningBehavior = nullptr;
        character.ragDoll = nullptr;
        character.body = nullptr;
    }
    // Gives a behaviour the descriptor of its own class and this character as owner. It has to
    // come before SetBehavior or Begin.
    template <class B>
    void Own(B& behavior) {
        behavior.classDesc = &B::s_ClassDesc;
        behavior.owner = &character;
    }
    // The ragdoll running (state 1) in the mode.
    void Active(int32_t mode) {
        ragdoll.bones.resize(1);
        ragdoll.Activate(nullptr);
        ragdoll.Update(1.0f / 30, nullptr, 0);
        ragdoll.Update(1.0f / 30, nullptr, 0);
        ASSERT_EQ(ragdoll.state, 1);
        ragdoll.SetMode(mode);
    }

    FakeController body{kPhysKindCharacter};
    ScriptedRagDoll ragdoll;
    CCharacter character;
};

TEST_F(ReactionsTest, ALimpFallRestsOnlyAfterASecondAndStrictlyBelowBothMinimumSpeeds) {
    // Starting from mode 6, which the fall itself never asks for, lets the last check tell a
    // restored mode from the 3 and 1 used on the way.
    Active(6);
    CCharRagdollFallBehavior fall;
    Own(fall);
    character.SetBehavior(&fall, -1);
    ASSERT_EQ(fall.state, 0);
    EXPECT_NE(fall.savedRagdollState, -1);
    EXPECT_EQ(ragdoll.mode, 3);
    struct Case {
        float time;
        Vec4 linear, angular;
        int32_t state;
    };
    const Case cases[] = {
        {0.9f, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},     // at rest within the first second
        {1.0f, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},     // exactly one second is not more
        {1.5f, {0.8f, 0, 0, 0}, {0, 0, 0, 0}, 0},  // exactly the minimum is not at rest
        {1.5f, {0, 0, 0, 0}, {0, 0.8f, 0, 0}, 0},
        {1.5f, {0.6f, 0, 0, 0.6f}, {0, 0, 0, 0}, 0},  // all four components count
        {1.5f, {0.79f, 0, 0, 0}, {0, 0, 0.79f, 0}, 1},
    };
    // One fall runs through all the rows, so each puts it back in state 0. The time is written
    // after SetState, so the row's value stands whatever the state change does to it.
    for (const Case& c : cases) {
        fall.SetState(0);
        fall.stateTime = c.time;
        ragdoll.linear = c.linear;
        ragdoll.angular = c.angular;
        // In the row with x and w at 0.6 the length is sqrt(0.36 + 0.36), about 0.85 and so over
        // 0.8. Without the w component it would be 0.6 and the body would count as at rest.
        fall.Manage();
        EXPECT_EQ(fall.state, c.state) << c.time << " s, " << c.linear.x;
    }
    EXPECT_EQ(ragdoll.mode, 1) << "at rest the ragdoll goes to mode 1";
    // Setting no behaviour ends the fall, which hands back the saved state and marks it as spent
    // with -1.
    character.SetBehavior(nullptr, -1);
    EXPECT_EQ(fall.savedRagdollState, -1);
    EXPECT_EQ(ragdoll.mode, 6) << "the end restores the saved mode";
}

TEST_F(ReactionsTest, AnInactiveRagdollSavesNothingAndTheEndRestoresNothing) {
    CCharRagdollFallBehavior fall;
    Own(fall);
    character.SetBehavior(&fall, -1);
    EXPECT_EQ(fall.savedRagdollState, -1);
    // Written after the fall began, as a marker: an end that restored something in spite of having
    // saved nothing would overwrite it.
    ragdoll.mode = 2;
    character.SetBehavior(nullptr, -1);
    EXPECT_EQ(ragdoll.mode, 2);
}

TEST(ReactionsVotes, TwoOfThreeDecide) {
    struct Case {
        bool a, b, c, result;
    };
    // Each pair of votes carries the result on its own, while a lone vote does not.
    const Case cases[] = {
        {true, false, false, false}, {true, true, false, true},   {true, false, true, true},
        {false, true, true, true},   {false, false, true, false}, {true, true, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MajorityOfThree(c.a, c.b, c.c), c.result) << c.a << c.b << c.c;
}

// Side 1 leads to state 1, or to 3 when the alternative is requested with 4, and side 2 to state 0
// or 2. The stored side counts only straight after a projection and only when it is 1 or 2.
// Otherwise the controller's up axis decides, upright meaning side 1 and upside down side 2.
TEST_F(ReactionsTest, AGetUpAfterAProjectionTakesItsSideAndAnyOtherLooksAtTheBody) {
    struct Case {
        bool afterProjection;
        int32_t side;
        float upY;  // the controller's up axis
        int32_t requested;
        int32_t state;
    };
    const Case cases[] = {
        {true, 1, -1.0f, -1, 1},  // side 1 from the projection, whatever the body says
        {true, 2, 1.0f, -1, 0},
        {true, 1, 1.0f, 4, 3},  // the alternative get-up of side 1
        {true, 2, 1.0f, 4, 2},
        {false, 1, -1.0f, -1, 0},  // no projection before: the upside-down controller says side 2
        {false, 0, 1.0f, 4, 3},
        {true, 0, -1.0f, -1, 0},  // undecided side: the body decides
    };
    for (const Case& c : cases) {
        CCharProjectionBehavior projection;
        Own(projection);
        CCharacterBehavior other;
        other.classDesc = &CCharacterBehavior::s_ClassDesc;
        CCharSupportBehavior support;
        Own(support);
        body.matrix = kMat44Identity;
        // Only the up row is flipped, since that is the axis the choice rests on. The matrix is
        // not a proper rotation when upY is -1.
        body.matrix.r[1] = {0, c.upY, 0, 0};
        character.lyingSide = c.side;
        // Begin takes the state by reference: the request goes in and the chosen get-up comes out,
        // so the row needs its own variable.
        int32_t state = c.requested;
        int32_t arguments[2] = {-1, -1};
        // Called directly rather than through SetBehavior, so that the row can choose which
        // behaviour came before.
        support.Begin(c.afterProjection ? static_cast<CBehavior*>(&projection) : &other, state, arguments);
        EXPECT_EQ(state, c.state) << "side " << c.side << ", request " << c.requested;
        // The side is cleared even in the rows where it was not used, so an old side cannot steer
        // a later get-up.
        EXPECT_EQ(character.lyingSide, 0) << "the side is spent";
    }
}

TEST_F(ReactionsTest, AGetUpHoldsTheRagdollInModeSixAndItsEndRestoresIt) {
    // Mode 3 differs from the 6 that the get-up asks for, so both the change and the way back can
    // be seen.
    Active(3);
    CCharSupportBehavior support;
    Own(support);
    character.SetBehavior(&support, -1);
    EXPECT_EQ(support.state, 1) << "the default state, upright controller: side 1";
    EXPECT_NE(support.savedRagdollState, -1);
    EXPECT_EQ(ragdoll.mode, 6);
    character.SetBehavior(nullptr, -1);
    EXPECT_EQ(ragdoll.mode, 3);
    EXPECT_EQ(support.savedRagdollState, -1);
}

TEST_F(ReactionsTest, AGetUpTakesARagdollThatBecomesActiveAfterItBegan) {
    CCharSupportBehavior support;
    Own(support);
    // The bone exists but the ragdoll is not active yet, so the start finds nothing to save. The
    // first Manage after activation has to save the state and switch the mode.
    ragdoll.bones.resize(1);
    character.SetBehavior(&support, -1);
    EXPECT_EQ(support.savedRagdollState, -1);
    Active(3);
    support.Manage();
    EXPECT_NE(support.savedRagdollState, -1);
    EXPECT_EQ(ragdoll.mode, 6);
    // The late save is as good as one made at the start: the end goes back to mode 3, the one set
    // after the get-up had begun.
    character.SetBehavior(nullptr, -1);
    EXPECT_EQ(ragdoll.mode, 3);
}

TEST_F(ReactionsTest, AFinishedGetUpHandsOverToItsExitAndWithoutOneStaysFinished) {
    CCharacterBehavior exit;
    exit.classDesc = &CCharacterBehavior::s_ClassDesc;
    struct Case {
        CBehavior* next;
        int32_t requested;  // -1: the normal get-up (state 1 upright), 4: the alternative one (state 3)
    };
    // The middle row has no exit, so the finished get-up must remain the running behaviour rather
    // than leave the character with none.
    for (const Case c : {Case{&exit, -1}, Case{nullptr, -1}, Case{&exit, 4}}) {
        CBehavior* next = c.next;
        CCharSupportBehavior support;
        Own(support);
        support.exitBehavior = next;
        character.runningBehavior = nullptr;
        character.SetBehavior(&support, c.requested);
        EXPECT_EQ(support.state, c.requested == 4 ? 3 : 1);
        support.Manage();  // no player: nothing to wait for
        EXPECT_TRUE(support.finishedFlag);
        EXPECT_EQ(character.runningBehavior, next ? next : &support);
        // The support behaviour is destroyed at the end of the row, and in the row without an exit
        // it is still the running one.
        character.runningBehavior = nullptr;
    }
}

TEST_F(ReactionsTest, ADriftOnAnInactiveRagdollDoesNothingAndKeepsItsDirectionDown) {
    CCharDirectionalRagdollBehavior drift;
    Own(drift);
    character.SetBehavior(&drift, -1);
    // A speed that an active ragdoll would have turned the measure towards. Here the direction
    // keeps its starting value (0, -1, 0) and all the weight stays on Neutral.
    ragdoll.linear = {5, 0, 0, 0};
    drift.Manage();
    EXPECT_EQ(drift.savedRagdollState, -1);
    EXPECT_EQ(drift.measuredDirection.y, -1.0f);
    EXPECT_EQ(drift.blendOut[kBlendNeutral], 1.0f);
}

TEST_F(ReactionsTest, ADriftStopsTheRagdollInModeThreeAndFollowsItsTurns) {
    Active(6);
    // Given a speed before the start, so that the zero read afterwards can only come from the
    // drift's own write.
    ragdoll.linear = {4, 0, 0, 0};
    CCharDirectionalRagdollBehavior drift;
    Own(drift);
    character.SetBehavior(&drift, -1);
    EXPECT_NE(drift.savedRagdollState, -1);
    EXPECT_EQ(ragdoll.mode, 3);
    EXPECT_EQ(ragdoll.linear.x, 0.0f) << "the drift starts from rest";
    ragdoll.linear = {6, 0, 0, 0};
    // The measure goes from (0, -1, 0) a third of the way to (6, 0, 0): x = 6 / 3 = 2 and y = -1 +
    // 1/3 = -2/3.
    drift.Manage();
    EXPECT_NEAR(drift.measuredDirection.x, 2.0f, 1e-5f) << "a turn from down: a third of the way";
    EXPECT_NEAR(drift.measuredDirection.y, -2.0f / 3.0f, 1e-5f);
    EXPECT_LT(drift.blendOut[kBlendNeutral], 1.0f);
    character.SetBehavior(nullptr, -1);
    EXPECT_EQ(ragdoll.mode, 6);
}

TEST(ReactionsDescriptors, StatesAndAnimationsOfTheThreeClasses) {
    struct Case {
        const CBehaviorClassDesc* desc;
        const char* code;
        // One value per state in state order, so the length of the list also gives the expected
        // state count. The 0 and -1 entries are compared like any other value.
        std::vector<int64_t> anims;
    };
    const Case cases[] = {
        {&CCharSupportBehavior::s_ClassDesc, "CCSU", {508, 509, 510, 511, -1}},
        {&CCharRagdollFallBehavior::s_ClassDesc, "CCDF", {513, 0}},
        {&CCharDirectionalRagdollBehavior::s_ClassDesc, "CCVC", {500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.desc->code, MakeClassCode(c.code));
        EXPECT_EQ(c.desc->parent, &CCharacterBehavior::s_ClassDesc);
        EXPECT_EQ(c.desc->entityClass, &CCharacter::s_ClassDesc);
        EXPECT_EQ(c.desc->defaultStartState, 0);
        // Stops before the loop when the counts differ, because a state outside the table has no
        // record to dereference.
        ASSERT_EQ(c.desc->stateCount, static_cast<int32_t>(c.anims.size()));
        for (size_t i = 0; i < c.anims.size(); ++i)
            EXPECT_EQ(
                static_cast<const CActorBehaviorStateRecord*>(c.desc->GetStateRecord(static_cast<int32_t>(i)))
                    ->value,
                c.anims[i])
                << c.code << " state " << i;
    }
}

}  // namespace
