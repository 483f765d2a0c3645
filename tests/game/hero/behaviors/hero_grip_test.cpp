// The grip behaviour on a kit scene: the searches that start it, its entry animations and blends, the
// hanging, moving, climbing, hit and prompt states and the IK fades and events.
#include "game/hero/behaviors/hero_grip.h"
#include "game/hero/hands/qte_hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/memory/pool.h"
#include "game/camera/game/game_camera.h"
#include "game/characters/actor/wait_anims.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/physics/character/character_controller.h"
#include "game/world/scene/anim_path.h"
#include "tests/game/camera/camera_fixture.h"
#include "tests/game/hero/ledge_scene.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_grip_test {
namespace {

using ledge_test::LedgeScene;
using ledge_test::Surface;
using zorva::test::Calls;
using zorva::test::FakeDriver;

constexpr float kDeg = 3.14159265f / 180.0f;

class TestHero : public VoskarEntity {
  public:
    bool IsMainViewCinematicActive() const override { return false; }
};

// A grip whose player phase, layer end, prompt and input the test decides.
class TestGrip : public CHeroGripBehavior {
  public:
    float LayerPhase() const override { return phase; }
    bool LayerFinished() const override { return finished; }
    bool PromptSucceeded() const override {
        return useHud ? CHeroGripBehavior::PromptSucceeded() : promptSuccess;
    }
    float RawStickX() const override { return stickX; }
    bool StickPushed() const override { return pushed; }
    int32_t StickState() const override { return stick; }
    bool ClimbRequested() const override { return climb; }
    bool LetGoRequested() const override { return letGo; }

