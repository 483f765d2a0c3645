// The hero's views: the smoothed height the cameras follow, the eye point's moves, the camera events that
// ask for the subjective view, whether a camera may be activated, and the launch camera's lock and time
// scale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/anim/anim_component.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/camera/game/game_camera.h"
#include "game/camera/subjective_view_params.h"
#include "game/characters/animation/animation_manager.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/life/actor_life.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

class ViewHeapBanks : public CObjectBanks {
  public:
    ViewHeapBanks() { SetObjectBanks(this); }
    ~ViewHeapBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// Time-scale calls and the launch camera's view of the world.
class ViewServices : public CHeroActionServices {
  public:
    uint32_t LaunchedBehaviorCode(const CEntity*) const override { return launched; }
    bool RayBlocked(const Vec4&, const Vec4&, const CEntity*, const CEntity*) const override {
        return blocked;
    }
    void SetTimeScale(float target, float seconds) override { scales.push_back({target, seconds}); }
    void RestoreTimeScale(float seconds) override { scales.push_back({1.0f, seconds}); }
    uint32_t launched = kNoClassCode;  // what an object without behaviour runs: still flying
    bool blocked = false;
    std::vector<std::pair<float, float>> scales;
};

// An animation component whose pose is the test's own.
class NeckPose final : public oxAnimComponent {
  public:
    NeckPose() : oxAnimComponent(0) {}
    void Init(const void*, oxGfxDisplayInstance*, uint32_t, oxAnimLayerRecord*) override {}
};

class HeroViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime_, &paused_, nullptr);
        SetHeroActionServices(&services_);
        hero_.Load(nullptr, oxXMBNode::Empty());
        g_oxDev.actions = actions_;
        g_oxDev.params.actionCount = kActions;
        config_.flags = CInputConfig::kComplete;
        config_.firstAction = 0;
        config_.endAction = kActions;
    }
    void TearDown() override {
        hero_.runningBehavior = nullptr;
        g_oxDev.actions = nullptr;
        g_oxDev.params.actionCount = 0;
        SetHeroActionServices(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
        g_GameConfig.Cheat.HeroInvincible = false;
    }
    static constexpr int32_t kActions = 128;
    float frameTime_ = 0.01f;
    bool paused_ = false;
    ViewHeapBanks banks_;
    ViewServices services_;
    VoskarEntity hero_;
    oxDevAction actions_[kActions];
    CInputConfig config_;
};

// Down by d the cameras' height follows at 1 + 14 d per second (15 from 1 m on), up at 1 + 4 d (5 from
// 1 m on), never past the reference.
TEST_F(HeroViewsTest, TheGroundReferenceIsFollowedQuicklyDownAndGentlyUp) {
    struct Case {
        float smoothed, height, after;
    } cases[] = {
        {10.0f, 9.5f, 10.0f - 8.0f * 0.01f},   // down 0.5: 8 per second
        {10.0f, 8.0f, 10.0f - 15.0f * 0.01f},  // down 2: 15
        {10.0f, 10.5f, 10.0f + 3.0f * 0.01f},  // up 0.5: 3
        {10.0f, 13.0f, 10.0f + 5.0f * 0.01f},  // up 3: 5
        {10.0f, 10.0f, 10.0f},                 // level
        {10.0f, 10.004f, 10.004f},             // within a step: no overshoot
    };
    for (const Case& c : cases) {
        hero_.groundReferenceSmoothed = c.smoothed;
        hero_.worldMatrix.r[3].y = c.height;
        hero_.UpdateGroundReference();
        EXPECT_FLOAT_EQ(hero_.groundReference, c.height);
        EXPECT_NEAR(hero_.groundReferenceSmoothed, c.after, 1e-5f) << c.smoothed << " to " << c.height;
    }
    // Airborne in state 3 without a controller on the ground, the reference follows only downward.
    hero_.stateTimers[3] = 1.0f;
    hero_.groundReference = 5.0f;
    hero_.worldMatrix.r[3].y = 6.0f;
    hero_.UpdateGroundReference();
    EXPECT_FLOAT_EQ(hero_.groundReference, 5.0f);
    hero_.worldMatrix.r[3].y = 4.0f;
    hero_.UpdateGroundReference();
    EXPECT_FLOAT_EQ(hero_.groundReference, 4.0f);
}

