// The locomotion behaviour on a hero without a scene: its data and derivations, the entry states of the
// start requests, the motion helpers' values, the stand state's U-turn, jump and kick, the airborne check,
// the order of a state change and the deaths.
#include "game/hero/locomotion/hero_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "game/characters/body/life/actor_life.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/aim_layer.h"
#include "game/objects/messages/actor_messages.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/hero/locomotion/hero_move_fixture.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_move_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

using TestHero = zorva::test::HeroOutOfCinematics;

// A locomotion whose player input, ground contact and main layer the test decides; it records the order of
// its state hooks and of the fall blend.
class TestMove : public CHeroMoveBehavior {
  public:
    bool HasInputConfig() const override { return input; }
    bool ControlOptionCameraRelative() const override { return pad; }
    bool UTurnHeld() const override { return uturn; }
    bool JumpWanted() const override { return jump; }
    bool KickWanted() const override { return kick; }
    bool WalkWanted() const override { return walk; }
    bool RunWanted() const override { return run; }
    bool Subjective() const override { return subjective; }
    Vec4 MoveDirection() const override { return direction; }
    float MoveMagnitude() const override { return magnitude; }
    int32_t MoveSector() const override { return sector; }
    bool GroundContact() const override { return ground; }
    bool MainLayerEnded() const override { return ended; }
    int64_t MainLayerNode() const override { return node != -3 ? node : CHeroMoveBehavior::MainLayerNode(); }
    bool BothHandsHold() const override { return bothHands; }
    bool Handicapped() const override { return handicapped; }
    void PushFallBlend() override {
        order.push_back("fall blend 0");
        CHeroMoveBehavior::PushFallBlend();
    }
    void EnterState(int32_t next, int32_t old) override {
        order.push_back("enter " + std::to_string(next));
        CHeroMoveBehavior::EnterState(next, old);
    }
    void SendActionNotices(CEntity* target, int32_t actionId) override {
        if (realNotices) return CHeroMoveBehavior::SendActionNotices(target, actionId);
        order.push_back("notices to " + std::string(target == noticeTarget ? "the target" : "another") +
                        " for " + std::to_string(actionId));
    }
    int32_t RagdollMode() const override { return ragdollMode; }
    void SetMainLayerSpeed(float speed) override { layerSpeed = speed; }
    void SetPlayerString(const char* name, const char* text) override {
        order.push_back(std::string(name) + " " + text);
    }
    void SendCameraEvent(int32_t event, float value) override {
        order.push_back("camera " + std::to_string(event) + " " + std::to_string(static_cast<int>(value)));
    }
    bool CurrentCameraIsGame() const override { return gameCamera; }
    void LeaveState(int32_t old, int32_t next) override {
        order.push_back("leave " + std::to_string(old));
        CHeroMoveBehavior::LeaveState(old, next);
    }

    bool input = true, pad = false, uturn = false, jump = false, kick = false, walk = false, run = false;
    Vec4 direction = {0, 0, 1, 0};
    float magnitude = 0.0f;
    int32_t sector = 1;
    bool ground = true, ended = false, bothHands = false, handicapped = false;
    int64_t node = -3;  // -3: the driver's
    std::vector<std::string> order;
    const CEntity* noticeTarget = nullptr;
    bool realNotices = false, gameCamera = false, subjective = false;
    int32_t ragdollMode = -1;
    float layerSpeed = -1.0f;
};

// A container's contents that tell the test what is done to them.
class FakeContents : public CObjectContents {
  public:
    FakeContents(uint32_t t, uint32_t sub, std::vector<std::string>& log)
        : type(t), subType(sub), log_(log) {}
    uint32_t Type() const override { return type; }
    uint32_t SubType() const override { return subType; }
    void ConvertTo(uint32_t to) override {
        log_.push_back("convert to " + std::to_string(to));
        type = to;
    }
    void SetTransferSource(CObjectContents* from) override {
        log_.push_back(from ? "link" : "unlink");
        source = from;
    }
    bool IsFull() const override { return full; }
    float TransferAmount(const CObjectContents&) const override { return amount; }
    void OnHeroActionDone() override { log_.push_back("contents told the action is done"); }

    uint32_t type, subType;
    bool full = false;
    float amount = 1.0f;
    CObjectContents* source = nullptr;

  private:
    std::vector<std::string>& log_;
};

// An inventory whose one object (in the first hand) and one target hold contents.
class FakeContentsServices : public CHeroActionServices {
  public:
    explicit FakeContentsServices(std::vector<std::string>& log)
        : held(3, 7, log), target(3, 7, log), log_(log) {}
    bool HasInventory() const override { return true; }
    bool IsInventoryObject(const CEntity* entity) const override { return entity && entity == heldObject; }
    CObjectContents* EntityContents(CEntity* entity) override {
        if (entity && entity == heldObject) return &held;
        return entity && entity == targetEntity ? &target : nullptr;
    }
    CObjectContents* FindContentsBySubType(CEntity* object, uint32_t subType) override {
        return object == heldObject && subType == held.subType ? &held : nullptr;
    }
    void SetInventoryMode(int32_t mode) override { inventoryMode = mode; }
    void RefreshHandLayers(VoskarEntity&, int32_t slot, uint32_t mode) override {
        log_.push_back("refresh slot " + std::to_string(slot) + " mode " + std::to_string(mode));
    }

    FakeContents held, target;
    const CEntity* heldObject = nullptr;
    const CEntity* targetEntity = nullptr;
    int32_t inventoryMode = -1;

  private:
    std::vector<std::string>& log_;
};

// A character controller at the origin, facing +z, that keeps the velocities it is given.
class KeptVelocityController : public CCharacterPhysController {
  public:
    void SetLinearVelocity(const Vec4& v) override { linear = v; }
    void GetLinearVelocity(Vec4& out) const override { out = linear; }
    void SetAngularVelocity(const Vec4& v) override { angular = v; }
    void GetAngularVelocity(Vec4& out) const override { out = angular; }
    void GetPosition(Vec4& out) const override { out = {0, 0, 0, 1}; }
    void GetTransform(Mat44& out) const override { out = kMat44Identity; }
    void SetTransform(const Mat44& m) override { placed = m.r[3]; }
    Vec4 placed = {0, 0, 0, 0};
    Vec4 linear = {9, 9, 9, 0};
    Vec4 angular = {9, 9, 9, 0};
};

// Records the messages it is sent.
class NoticedActor : public CActorEntity {
  public:
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override {
        got.push_back("AHPA " + std::to_string(message.actionId) + (sender == from ? " from the hero" : ""));
        return 1;
    }
    int32_t OnMsgInfoHeroAction(CEntity* sender, CMsgActInfoHeroAction& message) override {
        got.push_back("AHIA " + std::to_string(message.actionId) + (sender == from ? " from the hero" : ""));
        return 1;
    }
    std::vector<std::string> got;
    const CEntity* from = nullptr;
};

class HeroMoveTest : public zorva::test::ObjectModelTest {
  protected:
    HeroMoveTest() : driver_(calls_) {
        frameTime = 0.05f;
        zorva::test::BeginHeroMove(hero_, move_, driver_);
    }
    ~HeroMoveTest() override {
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        hero_.life = nullptr;
        move_.owner = nullptr;
    }
    // Loads the behaviour from the item's fields and runs its Init.
    void LoadAndInit(const std::string& fields) { zorva::test::LoadHeroMove(hero_, move_, image_, fields); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            move_.Manage();
    }

    Calls calls_;
    FakeDriver driver_;
    TestHero hero_;
    TestMove move_;
    std::vector<uint8_t> image_;
};

