// The locomotion's motion helpers on a hero without a scene, on a bare character controller: the factor
// curves, the velocity and turn they give the controller, the frame's move, the horizontal speed of jumps,
// the turn's rate by the view, the hand refresh, the kick's hits, the hit-impact record and the standing
// jump into a reachable grip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/hero/actions/hero_actions.h"
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/curve.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/hero/locomotion/hero_move_fixture.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_move_motion_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

using TestHero = zorva::test::HeroOutOfCinematics;

// Without a world the controller keeps no transform (it faces +z at the origin) and reads back the velocity
// it was given.
class BareController : public CCharacterPhysController {
  public:
    void GetTransform(Mat44& out) const override { out = kMat44Identity; }
    void GetLinearVelocity(Vec4& out) const override { out = requestedVelocity; }
};

// A locomotion whose input, view and main layer the test decides, noting the kick's hits.
class TestMove : public CHeroMoveBehavior {
  public:
    bool HasInputConfig() const override { return true; }
    bool JumpWanted() const override { return jump; }
    bool WalkWanted() const override { return walk; }
    bool RunWanted() const override { return run; }
    bool MainLayerEnded() const override { return ended; }
    bool GroundContact() const override { return true; }
    bool Subjective() const override { return subjective; }
    Vec4 MoveDirection() const override { return direction; }
    Vec4 SecondMoveDirection() const override { return second; }
    float MoveMagnitude() const override { return magnitude; }
    int32_t MoveSector() const override { return sector; }
    int64_t MainLayerNode() const override { return node != -3 ? node : CHeroMoveBehavior::MainLayerNode(); }
    bool GameCameraCurrent() const override { return camGame; }
    float TurnAmount() const override { return turn; }
    bool HandRefreshPending() const override { return pending; }
    bool GripReachable() const override { return grip >= 0 ? grip == 1 : CHeroMoveBehavior::GripReachable(); }
    void AddKickHit(uint32_t mask, float time) override { hits.push_back({mask, time}); }
    bool LedgeAhead() const override { return ledge; }

    struct Hit {
        uint32_t mask;
        float time;
    };
    bool jump = false, subjective = false, camGame = false, pending = false, ledge = false;
    bool walk = false, run = false, ended = false;
    Vec4 direction = {0, 0, 1, 0};
    Vec4 second = {0, 0, 1, 0};
    float magnitude = 1.0f, turn = 0.0f;
    int32_t sector = 1;
    int64_t node = -3;  // -3: the driver's
    int grip = 0;       // 1 reachable, 0 not, -1 the behaviour's own search
    std::vector<Hit> hits;
};

// Curves of flat tangents: exact at their keys.
struct Curve {
    Curve(std::initializer_list<CurvePoint> points) : keys(points), flat(points.size(), CurvePoint{0, 0}) {
        const uint32_t n = static_cast<uint32_t>(keys.size());
        curve.curve.keys = {n, n, keys.data()};
        curve.curve.tangentsIn = {n, n, flat.data()};
        curve.curve.tangentsOut = {n, n, flat.data()};
    }
    std::vector<CurvePoint> keys;
    std::vector<CurvePoint> flat;
    CCurve curve;
};

constexpr int kGraph = 1;

class HeroMoveMotionTest : public zorva::test::ObjectModelTest {
  protected:
    HeroMoveMotionTest() : driver_(calls_) {
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.animation = &driver_;
        hero_.body = &controller_;
        move_.classDesc = &CHeroMoveBehavior::s_ClassDesc;
        move_.owner = &hero_;
        hero_.runningBehavior = &move_;
        frameTime = 0.05f;
        image_ = zorva::test::ItemTree("");
        move_.Load(nullptr, zorva::test::Root(image_));
        move_.Init();
        move_.owner = &hero_;
        int32_t start = -1, args[2] = {-1, -1};
        move_.Begin(nullptr, start, args);
        driver_.graph = &kGraph;
    }
    ~HeroMoveMotionTest() override {
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        hero_.body = nullptr;
        move_.owner = nullptr;
    }
    CHeroGroundMoveParams& Ground() { return move_.dynamics.ground; }
    Vec4 Velocity() const { return controller_.requestedVelocity; }
    float TurnRate() const { return controller_.requestedAngularVelocity.y; }

