#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/physics/character/character_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_host.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/game/objects/fake_physics.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// A ragdoll whose calls into the physics library are recorded instead of made.
class RecordingRagDoll : public CCharacterRagDoll {
  public:
    void SetBodyMotionType(uint32_t kind, uint64_t hash, bool all) override {
        Log("motion " + std::to_string(kind) + " " + std::to_string(hash) + (all ? " all" : " one"));
    }
    void RestoreBodyMotionType(uint64_t hash, bool all) override {
        Log("restore motion " + std::to_string(hash) + (all ? " all" : " one"));
    }
    void SetBodyCollisionLayer(uint32_t layer, uint64_t hash, uint32_t mode) override {
        (void)hash, (void)mode;
        layer_ = layer;
        Log("layer " + std::to_string(layer));
    }
    uint32_t GetBodyCollisionLayer(uint64_t) const override { return layer_; }
    void SetBodyTransform(const Mat44& m, uint64_t, uint32_t) override {
        placed = m;
        Log("transform");
    }
    void SetBodyLinearVelocity(const Vec4&, uint64_t, uint32_t) override { Log("linear 0"); }
    void SetBodyAngularVelocity(const Vec4&, uint64_t, uint32_t) override { Log("angular 0"); }

    std::vector<std::string> calls;
    Mat44 placed = kMat44Identity;  // the last transform the bodies were moved to
    bool bodiesInWorld = false;
    bool safeRestore = false;
    Vec4 bodyPoseTranslation = {1, 0, 0, 1};
    bool hasRoot = false;
    Mat44 rootMatrix = kMat44Identity;

  protected:
    bool BodiesInWorld() const override { return bodiesInWorld; }
    void AddBodiesToWorld() override {
        bodiesInWorld = true;
        Log("bodies in");
    }
    void RemoveBodiesFromWorld() override {
        bodiesInWorld = false;
        Log("bodies out");
    }
    void EnterWorld() override { Log("enter"); }
    void LeaveWorld() override { Log("leave"); }
    void SwitchAllBranchMotors(bool on) override { Log(on ? "motors on" : "motors off"); }
    bool IsSafeRestoreRunning() const override { return safeRestore; }
    void StartSafeRestore() override {
        safeRestore = true;
        Log("safe restore start");
    }
    void StopSafeRestore() override {
        safeRestore = false;
        Log("safe restore stop");
    }
    void SetPairCollision(oxPhysController& other, bool enabled) override {
        Log(std::string(&other == this ? "self" : "other") + (enabled ? " collides" : " ignored"));
    }
    bool ReadRootBodyMatrix(Mat44& out) const override {
        out = rootMatrix;
        return hasRoot;
    }
    void ReadBodyPose(Mat44* out, uint32_t count) const override {
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = kMat44Identity;
            out[i].r[3] = bodyPoseTranslation;
        }
    }
    void ReadPosedBodies(Mat44* pose, uint32_t count) const override { ReadBodyPose(pose, count); }

  private:
    void Log(const std::string& call) { calls.push_back(call); }
    uint32_t layer_ = 0;
};

bool Has(const std::vector<std::string>& calls, const std::string& call) {
    for (const std::string& c : calls)
        if (c == call) return true;
    return false;
}

// Activates and runs the two pending frames.
void ActivateAndSettle(RecordingRagDoll& ragdoll) {
    ragdoll.Activate(nullptr);
    ragdoll.Update(1.0f / 30, nullptr, 0);
    ragdoll.Update(1.0f / 30, nullptr, 0);
}

TEST(CharacterRagDoll, ActivationIsPendingForTwoFramesInModeSix) {
    RecordingRagDoll ragdoll;
    ragdoll.Activate(nullptr);
    EXPECT_EQ(ragdoll.state, 2);
    EXPECT_EQ(ragdoll.mode, 6);
    EXPECT_EQ(ragdoll.appliedMode, 0);
    EXPECT_EQ(ragdoll.behaviourMask, 0x251u);
    EXPECT_EQ(ragdoll.activationCountdown, 2);
    EXPECT_TRUE(Has(ragdoll.calls, "enter"));
    EXPECT_TRUE(Has(ragdoll.calls, "layer 1"));
    EXPECT_TRUE(Has(ragdoll.calls, "linear 0"));
    EXPECT_TRUE(Has(ragdoll.calls, "self ignored"));  // bit 9 of 0x251
    // A second activation changes nothing.
    ragdoll.calls.clear();
    ragdoll.Activate(nullptr);
    EXPECT_TRUE(ragdoll.calls.empty());
}

TEST(CharacterRagDoll, AModeSetWhilePendingIsAppliedWhenTheActivationCompletes) {
    RecordingRagDoll ragdoll;
    ragdoll.Activate(nullptr);
    ragdoll.SetMode(3);
    EXPECT_EQ(ragdoll.behaviourMask, 0x251u);
    ragdoll.Update(1.0f / 30, nullptr, 0);
    EXPECT_EQ(ragdoll.state, 2);
    EXPECT_EQ(ragdoll.behaviourMask, 0x251u);
    ragdoll.Update(1.0f / 30, nullptr, 0);
    EXPECT_EQ(ragdoll.state, 1);
    EXPECT_EQ(ragdoll.appliedMode, 3);
    EXPECT_EQ(ragdoll.behaviourMask, 0x1BEu);
    EXPECT_TRUE(ragdoll.bodiesInWorld);
    // Active: a mode change applies at once.
    ragdoll.SetMode(2);
    EXPECT_EQ(ragdoll.behaviourMask, 0x035u);
}