TEST_F(HeroMoveTest, DataWithoutItsRecordsGivesTheDefaultsAndTheirDerivations) {
    LoadAndInit(R"({"name": "RadiusFireDetection", "type": "FLOAT", "value": 3.0},
                   {"name": "KickParams", "type": "KickParams", "children": [
                     {"name": "LockAngle", "type": "FLOAT", "value": 90.0}]})");
    const CHeroGroundMoveParams& g = move_.dynamics.ground;
    EXPECT_FLOAT_EQ(g.WalkAcceleration, 10.0f);
    EXPECT_FLOAT_EQ(g.RunAcceleration, 15.0f);
    EXPECT_FLOAT_EQ(g.StopDeceleration, 20.0f);
    EXPECT_NEAR(g.WalkRotAcceleration, 39.27f, 0.01f);
    EXPECT_NEAR(g.RunRotAcceleration, 90.0f * 0.0174533f / 0.2f, 1e-3f);
    EXPECT_NEAR(g.AngleUTurn, 2.618f, 1e-3f);
    EXPECT_FLOAT_EQ(move_.RadiusFireDetection, 0.8f) << "whatever the data says";
    EXPECT_NEAR(move_.KickParams.LockAngle, 1.5708f, 1e-4f);
    EXPECT_FLOAT_EQ(move_.KickParams.LockDistance, 3.0f);
    EXPECT_FLOAT_EQ(move_.FallToHit1Duration, 2.0f);
    EXPECT_FLOAT_EQ(move_.FallToHit2Duration, 5.0f);
    EXPECT_FLOAT_EQ(move_.FallToDeathDuration, 10.0f);
    EXPECT_FLOAT_EQ(move_.dynamics.jump.RunJumpHorizontalVelocity.VelocityToReach, 4.5f);
    EXPECT_FLOAT_EQ(move_.dynamics.jump.DiveHorizontalVelocity.AnticipationDuration, 0.08f);
    EXPECT_EQ(move_.dynamics.jump.MovingJumpVertical.kind, CMovingCurveGeneric::kNone);
    EXPECT_EQ(move_.WaitingAnimations, nullptr);
    EXPECT_FLOAT_EQ(move_.JumpSet.AnticipationDuration, 0.8f);
    EXPECT_FLOAT_EQ(move_.JumpSet.VelocityToReach, -1.0f);
}

// The walk velocity a script patched comes back from the data at the runtime reset.
TEST_F(HeroMoveTest, TheRuntimeResetRestoresThePatchedWalkVelocity) {
    LoadAndInit(R"({"name": "DynamicOnGround", "type": "DynamicOnGround", "children": [
                     {"name": "WalkVelocity", "type": "FLOAT", "value": 2.5}]})");
    CHeroWalkSpeeds* speeds = move_.WalkSpeeds();
    speeds->walkSpeed = speeds->walkAngularSpeed = 7.0f;  // what the script's patch writes
    EXPECT_FLOAT_EQ(move_.dynamics.ground.WalkVelocity(), 7.0f);
    move_.ResetRuntime();
    EXPECT_FLOAT_EQ(move_.dynamics.ground.WalkVelocity(), 2.5f);
    EXPECT_FLOAT_EQ(move_.dynamics.ground.WalkVelocitySubjView(), 4.0f);
}

TEST_F(HeroMoveTest, TheClassAndTheEntryStatesOfTheStartRequests) {
    EXPECT_EQ(CHeroMoveBehavior::s_ClassDesc.categoryMask, 0x106eu);
    EXPECT_EQ(CHeroMoveBehavior::s_ClassDesc.defaultStartState, 0);
    EXPECT_EQ(CHeroMoveBehavior::s_ClassDesc.stateCount, 49u);
    const auto* records =
        static_cast<const CActorBehaviorStateRecord*>(CHeroMoveBehavior::s_ClassDesc.stateTable);
    EXPECT_EQ(records[0].flags, 0x80000001000c0489ull);
    EXPECT_EQ(records[0].mask, 0x4000000000000014ull);
    EXPECT_EQ(records[8].flags, 0u) << "a word of 0 carries no tag";
    EXPECT_EQ(records[23].value, -2);
    EXPECT_EQ(records[1].value, 0x44d);
    const struct {
        int32_t kind, state;
    } rows[] = {{10, -1}, {43, 45}, {9, 22},  {12, 22}, {13, 22}, {14, 22}, {6, 24},
                {7, 27},  {37, 33}, {40, 36}, {44, 39}, {22, 21}, {0, -1}};
    for (const auto& row : rows)
        EXPECT_EQ(CHeroMoveBehavior::EntryStateForKind(row.kind), row.state) << row.kind;
    const int32_t keep[1] = {14}, other[1] = {7};
    EXPECT_EQ(move_.GetAnimForRequest(keep), -2);
    EXPECT_EQ(move_.GetAnimForRequest(other), -1);
    EXPECT_STREQ(CHeroMoveBehavior::StateName(40), "EntityInteraction");
    EXPECT_STREQ(CHeroMoveBehavior::StateName(49), "-1");
}