    Calls calls_;
    FakeDriver driver_;
    BareController controller_;
    TestHero hero_;
    TestMove move_;
    std::vector<uint8_t> image_;
};

Vec4 AtDegrees(float degrees) {
    const float a = degrees * 0.0174533f;
    return {std::sin(a), 0, std::cos(a), 0};  // from +z (his facing) toward +x (his left)
}

// The factor is the first curve's at MoveTime 0, the second's from DurationFromFirstToSecond (0.5) on and
// their blend in between, the curves taken at the unsigned angle in degrees; a missing curve is 1, a
// missing second one repeats the first; the game camera, when current, has its own first curve.
TEST_F(HeroMoveMotionTest, TheMoveFactorsFollowTheirCurvesFromTheFirstToTheSecondOverTheMovesTime) {
    Curve half{{0, 0.5f}, {180, 0.5f}}, twice{{0, 2.0f}, {180, 2.0f}}, ramp{{0, 0}, {90, 1}, {180, 2}};
    const struct {
        const CCurve *first, *firstCamGame, *second;
        bool camGame;
        float moveTime, degrees, factor;
    } rows[] = {
        {nullptr, nullptr, nullptr, false, 0.0f, 0.0f, 1.0f},
        {&half.curve, nullptr, nullptr, false, 0.3f, 0.0f, 0.5f},
        {&half.curve, nullptr, &twice.curve, false, 0.0f, 0.0f, 0.5f},
        {&half.curve, nullptr, &twice.curve, false, 0.25f, 0.0f, 1.25f},
        {&half.curve, nullptr, &twice.curve, false, 0.5f, 0.0f, 2.0f},
        {&half.curve, nullptr, &twice.curve, false, 3.0f, 0.0f, 2.0f},
        {&ramp.curve, nullptr, nullptr, false, 0.0f, 90.0f, 1.0f},
        {&ramp.curve, nullptr, nullptr, false, 0.0f, -90.0f, 1.0f},
        {&ramp.curve, nullptr, nullptr, false, 0.0f, 180.0f, 2.0f},
        {&half.curve, &twice.curve, nullptr, true, 0.0f, 0.0f, 2.0f},
        {&half.curve, nullptr, nullptr, true, 0.0f, 0.0f, 1.0f},
    };
    for (const auto& row : rows) {
        for (const bool velocity : {false, true}) {
            CHeroGroundMoveParams& g = Ground();
            for (const CCurve*& c : g.curves)
                c = nullptr;
            const int32_t base =
                velocity ? CHeroGroundMoveParams::kVelFirst : CHeroGroundMoveParams::kRotFirst;
            g.curves[base] = row.first;
            g.curves[base + 1] = row.firstCamGame;
            g.curves[base + 2] = row.second;
            g.MoveTime = row.moveTime;
            move_.camGame = row.camGame;
            const CHeroMoveBehavior::CMoveFactors f = move_.GetMoveFactors(AtDegrees(row.degrees));
            EXPECT_NEAR(velocity ? f.velocity : f.rotation, row.factor, 1e-4f)
                << row.moveTime << " s at " << row.degrees << (velocity ? " velocity" : " rotation");
            EXPECT_FLOAT_EQ(velocity ? f.rotation : f.velocity, 1.0f) << "the other factor has no curve";
        }
    }
    // Without a time from the first to the second, a move that has not begun still takes the first.
    CHeroGroundMoveParams& g = Ground();
    g.curves[CHeroGroundMoveParams::kRotFirst] = &half.curve;
    g.curves[CHeroGroundMoveParams::kRotSecond] = &twice.curve;
    g.DurationFromFirstToSecond = 0.0f;
    move_.camGame = false;
    g.MoveTime = 0.0f;
    EXPECT_FLOAT_EQ(move_.GetMoveFactors({0, 0, 1, 0}).rotation, 0.5f);
    g.MoveTime = 0.01f;
    EXPECT_FLOAT_EQ(move_.GetMoveFactors({0, 0, 1, 0}).rotation, 2.0f);
}