    float phase = 0.0f;
    bool finished = false;
    bool promptSuccess = false;
    bool useHud = false;  // the hero's prompt display decides, as in the game
    float stickX = 0.0f;
    bool pushed = false;
    int32_t stick = 0;
    bool climb = false;
    bool letGo = false;
};

class HeroGripTest : public zorva::test::ObjectModelTest {
  protected:
    HeroGripTest() : driver_(calls_) {
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.animation = &driver_;
        grip_.classDesc = &CHeroGripBehavior::s_ClassDesc;
        grip_.owner = &hero_;
        grip_.gripMaxAngleAllowedInStand = 15.0f * kDeg;
        grip_.BuildShapeQuery();
        frameTime = 1.0f / 30.0f;
    }
    ~HeroGripTest() override {
        hero_.runningBehavior = nullptr;
        hero_.animation = nullptr;
        grip_.owner = nullptr;
    }
    void PlaceHero(const Vec4& at, const Vec4& forward = {0, 0, 1, 0}) {
        hero_.worldMatrix = kMat44Identity;
        hero_.worldMatrix.r[0] = {forward.z, 0, -forward.x, 0};
        hero_.worldMatrix.r[2] = forward;
        hero_.worldMatrix.r[3] = at;
    }
    // The hero started on a plain ledge (top 2.3, face z = 0.5) as a forced grip does.
    void StartOnLedge(int32_t request = 9) {
        grip_.gripPoint = {0, 2.3f, 0.5f, 1};
        grip_.gripNormal = {0, 0, -1, 0};
        PlaceHero({0, 0.1f, 0.1f, 1});
        const int32_t args[5] = {request, -1, -1, -1, -1};
        ASSERT_TRUE(hero_.SetBehaviorWithArgs(&grip_, args));
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void Frame() {
        grip_.Manage();
        grip_.transition.progress = -1.0f;  // no arrival carries the body here
    }

    Calls calls_;
    FakeDriver driver_;
    TestHero hero_;
    TestGrip grip_;
};

TEST_F(HeroGripTest, TheRequestsAndStateRecordsOfTheClass) {
    EXPECT_EQ(CHeroGripBehavior::StateForRequest(9), 2);
    EXPECT_EQ(CHeroGripBehavior::StateForRequest(10), 2);
    EXPECT_EQ(CHeroGripBehavior::StateForRequest(11), 1);
    EXPECT_EQ(CHeroGripBehavior::StateForRequest(12), -1);
    const int32_t r9[1] = {9}, r10[1] = {10}, r11[1] = {11};
    EXPECT_EQ(grip_.GetAnimForRequest(r9), 1204);
    EXPECT_EQ(grip_.GetAnimForRequest(r10), 1205);
    EXPECT_EQ(grip_.GetAnimForRequest(r11), -1);
    const struct {
        int32_t state;
        uint64_t own, action;
        int64_t anim;
    } rows[] = {{0, 0x9, 0, 1200},
                {1, 0x81, 0, 1206},
                {2, 0xc, 0, 1208},
                {3, 0x2c, 0, 1209},
                {4, 0x4c, 0, 1210},
                {5, 0x4, 0x8000000000000002ull, 1211},
                {6, 0x4, 0x8000000000000002ull, 1211},
                {7, 0x8, 0, 1213},
                {8, 0x100, 0, 1215},
                {9, 0x100, 0, 1216},
                {10, 0x100, 0, 1217},
                {11, 0, 0, 1218}};
    for (const auto& row : rows) {
        const auto* record = static_cast<const CActorBehaviorStateRecord*>(
            CHeroGripBehavior::s_ClassDesc.GetStateRecord(row.state));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mask, row.own) << row.state;
        EXPECT_EQ(record->flags, row.action) << row.state;
        EXPECT_EQ(record->value, row.anim) << row.state;
    }
    EXPECT_EQ(CHeroGripBehavior::s_ClassDesc.code, MakeClassCode("HGRP"));
    EXPECT_EQ(CHeroGripBehavior::s_ClassDesc.parent, &CHeroMainBehavior::s_ClassDesc);
    EXPECT_EQ(CHeroGripBehavior::s_ClassDesc.stateCount, 12u);
}

// The hero's state 5: the grip runs in a state that counts as gripping (not the second arrival, 0x80).
TEST_F(HeroGripTest, TheHerosGrippingStateFollowsTheGripsState) {
    LedgeScene scene;
    scene.Wall(2.3f);
    EXPECT_FALSE(hero_.EvaluateState(5));
    StartOnLedge(9);
    EXPECT_TRUE(hero_.EvaluateState(5));
    grip_.SetState(1);
    EXPECT_FALSE(hero_.EvaluateState(5));
    grip_.SetState(11);
    EXPECT_TRUE(hero_.EvaluateState(5));
}

TEST_F(HeroGripTest, TheArrivalsAnimationFollowsFacingAndFreeHanging) {
    const struct {
        const char* what;
        bool overhang, facesWall;
        int64_t anim;
    } cases[] = {
        {"wall, facing it", false, true, 1201},
        {"wall, back to it", false, false, 1200},
        {"overhang, facing it", true, true, 1203},
        {"overhang, back to it", true, false, 1202},
    };
    for (const auto& c : cases) {
        LedgeScene scene;
        // A wall to the ground, or only a slab at the top with nothing under it.
        scene.Wall(2.3f, 0.5f, 1, c.overhang ? 1.8f : 0.0f);
        sink.texts.clear();
        grip_.gripFlags = 0;
        grip_.gripPoint = {0, 2.3f, 0.5f, 1};
        grip_.gripNormal = {0, 0, -1, 0};
        PlaceHero({0, 2.3f, -0.3f, 1}, c.facesWall ? Vec4{0, 0, 1, 0} : Vec4{0, 0, -1, 0});
        ASSERT_TRUE(hero_.SetBehavior(&grip_, -1)) << c.what;
        EXPECT_EQ(grip_.state, 0) << c.what;
        EXPECT_TRUE(Logged("Hero grip: state 0 (animation " + std::to_string(c.anim) + ")")) << c.what;
        EXPECT_EQ((grip_.gripFlags & CHeroGripBehavior::kGripFreeHanging) != 0, c.overhang) << c.what;
        // The ledge point became the hanging point: 2.2 down, 0.4 out.
        EXPECT_NEAR(grip_.gripPoint.y, 0.1f, 1e-5f) << c.what;
        EXPECT_NEAR(grip_.gripPoint.z, 0.1f, 1e-5f) << c.what;
        hero_.SetBehavior(nullptr, -1);
    }
}

TEST_F(HeroGripTest, AJumpSearchProbesFromTwentyCentimetresAboveTheFeetAndPassesItsHeightToBegin) {
    LedgeScene scene;
    PlaceHero({0, 0, 0.1f, 1});
    // Height 0.3: trunc(1.5) - 1 = 0 steps, no probe at all.
    EXPECT_FALSE(grip_.TryGripAbove(0.3f));
    EXPECT_EQ(grip_.lastSearchProbes, 0);
    EXPECT_EQ(scene.rays, 0);
    // Height 1.0 and nothing to grip: four steps.
    EXPECT_FALSE(grip_.TryGripAbove(1.0f));
    EXPECT_EQ(grip_.lastSearchProbes, 4);
    // A ledge 2.5 above the feet is found by the first step only when it starts 0.2 above them.
    scene.Wall(2.5f);
    ASSERT_TRUE(grip_.TryGripAbove(1.0f));
    EXPECT_EQ(grip_.lastSearchProbes, 1);
    EXPECT_FLOAT_EQ(grip_.jumpHeight, 1.0f);
    EXPECT_NEAR(grip_.gripPoint.y, 2.5f, 1e-4f);
    // The grip-forbidden byte stops every search.
    hero_.gripForbidden = 1;
    EXPECT_FALSE(grip_.TryGripAbove(1.0f));
    EXPECT_FALSE(grip_.TryGripWhileFalling());
    EXPECT_FALSE(grip_.TryGripFromStanding(nullptr, nullptr, 0.3f, nullptr));
}

TEST_F(HeroGripTest, AJumpToALedgeTwoSevenAboveTheFeetBlendsHalfwayBetweenLowAndHigh) {
    LedgeScene scene;
    scene.Wall(2.7f);
    PlaceHero({0, 0, 0.1f, 1});
    ASSERT_TRUE(grip_.TryGripAbove(1.0f));
    EXPECT_NEAR(grip_.gripPoint.y, 2.7f, 1e-4f);
    const int32_t args[5] = {11, -1, -1, -1, -1};
    ASSERT_TRUE(hero_.SetBehaviorWithArgs(&grip_, args));
    EXPECT_EQ(grip_.state, 1);
    float blend = -1.0f;
    ASSERT_TRUE(driver_.GetFrameFloat("$_MainBlendInJumpStandLowHigh", &blend));
    EXPECT_NEAR(blend, 0.5f, 1e-4f);
    // The body stays at the height it reached.
    EXPECT_FLOAT_EQ(grip_.gripPoint.y, 0.0f);
}

TEST_F(HeroGripTest, AStandingSearchAtAnEdgeGripsTheWallBehindTheHero) {
    LedgeScene scene;
    // A platform whose top is at 3 and whose edge faces +z at z = 0: the hero walks off it along +z.
    scene.Box({-2, 0, -3, 1}, {2, 3, 0, 1});
    PlaceHero({0, 3, 0.05f, 1});
    const Vec4 forward = {0, 0, 1, 0};
    CEdgeCornerResult corners;
    ASSERT_TRUE(grip_.TryGripFromStanding(nullptr, &forward, 0.3f, &corners));
    EXPECT_EQ(corners.count, 2);
    EXPECT_NEAR(grip_.gripPoint.y, 3.0f, 1e-4f);
    EXPECT_NEAR(grip_.gripPoint.z, 0.0f, 1e-4f);
    EXPECT_NEAR(grip_.gripNormal.z, 1.0f, 1e-4f);  // out of the platform's face, where he will hang
    EXPECT_FLOAT_EQ(grip_.jumpHeight, -1.0f);
}

// The same edge on a platform of flag 0x10: he stands on it, but its face is never gripped.
TEST_F(HeroGripTest, AStandingSearchNeverGripsAnUngrippableFace) {
    LedgeScene scene;
    scene.Box({-2, 0, -3, 1}, {2, 3, 0, 1}, ledge_test::Surface(0x10));
    PlaceHero({0, 3, 0.05f, 1});
    const Vec4 forward = {0, 0, 1, 0};
    grip_.gripPoint = {0, 0, 0, 0};
    EXPECT_FALSE(grip_.TryGripFromStanding(nullptr, &forward, 0.3f, nullptr));
    EXPECT_EQ(grip_.gripPoint.w, 0.0f) << "no grip target set";
}

TEST_F(HeroGripTest, TheGripTargetTakesOneSideAtACornerAndTheValidHandAlone) {
    GripCandidate left, right;
    left.Point = {0.4f, 2, 0, 1};
    right.Point = {-0.4f, 2, 0, 1};
    left.WallNormal = {0, 0, -1, 0};
    right.WallNormal = {0, 0, -1, 0};
    // A straight ledge: r = 0, the midpoint.
    grip_.SetGripTarget(left, right, 0.0f, -1.0f);
    EXPECT_FLOAT_EQ(grip_.edgeBlend, 0.0f);
    EXPECT_NEAR(grip_.gripPoint.x, 0.0f, 1e-6f);
    // A corner past the angle: the left hand's side when r > 0.5.
    left.WallNormal = {1, 0, 0, 0};
    grip_.SetGripTarget(left, right, 0.5f, 1.0f);
    EXPECT_GT(grip_.edgeBlend, 0.5f);
    EXPECT_FLOAT_EQ(grip_.gripPoint.x, 0.4f);
    EXPECT_FLOAT_EQ(grip_.gripNormal.x, 1.0f);
    EXPECT_FLOAT_EQ(grip_.controllerOverrideTime, 0.5f);
    EXPECT_FLOAT_EQ(grip_.jumpHeight, 1.0f);
    // Only the right hand: its point and normal.
    left.Reset();
    right.WallNormal = {0, 0, -1, 0};
    grip_.SetGripTarget(left, right, 0.0f, -1.0f);
    EXPECT_FLOAT_EQ(grip_.gripPoint.x, -0.4f);
    EXPECT_FLOAT_EQ(grip_.gripNormal.z, -1.0f);
    // No hand: the grip stays where it was.
    right.Reset();
    grip_.SetGripTarget(left, right, 0.0f, -1.0f);
    EXPECT_FLOAT_EQ(grip_.gripPoint.x, -0.4f);
}

TEST_F(HeroGripTest, OnlyARightHandLedgeGivesThatHandsPointWhileHanging) {
    LedgeScene scene;
    // The wall ends at x = -0.1: only the right hand (at -0.4) finds it.
    scene.Box({-2, 0, 0.5f, 1}, {-0.1f, 2.3f, 1.0f, 1});
    GripCandidate left, right;
    ASSERT_TRUE(grip_.ProbeLedgePair({0, 0.1f, 0.1f, 1}, {0, 0, 1, 0}, left, right, 60.0f, false));
    EXPECT_FALSE(IsGripCandidateValid(left));
    ASSERT_TRUE(IsGripCandidateValid(right));
    EXPECT_NEAR(right.Point.x, -0.4f, 1e-4f);
    grip_.SetGripTarget(left, right, 0.0f, -1.0f);
    EXPECT_NEAR(grip_.gripPoint.x, -0.4f, 1e-4f);
}

TEST_F(HeroGripTest, AHitInterruptsByLevelOnlyPastThreeQuartersOfTheArrival) {
    LedgeScene scene;
    scene.Wall(2.3f);
    const struct {
        const char* what;
        int32_t state;
        float phase;
        int32_t level;
        int32_t next;
        int32_t locomotion;
    } cases[] = {
        {"arrival, early, level 2", 0, 0.5f, 2, 0, 0}, {"arrival, late, level 2", 0, 0.8f, 2, 8, 0},
        {"arrival, late, level 3", 0, 0.8f, 3, 0, 12}, {"hanging, level 1", 2, 0.0f, 1, 5, 0},
        {"lost grip, level 2", 6, 0.9f, 2, 6, 0},
    };
    for (const auto& c : cases) {
        hero_.SetBehavior(nullptr, -1);
        StartOnLedge();
        grip_.SetState(c.state);
        grip_.phase = c.phase;
        grip_.lastLocomotionRequest = 0;
        CMsgEntHit hit;
        hit.damage.hitType = c.level;
        grip_.OnMsgHit(nullptr, hit);
        EXPECT_TRUE(hit.flags & 0x2) << c.what;
        EXPECT_EQ(grip_.state, c.next) << c.what;
        EXPECT_EQ(grip_.lastLocomotionRequest, c.locomotion) << c.what;
    }
}

TEST_F(HeroGripTest, TheForcedGripHangsWithBothHandsAndLogsItsStateAndAnimation) {
    LedgeScene scene;
    scene.Wall(2.3f);
    StartOnLedge(9);
    EXPECT_EQ(grip_.state, 2);
    EXPECT_TRUE(Logged("Hero grip: state 2 (animation 1204) at (0.00, 0.10, 0.10)"))
        << ::testing::PrintToString(sink.texts);
    Frame();
    EXPECT_EQ(grip_.state, 2);
    EXPECT_TRUE(IsGripCandidateValid(grip_.leftHand));
    EXPECT_TRUE(IsGripCandidateValid(grip_.rightHand));
    EXPECT_TRUE(grip_.gripFlags & CHeroGripBehavior::kGripLevel);
    EXPECT_EQ(grip_.lastLocomotionRequest, 0);
    // The hands' hanging points, and their midpoint.
    EXPECT_NEAR(grip_.gripPoint.y, 0.1f, 1e-4f);
    EXPECT_NEAR(grip_.gripPoint.z, 0.1f, 1e-4f);
}

// The grip's waiting animations: read from its node and prepared; while the re-grip plays they wait, once the
// hanging animation plays they count their pause down and play their entry (logged with its speed), and a
// move along the ledge leaves them.
TEST_F(HeroGripTest, HangingPlaysItsWaitingAnimationsOnlyAfterTheRegrip) {
    zorva::test::FakeBanks banks;  // the set's memory
    std::vector<uint8_t> image = zorva::test::ItemTree(
        R"({"name": "Anims", "type": "AnimRef", "array": true, "values": [{"children": [
              {"name": "Id", "type": "SINT32", "value": 1208}, {"name": "AnmFlags", "type": "UINT32", "value": 0},
              {"name": "File", "type": "UINT64", "value": 0}]}]},
           {"name": "WaitingAnimations", "type": "WaitAnimSet", "array": true, "values": [{"children": [
              {"name": "IdAnimStand", "type": "SINT32", "value": 1208},
              {"name": "PlayType", "type": "SINT32", "value": 2},
              {"name": "WaitAnmList", "type": "WaitAnim", "array": true, "values": [
                {"children": [{"name": "RandomDurationToWaitMin", "type": "FLOAT", "value": 0.2},
                              {"name": "RandomDurationToWaitMax", "type": "FLOAT", "value": 0.2},
                              {"name": "IdAnim", "type": "SINT32", "value": 1211},
                              {"name": "RandomSpeedMin", "type": "FLOAT", "value": 1.5},
                              {"name": "RandomSpeedMax", "type": "FLOAT", "value": 1.5},
                              {"name": "RandomWeight", "type": "FLOAT", "value": 1}]},
                {"children": [{"name": "RandomDurationToWaitMin", "type": "FLOAT", "value": 0.2},
                              {"name": "RandomDurationToWaitMax", "type": "FLOAT", "value": 0.2},
                              {"name": "IdAnim", "type": "SINT32", "value": 1212},
                              {"name": "RandomSpeedMin", "type": "FLOAT", "value": 1},
                              {"name": "RandomSpeedMax", "type": "FLOAT", "value": 1},
                              {"name": "RandomWeight", "type": "FLOAT", "value": 2}]}]}]}]})");
    grip_.Load(nullptr, zorva::test::Root(image));
    ASSERT_NE(grip_.waitAnims, nullptr);
    EXPECT_EQ(grip_.anims.count, 1u) << "the base keys are read first";
    EXPECT_EQ(grip_.waitAnims->count, 2);
    EXPECT_EQ(grip_.waitAnims->playType, 2);
    grip_.waitAnims->Prepare();
    EXPECT_FLOAT_EQ(grip_.waitAnims->weightSum, 3.0f);
    grip_.waitAnims->Restart();
    LedgeScene scene;
    scene.Wall(2.3f);
    StartOnLedge(9);
    // The layer's requests go through a graph from here on: the re-grip the request asked for plays.
    const int graph = 1;
    driver_.graph = &graph;
    driver_.layerId = 1204;
    for (int i = 0; i < 12; ++i)
        Frame();
    EXPECT_FALSE(Logged("Waiting animation ")) << "not while the re-grip plays";
    EXPECT_FLOAT_EQ(grip_.waitAnims->pause, 0.2f);
    // The re-grip ends: the hanging animation, then the entry's pause of 0.2 s (six frames).
    grip_.finished = true;
    Frame();
    EXPECT_EQ(driver_.layerId, 1208u);
    grip_.finished = false;
    for (int i = 0; i < 7 && driver_.layerId == 1208u; ++i)
        Frame();
    EXPECT_EQ(driver_.layerId, 1211u);
    EXPECT_TRUE(Logged("Waiting animation 1211 (speed 1.50)")) << ::testing::PrintToString(sink.texts);
    EXPECT_EQ(grip_.state, 2);
    grip_.ClearRuntime();
    EXPECT_EQ(grip_.waitAnims, nullptr);
    EXPECT_EQ(grip_.anims.count, 0u) << "and the base forgets its own";
    driver_.graph = nullptr;
}