TEST(CharacterRagDoll, ModeSixPutsTheBodiesOnLayerTwelveUnlessRagdollCollisionIsForced) {
    for (const uint8_t force : {0, 1}) {
        RecordingRagDoll ragdoll;
        ragdoll.forceRagdollCollision = force;
        ActivateAndSettle(ragdoll);
        EXPECT_EQ(ragdoll.state, 1);
        EXPECT_EQ(ragdoll.GetCollisionLayer(), force ? 3u : 12u);
        EXPECT_FALSE(ragdoll.bodiesInWorld);
    }
}

struct ModeCase {
    int32_t mode;
    uint32_t mask;
    std::vector<std::string> expected;  // calls the mode's applying makes (after activation's)
    std::vector<std::string> absent;
};

TEST(CharacterRagDoll, EachModeSetsItsMaskAndTheCallsOfItsChangedBits) {
    const ModeCase cases[] = {
        {1,
         0x0A4u,
         {"bodies in", "layer 3", "restore motion 0 all", "self collides", "safe restore start"},
         {}},
        {2, 0x035u, {"bodies in", "self collides", "motors on"}, {"motors off"}},
        {3, 0x1BEu, {"motors off", "self collides", "restore motion 0 all"}, {}},
        {4, 0x13Fu, {"motors off", "restore motion 0 all"}, {"self ignored"}},
        {5, 0x251u, {"layer 3", "motion 2 0 all"}, {"bodies in", "self collides"}},
        // The activation's own mode: the bodies stay out of the world, on the free-fall layer.
        {6, 0x251u, {"layer 12", "motion 2 0 all"}, {"bodies in", "layer 3", "self collides"}},
        {7, 0x2C0u, {"layer 1", "motion 2 0 one", "motion 2 0 all"}, {"bodies in", "self collides"}},
    };
    for (const ModeCase& c : cases) {
        RecordingRagDoll ragdoll;
        ragdoll.Activate(nullptr);
        ragdoll.SetMode(c.mode);
        ragdoll.calls.clear();
        ragdoll.Update(0.0f, nullptr, 0);
        ragdoll.Update(0.0f, nullptr, 0);
        EXPECT_EQ(ragdoll.state, 1) << c.mode;
        EXPECT_EQ(ragdoll.behaviourMask, c.mask) << "mode " << c.mode;
        for (const std::string& call : c.expected)
            EXPECT_TRUE(Has(ragdoll.calls, call)) << "mode " << c.mode << ": " << call;
        for (const std::string& call : c.absent)
            EXPECT_FALSE(Has(ragdoll.calls, call)) << "mode " << c.mode << ": " << call;
        EXPECT_EQ(ragdoll.driveToAnimation, (c.mask >> 4) & 1) << c.mode;
        EXPECT_EQ(ragdoll.ownerFollows, (c.mask >> 7) & 1) << c.mode;
        EXPECT_EQ(ragdoll.driveMode, static_cast<int32_t>((c.mask >> 8) & 1)) << c.mode;
        EXPECT_EQ((ragdoll.ragdollFlags >> 1) & 1, (c.mask >> 1) & 1) << c.mode;
        // Bit 2 acts on a change only: leaving a mask that had it cancels gravity.
        ragdoll.DeactivateRagDoll();
        EXPECT_EQ(ragdoll.ragdollFlags & 1, (c.mask >> 2) & 1) << c.mode;
    }
}

// Mode 0 stored while the activation is pending is the applied mode already: the activation's mask stays.
// Set once the ragdoll is active it takes every bit: the bodies come in on the default layer, keyframed, the
// motors off, the owner following and the pose driven; the self-collision bit was set already.
TEST(CharacterRagDoll, ModeZeroTakesEveryBitOnlyOnceTheRagdollIsActive) {
    RecordingRagDoll pending;
    pending.Activate(nullptr);
    pending.SetMode(0);
    pending.Update(0.0f, nullptr, 0);
    pending.Update(0.0f, nullptr, 0);
    EXPECT_EQ(pending.state, 1);
    EXPECT_EQ(pending.appliedMode, 0);
    EXPECT_EQ(pending.behaviourMask, 0x251u);

    RecordingRagDoll ragdoll;
    ActivateAndSettle(ragdoll);
    ASSERT_EQ(ragdoll.appliedMode, 6);
    ragdoll.calls.clear();
    ragdoll.SetMode(0);
    EXPECT_EQ(ragdoll.appliedMode, 0);
    EXPECT_EQ(ragdoll.behaviourMask, 0xFFFFFFFFu);
    for (const char* call : {"bodies in", "layer 3", "motors off", "motion 2 0 all"})
        EXPECT_TRUE(Has(ragdoll.calls, call)) << call;
    for (const char* call : {"self collides", "self ignored", "layer 12", "motors on"})
        EXPECT_FALSE(Has(ragdoll.calls, call)) << call;
    EXPECT_EQ(ragdoll.driveToAnimation, 1);
    EXPECT_EQ(ragdoll.driving, 1);
    EXPECT_EQ(ragdoll.ownerFollows, 1);
    EXPECT_EQ(ragdoll.driveMode, 1);
    EXPECT_EQ(ragdoll.ragdollFlags & 3u, 2u);  // flag 1 set, gravity on
}

// Gameplay may store the mode itself: the next Update applies it.
TEST(CharacterRagDoll, AModeStoredWhileActiveIsAppliedByTheNextUpdate) {
    RecordingRagDoll ragdoll;
    ActivateAndSettle(ragdoll);
    ragdoll.mode = 3;
    ragdoll.Update(0.0f, nullptr, 0);
    EXPECT_EQ(ragdoll.appliedMode, 3);
    EXPECT_EQ(ragdoll.behaviourMask, 0x1BEu);
}

