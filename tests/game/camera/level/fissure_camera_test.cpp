/*
 * Drives the fissure camera frame by frame against a scripted ride and checks the configuration it
 * selects, the blend between configurations, and the resulting eye, heading, roll, noise and video
 * setup. The ride, the hero, the collision sweep and the speed are stubs with public fields: a
 * test writes the fields, calls Evaluate or BlendConfigs, and reads the camera's state. State
 * carries over from one step to the next, so the order and number of calls matter. A test that
 * edits a configuration runs RuntimeResetFissure again before evaluating.
 */
#include "game/camera/level/fissure_camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/camera/level/camera_noise.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

// The hero's ride as the test sets it: the ride frame at the origin facing +Z, the point along the fissure
// wherever the test puts it.
class TestRide : public CHeroFissureRide {
  public:
    int32_t State() const override { return state; }
    int32_t LayerAnimation() const override { return animation; }
    float Lateral() const override { return lateral; }
    int32_t Phase() const override { return phase; }
    int32_t Side() const override { return side; }
    float ActiveLayerProgress() const override { return progress; }
    // Returns the fixed point whatever distance is asked and records the distance, so a test can
    // check the request and the resulting view separately. The recorder is mutable because the
    // method is const.
    bool PointAlong(float distance, Vec4& out) const override {
        lastDistance = distance;
        out = point;
        return true;
    }
    // With the identity as ride frame, offsets along the frame's axes equal world coordinates: a
    // cameraLeft of 2 is simply x = 2.
    Mat44 Frame() const override { return kMat44Identity; }
    CEntity* Fissure() const override { return fissure; }

    int32_t state = 0, animation = 0, phase = 0, side = 0;
    float lateral = 0.0f, progress = 0.0f;
    Vec4 point = {0, 0, 7, 1};
    mutable float lastDistance = -1.0f;
    CEntity* fissure = nullptr;
};

class RidingHero : public TestHero {
  public:
    // Setting entity to null makes this false for the camera's target, which is how a test turns
    // the target into something other than the hero.
    bool IsHero(const CEntity* e) const override { return e == entity; }
    Vec4 CameraReferencePoint() const override { return {0, 1, 0, 1}; }
    // A null ride is how the camera learns that the hero is off the fissure.
    const CHeroFissureRide* FissureRide() const override { return riding ? &ride : nullptr; }
    const CEntity* entity = nullptr;
    bool riding = true;
    TestRide ride;
};

// The sweep and the speed as the test sets them.
class TestFissureCamera : public CFissureCamera {
  public:
    // Without a wall the sweep reaches its end point and reports no hit. With one it reports a hit
    // at the wall's position, wherever the sweep started or was heading.
    bool SweepSphere(const Vec4& from, const Vec4& to, Vec4& out) const override {
        (void)from;
        out = wall ? *wall : to;
        return wall != nullptr;
    }
    float TargetSpeed() const override { return speed; }
    const Vec4* wall = nullptr;
    float speed = 0.0f;
};

bool Same(const Mat44& a, const Mat44& b) {
    // Mat44NearlyEqual gives 0 for matrices that match, hence the comparison with 0.
    return Mat44NearlyEqual(a, b) == 0;
}

class RecordingVideoSetups : public CCameraVideoSetups {
  public:
    void SetEntitySlots(const void* setup, CEntity* entity) override {
        lastSetup = setup;
        lastEntity = entity;
    }
    const void* lastSetup = nullptr;
    CEntity* lastEntity = nullptr;
};

