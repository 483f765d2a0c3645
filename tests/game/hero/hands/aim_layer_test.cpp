// The aim layer's numbers: the head probe's give-way for a hit beside the cast axis, the corrector's share
// of the turn along the spine, the look point's speeds, the rest state of the sticky aim, the aiming
// commands, the stick within the view's limits and the sticky factors' fades.
#include "game/hero/hands/aim_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/camera/game/subjective_camera.h"
#include "game/characters/character/character.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

constexpr float kPiF = 3.14159265f;

// The layer with its hero, its stick and its clock set by the test.
class TestAimLayer : public CHeroAimLayer {
  public:
    CSubjectiveCamera* Camera() const override { return nullptr; }
    float AimVertical() const override { return vertical; }
    float AimHorizontal() const override {
        ++horizontalReads;
        return horizontal;
    }
    float AimWeight() const override { return 1.0f; }
    float SensitivitySlider() const override { return 0.5f; }
    bool InvertLook() const override { return false; }
    float FrameTime() const override { return dt; }
    bool PoseBoneMatrix(int32_t boneId, Mat44& out) const override {
        (void)boneId;
        out = bone;
        return hasPose;
    }
    float vertical = 0.0f, horizontal = 0.0f, dt = 0.05f;
    bool hasPose = false;
    Mat44 bone = kMat44Identity;
    mutable int horizontalReads = 0;
};

// A layer state whose word B asks for the subjective aim (layer flag 0x1000).
const CActorBehaviorStateRecord kAimingStates[1] = {{{0, 0x1000}, -1}};

class AimLayerTest : public zorva::test::ObjectModelTest {
  protected:
    AimLayerTest() {
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.Init();
        aim_.owner = &hero_;
        aim_.classDesc = &CHeroAimLayer::s_ClassDesc;
        aim_.ResetAiming();
        aiming_.stateTable = kAimingStates;
        aiming_.stateCount = 1;
        aiming_.stateRecordSize = sizeof(CActorBehaviorStateRecord);
        asker_.classDesc = &aiming_;
        asker_.state = 0;
    }
    ~AimLayerTest() override {
        for (CHeroLayerBehavior*& slot : hero_.layerBehaviors)
            slot = nullptr;
        hero_.Term();
    }
    // The view on, a layer asking for the subjective aim, angle limits (degrees) on the hands-free block.
    void AimWithLimits(float left, float right, float up, float down) {
        hero_.heroFlags |= kHeroSubjectiveView;
        hero_.layerBehaviors[3] = &asker_;
        CSubjectiveViewContext& b = aim_.context.handsFree;
        b.handling = kSubjectiveHandlingAngles;
        b.limits[0] = left * 0.0174533f;
        b.limits[1] = right * 0.0174533f;
        b.limits[2] = up * 0.0174533f;
        b.limits[3] = down * 0.0174533f;
        b.verticalSpeed = b.horizontalSpeed = -1.0f;
    }
    void Command(const char* text) {
        CMsgEntCustom message(text, -1.0f, 0.0f);
        aim_.OnMsgCustom(&hero_, message);
    }

    VoskarEntity hero_;
    TestAimLayer aim_;
    CBehaviorClassDesc aiming_ = {};
    CHeroLayerBehavior asker_;
};

// The angle of the rotation part that takes a to b.
float AngleBetween(const Mat44& a, const Mat44& b) {
    Mat44 ra = a, rb = b;
    ra.r[3] = rb.r[3] = {0, 0, 0, 1};
    const Quat q = QuatFromMat44(Mat44Mul(Mat44InverseRigid(ra), rb));
    return 2.0f * std::acos(std::min(1.0f, std::fabs(q.w)));
}