// The curves are read at the angle between the direction and his facing, whichever way he faces.
TEST_F(HeroMoveMotionTest, TheMoveFactorsTakeTheAngleFromHisFacing) {
    Curve ramp{{0, 0}, {90, 1}, {180, 2}};
    Ground().curves[CHeroGroundMoveParams::kRotFirst] = &ramp.curve;
    Ground().MoveTime = 0.0f;
    const struct {
        Vec4 facing, direction;
    } rows[] = {{{1, 0, 0, 0}, {0, 0, 1, 0}},
                {{0.6f, 0, 0.8f, 0}, {0.8f, 0, 0.6f, 0}},
                {{0.6f, 0, 0.8f, 0}, {-0.8f, 0, -0.6f, 0}},
                {{0, 0, -1, 0}, {0.6f, 0, 0.8f, 0}}};
    for (const auto& row : rows) {
        hero_.worldMatrix.r[2] = row.facing;
        const float dot = row.facing.x * row.direction.x + row.facing.z * row.direction.z;
        const float degrees = std::acos(std::clamp(dot, -1.0f, 1.0f)) * 57.2957795f;
        EXPECT_NEAR(move_.GetMoveFactors(row.direction).rotation, ramp.curve.EvaluateAt(degrees), 1e-4f)
            << degrees;
    }
    hero_.worldMatrix = kMat44Identity;
}

// The controller takes the direction times the velocity factor times the speed and turns toward the
// direction at the rotation factor times the rate, held to the limit; a stick in its dead zone moves at
// the factor 1 and does not turn.
TEST_F(HeroMoveMotionTest, TheMoveVelocityGivesTheControllerItsSpeedAndTurnsItAtTheFactoredRate) {
    Curve half{{0, 0.5f}, {180, 0.5f}};
    Ground().curves[CHeroGroundMoveParams::kVelFirst] = &half.curve;
    const struct {
        float magnitude, rateLimit;
        float speed;  // along +x, the direction given
        float turn;   // his angular speed about +y (toward +x, his left: positive)
    } rows[] = {
        {0.05f, -1.0f, 4.0f, 0.0f},
        {1.0f, -1.0f, 2.0f, 3.0f},
        {1.0f, 1.5f, 2.0f, 1.5f},
    };
    for (const auto& row : rows) {
        controller_.SetAngularVelocity({0, 0, 0, 0});
        const CHeroMoveBehavior::CMoveFactors f =
            move_.ApplyMoveVelocity({1, 0, 0, 0}, &controller_, row.magnitude, 4.0f, 3.0f, row.rateLimit);
        EXPECT_FLOAT_EQ(f.rotation, row.magnitude > 0.1f ? 1.0f : 0.0f) << row.magnitude;
        EXPECT_NEAR(Velocity().x, row.speed, 1e-5f) << row.magnitude;
        EXPECT_NEAR(Velocity().z, 0.0f, 1e-5f);
        EXPECT_NEAR(TurnRate(), row.turn, 1e-4f) << row.magnitude << " limit " << row.rateLimit;
    }
}