TEST_F(HeroMoveTest, BeginFillsTheSevenBlendOutWeightsWithWalkAtOne) {
    ASSERT_EQ(move_.blendOutCount, 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(move_.BlendOutWeight(i), i == CHeroMoveBehavior::kWalkMid ? 1.0f : 0.0f) << i;
    float walk = 0.0f;
    ASSERT_TRUE(driver_.GetFrameFloat("$_MainBlendOutWalk", &walk));
    EXPECT_FLOAT_EQ(walk, 1.0f);
}

TEST_F(HeroMoveTest, TheMoveBlendWeighsWalkRunAndSprint) {
    LoadAndInit("");
    move_.magnitude = 1.0f;
    move_.direction = {0, 0, 1, 0};  // straight ahead (he faces +z)
    move_.SetMoveBlend(0);
    EXPECT_FLOAT_EQ(move_.LeftRightBlend, 0.5f);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(move_.BlendOutWeight(i), i == CHeroMoveBehavior::kWalkMid ? 1.0f : 0.0f) << i;
    move_.SetMoveBlend(2);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(move_.BlendOutWeight(i), i == CHeroMoveBehavior::kSprint ? 1.0f : 0.0f) << i;
    // The stick at the full left angle (80 degrees) drives the blend to 0 at its rate, WalkLeft to 1.
    const float a = 80.0f * 0.0174533f;
    move_.direction = {std::sin(a), 0, std::cos(a), 0};  // his left is +x when he faces +z
    for (int i = 0; i < 200 && move_.LeftRightBlend > 0.0f; ++i)
        move_.SetMoveBlend(0);
    EXPECT_FLOAT_EQ(move_.LeftRightBlend, 0.0f);
    EXPECT_FLOAT_EQ(move_.BlendOutWeight(CHeroMoveBehavior::kWalkLeft), 1.0f);
    EXPECT_FLOAT_EQ(move_.BlendOutWeight(CHeroMoveBehavior::kWalkMid), 0.0f);
}

TEST_F(HeroMoveTest, TheSpeedRatioLiesBetweenWalkAndRun) {
    LoadAndInit("");
    const struct {
        float speed, ratio;
    } rows[] = {{3.5f, 0.5f}, {2.0f, 0.0f}, {1.0f, 0.0f}, {5.0f, 1.0f}, {6.0f, 1.0f}};
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(move_.GetSpeedRatio(row.speed), row.ratio) << row.speed;
}

TEST_F(HeroMoveTest, TheSpeedDecayRampsToZeroIn0Point4SecondsPerUnitAtMostFour) {
    const struct {
        float speed, duration;
        float atOne;  // a straight ramp: the value after 1 s
    } rows[] = {{5.0f, 2.0f, 2.5f}, {12.0f, 4.0f, 9.0f}, {0.0f, 0.0f, -1.0f}};
    for (const auto& row : rows) {
        move_.StartSpeedDecay(row.speed);
        float value = row.speed, t = 0.0f, atOne = -1.0f;
        while (move_.SpeedProfile.IsRunning() && t < 10.0f) {
            value = move_.SpeedProfile.Step(0.05f);
            t += 0.05f;
            if (std::fabs(t - 1.0f) < 0.01f) atOne = value;
            if (t < row.duration - 0.01f) {
                EXPECT_GT(value, 0.0f) << row.speed << " at " << t;
            }
        }
        EXPECT_NEAR(atOne, row.atOne, 1e-4f) << row.speed;
        EXPECT_FLOAT_EQ(value, 0.0f) << row.speed;
        // Done on the frame that reaches the duration (a frame later when the summed frame times fall short).
        EXPECT_NEAR(t, row.duration == 0.0f ? 0.05f : row.duration, 0.051f) << row.speed;
    }
}

TEST_F(HeroMoveTest, TheLandingVibrationRisesFromItsOffTimeToItsFullTime) {
    CHeroVibrationParams p;
    p.Activated = true;
    const struct { float t, intensity; } rows[] = {{0.4f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.5f}, {2.0f, 1.0f}};
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(p.GetIntensity(row.t), row.intensity) << row.t;
    p.Activated = false;
    EXPECT_FLOAT_EQ(p.GetIntensity(2.0f), 0.0f);
}

// The cannot-run toggle runs on one clock: the locomotion's own frame without an aim layer, the aim layer's
// frame once he has one (the locomotion's frame then leaves it alone, so it is not timed twice).
TEST_F(HeroMoveTest, TheCannotRunToggleIsTimedOnceAFrameByTheAimLayerWhenHeHasOne) {
    LoadAndInit("");
    move_.handicapped = true;
    CHeroGroundMoveParams& g = move_.dynamics.ground;
    auto flipFrame = [&](CHeroAimLayer* aim) {
        g.HandicapCantRun = 0;
        g.HandicapRunTimer = 0.0f;
        for (int i = 1; i <= 400; ++i) {
            move_.Manage();
            if (aim) aim->Manage();
            if (g.HandicapCantRun) return i;
        }
        return -1;
    };
    // 8 s at 0.05 s a frame: the first frame past it (summed frame times may reach it a frame early).
    const int alone = flipFrame(nullptr);
    EXPECT_NEAR(alone, 160.5, 0.6);
    CHeroAimLayer aim;
    aim.classDesc = &CHeroAimLayer::s_ClassDesc;
    aim.owner = &hero_;
    hero_.layerBehaviors[0] = &aim;
    TIdSlot<CBehavior> slot;
    slot.object = &move_;
    hero_.instanciatedBehaviors.items = &slot;
    hero_.instanciatedBehaviors.count = 1;
    EXPECT_EQ(flipFrame(&aim), alone) << "timed once a frame, not twice";
    EXPECT_EQ(flipFrame(nullptr), -1) << "the locomotion alone no longer times it";
    hero_.layerBehaviors[0] = nullptr;
    hero_.instanciatedBehaviors = {};
}

TEST_F(HeroMoveTest, AHandicappedHeroAlternatesEightSecondsOfRunningAndTwoWithout) {
    LoadAndInit("");
    CHeroGroundMoveParams& g = move_.dynamics.ground;
    std::vector<float> flips;
    uint32_t last = g.HandicapCantRun;
    for (int i = 1; i <= 400; ++i) {
        move_.UpdateHandicapRun(0.05f, true);
        if (g.HandicapCantRun != last) {
            flips.push_back(static_cast<float>(i) * 0.05f);
            last = g.HandicapCantRun;
        }
    }
    ASSERT_GE(flips.size(), 3u);
    // Each flip on the first frame past its duration (summed frame times may reach it a frame early).
    EXPECT_NEAR(flips[0], 8.025f, 0.026f);
    EXPECT_NEAR(flips[1] - flips[0], 2.025f, 0.026f);
    EXPECT_NEAR(flips[2] - flips[1], 8.025f, 0.026f);
    // Without a handicap a hero who may run stays so.
    g.HandicapCantRun = 0;
    g.HandicapRunTimer = 0.0f;
    move_.UpdateHandicapRun(20.0f, false);
    EXPECT_EQ(g.HandicapCantRun, 0u);
}

// A U-turn press turns when released after more than 0.04 s; on the keyboard only up to 0.2 s, on a pad at
// any length. With the run input held the turn plays the run U-turn node.
TEST_F(HeroMoveTest, AUTurnPressTurnsOnReleaseByItsLength) {
    LoadAndInit("");
    const struct {
        int frames;  // of 0.05 s
        float frameTime;
        bool pad, run;
        int32_t state;
        int64_t node;
    } rows[] = {
        {2, 0.05f, false, false, 1, 0x44d}, {2, 0.05f, false, true, 1, 0x44f},
        {1, 0.03f, false, false, 0, -1},    {6, 0.05f, false, false, 0, -1},
        {6, 0.05f, true, false, 1, 0x44d},
    };
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(0);
        move_.pad = row.pad;
        move_.run = row.run;
        frameTime = row.frameTime;
        move_.uturn = true;
        Frames(row.frames);
        move_.uturn = false;
        driver_.layerId = ~0ull;
        Frames(1);
        EXPECT_EQ(move_.state, row.state) << row.frames << " frames, pad " << row.pad;
        if (row.node != -1) {
            EXPECT_EQ(static_cast<int64_t>(driver_.layerId), row.node) << row.frames;
        }
        EXPECT_FLOAT_EQ(move_.UTurnPressTime, 0.0f);
    }
}

TEST_F(HeroMoveTest, StandingAJumpTakesOffAndAKickKicks) {
    LoadAndInit("");
    move_.SetState(0);
    move_.jump = true;
    Frames(1);
    EXPECT_EQ(move_.state, 11);
    move_.jump = false;
    move_.SetState(0);
    move_.kick = true;
    Frames(1);
    EXPECT_EQ(move_.state, 41);
}

// The stop on the foot reads the main layer's phase; a clip without length counts as played through, so
// the stop lands on the right foot.
TEST_F(HeroMoveTest, TheStopOnTheFootTakesAClipWithoutLengthAsPlayedThrough) {
    LoadAndInit("");
    move_.SetState(4);
    move_.node = 0x44c;
    EXPECT_FALSE(move_.TryStopOnFoot()) << "the first call notes the phase";
    EXPECT_TRUE(move_.TryStopOnFoot());
    EXPECT_EQ(move_.state, 0);
    EXPECT_EQ(static_cast<int64_t>(driver_.layerId), 0x454);
    EXPECT_FLOAT_EQ(move_.StopPhase, -1.0f);
}

// Without ground contact he falls after 0.1 s (0.4 s with an object in both hands); a frame of contact
// starts the count again; a state that is in the air already never falls this way.
TEST_F(HeroMoveTest, LosingTheGroundFallsAfterItsTimeUnlessTheStateIsAirborne) {
    LoadAndInit("");
    frameTime = 0.03f;
    const struct {
        int32_t state;
        bool bothHands;
        int framesToFall;  // 0: never
    } rows[] = {{4, false, 4}, {4, true, 14}, {12, false, 0}, {22, false, 0}};
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(row.state);
        move_.AirborneTime = 0.0f;
        move_.bothHands = row.bothHands;
        move_.ground = false;
        int fell = 0;
        for (int i = 1; i <= 20 && !fell; ++i) {
            move_.CheckAirborne();
            if (move_.state == 22 && row.state != 22) fell = i;
        }
        EXPECT_EQ(fell, row.framesToFall) << row.state << " both hands " << row.bothHands;
    }
    move_.SetState(-1);
    move_.SetState(4);
    move_.bothHands = false;
    move_.ground = false;
    move_.CheckAirborne();
    move_.CheckAirborne();
    move_.ground = true;
    move_.CheckAirborne();
    move_.ground = false;
    move_.CheckAirborne();
    move_.CheckAirborne();
    move_.CheckAirborne();
    EXPECT_EQ(move_.state, 4) << "a frame of contact reset the count";
    move_.CheckAirborne();
    EXPECT_EQ(move_.state, 22);
}