// A hit 0.1 from the cast axis at fraction 0 lies deep enough in the capsule to ask the whole give-way
// (blend x 0.5); one 0.39 from the axis only 0.625 of it (sqrt(0.01) x 6.25); one outside, none.
TEST(AimLayerHeadProbe, AHitBesideTheAxisAsksTheHeadToGiveWayByItsDepth) {
    const Vec4 head = {0, 1.47f, 0, 1};
    const Vec4 forward = {0, 0, 2, 0};  // not normalised: the probe normalises it
    const float blend = 0.6f;
    EXPECT_NEAR(AimHeadClearanceOfHit({0.1f, 1.47f, 0.3f, 1}, head, forward, 0.0f, blend), blend * 0.5f,
                1e-6f);
    EXPECT_NEAR(AimHeadClearanceOfHit({0, 1.47f + 0.39f, 0.2f, 1}, head, forward, 0.0f, blend),
                0.625f * blend * 0.5f, 1e-4f);
    EXPECT_EQ(AimHeadClearanceOfHit({0.45f, 1.47f, 0.2f, 1}, head, forward, 0.0f, blend), 0.0f);
    // Further along the sweep, less; a negative fraction counts as 0.
    EXPECT_NEAR(AimHeadClearanceOfHit({0.1f, 1.47f, 0.3f, 1}, head, forward, 0.5f, blend), blend * 0.25f,
                1e-6f);
    EXPECT_NEAR(AimHeadClearanceOfHit({0.1f, 1.47f, 0.3f, 1}, head, forward, -1.0f, blend), blend * 0.5f,
                1e-6f);
}

// A chain of one bone takes the whole turn: the targeting bone lands on the goal. A chain of four turns each
// bone by a quarter (slerp(I, q, 1/4)), and the terminal (targeting) bone, turned by all four, lands on the
// goal within 1e-4 rad; the bone above the base does not move.
TEST(AimLayerCorrector, EachBoneOfTheChainTakesAnEqualShareAndTheTargetingBoneReachesTheGoal) {
    const Mat44 goal = Mat44Mul(Mat44RotationY(0.9f), Mat44RotationX(-0.5f));
    {
        Mat44 pose[2] = {kMat44Identity, Mat44SetTranslation({0, 1, 0, 1})};
        const int32_t parents[2] = {-1, 0};
        CBoneMask mask;
        EXPECT_EQ(DistributeChainRotation(pose, parents, 2, 1, 1, 1, goal, {0, 0, 0, 0}, -1, mask), 1);
        EXPECT_LT(AngleBetween(pose[1], goal), 1e-4f);
        EXPECT_TRUE(mask.Test(1));
        EXPECT_FALSE(mask.Test(0));
    }
    Mat44 pose[5];
    const int32_t parents[5] = {-1, 0, 1, 2, 3};
    for (int32_t i = 0; i < 5; ++i)
        pose[i] = Mat44SetTranslation({0, 0.2f * static_cast<float>(i), 0, 1});
    const Mat44 start[5] = {pose[0], pose[1], pose[2], pose[3], pose[4]};
    CBoneMask mask;
    EXPECT_EQ(DistributeChainRotation(pose, parents, 5, 1, 4, 4, goal, {0, 0, 0, 0}, -1, mask), 4);
    const float whole = AngleBetween(start[4], goal);
    // Bone b (4 the lowest) turned by the shares of itself and every chain bone above it.
    for (int32_t b = 1; b <= 4; ++b) {
        const float shares = static_cast<float>(b);
        EXPECT_NEAR(AngleBetween(start[b], pose[b]), whole * shares / 4.0f, 1e-4f) << "bone " << b;
        EXPECT_TRUE(mask.Test(static_cast<uint32_t>(b)));
    }
    EXPECT_LT(AngleBetween(pose[4], goal), 1e-4f);
    EXPECT_EQ(std::memcmp(&pose[0], &start[0], sizeof(Mat44)), 0) << "above the base";
    EXPECT_FALSE(mask.Test(0));
}

// The look point moves 8 units a second when 0.5 away, 14 at 2.75 and 20 at 5; the first point is taken as
// it is.
TEST_F(AimLayerTest, TheLookPointFollowsFasterTheFurtherItIs) {
    aim_.dt = 0.01f;
    struct Case {
        float distance, speed;
    };
    for (const Case c : {Case{0.5f, 8.0f}, Case{2.75f, 14.0f}, Case{5.0f, 20.0f}, Case{9.0f, 20.0f}}) {
        aim_.lookPoint = {0, 0, 0, 0};
        aim_.FollowLookPoint({0, 1, 3, 1});
        EXPECT_EQ(aim_.lookPoint.z, 3.0f);
        EXPECT_EQ(aim_.lookPoint.w, 1.0f);
        aim_.FollowLookPoint({0, 1, 3 + c.distance, 1});
        EXPECT_NEAR(aim_.lookPoint.z - 3.0f, c.speed * aim_.dt, 1e-4f) << c.distance;
    }
}

