// The hero's look-at requests: his action's target point or entity reaches his look-at chain, which turns
// his head towards it and follows an entity that moves; the subjective view and a higher request refuse
// them, and the action's end fades the chain out.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "game/characters/body/ik/bone_chain.h"
#include "game/characters/body/ik/look_at_chain.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/registry/object_host.h"
#include "tests/engine/anim/anm_builders.h"

namespace hero_look_at_test {

using zorva::test::AlignedBlock;
using zorva::test::BoneSpec;
using zorva::test::MakeSkeleton;

constexpr float kDeg = 3.14159265358979f / 180.0f;

oxAnmTransform Offset(float x, float y, float z) {
    oxAnmTransform t;
    t.translation = {x, y, z, 0};
    return t;
}

// A spine of three bones (ids 101-103) and a head (104, 1.5 m up) looking along +z, with two eyes.
enum { kRoot, kSpine1, kSpine2, kNeck, kHead, kEyeLeft, kEyeRight };
std::vector<BoneSpec> Figure() {
    return {{-1, 1, Offset(0, 0, 0)},
            {0, 101, Offset(0, 1.0f, 0)},
            {1, 102, Offset(0, 0.2f, 0)},
            {2, 103, Offset(0, 0.2f, 0)},
            {3, 104, Offset(0, 0.1f, 0)},
            {4, 105, Offset(0.03f, 0.05f, 0.08f)},
            {4, 106, Offset(-0.03f, 0.05f, 0.08f)}};
}

class HeroLookAtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime_, &paused_, nullptr);
        SetHeroActionServices(nullptr);
        chain_ = new (chainStorage_) CLookAtChain;  // the hero's release destroys it, as the arena's
        chain_->firstBoneId = 101;
        chain_->lastBoneId = 103;
        chain_->targetingBoneId = 104;
        chain_->leftEyeId = 105;
        chain_->rightEyeId = 106;
        chain_->firstBoneWeight = chain_->lastBoneWeight = 1.0f;
        chain_->sampleAtBoneEnd = 0;
        chain_->angularSpeed = 260.0f * kDeg;  // as "LookAt"'s reader leaves them
        chain_->eyesPitchThreshold = chain_->headPitchThreshold = 5.0f * kDeg;
        chain_->eyesYawThreshold = chain_->headYawThreshold = 10.0f * kDeg;
        chain_->Init(skeleton_.data());
        hero_.lookAtChain = chain_;
        // The hero stands 5 m along x and 2 m along z, facing +z.
        hero_.worldMatrix = kMat44Identity;
        hero_.worldMatrix.r[3] = {5.0f, 0.0f, 2.0f, 1.0f};
        hero_.stateTimers[0] = 1.0f;  // state 0 active
        hero_.activeAction.kind = 7;
    }
    void TearDown() override {
        hero_.activeAction.SetTarget(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    // A world point 2 m from the hero's head, `yaw` degrees towards +x.
    Vec4 Around(float yaw) const {
        return {5.0f + 2.0f * std::sin(yaw * kDeg), 1.5f, 2.0f + 2.0f * std::cos(yaw * kDeg), 1.0f};
    }
    // Frames of the action look and the chain's solve on the rest pose, as the character's pose hook runs
    // it.
    void Frames(int n) {
        const oxAnmSkeleton s{skeleton_.data()};
        for (int i = 0; i < n; ++i) {
            hero_.UpdateActionLook();
            local_.assign(s.BindTransforms(), s.BindTransforms() + s.BoneCount());
            if (chain_->fadeState != kLookAtOff)
                chain_->Solve(local_.data(), hero_.WorldMatrix(), hero_.LookAtTargetWorld(), nullptr,
                              frameTime_);
        }
    }
    float YawDegrees(int32_t bone) const {
        oxAnmTransform t;
        ModelSpaceTransform(t, local_.data(), oxAnmSkeleton{skeleton_.data()}.Parents(), bone);
        const Vec4 f = RotateVectorByQuat(t.rotation, {0, 0, 1, 0});
        return std::atan2(f.x, f.z) / kDeg;
    }

    float frameTime_ = 1.0f / 30.0f;
    bool paused_ = false;
    AlignedBlock skeleton_ = MakeSkeleton(Figure());
    std::vector<oxAnmTransform> local_;
    alignas(CLookAtChain) unsigned char chainStorage_[sizeof(CLookAtChain)];
    CLookAtChain* chain_ = nullptr;
    CEntity target_;
    VoskarEntity hero_;
};

// 30 degrees to his right: the head turns 20 degrees and the eyes the remaining 10.
TEST_F(HeroLookAtTest, TheActionsTargetPointTurnsHisHeadAndEyesTowardsIt) {
    hero_.activeAction.SetTarget(&target_);
    hero_.activeAction.targetPoint = Around(30.0f);
    chain_->flags = kLookAtRelativeToRest;
    Frames(1);
    EXPECT_EQ(chain_->fadeState, kLookAtFadingIn);
    EXPECT_NEAR(chain_->fadeRate, 2.5f, 1e-6f);  // a 0.4 s fade
    EXPECT_EQ(chain_->flags & kLookAtRelativeToRest, 0u);
    EXPECT_EQ(hero_.lookAtLevel, 3);
    EXPECT_EQ(hero_.actionLookMode, 3);
    Frames(89);
    EXPECT_EQ(chain_->fadeState, kLookAtOn);
    EXPECT_NEAR(YawDegrees(kHead), 20.0f, 0.5f);
    EXPECT_NEAR(YawDegrees(kEyeLeft), 30.0f, 0.6f);
}

// Without a point (w 0) the action's target entity is looked at, and followed when it moves.
TEST_F(HeroLookAtTest, TheActionsTargetEntityIsFollowedWhereItMoves) {
    hero_.activeAction.SetTarget(&target_);
    hero_.activeAction.targetPoint.w = 0.0f;
    target_.worldMatrix.r[3] = Around(-30.0f);
    Frames(90);
    EXPECT_EQ(chain_->targetEntity, &target_);
    EXPECT_NEAR(YawDegrees(kHead), -20.0f, 0.5f);
    EXPECT_NEAR(YawDegrees(kEyeLeft), -30.0f, 0.6f);
    target_.worldMatrix.r[3] = Around(30.0f);
    Frames(90);
    EXPECT_NEAR(YawDegrees(kHead), 20.0f, 0.5f);
    const Vec4 at = hero_.LookAtTargetWorld();
    EXPECT_NEAR(at.x, Around(30.0f).x, 1e-5f);
    EXPECT_NEAR(at.z, Around(30.0f).z, 1e-5f);
    EXPECT_EQ(at.w, 1.0f);
    // A target whose bank let it go leaves the chain on the origin, not on a stale entity.
    hero_.lookAtTarget.Reset();
    const Vec4 gone = hero_.LookAtTargetWorld();
    EXPECT_EQ(gone.x, 0.0f);
    EXPECT_EQ(gone.z, 0.0f);
    EXPECT_EQ(gone.w, 1.0f);
}

TEST_F(HeroLookAtTest, TheSubjectiveViewAHigherRequestOrNoChainRefuseTheLook) {
    struct Case {
        uint32_t heroFlags;
        int32_t level;
        bool chain;
        bool taken;
    };
    const Case cases[] = {{0, 0, true, true},
                          {0, 3, true, true},
                          {kHeroSubjectiveView, 0, true, false},
                          {0, 4, true, false},
                          {0, 0, false, false}};
    for (const Case& c : cases) {
        chain_->Reset();
        hero_.heroFlags = c.heroFlags;
        hero_.lookAtLevel = c.level;
        hero_.lookAtChain = c.chain ? chain_ : nullptr;
        EXPECT_EQ(hero_.RequestLookAtPoint(Around(10.0f)), c.taken) << c.heroFlags << " " << c.level;
        EXPECT_EQ(hero_.RequestLookAtEntity(&target_), c.taken) << c.heroFlags << " " << c.level;
        EXPECT_EQ(chain_->fadeState, c.taken ? kLookAtFadingIn : kLookAtOff) << c.heroFlags << " " << c.level;
        EXPECT_EQ(hero_.lookAtLevel, c.taken ? 3 : c.level);
    }
    hero_.lookAtChain = chain_;
    hero_.heroFlags = 0;
}

// The action ends: the chain fades out over 0.4 s, the level and the look's mode go back to 0.
TEST_F(HeroLookAtTest, TheActionsEndFadesTheLookOut) {
    hero_.activeAction.SetTarget(&target_);
    hero_.activeAction.targetPoint = Around(30.0f);
    Frames(30);
    ASSERT_EQ(chain_->fadeState, kLookAtOn);
    hero_.activeAction.kind = -1;
    Frames(1);
    EXPECT_EQ(hero_.actionLookMode, 0);
    EXPECT_EQ(hero_.lookAtLevel, 0);
    EXPECT_EQ(chain_->fadeState, kLookAtFadingOut);
    EXPECT_NEAR(chain_->fadeRate, 2.5f, 1e-6f);
    Frames(12);  // 0.4 s
    EXPECT_EQ(chain_->fadeState, kLookAtOff);
}

}  // namespace hero_look_at_test
