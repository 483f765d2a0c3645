#include "game/camera/game/game_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "game/camera/level/target_path_camera.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/options.h"
#include "game/physics/character/character_controller.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

using C = CCamFollowVelocityConfig;
constexpr float kDeg = 0.0174533f;

// An actor class: the follow camera reads the velocity state of actors only.
CEntityClassDesc MakeActorClass() {
    CEntityClassDesc desc;
    desc.code = MakeClassCode("TACT");
    desc.kindMask = kEntityKindActor;
    return desc;
}
CEntityClassDesc g_ActorClass = MakeActorClass();

// The follow behaviour with the followed entity's velocity set by the test.
class TestFollow : public CCameraGameConfig {
  public:
    Vec4 TargetVelocity() const override { return velocity; }
    bool LookBackPressed() const override { return lookBack; }
    bool ReadLookAxes(float& x, float& y) const override {
        x = stickX;
        y = stickY;
        return true;
    }
    bool LookOnMouse() const override { return false; }
    bool lookBack = false;
    float stickX = 0.0f, stickY = 0.0f;
    // The casts answer from the script in order (free once it runs out) and are recorded.
    CCast CastSphere(const Vec4& from, const Vec4& to) const override {
        casts.push_back({from, to});
        if (answers.empty()) return {};
        const CCast answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    Vec4 velocity = {0, 0, 0, 0};
    mutable std::vector<CCast> answers;
    mutable std::vector<std::pair<Vec4, Vec4>> casts;
};

class GameCameraTest : public CameraTest {
  protected:
    GameCameraTest() {
        g_GameConfig.Camera.ConfigCamGameUsed = 0;
        camera.classDesc = &CGameCamera::s_ClassDesc;
        camera.name = "Game";
        camera.alwaysValid = 1;
        camera.disableOutOfWorld = 1;
        camera.RuntimeReset();
        camera.record.fov = 0.9f;
        actor.classDesc = &g_ActorClass;
        actor.disableOutOfWorld = 1;
        camera.target.Assign(&actor);
        follow.classDesc = &CCameraGameConfig::s_ClassDesc;
        follow.owner = &camera;
        follow.frameTimeOverride = 0.05f;
        camera.runningBehavior = &follow;
        // The three as read from records without keys: the readers' defaults, follow flags 0.
        for (CCamFollowVelocityConfig& c : follow.configs) {
            c.Read(oxXMBNode());
            c.PostLoad();
        }
        follow.Restart();
    }
    ~GameCameraTest() override {
        camera.runningBehavior = nullptr;
        g_GameConfig.Camera.ConfigCamGameUsed = 0;
    }
    void Face(float heading) {
        const Vec4 at = actor.worldMatrix.r[3];
        actor.worldMatrix = Mat44RotationY(heading);
        actor.worldMatrix.r[3] = at;
    }
    // Frames of the follow update, the actor moving at the speed along its front.
    void Run(int frames, float speed) {
        for (int i = 0; i < frames; ++i) {
            follow.velocity = Vec4Scale(actor.worldMatrix.r[2], speed);
            follow.Update();
        }
    }
    float EyeDistance() const {
        return Vec4LengthXYZW(Vec4Sub(
            camera.worldMatrix.r[3],
            Vec4{actor.worldMatrix.r[3].x, actor.worldMatrix.r[3].y, actor.worldMatrix.r[3].z, 1.0f}));
    }
    float EyeElevation() const {
        const Vec4 d = Vec4Sub(camera.worldMatrix.r[3], actor.worldMatrix.r[3]);
        return std::asin(d.y / Vec4LengthXYZW(Vec4{d.x, d.y, d.z, 0}));
    }
    CGameCamera camera;
    CEntity actor;
    TestFollow follow;
};

TEST_F(GameCameraTest, TheConfigurationIsChosenByConfigCamGameUsed) {
    follow.configs[0][C::kBackDistance] = 10.0f;
    follow.configs[1][C::kBackDistance] = 11.0f;
    follow.configs[2][C::kBackDistance] = 12.0f;
    const struct {
        int32_t used;
        float expected;
    } cases[] = {{0, 10.0f}, {1, 11.0f}, {2, 12.0f}, {3, 10.0f}, {-1, 10.0f}};
    for (const auto& c : cases) {
        g_GameConfig.Camera.ConfigCamGameUsed = c.used;
        follow.Restart();
        EXPECT_EQ(follow.current[C::kBackDistance], c.expected) << c.used;
        EXPECT_EQ(follow.distance, c.expected) << c.used;
    }
}

TEST_F(GameCameraTest, ConfigurationsReadWithDefaultsAndConvertAfterLoading) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "ThresholdVelocityFromAtRestToLow", "type": "FLOAT", "value": 3},
        {"name": "ThresholdVelocityFromLowToHigh", "type": "FLOAT", "value": 2},
        {"name": "BackAngleUpDownAtRest", "type": "FLOAT", "value": 30},
        {"name": "BackDistToTargetHighVelocity", "type": "FLOAT", "value": 6})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    CCamFollowVelocityConfig read;
    EXPECT_EQ(read.Flags(), 1u) << "built with the Front values on";
    EXPECT_EQ(read[C::kBackDistance + C::kHigh], 1.0f) << "the constructor's high-velocity distance";
    read.Read(node);
    EXPECT_EQ(read.Flags(), 0u) << "a missing flags key reads 0";
    read.PostLoad();
    EXPECT_EQ(read[C::kThresholdRestToLow], 2.0f);
    EXPECT_EQ(read[C::kThresholdLowToHigh], 2.0f);
    EXPECT_NEAR(read[C::kBackAngle], 30.0f * kDeg, 1e-6f);
    EXPECT_NEAR(read[C::kFrontAngle + C::kLow], 17.5f * kDeg, 1e-6f);
    EXPECT_NEAR(read[C::kRotationVelocity], 3.1415927f, 1e-5f);
    EXPECT_EQ(read[C::kBackDistance + C::kHigh], 6.0f);
    EXPECT_EQ(read[C::kDistanceVelocity], 2.5f) << "not an angle";
    EXPECT_LT(read[C::kFov], 0.0f) << "the Fov marker stays negative";
    // A Fov of -1 takes the camera record's in all three regimes.
    for (int32_t r = 0; r < 3; ++r)
        EXPECT_EQ(follow.current[C::kFov + r], 0.9f) << r;
}