// Moving, he follows the second move direction until DurationFromFirstToSecond has passed, then the first,
// a side step giving way to the state's own clip; not moving, he backs away at the speed; in the subjective
// view each stick sector plays its clip and he moves along the stick.
TEST_F(HeroMoveMotionTest, TheFramesMoveTakesTheDirectionOfItsTimeAndTheClipOfItsSector) {
    move_.second = {0, 0, -1, 0};
    const struct {
        bool subjective, moving;
        float moveTime;
        int32_t state, sector;
        int64_t nodeBefore, nodeAfter;
        Vec4 velocity;
    } rows[] = {
        {false, true, 0.2f, 4, 1, 0x44c, 0x44c, {0, 0, -3, 0}},
        {false, true, 0.5f, 4, 1, 0x44c, 0x44c, {3, 0, 0, 0}},
        {false, true, 0.5f, 4, 1, 0x49c, 0x44c, {3, 0, 0, 0}},
        {false, true, 0.5f, 6, 1, 0x49d, 0x452, {3, 0, 0, 0}},
        {false, true, 0.5f, 47, 1, 0x49c, 0x493, {3, 0, 0, 0}},
        {false, false, 0.5f, 4, 1, 0x44c, 0x44c, {0, 0, -3, 0}},
        {true, true, 0.5f, 4, 3, 0x44c, 0x49c, {1.8f, 0, 2.4f, 0}},
        {true, true, 0.5f, 4, 2, 0x44c, 0x452, {1.8f, 0, 2.4f, 0}},
    };
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(row.state);
        move_.CurrentTurnRate = 0.0f;  // after the walk's entry, which sets it
        move_.subjective = row.subjective;
        move_.direction = row.subjective ? Vec4{0.6f, 0, 0.8f, 0} : Vec4{1, 0, 0, 0};
        move_.sector = row.sector;
        Ground().MoveTime = row.moveTime;
        driver_.layerId = static_cast<uint64_t>(row.nodeBefore);
        move_.turn = 0.5f;  // to his right
        controller_.SetAngularVelocity({0, 0, 0, 0});
        move_.ApplyMove(3.0f, row.moving);
        EXPECT_NEAR(TurnRate(), row.moving && !row.subjective ? 0.0f : -0.5f, 1e-5f)
            << "standing or in the subjective view he turns by the look";
        EXPECT_EQ(static_cast<int64_t>(driver_.layerId), row.nodeAfter) << row.state << " " << row.nodeBefore;
        EXPECT_EQ(CompareVec3Tolerant(Velocity(), row.velocity), 0)
            << row.state << " moving " << row.moving << ": " << Velocity().x << ", " << Velocity().z;
    }
}

// A jump's horizontal speed follows its profile along his facing (in the subjective view along the
// controller's velocity); a speed curve hands over to the next one when it ends, the last to the decay.
TEST_F(HeroMoveMotionTest, TheJumpMotionFollowsItsProfileAndItsSpeedCurvesAlongHisWay) {
    move_.JumpSet.DurationWithFullVelocity = 10.0f;
    move_.StartSpeedDecay(5.0f);  // 5 to 0 over 2 s: 2.5 less a second
    Vec4 v = move_.UpdateJumpMotion();
    EXPECT_NEAR(v.z, 5.0f - 2.5f * 0.05f, 1e-4f);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    move_.subjective = true;
    controller_.SetLinearVelocity({3, -9, 4, 0});
    v = move_.UpdateJumpMotion();
    const float s = 5.0f - 2.5f * 0.1f;
    EXPECT_NEAR(v.x, 0.6f * s, 1e-4f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.8f * s, 1e-4f);
    move_.subjective = false;

    // Past the full-velocity time the profile restarts as a decay from the speed reached.
    move_.JumpSet.DurationWithFullVelocity = 0.0f;
    move_.StartSpeedDecay(12.0f);  // 4 s
    move_.UpdateJumpMotion();
    EXPECT_TRUE(move_.SpeedProfile.IsRunning());
    EXPECT_FLOAT_EQ(move_.SpeedProfile.from, 12.0f - 12.0f * 0.05f / 4.0f);
    EXPECT_FLOAT_EQ(move_.SpeedProfile.Elapsed(), 0.0f);

    // Exactly at the full-velocity time the profile runs on.
    move_.JumpSet.DurationWithFullVelocity = 0.05f;
    move_.StartSpeedDecay(5.0f);
    move_.UpdateJumpMotion();
    EXPECT_FLOAT_EQ(move_.SpeedProfile.from, 5.0f);
    EXPECT_FLOAT_EQ(move_.SpeedProfile.Elapsed(), 0.05f);

    // Two speed curves of one frame each: the first gives way to the next, the next to the decay.
    CVelocityLedMoving first, next;
    first.SetProfile(0.1f, 0.05f, 2.0f, 2.0f);
    next.SetProfile(0.1f, 0.05f, 2.0f, 2.0f);
    CMovingCurveGeneric a, b;
    a.kind = b.kind = CMovingCurveGeneric::kVelocityLed;
    a.moving = &first;
    b.moving = &next;
    move_.SpeedProfile.Reset();
    move_.JumpSet.SpeedCurve = &a;
    move_.JumpSet.SpeedCurveNext = &b;
    move_.JumpSet.DurationWithFullVelocity = 10.0f;
    a.Start();
    v = move_.UpdateJumpMotion();
    EXPECT_GT(v.z, 0.0f);
    EXPECT_FALSE(a.IsRunning());
    EXPECT_TRUE(b.IsRunning());
    EXPECT_FALSE(move_.SpeedProfile.IsRunning());
    move_.UpdateJumpMotion();
    EXPECT_FALSE(b.IsRunning());
    EXPECT_TRUE(move_.SpeedProfile.IsRunning()) << "the last curve's end starts the decay";
    a.moving = b.moving = nullptr;
    move_.JumpSet.SpeedCurve = move_.JumpSet.SpeedCurveNext = nullptr;
}