// The pose drive follows bit 4 of the mask and needs a pose; a null pose also skips the blend back.
TEST(CharacterRagDoll, OnlyAModeWithBitFourDrivesTheBodiesToThePose) {
    RecordingRagDoll ragdoll;
    ragdoll.bones.resize(1);
    ragdoll.bones[0].bone = 0;
    ActivateAndSettle(ragdoll);  // mode 6, 0x251: bit 4 set
    Mat44 pose[1] = {kMat44Identity};
    ragdoll.Update(1.0f / 30, nullptr, 1);
    EXPECT_EQ(ragdoll.poseDrive, 0u);
    ragdoll.Update(1.0f / 30, pose, 1);
    EXPECT_EQ(ragdoll.poseDrive, 1u);
    ragdoll.SetMode(1);  // 0x0A4: bit 4 clear
    ragdoll.Update(1.0f / 30, pose, 1);
    EXPECT_EQ(ragdoll.poseDrive, 0u);
    // Bit 5 set, then cleared: the blend back runs on without a pose to change.
    ragdoll.savedPose.assign(1, oxAnmTransform{});
    ragdoll.skeleton = nullptr;
    ragdoll.SetMode(2);  // 0x035
    ragdoll.SetMode(6);  // 0x251
    ASSERT_FLOAT_EQ(ragdoll.blendTimer, 0.35f);
    ragdoll.Update(0.1f, nullptr, 1);
    EXPECT_NEAR(ragdoll.blendTimer, 0.25f, 1e-6f);
}

// The character is drawn as the bodies lie only while the ragdoll drives the animation with its bodies in
// the world, and the drive still takes its targets from the animated pose.
TEST(CharacterRagDoll, WhileDrivingInTheWorldThePoseIsTheBodiesAfterTheDriveReadTheAnimation) {
    RecordingRagDoll ragdoll;
    ragdoll.bones.resize(1);
    ragdoll.bones[0].bone = 0;
    ActivateAndSettle(ragdoll);
    const auto animated = [] {
        Mat44 m = kMat44Identity;
        m.r[3] = {0, 1, 0, 1};
        return m;
    };
    Mat44 pose[1] = {animated()};
    ragdoll.Update(1.0f / 30, pose, 1);  // mode 6: bodies out of the world, no driving bit
    EXPECT_FLOAT_EQ(pose[0].r[3].x, 0.0f);
    ragdoll.SetMode(3);  // 0x1BE: driving, the bodies enter the world
    ASSERT_TRUE(ragdoll.bodiesInWorld);
    pose[0] = animated();
    ragdoll.Update(1.0f / 30, pose, 1);
    EXPECT_FLOAT_EQ(pose[0].r[3].x, 1.0f);                      // the bodies' pose
    EXPECT_FLOAT_EQ(ragdoll.bones[0].boneTarget.r[3].y, 1.0f);  // the drive read the animation first
    ragdoll.SetMode(6);  // out of the world again, the blend back runs from the saved pose
    ragdoll.blendTimer = 0.0f;
    pose[0] = animated();
    ragdoll.Update(1.0f / 30, pose, 1);
    EXPECT_FLOAT_EQ(pose[0].r[3].x, 0.0f);
}

