/*
 * Reads a camera record from an item tree, switches cameras on and off through their triggers, and
 * checks the matrices, limits and transition times they produce. The trigger tests drive time by
 * hand: Frames lets time pass, Manage makes the camera act on its triggers, and g_CameraManager is
 * then asked whether the camera is active, so the order of these calls matters. Triggers and
 * limits are lent to the cameras by pointer. Transition durations, degree conversion and frames
 * built from points are checked with plain values and no fixture.
 */
#include "game/camera/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/world/zones/zone.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class CameraEntity : public CameraTest {};

TEST_F(CameraEntity, TheRecordIsReadInItsBlocks) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "Fov", "type": "FLOAT", "value": 1.2},
        {"name": "CamFlags", "type": "UINT32", "array": true, "values": [272]},
        {"name": "CamPriority", "type": "FLOAT", "value": 60},
        {"name": "NbTimesActive", "type": "SINT32", "value": 3},
        {"name": "Context", "type": "Variant", "children": [
            {"name": "if", "type": "Kind", "children": [{"name": "Kind", "type": "SINT32", "value": 1}]}]},
        {"name": "ActivationConditions", "type": "Trigger", "array": true, "values": [
            {"children": [{"name": "TriggerEntity", "type": "UINT64", "value": 7},
                          {"name": "ZoneType", "type": "SINT32", "value": 2},
                          {"name": "TriggerZone", "type": "UINT64", "value": 9}]}]},
        {"name": "TransitionsIn", "type": "In", "array": true, "values": [
            {"children": [{"name": "TypeValue", "type": "SINT32", "value": 2},
                          {"name": "TransitionFromOthers", "type": "FLOAT", "value": 90}]}]},
        {"name": "RestrictionsAngles", "type": "Angles", "children": [
            {"name": "AngleLeft", "type": "FLOAT", "value": 90},
            {"name": "AngleRight", "type": "FLOAT", "value": 500}]})");
    TestCamera camera("Read");
    ReadCameraProperties(camera, nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_FLOAT_EQ(camera.record.fov, 1.2f);
    // The flag word is authored as a one-element array and read from element 0; its 272 is 256 +
    // 16, or 0x110.
    EXPECT_EQ(camera.record.camFlags, 0x110u);
    EXPECT_FLOAT_EQ(camera.record.priority, 60.0f);
    EXPECT_EQ(camera.record.nbTimesActive, 3);
    // The Context block carries an "if" of 1 and no "then", so the camera becomes always valid and
    // gets no context object.
    EXPECT_EQ(camera.alwaysValid, 1) << "a Context whose if is not 0";
    EXPECT_EQ(camera.context, nullptr);
    ASSERT_NE(camera.activation, nullptr);
    EXPECT_EQ(camera.activation->entityId, 7u);
    EXPECT_EQ(camera.activation->zoneType, 2);
    EXPECT_EQ(camera.activation->zoneId, 9u);
    EXPECT_EQ(camera.inactivation, nullptr) << "an absent block makes no record";
    EXPECT_EQ(camera.transitionsOut, nullptr);
    ASSERT_NE(camera.transitionsIn, nullptr);
    EXPECT_EQ(camera.transitionsIn->type, 2);
    EXPECT_FLOAT_EQ(camera.transitionsIn->otherValue, 90.0f);
    // The block holds just a type and a value for other cameras, so this 90 has no key of its own.
    // It stays in degrees until Init.
    EXPECT_FLOAT_EQ(camera.transitionsIn->cutAngle, 90.0f);
    ASSERT_NE(camera.restrictionAngles, nullptr);
    EXPECT_FLOAT_EQ(camera.restrictionAngles->left, 90.0f);
    EXPECT_FLOAT_EQ(camera.restrictionAngles->up, 500.0f) << "absent: unlimited";
    // Initialisation converts the degrees; 500 stays unlimited, type 2's values turn too.
    camera.Init();
    EXPECT_NEAR(camera.restrictionAngles->left, 1.5708f, 1e-4f);
    EXPECT_EQ(camera.restrictionAngles->right, 500.0f);
    EXPECT_NEAR(camera.transitionsIn->cutAngle, 1.5708f, 1e-4f);
    EXPECT_NEAR(camera.transitionsIn->otherValue, 1.5708f, 1e-4f);
    // The authored count of 3 becomes the number of activations left.
    EXPECT_EQ(camera.record.remainingActivations, 3);
    // The whole word is compared, so Init may leave no other runtime flag set.
    EXPECT_EQ(camera.runtimeFlags, uint32_t(kCameraArmed));
    EXPECT_FLOAT_EQ(camera.fov, 1.2f);
}