// The turn's rate factor is 1 outside the subjective view; inside it follows the sensitivity option, and
// the controller turns at the look amount times it.
TEST_F(HeroMoveMotionTest, TheTurnsRateFollowsTheSensitivityInTheSubjectiveViewOnly) {
    const struct {
        bool subjective;
        float sensitivity, factor;
    } rows[] = {{false, 0.0f, 1.0f}, {false, 1.0f, 1.0f}, {true, -1.0f, 0.7f}, {true, 0.0f, 0.7f},
                {true, 0.5f, 1.0f},  {true, 1.0f, 1.3f},  {true, 2.0f, 1.3f}};
    for (const auto& row : rows)
        EXPECT_NEAR(CHeroMoveBehavior::TurnRateFactor(row.subjective, row.sensitivity), row.factor, 1e-6f)
            << row.subjective << " " << row.sensitivity;
    hero_.inputConfig = nullptr;
    move_.turn = 0.5f;  // to his right
    move_.ApplyTurn(false);
    EXPECT_NEAR(TurnRate(), -0.5f, 1e-5f) << "to his right: negative about +y";
    move_.turn = -0.8f;
    move_.ApplyTurn(false);
    EXPECT_NEAR(TurnRate(), 0.8f, 1e-5f);
    move_.turn = 0.0f;
    move_.ApplyTurn(false);
    EXPECT_FLOAT_EQ(TurnRate(), 0.0f) << "no amount stops the turn";
}

// A layer behaviour whose one state has the given flags.
struct Layer {
    explicit Layer(uint64_t flags) : record{{0, flags}, 0} {
        desc = CHeroLayerBehavior::s_ClassDesc;
        desc.stateCount = 1;
        desc.stateTable = &record;
        behavior.classDesc = &desc;
        behavior.state = 0;
    }
    CActorBehaviorStateRecord record;
    CBehaviorClassDesc desc;
    CHeroLayerBehavior behavior;
};

class RefreshRecorder : public CHeroActionServices {
  public:
    void RefreshHandLayers(VoskarEntity&, int32_t slot, uint32_t mode) override {
        refreshes.push_back(std::to_string(slot) + " mode " + std::to_string(mode));
    }
    std::vector<std::string> refreshes;
};

