#include "game/camera/level/camera_noise.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class NoiseCamera : public CameraTest {
  protected:
    NoiseCamera() {
        noise.classDesc = &CCameraNoise::s_ClassDesc;
        noise.name = "Shake";
        noise.alwaysValid = 1;
        noise.disableOutOfWorld = 1;
        noise.RuntimeReset();
        noise.sourceKind = CCameraNoise::kLookAtSource;
        noise.source = &look;
    }
    ~NoiseCamera() override { noise.source = nullptr, noise.sourceKind = CCameraNoise::kNoSource; }
    // Lists the noise camera as the camera's own.
    void List(CCamera& owner, CCameraNoiseEntry (&entries)[2], CCameraNoiseList& list) {
        entries[0].camera = &noise;
        entries[1].camera = nullptr;
        list.count = 2;
        list.entries = entries;
        owner.noiseList = &list;
    }
    static float Distance(const Mat44& a, const Mat44& b) {
        float d = 0.0f;
        for (int r = 0; r < 4; ++r)
            d = std::max(d, Vec4LengthXYZW(Vec4Sub(a.r[r], b.r[r])));
        return d;
    }
    CNoiseLookAt look;
    CCameraNoise noise;
};

// The motion since activation: the whole of it without intensity keys, scaled channel by channel with
// them; with CamNoiseFlags 0x1 (and no reference position) the reference is the identity, so the absolute
// motion.
TEST_F(NoiseCamera, TheLayerOffsetIsTheMotionSinceActivationScaledByTheIntensities) {
    Mat44 start = Mat44RotationY(0.3f);
    start.r[3] = {1, 2, 3, 1};
    for (const uint32_t flags : {0u, uint32_t(kCamNoiseIdentityReference)}) {
        SCOPED_TRACE(flags);
        noise.noiseFlags = flags;
        noise.worldMatrix = start;
        noise.OnBecomeCurrent(nullptr, false, 0.0f);
        // OnBecomeCurrent places the camera on its look-at frame: start again from the placed matrix.
        noise.worldMatrix = start;
        noise.referenceInverse = flags ? kMat44Identity : Mat44InverseRigid(start);
        Mat44 moved = Mat44Mul(Mat44RotationY(0.2f), start);
        moved.r[3] = {1.5f, 2, 3, 1};
        noise.worldMatrix = moved;
        Mat44 offset;
        float fovOffset = 1.0f;
        ASSERT_TRUE(noise.GetLayerOffset({1, 1, 1}, offset, fovOffset));
        const Mat44 expected = flags ? moved : Mat44Mul(moved, Mat44InverseRigid(start));
        EXPECT_LT(Distance(offset, expected), 1e-5f);
        EXPECT_EQ(fovOffset, 0.0f);
        // Half the position and no rotation: the translation halves, the rotation is gone.
        ASSERT_TRUE(noise.GetLayerOffset({0.5f, 0.0f, 1.0f}, offset, fovOffset));
        EXPECT_LT(Distance({offset.r[0], offset.r[1], offset.r[2], {0, 0, 0, 1}}, kMat44Identity), 1e-5f);
        EXPECT_NEAR(offset.r[3].x, 0.5f * expected.r[3].x, 1e-5f);
        EXPECT_NEAR(offset.r[3].z, 0.5f * expected.r[3].z, 1e-5f);
    }
    // The default intensity and the scales multiply in.
    CCameraNoiseInfluence defaults{0.3f, 0.3f, 0.3f};
    noise.defaultIntensity = &defaults;
    noise.SetNoiseIntensityPosition(2.0f, 7);
    noise.referenceInverse = kMat44Identity;
    noise.worldMatrix = kMat44Identity;
    noise.worldMatrix.r[3] = {1, 0, 0, 1};
    Mat44 offset;
    float fovOffset = 0.0f;
    ASSERT_TRUE(noise.GetLayerOffset({1, 1, 1}, offset, fovOffset));
    EXPECT_NEAR(offset.r[3].x, 0.6f, 1e-5f);
    noise.defaultIntensity = nullptr;
}

// A look-at source whose position equals its target contributes no rotation.
TEST_F(NoiseCamera, ALookAtOnItsOwnPositionGivesNoRotation) {
    noise.SetNoisePosition(1, 2, 3, 0);
    noise.SetNoiseTarget(1, 2, 3, 0);
    Vec4 target, eye, up;
    ASSERT_TRUE(noise.ComputeTargetFrame(target, eye, up, false, false));
    // The identity frame: at the origin, looking down +Z, up +Y.
    EXPECT_EQ(eye.x, 0.0f);
    EXPECT_EQ(eye.z, 0.0f);
    EXPECT_EQ(target.z, 1.0f);
    EXPECT_EQ(up.y, 1.0f);
    // Apart, the frame stands at the position and looks at the target.
    noise.SetNoiseTarget(1, 2, 5, 0);
    ASSERT_TRUE(noise.ComputeTargetFrame(target, eye, up, false, false));
    EXPECT_NEAR(eye.z, 3.0f, 1e-6f);
    EXPECT_NEAR(target.z, 4.0f, 1e-6f);
    // Tilt and fov are kept in radians.
    noise.SetNoiseTilt(90.0f, 0);
    noise.SetNoiseFov(45.0f, 0);
    EXPECT_NEAR(look.roll, 1.5708f, 1e-4f);
    EXPECT_NEAR(look.fov, 0.7854f, 1e-4f);
}