class FissureCamera : public CameraTest {
  protected:
    FissureCamera() {
        camera.classDesc = &CFissureCamera::s_ClassDesc;
        camera.name = "Fissure";
        camera.alwaysValid = 1;
        camera.disableOutOfWorld = 1;
        camera.RuntimeReset();
        // The offsets differ per configuration, so a blended value tells which one it came from:
        // cameraLeft 2 belongs to PrepareLeft and 3 to PrepareRight, while Normal has 0.
        for (int32_t i = 0; i < CFissureCamera::kConfigCount; ++i) {
            configs[i].distanceToTarget = 7.0f + float(i);
            configs[i].cameraLeft = float(i);
            camera.configs[i] = &configs[i];
        }
        hero.disableOutOfWorld = 1;
        camera.target = &hero;
        // The same entity is the camera's target and the hero, so the target passes IsHero.
        riding.entity = &hero;
        SetCameraHero(&riding);
        // Comes last, once the configurations, the target and the hero are in place for it to
        // start from.
        camera.RuntimeResetFissure();
    }
    // A listed noise camera, to read the intensity the fissure camera gives it.
    void ListNoise() {
        noise.classDesc = &CCameraNoise::s_ClassDesc;
        noise.disableOutOfWorld = 1;
        entry.camera = &noise;
        list.count = 1;
        list.entries = &entry;
        camera.noiseList = &list;
    }
    // Evaluates the camera directly, without the camera manager. A frame lasts 0.05 s, so 10
    // frames make 0.5 s.
    void Evaluate(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            camera.Evaluate();
    }
    CFissureCamConfig configs[CFissureCamera::kConfigCount];
    TestFissureCamera camera;
    CEntity hero;
    RidingHero riding;
    CCameraNoise noise;
    CCameraNoiseEntry entry;
    CCameraNoiseList list;
};

TEST_F(FissureCamera, ConfigurationsAreReadWithTheirDefaultsAndAnglesInRadians) {
    std::vector<uint8_t> image = ItemTree(R"(
        {"name": "NormalConfig", "type": "C", "array": true, "values": [{"children": [
            {"name": "DistanceToTargetInFissure", "type": "FLOAT", "value": 4},
            {"name": "TargetOffsetleft", "type": "FLOAT", "value": 0.5},
            {"name": "CameraOffsetUp", "type": "FLOAT", "value": 1.5},
            {"name": "MaxAngle", "type": "FLOAT", "value": 90}]}]},
        {"name": "CatchRightConfig", "type": "C", "array": true, "values": [{"children": [
            {"name": "MaxAngleTilt", "type": "FLOAT", "value": 10}]}]},
        {"name": "Target", "type": "UINT64", "value": 42},
        {"name": "TiltSpeed", "type": "UINT64", "value": 7})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    // A separate camera is loaded because the fixture's one points into the fixture's own
    // configuration array.
    CFissureCamera loaded;
    loaded.Load(nullptr, node);
    EXPECT_EQ(loaded.targetId, 42u);
    // Despite its name, the TiltSpeed item is read as an id and not as a rate.
    EXPECT_EQ(loaded.tiltSpeedId, 7u);
    EXPECT_EQ(loaded.GetPriority(), 104.0f) << "whatever the record says";
    ASSERT_NE(loaded.configs[CFissureCamera::kNormal], nullptr);
    const CFissureCamConfig& normal = *loaded.configs[CFissureCamera::kNormal];
    EXPECT_EQ(normal.distanceToTarget, 4.0f);
    EXPECT_EQ(normal.targetLeft, 0.5f);
    EXPECT_EQ(normal.cameraUp, 1.5f);
    EXPECT_NEAR(normal.maxAngle, 1.5707963f, 1e-5f);
    EXPECT_NEAR(normal.maxTilt, 25.0f * 0.0174533f, 1e-6f) << "default";
    const CFissureCamConfig& catchRight = *loaded.configs[CFissureCamera::kCatchRight];
    // The record gives this configuration a MaxAngleTilt and nothing else, so its other values
    // must be the defaults.
    EXPECT_EQ(catchRight.distanceToTarget, 7.0f) << "default";
    EXPECT_NEAR(catchRight.maxTilt, 10.0f * 0.0174533f, 1e-6f);
    EXPECT_NEAR(catchRight.maxAngle, 45.0f * 0.0174533f, 1e-6f);
    EXPECT_NE(loaded.sphere, nullptr) << "the collision sphere is made at load";
    loaded.ClearRuntime();
    EXPECT_EQ(loaded.configs[CFissureCamera::kNormal], nullptr);
    EXPECT_EQ(loaded.sphere, nullptr);
}