// A forced grip from a metre off the wall: the state's entry logs the hanging point the body is carried to,
// not where the hero still stands.
TEST_F(HeroGripTest, TheStateEntryLogsTheHangingPointNotWhereTheHeroStands) {
    LedgeScene scene;
    scene.Wall(2.3f);
    grip_.gripPoint = {0, 2.3f, 0.5f, 1};
    grip_.gripNormal = {0, 0, -1, 0};
    PlaceHero({0.3f, 0, -1, 1});
    const int32_t args[5] = {9, -1, -1, -1, -1};
    ASSERT_TRUE(hero_.SetBehaviorWithArgs(&grip_, args));
    EXPECT_TRUE(Logged("Hero grip: state 2 (animation 1204) at (0.00, 0.10, 0.10)"))
        << ::testing::PrintToString(sink.texts);
}

// Right moves in state 4, left in state 3; either way a stick released before the step (0.1) is made
// keeps the move going until it is.
TEST_F(HeroGripTest, AStickPushedSidewaysMovesAndAReleasedStickFinishesItsStepFirst) {
    for (const float side : {1.0f, -1.0f}) {
        LedgeScene scene;
        scene.Wall(2.3f);
        // The stick held as the hanging begins: the latch holds it at 0 until it is released once.
        grip_.stickX = side;
        StartOnLedge(9);
        Frame();
        Frame();
        EXPECT_EQ(grip_.state, 2);
        grip_.stickX = 0.0f;
        Frame();
        grip_.stickX = side;
        Frame();
        const int32_t moving = side > 0.0f ? 4 : 3;
        ASSERT_EQ(grip_.state, moving);
        EXPECT_TRUE(grip_.gripFlags & CHeroGripBehavior::kGripStepping);
        EXPECT_FLOAT_EQ(grip_.HandWeight(0), 1.0f);  // hands weigh 1 while moving
        // Released before the step is made: still moving.
        grip_.stickX = 0.0f;
        Frame();
        EXPECT_EQ(grip_.state, moving);
        // The step made (0.15 along the ledge): back to hanging.
        hero_.worldMatrix.r[3].x -= 0.15f * side;
        Frame();
        EXPECT_EQ(grip_.state, 2) << "moving " << side;
        hero_.SetBehavior(nullptr, -1);
    }
}