// While their conditions hold the hand layers wait 0.5 s, then, with a behaviour in the inventory slot, are
// refreshed with mode 2; a state without the refresh flag, nothing pending, the left hand busy or a layer in
// a state without flag 0x4 starts the wait again.
TEST_F(HeroMoveMotionTest, TheHandRefreshWaitsHalfASecondWhileItsConditionsHold) {
    Layer resting(0x4), busy(0x1);
    RefreshRecorder services;
    SetHeroActionServices(&services);
    const struct {
        int32_t state;
        bool pending;
        CHeroLayerBehavior *left, *inventory;
        int refreshedAt;  // the frame of 0.25 s that answers true (0: none)
        float timer;      // after 4 frames
    } rows[] = {
        {0, true, nullptr, nullptr, 0, 1.0f},           {4, true, nullptr, &resting.behavior, 2, 1.0f},
        {0, true, nullptr, &busy.behavior, 0, 0.0f},    {0, true, &resting.behavior, nullptr, 0, 0.0f},
        {1, true, nullptr, &resting.behavior, 0, 0.0f}, {0, false, nullptr, &resting.behavior, 0, 0.0f},
    };
    frameTime = 0.25f;
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(row.state);
        move_.pending = row.pending;
        hero_.layerBehaviors[2] = row.left;
        hero_.layerBehaviors[3] = row.inventory;
        move_.HandRefreshTimer = 0.0f;
        services.refreshes.clear();
        int refreshedAt = 0;
        for (int i = 1; i <= 4; ++i)
            if (move_.CheckHandRefresh() && !refreshedAt) refreshedAt = i;
        EXPECT_EQ(refreshedAt, row.refreshedAt) << row.state << " pending " << row.pending;
        EXPECT_NEAR(move_.HandRefreshTimer, row.timer, 1e-4f) << row.state << " pending " << row.pending;
        if (row.refreshedAt) {
            ASSERT_FALSE(services.refreshes.empty());
            EXPECT_EQ(services.refreshes[0], "3 mode 2");
        }
    }
    hero_.layerBehaviors[2] = hero_.layerBehaviors[3] = nullptr;
    SetHeroActionServices(nullptr);
}

// On the kick's clip with the kick active each frame hands the hit gauge a hit of time 0.4 less the kick's
// time, marked 0x280 once his attack level has reached its threshold (when it has one); off the clip, or
// inactive, the kick's time is 0.
TEST_F(HeroMoveMotionTest, TheKicksHitsCarryTheirMaskAndWhatRemainsOfTheFourTenths) {
    const struct {
        float level, hard;
        uint32_t mask;
    } rows[] = {{0.0f, -1.0f, 0x80}, {5.0f, -1.0f, 0x80}, {2.0f, 3.0f, 0x80}, {3.0f, 3.0f, 0x280}};
    for (const auto& row : rows) {
        hero_.attackLevel = row.level;
        hero_.attackLevelConsideredHard = row.hard;
        move_.hits.clear();
        move_.node = 0x48a;
        move_.KickActive = true;
        move_.KickTimer = 0.0f;
        move_.Update();
        move_.Update();
        ASSERT_EQ(move_.hits.size(), 2u);
        EXPECT_EQ(move_.hits[0].mask, row.mask) << row.level << " of " << row.hard;
        EXPECT_NEAR(move_.hits[0].time, 0.35f, 1e-5f);
        EXPECT_NEAR(move_.hits[1].time, 0.3f, 1e-5f);
    }
    move_.KickActive = false;
    move_.Update();
    EXPECT_FLOAT_EQ(move_.KickTimer, 0.0f);
    EXPECT_EQ(move_.hits.size(), 2u);
    move_.KickActive = true;
    move_.KickTimer = 0.2f;
    move_.node = 0x44c;
    move_.Update();
    EXPECT_FLOAT_EQ(move_.KickTimer, 0.0f);
    EXPECT_EQ(move_.hits.size(), 2u);
}