TEST_F(HeroViewsTest, TheEyeOffsetJumpsAtSpeedZeroMovesAtItsSpeedAndKeepsItForANegativeOne) {
    hero_.SetEyeOffset(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(hero_.eyeOffset.y, 1.0f);
    EXPECT_FLOAT_EQ(hero_.eyeOffsetTarget.w, 1.0f);
    hero_.SetEyeOffset(0.0f, 2.0f, 0.0f, 10.0f);  // 0.1 per frame of 0.01 s
    EXPECT_FLOAT_EQ(hero_.eyeOffset.y, 1.0f);
    hero_.UpdateGroundReference();
    EXPECT_NEAR(hero_.eyeOffset.y, 1.1f, 1e-5f);
    hero_.SetEyeOffset(0.0f, 0.0f, 0.0f, -1.0f);  // the speed stays 10
    EXPECT_FLOAT_EQ(hero_.eyeOffsetSpeed, 10.0f);
    hero_.UpdateGroundReference();
    EXPECT_NEAR(hero_.eyeOffset.y, 1.0f, 1e-5f);
    for (int frame = 0; frame < 20; ++frame)
        hero_.UpdateGroundReference();
    EXPECT_FLOAT_EQ(hero_.eyeOffset.y, 0.0f);  // reached, not passed
}

// The neck's translation becomes the eye offset only in a state with action flag 0x100000.
TEST_F(HeroViewsTest, TheEyeFollowsTheNeckOnlyInStatesThatAskForIt) {
    CActorBehaviorStateRecord states[2] = {};
    states[1].flags = 0x100000;
    CBehaviorClassDesc move;
    move.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    move.code = MakeClassCode("HMOV");
    move.parent = &CHeroMainBehavior::s_ClassDesc;
    move.stateCount = 2;
    move.stateTable = states;
    CHeroMainBehavior walking;
    walking.classDesc = &move;
    hero_.runningBehavior = &walking;
    hero_.eyeOffset = {0, 1.65f, 0, 1};
    walking.state = 0;
    hero_.EyeOffsetFromNeck(0.0f);
    EXPECT_FLOAT_EQ(hero_.eyeOffset.y, 1.65f);
    walking.state = 1;
    hero_.EyeOffsetFromNeck(0.0f);  // no skeleton: bone 0's matrix, the origin
    EXPECT_FLOAT_EQ(hero_.eyeOffset.y, 0.0f);
    // The neck named by its identifier is found by index in the skeleton: here the second bone, posed
    // 1.6 m up (the first, the root, stays at the origin).
    const uint32_t skeleton[] = {2, 0xFFFFFFFFu, 0, 100, 200, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0,           0, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
    Mat44 poses[2] = {kMat44Identity, Mat44SetTranslation({0, 1.6f, 0, 1})};
    NeckPose component;
    component.pose = poses;
    component.boneCount = 2;
    hero_.skeletonBlock = reinterpret_cast<const uint8_t*>(skeleton);
    hero_.animation = &component;
    hero_.setup.bones[kHeroBoneNeck] = 200;
    hero_.EyeOffsetFromNeck(0.0f);
    hero_.animation = nullptr;
    hero_.skeletonBlock = nullptr;
    EXPECT_FLOAT_EQ(hero_.eyeOffset.y, 1.6f) << "the neck's own bone, not the root";
}

TEST_F(HeroViewsTest, ADeadOrHurtHeroRefusesCamerasUnlessInvincible) {
    EXPECT_TRUE(hero_.AllowsCameraActivation());  // no life record
    CActorLife life;
    life.health = -1.0f;
    hero_.life = &life;
    EXPECT_FALSE(hero_.AllowsCameraActivation());
    g_GameConfig.Cheat.HeroInvincible = true;
    EXPECT_TRUE(hero_.AllowsCameraActivation());
    life.health = 0.0f;
    g_GameConfig.Cheat.HeroInvincible = false;
    EXPECT_TRUE(hero_.AllowsCameraActivation());  // 0 is not negative
    // Dead (the running state has action flag 0x4): refused whatever the cheat says.
    CActorBehaviorStateRecord states[1] = {};
    states[0].flags = 0x4;
    CBehaviorClassDesc dying;
    dying.stateRecordSize = sizeof(CActorBehaviorStateRecord);
    dying.code = MakeClassCode("HDIE");
    dying.parent = &CHeroMainBehavior::s_ClassDesc;
    dying.stateCount = 1;
    dying.stateTable = states;
    CHeroMainBehavior death;
    death.classDesc = &dying;
    death.state = 0;
    hero_.runningBehavior = &death;
    g_GameConfig.Cheat.HeroInvincible = true;
    EXPECT_FALSE(hero_.AllowsCameraActivation());
    hero_.life = nullptr;
    EXPECT_FALSE(hero_.IsInCinematicContext());  // no cinematic, no current camera
}

TEST_F(HeroViewsTest, CameraEventsAskToLeaveAndToEnterTheSubjectiveViewAndTakeTheInput) {
    CHeroCameraListener& listener = hero_.cameraListener;
    listener.hero = &hero_;
    CCamera previous, other;
    hero_.previousCamera.Set(nullptr, &previous);
    // 0 while entered by a camera switch: leaving asked unless the camera is the one he came from.
    hero_.heroFlags = kHeroViewByCamera | kHeroViewEnterRequest;
    listener.OnCameraEvent(0, &previous);
    EXPECT_EQ(hero_.heroFlags & kHeroViewLeaveRequest, 0u);
    listener.OnCameraEvent(0, &other);
    EXPECT_EQ(hero_.heroFlags & (kHeroViewLeaveRequest | kHeroViewEnterRequest), kHeroViewLeaveRequest);
    hero_.heroFlags = kHeroViewByCamera;
    listener.OnCameraEvent(0, nullptr);  // no camera is not the previous one
    EXPECT_NE(hero_.heroFlags & kHeroViewLeaveRequest, 0u);
    // 0 while in the view notes it; 1 on a game camera asks to enter again, on another camera not.
    hero_.heroFlags = kHeroViewOn;
    listener.OnCameraEvent(0, &other);
    EXPECT_EQ(listener.wasSubjective, 1);
    hero_.heroFlags = kHeroViewLeaveRequest;
    listener.OnCameraEvent(1, &other);  // not a game camera
    EXPECT_EQ(hero_.heroFlags, kHeroViewLeaveRequest);
    EXPECT_EQ(listener.wasSubjective, 0);
    listener.wasSubjective = 1;
    listener.OnCameraEvent(2, &other);
    EXPECT_EQ(listener.wasSubjective, 0);
    // 6 takes the player's input away, 7 gives back the default one.
    hero_.defaultInputConfig = hero_.inputConfig = &config_;
    listener.OnCameraEvent(6, &other);
    EXPECT_EQ(hero_.inputConfig, nullptr);
    listener.OnCameraEvent(7, &other);
    EXPECT_EQ(hero_.inputConfig, &config_);
    listener.overrideCleared = 1;
    listener.OnCameraEvent(5, &other);
    EXPECT_EQ(listener.overrideCleared, 0);
    hero_.previousCamera.Reset();
}

// The launch camera's lock: MaxLockTime at most, MaxLockTimeAfterCollision once the object has hit
// something, and MaxLockTimeNoVisibility hidden behind a wall; held object-handling input slows time to
// 0.3 within 0.2 s, its release brings it back.
TEST_F(HeroViewsTest, TheLaunchLockEndsOnItsTimeOutItsCollisionTimeOrLostSight) {
    frameTime_ = 0.25f;
    CEntity thrown;
    hero_.SetLaunchCameraTarget(&thrown, false);
    EXPECT_FLOAT_EQ(hero_.lockCameraTimer, 5.0f);
    EXPECT_TRUE(services_.scales.empty());  // no slow motion asked for
    int frames = 0;
    while (hero_.lockTarget.value && frames < 100) {
        hero_.UpdateLaunchCamera();
        ++frames;
    }
    EXPECT_EQ(frames, 20);  // 5 s
    // The behaviour changes (the object hit something) after 0.5 s: one more second.
    hero_.SetLaunchCameraTarget(&thrown, false);
    hero_.UpdateLaunchCamera();
    hero_.UpdateLaunchCamera();
    services_.launched = MakeClassCode("OALH");
    hero_.UpdateLaunchCamera();
    EXPECT_FLOAT_EQ(hero_.lockCameraTimer, 1.0f);
    frames = 0;
    while (hero_.lockTarget.value && frames < 100) {
        hero_.UpdateLaunchCamera();
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    services_.launched = kNoClassCode;
    // Hidden: the lock ends once the object has been out of sight for a second.
    thrown.worldMatrix.r[3] = {0, 0, 10, 1};
    hero_.SetLaunchCameraTarget(&thrown, false);
    services_.blocked = true;
    frames = 0;
    while (hero_.lockTarget.value && frames < 100) {
        hero_.UpdateLaunchCamera();
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_FLOAT_EQ(hero_.lockCameraTimer, 0.0f);
    services_.blocked = false;
    // Slow motion: the handling input held at the throw slows time; released, time comes back.
    services_.scales.clear();
    hero_.inputConfig = &config_;
    actions_[PL_ACTION_OBJECT_HANDLE].state = kActionDown;
    hero_.SetLaunchCameraTarget(&thrown, true);
    EXPECT_EQ(services_.scales, (std::vector<std::pair<float, float>>{{0.3f, 0.2f}}));
    actions_[PL_ACTION_OBJECT_HANDLE].state = kActionReleased;
    hero_.UpdateLaunchCamera();
    EXPECT_EQ(services_.scales.back(), (std::pair<float, float>{1.0f, 0.2f}));
    actions_[PL_ACTION_OBJECT_HANDLE].state = kActionDown | kActionPressed;
    hero_.UpdateLaunchCamera();
    EXPECT_EQ(services_.scales.back(), (std::pair<float, float>{0.3f, 0.2f}));
    // An object that ends keeps the camera for the extra time, time back to normal at once.
    thrown.stateFlags |= 0x2;
    services_.scales.clear();
    hero_.UpdateLaunchCamera();
    EXPECT_EQ(services_.scales, (std::vector<std::pair<float, float>>{{1.0f, 0.2f}}));
    EXPECT_EQ(hero_.lockSlowMotion, 0);
    for (int frame = 0; frame < 2; ++frame)
        hero_.UpdateLaunchCamera();
    EXPECT_NE(hero_.lockTarget.value, nullptr);
    hero_.UpdateLaunchCamera();  // 1 s of extra time
    EXPECT_EQ(hero_.lockTarget.value, nullptr);
    EXPECT_EQ(services_.scales, (std::vector<std::pair<float, float>>{{1.0f, 0.2f}, {1.0f, 0.2f}}));
    // Slowed down when the object hits something: back to normal over the collision time.
    thrown.stateFlags &= ~0x2u;
    actions_[PL_ACTION_OBJECT_HANDLE].state = kActionDown;
    hero_.maxLockTimeAfterCollision = 0.75f;
    hero_.SetLaunchCameraTarget(&thrown, true);
    services_.scales.clear();
    services_.launched = MakeClassCode("OALH");
    hero_.UpdateLaunchCamera();
    EXPECT_EQ(services_.scales, (std::vector<std::pair<float, float>>{{1.0f, 0.75f}}));
    EXPECT_FLOAT_EQ(hero_.lockCameraTimer, 0.75f);
    services_.launched = kNoClassCode;
    hero_.lockTarget.Reset();
}

// The game camera looks at the thrown object while the lock lasts, and no more after it.
TEST_F(HeroViewsTest, TheGameCameraLooksAtTheThrownObjectWhileTheLockLasts) {
    CGameCamera game;
    game.Load(nullptr, oxXMBNode::Empty());
    ASSERT_EQ(GameCamera(), &game);
    game.scriptFlags = 0x2;
    CEntity thrown;
    hero_.SetLaunchCameraTarget(&thrown, false);
    EXPECT_EQ(game.pointOfInterest.value, &thrown);
    EXPECT_EQ(game.scriptFlags & 0x2u, 0u);
    hero_.SetLaunchCameraTarget(nullptr, false);
    EXPECT_EQ(game.pointOfInterest.value, nullptr);
    EXPECT_EQ(hero_.lockTarget.value, nullptr);
}

// Where the camera stands on the object (0.001 or less away) it cannot be hidden from it.
TEST_F(HeroViewsTest, AnObjectAtTheCameraIsNeverHidden) {
    frameTime_ = 0.5f;
    services_.blocked = true;
    CEntity thrown;
    for (const Vec4 at : {Vec4{0, 0.0005f, 0, 1}, Vec4{0, 0, 0.0005f, 1}, Vec4{0.0005f, 0, 0, 1}}) {
        thrown.worldMatrix.r[3] = at;
        hero_.SetLaunchCameraTarget(&thrown, false);
        for (int frame = 0; frame < 4; ++frame)
            hero_.UpdateLaunchCamera();
        EXPECT_FLOAT_EQ(hero_.lockHiddenTime, 0.0f) << at.x << " " << at.y << " " << at.z;
        EXPECT_FLOAT_EQ(hero_.lockCameraTimer, 3.0f);
    }
    hero_.lockTarget.Reset();
}

// The launch configuration is read with the hero, its angles in radians; the run-time reset forgets the
// press, the offers and the lock.
TEST_F(HeroViewsTest, TheLaunchConfigurationIsInRadiansAndTheResetForgetsPressesAndLocks) {
    CCamFollowConfig expected;
    const CCamFollowConfig raw;
    expected.PostLoad();
    ASSERT_NE(raw.words[CCamFollowConfig::kAngleMax], expected.words[CCamFollowConfig::kAngleMax]);
    for (int32_t i = 0; i < CCamFollowConfig::kWordCount; ++i)
        EXPECT_FLOAT_EQ(hero_.cameraConfigWhenLaunch.words[i], expected.words[i]) << i;
    CEntity thrown;
    hero_.pressedActionTarget.Set(nullptr, &thrown);
    hero_.lockTarget.Set(nullptr, &thrown);
    hero_.bestActionOffer.kind = 3;
    hero_.actionLookTime = 2.0f;
    hero_.ResetRuntime();
    EXPECT_EQ(hero_.pressedActionTarget.value, nullptr);
    EXPECT_EQ(hero_.lockTarget.value, nullptr);
    EXPECT_EQ(hero_.bestActionOffer.kind, -1);
    EXPECT_FLOAT_EQ(hero_.actionLookTime, 0.0f);
}

TEST_F(HeroViewsTest, LeavingTheViewWithoutItChangesNothingAndTheLayerDrivesTheViewFlag) {
    EXPECT_FALSE(hero_.LeaveSubjectiveView(0.5f));
    hero_.heroFlags = kHeroViewEnterRequest | kHeroViewByCamera;
    hero_.SubjectiveLayerOn();
    EXPECT_EQ(hero_.heroFlags, kHeroViewOn);
    hero_.heroFlags |= kHeroViewLeaveRequest | kHeroViewLeftBit2;
    EXPECT_TRUE(hero_.LeaveSubjectiveView(0.5f));
    EXPECT_EQ(hero_.heroFlags, 0u);
    // Entering remembers the camera it came from (none here) and is refused during a switch.
    hero_.heroFlags = kHeroViewSwitching;
    hero_.EnterSubjectiveView(0.0f);
    EXPECT_EQ(hero_.heroFlags, kHeroViewSwitching);
    hero_.heroFlags = 0;
    hero_.EnterSubjectiveView(0.0f);
    EXPECT_EQ(hero_.heroFlags, kHeroViewByCamera);
}

// With a graph player the view's flag drives "$SubjectiveView": 1 on, 0 off.
TEST_F(HeroViewsTest, TheSubjectiveLayerSetsTheAnimationVariable) {
    ASSERT_TRUE(g_MemoryLib.Init());
    g_AnimationManager.Init(16);
    {
        CAnimPlayer player;
        hero_.animation = &player;
        hero_.SubjectiveLayerOn();
        const CAnimVar* view = player.requestList.Find("$SubjectiveView");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->current.words[0], 1u);
        EXPECT_TRUE(hero_.heroFlags & kHeroViewOn);
        hero_.SubjectiveLayerOff();
        EXPECT_EQ(player.requestList.Find("$SubjectiveView")->current.words[0], 0u);
        EXPECT_FALSE(hero_.heroFlags & kHeroViewOn);
        hero_.animation = nullptr;
        player.requestList.Clear();
    }
    g_AnimationManager.Term();
    EXPECT_TRUE(g_MemoryLib.Term());
}

// A copy of subjective-view parameters keeps each inertia's record and kind and takes the values.
TEST(SubjectiveViewCopy, TheInertiaRecordsKeepTheirKindAndTakeTheValues) {
    CLinearInertia sourceLinear, targetLinear;
    CAngularInertia targetAngular;
    sourceLinear.gap = 2.5f;
    CSubjectiveViewParams source, target;
    source.inertiaNoObject = {kInertiaLinear, &sourceLinear};
    target.inertiaNoObject = {kInertiaLinear, &targetLinear};
    source.inertiaOneHand = {kInertiaLinear, &sourceLinear};
    target.inertiaOneHand = {kInertiaAngular, &targetAngular};
    source.fovOverride = 0.7f;
    source.handsFull.baseBone = 4;
    const int32_t serial = target.serial;
    target = source;
    EXPECT_EQ(target.inertiaNoObject.inertia, &targetLinear);
    EXPECT_FLOAT_EQ(targetLinear.gap, 2.5f);
    EXPECT_EQ(target.inertiaOneHand.inertia, &targetAngular);
    EXPECT_EQ(target.inertiaOneHand.type, kInertiaAngular);
    EXPECT_FLOAT_EQ(targetAngular.gap, 3.0f);  // another kind: its own values
    EXPECT_FLOAT_EQ(target.fovOverride, 0.7f);
    EXPECT_EQ(target.handsFull.baseBone, 4);
    EXPECT_EQ(target.serial, serial);
}

}  // namespace

namespace {

// The hero's input configuration drives the cameras while he is in the game (the game camera reads its
// look controls), and is no longer theirs once he has left.
TEST_F(HeroViewsTest, JoiningTheCamerasGivesThemHisInputAndLeavingTakesItBack) {
    g_CameraManager.drivingInput = g_CameraManager.savedDrivingInput = nullptr;
    hero_.defaultInputConfig = &config_;
    hero_.JoinCameraListeners();
    EXPECT_EQ(g_CameraManager.drivingInput, &config_);
    EXPECT_EQ(g_CameraManager.savedDrivingInput, &config_);
    hero_.LeaveCameraListeners();
    EXPECT_EQ(g_CameraManager.drivingInput, nullptr);
    EXPECT_EQ(g_CameraManager.savedDrivingInput, nullptr);
    // Another configuration in place when he leaves stays.
    hero_.JoinCameraListeners();
    CInputConfig other;
    g_CameraManager.drivingInput = g_CameraManager.savedDrivingInput = &other;
    hero_.LeaveCameraListeners();
    EXPECT_EQ(g_CameraManager.drivingInput, &other);
    g_CameraManager.drivingInput = g_CameraManager.savedDrivingInput = nullptr;
    hero_.defaultInputConfig = nullptr;
}

}  // namespace
