// The locomotion's ground states on a hero without a scene: the walk's playback speed and blend from the
// measured speed, the run's debounce and stop, the backward states, the climb's exits and the ledge step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/objects/motions/curve.h"
#include "tests/game/hero/locomotion/hero_move_fixture.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_move_ground_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;

using TestHero = zorva::test::HeroOutOfCinematics;

// A locomotion whose input, measured speed, cameras, ledges and climb the test decides.
class GroundMove : public CHeroMoveBehavior {
  public:
    bool HasInputConfig() const override { return true; }
    bool ControlOptionCameraRelative() const override { return false; }
    bool JumpWanted() const override { return false; }
    bool KickWanted() const override { return false; }
    bool WalkWanted() const override { return walk; }
    bool RunWanted() const override { return run; }
    bool Subjective() const override { return subjective; }
    Vec4 MoveDirection() const override { return direction; }
    float MoveMagnitude() const override { return walk || run ? 1.0f : 0.0f; }
    int32_t MoveSector() const override { return sector; }
    int32_t CameraMoveSector() const override { return sector; }
    Vec4 StickLocalDirection() const override { return stick; }
    bool GroundContact() const override { return true; }
    bool MainLayerEnded() const override { return ended; }
    int64_t MainLayerNode() const override { return node != -3 ? node : CHeroMoveBehavior::MainLayerNode(); }
    float MeasuredSpeed() const override { return measured; }
    bool CurrentCameraIsGame() const override { return gameCamera; }
    bool GameCameraCurrent() const override { return gameCamera; }
    void SetMainLayerPlayback(float speed) override { playback = speed; }
    void SendCameraEvent(int32_t event, float value) override {
        log.push_back("camera " + std::to_string(event) + " " + std::to_string(static_cast<int>(value)));
    }
    bool FindGripLedge(float reach, Vec4& point, Vec4& normal) const override {
        if (ledgeAhead < 0.0f || ledgeAhead > reach) return false;
        point = {0, 1.0f, ledgeAhead, 1};
        normal = ledgeNormal;
        return true;
    }
    bool TryStartLadder() override {
        log.push_back("ladder");
        return false;
    }
    void StartGrip(int32_t request) override { log.push_back("grip " + std::to_string(request)); }
    void RaiseHeroCameraStackValue(bool raise) override { log.push_back(raise ? "stack 101" : "stack own"); }
    bool ClimbFinished() const override { return climbFinished; }
    int32_t ClimbType() const override { return climbType; }
    void ClearSubBehavior() override { log.push_back("sub cleared"); }
    bool Handicapped() const override { return handicapped; }

    bool walk = false, run = false, subjective = false, ended = false, gameCamera = false,
         handicapped = false;
    bool climbFinished = true;
    int32_t climbType = 0;
    Vec4 direction = {0, 0, 1, 0};
    Vec4 stick = {0, 0, 1, 0};
    Vec4 ledgeNormal = {0, 0, 1, 0};  // the drop's face under the edge, out from him (he faces +z)
    int32_t sector = 1;
    int64_t node = 0x44c;  // -3: the driver's
    float measured = 0.0f, playback = -1.0f, ledgeAhead = -1.0f;
    std::vector<std::string> log;
};

class HeroMoveGroundTest : public zorva::test::ObjectModelTest {
  protected:
    HeroMoveGroundTest() : driver_(calls_) {
        frameTime = 0.05f;
        zorva::test::BeginHeroMove(hero_, move_, driver_);
        zorva::test::LoadHeroMove(hero_, move_, image_, "");
    }
    ~HeroMoveGroundTest() override {
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        move_.owner = nullptr;
    }
    // Into the state from a stand, its hooks run, the log emptied.
    void Enter(int32_t state) {
        move_.SetState(-1);
        move_.SetState(CHeroMoveBehavior::kStand);
        move_.SetState(state);
        move_.log.clear();
    }
    float& RunInputTime() { return hero_.frameTimers[1]; }
    float& StopTime() { return hero_.frameTimers[0]; }

    Calls calls_;
    FakeDriver driver_;
    TestHero hero_;
    GroundMove move_;
    std::vector<uint8_t> image_;
};