TEST_F(HeroMoveTest, AStateChangeLeavesThenBlendsTheFallInThenEntersAndTheSameStateOnlyReplays) {
    LoadAndInit("");
    move_.SetState(4);
    move_.order.clear();
    move_.SetState(22);
    EXPECT_EQ(move_.order, (std::vector<std::string>{"leave 4", "fall blend 0", "enter 22", "camera 14 0"}));
    float blend = -1.0f;
    ASSERT_TRUE(driver_.GetFrameFloat("$_MainBlendInFall", &blend));
    EXPECT_FLOAT_EQ(blend, 0.0f);
    move_.order.clear();
    calls_.clear();
    move_.SetState(22);
    EXPECT_TRUE(move_.order.empty());
    EXPECT_FALSE(calls_.empty()) << "its node plays again";
}

// A life below 0 takes his input away unless god mode is on; 0 keeps it.
TEST_F(HeroMoveTest, ALifeBelowZeroDropsTheInputConfigurationUnlessInGodMode) {
    LoadAndInit("");
    CActorLife life;
    hero_.life = &life;
    CInputConfig* config = reinterpret_cast<CInputConfig*>(&life);  // only compared, never used
    const struct {
        float health;
        bool god, kept;
    } rows[] = {{-0.01f, false, false}, {0.0f, false, true}, {-0.01f, true, true}};
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(33);  // a death state: no input is read
        life.health = row.health;
        g_GameConfig.Cheat.HeroInvincible = row.god;
        hero_.inputConfig = config;
        move_.Manage();
        EXPECT_EQ(hero_.inputConfig != nullptr, row.kept) << row.health << " god " << row.god;
    }
    g_GameConfig.Cheat.HeroInvincible = false;
    hero_.inputConfig = nullptr;
}

// A death state marks him dying; the mark goes after 6 s even while the clip still runs, or at its end.
TEST_F(HeroMoveTest, ADeathMarksHimDyingUntilSixSecondsOrTheClipsEnd) {
    LoadAndInit("");
    move_.SetState(33);
    EXPECT_TRUE(hero_.heroFlags & CHeroMoveBehavior::kHeroDying);
    frameTime = 0.5f;
    Frames(12);  // 6.0 s
    EXPECT_TRUE(hero_.heroFlags & CHeroMoveBehavior::kHeroDying);
    Frames(1);
    EXPECT_FALSE(hero_.heroFlags & CHeroMoveBehavior::kHeroDying);
    move_.SetState(-1);
    move_.SetState(34);
    move_.ended = true;
    Frames(1);
    EXPECT_FALSE(hero_.heroFlags & CHeroMoveBehavior::kHeroDying);
}

// The first entity action tells its target once, when its clip has played out, and goes on to its end
// state; without a target nothing is sent.
TEST_F(HeroMoveTest, TheEntityActionNoticesItsTargetOnceAtItsEnd) {
    LoadAndInit("");
    CEntity target;
    move_.noticeTarget = &target;
    hero_.activeAction.SetTarget(&target);
    hero_.activeAction.kind = 7;
    move_.SetState(27);
    move_.order.clear();
    Frames(3);
    EXPECT_TRUE(move_.order.empty()) << "not before the end";
    move_.ended = true;
    Frames(1);
    EXPECT_EQ(move_.order, (std::vector<std::string>{"notices to the target for 7", "leave 27", "enter 28"}));
    EXPECT_EQ(move_.state, 28);
    Frames(1);
    EXPECT_EQ(move_.state, 0) << "the end state plays out and he stands";
    EXPECT_EQ(std::count(move_.order.begin(), move_.order.end(), "notices to the target for 7"), 1);
    hero_.activeAction.SetTarget(nullptr);
}

// The pour's containers: the held object's contents of the target's sub-type and the target's contents.
class HeroMovePourTest : public HeroMoveTest {
  protected:
    HeroMovePourTest() : services_(move_.order) {
        LoadAndInit("");
        hero_.heldObjects = &held_;
        held_.entries[0].Assign(&bottle_);
        hero_.activeAction.SetTarget(&basin_);
        services_.heldObject = &bottle_;
        services_.targetEntity = &basin_;
        SetHeroActionServices(&services_);
    }
    ~HeroMovePourTest() override {
        SetHeroActionServices(nullptr);
        hero_.activeAction.SetTarget(nullptr);
        hero_.activeAction.kind = -1;
        held_.Unlink();
        hero_.heldObjects = nullptr;
    }
    CHeroHeldObjects held_;
    CEntity bottle_, basin_;
    FakeContentsServices services_;
};

// At the start clip's end the target's active entry takes the held contents as its source, converted to
// the target's type first when they differ; without either he goes to the pour's end at once. An empty
// target (its first content holds nothing, so its sub-type is the none one) takes what he holds.
TEST_F(HeroMovePourTest, TheStartLinksTheHeldContentsOfTheTargetsSubTypeOrEndsAtOnce) {
    CObjectContent first(0xFFFF);
    CContentSlot slot;
    slot.content = &first;
    services_.target.Contents = {1, 1, &slot};
    const struct {
        uint32_t heldType, heldSubType;
        bool targetHasContents;
        int32_t state;
        std::vector<std::string> log;
        int32_t targetAmount = 1;
    } rows[] = {
        {3, 7, true, 25, {"link"}},    {4, 7, true, 25, {"convert to 3", "link"}},
        {3, 8, true, 26, {}},          {3, 7, false, 26, {}},
        {3, 8, true, 25, {"link"}, 0}, {4, 8, true, 25, {"convert to 3", "link"}, 0},
        {3, 8, false, 26, {}, 0},
    };
    for (const auto& row : rows) {
        first.amount = row.targetAmount;
        services_.held.type = row.heldType;
        services_.held.subType = row.heldSubType;
        services_.target.source = nullptr;
        services_.targetEntity = row.targetHasContents ? &basin_ : nullptr;
        move_.SetState(-1);
        move_.SetState(24);
        move_.ended = false;
        Frames(1);
        EXPECT_EQ(move_.state, 24);
        move_.ended = true;
        move_.order.clear();
        Frames(1);
        move_.order.erase(std::remove_if(move_.order.begin(), move_.order.end(),
                                         [](const std::string& line) {
                                             return line.rfind("enter", 0) == 0 ||
                                                    line.rfind("leave", 0) == 0;
                                         }),
                          move_.order.end());
        EXPECT_EQ(move_.state, row.state) << row.heldType << " " << row.heldSubType;
        EXPECT_EQ(move_.order, row.log) << row.heldType << " " << row.heldSubType;
        EXPECT_EQ(services_.target.source, row.state == 25 ? &services_.held : nullptr);
    }
    services_.target.Contents = {};
}

// Pouring loops its clip until the first frame in which the action has no input bound (kind 28), the
// target is full, the held contents have nothing left to give or a container is gone: then the link goes
// and he ends the pour.
TEST_F(HeroMovePourTest, PouringStopsOnTheFirstFrameWhoseActionHasNoInputOrWhenNothingMoreGoes) {
    enum { kNoInput, kFull, kEmpty, kNoTarget };
    for (int why : {kNoInput, kFull, kEmpty, kNoTarget}) {
        services_.target.full = false;
        services_.held.amount = 1.0f;
        services_.targetEntity = &basin_;
        hero_.activeAction.kind = 0;  // bound to the action key, which no input configuration presses
        move_.SetState(-1);
        move_.SetState(25);
        services_.target.source = &services_.held;
        move_.ended = true;  // the loop restarts itself
        Frames(2);
        EXPECT_EQ(move_.state, 25) << why;
        move_.ended = false;
        move_.order.clear();
        if (why == kNoInput) hero_.activeAction.kind = 28;
        if (why == kFull) services_.target.full = true;
        if (why == kEmpty) services_.held.amount = 0.0f;
        if (why == kNoTarget) services_.targetEntity = nullptr;
        Frames(1);
        EXPECT_EQ(move_.state, 26) << why;
        EXPECT_EQ(services_.target.source, why == kNoTarget ? &services_.held : nullptr) << why;
    }
    // The end plays out; leaving the pour for anything but its own states removes the link.
    services_.targetEntity = &basin_;
    move_.ended = true;
    services_.target.source = &services_.held;
    move_.order.clear();
    Frames(1);
    EXPECT_EQ(move_.state, 0);
    EXPECT_EQ(services_.target.source, nullptr);
    EXPECT_EQ(std::count_if(move_.order.begin(), move_.order.end(),
                            [](const std::string& line) { return line.rfind("notices", 0) == 0; }),
              0)
        << "the pour sends no notices";
}