TEST(CameraRecords, AnglesConvertButFiveHundredStaysFree) {
    // An exact comparison, because 500 marks a free limit and must come through unconverted; as an
    // angle it would become about 8.73 and be taken for a real limit.
    EXPECT_EQ(LimitToRadians(500.0f), 500.0f);
    EXPECT_NEAR(LimitToRadians(90.0f), 1.5708f, 1e-4f);
    EXPECT_NEAR(LimitToRadians(-30.0f), -0.523599f, 1e-5f);
}

TEST(CameraRecords, TheTransitionDurationFollowsTheTypeAndTheOtherCamerasKind) {
    CCameraTransition t;
    t.gameValue = 1.0f, t.subjectiveValue = 2.0f, t.cinematicValue = 3.0f, t.otherValue = 4.0f;
    t.cutAngle = 1.5708f;
    const Mat44 a = kMat44Identity;
    Mat44 b = kMat44Identity;
    b.r[3] = {10, 0, 0, 1};
    // With the type left at its default the chosen value is itself the duration. The second
    // argument decides which one: 0x0a takes the game value, 0x0c the subjective one, 0x10 the
    // cinematic one, and 0 the value for others.
    EXPECT_EQ(TransitionDuration(t, 0x0a, a, b), 1.0f);
    EXPECT_EQ(TransitionDuration(t, 0x0c, a, b), 2.0f);
    EXPECT_EQ(TransitionDuration(t, 0x10, a, b), 3.0f);
    EXPECT_EQ(TransitionDuration(t, 0x00, a, b), 4.0f);
    // Type 1 treats the value as a speed: the frames are 10 units apart, and at 2 units a second
    // that takes 5 seconds.
    t.type = 1;
    t.otherValue = 2.0f;
    EXPECT_FLOAT_EQ(TransitionDuration(t, 0, a, b), 5.0f);
    t.type = 2;
    t.otherValue = 0.5f;  // radians a second
    // Type 2 divides the turn instead of the distance: 0.5 radians at 0.5 radians a second is 1
    // second. Both frames sit at the origin.
    Mat44 turned = Mat44RotationY(0.5f);
    EXPECT_NEAR(TransitionDuration(t, 0, turned, a), 1.0f, 1e-5f);
    // A type outside the handled ones gives a duration of 0.
    t.type = 7;
    EXPECT_EQ(TransitionDuration(t, 0, a, b), 0.0f);
    t.type = 1;
    t.otherValue = 2.0f;
    // The cut angle set above is 90 degrees. A turn of 120 exceeds it, so the result is 0,
    // although the distance of 10 at speed 2 would give 5 seconds.
    Mat44 far = Mat44RotationY(120.0f * kDegreesToRadians);
    far.r[3] = {10, 0, 0, 1};
    EXPECT_EQ(TransitionDuration(t, 0, far, a), 0.0f) << "side axes 120 degrees apart: a cut";
    // A negative value is handed back as it is and not used as a speed; dividing would give 10 /
    // -1 = -10.
    t.otherValue = -1.0f;
    EXPECT_EQ(TransitionDuration(t, 0, a, b), -1.0f);
}

TEST_F(CameraEntity, ALifeTimeEndsTheCameraThatLongAfterItBecameCurrent) {
    // Quarter-second frames are exact in binary, so 8 frames add up to exactly 2 seconds and the
    // test can stand one frame either side of the limit.
    frameTime = 0.25f;
    TestCamera camera("Brief");
    CCameraTrigger life;
    life.lifeTime = 2.0f;
    camera.inactivation = &life;
    camera.RuntimeReset();
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&camera, false, -1.0f));
    Frames(7);
    camera.Manage();
    EXPECT_TRUE(g_CameraManager.IsCameraActive(&camera)) << "1.75 s";
    Frames(1);
    camera.Manage();
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&camera)) << "2 s";
    TestCamera forever("Forever");
    // No life time is set here, and 40 frames of 0.25 s, 10 seconds in all, do not end the camera.
    CCameraTrigger none;
    forever.inactivation = &none;
    forever.RuntimeReset();
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&forever, false, -1.0f));
    Frames(40);
    forever.Manage();
    EXPECT_TRUE(g_CameraManager.IsCameraActive(&forever));
}