// At a commanded full walk (2 m/s, the default) the walk plays at 0.6 + 0.4 x s / 1.8 of its speed for a
// measured speed s, 1.0 from 1.8 m/s on; the game camera or a slower command play it at its own speed.
TEST_F(HeroMoveGroundTest, TheWalksPlaybackFollowsTheMeasuredSpeedUnderAFullWalk) {
    const struct {
        float commanded, measured;
        bool gameCamera;
        float playback;
    } rows[] = {{2.0f, 0.9f, false, 0.8f}, {2.0f, 1.8f, false, 1.0f}, {2.0f, 3.0f, false, 1.0f},
                {2.0f, 0.0f, false, 0.6f}, {2.0f, 0.9f, true, 1.0f},  {1.8f, 0.9f, false, 1.0f}};
    for (const auto& row : rows) {
        Enter(CHeroMoveBehavior::kWalk);
        move_.walk = true;
        move_.CurrentSpeed = row.commanded;
        move_.measured = row.measured;
        move_.gameCamera = row.gameCamera;
        move_.Manage();
        EXPECT_FLOAT_EQ(move_.playback, row.playback) << row.commanded << " " << row.measured;
        EXPECT_EQ(move_.state, CHeroMoveBehavior::kWalk);
    }
}

// Walking, the blend follows the measured speed between the walk (2 m/s) and the run (5 m/s) at 2 per
// second: 3.5 m/s drives it toward 0.5 (the run weight), 5 m/s to 1 (the sprint weight).
TEST_F(HeroMoveGroundTest, TheWalksBlendFollowsTheMeasuredSpeedBetweenWalkAndRun) {
    const struct {
        float measured, target;
        int32_t weight;
    } rows[] = {{3.5f, 0.5f, CHeroMoveBehavior::kRunMid}, {5.0f, 1.0f, CHeroMoveBehavior::kSprint}};
    for (const auto& row : rows) {
        Enter(CHeroMoveBehavior::kWalk);
        move_.walk = true;
        move_.measured = row.measured;
        move_.Manage();
        EXPECT_NEAR(move_.WalkRunBlend, 0.1f, 1e-5f) << "2 per second for 0.05 s";
        for (int i = 0; i < 30; ++i)
            move_.Manage();
        EXPECT_FLOAT_EQ(move_.WalkRunBlend, row.target) << row.measured;
        EXPECT_FLOAT_EQ(move_.BlendOutWeight(row.weight), 1.0f) << row.measured;
    }
}

// The run input must have lasted more than 0.02 s, and the move start must be over, before the walk runs.
TEST_F(HeroMoveGroundTest, TheWalkRunsOnlyAfterTheRunInputsDebounceAndTheMoveStart) {
    const struct {
        float runTime;
        int64_t node;
        int32_t state;
    } rows[] = {{0.02f, 0x44c, CHeroMoveBehavior::kWalk},
                {0.03f, 0x44c, CHeroMoveBehavior::kRun},
                {0.03f, 0x450, CHeroMoveBehavior::kWalk}};
    for (const auto& row : rows) {
        Enter(CHeroMoveBehavior::kWalk);
        move_.run = true;
        move_.node = row.node;
        move_.ended = false;
        RunInputTime() = row.runTime;
        move_.Manage();
        EXPECT_EQ(move_.state, row.state) << row.runTime << " node " << row.node;
    }
}

// Let go, the walk stops once he moved or turned past the min steps or after 0.2 s without input; while
// the walk input lasts the stop time is held at 0 and the run input time too.
TEST_F(HeroMoveGroundTest, TheWalkStopsAfterTwoTenthsWithoutInputAndHoldsItsTimersWhileWalking) {
    Enter(CHeroMoveBehavior::kWalk);
    move_.walk = true;
    StopTime() = 0.5f;
    RunInputTime() = 0.5f;
    move_.Manage();
    EXPECT_FLOAT_EQ(StopTime(), 0.0f);
    EXPECT_FLOAT_EQ(RunInputTime(), 0.0f);
    move_.walk = false;
    move_.SavedHeroPosition = hero_.worldMatrix.r[3];
    move_.SavedHeroForward = hero_.worldMatrix.r[2];
    StopTime() = 0.15f;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kWalk) << "not moved, 0.15 s";
    StopTime() = 0.25f;
    move_.node = 0x44d;  // not the moving blend: he stands at once, on no foot
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kStand);
}

// Let go, the run stops after 0.1 s onto the run stop's node 1109 once he ran past its min step (0.25 m)
// from where he last stood.
TEST_F(HeroMoveGroundTest, TheRunStopsAfterATenthOntoTheRunStop) {
    Enter(CHeroMoveBehavior::kRun);
    hero_.worldMatrix.r[3] = {0, 0, 1.0f, 1};
    move_.SavedHeroPosition = {0, 0, 0.9f, 1};
    StopTime() = 0.15f;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kRun) << "0.1 m from where he stood";
    move_.SavedHeroPosition = {0, 0, 0.7f, 1};
    StopTime() = 0.05f;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kRun);
    StopTime() = 0.15f;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kStand);
    EXPECT_EQ(static_cast<int64_t>(driver_.layerId), 1109);
}

