/*
 * Checks how the subjective camera picks its view, video setup and inertia, and how it copes with
 * losing its target. The fixture loads a camera from a small in-memory tree, aims it at a hero
 * entity and installs a stub hero whose flags the tests set. The tests then call the camera
 * directly, or through free functions that take no camera and reach the one loaded last. That
 * registration and the installed video setups are shared state, so the test that installs local
 * setups takes them out again before they go out of scope.
 */
#include "game/camera/game/subjective_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/camera/level/target_path_camera.h"
#include "game/camera/position_inertia.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

// Answers both flag queries from plain fields. A query is true when at least one bit of the asked
// mask is set, so with a field at 0 its query is false for any mask.
class FlaggedHero : public TestHero {
  public:
    bool RunningBehaviorClassHas(uint32_t flag) const override { return (classFlags & flag) != 0; }
    bool RunningStateHas(uint64_t flag) const override { return (stateFlags & flag) != 0; }
    uint32_t classFlags = 0;
    uint64_t stateFlags = 0;
};

class RecordingSetups : public CCameraVideoSetups {
  public:
    void SetActive(const void* setup, float blend) override {
        active = setup;
        lastBlend = blend;
        ++calls;
    }
    const void* active = nullptr;
    // Starts at a value other than the 0 expected later, so that finding 0 proves SetActive ran.
    float lastBlend = -1.0f;
    int calls = 0;
};

class SubjectiveCameraTest : public CameraTest {
  protected:
    SubjectiveCameraTest() {
        std::vector<uint8_t> image = ItemTree(R"(
            {"name": "Target", "type": "E", "children": [{"name": "Target", "type": "UINT64", "value": 42},
                                                          {"name": "AdditionnalOffsetUp", "type": "FLOAT", "value": 1.5}]})");
        const oxXMBNode node = oxXMBNode::InitFromBuffer(image.data(), image.size());
        camera.Load(nullptr, node);
        camera.classDesc = &CSubjectiveCamera::s_ClassDesc;
        camera.name = "FirstPerson";
        camera.alwaysValid = 1;
        camera.disableOutOfWorld = 1;
        camera.RuntimeReset();
        camera.forceOrientationAngle = 150.0f * kDegreesToRadians;
        hero.disableOutOfWorld = 1;
        // With AdditionnalOffsetUp at 1.5, a hero at (2, 0, 3) puts the target point at (2, 1.5,
        // 3), which is where ViewFrontAgainst expects the view.
        hero.worldMatrix.r[3] = {2, 0, 3, 1};
        camera.targetRecord->entity = &hero;
        camera.target.Assign(&hero);
        SetCameraHero(&flags);
    }
    // Computes the view with a previous camera at the origin turned to the given heading, and
    // returns the matrix's third row, the view's front; atan2(x, z) of it gives the heading back.
    // The position is checked here as well, because it must be the target point whichever side
    // supplies the orientation.
    Vec4 ViewFrontAgainst(float otherHeading) {
        TestCamera other("Other");
        other.PlaceAt({0, 0, 0, 1}, otherHeading);
        Mat44 out;
        EXPECT_FALSE(camera.ComputeView(out, &other, false)) << "never a cut";
        EXPECT_NEAR(out.r[3].y, 1.5f, 1e-6f) << "at the target point";
        EXPECT_NEAR(out.r[3].x, 2.0f, 1e-6f);
        return out.r[2];
    }
    CSubjectiveCamera camera;
    CEntity hero;
    FlaggedHero flags;
};

// With the state flag, a previous view more than "Angle2DForceOrientation" (150 degrees) from the hero's
// facing is kept; closer, the view takes the hero's facing; without the flag always the hero's.
TEST_F(SubjectiveCameraTest, APreviousViewFarFromTheHerosFacingIsKeptInTheForcingState) {
    const float rad = kDegreesToRadians;
    flags.stateFlags = kHeroStateKeepsViewDirection;
    Vec4 front = ViewFrontAgainst(170.0f * rad);
    EXPECT_NEAR(std::atan2(front.x, front.z), 170.0f * rad, 1e-4f);
    front = ViewFrontAgainst(120.0f * rad);
    EXPECT_NEAR(std::atan2(front.x, front.z), 0.0f, 1e-4f);
    flags.stateFlags = 0;
    front = ViewFrontAgainst(170.0f * rad);
    EXPECT_NEAR(std::atan2(front.x, front.z), 0.0f, 1e-4f);
    // The behaviour class flag takes the other camera's whole frame, moved to the target point.
    flags.classFlags = kHeroBehaviorKeepsCameraFrame;
    // 60 degrees is under the 150-degree limit and the state flag is 0, so the heading rule would
    // give the hero's facing, 0. Getting 60 back shows that the class flag decides on its own.
    front = ViewFrontAgainst(60.0f * rad);
    EXPECT_NEAR(std::atan2(front.x, front.z), 60.0f * rad, 1e-4f);
    EXPECT_EQ(camera.GetPriority(), 102.0f);
}