// An entity action's end tells the target's contents that the action is done, each frame of the end
// state, before its clip plays out.
TEST_F(HeroMovePourTest, TheEndOfTheFirstEntityActionTellsTheTargetsContents) {
    move_.SetState(28);
    move_.order.clear();
    Frames(1);
    EXPECT_EQ(move_.order, (std::vector<std::string>{"contents told the action is done"}));
    move_.ended = true;
    move_.order.clear();
    Frames(1);
    EXPECT_EQ(move_.order,
              (std::vector<std::string>{"contents told the action is done", "leave 28", "enter 0"}));
    hero_.activeAction.SetTarget(nullptr);
    move_.ended = false;
    move_.SetState(28);
    move_.order.clear();
    Frames(1);
    EXPECT_TRUE(move_.order.empty()) << "no target, nothing told";
}

// The carried release: the second hand entry's object let go, the entry moved to its second handle and
// emptied, the pending word cleared and the inventory put in mode 12.
TEST_F(HeroMovePourTest, TheCarriedReleaseLetsTheSecondHandEntryGo) {
    CEntity carried;
    held_.entries[1].Assign(&carried);
    held_.dropped = 3;
    move_.SetState(46);
    EXPECT_EQ(held_.Entry(1), nullptr);
    EXPECT_EQ(held_.further[1].value, &carried);
    EXPECT_EQ(held_.dropped, 0u);
    EXPECT_EQ(services_.inventoryMode, 12);
    EXPECT_EQ(held_.Entry(0), &bottle_) << "the other hands keep theirs";
    held_.further[1].Reset();
}

// The interaction places and turns him, asks each occupied hand layer to refresh in mode 1, and holds him
// in state 40 with the entity; without one he still goes, and the answer is false.
TEST_F(HeroMovePourTest, StartingAnInteractionRefreshesTheOccupiedHandsAndHoldsTheEntity) {
    CHeroLayerBehavior left, right;
    hero_.layerBehaviors[2] = &left;
    hero_.layerBehaviors[1] = &right;
    CEntity subject;
    move_.order.clear();
    EXPECT_TRUE(move_.StartEntityInteraction(&subject, {1, 0, 2, 1}, {1, 0, 0, 0}));
    EXPECT_EQ(move_.state, 40);
    EXPECT_EQ(move_.InteractionTarget.value, &subject);
    std::vector<std::string> refreshed;
    for (const std::string& line : move_.order)
        if (line.rfind("refresh", 0) == 0) refreshed.push_back(line);
    EXPECT_EQ(refreshed, (std::vector<std::string>{"refresh slot 2 mode 1", "refresh slot 1 mode 1"}));
    hero_.layerBehaviors[1] = nullptr;
    move_.SetState(0);
    move_.order.clear();
    move_.StartEntityInteraction(&subject, {1, 0, 2, 1}, {1, 0, 0, 0});
    EXPECT_EQ(std::count_if(move_.order.begin(), move_.order.end(),
                            [](const std::string& line) { return line.rfind("refresh", 0) == 0; }),
              1)
        << "only the occupied slots";
    EXPECT_EQ(CompareVec3Tolerant(hero_.worldMatrix.r[3], {1, 0, 2, 1}), 0);
    EXPECT_EQ(CompareVec3Tolerant(hero_.worldMatrix.r[2], {1, 0, 0, 0}), 0);
    hero_.layerBehaviors[2] = nullptr;
    move_.SetState(0);
    EXPECT_FALSE(move_.StartEntityInteraction(nullptr, {5, 0, 5, 0}, {0, 0, 1, 1}));
    EXPECT_EQ(move_.state, 40);
    EXPECT_EQ(move_.InteractionTarget.value, nullptr);
    EXPECT_EQ(CompareVec3Tolerant(hero_.worldMatrix.r[3], {1, 0, 2, 1}), 0) << "w 0: not a place";
    move_.SetState(0);
}

// The real notices: the performed action, then its information, both from the hero, once, at the end.
TEST_F(HeroMoveTest, TheFirstEntityActionsNoticesArePerformThenInformationFromTheHero) {
    LoadAndInit("");
    NoticedActor target;
    target.classDesc = &CActorEntity::s_ClassDesc;
    target.from = &hero_;
    move_.realNotices = true;
    hero_.activeAction.SetTarget(&target);
    hero_.activeAction.kind = 7;
    move_.SetState(27);
    Frames(2);
    EXPECT_TRUE(target.got.empty());
    move_.ended = true;
    Frames(1);
    EXPECT_EQ(target.got, (std::vector<std::string>{"AHPA 7 from the hero", "AHIA 7 from the hero"}));
    EXPECT_EQ(move_.state, 28);
    Frames(2);
    EXPECT_EQ(target.got.size(), 2u);
    hero_.activeAction.SetTarget(nullptr);
    hero_.activeAction.kind = -1;
}

// In a death with a ragdoll: a ragdoll in mode 3 leaves the dying mark to the clip; otherwise in the air,
// or on the ground in mode 1, the mark goes at once, and in mode 1 the clip stops unless he keeps it.
TEST_F(HeroMoveTest, ADeathsRagdollTakesOverFromTheClipInTheAirOrInModeOne) {
    LoadAndInit("");
    const struct {
        int32_t mode;
        bool ground, keepClip;
        bool dying;
        float speed;  // -1: untouched
    } rows[] = {
        {-1, false, false, true, -1.0f}, {3, false, false, true, -1.0f}, {0, false, false, false, -1.0f},
        {0, true, false, true, -1.0f},   {1, true, false, false, 0.0f},  {1, false, true, false, -1.0f},
        {2, true, false, true, -1.0f},
    };
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(35);
        move_.ragdollMode = row.mode;
        move_.ground = row.ground;
        hero_.heroFlags = row.keepClip ? CHeroMoveBehavior::kHeroKeepDeathClip | CHeroMoveBehavior::kHeroDying
                                       : CHeroMoveBehavior::kHeroDying;
        move_.layerSpeed = -1.0f;
        Frames(1);
        EXPECT_EQ((hero_.heroFlags & CHeroMoveBehavior::kHeroDying) != 0, row.dying)
            << row.mode << " ground " << row.ground;
        EXPECT_FLOAT_EQ(move_.layerSpeed, row.speed) << row.mode << " ground " << row.ground;
    }
    // Leaving a death gives the clip its speed back and lets go of the kept clip.
    hero_.heroFlags |= CHeroMoveBehavior::kHeroKeepDeathClip;
    move_.SetState(0);
    EXPECT_FLOAT_EQ(move_.layerSpeed, 1.0f);
    EXPECT_FALSE(hero_.heroFlags & CHeroMoveBehavior::kHeroKeepDeathClip);
    move_.ragdollMode = -1;
    move_.ground = true;
    hero_.heroFlags = 0;
}