// Running backward is a subjective view's move: outside it the state walks backward at once; the walk
// backward raises the hero camera's stack value under the game camera and says so to the camera.
TEST_F(HeroMoveGroundTest, RunningBackwardOutsideTheSubjectiveViewWalksBackward) {
    Enter(CHeroMoveBehavior::kRunBackward);
    move_.sector = 2;
    move_.gameCamera = true;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kWalkBackward);
    EXPECT_EQ(move_.log, (std::vector<std::string>{"stack 101", "camera 9 5"}))
        << "the stack value stays raised from one backward state to the other";
    move_.subjective = true;
    move_.log.clear();
    move_.SetState(CHeroMoveBehavior::kRunBackward);
    EXPECT_EQ(move_.log, (std::vector<std::string>{"camera 10 0", "stack 101"}));
    move_.log.clear();
    move_.run = true;
    move_.sector = 1;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kRun) << "in the subjective view, run toward the front";
    EXPECT_EQ(move_.log, (std::vector<std::string>{"stack own"}));
}

// Walking backward he backs away while the stick is pulled back (across it less than 0.9); pushed ahead
// again, the walk takes over, and let go he stands.
TEST_F(HeroMoveGroundTest, TheWalkBackwardBacksAwayWhileTheStickIsPulledBack) {
    const struct {
        Vec4 stick;
        bool walk;
        int32_t state;
    } rows[] = {{{0, 0, -1, 0}, true, CHeroMoveBehavior::kWalkBackward},
                {{0.95f, 0, -0.3f, 0}, true, CHeroMoveBehavior::kWalk},
                {{0, 0, 1, 0}, true, CHeroMoveBehavior::kWalk},
                {{0, 0, -1, 0}, false, CHeroMoveBehavior::kStand}};
    for (const auto& row : rows) {
        Enter(CHeroMoveBehavior::kWalkBackward);
        move_.stick = row.stick;
        move_.walk = row.walk;
        move_.node = 0x44d;
        StopTime() = 0.3f;
        move_.Manage();
        EXPECT_EQ(move_.state, row.state) << row.stick.x << ", " << row.stick.z << " walk " << row.walk;
    }
    // In the subjective view he backs away while the camera-relative sector is behind.
    move_.subjective = true;
    for (const int32_t sector : {2, 1}) {
        Enter(CHeroMoveBehavior::kWalkBackward);
        move_.walk = true;
        move_.sector = sector;
        move_.Manage();
        EXPECT_EQ(move_.state, sector == 2 ? CHeroMoveBehavior::kWalkBackward : CHeroMoveBehavior::kWalk);
    }
    move_.subjective = false;
    // Run input held since the walk backward began: he runs once he no longer backs away.
    for (const float z : {-1.0f, 1.0f}) {
        Enter(CHeroMoveBehavior::kWalkBackward);
        move_.GroundAdaptFlags |= 2u;
        move_.walk = false;
        move_.run = true;
        move_.stick = {0, 0, z, 0};
        RunInputTime() = 0.1f;
        move_.Manage();
        EXPECT_EQ(move_.state, z < 0.0f ? CHeroMoveBehavior::kWalkBackward : CHeroMoveBehavior::kRun) << z;
    }
    move_.run = false;
}

// Running, the blend goes toward the run at 2 per second and the weights follow it; the stick behind him
// in the subjective view runs him backward.
TEST_F(HeroMoveGroundTest, TheRunsBlendFollowsItsRateAndBehindHimHeRunsBackward) {
    Enter(CHeroMoveBehavior::kWalk);
    move_.WalkRunBlend = 0.3f;
    move_.run = true;
    move_.SetState(CHeroMoveBehavior::kRun);
    move_.Manage();
    EXPECT_NEAR(move_.WalkRunBlend, 0.4f, 1e-5f);
    EXPECT_NEAR(move_.BlendOutWeight(CHeroMoveBehavior::kWalkMid), 0.2f, 1e-5f);
    EXPECT_NEAR(move_.BlendOutWeight(CHeroMoveBehavior::kRunMid), 0.8f, 1e-5f);
    move_.subjective = true;
    move_.sector = 2;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kRunBackward);
    // Outside it, with the keyboard's scheme, the backward walk's permission runs him backward too.
    move_.subjective = false;
    move_.SetState(CHeroMoveBehavior::kRun);
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kRunBackward);
}

