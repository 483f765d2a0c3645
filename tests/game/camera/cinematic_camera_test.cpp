/*
 * Activates a cinematic camera against a forced one, checks the ancestry of the camera behaviour
 * classes, and reads first-person view parameters from item trees. The parameters are prepared in
 * two steps: ReadProperties fills them, with angle limits and the field of view already in
 * radians, and Resolve then converts the angular speeds and prepares the inertia objects. Several
 * values are therefore checked on both sides of Resolve, and calling it earlier would change what
 * the first checks see.
 */
#include "game/camera/cinematic_camera.h"

#include <gtest/gtest.h>

#include "game/camera/subjective_view_params.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class CinematicCamera : public CameraTest {};

// A cinematic camera built in place: always valid, with whatever priority its data says.
class TestCinematicCamera : public CCinematicCamera {
  public:
    TestCinematicCamera(const char* cameraName, float dataPriority) {
        classDesc = &CCinematicCamera::s_ClassDesc;
        name = cameraName;
        alwaysValid = 1;
        record.priority = dataPriority;
        disableOutOfWorld = 1;
        RuntimeReset();
    }
};

TEST_F(CinematicCamera, BeatsTheForcedCameraAndCarriesItsOptionsWhateverItsData) {
    TestCamera forced("Forced", 90);
    TestCinematicCamera cinematic("CinCam", 10.0f);
    // A bit outside 0x1F0, so the check below can tell options that are added from options that
    // replace the data's flags.
    cinematic.record.camFlags = 0x001;
    cinematic.Init();
    EXPECT_EQ(cinematic.record.camFlags, 0x1F1u) << "0x1F0 added to the data's flags";
    EXPECT_EQ(cinematic.GetPriority(), 105.0f) << "not the data's 10";
    EXPECT_EQ(cinematic.CameraFlags() & kCameraClassCinematic, uint32_t(kCameraClassCinematic));
    // Activating with true forces the camera, which then counts as 103 and not as its data's 90.
    // The cinematic camera is activated without forcing and must win by its own 105.
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&forced, true, -1.0f));
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&forced));
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&cinematic, false, -1.0f));
    Frames(1);
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&cinematic)) << "105 over the forced 103";
    ASSERT_TRUE(g_CameraManager.DeactivateCamera(&cinematic, -1.0f));
    Frames(1);
    // The forced camera was never deactivated, so it becomes current again as soon as the
    // cinematic one leaves.
    EXPECT_TRUE(g_CameraManager.IsCameraCurrent(&forced));
}

TEST(CameraBehaviorClasses, TheStaticAndGameCameraBehavioursDescendFromTheCameraBehaviour) {
    EXPECT_TRUE(CCameraStaticBehavior::s_ClassDesc.IsKindOf(CCameraBehavior::s_ClassDesc.code));
    EXPECT_EQ(CCameraStaticBehavior::s_ClassDesc.stateCount, 1u);
    // A class that can be instantiated has a factory; the game camera behaviour below has none and
    // serves only as a base.
    ASSERT_NE(CCameraStaticBehavior::s_ClassDesc.factory, nullptr);
    EXPECT_EQ(g_GameCameraBehaviorClass.factory, nullptr) << "abstract";
    EXPECT_TRUE(g_GameCameraBehaviorClass.IsKindOf(CCameraBehavior::s_ClassDesc.code));
    EXPECT_TRUE(CCinematicCamera::s_ClassDesc.IsKindOf(CCamera::s_ClassDesc.code));
}

// ---- First-person view parameters