// Entering a death stops the controller and marks him dying (Death6 the same way); the busy wait and the
// play to the end stop it too.
TEST_F(HeroMoveTest, ADeathAndTheBusyStatesStopTheController) {
    LoadAndInit("");
    KeptVelocityController controller;
    hero_.body = &controller;
    for (int32_t stopping : {33, 36, 38, 31, 32}) {
        move_.SetState(-1);
        hero_.heroFlags = 0;
        hero_.holdTimer = 1.0f;
        controller.linear = {1, 0, 2, 0};
        controller.angular = {0, 1, 0, 0};
        move_.SetState(stopping);
        EXPECT_EQ(CompareVec3Tolerant(controller.linear, {0, 0, 0, 0}), 0) << stopping;
        EXPECT_EQ(CompareVec3Tolerant(controller.angular, {0, 0, 0, 0}), 0) << stopping;
        EXPECT_EQ((hero_.heroFlags & CHeroMoveBehavior::kHeroDying) != 0, stopping >= 33) << stopping;
    }
    move_.SetState(-1);
    hero_.body = nullptr;
    hero_.heroFlags = 0;
    hero_.holdTimer = 0.0f;
}

// The simple states: the busy wait ends once the busy timer has run out, the hit state sets its two
// animation variables each frame, the attached and alignment states end with their clips.
TEST_F(HeroMoveTest, TheSimpleStatesEndWhenTheirWaitIsOver) {
    LoadAndInit("");
    move_.SetState(31);
    hero_.holdTimer = 0.5f;
    Frames(1);
    EXPECT_EQ(move_.state, 31);
    hero_.holdTimer = 0.0f;
    Frames(1);
    EXPECT_EQ(move_.state, 0);

    move_.SetState(48);
    move_.order.clear();
    Frames(1);
    EXPECT_EQ(move_.order, (std::vector<std::string>{"$_HitLevel LOW", "$_HitDirection BACK"}));

    move_.SetState(21);
    Frames(1);
    EXPECT_EQ(move_.state, 21);
    move_.ended = true;
    Frames(1);
    EXPECT_EQ(move_.state, 0);

    // The alignment: 0.2 s of transition at 0.05 s a frame; it ends only once the clip has ended too.
    for (int32_t align : {8, 9}) {
        move_.SetState(align);
        Mat44 to = kMat44Identity;
        to.r[3] = {1, 0, 0, 1};
        move_.AlignTransition.Set(kMat44Identity, to, 0.2f);
        move_.AlignTransition.Start(0.0f);
        move_.ended = false;
        Frames(4);
        EXPECT_EQ(move_.state, align);
        EXPECT_TRUE(move_.AlignTransition.finished);
        Frames(1);
        EXPECT_EQ(move_.state, align) << "the clip still runs";
        move_.ended = true;
        Frames(1);
        EXPECT_EQ(move_.state, 0) << align;
    }
    move_.ended = false;
}

// The transition's velocities drive the controller while he aligns.
TEST_F(HeroMoveTest, TheAlignmentGivesTheControllerTheTransitionsVelocity) {
    LoadAndInit("");
    KeptVelocityController controller;
    hero_.body = &controller;
    move_.SetState(8);
    Mat44 to = kMat44Identity;
    to.r[3] = {1, 0, 0, 1};
    move_.AlignTransition.Set(kMat44Identity, to, 0.5f);
    move_.AlignTransition.Start(0.0f);
    Frames(1);
    Vec4 v;
    controller.GetLinearVelocity(v);
    EXPECT_NEAR(v.x, 2.0f, 1e-4f);
    move_.SetState(-1);
    hero_.body = nullptr;
}

// The scripted plays drive him onto the action's place within its move time and turn him to its facing
// at its turning speed (radians a second); a place whose w is not 1 is none.
TEST_F(HeroMoveTest, TheScriptedPlaysMoveHimOntoTheActionsPlaceWithinItsTime) {
    LoadAndInit("");
    KeptVelocityController controller;
    hero_.body = &controller;
    // A quarter turn away, more than one frame's turn at either speed: he turns at the speed itself.
    for (const float turnSpeed : {4.1887903f, 1.0f}) {
        SCOPED_TRACE(turnSpeed);
        hero_.activeAction.playerPosition = {1, 0, 0.5f, 1};
        hero_.activeAction.param0 = 0.5f;
        hero_.activeAction.playerOrientation = {1, 0, 0, 0};
        hero_.activeAction.param1 = turnSpeed;
        move_.SetState(29);
        controller.linear = controller.angular = {9, 9, 9, 0};
        Frames(1);
        EXPECT_EQ(CompareVec3Tolerant(controller.linear, {2, 0, 1, 0}), 0);
        EXPECT_NEAR(std::fabs(controller.angular.y), turnSpeed, 1e-4f);
        move_.SetState(-1);
    }
    move_.SetState(29);
    // Only his fall speed: the brake has nothing to slow, and nothing else moves him.
    controller.linear = controller.angular = {0, 3, 0, 0};
    hero_.activeAction.playerPosition.w = 0.0f;
    hero_.activeAction.playerOrientation.w = 1.0f;
    Frames(1);
    EXPECT_EQ(CompareVec3Tolerant(controller.linear, {0, 3, 0, 0}), 0) << "no place: not moved";
    EXPECT_EQ(CompareVec3Tolerant(controller.angular, {0, 3, 0, 0}), 0) << "no facing: not turned";
    move_.SetState(-1);
    hero_.activeAction.Reset();
    hero_.body = nullptr;
}

// Leaving the turns tells the hero camera: event 2 after the turn on the spot, 4 after the moving turns,
// and 11 after it when the game camera is the current one.
TEST_F(HeroMoveTest, LeavingTheTurnsSendsTheirCameraEvents) {
    LoadAndInit("");
    const struct {
        int32_t state;
        bool game;
        std::vector<std::string> events;
    } rows[] = {
        {1, false, {"camera 2 0"}},
        {1, true, {"camera 2 0"}},
        {2, false, {"camera 4 0"}},
        {3, true, {"camera 4 0", "camera 11 0"}},
    };
    for (const auto& row : rows) {
        move_.SetState(row.state);
        move_.gameCamera = row.game;
        move_.order.clear();
        move_.SetState(32);
        std::vector<std::string> events;
        for (const std::string& line : move_.order)
            if (line.rfind("camera", 0) == 0) events.push_back(line);
        EXPECT_EQ(events, row.events) << row.state << " game " << row.game;
    }
    move_.gameCamera = false;
}

// The hands may take over in the subjective view, and otherwise only while he is not busy: no busy timer
// running and no state that keeps him busy (31 and 32).
TEST_F(HeroMoveTest, TheHandsMayTakeOverUnlessHeIsBusy) {
    LoadAndInit("");
    const struct {
        int32_t state;
        float busy;
        bool subjective, may;
    } rows[] = {{0, 0.0f, false, true},   {0, 0.5f, false, false}, {32, 0.0f, false, false},
                {31, 0.0f, false, false}, {32, 0.0f, true, true},  {4, 0.0f, false, true}};
    for (const auto& row : rows) {
        move_.SetState(row.state);
        hero_.holdTimer = row.busy;
        move_.subjective = row.subjective;
        EXPECT_EQ(move_.CanLeaveForHands(), row.may) << row.state << " busy " << row.busy;
    }
    hero_.holdTimer = 0.0f;
    move_.subjective = false;
}