// The climb's type decides its exit: 8 to 14 fall whatever the input, 3 and 4 stand on the run stop,
// others stand or walk on.
TEST_F(HeroMoveGroundTest, TheClimbsTypeDecidesItsExit) {
    const struct {
        int32_t type;
        bool walk, finished;
        int32_t state;
        int64_t node;  // -1: not checked
    } rows[] = {
        {10, true, true, CHeroMoveBehavior::kFall, -1},    {8, false, true, CHeroMoveBehavior::kFall, -1},
        {3, false, true, CHeroMoveBehavior::kStand, 1109}, {4, false, true, CHeroMoveBehavior::kStand, 1109},
        {5, true, true, CHeroMoveBehavior::kWalk, -1},     {10, false, false, CHeroMoveBehavior::kClimb, -1}};
    for (const auto& row : rows) {
        Enter(CHeroMoveBehavior::kClimb);
        move_.climbType = row.type;
        move_.climbFinished = row.finished;
        move_.walk = row.walk;
        move_.Manage();
        EXPECT_EQ(move_.state, row.state) << row.type;
        if (row.node != -1) {
            EXPECT_EQ(static_cast<int64_t>(driver_.layerId), row.node) << row.type;
        }
        EXPECT_EQ(move_.log.empty(), !row.finished) << row.type;
    }
}

// A ledge 0.25 m ahead: standing in the walk he aligns to it (reach 0.3), 0.4 back from its point facing
// it, over 0.2 s; walking into it starts no grip (reach 0.2). At 0.15 m the walk tries the ladder first,
// then the grip from its default request.
TEST_F(HeroMoveGroundTest, ALedgeAQuarterMetreAheadAlignsAStandingHeroButGivesNoWalkingGrip) {
    Enter(CHeroMoveBehavior::kWalk);
    move_.ledgeAhead = 0.25f;
    StopTime() = 0.0f;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kAlignToLedge);
    EXPECT_FLOAT_EQ(move_.AlignTransition.duration, 0.2f);
    EXPECT_NEAR(move_.AlignTransition.to.r[3].z, 0.25f - 0.4f, 1e-5f);
    EXPECT_NEAR(move_.AlignTransition.to.r[2].z, 1.0f, 1e-5f) << "facing the ledge";

    Enter(CHeroMoveBehavior::kWalk);
    move_.walk = true;
    move_.Manage();
    EXPECT_EQ(move_.state, CHeroMoveBehavior::kWalk);
    EXPECT_TRUE(move_.log.empty());

    move_.ledgeAhead = 0.15f;
    move_.Manage();
    EXPECT_EQ(move_.log, (std::vector<std::string>{"ladder", "grip -1"}));
    // Walking along an oblique edge rather than into it grips nothing.
    move_.log.clear();
    move_.direction = {0.894f, 0, 0.447f, 0};
    move_.ledgeNormal = {-0.6f, 0, 0.8f, 0};
    move_.Manage();
    EXPECT_TRUE(move_.log.empty());
    // Walking slantwise into an edge that faces a little across his way still grips it.
    move_.direction = {0.8f, 0, 0.6f, 0};
    move_.ledgeNormal = {-0.2f, 0, 0.98f, 0};
    move_.Manage();
    EXPECT_EQ(move_.log, (std::vector<std::string>{"ladder", "grip -1"}));
}

// Running, he goes back to the walk once the walk alone is wanted and the run input has lasted past its
// 0.02 s, or while the handicap holds him (HandicapCantRun 1) even with the run wanted.
TEST_F(HeroMoveGroundTest, TheRunGoesBackToTheWalkPastTheDebounceOrWhileTheHandicapHoldsHim) {
    const struct {
        bool run, handicapped;
        uint32_t cantRun;
        float runTime;
        int32_t state;
    } rows[] = {{false, false, 0, 0.02f, CHeroMoveBehavior::kRun},
                {false, false, 0, 0.03f, CHeroMoveBehavior::kWalk},
                {true, true, 1, 0.03f, CHeroMoveBehavior::kWalk},
                {true, true, 0, 0.03f, CHeroMoveBehavior::kRun},
                {true, false, 1, 0.03f, CHeroMoveBehavior::kRun}};
    for (const auto& row : rows) {
        Enter(CHeroMoveBehavior::kRun);
        CHeroGroundMoveParams& g = move_.dynamics.ground;
        g.HandicapCantRun = row.cantRun;
        g.HandicapRunTimer = 0.0f;
        move_.handicapped = row.handicapped;
        move_.run = row.run;
        move_.walk = !row.run;
        RunInputTime() = row.runTime;
        move_.Manage();
        EXPECT_EQ(move_.state, row.state) << "run " << row.run << " handicap " << row.handicapped << " "
                                          << row.cantRun << " after " << row.runTime;
    }
    move_.handicapped = move_.run = move_.walk = false;
}