// Once stuck, the factors have fallen; ResetAiming brings all three back to 1, the user's weight too, and
// the forced weight fades out from where it stood over a second.
TEST_F(AimLayerTest, ResetAimingGivesEveryFactorOneAndFadesTheForcedAnglesOut) {
    for (CMagnetizedAimAxis* axis : {&aim_.magnetHz, &aim_.magnetVert, &aim_.magnetStraf}) {
        axis->Stick();
        axis->Advance(1.0f);
        EXPECT_NEAR(axis->Factor(), 0.4f, 1e-6f);
    }
    aim_.forcedFade.StartIn(1.0f);
    aim_.forcedFade.Update(0.25f, nullptr);
    aim_.userAimFade.StartOut(0.0f);
    aim_.ResetAiming();
    EXPECT_EQ(aim_.GetHzFactor(), 1.0f);
    EXPECT_EQ(aim_.GetVertFactor(), 1.0f);
    EXPECT_EQ(aim_.GetStrafFactor(), 1.0f);
    EXPECT_EQ(aim_.userAimFade.GetLevel(), 1.0f);
    EXPECT_EQ(aim_.forcedFade.state, CFadeState::kFadingOut);
    EXPECT_NEAR(aim_.forcedFade.GetLevel(), 0.25f, 1e-6f);
    aim_.forcedFade.Update(0.25f, nullptr);
    EXPECT_EQ(aim_.forcedFade.state, CFadeState::kOff);
    EXPECT_EQ(aim_.aimPoint.z, 100.0f);
    EXPECT_NEAR(aim_.aimPoint.y, 1.65f, 1e-6f);
}

// "ForcePitchAndYawUserAiming 30": the forced pitch alone (0.5236), the forced yaw kept, no forced fade-in
// (no duration), the user's aim on at once. "ShutDownUserAiming" without a duration drops only the forced
// angles; with one the user's aim fades out. Names are compared without regard to case.
TEST_F(AimLayerTest, TheAimingCommandsSetTheForcedAnglesAndTheTwoWeights) {
    aim_.forcedYaw = 0.25f;
    aim_.userAimFade.StartOut(0.0f);
    Command("ForcePitchAndYawUserAiming 30");
    EXPECT_NEAR(aim_.forcedPitch, 0.5236f, 1e-4f);
    EXPECT_EQ(aim_.forcedYaw, 0.25f);
    EXPECT_NE(aim_.forcedFade.state, CFadeState::kFadingIn);
    EXPECT_EQ(aim_.userAimFade.GetLevel(), 1.0f);
    Command("forcepitchandyawuseraiming 10;20;0.5");
    EXPECT_NEAR(aim_.forcedYaw, 20.0f * 0.0174533f, 1e-5f);
    EXPECT_EQ(aim_.forcedFade.state, CFadeState::kFadingIn);
    Command("ShutDownUserAiming");
    EXPECT_EQ(aim_.forcedFade.GetLevel(), 0.0f);
    EXPECT_EQ(aim_.userAimFade.GetLevel(), 1.0f);
    Command("ShutDownUserAiming 0.5");
    EXPECT_EQ(aim_.userAimFade.state, CFadeState::kFadingOut);
    // "RestartUserAiming" scales the user's angles by the weight and turns it on at once.
    aim_.pitch = 0.4f;
    aim_.userAimFade.Update(0.25f, nullptr);
    Command("RestartUserAiming");
    EXPECT_NEAR(aim_.pitch, 0.2f, 1e-6f);
    EXPECT_EQ(aim_.userAimFade.GetLevel(), 1.0f);
    Command("SomethingElse 3");
    EXPECT_NEAR(aim_.pitch, 0.2f, 1e-6f);
}