// State 5 (a hit while hanging) hangs on until its animation ends.
TEST_F(HeroGripTest, AHitReactionHangsUntilItsAnimationEnds) {
    LedgeScene scene;
    scene.Wall(2.3f);
    StartOnLedge(9);
    Frame();
    grip_.SetState(5);
    grip_.finished = false;
    Frame();
    EXPECT_EQ(grip_.state, 5);
    grip_.finished = true;
    Frame();
    EXPECT_EQ(grip_.state, 2);
}

TEST_F(HeroGripTest, AStickTurnedRoundDuringAMoveReversesItOnceTheStepIsMade) {
    LedgeScene scene;
    scene.Wall(2.3f);
    StartOnLedge(9);
    Frame();  // the latch lets go of the released stick
    grip_.stickX = 1.0f;
    Frame();
    ASSERT_EQ(grip_.state, 4);
    grip_.stickX = -1.0f;
    Frame();
    EXPECT_EQ(grip_.state, 4);  // the step is not made yet
    hero_.worldMatrix.r[3].x -= 0.15f;
    Frame();
    EXPECT_EQ(grip_.state, 3);
}

TEST_F(HeroGripTest, AnAcceptedClimbTakesTheFloorOnTheTopAsItsPointAndItsAnimationByTheLegs) {
    const struct {
        bool overhang;
        const char* line;
    } cases[] = {{false, "Hero grip: state 7 (animation 1213)"},
                 {true, "Hero grip: state 7 (animation 1214)"}};
    for (const auto& c : cases) {
        LedgeScene scene;
        scene.Wall(2.3f, 0.5f, 1, c.overhang ? 1.8f : 0.0f);
        hero_.SetBehavior(nullptr, -1);
        sink.texts.clear();
        grip_.climb = false;
        StartOnLedge(9);
        Frame();
        grip_.climb = true;
        Frame();
        EXPECT_EQ(grip_.state, 7) << c.line;
        EXPECT_TRUE(Logged(c.line)) << c.line;
        // The floor 0.75 behind the face on the top.
        EXPECT_NEAR(grip_.gripPoint.y, 2.3f, 1e-4f) << c.line;
        EXPECT_NEAR(grip_.gripPoint.z, 0.75f, 1e-4f) << c.line;
        EXPECT_FLOAT_EQ(grip_.gripPoint.w, 1.0f) << c.line;
    }
}