// Walking backward outside the subjective view with the run wanted, the stick behind him relative to the
// camera and the run input past its debounce turn him round into a run; either alone keeps him backing away.
TEST_F(HeroMoveGroundTest, WalkingBackwardTheRunTurnsHimRoundOnlyWithTheStickBehindAndTheDebouncePast) {
    const struct {
        int32_t sector;
        float runTime;
        int32_t state;
    } rows[] = {{2, 0.1f, CHeroMoveBehavior::kRunUTurn},
                {2, 0.01f, CHeroMoveBehavior::kWalkBackward},
                {3, 0.1f, CHeroMoveBehavior::kWalkBackward},
                {1, 0.1f, CHeroMoveBehavior::kWalkBackward}};
    for (const auto& row : rows) {
        Enter(CHeroMoveBehavior::kWalkBackward);
        move_.GroundAdaptFlags &= ~2u;
        move_.run = true;
        move_.stick = {0, 0, -1, 0};
        move_.sector = row.sector;
        RunInputTime() = row.runTime;
        move_.Manage();
        EXPECT_EQ(move_.state, row.state) << "sector " << row.sector << " after " << row.runTime;
    }
    move_.run = false;
    move_.sector = 1;
}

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

// A run begun from the walk blends toward one plus the sprint curve's value at the sprint time's share of
// DurationBlendViaSprint, at 5 a second: with a curve of 0.3 everywhere, 0.25 a frame up to 1.3.
TEST_F(HeroMoveGroundTest, ARunFromTheWalkBlendsTowardOnePlusTheSprintCurve) {
    Curve sprint{{0, 0.3f}, {1, 0.3f}};
    move_.dynamics.ground.curves[CHeroGroundMoveParams::kBlendViaSprint] = &sprint.curve;
    Enter(CHeroMoveBehavior::kWalk);
    move_.run = true;
    move_.SetState(CHeroMoveBehavior::kRun);
    move_.WalkRunBlend = 0.6f;
    move_.Manage();
    EXPECT_NEAR(move_.WalkRunBlend, 0.85f, 1e-5f);
    move_.WalkRunBlend = 1.2f;
    move_.Manage();
    EXPECT_NEAR(move_.WalkRunBlend, 1.3f, 1e-5f) << "no further than 1.3";
    move_.dynamics.ground.curves[CHeroGroundMoveParams::kBlendViaSprint] = nullptr;
    move_.run = false;
}

// Entering the walk from a backward state keeps him at the walk velocity; from the stand he starts at the
// walk blend with his move time at 0; the run's entry after a walk keeps the blend and turn rate.
TEST_F(HeroMoveGroundTest, TheWalksAndRunsEntriesByTheStateLeft) {
    move_.SetState(CHeroMoveBehavior::kWalkBackward);
    move_.CurrentSpeed = 0.3f;
    move_.SetState(CHeroMoveBehavior::kWalk);
    EXPECT_FLOAT_EQ(move_.CurrentSpeed, 2.0f);
    EXPECT_FLOAT_EQ(move_.WalkRunBlend, 0.0f) << "the speed ratio of the walk velocity";
    move_.SetState(CHeroMoveBehavior::kStand);
    move_.dynamics.ground.MoveTime = 3.0f;
    move_.WalkRunBlend = 0.7f;
    move_.SetState(CHeroMoveBehavior::kWalk);
    EXPECT_FLOAT_EQ(move_.dynamics.ground.MoveTime, 0.0f);
    EXPECT_FLOAT_EQ(move_.WalkRunBlend, 0.0f);
    move_.WalkRunBlend = 0.3f;
    move_.CurrentTurnRate = 1.0f;
    move_.SetState(CHeroMoveBehavior::kRun);
    EXPECT_FLOAT_EQ(move_.WalkRunBlend, 0.3f) << "the walk's flags keep the blend into the run";
    EXPECT_FLOAT_EQ(move_.CurrentTurnRate, 1.0f);
}

}  // namespace
}  // namespace hero_move_ground_test