// Out of the world no step moves the bodies; entering it, a body of a bone starts at rest where the
// animated pose holds its bone, not where the activation left it.
TEST(CharacterRagDoll, BodiesEnteringTheWorldStartAtRestAtTheAnimatedPose) {
    physics_test::PhysicsLibrary library(0);
    RecordingRagDoll ragdoll;
    ragdoll.bones.resize(2);
    kit::Body* tied = physics_test::MakeBox(nullptr, 0, -1, 0);
    kit::Body* loose = physics_test::MakeBox(nullptr, 5, -1, 0);
    ragdoll.bones[0].body = tied;
    ragdoll.bones[0].bone = 0;
    ragdoll.bones[0].boneInBody.r[3] = {0, 0.5f, 0, 1};  // the body half a metre along its bone
    ragdoll.bones[1].body = loose;                       // a body of no bone stays
    tied->SetLinearVelocity({0, -3, 0, 0});
    ActivateAndSettle(ragdoll);
    Mat44 pose[1] = {kMat44Identity};
    pose[0].r[3] = {2, 1, 0, 1};
    ragdoll.Update(1.0f / 30, pose, 1);
    Mat44 anchor;
    ragdoll.GetAnchorTransform(anchor);
    const Mat44 expected =
        Mat44Mul(Mat44Mul(ragdoll.bones[0].boneInBody, ragdoll.bones[0].boneTarget), anchor);
    ragdoll.SetMode(3);
    const kit::Vector4 at = tied->GetPosition();
    EXPECT_NEAR(at.x, expected.r[3].x, 1e-5f);
    EXPECT_NEAR(at.y, expected.r[3].y, 1e-5f);
    EXPECT_NEAR(at.z, expected.r[3].z, 1e-5f);
    EXPECT_FLOAT_EQ(tied->GetLinearVelocity().y, 0.0f);
    EXPECT_FLOAT_EQ(loose->GetPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(loose->GetPosition().y, -1.0f);
    ragdoll.bones.clear();
    tied->RemoveReference();
    loose->RemoveReference();
}

TEST(CharacterRagDoll, ModeMasksFollowTheTable) {
    const uint32_t masks[] = {0xFFFFFFFFu, 0x0A4, 0x035, 0x1BE, 0x13F, 0x251, 0x251, 0x2C0, 0xFFFFFFFFu};
    for (int32_t mode = 0; mode <= 8; ++mode)
        EXPECT_EQ(RagDollModeMask(mode), masks[mode]) << mode;
    EXPECT_EQ(RagDollModeMask(-1), 0xFFFFFFFFu);
}

TEST(CharacterRagDoll, ClearingTheDrivingBitBlendsThePoseBackToTheAnimation) {
    RecordingRagDoll ragdoll;
    ragdoll.savedPose.assign(2, oxAnmTransform{});
    ActivateAndSettle(ragdoll);
    ragdoll.SetMode(2);  // bit 5 set: the ragdoll drives the pose
    EXPECT_EQ(ragdoll.driving, 1);
    EXPECT_EQ(ragdoll.blendTimer, 0.0f);
    ragdoll.skeleton = nullptr;
    ragdoll.SetMode(6);  // bit 5 cleared
    EXPECT_FLOAT_EQ(ragdoll.blendTimer, 0.35f);
    EXPECT_EQ(ragdoll.blendArmed, 1);

    // The saved pose is the ragdoll's (a bone at x = 1); the animation holds every bone at the origin.
    oxAnmSkeleton none;
    ragdoll.skeleton = &none;
    ragdoll.UpdateHits();
    ragdoll.skeleton = nullptr;
    EXPECT_EQ(ragdoll.blendArmed, 0);
    Mat44 pose[2] = {kMat44Identity, kMat44Identity};
    ragdoll.Update(0.1f, pose, 2);
    EXPECT_FLOAT_EQ(ragdoll.blendTimer, 0.25f);
    EXPECT_NEAR(pose[0].r[3].x, 0.25f / 0.35f, 1e-5f);
    EXPECT_NEAR(pose[1].r[3].x, 0.25f / 0.35f, 1e-5f);
    Mat44 later[2] = {kMat44Identity, kMat44Identity};
    ragdoll.Update(1.0f, later, 2);
    EXPECT_EQ(ragdoll.blendTimer, 0.0f);
    EXPECT_NEAR(later[0].r[3].x, 0.0f, 1e-6f);

    // Deactivation cancels a blend.
    ragdoll.SetMode(2);
    ragdoll.SetMode(6);
    ragdoll.DeactivateRagDoll();
    EXPECT_EQ(ragdoll.blendTimer, 0.0f);
    EXPECT_EQ(ragdoll.state, 0);
}

TEST(CharacterRagDoll, FiveStatesAreSavedAndTheSixthIsRefused) {
    RecordingRagDoll ragdoll;
    EXPECT_EQ(ragdoll.SaveState(), -1);  // off
    ActivateAndSettle(ragdoll);
    const int32_t first = ragdoll.savedStates[0].id;
    EXPECT_GE(first, 0);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 5; ++i)
        ids.push_back(ragdoll.SaveState());
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_GE(ids[static_cast<size_t>(i)], 0);
        for (int32_t j = 0; j < i; ++j)
            EXPECT_NE(ids[static_cast<size_t>(i)], ids[static_cast<size_t>(j)]);
    }
    EXPECT_EQ(ragdoll.SaveState(), -1);
}

TEST(CharacterRagDoll, RestoringTheLastIdBringsBackItsStateAndReopensThePreviousId) {
    RecordingRagDoll ragdoll;
    ActivateAndSettle(ragdoll);
    ragdoll.SetMode(2);
    const int32_t open = ragdoll.savedStates[0].id;
    const int32_t id = ragdoll.SaveState();
    ASSERT_GE(id, 0);
    ragdoll.SetMode(3);
    ragdoll.RestoreState(id);
    EXPECT_EQ(ragdoll.mode, 2);
    EXPECT_EQ(ragdoll.behaviourMask, 0x035u);
    EXPECT_EQ(ragdoll.savedStates[0].id, open);
    EXPECT_EQ(ragdoll.savedStates[0].filled, 0);
    EXPECT_EQ(ragdoll.savedStates[1].id, -1);
    // The reopened slot takes the next save.
    EXPECT_GE(ragdoll.SaveState(), 0);
    EXPECT_EQ(ragdoll.savedStates[0].filled, 1);
    // Unknown and negative ids do nothing.
    ragdoll.RestoreState(-1);
    ragdoll.RestoreState(123456);
    EXPECT_EQ(ragdoll.savedStates[0].filled, 1);
}

TEST(CharacterRagDoll, RestoringAFilledSlotRemovesItAndMovesTheLaterOnesDown) {
    RecordingRagDoll ragdoll;
    ActivateAndSettle(ragdoll);
    const int32_t first = ragdoll.savedStates[0].id;
    const int32_t second = ragdoll.SaveState();
    const int32_t third = ragdoll.SaveState();
    ragdoll.RestoreState(first);  // slot 0 is filled
    EXPECT_EQ(ragdoll.savedStates[0].id, second);
    EXPECT_EQ(ragdoll.savedStates[1].id, third);
    EXPECT_EQ(ragdoll.savedStates[1].filled, 0);
    EXPECT_EQ(ragdoll.savedStates[2].id, -1);
}

TEST(CharacterRagDoll, StateIdsWrapAndSkipHeldIds) {
    const int32_t held[] = {0, 1, -1, 5};
    EXPECT_EQ(NextFreeRagDollStateId(0x7FFFFFFF, held, 4), 2);
    EXPECT_EQ(NextFreeRagDollStateId(3, held, 4), 4);
    EXPECT_EQ(NextFreeRagDollStateId(4, held, 4), 6);
    RecordingRagDoll ragdoll;
    ragdoll.currentStateId = 0x7FFFFFFF;
    ActivateAndSettle(ragdoll);
    EXPECT_EQ(ragdoll.savedStates[0].id, 0);
}