// A crate in a box zone: the camera's trigger holds while it is inside.
class CameraTriggers : public CameraTest {
  protected:
    CameraTriggers() {
        // The volume decides the outcome: being 2 wide and holding x = 0, it cannot reach x = 5,
        // while the sphere of radius 10 and the box out to 10 still contain that point.
        volume.width = volume.height = volume.length = 2.0f;
        zone.inclusive = &volume;
        zone.inclusiveCount = 1;
        zone.sphereRadius = 10.0f;
        zone.boxMin = {-10, -10, -10, 1};
        zone.boxMax = {10, 10, 10, 1};
        zone.props = kZoneActive;
        crate.disableOutOfWorld = 1;
        trigger.entity = &crate;
        trigger.zone = &zone;
        camera.activation = &trigger;
        camera.inactivation = &life;
        camera.RuntimeReset();
    }
    // The zone borrows the volume, which is a member of this fixture, so its pointer and count are
    // cleared before the zone itself is destroyed.
    ~CameraTriggers() override { zone.inclusive = nullptr, zone.inclusiveCount = 0; }
    // Writes the matrix and nothing else; the camera learns of the move at its next Manage.
    void MoveCrate(float x) { crate.worldMatrix.r[3] = {x, 0, 0, 1}; }

    ZoneVolume volume;
    CZone zone;
    CEntity crate;
    CCameraTrigger trigger;
    CCameraTrigger life;
    TestCamera camera{"Triggered"};
};

TEST_F(CameraTriggers, ASelfDeactivatedCameraWaitsUntilItsTriggerStoppedOnce) {
    life.lifeTime = 0.1f;
    camera.RuntimeReset();
    camera.Manage();
    ASSERT_TRUE(g_CameraManager.IsCameraActive(&camera));
    EXPECT_EQ(camera.triggerEntity, &crate);
    Frames(2);  // its life is over
    camera.Manage();
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&camera));
    camera.Manage();
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&camera)) << "the trigger still holds: not again";
    // Manage has to run while the crate is outside, as that is when the camera sees its trigger
    // stop. Moving out and back between two Manage calls would go unnoticed and leave the camera
    // waiting.
    MoveCrate(5);
    camera.Manage();
    MoveCrate(0);
    camera.Manage();
    EXPECT_TRUE(g_CameraManager.IsCameraActive(&camera));
}

TEST_F(CameraTriggers, ACameraDeactivatedByAnotherCallerComesBackWhileItsTriggerHolds) {
    camera.Manage();
    // Here the manager is called directly and the camera's own life time plays no part, so there
    // is no wait: the crate never leaves the zone, yet the next Manage activates the camera again.
    ASSERT_TRUE(g_CameraManager.DeactivateCamera(&camera, -1.0f));
    camera.Manage();
    EXPECT_TRUE(g_CameraManager.IsCameraActive(&camera));
}

TEST_F(CameraTriggers, ZoneTypesChooseInsideOutsideOrNever) {
    // Type 1 holds outside the zone, type 0 inside it, and type 2 in neither place.
    trigger.zoneType = 1;
    EXPECT_FALSE(trigger.Holds());
    MoveCrate(5);
    EXPECT_TRUE(trigger.Holds());
    trigger.zoneType = 2;
    EXPECT_FALSE(trigger.Holds());
    MoveCrate(0);
    EXPECT_FALSE(trigger.Holds());
    trigger.zoneType = 0;
    EXPECT_TRUE(trigger.Holds());
    // Type 0 has just held with the crate inside, so the missing zone alone makes this false.
    trigger.zone = nullptr;
    EXPECT_FALSE(trigger.Holds()) << "no zone: never";
}

TEST_F(CameraTriggers, WithoutAnInactivationTriggerTheCameraLeavesWithItsTrigger) {
    camera.inactivation = nullptr;
    camera.Manage();
    ASSERT_TRUE(g_CameraManager.IsCameraActive(&camera));
    MoveCrate(5);
    camera.Manage();
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&camera));
}