// A blend runs over the leaving configuration's "DelayTransitionOut" when set, else the new one's
// "DelayTransitionIn"; halfway every tuning word is the mean and the flags are already the new ones.
TEST_F(GameCameraTest, ConfigurationsBlendOverTheirDelays) {
    CCamFollowVelocityConfig other;
    other.PostLoad();
    other[C::kBackDistance] = 9.0f;
    other[C::kDelayIn] = 2.0f;
    other.flags = 0x10;
    follow.ApplyFollowConfig(&other, -1.0f);
    EXPECT_EQ(follow.blendDuration, 2.0f) << "the new record's delay in";
    for (int i = 0; i < 20; ++i)
        follow.StepConfigBlend(false);
    EXPECT_NEAR(follow.BlendRatio(), 0.5f, 1e-5f);
    EXPECT_NEAR(follow.current[C::kBackDistance], 5.0f, 1e-5f);
    EXPECT_EQ(follow.current.Flags(), 0x10u);
    for (int i = 0; i < 21; ++i)
        follow.StepConfigBlend(false);
    EXPECT_EQ(follow.blendRemaining, -1.0f);
    EXPECT_EQ(follow.current[C::kBackDistance], 9.0f);

    // Leaving a record whose delay out is 0.25: 0.25 s whatever the next one's delay in.
    follow.current[C::kDelayOut] = 0.25f;
    follow.ApplyFollowConfig(nullptr, -1.0f);
    EXPECT_EQ(follow.blendDuration, 0.25f);
    EXPECT_EQ(follow.blendTo[C::kBackDistance], 1.0f) << "null: back to the selected configuration";
    EXPECT_EQ(follow.blendTo[C::kBackDistance + C::kHigh], 2.0f);

    // A zero blend switches at the next update and resets the follow state; meanwhile it counts as done.
    follow.current[C::kDelayOut] = -1.0f;
    follow.distance = 7.0f;
    follow.ApplyFollowConfig(&other, 0.0f);
    EXPECT_EQ(follow.BlendRatio(), 1.0f);
    follow.StepConfigBlend(false);
    EXPECT_EQ(follow.current[C::kBackDistance], 9.0f);
    EXPECT_EQ(follow.distance, 9.0f) << "the follow state restarts from the new record";
    EXPECT_EQ(follow.blendRemaining, -1.0f);
}

TEST_F(GameCameraTest, AReducedRecordExpandsAgainstTheSelectedConfiguration) {
    CCamFollowConfig reduced;
    reduced.words[CCamFollowConfig::kDistToTarget] = 4.0f;
    reduced.words[CCamFollowConfig::kAngleUpDown] = 20.0f;
    reduced.PostLoad();
    follow.configs[0][C::kBackDurationLowToHigh] = 0.75f;
    follow.ApplyReducedFollowConfig(&reduced);
    const CCamFollowVelocityConfig& to = follow.blendTo;
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(to[C::kBackDistance + r], 4.0f);
        EXPECT_EQ(to[C::kFrontDistance + r], 4.0f);
        EXPECT_NEAR(to[C::kBackAngle + r], 20.0f * kDeg, 1e-6f);
        EXPECT_NEAR(to[C::kFrontAngle + r], 20.0f * kDeg, 1e-6f);
    }
    EXPECT_EQ(to[C::kBackDurationLowToHigh], 0.75f) << "durations from the selected configuration";
    EXPECT_EQ(to[C::kLookBackTargetOffset], 0.0f);
}

TEST_F(GameCameraTest, CommandsFollowTheLookMode) {
    follow.HandleCommand(3, 0.0f);
    EXPECT_EQ(follow.lookMode, CCameraGameConfig::kRotationHeld);
    follow.HandleCommand(1, 2.0f);
    EXPECT_EQ(follow.lookMode, CCameraGameConfig::kRotationHeld) << "no swing while the rotation is held";
    EXPECT_EQ(follow.lastCommand, 1);
    follow.HandleCommand(4, 0.0f);
    follow.HandleCommand(2, 0.0f);
    EXPECT_EQ(follow.lookMode, CCameraGameConfig::kFollow);
    follow.HandleCommand(1, 2.0f);
    EXPECT_EQ(follow.lookMode, CCameraGameConfig::kSwing);
    EXPECT_EQ(follow.swingDuration, 2.0f);
    EXPECT_EQ(follow.swingDirection.z, -1.0f * std::cos(follow.elevation))
        << "toward the front of the target";
    follow.HandleCommand(13, 0.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kLookAtOnly);
    follow.HandleCommand(99, 0.0f);
    EXPECT_EQ(follow.lastCommand, 99);
}

