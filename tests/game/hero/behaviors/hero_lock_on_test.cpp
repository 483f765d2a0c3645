// The lock-on: the turn rate its steering computes, the hold that leaves the controller alone, the five
// movement states by the direction of motion, the fight lock's target it follows and drops when it stays
// away, and the setup its data gives.
#include "game/hero/behaviors/hero_lock_on.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/hero/entity/hero_entity.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/hero/actions/action_data.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_lock_on {
namespace {

// A controller without a world reports no velocity: this one reads back what it was given.
class EchoController : public CCharacterPhysController {
  public:
    void GetLinearVelocity(Vec4& out) const override { out = requestedVelocity; }
};

// Notes the nodes it is asked to play (no animation driver here).
class NotedLockOn : public CHeroLockOnBehavior {
  public:
    void PlayAnimById(int64_t id, int32_t layer) override {
        played.push_back(id);
        CHeroLockOnBehavior::PlayAnimById(id, layer);
    }
    std::vector<int64_t> played;
};

// The hero at the origin facing +z on a bare controller, running the lock-on.
class HeroLockOnTest : public ObjectModelTest {
  protected:
    HeroLockOnTest() {
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.body = &controller;
        lockOn.classDesc = &CHeroLockOnBehavior::s_ClassDesc;
        lockOn.owner = &hero;
        creature.worldMatrix = kMat44Identity;
    }
    ~HeroLockOnTest() override {
        hero.fightLock.Current = nullptr;
        entry.entity.Reset();
        lockOn.owner = nullptr;
        hero.body = nullptr;
    }
    void Begin() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        lockOn.Begin(nullptr, start, arguments);
    }
    // The creature becomes the fight lock's current target at the point.
    void LockOn(const Vec4& at) {
        creature.worldMatrix.r[3] = at;
        entry.entity.value = &creature;
        hero.fightLock.Current = &entry;
    }
    Vec4 RequestedAngular() const { return controller.requestedAngularVelocity; }

    VoskarEntity hero;
    EchoController controller;
    NotedLockOn lockOn;
    CEntity creature;
    CFightLockEntry entry;
};