TEST_F(CameraEntity, RestrictionLimitsClampTheHeadingAndSayWhichLimit) {
    TestCamera camera("Restricted");
    CCameraRestrictionAngles limits;
    limits.left = LimitToRadians(-30.0f);
    limits.right = LimitToRadians(30.0f);
    // Marks the limits as already in radians; a second conversion would shrink -0.5236 to about
    // -0.0091.
    limits.converted = true;
    camera.restrictionAngles = &limits;
    Mat44 view = Mat44RotationY(-40.0f * kDegreesToRadians);  // looking 40 degrees to the left
    view.r[3] = {1, 2, 3, 1};
    CRestrictionResult result;
    ASSERT_TRUE(camera.ApplyRestriction(view, &result));
    EXPECT_TRUE(result.reachedLeft);
    EXPECT_FALSE(result.reachedRight);
    EXPECT_NEAR(result.heading, -30.0f * kDegreesToRadians, 1e-5f);
    // The heading is the angle of the front row, atan2(x, z). The view is turned from -40 to the
    // left limit of -30, and the result reports the same angle.
    EXPECT_NEAR(std::atan2(view.r[2].x, view.r[2].z), -30.0f * kDegreesToRadians, 1e-5f);
    EXPECT_FLOAT_EQ(view.r[3].y, 2.0f) << "the position stays";
    // 10 degrees lies between -30 and 30, so nothing is clamped and the call returns false.
    Mat44 inside = Mat44RotationY(10.0f * kDegreesToRadians);
    EXPECT_FALSE(camera.ApplyRestriction(inside, &result));
    float angle = 1.0f;
    bool first = false;
    EXPECT_FALSE(ClampAngleToSector(angle, 500.0f, 500.0f, first)) << "both free";
    // With the right limit free, the left one bounds the angle alone, and 1.0 is pulled back to
    // 0.5.
    EXPECT_TRUE(ClampAngleToSector(angle, 0.5f, 500.0f, first)) << "one limit serves for both";
    EXPECT_FLOAT_EQ(angle, 0.5f);
}

TEST_F(CameraEntity, AMatrixSetWhileTheEvaluationOwnsItWaitsForTheNext) {
    TestCamera camera("Owned");
    // Set by hand to act as an evaluation in progress: SetMatrix then leaves worldMatrix alone and
    // keeps the new matrix until an Evaluate after the flag is cleared.
    camera.runtimeFlags |= kCameraOwnsMatrix;
    camera.SetMatrix(Mat44SetTranslation({4, 0, 0, 1}), false);
    EXPECT_EQ(camera.worldMatrix.r[3].x, 0.0f);
    camera.runtimeFlags &= ~kCameraOwnsMatrix;
    camera.Evaluate();
    EXPECT_EQ(camera.worldMatrix.r[3].x, 4.0f) << "the pending matrix";
    camera.SetView(Mat44SetTranslation({7, 0, 0, 1}));
    camera.Evaluate();
    EXPECT_EQ(camera.worldMatrix.r[3].x, 7.0f);
    // Written behind the camera's back: if the view from SetView were still held, the next
    // Evaluate would bring back 7.
    camera.worldMatrix.r[3].x = 1.0f;
    camera.Evaluate();
    EXPECT_EQ(camera.worldMatrix.r[3].x, 1.0f) << "an explicit view holds for one evaluation";
}

TEST(CameraFrames, BuildFromPointsLooksAtTheTargetAndTilts) {
    CCameraFrameRecord frame;
    frame.eye = {0, 0, 0, 1};
    frame.target = {0, 0, 5, 1};
    frame.fov = 0.8f;
    Mat44 out;
    float fov = 0;
    ASSERT_TRUE(BuildCameraFrameFromPoints(frame, out, fov));
    EXPECT_EQ(fov, 0.8f);
    EXPECT_NEAR(out.r[2].z, 1.0f, 1e-6f);
    EXPECT_NEAR(out.r[0].x, 1.0f, 1e-6f);
    // A quarter turn of tilt about the line of sight carries the side axis from +X to +Y.
    frame.tilt = kPi / 2;
    ASSERT_TRUE(BuildCameraFrameFromPoints(frame, out, fov));
    EXPECT_NEAR(out.r[0].y, 1.0f, 1e-6f);
    // Eye and target only 0.0005 apart are too close to give a direction, so the build reports
    // failure.
    frame.target = {0, 0, 0.0005f, 1};
    EXPECT_FALSE(BuildCameraFrameFromPoints(frame, out, fov));
    EXPECT_EQ(Mat44NearlyEqual(out, kMat44Identity), 0);
}

}  // namespace
}  // namespace zorva::test