// Look-at only holds for a followed actor only while he is the hero in a state flagged 0x04; the camera
// stays where it is and turns to him.
TEST_F(GameCameraTest, LookAtOnlyHoldsWhileTheFollowedHeroIsInALookAtState) {
    class LookAtHero : public CCameraHero {
      public:
        bool IsHero(const CEntity* entity) const override { return entity == hero; }
        bool RunningStateHas(uint64_t flag) const override { return (flags & flag) != 0; }
        const CEntity* hero = nullptr;
        uint64_t flags = 0;
    } hero;
    SetCameraHero(&hero);
    const struct {
        bool isHero;
        uint64_t flags;
        bool holds;
    } cases[] = {{true, 0x04, true}, {true, 0x01, false}, {true, 0, false}, {false, 0x04, false}};
    for (const auto& c : cases) {
        hero.hero = c.isHero ? &actor : nullptr;
        hero.flags = c.flags;
        follow.Activate(nullptr, false, 0.0f);
        camera.worldMatrix = kMat44Identity;
        camera.worldMatrix.r[3] = {3, 1, 0, 1};
        follow.HandleCommand(13, 0.0f);
        Run(1, 0.0f);
        if (c.holds) {
            EXPECT_EQ(follow.state, CCameraGameConfig::kLookAtOnly) << c.flags;
            EXPECT_EQ(camera.worldMatrix.r[3].x, 3.0f) << "the camera keeps its place";
            // Its front points from (3, 1, 0) toward the actor's point at the origin's height.
            EXPECT_LT(camera.worldMatrix.r[2].x * 3.0f + camera.worldMatrix.r[2].z * 0.0f, 0.0f);
        } else {
            EXPECT_NE(follow.state, CCameraGameConfig::kLookAtOnly) << c.isHero << " " << c.flags;
        }
    }
    SetCameraHero(nullptr);
}

// With the defaults, a still actor is framed from 1.0 unit at 10 degrees; going from the low to the high
// regime takes the camera out to 2.0 in the 0.5 s after the high state is entered.
TEST_F(GameCameraTest, TheDistanceFollowsTheSpeedRegime) {
    follow.Activate(nullptr, false, 0.0f);
    Run(20, 0.0f);
    EXPECT_NEAR(EyeDistance(), 1.0f, 1e-4f);
    EXPECT_NEAR(EyeElevation(), 10.0f * kDeg, 1e-3f);
    Run(40, 1.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kLowVelocity);
    EXPECT_NEAR(follow.distance, 1.0f, 1e-4f);
    // Entering the high state takes the debounce (the candidate seen for 0.1 s), then the regime runs for
    // 0.5 s from that frame on.
    Run(2, 3.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kLowVelocity);
    Run(1, 3.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kHighVelocity);
    Run(4, 3.0f);
    EXPECT_NEAR(follow.distance, 1.5f, 1e-3f);
    Run(5, 3.0f);
    EXPECT_NEAR(follow.distance, 2.0f, 1e-3f);
    EXPECT_NEAR(EyeDistance(), 2.0f, 1e-3f);
    // From rest it takes 1.0 s: 0.5 s back to the low regime, 0.5 s on to the high one.
    Run(60, 0.0f);
    EXPECT_NEAR(follow.regimeTimer, -0.5f, 1e-5f);
    Run(3, 3.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kHighVelocity);
    Run(9, 3.0f);
    EXPECT_NEAR(follow.regimeTimer, 0.0f, 1e-4f);
    EXPECT_NEAR(follow.distance, 1.0f, 1e-3f);
    Run(10, 3.0f);
    EXPECT_NEAR(follow.distance, 2.0f, 1e-3f);
}

// An actor walking at the camera (more than 135 degrees from the follow direction) with the Front values
// on is framed by them, and the camera stops turning.
TEST_F(GameCameraTest, WalkingAtTheCameraTakesTheFrontValues) {
    const struct {
        float speed, distance, degrees;
    } cases[] = {{0.0f, 2.0f, 20.0f}, {1.0f, 3.0f, 17.5f}, {3.0f, 5.0f, 15.0f}};
    follow.configs[0].flags = kFollowFrontValues;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        Face(0.0f);
        follow.Restart();
        follow.Activate(nullptr, false, 0.0f);
        const Vec4 before = follow.referenceDirection;
        Face(3.1415927f);
        Run(80, c.speed);
        EXPECT_NEAR(follow.distance, c.distance, 1e-3f);
        EXPECT_NEAR(follow.elevation, c.degrees * kDeg, 1e-4f);
        EXPECT_NEAR(std::atan2(follow.referenceDirection.x, follow.referenceDirection.z),
                    std::atan2(before.x, before.z), 1e-5f)
            << "not turning";
    }
}

// An actor whose running behaviour is in a state flagged as still (flag 0x01) is at rest for the camera
// whatever its speed, and a camera taking over with the Front values on is framed along the actor's own
// facing rather than the previous camera's.
const CBehaviorStateRecord kStillStates[] = {{0, 0x00}, {0, 0x01}};
CBehaviorClassDesc MakeStillClass() {
    CBehaviorClassDesc desc;
    desc.code = MakeClassCode("TSTL");
    desc.stateCount = 2;
    desc.stateTable = kStillStates;
    return desc;
}
CBehaviorClassDesc g_StillClass = MakeStillClass();