TEST(LockOnTurnRate, QuarterOfTheAngleUpToARightAngleOverTheFrameClamped) {
    constexpr float kTwoPi = 2.0f * kPi;
    struct Case {
        const char* name;
        float a, dt, max, expected;
    } cases[] = {
        {"straight ahead", 0.0f, 0.1f, 100.0f, 0.0f},
        {"small, to one side", 0.4f, 0.1f, 100.0f, std::sin(0.1f) * 0.4f / 0.1f},
        {"small, to the other side", -0.4f, 0.1f, 100.0f, -std::sin(0.1f) * 0.4f / 0.1f},
        {"just short of a full turn", kTwoPi - 0.01f, 0.5f, 100.0f,
         std::sin((kTwoPi - 0.01f) / 4.0f) * (kTwoPi - 0.01f) / 0.5f},
        {"a full turn: f is pi/2", kTwoPi, 0.5f, 100.0f, kTwoPi / 0.5f},
        {"beyond a full turn", -7.0f, 0.5f, 100.0f, -7.0f / 0.5f},
        {"clamped", 1.0f, 0.05f, 2.0f, 2.0f},
        {"clamped on the other side", -1.0f, 0.05f, 2.0f, -2.0f},
        {"a frame of 0.001 s turns nothing", 1.0f, 0.001f, 100.0f, 0.0f},
        {"a frame of 0.0011 s turns", 0.04f, 0.0011f, 100.0f, std::sin(0.01f) * 0.04f / 0.0011f},
        {"no frame", 1.0f, 0.0f, 100.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(LockOnTurnRate(c.a, c.dt, c.max), c.expected,
                    1e-4f * std::fmax(1.0f, std::fabs(c.expected)));
    }
}

TEST(LockOnDirectionState, TheQuartersAroundTheFacing) {
    struct Case {
        float b;
        int32_t state;
    } cases[] = {
        {0.0f, 1},    {0.785f, 1}, {0.7855f, 2}, {2.356f, 2}, {2.3563f, 3},  {kPi, 3},          {3.926f, 3},
        {3.9271f, 4}, {5.497f, 4}, {5.4979f, 1}, {-0.1f, 1},  {-kPi / 2, 4}, {-kPi + 0.01f, 3}, {6.3f, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LockOnDirectionState(c.b), c.state) << "b " << c.b;
}

TEST_F(HeroLockOnTest, BeginEngagesHoldingWithTheSetupsSpeedsAndEndStopsTheController) {
    lockOn.setup = {6.0f, 2.0f, 3.5f, 1.25f};
    lockOn.modeFlags = CHeroLockOnBehavior::kTargetMode | CHeroLockOnBehavior::kUseDesiredVelocity;
    lockOn.cancelTimer = 1.0f;
    Begin();
    EXPECT_EQ(lockOn.modeFlags, CHeroLockOnBehavior::kEngaged | CHeroLockOnBehavior::kHold |
                                    CHeroLockOnBehavior::kDirectionStates);
    EXPECT_EQ(lockOn.state, 0);
    EXPECT_EQ(lockOn.curAngularSpeed, 3.5f);
    EXPECT_EQ(lockOn.curLinearSpeed, 1.25f);
    EXPECT_EQ(lockOn.cancelTimer, 0.0f);
    controller.SetAngularVelocity({0, 1, 0, 0});
    controller.SetLinearVelocity({1, 0, 0, 0});
    lockOn.End(nullptr);
    EXPECT_EQ(lockOn.modeFlags & CHeroLockOnBehavior::kEngaged, 0u);
    EXPECT_EQ(controller.requestedAngularVelocity.y, 0.0f);
    EXPECT_EQ(controller.requestedVelocity.x, 0.0f);
}

// An aim point 90 degrees to the side: f = pi/8, w = sin(pi/8) * (pi/2) / 0.1 = 6.01, clamped to the
// current angular speed; set on the controller only without hold.
TEST_F(HeroLockOnTest, SteerTurnsTowardsTheAimPointAndHoldLeavesTheControllerAlone) {
    Begin();
    lockOn.curAngularSpeed = 100.0f;
    lockOn.aimPoint = {5, 0, 0, 1};
    controller.SetAngularVelocity({0, -9, 0, 0});
    lockOn.Steer(0.1f);
    const float expected = std::sin(kPi / 8) * (kPi / 2) / 0.1f;
    EXPECT_NEAR(lockOn.angularVelocity.y, expected, 1e-3f);
    EXPECT_EQ(RequestedAngular().y, -9.0f) << "hold: the controller is untouched";

    lockOn.modeFlags &= ~CHeroLockOnBehavior::kHold;
    lockOn.curAngularSpeed = 2.0f;
    lockOn.Steer(0.1f);
    EXPECT_FLOAT_EQ(lockOn.angularVelocity.y, 2.0f);
    EXPECT_FLOAT_EQ(RequestedAngular().y, 2.0f);
    EXPECT_EQ(controller.requestedVelocity.x, 0.0f) << "no input: no linear velocity";

    lockOn.aimPoint = {-5, 0, 0, 1};
    lockOn.Steer(0.1f);
    EXPECT_FLOAT_EQ(RequestedAngular().y, -2.0f) << "the other side turns the other way";
    lockOn.aimPoint = {0, 3, 8, 1};
    lockOn.Steer(0.1f);
    EXPECT_EQ(RequestedAngular().y, 0.0f) << "straight ahead, whatever the height";
}

// In target mode the aim is the fight lock's target, not the aim point.
TEST_F(HeroLockOnTest, TargetModeAimsAtTheFightLocksTargetAndDisengagesWithoutOne) {
    Begin();
    lockOn.modeFlags = (lockOn.modeFlags & ~CHeroLockOnBehavior::kHold) | CHeroLockOnBehavior::kTargetMode;
    lockOn.aimPoint = {5, 0, 0, 1};
    LockOn({-3, 0, 0, 1});
    lockOn.Step(0.1f);
    EXPECT_EQ(lockOn.target, &creature);
    EXPECT_FLOAT_EQ(RequestedAngular().y, -2.0f) << "towards the creature, away from the aim point";

    hero.fightLock.Current = nullptr;
    lockOn.Step(0.1f);
    EXPECT_EQ(lockOn.target, nullptr);
    EXPECT_EQ(lockOn.modeFlags & CHeroLockOnBehavior::kEngaged, 0u);
    LockOn({-3, 0, 0, 1});
    lockOn.Step(0.1f);
    EXPECT_NE(lockOn.modeFlags & CHeroLockOnBehavior::kEngaged, 0u) << "a current target engages again";
}

// Beyond 6 m the timer runs; past 2 s the target is dropped and stays dropped while away; coming back
// within the distance resets the timer and takes it back.
TEST_F(HeroLockOnTest, ATargetStayingAwayIsDroppedAndAReturnResetsTheTimer) {
    Begin();
    lockOn.modeFlags |= CHeroLockOnBehavior::kTargetMode;
    LockOn({0, 0, 6.5f, 1});
    for (int i = 0; i < 12; ++i)
        lockOn.Step(0.125f);
    EXPECT_EQ(lockOn.cancelTimer, 1.5f);
    LockOn({0, 0, 6.0f, 1});
    lockOn.Step(0.125f);
    EXPECT_EQ(lockOn.cancelTimer, 0.0f) << "exactly at the distance is within it";
    LockOn({0, 0, 6.5f, 1});
    for (int i = 0; i < 16; ++i)
        lockOn.Step(0.125f);
    EXPECT_EQ(lockOn.target, &creature) << "2.0 s is not yet beyond the time-out";
    lockOn.Step(0.125f);
    EXPECT_EQ(lockOn.target, nullptr);
    lockOn.Step(0.125f);
    EXPECT_EQ(lockOn.target, nullptr) << "still away: not taken back from the fight lock";
    LockOn({0, 0, 2.0f, 1});
    lockOn.Step(0.125f);
    EXPECT_EQ(lockOn.target, &creature);
    EXPECT_EQ(lockOn.cancelTimer, 0.0f);
}

// The controller's velocity picks the state: ahead 1, to +x 2, straight back 3, to -x 4, too slow 0.
TEST_F(HeroLockOnTest, TheDirectionOfMotionPicksTheState) {
    Begin();
    struct Case {
        Vec4 velocity;
        int32_t state;
    } cases[] = {
        {{0, 0, 1, 0}, 1},  {{1, 0, 0, 0}, 2},         {{0, 0, -1, 0}, 3},
        {{-1, 0, 0, 0}, 4}, {{0.02f, 5, 0.02f, 0}, 0}, {{0.03f, 0, 0.02f, 0}, 2},
    };
    for (const Case& c : cases) {
        controller.SetLinearVelocity(c.velocity);
        lockOn.ChooseDirectionState();
        EXPECT_EQ(lockOn.state, c.state) << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z;
    }
    lockOn.modeFlags &= ~CHeroLockOnBehavior::kDirectionStates;
    controller.SetLinearVelocity({0, 0, -1, 0});
    lockOn.ChooseDirectionState();
    EXPECT_EQ(lockOn.state, 2) << "without direction states nothing changes";
    lockOn.modeFlags |= CHeroLockOnBehavior::kDirectionStates | CHeroLockOnBehavior::kUseDesiredVelocity;
    lockOn.ChooseDirectionState();
    EXPECT_EQ(lockOn.state, 0) << "the desired velocity (no input) is still";
}

TEST_F(HeroLockOnTest, TheSetupComesFromDefaultSetupWithItsDefaults) {
    ActionRecord data(R"({"name": "DefaultSetup", "type": "Setup", "children": [
        {"name": "CancelLockDist", "type": "FLOAT", "value": 4.5},
        {"name": "MaxLinearSpeed", "type": "FLOAT", "value": 3.0}]})");
    CHeroLockOnBehavior loaded;
    loaded.target = &creature;
    loaded.Load(nullptr, data.Root());
    EXPECT_EQ(loaded.setup.cancelLockDist, 4.5f);
    EXPECT_EQ(loaded.setup.cancelLockTimeOut, 2.0f);
    EXPECT_EQ(loaded.setup.maxAngularSpeed, 2.0f);
    EXPECT_EQ(loaded.setup.maxLinearSpeed, 3.0f);
    EXPECT_EQ(loaded.target, nullptr);
    CHeroLockOnBehavior bare;
    bare.Load(nullptr, oxXMBNode::Empty());
    EXPECT_EQ(bare.setup.cancelLockDist, 6.0f);
    EXPECT_EQ(bare.setup.maxLinearSpeed, 2.0f);
}