TEST_F(HeroGripTest, ATopThatCannotBeHeldLosesTheGripAndTheHeroFallsAfterFourTenths) {
    LedgeScene scene;
    scene.Wall(2.25f);
    scene.Box({-2, 2.25f, 0.5f, 1}, {2, 2.3f, 1.0f, 1}, Surface(kLedgeLosesGrip));
    StartOnLedge(9);
    Frame();  // the hands find the ledge
    EXPECT_EQ(grip_.state, 2);
    Frame();  // and the next frame lets go of what cannot be held
    EXPECT_EQ(grip_.state, 6);
    EXPECT_EQ(grip_.lastLocomotionRequest, 0);
    for (int i = 0; i < 11; ++i)
        Frame();  // 0.37 s
    EXPECT_EQ(grip_.lastLocomotionRequest, 0);
    Frame();
    Frame();
    EXPECT_EQ(grip_.lastLocomotionRequest, 12);
}

TEST_F(HeroGripTest, ARefusedClimbPlaysItsRefusalOncePerStay) {
    LedgeScene scene;
    scene.Wall(2.25f);
    scene.Box({-2, 2.25f, 0.5f, 1}, {2, 2.3f, 1.0f, 1}, Surface(kLedgeNoClimb));
    StartOnLedge(9);
    const int graph = 1;
    driver_.graph = &graph;
    grip_.climb = true;
    auto refusals = [this] {
        int n = 0;
        for (const std::string& c : calls_)
            n += c == "id 1212 on 0";
        return n;
    };
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(grip_.state, 2);
    // Let go of the request and ask again: shown again.
    grip_.climb = false;
    Frame();
    grip_.climb = true;
    Frame();
    EXPECT_EQ(refusals(), 2);
}

TEST_F(HeroGripTest, LosingHoldShowsThePromptAndFallTimeZeroFallsOnTheFirstFrame) {
    LedgeScene scene;
    scene.Wall(2.3f);
    grip_.fallTime = 0.0f;
    StartOnLedge(9);
    Frame();
    grip_.SetState(8);
    EXPECT_TRUE(grip_.promptRunning);
    grip_.finished = true;
    Frame();
    ASSERT_EQ(grip_.state, 9);
    EXPECT_TRUE(grip_.promptRunning);
    Frame();
    EXPECT_EQ(grip_.state, 11);
    EXPECT_FALSE(grip_.promptRunning);  // 9 -> 11 stops the prompt
    // 9 -> 10 keeps it.
    hero_.SetBehavior(nullptr, -1);
    StartOnLedge(9);
    grip_.finished = false;
    grip_.SetState(8);
    grip_.finished = true;
    Frame();
    ASSERT_EQ(grip_.state, 9);
    grip_.promptSuccess = true;
    Frame();
    EXPECT_EQ(grip_.state, 10);
    EXPECT_TRUE(grip_.promptRunning);
}

// Losing his hold opens "CompGripQTE" in the hero's prompt display; once pumped its gauge takes him to the
// pulling-up state, and at the prompt's full valid level he hangs again and the prompt closes.
TEST_F(HeroGripTest, TheLosingHoldPromptPumpedToItsValidLevelPullsHimBackUp) {
    LedgeScene scene;
    scene.Wall(2.3f);
    grip_.fallTime = 5.0f;
    grip_.useHud = true;
    grip_.compGripQTE.triggeringAction = 3;
    CQTEHud hud;
    hud.owner = &hero_;
    hero_.qteHud = &hud;
    StartOnLedge(9);
    Frame();
    grip_.SetState(8);
    ASSERT_TRUE(hud.IsOpen());
    EXPECT_EQ(hud.inputAction, 15) << "the grip's own button";
    grip_.finished = true;
    hud.Update();
    Frame();
    ASSERT_EQ(grip_.state, 9);
    hud.Update();
    Frame();
    EXPECT_EQ(grip_.state, 9) << "no press yet";
    int frames = 0;
    bool pulledUp = false;
    for (; frames < 90 && grip_.state != 2; ++frames) {
        if (frames % 3 == 0) hud.prompt.gauge.OnPress();
        hud.Update();
        Frame();
        pulledUp = pulledUp || grip_.state == 10;
    }
    EXPECT_TRUE(pulledUp);
    EXPECT_EQ(grip_.state, 2) << "after " << frames << " frames";
    EXPECT_GE(hud.prompt.gauge.level, 1.0f);
    EXPECT_FALSE(hud.IsOpen()) << "10 -> 2 closes the prompt";
    hero_.qteHud = nullptr;
}

// While he pulls himself up the hanging layer stands still, its pose set from the prompt's gauge; the layer
// runs again at speed 1 once he hangs again or falls back to hanging on, and a new grip begun while it is
// still held frees it.
TEST_F(HeroGripTest, ThePullUpHoldsTheHangingLayerAndEveryWayOutReleasesIt) {
    CAnimPlayer player;
    player.layerCount = 2;
    hero_.animation = &player;
    StartOnLedge(9);
    Frame();
    auto held = [&] { return (player.layers[0].flags & kAnimLayerHold) != 0; };
    struct Case {
        int32_t to;
        const char* what;
    } cases[] = {{2, "pumped to its valid level"}, {9, "the gauge ran dry"}, {11, "falling off"}};
    for (const Case& c : cases) {
        grip_.SetState(9);
        player.SetLayerSpeed(1.0f, 0);
        grip_.SetState(10);
        EXPECT_TRUE(held()) << c.what;
        EXPECT_EQ(player.states[0].speed, 0.0f) << c.what;
        EXPECT_FALSE(player.layers[1].flags & kAnimLayerHold) << "only the hanging layer";
        grip_.SetState(c.to);
        EXPECT_FALSE(held()) << c.what;
        EXPECT_EQ(player.states[0].speed, 1.0f) << c.what;
    }
    // A hold left over (a pull-up the behaviour was left in) is let go by the next arrival.
    player.HoldLayer(0);
    grip_.SetState(0);
    EXPECT_FALSE(held());
    EXPECT_EQ(player.states[0].speed, 1.0f);
    hero_.animation = &driver_;
}