// Held in the interaction, he is kept still while his body is in the world; the leave key tells the entity
// that held him (perform, then information) and lets him stand again.
TEST_F(HeroMoveTest, TheLeaveKeyEndsTheInteractionWithItsNoticesToTheEntity) {
    LoadAndInit("");
    constexpr int32_t kActions = 128;
    oxDevAction actions[kActions] = {};
    g_oxDev.actions = actions;
    g_oxDev.params.actionCount = kActions;
    CInputConfig config;
    config.flags = CInputConfig::kComplete;
    config.firstAction = 0;
    config.endAction = kActions;
    hero_.inputConfig = &config;
    KeptVelocityController controller;
    hero_.body = &controller;
    NoticedActor subject;
    subject.classDesc = &CActorEntity::s_ClassDesc;
    subject.from = &hero_;
    move_.realNotices = true;
    hero_.activeAction.kind = 12;
    ASSERT_TRUE(move_.StartEntityInteraction(&subject, {3, 0, 4, 1}, {0, 0, 1, 1}));
    EXPECT_EQ(CompareVec3Tolerant(controller.placed, {3, 0, 4, 1}), 0) << "placed with his body";
    EXPECT_EQ(CompareVec3Tolerant(controller.linear, {9, 9, 9, 0}), 0) << "his body is not in the world";
    hero_.stateFlags |= kEntityBodyInWorld;
    Frames(2);
    EXPECT_EQ(move_.state, 40);
    EXPECT_EQ(CompareVec3Tolerant(controller.linear, {0, 0, 0, 0}), 0);
    EXPECT_TRUE(subject.got.empty());
    actions[PL_ACTION_ACTION_LEAVE].state = kActionDown;
    Frames(1);
    EXPECT_EQ(move_.state, 0);
    EXPECT_EQ(subject.got, (std::vector<std::string>{"AHPA 12 from the hero", "AHIA 12 from the hero"}));
    EXPECT_EQ(move_.InteractionTarget.value, nullptr);
    hero_.stateFlags &= ~kEntityBodyInWorld;
    hero_.inputConfig = nullptr;
    hero_.body = nullptr;
    hero_.activeAction.kind = -1;
    g_oxDev.actions = nullptr;
    g_oxDev.params.actionCount = 0;
}

// Leaving the walk or the run stops his turning; other states keep the controller's turn as it is.
TEST_F(HeroMoveTest, LeavingTheWalkOrTheRunStopsHisTurn) {
    LoadAndInit("");
    KeptVelocityController controller;
    hero_.body = &controller;
    for (int32_t ground : {4, 5, 30}) {
        move_.SetState(-1);
        move_.SetState(ground);
        controller.angular = {0, 1, 0, 0};
        move_.SetState(20);  // attached and idle: no entry work
        EXPECT_EQ(CompareVec3Tolerant(controller.angular, ground == 30 ? Vec4{0, 1, 0, 0} : Vec4{0, 0, 0, 0}),
                  0)
            << ground;
    }
    move_.SetState(-1);
    hero_.body = nullptr;
}

// On the ground he hangs from no rope; in the air the mark stays.
TEST_F(HeroMoveTest, GroundContactLetsGoOfTheRope) {
    LoadAndInit("");
    move_.SetState(12);
    hero_.heroFlags = 1u << 13;
    move_.ground = false;
    Frames(1);
    EXPECT_TRUE(hero_.heroFlags & (1u << 13));
    move_.ground = true;
    Frames(1);
    EXPECT_FALSE(hero_.heroFlags & (1u << 13));
    hero_.heroFlags = 0;
}

// The fourth death starts pad motor 0 at full strength for 3 s; leaving it runs every running motor's time
// out.
TEST_F(HeroMoveTest, TheFourthDeathRumblesMotorZeroForThreeSecondsUntilItIsLeft) {
    LoadAndInit("");
    oxDevChannel channel{};
    CInputConfig* previous = GetActiveInputConfig();
    SetActiveInputConfig(&g_InputConfig);
    const bool vibration = g_GameConfig.System.DisableVibration;
    g_GameConfig.System.DisableVibration = false;
    CRumbleMotor& motor = g_InputConfig.motors[0];
    motor = CRumbleMotor{};
    motor.channel = &channel;
    motor.time = 5.0f;
    move_.SetState(36);
    EXPECT_EQ(motor.active, 1);
    EXPECT_FLOAT_EQ(motor.intensity, 1.0f);
    EXPECT_FLOAT_EQ(motor.activeTime, 3.0f);
    EXPECT_FLOAT_EQ(motor.time, 0.0f);
    EXPECT_FLOAT_EQ(motor.rampIn, 0.0f);
    EXPECT_FLOAT_EQ(motor.rampOut, 0.0f);
    motor.rampIn = 0.25f;
    motor.rampOut = 0.5f;
    move_.SetState(0);
    EXPECT_FLOAT_EQ(motor.time, 3.75f);
    // A configuration whose first motor is missing does not rumble.
    motor = CRumbleMotor{};
    move_.SetState(36);
    EXPECT_EQ(motor.active, 0);
    move_.SetState(0);
    // Nor does any configuration but configuration 0, though its motor is there.
    CInputConfig other;
    other.motors[0].channel = &channel;
    motor.channel = &channel;
    SetActiveInputConfig(&other);
    move_.SetState(36);
    EXPECT_EQ(other.motors[0].active, 0);
    EXPECT_EQ(motor.active, 0);
    move_.SetState(0);
    SetActiveInputConfig(&g_InputConfig);
    motor = CRumbleMotor{};
    g_GameConfig.System.DisableVibration = vibration;
    SetActiveInputConfig(previous);
}