TEST_F(SubjectiveCameraTest, TheVideoSetupSwitchesOnlyWhenItChanges) {
    RecordingSetups setups;
    SetCameraVideoSetups(&setups);
    // The setups are passed as untyped pointers, so two distinct addresses are all the test needs.
    int own = 0, other = 0;
    camera.record.videoSetup = &own;
    camera.videoSetup = &own;
    ASSERT_EQ(SubjectiveCamera(), &camera);
    ASSERT_TRUE(g_CameraManager.ActivateCamera(&camera, false, 0.0f));
    Frames(1);
    ASSERT_TRUE(g_CameraManager.IsCameraCurrent(&camera));
    // Activation may already have called SetActive, so the count is compared with this value and
    // not with 0.
    const int before = setups.calls;
    SetSubjectiveVideoSetup(nullptr);  // the record's: the one in use
    EXPECT_EQ(setups.calls, before) << "no change, even while current";
    SetSubjectiveVideoSetup(&other);
    EXPECT_EQ(camera.videoSetup, &other);
    // The camera is current, so a real change reaches the setups at once, without another frame.
    EXPECT_EQ(setups.active, &other);
    EXPECT_EQ(setups.lastBlend, 0.0f);
    SetSubjectiveVideoSetup(nullptr);
    EXPECT_EQ(camera.videoSetup, &own);
    SetCameraVideoSetups(nullptr);
}

TEST_F(SubjectiveCameraTest, MouseLookKeepsTheInertiaOverrideAndNullClearsIt) {
    CLinearInertia first, second;
    CPositionInertiaGeneric a, b, empty;
    a.inertia = &first;
    b.inertia = &second;
    SetSubjectiveInertiaWithLook(&a, false);
    EXPECT_EQ(camera.GetInertia(), &first);
    SetSubjectiveInertiaWithLook(&b, true);
    EXPECT_EQ(camera.GetInertia(), &first) << "with mouse look the override stays";
    SetSubjectiveInertiaWithLook(&empty, false);
    EXPECT_EQ(camera.GetInertia(), &first) << "a member without inertia changes nothing";
    // Set by hand so that its absence below shows that null removes the flag along with the
    // override. Null is passed with mouse look on: look keeps an override from being replaced, not
    // from being cleared.
    camera.runtimeFlags |= kCameraOwnsMatrix;
    SetSubjectiveInertiaWithLook(nullptr, true);
    EXPECT_EQ(camera.GetInertia(), nullptr);
    EXPECT_FALSE(camera.runtimeFlags & kCameraOwnsMatrix);
    // Without an override the camera's own "GlobalInertia" smooths the view.
    CAngularInertia own;
    camera.globalInertia.inertia = &own;
    EXPECT_EQ(camera.GetInertia(), &own);
    SetSubjectiveInertiaWithLook(&a, false);
    EXPECT_EQ(camera.GetInertia(), &first);
    // The inertia is a local and the camera a fixture member that outlives it, so the pointer is
    // taken out here.
    camera.globalInertia.inertia = nullptr;
}

TEST_F(SubjectiveCameraTest, TheLastReadIsTheSubjectiveCameraAndOnlyItsOwnClearingForgetsIt) {
    {
        CSubjectiveCamera second;
        second.Load(nullptr, oxXMBNode());
        EXPECT_EQ(SubjectiveCamera(), &second);
        camera.ClearRuntime();
        EXPECT_EQ(SubjectiveCamera(), &second);
    }
    // The first camera still exists, yet it does not take the place back: the result is null until
    // another Load.
    EXPECT_EQ(SubjectiveCamera(), nullptr);
}

// The entity the camera looks from goes with its bank: the camera then has no target, computes no view and
// keeps its frame; a camera going first leaves the bank's list.
TEST_F(SubjectiveCameraTest, AnEntityGoneWithItsBankLeavesNoTarget) {
    CResourceBank bank;
    auto* doomed = new CEntity;
    doomed->disableOutOfWorld = 1;
    // The bank is set before Assign, because ResetAnchoredRefs(bank) must later find the camera's
    // reference through that bank.
    doomed->bank = &bank;
    doomed->worldMatrix.r[3] = {4, 0, 4, 1};
    camera.targetRecord->entity = doomed;
    camera.target.Assign(doomed);
    Mat44 out;
    ASSERT_TRUE(camera.TargetPointFrame(out));
    const Mat44 last = camera.worldMatrix;

    delete doomed;  // the bank's unload destroys its objects, then empties its references
    camera.targetRecord->entity = nullptr;
    ResetAnchoredRefs(bank);
    EXPECT_EQ(camera.GetTargetEntity(), nullptr);
    EXPECT_FALSE(camera.TargetPointFrame(out));
    // False alone proves little, since ComputeView also returns it for a view that is not a cut.
    // The matrix comparison after Evaluate is what shows that the frame was kept.
    EXPECT_FALSE(camera.ComputeView(out, nullptr, false));
    camera.Evaluate();
    EXPECT_EQ(std::memcmp(&camera.worldMatrix, &last, sizeof last), 0);

    CEntity entity;
    entity.bank = &bank;
    auto* early = new CSubjectiveCamera;
    early->target.Assign(&entity);
    delete early;
    EXPECT_EQ(bank.plain.oldest, nullptr);
}

}  // namespace
}  // namespace zorva::test