// A hit that landed on an actor that is not a character is kept with its bone and where the bone is; one
// on a character is not.
TEST_F(HeroMoveMotionTest, AHitImpactOnAnActorThatIsNoCharacterIsKeptWithItsBonesPlace) {
    CActorEntity crate;
    crate.classDesc = &CActorEntity::s_ClassDesc;
    crate.worldMatrix.r[3] = {1, 2, 3, 1};
    CMsgEHII message;
    message.struckPartId = 0x1234;
    EXPECT_EQ(move_.OnMsgEHII(&crate, message), 0) << "not consumed";
    EXPECT_EQ(move_.ImpactEntity, &crate);
    EXPECT_EQ(move_.ImpactBoneId, 0x1234u);
    EXPECT_EQ(CompareVec3Tolerant(move_.ImpactPosition, {1, 2, 3, 1}), 0);
    TestHero other;
    other.classDesc = &VoskarEntity::s_ClassDesc;
    message.struckPartId = 7;
    move_.OnMsgEHII(&other, message);
    EXPECT_EQ(move_.ImpactEntity, &crate) << "a character is not kept";
    EXPECT_EQ(move_.ImpactBoneId, 0x1234u);
    move_.OnMsgEHII(nullptr, message);
    EXPECT_EQ(move_.ImpactEntity, &crate);
}

// Standing, the jump input with a grip in reach starts the grip behaviour from its entry 11 (its state 1);
// without one he takes off; a turn on the spot grips a ledge just ahead; without a grip behaviour the search
// finds none.
TEST_F(HeroMoveMotionTest, AStandingJumpWithAGripInReachStartsTheGripFromItsEntryEleven) {
    CHeroGripBehavior grip;
    grip.classDesc = &CHeroGripBehavior::s_ClassDesc;
    grip.owner = &hero_;
    TIdSlot<CBehavior> slot;
    slot.object = &grip;
    hero_.instanciatedBehaviors = {&slot, 1};
    move_.SetState(0);
    move_.jump = true;
    move_.grip = 1;
    move_.Manage();
    EXPECT_EQ(hero_.runningBehavior, &grip);
    EXPECT_EQ(grip.state, 1);
    hero_.SetBehavior(&move_, 0);
    ASSERT_EQ(hero_.runningBehavior, &move_);
    move_.grip = 0;
    move_.SetState(0);
    move_.Manage();
    EXPECT_EQ(move_.state, 11);
    // Turning on the spot with a ledge just ahead, he grips it (the grip's default start).
    const int32_t turns[] = {1, 2, 3};
    for (const int32_t turn : turns) {
        hero_.SetBehavior(&move_, turn);
        ASSERT_EQ(move_.state, turn);
        move_.ledge = true;
        move_.Manage();
        EXPECT_EQ(hero_.runningBehavior, &grip) << turn;
        move_.ledge = false;
    }
    hero_.SetBehavior(nullptr, -1);
    hero_.instanciatedBehaviors = {};
    grip.owner = nullptr;
    move_.grip = -1;
    EXPECT_FALSE(move_.GripReachable()) << "no grip behaviour";
    EXPECT_FALSE(move_.CHeroMoveBehavior::LedgeAhead()) << "no grip behaviour";
    EXPECT_FALSE(move_.CHeroMoveBehavior::HandRefreshPending()) << "no inventory";
}

}  // namespace
}  // namespace hero_move_motion_test

namespace hero_move_motion_test {
namespace {

// The turns on the spot end with their clip into the move the input asks for, the moving ones as soon as
// the input stops.
TEST_F(HeroMoveMotionTest, TheTurnsOnTheSpotEndIntoTheMoveTheInputAsksFor) {
    const struct {
        int32_t state;
        bool walk, run, ended;
        int32_t next;
    } rows[] = {
        {1, false, false, true, 0}, {1, true, false, true, 4},   {1, false, true, true, 5},
        {1, true, false, false, 1}, {1, false, false, false, 1}, {2, false, false, false, 0},
        {3, true, false, false, 3}, {2, true, false, true, 4},
    };
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(row.state);
        move_.walk = row.walk;
        move_.run = row.run;
        move_.ended = row.ended;
        move_.Manage();
        EXPECT_EQ(move_.state, row.next) << row.state << " walk " << row.walk << " run " << row.run;
    }
}

// The run handicap flips only once its time is past, not when it is reached.
TEST_F(HeroMoveMotionTest, TheRunHandicapFlipsOncePastItsTimes) {
    CHeroGroundMoveParams& g = Ground();
    g.DurationHandicapCanRun = 1.0f;
    g.DurationHandicapCantRun = 1.0f;
    const uint32_t expected[] = {0, 0, 1, 1, 1, 0};  // after each step of 0.5 s
    for (const uint32_t e : expected) {
        move_.UpdateHandicapRun(0.5f, true);
        EXPECT_EQ(g.HandicapCantRun, e) << g.HandicapRunTimer;
    }
}

}  // namespace
}  // namespace hero_move_motion_test