TEST_F(HeroGripTest, GripFadesContinueFromTheirWeightAndEventsMatchInAnyCase) {
    CFadeState& left = grip_.handFades[0];
    CMsgEntCustom begin("IK_grip_hand_left_begin", -1, 0), end("IK_grip_hand_left_end", -1, 0);
    EXPECT_EQ(grip_.OnMsgCustom(nullptr, begin), 0);
    left.Update(0.04f, nullptr);
    EXPECT_NEAR(left.GetLevel(), 0.4f, 1e-5f);
    grip_.OnMsgCustom(nullptr, end);
    EXPECT_NEAR(left.GetLevel(), 0.4f, 1e-5f);  // fades out from 0.4 over 0.04 s
    left.Update(0.03f, nullptr);
    EXPECT_NEAR(left.GetLevel(), 0.1f, 1e-4f);
    // A begin during the fade-out goes on upward from the current weight.
    grip_.OnMsgCustom(nullptr, begin);
    EXPECT_NEAR(left.GetLevel(), 0.1f, 1e-4f);
    left.Update(0.02f, nullptr);
    EXPECT_NEAR(left.GetLevel(), 0.3f, 1e-4f);
    left.Update(0.01f, nullptr);
    left.Update(0.1f, nullptr);
    EXPECT_FLOAT_EQ(left.GetLevel(), 1.0f);
    CMsgEntCustom pelvis("ik_GRIP_pelvis_BEGIN", -1, 0);
    grip_.OnMsgCustom(nullptr, pelvis);
    grip_.pelvisFade.Update(0.05f, nullptr);
    EXPECT_NEAR(grip_.PelvisWeight(), 0.5f, 1e-4f);
}

TEST_F(HeroGripTest, APelvisShiftOnlyRaisesTheBodyForATargetAboveOutOfReach) {
    grip_.pelvisFade.StartIn(0.1f);
    grip_.pelvisFade.Update(0.2f, nullptr);
    grip_.handFades[0].StartIn(0.1f);
    grip_.handFades[0].Update(0.2f, nullptr);
    CIKLimb limb;
    limb.side = 0;
    // The limb's chain is not loaded: its origin is at the model origin and its reach is 0, so any target
    // is out of reach; the vertical part of the offset is what the pelvis must move.
    const struct {
        Vec4 target;
        float lift;
    } cases[] = {{{0, 0.7f, 0, 0}, 0.7f}, {{0, -0.7f, 0, 0}, 0.0f}};
    for (const auto& c : cases) {
        limb.targetPosition = c.target;
        grip_.pelvisListener.RecordLimb(limb, kMat44Identity);
        oxAnmTransform pelvis;
        grip_.pelvisListener.ApplyToRoot(pelvis, kMat44Identity);
        EXPECT_NEAR(pelvis.translation.y, c.lift, 1e-4f) << c.target.y;
        EXPECT_FLOAT_EQ(grip_.pelvisOffset, 0.0f);
    }
}

// A straight ledge path along the top edge of a wide wall (x from -2 to 2 at y 2.3, z 0.5), or a short one.
struct LedgePath {
    explicit LedgePath(float half) {
        times[1] = 1.0f;
        dists[1] = 2.0f * half;
        const float p[8] = {-half, 2.3f, 0.5f, 1, half, 2.3f, 0.5f, 1};
        std::copy(p, p + 8, points);
        path.positionTimes = {2, 2, reinterpret_cast<uint8_t*>(times)};
        path.positionDistances = {2, 2, reinterpret_cast<uint8_t*>(dists)};
        path.positions = {2, 2, reinterpret_cast<uint8_t*>(points)};
        path.totalDuration = 1.0f;
        path.totalLength = 2.0f * half;
    }
    ~LedgePath() {
        path.positionTimes = {};
        path.positionDistances = {};
        path.positions = {};
    }
    float times[2] = {0, 0};
    float dists[2] = {0, 0};
    float points[8] = {};
    CAnimPath path;
};

TEST_F(HeroGripTest, AForcedGripHangsAtThePathsNearestPointKeptFromItsEnds) {
    LedgeScene scene;
    scene.Box({-4, 0, 0.5f, 1}, {4, 2.3f, 1.0f, 1});
    CCharacterPhysController controller;
    hero_.body = &controller;
    TIdSlot<CBehavior> slot;
    slot.object = &grip_;
    hero_.instanciatedBehaviors = {&slot, 1};
    // A path shorter than 0.8 starts nothing.
    LedgePath shortPath(0.35f);
    PlaceHero({0, 0.1f, 0.1f, 1});
    InstallForcedGrip();
    hero_.ForceGrip(&shortPath.path);
    EXPECT_EQ(hero_.runningBehavior, nullptr);
    // Near the path's end the point stays 0.4 from it: x = 2 - 0.4.
    LedgePath path(2.0f);
    PlaceHero({1.9f, 0.1f, 0.1f, 1});
    hero_.ForceGrip(&path.path);
    ASSERT_EQ(hero_.runningBehavior, &grip_);
    EXPECT_TRUE(Logged("Hero: forced grip at (1.60, "));
    EXPECT_TRUE(Logged(") started"));
    EXPECT_EQ(grip_.state, 2);
    EXPECT_TRUE(Logged("Hero grip: state 2 (animation 1204)"));
    EXPECT_NEAR(grip_.gripPoint.x, 1.6f, 1e-3f);
    EXPECT_NEAR(grip_.gripPoint.y, 0.1f, 1e-3f);     // the hanging point under the ledge
    EXPECT_NEAR(hero_.forcedFacing.z, 1.0f, 1e-5f);  // turned toward the wall
    // Already hanging: nothing more.
    hero_.ForceGrip(&path.path);
    EXPECT_TRUE(Logged(") kept (no grip started)"));
    hero_.SetBehavior(nullptr, -1);
    hero_.instanciatedBehaviors = {};
    hero_.body = nullptr;
}