// The five states play the nodes 1900 to 1904; Begin plays the caller's pair as one node, low word first.
TEST_F(HeroLockOnTest, TheStatesNodesAndTheBeginsNodePair) {
    const auto* records =
        static_cast<const CActorBehaviorStateRecord*>(CHeroLockOnBehavior::s_ClassDesc.stateTable);
    ASSERT_EQ(CHeroLockOnBehavior::s_ClassDesc.stateCount, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(records[i].value, 1900 + i);
    int32_t start = -1;
    int32_t arguments[2] = {0x6C5, 0x2};
    lockOn.Begin(nullptr, start, arguments);
    ASSERT_FALSE(lockOn.played.empty());
    EXPECT_EQ(lockOn.played.front(), (int64_t{2} << 32) | 0x6C5);
    EXPECT_STREQ(lockOn.HeroStateName(3), "Backward");
    EXPECT_EQ(lockOn.HeroStateName(-1), nullptr);
    EXPECT_EQ(lockOn.HeroStateName(5), nullptr);
}

// Away from the origin: the aim is taken from the hero's own position, and Manage steers with the frame
// time and runs the base's timers.
TEST_F(HeroLockOnTest, ManageSteersFromWhereTheHeroStandsWithTheFrameTime) {
    Begin();
    lockOn.modeFlags &= ~CHeroLockOnBehavior::kHold;
    lockOn.curAngularSpeed = 100.0f;
    hero.worldMatrix.r[3] = {10, 0, 10, 1};
    lockOn.aimPoint = {15, 0, 15, 1};  // 45 degrees to +x of him
    controller.SetLinearVelocity({3, 0, 3, 0});
    frameTime = 0.1f;
    lockOn.Manage();
    EXPECT_NEAR(RequestedAngular().y, std::sin(kPi / 16) * (kPi / 4) / 0.1f, 1e-3f);
    EXPECT_EQ(controller.requestedVelocity.x, 0.0f) << "no input: the controller is stopped";
    EXPECT_NEAR(lockOn.stateTime, 0.1f, 1e-6f);
}

}  // namespace
}  // namespace zorva::test::hero_lock_on