// The weights on the hero's right, and running: each blend between its two neighbours by the left/right
// blend, which stays where the stick asks it to be.
TEST_F(HeroMoveTest, TheMoveBlendSharesTheRightAndTheRunWeightsByTheLeftRightBlend) {
    LoadAndInit("");
    move_.magnitude = 1.0f;
    const float right = -40.0f * 0.0174533f;  // half the full angle to his right ((-f.z, 0, f.x) = -x)
    const float left = 40.0f * 0.0174533f;
    const struct {
        int32_t blend;
        float angle, blendAt;
        float weights[7];  // WalkLeft, Walk, WalkRight, RunLeft, Run, RunRight, Sprint
    } rows[] = {
        {0, right, 0.75f, {0, 0.5f, 0.5f, 0, 0, 0, 0}},
        {1, left, 0.3f, {0, 0, 0, 0.4f, 0.6f, 0, 0}},  // PercentFullRun 0.8: 40 of 80 degrees give 0.3
        {1, -left, 0.7f, {0, 0, 0, 0, 0.6f, 0.4f, 0}},
        {2, right, 0.7f, {0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& row : rows) {
        move_.direction = {std::sin(row.angle), 0, std::cos(row.angle), 0};
        move_.LeftRightBlend = row.blendAt;
        move_.SetMoveBlend(row.blend);
        EXPECT_NEAR(move_.LeftRightBlend, row.blendAt, 1e-5f) << row.blend;
        for (int32_t i = 0; i < 7; ++i)
            EXPECT_NEAR(move_.BlendOutWeight(i), row.weights[i], 1e-5f)
                << "blend " << row.blend << " entry " << i;
    }
}

// Walking or running from the stand: ahead he sets off from the start node; behind he walks backwards on
// the keyboard and turns on a pad. Standing, his effort decays at its loss rate.
TEST_F(HeroMoveTest, StandingTheWalkInputWalksAheadOrTurnsByTheSchemeAndTheEffortDecays) {
    LoadAndInit("");
    const struct {
        bool run;
        int32_t sector;
        bool pad;
        int32_t state;
    } rows[] = {{false, 1, false, 4}, {false, 2, false, 6}, {false, 2, true, 2},
                {true, 1, false, 5},  {true, 2, false, 6},  {true, 2, true, 3}};
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(0);
        move_.walk = !row.run;
        move_.run = row.run;
        move_.magnitude = 1.0f;
        move_.sector = row.sector;
        move_.pad = row.pad;
        driver_.layerId = ~0ull;
        Frames(1);
        EXPECT_EQ(move_.state, row.state) << row.sector << " pad " << row.pad;
        if (row.state == 4 || row.state == 5) {
            EXPECT_EQ(static_cast<int64_t>(driver_.layerId), 0x450);
        }
    }
    move_.walk = move_.run = false;
    move_.magnitude = 0.0f;
    move_.SetState(0);
    hero_.setup.effort = 5.0f;
    hero_.setup.effortLossPerSecond = 5.0f;
    Frames(1);
    EXPECT_FLOAT_EQ(hero_.setup.effort, 4.75f);
}

// Off the moving node the stop on the foot gives up and he stands; a phase of 0 noted earlier stops him.
TEST_F(HeroMoveTest, TheStopOnTheFootStandsAtOnceOffTheMovingNode) {
    LoadAndInit("");
    move_.SetState(4);
    move_.node = 0x460;
    EXPECT_FALSE(move_.TryStopOnFoot());
    EXPECT_EQ(move_.state, 0);
    move_.SetState(4);
    move_.node = 0x452;
    move_.StopPhase = 0.0f;
    EXPECT_TRUE(move_.TryStopOnFoot());
    EXPECT_EQ(move_.state, 0);
}

// The scripted plays: each brakes while its clip runs; at its end the ones that notify tell the target, and
// each goes on to its next state (the last ones back to the stand).
TEST_F(HeroMoveTest, TheScriptedPlaysBrakeThenNoticeAndGoOnAtTheirEnds) {
    LoadAndInit("");
    CEntity target;
    move_.noticeTarget = &target;
    hero_.activeAction.SetTarget(&target);
    hero_.activeAction.kind = 21;
    const struct {
        int32_t state, next;
        bool notifies;
    } rows[] = {{29, 30, true}, {30, 0, false}, {42, 43, true}, {43, 44, true},
                {44, 0, false}, {45, 46, true}, {46, 0, false}};
    for (const auto& row : rows) {
        move_.ended = false;
        move_.SetState(-1);
        move_.SetState(row.state);
        move_.CurrentSpeed = 5.0f;
        Frames(1);
        EXPECT_FLOAT_EQ(move_.CurrentSpeed, 4.0f) << row.state << ": braked at 20 a second";
        EXPECT_EQ(move_.state, row.state);
        move_.order.clear();
        move_.ended = true;
        Frames(1);
        EXPECT_EQ(move_.state, row.next) << row.state;
        const bool noticed = !move_.order.empty() && move_.order.front() == "notices to the target for 21";
        EXPECT_EQ(noticed, row.notifies) << row.state;
    }
    hero_.activeAction.SetTarget(nullptr);
}

// Leaving the end of the carried-release action empties the right-hand layer slot.
TEST_F(HeroMoveTest, LeavingTheCarriedReleaseEndEmptiesTheRightHandSlot) {
    LoadAndInit("");
    CHeroLayerBehavior hand;
    hand.classDesc = &CHeroLayerBehavior::s_ClassDesc;
    hand.owner = &hero_;
    hero_.layerBehaviors[1] = &hand;
    hand.layerSlot = 1;
    move_.SetState(45);
    move_.SetState(0);
    EXPECT_EQ(hero_.layerBehaviors[1], &hand) << "only the end state's leave empties it";
    move_.SetState(46);
    move_.SetState(0);
    EXPECT_EQ(hero_.layerBehaviors[1], nullptr);
    EXPECT_EQ(hand.layerSlot, -1);
    hero_.layerBehaviors[1] = nullptr;
    hero_.previousLayerBehaviors[1] = nullptr;
    hand.owner = nullptr;
}

// The reset saves where he stands and faces, and the end line logs it with the state he stands in; coming
// from a door, the aim blend is to come back over 0.3 s.
TEST_F(HeroMoveTest, TheResetSavesHisRowsTheEndLineLogsThemAndADoorQueuesTheAimBlend) {
    LoadAndInit("");
    hero_.worldMatrix = kMat44Identity;
    hero_.worldMatrix.r[0] = {0, 0, -1, 0};
    hero_.worldMatrix.r[2] = {1, 0, 0, 0};
    hero_.worldMatrix.r[3] = {1, 2, 3, 1};
    move_.ResetRuntime();
    EXPECT_EQ(CompareVec3Tolerant(move_.SavedHeroForward, {1, 0, 0, 0}), 0);
    EXPECT_EQ(CompareVec3Tolerant(move_.SavedHeroPosition, {1, 2, 3, 1}), 0);
    move_.SetState(4);
    sink.texts.clear();
    move_.LogWhereabouts();
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "Hero HMOV: at (1.00, 2.00, 3.00), forward (1.00, 0.00), state Walk\n");
    move_.SetState(-1);
    sink.texts.clear();
    move_.LogWhereabouts();
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("state Walk"), std::string::npos) << "the state he was in when it ended";
    // Once managed, the line reads the last managed frame's rows: the game's end puts his matrix back at
    // the start before the behaviour ends.
    move_.Manage();
    hero_.worldMatrix = kMat44Identity;
    sink.texts.clear();
    move_.LogWhereabouts();
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0].rfind("Hero HMOV: at (1.00, 2.00, 3.00), forward (1.00, 0.00), state ", 0), 0u)
        << sink.texts[0];

    CBehaviorClassDesc doorClass;
    doorClass.code = MakeClassCode("COPH");
    CBehavior door;
    door.classDesc = &doorClass;
    move_.PendingAimBlend.words[0] = move_.PendingAimBlend.words[1] = move_.PendingAimBlend.words[2] = 7;
    int32_t start = -1, args[2] = {-1, -1};
    move_.Begin(&door, start, args);
    EXPECT_FLOAT_EQ(move_.PendingAimBlend.duration, 0.3f);
    EXPECT_EQ(move_.PendingAimBlend.words[0], 0u);
    EXPECT_EQ(move_.PendingAimBlend.words[1], 0u);
    EXPECT_EQ(move_.PendingAimBlend.words[2], 7u);
}

// Each takeoff loads the jump set of its impulse; the dive's carries the flags 5 and the dive's curve.
TEST_F(HeroMoveTest, TheTakeoffsLoadTheJumpSetsOfTheirImpulses) {
    LoadAndInit(R"({"name": "DynamicJump", "type": "DynamicJump", "children": [
                     {"name": "WalkJumpHorizontalVelocity", "type": "Impulse", "children": [
                       {"name": "VelocityToReach", "type": "FLOAT", "value": 3.0}]},
                     {"name": "DiveHorizontalVelocity", "type": "Impulse", "children": [
                       {"name": "DurationWithFullVelocity", "type": "FLOAT", "value": 0.7}]}]})");
    const CHeroJumpParams& jump = move_.dynamics.jump;
    const struct {
        int32_t state;
        uint32_t flags;
        float anticipation, velocity, reach, full;
        const CMovingCurveGeneric* curve;
    } rows[] = {
        {11, 0, -1.0f, -1.0f, 0.0f, 0.0f, &jump.MovingJumpVertical},
        {13, 0, 0.08f, 3.0f, 0.1f, 0.5f, &jump.MovingJumpVertical},
        {15, 0, 0.08f, 4.5f, 0.1f, 0.5f, &jump.MovingJumpVertical},
        {18, 5, 0.08f, 4.5f, 0.1f, 0.7f, &jump.MovingDiveVertical},
    };
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(row.state);
        const CHeroJumpSet& set = move_.JumpSet;
        EXPECT_EQ(set.Flags, row.flags) << row.state;
        EXPECT_FLOAT_EQ(set.AnticipationDuration, row.anticipation) << row.state;
        EXPECT_FLOAT_EQ(set.VelocityToReach, row.velocity) << row.state;
        EXPECT_FLOAT_EQ(set.DurationToReachVelocity, row.reach) << row.state;
        EXPECT_FLOAT_EQ(set.DurationWithFullVelocity, row.full) << row.state;
        EXPECT_EQ(set.JumpCurve, row.curve) << row.state;
        EXPECT_EQ(set.SpeedCurve, nullptr);
    }
}

}  // namespace
}  // namespace hero_move_test