// A player that keeps the graph the test gives it, so that the layer's animation id can be read back.
class GraphDriver : public FakeDriver {
  public:
    using FakeDriver::FakeDriver;
    void SetGraphRecord(const void*) override {}
};

// Hanging binds the arms' IK to the ledge, puts the controller on the hanging movement flags (0x10a8 from the
// walking 0x2b1), keeps layer 0's loops in step and has the follow camera take the gripped configuration (its
// Fov of 30 degrees); the end clears the air-probe bit 0x1000 alone, the loop bit, and the camera blends back
// to its own.
TEST_F(HeroGripTest, HangingTakesTheControllerFlagsLoopSyncAndTheGrippedCameraUntilItEnds) {
    zorva::test::TestArenaBanks arena;
    auto gripImage = zorva::test::ItemTree(
        R"({"name": "CameraConfigWhenGripped", "type": "CamFollowConfig", "children": [
               {"name": "Fov", "type": "FLOAT", "value": 30.0}]})");
    grip_.Load(nullptr, oxXMBNode::InitFromBuffer(gripImage.data(), gripImage.size()));
    grip_.Init();
    grip_.owner = &hero_;  // loading forgot it
    auto cameraImage = zorva::test::ItemTree(R"({"name": "CamPriority", "type": "FLOAT", "value": 40})");
    CGameCamera camera;
    camera.classDesc = &CGameCamera::s_ClassDesc;
    camera.name = "Game";
    camera.Load(nullptr, oxXMBNode::InitFromBuffer(cameraImage.data(), cameraImage.size()));
    camera.record.fov = 0.9f;
    CCameraGameConfig follow;
    follow.classDesc = &CCameraGameConfig::s_ClassDesc;
    follow.owner = &camera;
    camera.runningBehavior = &follow;
    for (CCamFollowVelocityConfig& c : follow.configs) {
        c.Read(oxXMBNode());
        c.PostLoad();
    }
    follow.Restart();
    ASSERT_EQ(GameCamera(), &camera);
    CCharacterPhysController controller;
    ASSERT_EQ(controller.movementFlags, 0x2b1u);
    hero_.body = &controller;
    CAnimPlayer player;
    hero_.animation = &player;
    CLimbRig rig;
    const uint32_t bones[4] = {1, 2, 3, 4};
    for (int32_t id : {0, 1, 2})
        rig.AddLimb(bones, 0)->limbId = id;
    hero_.limbRig = &rig;

    StartOnLedge();
    for (int32_t id : {0, 1})
        EXPECT_EQ(rig.FindLimb(id)->callback, &grip_.handCallback) << "arm " << id << " follows the ledge";
    EXPECT_EQ(rig.FindLimb(2)->callback, nullptr);
    EXPECT_EQ(controller.movementFlags, 0x10a8u);
    EXPECT_TRUE(player.flags & kAnimPlayerLoopSync);
    EXPECT_NEAR(follow.blendTo[CCamFollowVelocityConfig::kFov], 30.0f * kDeg, 1e-5f);

    hero_.SetBehavior(nullptr, -1);
    EXPECT_EQ(rig.FindLimb(0)->callback, nullptr);
    EXPECT_EQ(controller.movementFlags, 0xa8u);
    EXPECT_FALSE(player.flags & kAnimPlayerLoopSync);
    // The camera's own configuration, whose Fov is the camera record's.
    const float own = follow.SelectedConfig()[CCamFollowVelocityConfig::kFov];
    EXPECT_EQ(follow.blendTo[CCamFollowVelocityConfig::kFov], own < 0.0f ? 0.9f : own);
    EXPECT_NE(follow.blendTo[CCamFollowVelocityConfig::kFov], 30.0f * kDeg);
    hero_.body = nullptr;
    hero_.animation = &driver_;
    hero_.limbRig = nullptr;
    camera.runningBehavior = nullptr;
    camera.ClearRuntime();
}

// The hero's own character controller: a capsule from his feet to 1.8 m above them, out of the world.
class ControllerGripTest : public HeroGripTest {
  protected:
    ControllerGripTest() : graphDriver_(calls_) {
        contacts_.Create(64, sizeof(CCharacterContactNode));
        carriers_.Create(8, sizeof(CCharacterAttachNode));
        SetCharacterNodePools(&contacts_, &carriers_);
        graphDriver_.graph = &graph_;
        hero_.animation = &graphDriver_;
    }
    ~ControllerGripTest() override {
        hero_.SetBehavior(nullptr, -1);
        hero_.body = nullptr;
        if (created_) controller_.Detach();
        SetCharacterNodePools(nullptr, nullptr);
        contacts_.Destroy();
        carriers_.Destroy();
    }
    void MakeController(const Vec4& at) {
        kit::Shape* capsule = kit::CreateCapsule({0, 0.3f, 0, 0}, {0, 1.5f, 0, 0}, 0.3f);
        kit::Phantom* phantom =
            kit::Phantom::CreateShape(capsule, kit::Transform::Translation(at.x, at.y, at.z), 5);
        capsule->RemoveReference();
        phantom->SetProperty(kPhysPropertyController, 0);
        CCharacterCreateInfo info;
        info.transform = Mat44SetTranslation(at);
        ASSERT_TRUE(controller_.CreateFromDescriptor(phantom, info));
        phantom->RemoveReference();
        created_ = true;
        hero_.body = &controller_;
    }

    const int graph_ = 1;
    GraphDriver graphDriver_;
    CFixedPool contacts_, carriers_;
    CCharacterPhysController controller_;
    bool created_ = false;
};

// Moving the hero asks the world first (his body's shape at the place): into the wall he stays where he
// is; into free space he and his body go.
TEST_F(ControllerGripTest, TheHeroIsMovedOnlyWhereHisBodyFits) {
    LedgeScene scene;
    scene.Wall(2.0f, 0.5f);
    const Vec4 start = {0, 0.1f, -1.5f, 1};
    PlaceHero(start);
    MakeController(start);
    EXPECT_FALSE(hero_.TryMoveTo(Mat44SetTranslation({0, 0.1f, 0.75f, 1})));
    EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].z, -1.5f);
    EXPECT_FALSE(hero_.TryMoveTo(Mat44SetTranslation({0, 0.1f, 0.3f, 1})));  // his radius reaches the face
    EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].z, -1.5f);
    ASSERT_TRUE(hero_.TryMoveTo(Mat44SetTranslation({1, 0.1f, -0.5f, 1})));
    EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].x, 1.0f);
    EXPECT_FLOAT_EQ(hero_.worldMatrix.r[3].z, -0.5f);
    Mat44 body;
    controller_.GetTransform(body);
    EXPECT_NEAR(body.r[3].x, 1.0f, 1e-4f);
    EXPECT_NEAR(body.r[3].z, -0.5f, 1e-4f);
}