TEST(CharacterRagDoll, DeactivationFreesEverySlotWithoutABlend) {
    RecordingRagDoll ragdoll;
    ActivateAndSettle(ragdoll);
    ragdoll.SaveState();
    ragdoll.DeactivateRagDoll();
    for (const CRagDollSavedState& slot : ragdoll.savedStates)
        EXPECT_EQ(slot.id, -1);
    EXPECT_EQ(ragdoll.state, 0);
    EXPECT_EQ(ragdoll.mode, 0);
    EXPECT_EQ(ragdoll.behaviourMask, 0u);
    EXPECT_EQ(ragdoll.currentStateId, 0);
    EXPECT_EQ(ragdoll.activationCountdown, -1);
    EXPECT_TRUE(Has(ragdoll.calls, "leave"));
    ragdoll.calls.clear();
    ragdoll.DeactivateRagDoll();
    EXPECT_TRUE(ragdoll.calls.empty());
}

TEST(CharacterRagDoll, DrivingToAPoseMakesASkewedFrameOrthonormalAndRightHanded) {
    RecordingRagDoll ragdoll;
    ragdoll.bones.resize(1);
    ragdoll.bones[0].bone = 0;
    Mat44 pose[1];
    pose[0].r[0] = {2, 2, 0, 0};     // X along (1, 1, 0), scaled
    pose[0].r[1] = {0, 3, 0.5f, 0};  // Y skewed towards X and Z
    pose[0].r[2] = {0, 0, 4, 0};
    pose[0].r[3] = {1, 2, 3, 1};
    DriveRagdollToPose(ragdoll, pose, 1, 0.1f);
    const Mat44& t = ragdoll.bones[0].boneTarget;
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(t.r[0].x, h, 1e-5f);
    EXPECT_NEAR(t.r[0].y, h, 1e-5f);
    for (int32_t i = 0; i < 3; ++i) {
        const Vec4& a = t.r[i];
        EXPECT_NEAR(a.x * a.x + a.y * a.y + a.z * a.z, 1.0f, 1e-5f) << i;
        const Vec4& b = t.r[(i + 1) % 3];
        EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, 0.0f, 1e-5f) << i;
    }
    // Z = X x Y: a right-handed frame whose Z keeps the side of the pose's Z.
    const Vec4 &x = t.r[0], &y = t.r[1], &z = t.r[2];
    EXPECT_NEAR(z.x, x.y * y.z - x.z * y.y, 1e-5f);
    EXPECT_NEAR(z.y, x.z * y.x - x.x * y.z, 1e-5f);
    EXPECT_NEAR(z.z, x.x * y.y - x.y * y.x, 1e-5f);
    EXPECT_GT(z.z, 0.9f);
    EXPECT_FLOAT_EQ(t.r[3].y, 2.0f);
}

TEST(CharacterRagDoll, DrivingToAPoseTakesOrthonormalBoneFrames) {
    RecordingRagDoll ragdoll;
    ragdoll.bones.resize(2);
    ragdoll.bones[0].bone = 0;
    ragdoll.bones[1].bone = 5;  // outside the pose: kept
    Mat44 pose[6];              // bone 5 lies in the array but past the count handed over
    pose[5].r[3] = {9, 9, 9, 1};
    pose[0].r[0] = {2, 0, 0, 0};
    pose[0].r[1] = {0, 0, 0, 0};  // a collapsed axis becomes the identity's
    pose[0].r[2] = {0, 0, 3, 0};
    pose[0].r[3] = {4, 5, 6, 1};
    DriveRagdollToPose(ragdoll, pose, 1, 0.0f);
    EXPECT_EQ(ragdoll.poseDrive, 0u);
    DriveRagdollToPose(ragdoll, pose, 1, 1.0f / 30);
    EXPECT_EQ(ragdoll.poseDrive, 1u);
    EXPECT_FLOAT_EQ(ragdoll.poseDriveTime, 1.0f / 30);
    const Mat44& t = ragdoll.bones[0].boneTarget;
    EXPECT_FLOAT_EQ(t.r[0].x, 1.0f);
    EXPECT_FLOAT_EQ(t.r[1].y, 1.0f);
    EXPECT_FLOAT_EQ(t.r[2].z, 1.0f);
    EXPECT_FLOAT_EQ(t.r[3].x, 4.0f);
    EXPECT_FLOAT_EQ(t.r[3].z, 6.0f);
    EXPECT_FLOAT_EQ(ragdoll.bones[1].boneTarget.r[3].x, 0.0f);
}

// A character owner whose movement controller is a recording fake.
struct OwnedRagDoll {
    explicit OwnedRagDoll(int32_t controllerKind) : controller(controllerKind) {
        owner.skeletonBlock = skeletonBytes;
        owner.body = &controller;
        controller.layer = 5;
        ragdoll.Init(&owner, 0);
    }
    uint8_t skeletonBytes[16] = {};
    CActorEntity owner;
    zorva::test::FakeController controller;
    RecordingRagDoll ragdoll;
};

TEST(CharacterRagDoll, AFollowingOwnerIsTakenOffItsLayerAndStoppedAndRestoredWhenItStops) {
    OwnedRagDoll o(kPhysKindRigid);
    EXPECT_TRUE(Has(o.ragdoll.calls, "other ignored"));  // the owner's controller and the ragdoll
    o.ragdoll.Activate(nullptr);
    o.ragdoll.SetMode(1);  // bit 7: the owner follows
    o.ragdoll.Update(0.0f, nullptr, 0);
    o.ragdoll.Update(0.0f, nullptr, 0);
    EXPECT_EQ(o.ragdoll.ownerFollows, 1);
    EXPECT_EQ(o.controller.layer, 1u);
    o.controller.linearSets.clear();
    o.controller.angularSets.clear();
    o.ragdoll.SetMode(2);  // bit 7 cleared
    EXPECT_EQ(o.ragdoll.ownerFollows, 0);
    EXPECT_EQ(o.controller.layer, 5u);
    ASSERT_EQ(o.controller.linearSets.size(), 1u);
    ASSERT_EQ(o.controller.angularSets.size(), 1u);
    EXPECT_EQ(o.controller.angularSets[0].y, 0.0f);
}