namespace hero_move_motion_test {
namespace {

// The left/right blend moves toward the stick's side at a rate that grows with the distance to go, from
// VelocityBlendLeftRightMin (0.3) at none to VelocityBlendLeftRightMax (1.0) at the whole range.
TEST_F(HeroMoveMotionTest, TheLeftRightBlendMovesAtARateThatGrowsWithTheWayToGo) {
    const struct {
        float from, degrees, after;  // one frame of 0.05 s
    } rows[] = {
        {0.5f, -80.0f, 0.5f + 0.65f * 0.05f},  // full right: half the range to go
        {0.5f, 0.0f, 0.5f},
        {0.0f, -80.0f, 0.05f},
        {1.0f, 80.0f, 0.95f},
    };
    for (const auto& row : rows) {
        move_.LeftRightBlend = row.from;
        move_.direction = AtDegrees(row.degrees);
        move_.SetMoveBlend(0);
        EXPECT_NEAR(move_.LeftRightBlend, row.after, 1e-5f) << row.from << " toward " << row.degrees;
    }
}

// Braking takes the horizontal speed (the controller's when none is given) toward 0 by the deceleration
// of a frame and keeps the direction and the vertical speed.
TEST_F(HeroMoveMotionTest, BrakingSlowsTheHorizontalSpeedAlongItsWay) {
    const struct { float given, after; } rows[] = {{0.0f, 4.0f}, {2.5f, 1.5f}, {0.5f, 0.0f}};
    for (const auto& row : rows) {
        controller_.SetLinearVelocity({3, -1, 4, 0});
        float speed = row.given;
        move_.Brake(speed, 20.0f);  // 1 a frame
        EXPECT_NEAR(speed, row.after, 1e-5f) << row.given;
        EXPECT_EQ(CompareVec3Tolerant(Velocity(), {0.6f * row.after, -1, 0.8f * row.after, 0}), 0)
            << row.given;
    }
}

// The walk drives him along the stick, forward; running backward in the subjective view with the stick
// behind him drives him backward.
TEST_F(HeroMoveMotionTest, TheWalkMovesHimForwardAndTheRunBackwardBackward) {
    const struct {
        int32_t state;
        bool subjective;
        int32_t sector;
        Vec4 direction;
        float sign;
    } rows[] = {{CHeroMoveBehavior::kWalk, false, 1, {0, 0, 1, 0}, 1.0f},
                {CHeroMoveBehavior::kRunBackward, true, 2, {0, 0, -1, 0}, -1.0f}};
    for (const auto& row : rows) {
        move_.SetState(-1);
        move_.SetState(CHeroMoveBehavior::kStand);
        move_.walk = row.state == CHeroMoveBehavior::kWalk;
        move_.run = !move_.walk;
        move_.subjective = row.subjective;
        move_.sector = row.sector;
        move_.direction = move_.second = row.direction;
        move_.SetState(row.state);
        controller_.requestedVelocity = {0, 0, 0, 0};
        move_.Manage();
        EXPECT_GT(Velocity().z * row.sign, 0.0f) << "state " << row.state;
    }
    move_.walk = move_.run = move_.subjective = false;
    move_.sector = 1;
    move_.direction = move_.second = {0, 0, 1, 0};
}

}  // namespace
}  // namespace hero_move_motion_test