TEST_F(FissureCamera, TheRidesStateSelectsTheConfiguration) {
    struct Case {
        int32_t state, animation;
        float lateral;
        bool planeChange;
        bool riding;
        int32_t expected;
    };
    // The rows fix the order of precedence. A plane change beats a catch; a catch needs state 3 or
    // 4 together with animation 1503 or 1505 for left, 1504 or 1506 for right, and ignores the
    // lateral value, as the row with 1505 and -0.9 shows. State 2 with 1503, or state 3 with 1500,
    // falls through to the lateral test. That test is strict: 0.6 prepares left, but exactly 0.5
    // stays Normal.
    const Case cases[] = {
        {0, 0, 0.0f, false, true, CFissureCamera::kNormal},
        {0, 0, 0.0f, true, true, CFissureCamera::kChangePlane},
        {3, 1503, 0.0f, true, true, CFissureCamera::kChangePlane},
        {0, 0, 0.0f, false, false, CFissureCamera::kNormal},
        {3, 1503, 0.0f, false, true, CFissureCamera::kCatchLeft},
        {4, 1505, -0.9f, false, true, CFissureCamera::kCatchLeft},
        {4, 1504, 0.9f, false, true, CFissureCamera::kCatchRight},
        {3, 1506, 0.0f, false, true, CFissureCamera::kCatchRight},
        {2, 1503, 0.6f, false, true, CFissureCamera::kPrepareLeft},
        {3, 1500, -0.6f, false, true, CFissureCamera::kPrepareRight},
        {0, 0, 0.5f, false, true, CFissureCamera::kNormal},
        {0, 0, -0.5f, false, true, CFissureCamera::kNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.state << " " << c.animation << " " << c.lateral);
        riding.ride.state = c.state;
        riding.ride.animation = c.animation;
        riding.ride.lateral = c.lateral;
        riding.riding = c.riding;
        // Written straight to the camera, since SelectConfig is called here without the evaluation
        // that would derive it from the ride's phase.
        camera.planeChange = c.planeChange;
        EXPECT_EQ(camera.SelectConfig(), c.expected);
    }
}

// A plain change of configuration blends over 0.5 s; after a collision the safe offsets hold for 0.5 s and
// then give way to the switch configuration over 0.2 s.
TEST_F(FissureCamera, ConfigurationsBlendOverHalfASecondAndHoldAfterACollision) {
    camera.BlendConfigs(0.05f);
    EXPECT_EQ(camera.selected, CFissureCamera::kNormal);
    EXPECT_EQ(camera.applied.cameraLeft, 0.0f);
    riding.ride.lateral = 0.9f;  // PrepareLeft: CameraOffsetLeft 2
    camera.BlendConfigs(0.1f);
    // 0.1 s of the 0.5 s blend is a weight of 0.2, so going from 0 to 2 gives 0.4.
    EXPECT_NEAR(camera.applied.cameraLeft, 2.0f * 0.2f, 1e-5f);
    camera.BlendConfigs(0.15f);
    EXPECT_NEAR(camera.applied.cameraLeft, 2.0f * 0.5f, 1e-5f) << "halfway at 0.25 s";
    camera.BlendConfigs(0.25f);
    EXPECT_NEAR(camera.applied.cameraLeft, 2.0f, 1e-5f);
    camera.BlendConfigs(0.25f);
    EXPECT_NEAR(camera.applied.cameraLeft, 2.0f, 1e-5f) << "no further";

    // A wall right in front of the pivot: the eye stops at it, and the offsets hold.
    const Vec4 wall = {0.5f, 0, 0, 1};
    camera.wall = &wall;
    // The applied offset is 2 by now, so the free eye would stand at x = 2; the hit pulls it in to
    // 0.5.
    const Vec4 eye = camera.PlaceEye({0, 0, 0, 1}, kMat44Identity);
    camera.wall = nullptr;
    EXPECT_NEAR(eye.x, 0.5f, 1e-5f);
    // Zero means the hold has just begun; the BlendConfigs calls below run it up to 0.5 s.
    EXPECT_EQ(camera.holdTimer, 0.0f);
    EXPECT_NEAR(camera.start.cameraLeft, 0.5f, 1e-5f) << "the hit in the frame's axes";
    // The selection changes while the offsets are held, so the blend that follows must end at 3
    // and not at the earlier 2.
    riding.ride.lateral = -0.9f;  // PrepareRight: CameraOffsetLeft 3
    // Nine steps of 0.05 s reach 0.45 s, just short of the end of the hold.
    for (int i = 0; i < 9; ++i) {
        camera.BlendConfigs(0.05f);
        EXPECT_NEAR(camera.applied.cameraLeft, 0.5f, 1e-5f) << "held at " << (i + 1) * 0.05f;
    }
    camera.BlendConfigs(0.05f);  // 0.5 s: the switch configuration, itself fully blended, starts to come
    EXPECT_NEAR(camera.applied.cameraLeft, 0.5f, 1e-5f);
    camera.BlendConfigs(0.1f);
    // 0.1 s of the 0.2 s return is a weight of 0.5: 0.5 + 2.5 * 0.5 = 1.75.
    EXPECT_NEAR(camera.applied.cameraLeft, 0.5f + (3.0f - 0.5f) * 0.5f, 1e-4f);
    camera.BlendConfigs(0.1f);
    EXPECT_NEAR(camera.applied.cameraLeft, 3.0f, 1e-5f);
}