// Owner counts: each enabled camera that lists the noise camera counts once; the setters reach the listed
// camera by index and nothing else.
TEST_F(NoiseCamera, EnabledOwnersAreCountedAndTheSettersReachTheListedCamera) {
    TestCamera first("First"), second("Second");
    CCameraNoiseEntry entries1[2], entries2[2];
    CCameraNoiseList list1, list2;
    List(first, entries1, list1);
    List(second, entries2, list2);
    first.Enable();
    second.Enable();
    first.Enable();
    EXPECT_EQ(noise.NoiseOwnerCount(), 2);
    second.Disable();
    EXPECT_EQ(noise.NoiseOwnerCount(), 1);
    // Index 0 reaches the noise camera; index 1 has no camera, 2 is the count, -1 is out of range.
    first.SetNoiseIntensity(0.5f, 0);
    EXPECT_EQ(noise.scales.position, 0.5f);
    EXPECT_EQ(noise.scales.fov, 0.5f);
    for (const int32_t index : {1, 2, -1})
        first.SetNoiseIntensity(0.25f, index);
    EXPECT_EQ(noise.scales.rotation, 0.5f);
    TestCamera plain("Plain");
    plain.SetNoiseIntensity(0.25f, 0);
    EXPECT_EQ(noise.scales.rotation, 0.5f) << "a camera without a list ignores the setters";
    first.SetNoisePosition(4, 5, 6, 0);
    EXPECT_EQ(look.position.y, 5.0f);
    first.Disable();
    EXPECT_EQ(noise.NoiseOwnerCount(), 0);
}

// A listed noise camera comes with its owner: its own activation is refused until the owner is queued,
// the owner's queue entry activates it, and dropping the entry takes it away.
TEST_F(NoiseCamera, AListedNoiseCameraComesAndGoesWithItsOwnersQueueEntries) {
    TestCamera owner("Owner", 60.0f), other("Other", 50.0f);
    CCameraNoiseEntry entries[2];
    CCameraNoiseList list;
    List(owner, entries, list);
    owner.Enable();
    EXPECT_TRUE(noise.IsActivationBlocked());
    EXPECT_FALSE(g_CameraManager.ActivateCamera(&noise, false, 0.0f)) << "ignores its own trigger";
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&other, false, 0.0f));
    Frames(1);
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&noise));
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&owner, false, 0.0f));
    Frames(1);
    EXPECT_EQ(noise.queueReferences, 1);
    EXPECT_TRUE(g_CameraManager.IsCameraActive(&noise)) << "queued with its owner";
    EXPECT_FALSE(noise.IsActivationBlocked());
    // The owner leaves: the cut to the other camera drops the owner's entry and the noise with it.
    ASSERT_TRUE(g_CameraManager.DeactivateCamera(&owner, 0.0f));
    Frames(2);
    EXPECT_EQ(noise.queueReferences, 0);
    EXPECT_FALSE(g_CameraManager.IsCameraActive(&noise));
    owner.Disable();
}

// The top-noise camera is the last one read; another one's clearing leaves it in place; enabling or
// resetting a top-noise camera switches the top-noise layer on.
TEST_F(NoiseCamera, TheTopNoiseCameraIsTheLastReadAndSwitchesItselfOn) {
    std::vector<uint8_t> image = ItemTree(R"({"name": "CamTopNoiseFlags", "type": "SINT32", "value": 3})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
    {
        CTopNoiseCamera first, second;
        for (CTopNoiseCamera* c : {&first, &second}) {
            c->classDesc = &CTopNoiseCamera::s_ClassDesc;
            c->alwaysValid = 1;
            c->disableOutOfWorld = 1;
        }
        first.name = "First";
        second.name = "Second";
        first.Load(nullptr, node);
        EXPECT_EQ(TopNoiseCamera(), &first);
        EXPECT_EQ(first.topNoiseFlags, 3u);
        second.Load(nullptr, node);
        EXPECT_EQ(TopNoiseCamera(), &second);
        first.ClearRuntime();
        EXPECT_EQ(TopNoiseCamera(), &second) << "a live top-noise camera stays";
        first.alwaysValid = 1;
        first.Enable();
        EXPECT_TRUE(g_CameraManager.IsCameraActive(&second)) << "enabling any one switches the top one on";
        EXPECT_FALSE(g_CameraManager.IsCameraActive(&first));
        EXPECT_TRUE(second.CameraFlags() & kCameraClassLayer);
        g_CameraManager.RemoveCamera(&second);
        second.Reset();
        EXPECT_TRUE(g_CameraManager.IsCameraActive(&second));
        second.ClearRuntime();
        EXPECT_EQ(TopNoiseCamera(), nullptr);
        second.Load(nullptr, node);
    }
    EXPECT_EQ(TopNoiseCamera(), nullptr) << "gone with its camera";
}

}  // namespace
}  // namespace zorva::test