TEST(CharacterRagDoll, AFollowingWalkerLeavesItsMovementWordWithoutGravityAndGetsItBack) {
    CCharacterPhysController walker;
    walker.movementFlags = CCharacterPhysController::kDefaultFlags | CCharacterPhysController::kAirDamping;
    uint8_t skeletonBytes[16] = {};
    CActorEntity owner;
    owner.skeletonBlock = skeletonBytes;
    owner.body = &walker;
    RecordingRagDoll ragdoll;
    ragdoll.Init(&owner, 0);
    ragdoll.Activate(nullptr);
    ragdoll.SetMode(1);  // bit 7: the owner follows
    ragdoll.Update(0.0f, nullptr, 0);
    ragdoll.Update(0.0f, nullptr, 0);
    ASSERT_EQ(ragdoll.ownerFollows, 1);
    EXPECT_EQ(walker.movementFlags, 0xA8u);
    EXPECT_FALSE(walker.movementFlags & CCharacterPhysController::kGravityCurve);
    ragdoll.SetMode(2);  // bit 7 cleared
    EXPECT_EQ(walker.movementFlags,
              CCharacterPhysController::kDefaultFlags | CCharacterPhysController::kAirDamping);
    ragdoll.Term();
}

TEST(CharacterRagDoll, RebindingMovesTheAttachmentAndTheFollowingToTheNewController) {
    OwnedRagDoll o(kPhysKindRigid);
    zorva::test::FakeController next;
    next.layer = 7;
    o.ragdoll.Rebind(&next);  // off: nothing
    EXPECT_EQ(next.layer, 7u);
    o.ragdoll.Activate(nullptr);
    o.ragdoll.SetMode(2);  // root attached, owner not following
    o.ragdoll.Update(0.0f, nullptr, 0);
    o.ragdoll.Update(0.0f, nullptr, 0);
    ASSERT_EQ(o.ragdoll.rootAttached, 1);
    o.ragdoll.calls.clear();
    o.ragdoll.Rebind(&next);
    EXPECT_EQ(o.controller.layer, 5u);  // not following: the old controller keeps its layer
    EXPECT_EQ(next.layer, 7u);
    EXPECT_EQ(o.ragdoll.referenceObject, &next);
    EXPECT_TRUE(Has(o.ragdoll.calls, "other ignored"));
    // Following: the old controller gets its layer back, the new one goes to layer 1.
    o.owner.body = &next;
    o.ragdoll.SetMode(1);
    EXPECT_EQ(next.layer, 1u);
    zorva::test::FakeController third;
    third.layer = 9;
    o.ragdoll.Rebind(&third);
    EXPECT_EQ(next.layer, 7u);
    EXPECT_EQ(third.layer, 1u);
}

// Activation places the bodies at the owner's movement controller; an owner without one (a character that
// only its animation moves) has them placed at its world matrix, not left where the data put them.
TEST(CharacterRagDoll, ActivationPlacesTheBodiesAtTheControllerOrTheOwnersWorldMatrix) {
    OwnedRagDoll o(kPhysKindRigid);
    o.controller.matrix.r[3] = {1, 2, 3, 1};
    o.owner.worldMatrix.r[3] = {7, 8, 9, 1};
    o.ragdoll.Activate(nullptr);
    EXPECT_FLOAT_EQ(o.ragdoll.placed.r[3].x, 1.0f);
    o.ragdoll.DeactivateRagDoll();
    o.owner.body = nullptr;
    o.ragdoll.Activate(nullptr);
    EXPECT_FLOAT_EQ(o.ragdoll.placed.r[3].x, 7.0f);
    EXPECT_FLOAT_EQ(o.ragdoll.placed.r[3].z, 9.0f);
}

TEST(CharacterRagDoll, ACharacterControllerCarriesTheRagdollAtStepOneAndTheCarryEndsAtStepZero) {
    OwnedRagDoll o(kPhysKindCharacter);
    o.controller.characterValue = 1;
    o.controller.matrix.r[3] = {1, 0, 0, 1};
    ActivateAndSettle(o.ragdoll);  // mode 6: root attached
    ASSERT_EQ(o.ragdoll.rootAttached, 1);
    oxPhysStepInfo step;
    step.stepTime = 0.5f;
    o.ragdoll.calls.clear();
    o.ragdoll.Update(1, step, 0);
    EXPECT_TRUE(Has(o.ragdoll.calls, "transform"));
    o.ragdoll.Update(0, step, 0);
    EXPECT_EQ(o.ragdoll.carryLinear.w, 1.0f);
    EXPECT_EQ(o.ragdoll.carryLinear.x, 0.0f);
    // Without a positive counter nothing is carried.
    o.controller.characterValue = 0;
    o.ragdoll.calls.clear();
    o.ragdoll.Update(1, step, 0);
    EXPECT_FALSE(Has(o.ragdoll.calls, "transform"));
}