TEST_F(FissureCamera, WithoutARideTheCameraKeepsItsPose) {
    riding.riding = false;
    Mat44 placed = Mat44RotationY(0.4f);
    placed.r[3] = {3, 2, 1, 1};
    // An arbitrary pose that the evaluation would not produce itself, so any update would show.
    camera.worldMatrix = placed;
    Evaluate(5);
    EXPECT_TRUE(Same(camera.worldMatrix, placed));
    // Nor in the ride's last state once the active layer is past its middle.
    riding.riding = true;
    riding.ride.state = 13;
    riding.ride.progress = 0.6f;
    Evaluate(2);
    EXPECT_TRUE(Same(camera.worldMatrix, placed));
    // The same state before the layer's middle still moves the camera, so state 13 alone does not
    // freeze it.
    riding.ride.progress = 0.4f;
    Evaluate(1);
    EXPECT_FALSE(Same(camera.worldMatrix, placed));
}

TEST_F(FissureCamera, TheViewLooksAlongTheFissureFromTheConfiguredOffsets) {
    configs[CFissureCamera::kNormal].cameraUp = 1.5f;  // 12 degrees down: within the 15-degree pitch
    // Differs from the fixture's 7, so the recorded distance must come from the edited
    // configuration. The stub's point stays at z = 7, which makes the pitch atan(1.5 / 7), about
    // 12 degrees.
    configs[CFissureCamera::kNormal].distanceToTarget = 9.0f;
    camera.RuntimeResetFissure();
    camera.speed = 10.0f;
    camera.OnBecomeCurrent(nullptr, false, 0.0f);
    Evaluate(10);
    EXPECT_EQ(riding.ride.lastDistance, 9.0f) << "the point at the configured distance";
    const Mat44& m = camera.worldMatrix;
    EXPECT_NEAR(m.r[3].y, 1.5f, 1e-4f) << "the eye above the ride frame";
    const Vec4 toTarget = Vec4NormalizedCopy(Vec4SubXYZ(riding.ride.point, m.r[3]));
    // Both vectors have unit length, so a dot product of 1 means that the front points straight at
    // the target.
    EXPECT_NEAR(Vec4DotXYZ(toTarget, m.r[2]), 1.0f, 1e-4f) << "looking at the point";
    // A point far to the side is held at MaxAngle (45 degrees) from the fissure's front.
    riding.ride.point = {40, 0, 1, 1};
    configs[CFissureCamera::kNormal].cameraUp = 0.0f;
    camera.RuntimeResetFissure();
    // The point lies at atan2(40, 1), about 89 degrees to the side. Sixty frames, or 3 s, leave
    // the view time to reach its limit.
    Evaluate(60);
    const float heading = std::atan2(camera.worldMatrix.r[2].x, camera.worldMatrix.r[2].z);
    EXPECT_NEAR(heading, 0.785398f, 1e-3f);
}