TEST_F(GameCameraTest, AnActorInAStillStateIsAtRestAndFramedAlongItsFacing) {
    CBehavior walk;
    walk.classDesc = &g_StillClass;
    walk.state = 0;
    actor.runningBehavior = &walk;
    follow.Activate(nullptr, false, 0.0f);
    Run(10, 3.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kHighVelocity) << "moving, not still";
    walk.state = 1;
    Run(3, 3.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kAtRest) << "still at 3 units/s";

    // The entry frame with the Front values: the previous camera looks along +X, the actor faces +Z.
    follow.configs[0].flags = kFollowFrontValues;
    follow.Restart();
    CCamera previous;
    previous.worldMatrix = Mat44RotationY(1.5707963f);
    Mat44 frame;
    for (const int32_t stateOfWalk : {0, 1}) {
        walk.state = stateOfWalk;
        follow.ComputeEntryFrame(&previous, frame);
        const float heading = std::atan2(frame.r[2].x, frame.r[2].z);
        EXPECT_NEAR(heading, stateOfWalk == 1 ? 0.0f : 1.5707963f, 1e-4f) << "state " << stateOfWalk;
    }
    actor.runningBehavior = nullptr;
}

// Without the Front values a sudden 90-degree turn is taken up to AngleMaxBetweenTarget (45 degrees) in
// one frame.
TEST_F(GameCameraTest, ASuddenTurnLeavesTheDirectionAtTheLagLimit) {
    follow.Activate(nullptr, false, 0.0f);
    Face(1.5707963f);
    Run(1, 0.0f);
    const Vec4 d = follow.referenceDirection;
    const float angle = std::atan2(d.x, d.z);
    EXPECT_NEAR(angle, 45.0f * kDeg, 1e-3f);
}

// A follow view pitched down by its elevation stays level while the actor it follows walks a circle: each
// frame's view is built with the world up, not with the up row of the last (pitched) view, which would turn
// a little off the vertical at every yaw and add up to a roll.
TEST_F(GameCameraTest, TheFollowViewStaysLevelWhileTheActorTurns) {
    follow.Activate(nullptr, false, 0.0f);
    float worst = 0.0f;
    for (int i = 0; i < 200; ++i) {
        Face(0.1f * static_cast<float>(i));
        actor.worldMatrix.r[3] = Vec4Add(actor.worldMatrix.r[3], Vec4Scale(actor.worldMatrix.r[2], 0.1f));
        follow.velocity = Vec4Scale(actor.worldMatrix.r[2], 2.0f);
        camera.Evaluate();
        worst = std::max(worst, std::fabs(camera.worldMatrix.r[0].y));
        ASSERT_GT(camera.worldMatrix.r[1].y, 0.9f) << "frame " << i;
    }
    EXPECT_LT(worst, std::sin(0.5f * kDeg));
    // The follow still looks down at its elevation.
    EXPECT_NEAR(camera.worldMatrix.r[2].y, -std::sin(10.0f * kDeg), 0.02f);
}

TEST_F(GameCameraTest, CommandElevenWithZeroSnapsBehindAndCuts) {
    follow.Activate(nullptr, false, 0.0f);
    follow.referenceDirection = {1, 0, 0, 0};
    follow.HandleCommand(11, 0.0f);
    camera.runtimeFlags &= ~kCameraCut;
    Run(1, 0.0f);
    EXPECT_TRUE(camera.runtimeFlags & kCameraCut);
    EXPECT_NEAR(follow.referenceDirection.z, std::cos(follow.elevation), 1e-4f);
    EXPECT_EQ(follow.rotationFactorTarget, 1.0f);
}

// The game camera of the global operations is the last one read; another's clearing leaves it.
TEST_F(GameCameraTest, TheLastGameCameraReadIsTheGameCamera) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "Target", "type": "E", "children": [{"name": "Target", "type": "UINT64", "value": 42},
                                                      {"name": "AdditionnalOffsetUp", "type": "FLOAT", "value": 0.5}]})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    {
        CGameCamera first, second;
        first.Load(nullptr, node);
        EXPECT_EQ(GameCamera(), &first);
        ASSERT_NE(first.targetRecord, nullptr);
        EXPECT_EQ(first.targetRecord->entityId, 42u);
        EXPECT_EQ(first.targetRecord->offsetUp, 0.5f);
        second.Load(nullptr, node);
        EXPECT_EQ(GameCamera(), &second);
        first.ClearRuntime();
        EXPECT_EQ(GameCamera(), &second);

        // Look-at slots: four, the same entity may fill two, one removal empties the first.
        CEntity a, b;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(AddLookAtTarget(&a));
        EXPECT_TRUE(AddLookAtTarget(&b));
        EXPECT_FALSE(AddLookAtTarget(&b)) << "all four in use";
        EXPECT_TRUE(RemoveLookAtTarget(&a));
        EXPECT_EQ(second.lookAtSlots[0].value, nullptr);
        EXPECT_EQ(second.lookAtSlots[1].value, &a);
        EXPECT_TRUE(AddLookAtTarget(&b));
        EXPECT_EQ(second.lookAtSlots[0].value, &b);
        EXPECT_FALSE(RemoveLookAtTarget(&actor));
        // Without a follow behaviour the target still changes.
        EXPECT_TRUE(SetGameCameraTarget(&actor, nullptr, -1.0f));
        EXPECT_EQ(second.GetTargetEntity(), &actor);
        EXPECT_FALSE(CallHeroCameraGameConfig(1, 1.0f));
        second.ClearRuntime();
        EXPECT_EQ(GameCamera(), nullptr);
    }
    EXPECT_FALSE(AddLookAtTarget(&actor));
    EXPECT_EQ(GetEntityVelocity(&actor).x, 0.0f);
    EXPECT_EQ(GetEntityVelocity(nullptr).z, 0.0f);
}