// The stick up raises the pitch to the up limit and no further; down to the down limit. With both side
// limits 0 the horizontal stick is not even read.
TEST_F(AimLayerTest, TheStickTurnsThePitchWithinTheLimitsAndSideLimitsOfZeroLeaveTheYawUnread) {
    AimWithLimits(0.0f, 0.0f, 40.0f, 50.0f);
    aim_.vertical = 1.0f;
    aim_.horizontal = 1.0f;
    for (int i = 0; i < 40; ++i)
        aim_.UpdateUserAiming();
    EXPECT_NEAR(aim_.pitch, 40.0f * 0.0174533f, 1e-5f);
    EXPECT_EQ(aim_.yaw, 0.0f);
    EXPECT_EQ(aim_.horizontalReads, 0);
    // The aim point lies 100 units along the raised aim.
    EXPECT_NEAR(std::atan2(aim_.aimPoint.y, std::hypot(aim_.aimPoint.x, aim_.aimPoint.z)), aim_.pitch, 0.02f);
    aim_.vertical = -1.0f;
    for (int i = 0; i < 80; ++i)
        aim_.UpdateUserAiming();
    EXPECT_NEAR(aim_.pitch, -50.0f * 0.0174533f, 1e-5f);
    // With side limits the yaw moves, to the left for a stick to the left.
    AimWithLimits(60.0f, 60.0f, 40.0f, 50.0f);
    aim_.vertical = 0.0f;
    aim_.horizontal = -1.0f;
    aim_.UpdateUserAiming();
    EXPECT_GT(aim_.horizontalReads, 0);
    EXPECT_NEAR(aim_.yaw, 1.0f * 1.0f * 0.05f, 1e-6f) << "speed 1 x sensitivity 1.0 x 0.05 s";
}

// Without a layer asking for the subjective aim, or with the view off, the stick turns nothing.
TEST_F(AimLayerTest, NoSubjectiveAimNoTurn) {
    AimWithLimits(60.0f, 60.0f, 40.0f, 50.0f);
    aim_.vertical = 1.0f;
    hero_.layerBehaviors[3] = nullptr;
    aim_.UpdateUserAiming();
    EXPECT_EQ(aim_.pitch, 0.0f);
    hero_.layerBehaviors[3] = &asker_;
    hero_.heroFlags &= ~kHeroSubjectiveView;
    aim_.UpdateUserAiming();
    EXPECT_EQ(aim_.pitch, 0.0f);
}

// A head the figure has rolled 40 degrees and turned 30 degrees to his left, at the eye (0.1, 1.6, 0.05) of
// his model space, in the bones' axes (x up, y front, z side). `camera` is the same frame in the camera's
// axes (side, up, front).
struct TurnedHead {
    Mat44 camera, bone;
};
TurnedHead RolledAndTurnedHead() {
    TurnedHead h;
    h.camera = Mat44Mul(Mat44RotationZ(40.0f * 0.0174533f), Mat44RotationY(30.0f * 0.0174533f));
    h.camera.r[3] = {0.1f, 1.6f, 0.05f, 1.0f};
    h.bone = h.camera;
    h.bone.r[0] = h.camera.r[1];
    h.bone.r[1] = h.camera.r[2];
    h.bone.r[2] = h.camera.r[0];
    return h;
}

// The plain camera bone gives the view its eye only, and the hero's own level axes, unless the view asks
// for the bone's orientation, the bone is the animated one, or the handling builds no look frame.
TEST_F(AimLayerTest, TheCameraBoneKeepsItsRollOnlyWhereTheViewAsksForIt) {
    const TurnedHead head = RolledAndTurnedHead();
    aim_.hasPose = true;
    aim_.bone = head.bone;
    struct Case {
        const char* what;
        int32_t handling;
        uint32_t contextFlags;
        bool animatedBone, level;
    } cases[] = {
        {"angle limits", kSubjectiveHandlingAngles, 0, false, true},
        {"cone", kSubjectiveHandlingCone, 0, false, true},
        {"oriented on the bone", kSubjectiveHandlingAngles, kSubjectiveViewOrientOnBone, false, false},
        {"the animated camera bone", kSubjectiveHandlingAngles, 0, true, false},
        {"no look frame", 2, 0, false, false},
    };
    for (const Case& c : cases) {
        aim_.context.handsFree.handling = c.handling;
        aim_.context.flags = c.contextFlags;
        const Mat44 frame = aim_.ComputeBoneLookFrame(aim_.context.handsFree.cameraBone, c.animatedBone);
        const Mat44& want = c.level ? kMat44Identity : head.camera;
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR((&frame.r[row].x)[k], (&want.r[row].x)[k], 1e-4f) << c.what << " row " << row;
        EXPECT_NEAR(frame.r[3].x, 0.1f, 1e-5f) << c.what;
        EXPECT_NEAR(frame.r[3].y, 1.6f, 1e-5f) << c.what;
        EXPECT_NEAR(frame.r[3].z, 0.05f, 1e-5f) << c.what;
    }
}