// Roll: none for a view turning slower than 10 degrees a second, toward the turn's outside for a fast
// one, back to level during a plane change.
TEST_F(FissureCamera, FastTurnsRollTheViewAndPlaneChangesLevelIt) {
    camera.speed = 10.0f;
    camera.OnBecomeCurrent(nullptr, false, 0.0f);
    float x = 0.0f;
    for (int i = 0; i < 20; ++i) {
        // At distance 7 this shifts the point by 0.004 rad a frame, or 0.08 rad/s over 0.05 s.
        // That is about 4.6 degrees a second, below the 10-degree threshold, so the roll must be
        // exactly 0.
        x += 7.0f * 0.004f;  // about 0.08 rad/s
        riding.ride.point = {x, 0, 7, 1};
        Evaluate();
        EXPECT_EQ(camera.roll, 0.0f) << "frame " << i;
    }
    for (int i = 0; i < 6; ++i) {
        // Roughly 0.05 rad a frame, or 1 rad/s: about 57 degrees a second, far above the
        // threshold.
        x += 7.0f * 0.05f;  // fast
        riding.ride.point = {x, 0, 7, 1};
        Evaluate();
    }
    EXPECT_LT(camera.roll, -0.1f) << "turning toward +X rolls the other way";
    EXPECT_LT(camera.worldMatrix.r[0].y, -0.05f) << "the view turned about its front by the roll";
    riding.ride.phase = 1;  // changing plane: back to level at 45 degrees a second
    const float before = camera.roll;
    Evaluate();
    // One frame levels by 0.785398 * 0.05, about 0.039 rad. The roll is negative, so levelling
    // adds to it.
    EXPECT_NEAR(camera.roll, before + 0.785398f * 0.05f, 1e-5f);
    // Twenty frames could undo 0.785 rad, more than the default maximum tilt of 25 degrees (0.436
    // rad). The exact 0 shows that levelling stops there and does not overshoot.
    Evaluate(20);
    EXPECT_EQ(camera.roll, 0.0f);
    EXPECT_TRUE(camera.planeChange);
    EXPECT_EQ(camera.selected, CFissureCamera::kChangePlane);
}

TEST_F(FissureCamera, TheNoiseFollowsTheHerosSpeedAndFadesWithTheRoll) {
    ListNoise();
    camera.OnBecomeCurrent(nullptr, false, 0.0f);
    const struct {
        float speed, expected;
    } cases[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {3.5f, 0.5f}, {6.0f, 1.0f}, {20.0f, 1.0f}};
    // The intensity rises linearly from speed 1 to speed 6 and is clamped outside: 3.5 gives (3.5
    // - 1) / 5 = 0.5. The point stays straight ahead, so no roll interferes.
    for (const auto& c : cases) {
        camera.speed = c.speed;
        Evaluate();
        EXPECT_NEAR(noise.scales.position, c.expected, 1e-5f) << c.speed;
        EXPECT_NEAR(noise.scales.rotation, c.expected, 1e-5f) << c.speed;
    }
    // At full tilt (a fast turn keeping it there) there is none.
    camera.roll = -configs[CFissureCamera::kNormal].maxTilt;
    float x = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // About 0.043 rad a frame, or 49 degrees a second: fast enough to hold the roll at its
        // limit, where it is clamped.
        x += 0.3f;
        riding.ride.point = {x, 0, 7, 1};
        Evaluate();
    }
    EXPECT_NEAR(camera.roll, -configs[CFissureCamera::kNormal].maxTilt, 1e-6f);
    EXPECT_NEAR(noise.scales.position, 0.0f, 1e-5f);
}

TEST_F(FissureCamera, TheVideoSetupsEntitySlotsFollowTheFissureOrTheHero) {
    RecordingVideoSetups setups;
    SetCameraVideoSetups(&setups);
    int setup = 0;
    camera.record.videoSetup = &setup;
    CEntity fissure;
    fissure.disableOutOfWorld = 1;
    riding.ride.fissure = &fissure;
    Evaluate();
    EXPECT_EQ(setups.lastSetup, &setup);
    EXPECT_EQ(setups.lastEntity, &fissure);
    riding.riding = false;
    Evaluate();
    EXPECT_EQ(setups.lastEntity, &hero) << "off the ride: the hero";
    // A target that is not the hero leaves the setup alone.
    setups.lastEntity = nullptr;
    riding.entity = nullptr;
    Evaluate();
    EXPECT_EQ(setups.lastEntity, nullptr);
    // The recorder is a local, so the global pointer is reset before it goes out of scope.
    SetCameraVideoSetups(nullptr);
}

}  // namespace
}  // namespace zorva::test