class SubjectiveView : public ::testing::Test {
  protected:
    TestArenaBanks arena;
    // The node is built over the member image, so the bytes stay alive after the return; a second
    // Read in the same test replaces them. The parameters come back by value.
    CSubjectiveViewParams Read(const std::string& fields) {
        image = ItemTree(fields);
        CSubjectiveViewParams params;
        params.ReadProperties(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        return params;
    }
    std::vector<uint8_t> image;
};

TEST_F(SubjectiveView, BothHandlingKindsReadTheirOwnKeysInRadians) {
    CSubjectiveViewParams params = Read(R"(
        {"name": "HandsFreeSubjectiveViewContext", "type": "Ctx", "children": [
            {"name": "BaseBoneID", "type": "SINT32", "value": 3},
            {"name": "CamSubjBoneID", "type": "SINT32", "value": 9},
            {"name": "TransformCenterOffset", "type": "FLOAT", "array": true, "values": [1, 2, 3]},
            {"name": "PlayerHandling", "type": "Handling", "children": [
                {"name": "if", "type": "Kind", "children": [{"name": "Kind", "type": "SINT32", "value": 0}]},
                {"name": "then", "type": "Angles", "children": [
                    {"name": "AngleLeftMax", "type": "FLOAT", "value": 45},
                    {"name": "MaxAngularVelocityUpToDown", "type": "FLOAT", "value": 180},
                    {"name": "MaxAngularVelocityLeftToRight", "type": "FLOAT", "value": 0}]}]}]},
        {"name": "HandsFullSubjectiveViewContext", "type": "Ctx", "children": [
            {"name": "PlayerHandling", "type": "Handling", "children": [
                {"name": "if", "type": "Kind", "children": [{"name": "Kind", "type": "SINT32", "value": 1}]},
                {"name": "then", "type": "Cone", "children": [
                    {"name": "AnguleMaxFromFront", "type": "FLOAT", "value": 30}]}]}]},
        {"name": "OrientSubjviewOnSubjBone", "type": "SINT32", "value": 2},
        {"name": "Camera_FOV_Overload", "type": "FLOAT", "value": 60})");
    const CSubjectiveViewContext& free = params.handsFree;
    EXPECT_EQ(free.baseBone, 3);
    EXPECT_EQ(free.cameraBone, 9);
    EXPECT_EQ(free.centreOffset[2], 3.0f);
    // The data gives three values, and the fourth component stays 0.
    EXPECT_EQ(free.centreOffset[3], 0.0f);
    EXPECT_EQ(free.handling, kSubjectiveHandlingAngles);
    // The angles kind fills the limits in the order left, right, up: the authored 45 degrees
    // becomes 0.785398, and the next two have no key and take their defaults.
    EXPECT_NEAR(free.limits[0], 0.785398f, 1e-5f);
    EXPECT_NEAR(free.limits[1], 1.5708f, 1e-4f) << "right: 90 by default";
    EXPECT_NEAR(free.limits[2], 0.872665f, 1e-5f) << "up: 50 by default";
    EXPECT_EQ(free.verticalSpeed, 180.0f) << "degrees until resolved";
    const CSubjectiveViewContext& full = params.handsFull;
    EXPECT_EQ(full.handling, kSubjectiveHandlingCone);
    // The cone kind uses the same array differently: its angle, 30 degrees or 0.523599, is in slot
    // 0 and its speed in slot 1. Code reading the limits must look at handling first.
    EXPECT_NEAR(full.limits[0], 0.523599f, 1e-5f);
    EXPECT_NEAR(full.limits[1], 1.5708f, 1e-4f) << "the cone's speed: 90 degrees per second";
    EXPECT_EQ(full.limits[2], 0.0f);
    // The cone has no separate vertical speed, so the field keeps -1.
    EXPECT_EQ(full.verticalSpeed, -1.0f);
    // The authored 2 sets the flag just as a 1 would; the number itself is not stored in the word.
    EXPECT_EQ(params.flags, uint32_t(kSubjectiveViewOrientOnBone));
    EXPECT_NEAR(params.fovOverride, 1.0472f, 1e-4f);

    // Speeds are converted here and not while reading: 180 degrees a second becomes 3.14159, while
    // the 0 and the -1 pass through unchanged.
    params.Resolve(nullptr);
    EXPECT_NEAR(params.handsFree.verticalSpeed, 3.14159f, 1e-4f);
    EXPECT_EQ(params.handsFree.horizontalSpeed, 0.0f) << "0 or below is not converted";
    EXPECT_EQ(params.handsFull.horizontalSpeed, -1.0f);
    EXPECT_EQ(params.videoSetup, nullptr);
    EXPECT_EQ(params.flags, uint32_t(kSubjectiveViewOrientOnBone | kSubjectiveViewResolved));
}

TEST_F(SubjectiveView, MissingKeysKeepTheDefaultsAndSerialsCount) {
    CSubjectiveViewParams params = Read(R"({"name": "Camera_FOV_Overload", "type": "FLOAT", "value": -1})");
    // Compared exactly, since -1 is the mark for no override. Converted like an angle it would be
    // about -0.01745 and no longer match.
    EXPECT_EQ(params.fovOverride, -1.0f) << "exactly -1: no override";
    for (const CSubjectiveViewContext* context : {&params.handsFree, &params.handsFull}) {
        EXPECT_EQ(context->handling, kSubjectiveHandlingNone);
        for (float limit : context->limits)
            EXPECT_EQ(limit, 0.0f);
        EXPECT_EQ(context->verticalSpeed, -1.0f);
        EXPECT_EQ(context->horizontalSpeed, -1.0f);
    }
    EXPECT_EQ(params.inertiaNoObject.inertia, nullptr);
    // The serial is handed out on construction, and declarators are built from left to right, so
    // second gets the next number after first.
    CSubjectiveViewParams first, second;
    EXPECT_EQ(second.serial, first.serial + 1);
}

TEST_F(SubjectiveView, TheInertiaMembersAreMadeByKindAndPrepared) {
    CSubjectiveViewParams params = Read(R"(
        {"name": "InertiaForNoObjectsInHands", "type": "Inertia", "children": [
            {"name": "PositionInertiaGeneric", "type": "Variant", "children": [
                {"name": "if", "type": "Kind", "children": [{"name": "Kind", "type": "SINT32", "value": 2}]},
                {"name": "then", "type": "Linear", "children": [
                    {"name": "GapDistanceAllowed", "type": "FLOAT", "value": 2.0}]}]}]},
        {"name": "InertiaForObjectsUsingOneHand", "type": "Inertia", "children": [
            {"name": "PositionInertiaGeneric", "type": "Variant", "children": [
                {"name": "if", "type": "Kind", "children": [{"name": "Kind", "type": "SINT32", "value": 1}]},
                {"name": "then", "type": "Both", "children": []}]}]},
        {"name": "InertiaForObjectsUsingTwoHands", "type": "Inertia", "children": [
            {"name": "PositionInertiaGeneric", "type": "Variant", "children": [
                {"name": "if", "type": "Kind", "children": [{"name": "Kind", "type": "SINT32", "value": 7}]}]}]})");
    // Kinds 2 and 1 each make an object, while 7 matches no class and leaves the pointer null.
    ASSERT_NE(params.inertiaNoObject.inertia, nullptr);
    EXPECT_EQ(params.inertiaTwoHands.inertia, nullptr) << "a kind without a class";
    // The cast proves which class kind 1 made and gives access to its linear and angular halves.
    auto* both = dynamic_cast<CLinearAngularInertia*>(params.inertiaOneHand.inertia);
    ASSERT_NE(both, nullptr);
    params.Resolve(nullptr);
    // Prepare derives the speed as gap over duration.
    EXPECT_FLOAT_EQ(params.inertiaNoObject.inertia->speed, 4.0f) << "gap 2 over the default 0.5 s";
    EXPECT_FLOAT_EQ(both->linear.speed, 2.0f);
    EXPECT_NEAR(both->angular.gap, 0.0523599f, 1e-6f) << "3 degrees in radians";
    // The same rule on the angular half: 0.0523599 over 0.5 s is 0.10472 radians a second.
    EXPECT_NEAR(both->angular.speed, 0.10472f, 1e-5f);
    EXPECT_FLOAT_EQ(both->angular.friction, 0.9f);
    CLinearInertia disabled;
    // Passing true disables the inertia by clearing its gap, duration and minimum. Gap over
    // duration would then be 0 / 0, so the speed is left at the 2 it had.
    disabled.Prepare(nullptr, true, 0);
    EXPECT_FLOAT_EQ(disabled.speed, 2.0f) << "the speed keeps its value";
    EXPECT_EQ(disabled.gap + disabled.duration + disabled.minimum, 0.0f);
    // The pointer in both was taken from this holder and must not be used after the release.
    params.inertiaOneHand.Release();
    EXPECT_EQ(params.inertiaOneHand.inertia, nullptr);
}

}  // namespace
}  // namespace zorva::test