// With the user's aim on, his angles turn the level frame at the eye, not the rolled head: at rest the aim
// point lies straight ahead of him at eye height.
TEST_F(AimLayerTest, TheUsersAimTurnsFromHisLevelFacingNotFromTheHeadsTurn) {
    const TurnedHead head = RolledAndTurnedHead();
    aim_.hasPose = true;
    aim_.bone = head.bone;
    AimWithLimits(60.0f, 60.0f, 40.0f, 50.0f);
    aim_.UpdateUserAiming();
    const Vec4 d = {aim_.aimPoint.x - 0.1f, aim_.aimPoint.y - 1.6f, aim_.aimPoint.z - 0.05f, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    ASSERT_GT(length, 1.0f);
    EXPECT_NEAR(d.x / length, 0.0f, 1e-4f);
    EXPECT_NEAR(d.y / length, 0.0f, 1e-4f);
    EXPECT_NEAR(d.z / length, 1.0f, 1e-4f);
}

// Sticking with FadeInDuration 0.05 falls to 0.7 after 0.025 s (half way to 0.4) and to 0.4; letting go
// rises back to 1. FadeInDuration 0 drops the factor to 0, not to StickPercent, until ResetAiming.
TEST(AimLayerMagnet, TheStickyFactorsFadeAsTheirDurationsSay) {
    CMagnetizedAimAxis axis;
    axis.Rest();
    EXPECT_EQ(axis.Factor(), 1.0f);
    axis.Stick();
    axis.Advance(0.025f);
    EXPECT_NEAR(axis.Factor(), 0.7f, 1e-5f);
    axis.Advance(0.05f);
    EXPECT_NEAR(axis.Factor(), 0.4f, 1e-6f);
    axis.Release();
    axis.Advance(0.06f);
    EXPECT_EQ(axis.Factor(), 1.0f);

    CMagnetizedAimAxis sudden;
    sudden.FadeInDuration = 0.0f;
    sudden.Rest();
    sudden.Stick();
    EXPECT_EQ(sudden.Factor(), 0.0f);
    sudden.Advance(0.1f);
    EXPECT_EQ(sudden.Factor(), 0.0f);
    sudden.Release();
    sudden.Advance(0.1f);
    EXPECT_EQ(sudden.Factor(), 1.0f);
    sudden.Stick();
    sudden.Advance(0.1f);
    EXPECT_EQ(sudden.fade.offValue, 0.0f) << "the low word stays 0";
    sudden.Rest();
    EXPECT_EQ(sudden.Factor(), 1.0f);
    EXPECT_NEAR(sudden.fade.offValue, 0.4f, 1e-6f);
}

// The hit cameras' entries by where the hit comes from; a hit from the hero's own centre (a zero vector)
// counts as the first entry and never as not-a-number.
TEST(AimLayerHits, TheHitsDirectionPicksTheEntryAndAZeroDirectionIsTheFirst) {
    const Mat44 hero = kMat44Identity;
    EXPECT_EQ(AimHitCameraIndex({-1, 0, 0, 0}, hero), 0);
    EXPECT_EQ(AimHitCameraIndex({1, 0.1f, 0, 0}, hero), 1);
    EXPECT_EQ(AimHitCameraIndex({0.1f, 1, 0.3f, 0}, hero), 2);
    EXPECT_EQ(AimHitCameraIndex({0, -1, 0.2f, 0}, hero), 3);
    EXPECT_EQ(AimHitCameraIndex({0, 0, 0, 0}, hero), 0);
    const Mat44 turned = Mat44RotationY(kPiF / 2.0f);
    EXPECT_EQ(AimHitCameraIndex(turned.r[0], turned), 1) << "his own right";
}

}  // namespace