// The root lies on its side 0.3 m above the floor, its second axis along -Z: the walking owner turns to face
// +Z (the third axis points up, so the direction is negated) and is put on the floor below the root.
TEST(CharacterRagDoll, AWalkingOwnerFollowsTheRootsFacingAndStandsOnTheGroundBelowIt) {
    zorva::test::FakeWorld world;
    world.walls.push_back({{0, 1, 0, 0}, 0.0f});
    OwnedRagDoll o(kPhysKindCharacter);
    o.ragdoll.Activate(nullptr);
    o.ragdoll.SetMode(1);  // bit 7: the owner follows
    o.ragdoll.Update(0.0f, nullptr, 0);
    o.ragdoll.Update(0.0f, nullptr, 0);
    ASSERT_EQ(o.ragdoll.ownerFollows, 1);
    o.controller.linearSets.clear();
    o.controller.angularSets.clear();
    // No root body: the owner stops.
    o.ragdoll.Update(0.1f, nullptr, 0);
    ASSERT_EQ(o.controller.angularSets.size(), 1u);
    EXPECT_EQ(world.casts, 0);
    o.ragdoll.hasRoot = true;
    o.ragdoll.rootMatrix.r[0] = {1, 0, 0, 0};
    o.ragdoll.rootMatrix.r[1] = {0, 0, -1, 0};
    o.ragdoll.rootMatrix.r[2] = {0, 1, 0, 0};
    o.ragdoll.rootMatrix.r[3] = {2, 0.3f, 3, 1};
    o.controller.angularSets.clear();
    o.ragdoll.Update(0.1f, nullptr, 0);
    EXPECT_EQ(world.casts, 1);
    EXPECT_FLOAT_EQ(o.controller.matrix.r[3].x, 2.0f);
    EXPECT_NEAR(o.controller.matrix.r[3].y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(o.controller.matrix.r[3].z, 3.0f);
    EXPECT_EQ(o.controller.linear.x, 0.0f);  // stopped where it was put
    ASSERT_EQ(o.controller.angularSets.size(), 1u);
    EXPECT_EQ(o.controller.angularSets[0].x, 0.0f);  // only the turn about the vertical
    EXPECT_EQ(o.controller.angularSets[0].z, 0.0f);
    // Facing +Z from the identity's +Z: no turn. Rooted 1 m up: the probe finds no floor.
    EXPECT_NEAR(o.controller.angularSets[0].y, 0.0f, 1e-5f);
    o.ragdoll.rootMatrix.r[3] = {2, 1.0f, 3, 1};
    o.controller.matrix = kMat44Identity;
    o.ragdoll.Update(0.1f, nullptr, 0);
    EXPECT_EQ(o.controller.matrix.r[3].y, 0.0f);
    EXPECT_GT(o.controller.linear.y, 0.0f);  // moving up towards the root
}

// The hits of the contact listener: one per victim every 0.5 s, at most eight waiting.
class CharacterRagDollHits : public ::testing::Test {
  protected:
    void SetUp() override { BindObjectHost(&frameTime_, &paused_, nullptr); }
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    float frameTime_ = 0.125f;
    bool paused_ = false;
};

TEST_F(CharacterRagDollHits, ASecondHitOnTheSameVictimWaitsForItsCooldown) {
    RecordingRagDoll ragdoll;
    ragdoll.Reset();
    const CHitSlot hit;
    EXPECT_TRUE(ragdoll.QueueHit(hit, 7));
    EXPECT_FALSE(ragdoll.QueueHit(hit, 7));
    EXPECT_TRUE(ragdoll.QueueHit(hit, 8));
    for (int32_t frame = 0; frame < 3; ++frame)
        ragdoll.UpdateHits();  // 0.375 s
    EXPECT_FALSE(ragdoll.QueueHit(hit, 7));
    ragdoll.UpdateHits();  // 0.5 s
    EXPECT_TRUE(ragdoll.QueueHit(hit, 7));
}

TEST_F(CharacterRagDollHits, TheNinthWaitingHitIsDroppedAndSentHitsFreeTheirRecords) {
    RecordingRagDoll ragdoll;
    ragdoll.Reset();
    const CHitSlot hit;
    for (uint64_t id = 1; id <= 8; ++id)
        EXPECT_TRUE(ragdoll.QueueHit(hit, id)) << id;
    EXPECT_FALSE(ragdoll.QueueHit(hit, 9));
    EXPECT_EQ(ragdoll.hitZones.PendingHits().size(), CHitDispatcher::kSlots);
    ragdoll.UpdateHits();
    EXPECT_TRUE(ragdoll.hitZones.PendingHits().empty());
    EXPECT_TRUE(ragdoll.QueueHit(hit, 9));
    // Hits off (before Init or Reset): nothing is queued.
    RecordingRagDoll off;
    EXPECT_FALSE(off.QueueHit(hit, 1));
}

// The physics step's thread queues hits while the owner's update sends them: every hit queued is sent once.
TEST_F(CharacterRagDollHits, HitsQueuedFromTheStepThreadMeetTheOwnersUpdateUnderTheLock) {
    RecordingRagDoll ragdoll;
    ragdoll.Reset();
    frameTime_ = 1.0f;  // every cooldown ends at the next update
    std::atomic<bool> done{false};
    std::atomic<int32_t> queued{0};
    std::thread producer([&] {
        const CHitSlot hit;
        for (uint64_t i = 1; i <= 2000; ++i) {
            if (ragdoll.QueueHit(hit, i % 16 + 1)) ++queued;
            std::this_thread::yield();
        }
        done = true;
    });
    int32_t updates = 0;
    while (!done || updates < 2) {
        ragdoll.UpdateHits();
        ++updates;
        std::this_thread::yield();
    }
    producer.join();
    ragdoll.UpdateHits();
    EXPECT_GT(queued.load(), 0);
    EXPECT_TRUE(ragdoll.hitZones.PendingHits().empty());
}

}  // namespace