TEST_F(GameCameraTest, SettingTheTargetWithoutConfigurationBlendsBackToTheSelectedOne) {
    std::vector<uint8_t> image = ItemTree(R"({"name": "CamPriority", "type": "FLOAT", "value": 40})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    camera.Load(nullptr, node);
    ASSERT_EQ(GameCamera(), &camera);
    CCamFollowVelocityConfig other;
    other[C::kBackDistance] = 9.0f;
    follow.ApplyFollowConfig(&other, 0.0f);
    follow.StepConfigBlend(false);
    CEntity second;
    EXPECT_TRUE(SetGameCameraTarget(&second, nullptr, 0.5f));
    EXPECT_EQ(camera.GetTargetEntity(), &second);
    EXPECT_EQ(follow.blendDuration, 0.5f);
    EXPECT_EQ(follow.blendTo[C::kBackDistance], 1.0f);
    EXPECT_TRUE(IsGameCameraConfigBlending());
    EXPECT_TRUE(CallHeroCameraGameConfig(14, 0.0f));
    EXPECT_TRUE(follow.followFlags & CCameraGameConfig::kLookDown);
    // The speed queries read the flags of the component's state: 0x02 low, 0x04 high, neither at rest.
    const struct {
        int32_t state;
        bool rest, low, high;
    } states[] = {{0, true, false, false}, {1, false, true, false}, {2, false, false, true},
                  {3, true, false, false}, {4, false, true, false}, {5, false, false, true},
                  {6, true, false, false}};
    for (const auto& c : states) {
        follow.SetState(c.state);
        EXPECT_EQ(IsGameCameraAtRest(), c.rest) << c.state;
        EXPECT_EQ(IsGameCameraAtLowVelocity(), c.low) << c.state;
        EXPECT_EQ(IsGameCameraAtHighVelocity(), c.high) << c.state;
    }
    camera.ClearRuntime();
}

// Walls. Cast A (target point to eye) blocked and cast C (the way without the offsets) blocked too: the eye
// stops at A's contact. A blocked and C free: the eye stays and the offsets' weight fades by the frame time;
// once casts A and B have been free for more than 0.5 s it grows back by the frame time.
TEST_F(GameCameraTest, WallsStopTheEyeOrFadeTheOffsets) {
    using Cast = CCameraGameConfig::CCast;
    const Vec4 p = {0, 1, 0, 1}, e = {0, 1, -4, 1}, offset = {1, 0, 0, 0};
    const Vec4 pw = {0, 1, 0, 1}, ew = {1, 1, -4, 1};
    follow.current[C::kDistWithoutCollision] = 1.0f;
    follow.answers = {Cast{true, 0.5f}, Cast{true, 0.2f}};
    const Vec4 eye = follow.AvoidCollisions(pw, ew, p, e, {0, 0, 0, 0}, offset, false);
    ASSERT_EQ(follow.casts.size(), 2u);
    // Cast A starts 1 unit along the way (DistWithoutColFromTarget); C runs from P to E plus the offset.
    const Vec4 aStart = follow.casts[0].first;
    EXPECT_NEAR(Vec4LengthXYZW(Vec4Sub(aStart, pw)), 1.0f, 1e-5f);
    EXPECT_NEAR(eye.x, aStart.x + (ew.x - aStart.x) * 0.5f, 1e-5f);
    EXPECT_NEAR(eye.z, aStart.z + (ew.z - aStart.z) * 0.5f, 1e-5f);
    EXPECT_NEAR(follow.casts[1].second.x, 1.0f, 1e-6f);
    EXPECT_NEAR(follow.casts[1].first.z, 0.0f, 1e-6f);
    EXPECT_EQ(follow.clearTime, 0.0f);
    EXPECT_NEAR(follow.offsetWeight, 0.95f, 1e-6f);

    follow.casts.clear();
    follow.answers = {Cast{true, 0.5f}, Cast{false, 1.0f}};
    const Vec4 kept = follow.AvoidCollisions(pw, ew, p, e, {0, 0, 0, 0}, offset, false);
    EXPECT_EQ(kept.x, ew.x);
    EXPECT_EQ(kept.z, ew.z);
    EXPECT_NEAR(follow.offsetWeight, 0.90f, 1e-6f);
    // Free from now on (frames of 0.06 s): the weight keeps fading until the way has been clear for more
    // than 0.5 s.
    follow.frameTimeOverride = 0.06f;
    for (int i = 0; i < 8; ++i)
        follow.AvoidCollisions(pw, ew, p, e, {0, 0, 0, 0}, offset, false);
    EXPECT_NEAR(follow.offsetWeight, 0.90f - 8 * 0.06f, 1e-5f) << "clear for 0.48 s";
    follow.AvoidCollisions(pw, ew, p, e, {0, 0, 0, 0}, offset, false);
    EXPECT_NEAR(follow.offsetWeight, 0.90f - 7 * 0.06f, 1e-5f) << "clear for 0.54 s";
    // Weight 0 and A blocked: the eye at the contact without asking cast C.
    follow.offsetWeight = 0.0f;
    follow.casts.clear();
    follow.answers = {Cast{true, 0.25f}};
    const Vec4 stopped = follow.AvoidCollisions(pw, ew, p, e, {0, 0, 0, 0}, offset, true);
    EXPECT_EQ(follow.casts.size(), 1u);
    EXPECT_NEAR(Vec4LengthXYZW(Vec4Sub(follow.casts[0].first, pw)), 0.4f, 1e-5f)
        << "0.4 x while looking back";
    EXPECT_LT(Vec4LengthXYZW(Vec4Sub(stopped, ew)), Vec4LengthXYZW(Vec4Sub(pw, ew)));
}

TEST_F(GameCameraTest, TheBackwardCastGoesOneUnitShortOfTheLength) {
    using Cast = CCameraGameConfig::CCast;
    EXPECT_EQ(follow.CastBackward({0, 0, 0, 1}, {0, 0, -1, 0}, 0.0f), 0.0f);
    EXPECT_EQ(follow.CastBackward({0, 0, 0, 1}, {0, 0, -1, 0}, -1.0f), 0.0f);
    EXPECT_TRUE(follow.casts.empty());
    EXPECT_EQ(follow.CastBackward({0, 0, 0, 1}, {0, 0, -1, 0}, 3.0f), 3.0f) << "free: the whole length";
    ASSERT_EQ(follow.casts.size(), 1u);
    EXPECT_NEAR(follow.casts[0].second.z, -2.0f, 1e-6f);
    follow.answers = {Cast{true, 0.5f}};
    EXPECT_NEAR(follow.CastBackward({0, 0, 0, 1}, {0, 0, -1, 0}, 3.0f), 1.5f, 1e-6f);
}

// Look-back: held for more than 0.1 s on a pad (0.15 s moves the camera in front of the target), more
// than 0.2 s on keyboard and mouse; "CamFollowConfigFlags" 0x08 ignores it.
TEST_F(GameCameraTest, LookingBackPutsTheCameraInFrontAfterTheDevicesDelay) {
    CInputConfig keyboard;
    g_CameraManager.drivingInput = &keyboard;
    const uint32_t savedFlags = g_Options.flags;
    follow.Activate(nullptr, false, 0.0f);
    Run(5, 0.0f);
    ASSERT_LT(camera.worldMatrix.r[3].z, 0.0f) << "behind the actor facing +Z";
    struct Case {
        uint32_t options;
        int frames;
        bool inFront;
    };
    const Case cases[] = {{kOptionFlagPad, 3, true},
                          {kOptionFlagPad, 2, false},
                          {kOptionFlagJoystick, 3, true},
                          {0, 4, false},
                          {0, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.options << " " << c.frames);
        g_Options.flags = c.options;
        follow.lookBack = true;
        Run(c.frames, 0.0f);
        EXPECT_EQ(camera.worldMatrix.r[3].z > 0.0f, c.inFront) << follow.lookBackHeld;
        follow.lookBack = false;
        Run(1, 0.0f);
        EXPECT_LT(camera.worldMatrix.r[3].z, 0.0f) << "released: behind again";
    }
    follow.current.flags |= kFollowNoLookBack;
    follow.lookBack = true;
    Run(10, 0.0f);
    EXPECT_LT(camera.worldMatrix.r[3].z, 0.0f);
    g_Options.flags = savedFlags;
    g_CameraManager.drivingInput = nullptr;
}

// The view turns about the followed entity's up by minus the yaw and about its own side by minus the
// pitch, its position unchanged.
TEST_F(GameCameraTest, RotatingTheViewInPlaceKeepsItsPosition) {
    Mat44 view = kMat44Identity;
    view.r[3] = {1, 2, 3, 1};
    follow.RotateViewInPlace(view, 0.5f, 0.0f);
    EXPECT_NEAR(std::atan2(view.r[2].x, view.r[2].z), -0.5f, 1e-5f);
    EXPECT_EQ(view.r[3].x, 1.0f);
    follow.RotateViewInPlace(view, 0.0f, -0.3f);
    EXPECT_NEAR(std::asin(view.r[2].y), -0.3f, 1e-5f) << "a negative pitch looks down";
    EXPECT_NEAR(Vec4DotXYZ(view.r[0], view.r[1]), 0.0f, 1e-5f);
}

// A point of interest turns the automatic look toward it, within the looking limits (30 degrees by
// default), which marks the turn.
TEST_F(GameCameraTest, APointOfInterestTurnsTheAutomaticLook) {
    CEntity sight;
    sight.disableOutOfWorld = 1;
    sight.worldMatrix.r[3] = {10, 0, 0, 1};  // 90 degrees to the right of a view along +Z
    camera.pointOfInterest.Assign(&sight);
    Mat44 view = kMat44Identity;
    for (int i = 0; i < 20; ++i)
        follow.UpdateAutoLook(0.0f, 0.0f, view);
    EXPECT_NEAR(follow.autoLookOffset[0], 30.0f * kDeg, 1e-5f);
    EXPECT_TRUE(follow.followFlags & CCameraGameConfig::kAutoLookTurned);
    camera.pointOfInterest.Reset();
    follow.followFlags = 0;
    for (int i = 0; i < 40; ++i)
        follow.UpdateAutoLook(0.0f, 0.0f, view);
    EXPECT_EQ(follow.autoLookOffset[0], 0.0f) << "back to the follow direction";
}

// The followed entity, a look-at target and the point of interest all go with their bank while the camera
// follows: the camera then has no target and keeps its last frame, reading none of them again.
TEST_F(GameCameraTest, AnEntityGoneWithItsBankIsNoLongerFollowed) {
    CResourceBank bank;
    auto* doomed = new CEntity;
    doomed->classDesc = &g_ActorClass;
    doomed->disableOutOfWorld = 1;
    doomed->bank = &bank;
    doomed->worldMatrix.r[3] = {0, 0, 5, 1};
    camera.target.Assign(doomed);
    camera.lookAtSlots[2].Assign(doomed);
    camera.pointOfInterest.Assign(doomed);
    follow.Activate(nullptr, false, 0.0f);
    Run(10, 0.0f);
    Mat44 frame;
    ASSERT_TRUE(camera.TargetPointFrame(frame));
    const Mat44 last = camera.worldMatrix;

    delete doomed;  // the bank's unload destroys its objects, then empties its references
    ResetAnchoredRefs(bank);
    EXPECT_EQ(camera.GetTargetEntity(), nullptr);
    EXPECT_EQ(camera.lookAtSlots[2].value, nullptr);
    EXPECT_EQ(camera.pointOfInterest.value, nullptr);
    EXPECT_FALSE(camera.TargetPointFrame(frame));
    Run(10, 0.0f);
    follow.UpdateAutoLook(0.0f, 0.0f, kMat44Identity);
    EXPECT_EQ(std::memcmp(&camera.worldMatrix, &last, sizeof last), 0) << "the last frame is kept";

    // A new target anchored elsewhere is followed again.
    camera.target.Assign(&actor);
    EXPECT_EQ(camera.GetTargetEntity(), &actor);
    EXPECT_EQ(bank.plain.oldest, nullptr) << "the emptied bank holds no reference";
}

// A camera that goes before the entities it refers to leaves their bank's list: the bank's later unload
// writes into no freed camera.
TEST(GameCameraRefs, ACameraGoingFirstLeavesTheBanksList) {
    CResourceBank bank;
    CEntity entity;
    entity.bank = &bank;
    auto* camera = new CGameCamera;
    camera->target.Assign(&entity);
    camera->lookAtSlots[0].Assign(&entity);
    camera->pointOfInterest.Assign(&entity);
    EXPECT_NE(bank.plain.oldest, nullptr);
    delete camera;
    EXPECT_EQ(bank.plain.oldest, nullptr);
    EXPECT_EQ(bank.plain.newest, nullptr);
    ResetAnchoredRefs(bank);

    // Cleared at run time, the camera leaves the list too.
    CGameCamera kept;
    kept.target.Assign(&entity);
    kept.lookAtSlots[3].Assign(&entity);
    kept.ClearRuntime();
    EXPECT_EQ(kept.GetTargetEntity(), nullptr);
    EXPECT_EQ(bank.plain.oldest, nullptr);
}

// With a pad, a stick pushed fully right turns the view by "LookingAtAngleRight" (30 degrees) and springs
// back when released; in the high-velocity state the stick does nothing; no pad, no look.
TEST_F(GameCameraTest, AFullStickTurnsTheViewByTheLookingLimit) {
    const uint32_t savedFlags = g_Options.flags;
    g_Options.flags = kOptionFlagPad;
    follow.Activate(nullptr, false, 0.0f);
    Run(5, 0.0f);
    auto heading = [this] { return std::atan2(camera.worldMatrix.r[2].x, camera.worldMatrix.r[2].z); };
    const float rest = heading();
    follow.stickX = 1.0f;
    Run(20, 0.0f);
    EXPECT_NEAR(FabsF(heading() - rest), 30.0f * kDeg, 1e-4f);
    follow.stickX = 0.0f;
    Run(20, 0.0f);
    EXPECT_NEAR(heading(), rest, 1e-4f) << "springs back";
    g_Options.flags = 0;
    follow.stickX = 1.0f;
    Run(20, 0.0f);
    EXPECT_NEAR(heading(), rest, 1e-4f) << "keyboard and mouse: not read here";
    g_Options.flags = kOptionFlagPad;
    follow.SetState(CCameraGameConfig::kHighVelocity);
    float x = 0.0f, y = 0.0f;
    follow.ReadLookInput(x, y);
    EXPECT_EQ(x, 0.0f) << "nothing in the high state";
    follow.SetState(CCameraGameConfig::kAtRest);
    g_Options.flags = kOptionFlagPad | kOptionFlagInvertHorizontal;
    follow.ReadLookInput(x, y);
    EXPECT_EQ(x, -1.0f);
    // The driving configuration's look sensitivity scales both axes.
    CInputConfig input;
    input.lookSensitivity = 0.5f;
    follow.stickY = 1.0f;
    g_CameraManager.drivingInput = &input;
    follow.ReadLookInput(x, y);
    g_CameraManager.drivingInput = nullptr;
    EXPECT_EQ(x, -0.5f);
    EXPECT_EQ(y, 0.5f);
    g_Options.flags = savedFlags;
}

// The ground of a walking character followed along +Z: its controller reports one contact whose normal
// leans so that the facing climbs (positive degrees) or descends the slope.
class SlopeLookTest : public GameCameraTest {
  protected:
    SlopeLookTest() { actor.body = &controller; }
    ~SlopeLookTest() override { actor.body = nullptr; }
    void Stand(float degrees, int32_t contacts = 1) {
        controller.ground.count = contacts;
        controller.ground.normal = {0, std::cos(degrees * kDeg), -std::sin(degrees * kDeg), 0};
    }
    void Look(int frames) {
        const Mat44 view = kMat44Identity;
        for (int i = 0; i < frames; ++i)
            follow.UpdateAutoLook(0.0f, 0.0f, view);
    }
    CCharacterPhysController controller;
};

// The slope under the character's facing, in whole 10-degree steps, becomes the look's pitch: none within
// 10 degrees of level, half the rest uphill up to 20 degrees, 0.375 of it downhill down to -15 degrees.
TEST_F(SlopeLookTest, TheSlopeUnderAWalkingCharacterPitchesTheLook) {
    const struct {
        float slope, pitch;
    } cases[] = {{0.0f, 0.0f},   {15.0f, 0.0f},    {25.0f, 5.0f},     {35.0f, 10.0f},  {60.0f, 20.0f},
                 {-15.0f, 0.0f}, {-25.0f, -3.75f}, {-45.0f, -11.25f}, {-70.0f, -15.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slope);
        follow.ResetFollowState(false);
        Stand(c.slope);
        Look(200);
        EXPECT_EQ(follow.slopeStep, static_cast<int32_t>(c.slope / 10.0f));
        EXPECT_NEAR(follow.autoLookOffset[1], c.pitch * kDeg, 1e-4f);
    }
}

// A new step holds the look for 0.2 s; then the slope angle moves at 0.25 rad/s plus 0.05 per step and
// the pitch at pi/10 rad/s; a step that changes again holds it anew.
TEST_F(SlopeLookTest, ANewSlopeStepHoldsTheLookForAFifthOfASecond) {
    Stand(35.0f);
    Look(4);  // the change, then 0.05, 0.10, 0.15 s stable
    EXPECT_EQ(follow.autoLookAngle, 1.5707963f);
    EXPECT_EQ(follow.autoLookOffset[1], 0.0f);
    Look(2);  // 0.20 s still holds, 0.25 s moves
    EXPECT_NEAR(follow.autoLookAngle, 1.5707963f + 0.4f * 0.05f, 1e-5f);
    Look(40);
    const float pitch = follow.autoLookOffset[1];
    EXPECT_GT(pitch, 0.0f);
    Stand(45.0f);
    Look(4);
    EXPECT_EQ(follow.autoLookOffset[1], pitch) << "held by the new step";
    EXPECT_NEAR(follow.slopeStableTime, 0.15f, 1e-6f);
}

// Without a ground contact, without a physics controller or with one of another kind, the pitch returns
// to level.
TEST_F(SlopeLookTest, NoGroundOrNoCharacterControllerLevelsThePitch) {
    struct OtherKind : CCharacterPhysController {
        uint32_t GetType() const override { return kPhysKindRigid; }
    };
    OtherKind rigid;
    rigid.ground = controller.ground;
    for (const int which : {0, 1, 2}) {
        SCOPED_TRACE(which);
        follow.ResetFollowState(false);
        actor.body = &controller;
        Stand(35.0f);
        Look(100);
        ASSERT_NEAR(follow.autoLookOffset[1], 10.0f * kDeg, 1e-4f);
        if (which == 0) Stand(35.0f, 0);
        rigid.ground = controller.ground;
        actor.body = which == 1 ? nullptr : which == 2 ? static_cast<oxPhysController*>(&rigid) : &controller;
        Look(40);
        EXPECT_EQ(follow.autoLookOffset[1], 0.0f);
    }
    actor.body = &controller;
}

// Command 14 tilts a walking character's look down to "AutoLookingAtBackAngleDown": level for 0.4 s, the
// goal reaching the limit at 0.7 s, the pitch following at 0.3 pi rad/s; command 15 ends it and restarts
// its clock. A followed entity without a character controller is not tilted.
TEST_F(SlopeLookTest, CommandFourteenLooksDownAfterAPause) {
    follow.current[C::kAutoBackDown] = 30.0f * kDeg;
    Stand(0.0f);
    follow.HandleCommand(14, 0.0f);
    Look(7);
    EXPECT_EQ(follow.autoLookOffset[1], 0.0f) << "level up to 0.4 s";
    Look(4);  // 0.55 s: the goal is half the limit, the pitch 0.15 s behind at 0.3 pi rad/s
    EXPECT_NEAR(follow.autoLookOffset[1], -0.3f * 3.1415927f * 0.15f, 1e-4f);
    Look(20);
    EXPECT_NEAR(follow.autoLookOffset[1], -30.0f * kDeg, 1e-5f);
    EXPECT_NEAR(follow.lookDownTime, 31 * 0.05f, 1e-4f);
    follow.HandleCommand(15, 0.0f);
    EXPECT_EQ(follow.lookDownTime, 0.0f);
    Look(40);
    EXPECT_EQ(follow.autoLookOffset[1], 0.0f) << "back to the level ground's pitch";
    actor.body = nullptr;
    follow.HandleCommand(14, 0.0f);
    Look(40);
    EXPECT_EQ(follow.autoLookOffset[1], 0.0f);
    EXPECT_EQ(follow.lookDownTime, 0.0f);
    actor.body = &controller;
}

// In the whole update the slope's pitch turns the view up the slope from the look at the target point.
TEST_F(SlopeLookTest, TheUpdateTurnsTheViewUpTheSlope) {
    follow.Activate(nullptr, false, 0.0f);
    Stand(35.0f);
    Run(100, 0.0f);
    const Vec4 toTarget = Vec4Sub(actor.worldMatrix.r[3], camera.worldMatrix.r[3]);
    const float lookAtPitch =
        std::asin(toTarget.y / Vec4LengthXYZW(Vec4{toTarget.x, toTarget.y, toTarget.z, 0}));
    EXPECT_NEAR(std::asin(camera.worldMatrix.r[2].y) - lookAtPitch, 10.0f * kDeg, 1e-3f);
}

// A followed character whose body is out of the physics world is at rest for the camera, whatever velocity
// is reported; back in the world its speed counts again.
TEST_F(SlopeLookTest, ABodyOutOfTheWorldIsAtRest) {
    follow.Activate(nullptr, false, 0.0f);
    controller.flags |= kPhysOutOfWorld;
    Run(10, 3.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kAtRest);
    controller.flags &= ~kPhysOutOfWorld;
    Run(10, 3.0f);
    EXPECT_EQ(follow.state, CCameraGameConfig::kHighVelocity);
}

}  // namespace
}  // namespace zorva::test