namespace {

// In cone handling with the user's weight at 0 the cone has no width: an aim straight behind him (the cross
// product with his forward axis is zero) goes back onto his forward axis, never to not-a-number.
TEST_F(AimLayerTest, AZeroWidthConeBringsAnAimStraightBehindBackToHisForwardAxis) {
    hero_.heroFlags |= kHeroSubjectiveView;
    hero_.layerBehaviors[3] = &asker_;
    CSubjectiveViewContext& b = aim_.context.handsFree;
    b.handling = kSubjectiveHandlingCone;
    b.limits[0] = 0.5f;
    b.limits[1] = 1.0f;
    aim_.userAimFade.StartOut(0.0f);
    aim_.aimDirection = {0, 0, -1, 0};
    aim_.UpdateUserAiming();
    EXPECT_NEAR(aim_.aimDirection.x, 0.0f, 1e-6f);
    EXPECT_NEAR(aim_.aimDirection.y, 0.0f, 1e-6f);
    EXPECT_NEAR(aim_.aimDirection.z, 1.0f, 1e-6f);
    EXPECT_NEAR(aim_.aimPoint.z, 100.0f, 1e-3f);
}

}  // namespace

namespace {

// A layer whose subjective camera is one the test holds, current or not as it says.
class CameraAimLayer : public TestAimLayer {
  public:
    CSubjectiveCamera* Camera() const override { return camera; }
    bool CameraCurrent() const override { return current; }
    bool CameraQueued() const override { return queued; }
    bool CameraActive() const override { return current || queued; }
    CSubjectiveCamera* camera = nullptr;
    bool current = false, queued = false;
};

// The camera arrived (current, no longer queued) while the view is still off: that frame the view goes on
// (the second of the entry's two frames). A context's FOV of -1 leaves the camera's FOV; any other replaces
// it while the camera is current.
TEST_F(AimLayerTest, TheArrivedCameraTurnsTheViewOnAndOnlyARealFovOverloadChangesItsFov) {
    CSubjectiveCamera camera;
    camera.fov = 1.2f;
    camera.record.fov = 1.2f;
    CameraAimLayer aim;
    aim.owner = &hero_;
    aim.classDesc = &CHeroAimLayer::s_ClassDesc;
    aim.camera = &camera;
    aim.context.fovOverride = -1.0f;
    aim.current = true;
    aim.queued = true;
    aim.Manage();
    EXPECT_FALSE(hero_.heroFlags & kHeroSubjectiveView) << "still blending in";
    aim.queued = false;
    aim.Manage();
    EXPECT_TRUE(hero_.heroFlags & kHeroSubjectiveView);
    EXPECT_EQ(camera.fov, 1.2f);
    aim.context.fovOverride = 0.9f;
    aim.Manage();
    EXPECT_EQ(camera.fov, 0.9f);
    // Once the camera is gone, the camera's own FOV comes back.
    aim.current = false;
    aim.Manage();
    EXPECT_EQ(camera.fov, 1.2f);
}

}  // namespace

namespace {

// A character the aim may stick on; its attitude and whether it is in the state that the aim ignores are set
// by the test.
class MagnetAimedCharacter : public CCharacter {
  public:
    int32_t GetAttitude(const CEntity* other) const override {
        (void)other;
        return attitude;
    }
    bool IsStateActiveFor(int32_t stateId, float duration) const override {
        (void)duration;
        return stateId == 67 && inIgnoredState;
    }
    int32_t attitude = 1;
    bool inIgnoredState = false;
};

// A right hand aiming a weapon at what the test says.
class MagnetAimingHand : public CHeroHandBehavior {
  public:
    bool GetWeaponAim(CEntity*& aimedOut, float& distanceOut, bool& lockOut) const override {
        aimedOut = aimed;
        distanceOut = distance;
        lockOut = lockFound;
        return aims;
    }
    bool aims = true;
    CEntity* aimed = nullptr;
    float distance = 10.0f;
    bool lockFound = false;
};

class AimLayerMagnetTest : public AimLayerTest {
  protected:
    AimLayerMagnetTest() {
        npcClass_.code = MakeClassCode("ANPC");
        npcClass_.parent = &CCharacter::s_ClassDesc;
        npc_.classDesc = &npcClass_;
        weaponClass_.code = MakeClassCode("HLWP");
        pistolClass_.code = MakeClassCode("HLDE");
        pistolClass_.parent = &weaponClass_;
        hand_.classDesc = &pistolClass_;
        hand_.aimed = &npc_;
        hero_.layerBehaviors[1] = &hand_;
        hero_.heroFlags |= kHeroSubjectiveView;
    }
    ~AimLayerMagnetTest() override { g_GameConfig.SubjView.OverrideEnnemyTest = false; }