TEST_F(ControllerGripTest, TheArrivalCarriesTheBodyOntoTheLedgeOnCollisionLayerOne) {
    LedgeScene scene;
    scene.Wall(2.3f, 0.5f, 1, 1.8f);  // an overhang: the free-hanging arrival facing the wall, 1203
    const Vec4 start = {0, 0.1f, -0.4f, 1};
    PlaceHero(start);
    MakeController(start);
    const uint32_t layer = controller_.GetCollisionLayer();
    ASSERT_NE(layer, 1u);
    grip_.gripPoint = {0, 2.3f, 0.5f, 1};
    grip_.gripNormal = {0, 0, -1, 0};
    ASSERT_TRUE(hero_.SetBehavior(&grip_, -1));
    EXPECT_TRUE(Logged("Hero grip: state 0 (animation 1203)"));
    EXPECT_EQ(controller_.GetCollisionLayer(), 1u);
    // The arrival's transition moves the body toward the ledge frame over 0.2 s.
    controller_.SetLinearVelocity(kVec4Zero);
    grip_.Update();
    EXPECT_NEAR(controller_.requestedVelocity.y, (2.3f - 0.1f) / 0.2f, 1e-3f);
    EXPECT_NEAR(controller_.requestedVelocity.z, (0.5f + 0.4f) / 0.2f, 1e-3f);
    // Leaving the arrival gives the layer back.
    grip_.SetState(2);
    EXPECT_EQ(controller_.GetCollisionLayer(), layer);
}

// A jump's arrival: its clip sets the body's velocities each frame (the linear one only: the body stops
// turning; a clip without root motion, as the demo hero's, sets both to nothing) and the transition onto
// the hanging frame adds its own, so the velocity never builds up over the frames, and once the
// transition has ended nothing is left to slide or spin the hero on.
TEST_F(ControllerGripTest, AJumpsArrivalNeitherBuildsUpNorKeepsTheTransitionsVelocity) {
    LedgeScene scene;
    scene.Wall(2.5f);
    for (const bool rootMotion : {true, false}) {
        SCOPED_TRACE(rootMotion ? "a clip with root motion (still)" : "a clip without root motion");
        const Vec4 start = {0, 0, 0.1f, 1};
        const float yaw = 0.25f;  // he jumped a little to the right of the wall's normal
        PlaceHero(start, {std::sin(yaw), 0, std::cos(yaw), 0});
        if (!created_) MakeController(start);
        controller_.SetTransform(hero_.worldMatrix);
        graphDriver_.rootMotionValid = rootMotion;
        grip_.gripPoint = {0.3f, 2.5f, 0.5f, 1};
        grip_.gripNormal = {0, 0, -1, 0};
        const int32_t args[5] = {11, -1, -1, -1, -1};
        ASSERT_TRUE(hero_.SetBehaviorWithArgs(&grip_, args));
        ASSERT_EQ(grip_.state, 1);
        ASSERT_EQ(grip_.GetLayerRequestedAnimId(), 1206);
        // What the jump left on the body goes at the arrival's first frame.
        controller_.SetLinearVelocity({0, 3, 1, 0});
        controller_.SetAngularVelocity({0, 2, 0, 0});
        const float dt = GameFrameTime();
        ASSERT_GT(dt, 0.0f);
        const int frames = static_cast<int>(std::ceil(0.2f / dt));
        for (int i = 0; i < frames; ++i) {
            grip_.Update();
            SCOPED_TRACE(i);
            // Each frame the transition's own share alone: 0.3 m along x and back to the normal in 0.2 s.
            const float share = std::min(dt, 0.2f - i * dt) / 0.2f / dt;
            EXPECT_NEAR(controller_.requestedVelocity.x, 0.3f * share, 1e-3f);
            EXPECT_NEAR(controller_.requestedVelocity.y, 0.0f, 1e-3f);
            EXPECT_NEAR(controller_.requestedAngularVelocity.y, -yaw * share, 1e-3f);
        }
        ASSERT_FALSE(grip_.transition.IsRunning());
        grip_.Update();
        EXPECT_NEAR(std::hypot(controller_.requestedVelocity.x, controller_.requestedVelocity.y,
                               controller_.requestedVelocity.z),
                    0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(controller_.requestedAngularVelocity.y), 0.0f, 1e-5f);
        hero_.SetBehavior(nullptr, -1);
    }
}

TEST_F(ControllerGripTest, AGripOnAMovingBodyKeepsLayerOneForItsTimeAndHangingPullsOntoThePoint) {
    LedgeScene scene;
    scene.Wall(2.3f);
    const Vec4 below = {0, 0.0f, 0.1f, 1};  // 0.1 under the hanging point
    PlaceHero(below);
    MakeController(below);
    const uint32_t layer = controller_.GetCollisionLayer();
    grip_.gripPoint = {0, 2.3f, 0.5f, 1};
    grip_.gripNormal = {0, 0, -1, 0};
    grip_.controllerOverrideTime = 0.5f;
    const int32_t args[5] = {9, -1, -1, -1, -1};
    ASSERT_TRUE(hero_.SetBehaviorWithArgs(&grip_, args));
    EXPECT_EQ(controller_.GetCollisionLayer(), 1u);
    Frame();
    // The first frame adds the arrival's move (0.1 up in 0.2 s) to the pull onto the point.
    EXPECT_NEAR(controller_.requestedVelocity.y, 0.5f + 0.5f, 1e-3f);
    Frame();
    // Then the pull alone: at most 0.5 m/s up toward the hanging point.
    EXPECT_NEAR(controller_.requestedVelocity.y, 0.5f, 1e-3f);
    EXPECT_EQ(grip_.state, 2);
    for (int i = 0; i < 15; ++i)
        Frame();  // 0.57 s
    EXPECT_EQ(controller_.GetCollisionLayer(), layer);
    EXPECT_FLOAT_EQ(grip_.controllerOverrideTime, 0.0f);
}

}  // namespace
}  // namespace hero_grip_test