namespace {

// ---- Hit zones ------------------------------------------------------------------------------------------

// A ragdoll over three real boxes keyed 0xA1 (root), 0xA2 and 0xA3, read from a "RagDoll" block whose zones
// name 0xA2 (default factor 0.5, bullet factor 2) and 0xA3; the world's seams are left out.
class ZonedRagDoll : public CCharacterRagDoll {
  public:
    ZonedRagDoll() {
        for (uint64_t key : {0xA1u, 0xA2u, 0xA3u})
            system.AddBody(physics_test::MakeBox(nullptr, static_cast<float>(key - 0xA1) * 2.0f, 1, 0), key);
        // The bodies alone, without a skeleton: the zones need no bones.
        EXPECT_TRUE(oxPhysControllerPureDyn::AttachToSystem(&system, nullptr, {}));
        JsonValue value;
        XmbTree tree;
        std::string error;
        const char* json = R"({"name": "RagDoll", "type": "RagDollDesc", "children": [
            {"name": "BonesInfos", "type": "HitZone", "array": true, "values": [
              {"children": [{"name": "physBone", "type": "UINT64", "value": "0xA2"},
                            {"name": "Damage_Factor_Bullet", "type": "FLOAT", "value": 2.0},
                            {"name": "Damage_Factor_Default", "type": "FLOAT", "value": 0.5},
                            {"name": "Flags", "type": "UINT32", "array": true, "values": [1]}]},
              {"children": [{"name": "physBone", "type": "UINT64", "value": "0xA3"},
                            {"name": "Damage_Factor_Bullet", "type": "FLOAT", "value": 1.0},
                            {"name": "Damage_Factor_Default", "type": "FLOAT", "value": 1.0},
                            {"name": "Flags", "type": "UINT32", "array": true, "values": [0]}]}]},
            {"name": "Desc", "type": "Desc", "children": [
              {"name": "increasedInertiaFactor", "type": "FLOAT", "value": 1.5}]}]})";
        EXPECT_TRUE(ParseJson(json, &value, &error)) << error;
        EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    }
    ~ZonedRagDoll() override { Detach(); }

    physics_test::TableSystem system;
    std::vector<uint8_t> image;
    bool inWorld = false;

  protected:
    bool BodiesInWorld() const override { return inWorld; }
    void AddBodiesToWorld() override { inWorld = true; }
    void RemoveBodiesFromWorld() override { inWorld = false; }
    void EnterWorld() override {}
    void LeaveWorld() override {}
    void SwitchAllBranchMotors(bool) override {}
    bool IsSafeRestoreRunning() const override { return false; }
    void StartSafeRestore() override {}
    void StopSafeRestore() override {}
    void SetPairCollision(oxPhysController&, bool) override {}
};

TEST(CharacterRagDollZones, TheRagDollBlockGivesTheZonesTheirFactorsAndTheDescription) {
    physics_test::PhysicsLibrary library{0};
    ZonedRagDoll ragdoll;
    ASSERT_EQ(ragdoll.hitZones.zones.Count(), 2);
    EXPECT_FLOAT_EQ(ragdoll.desc.inertiaFactor, 1.5f);
    CHitZone* zone = ragdoll.hitZones.FindZone(0xA2);
    ASSERT_NE(zone, nullptr);
    EXPECT_FLOAT_EQ(zone->DamageFrom(20.0f, 0), 10.0f);   // a plain hit of 20 through factor 0.5
    EXPECT_FLOAT_EQ(zone->DamageFrom(20.0f, 4), 40.0f);   // a bullet through factor 2
    EXPECT_EQ(ragdoll.hitZones.FindZone(0xA1), nullptr);  // the root carries no zone
}

TEST(CharacterRagDollZones, AModeChangeReappliesTheZonesLayersAfterTheRagdollsOwn) {
    struct Case {
        uint8_t force;
        uint32_t resting;
    };
    for (const Case c : {Case{0, 12}, Case{1, 3}}) {
        physics_test::PhysicsLibrary library{0};
        ZonedRagDoll ragdoll;
        ragdoll.forceRagdollCollision = c.force;
        CDamageDesc fist;
        fist.damageValue = 20.0f;
        ragdoll.hitZones.SetStrike(0xA2, fist);
        ragdoll.Activate(nullptr);
        ragdoll.Update(1.0f / 30, nullptr, 0);
        ragdoll.Update(1.0f / 30, nullptr, 0);
        ASSERT_EQ(ragdoll.state, 1);
        EXPECT_TRUE(ragdoll.IsRagdollActive());
        EXPECT_EQ(ragdoll.mode, 6);
        EXPECT_EQ(ragdoll.GetBodyCollisionLayer(0xA2), 11u) << "force " << int(c.force);  // striking
        EXPECT_EQ(ragdoll.GetBodyCollisionLayer(0xA3), c.resting) << "force " << int(c.force);
        ragdoll.hitZones.ClearStrike(0xA2);
        EXPECT_EQ(ragdoll.GetBodyCollisionLayer(0xA2), c.resting);
    }
}

TEST(CharacterRagDollZones, TheBoxesAreRefreshedFromTheRagdollsOwnCall) {
    physics_test::PhysicsLibrary library{0};
    ZonedRagDoll ragdoll;
    ragdoll.ComputeHitZoneBoxes();
    // Box A holds both zones' boxes (x 1.5..4.5), box B only 0xA3's (x 3.5..4.5: flag bit 0 is set on 0xA2).
    EXPECT_NEAR(ragdoll.hitBoxA.frame.r[3].x, 3.0f, 1e-4f);
    EXPECT_NEAR(ragdoll.hitBoxA.halfExtents.x, 1.5f, 1e-4f);
    EXPECT_NEAR(ragdoll.hitBoxB.frame.r[3].x, 4.0f, 1e-4f);
    EXPECT_NEAR(ragdoll.hitBoxB.halfExtents.x, 0.5f, 1e-4f);
}

}  // namespace