    CEntityClassDesc npcClass_;
    MagnetAimedCharacter npc_;
    CBehaviorClassDesc weaponClass_ = {}, pistolClass_ = {};
    MagnetAimingHand hand_;
};

// The aim sticks on a hostile non-player character the pistol aims at inside the distance window (both ends
// excluded), not on a friend unless the configuration waives the test, never on one in state 67, on a
// plain character, with the view off or without a weapon in the right hand; a lock's hot point alone makes
// it stick.
TEST_F(AimLayerMagnetTest, TheAimSticksOnlyOnAHostileNpcInTheWindowOrALockedHotPoint) {
    CCharacter plain;
    plain.classDesc = &CCharacter::s_ClassDesc;
    CBehaviorClassDesc keyHand = {};
    keyHand.code = MakeClassCode("HLKY");
    struct Case {
        const char* what;
        std::function<void()> set;
        bool sticks;
    } cases[] = {
        {"hostile, 10 m", [] {}, true},
        {"attitude 2", [&] { npc_.attitude = 2; }, true},
        {"indifferent", [&] { npc_.attitude = 0; }, false},
        {"the base's -1", [&] { npc_.attitude = -1; }, false},
        {"indifferent, enemy test waived",
         [&] {
             npc_.attitude = 0;
             g_GameConfig.SubjView.OverrideEnnemyTest = true;
         },
         true},
        {"at the near bound", [&] { hand_.distance = 1.0f; }, false},
        {"just past it", [&] { hand_.distance = 1.01f; }, true},
        {"at the far bound", [&] { hand_.distance = 100.0f; }, false},
        {"in state 67", [&] { npc_.inIgnoredState = true; }, false},
        {"a plain character", [&] { hand_.aimed = &plain; }, false},
        {"nothing aimed", [&] { hand_.aimed = nullptr; }, false},
        {"nothing aimed, a hot point locked",
         [&] {
             hand_.aimed = nullptr;
             hand_.lockFound = true;
         },
         true},
        {"the view off", [&] { hero_.heroFlags &= ~kHeroSubjectiveView; }, false},
        {"no weapon in the hand", [&] { hand_.classDesc = &keyHand; }, false},
        {"a weapon hand that aims nothing",
         [&] {
             hand_.aims = false;
             hand_.lockFound = true;
         },
         false},
        {"the right hand empty", [&] { hero_.layerBehaviors[1] = nullptr; }, false},
    };
    for (const Case& c : cases) {
        npc_.attitude = 1;
        npc_.inIgnoredState = false;
        g_GameConfig.SubjView.OverrideEnnemyTest = false;
        hand_.aimed = &npc_;
        hand_.distance = 10.0f;
        hand_.lockFound = false;
        hand_.aims = true;
        hand_.classDesc = &pistolClass_;
        hero_.layerBehaviors[1] = &hand_;
        hero_.heroFlags |= kHeroSubjectiveView;
        c.set();
        EXPECT_EQ(aim_.AimSticks(), c.sticks) << c.what;
    }
}

// Stuck, each axis's factor falls to its stick percentage over its fade and slows the pitch the stick turns
// by as much; aimed off, it rises back to 1.
TEST_F(AimLayerMagnetTest, StuckTheStickTurnsThePitchSlowerAndAimedOffAtFullSpeedAgain) {
    AimWithLimits(60.0f, 60.0f, 40.0f, 50.0f);
    hero_.layerBehaviors[1] = &hand_;
    aim_.dt = 0.025f;
    aim_.UpdateMagnetism();
    for (float f : {aim_.GetHzFactor(), aim_.GetVertFactor(), aim_.GetStrafFactor()})
        EXPECT_NEAR(f, 0.7f, 1e-5f) << "half of the 0.05 s fade";
    aim_.UpdateMagnetism();
    EXPECT_NEAR(aim_.GetVertFactor(), 0.4f, 1e-5f);
    aim_.vertical = 1.0f;
    aim_.UpdateUserAiming();
    EXPECT_NEAR(aim_.pitch, 0.4f * 1.0f * 0.025f, 1e-6f) << "factor x sensitivity 1.0 x frame";
    hand_.aimed = nullptr;
    aim_.UpdateMagnetism();
    aim_.UpdateMagnetism();
    EXPECT_EQ(aim_.GetVertFactor(), 1.0f);
    const float before = aim_.pitch;
    aim_.UpdateUserAiming();
    EXPECT_NEAR(aim_.pitch - before, 0.025f, 1e-6f);
}

}  // namespace
