// A character aligning with a matrix: its controller driven towards the share of the way the progress
// names, placed exactly on the end once there, turned along the eased blend of the two forward axes; the
// limb rig given the step.
#include <gtest/gtest.h>

#include <cmath>

#include "game/characters/body/ik/limb_rig.h"
#include "game/characters/character/character.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/fake_physics.h"

namespace character_alignment_test {

using zorva::test::FakeController;

constexpr float kPi = 3.14159265358979f;

Mat44 At(float x, float z, float yawDegrees) {
    const float a = yawDegrees * kPi / 180.0f;
    Mat44 m = kMat44Identity;
    m.r[0] = {std::cos(a), 0, -std::sin(a), 0};
    m.r[2] = {std::sin(a), 0, std::cos(a), 0};
    m.r[3] = {x, 0, z, 1};
    return m;
}

class CharacterAlignment : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime_, &paused_, nullptr);
        character_.body = &controller_;
    }
    void TearDown() override {
        character_.body = nullptr;
        character_.limbRig = nullptr;
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    void Place(float x, float z) {
        character_.worldMatrix = At(x, z, 0);
        controller_.matrix = At(x, z, 0);
    }

    float frameTime_ = 0.1f;
    bool paused_ = false;
    FakeController controller_{kPhysKindCharacter};
    CCharacter character_;
};

// A quarter of the way from (2, 1) facing 30 degrees to (6, 5) facing 90: the goal (3, 2) is reached in the
// frame; the eased share 0.38268 of the 60 degrees between the axes gives 52.96 degrees, which the
// controller, facing 0 degrees, turns in the frame. An alignment the other way turns it the other way. One
// to the opposite facing (a half turn, no plane between the axes) turns about the vertical all the same:
// 68.88 degrees of the 180 (a quarter turn on from the start facing: towards +x from 0 degrees, towards -z
// from 90).
TEST_F(CharacterAlignment, TheControllerSlidesToTheGoalAndTurnsTheEasedShareOfTheBlend) {
    struct Case {
        float fromYaw, toYaw, turn;
    };
    for (const Case c :
         {Case{30, 90, 52.961f}, Case{-30, -90, -52.961f}, Case{0, 180, 68.883f}, Case{90, 270, 158.883f}}) {
        Place(2, 1);
        controller_.angularSets.clear();
        character_.StartAlignment(At(2, 1, c.fromYaw), At(6, 5, c.toYaw), 0.25f, 1.0f);
        EXPECT_NEAR(controller_.linear.x, 10.0f, 1e-3f) << c.toYaw;
        EXPECT_NEAR(controller_.linear.z, 10.0f, 1e-3f) << c.toYaw;
        ASSERT_EQ(controller_.angularSets.size(), 1u);
        EXPECT_NEAR(controller_.angular.y, c.turn * kPi / 180.0f / frameTime_, 2e-3f) << c.toYaw;
        EXPECT_EQ(controller_.matrix.r[3].x, 2.0f);  // moved by its velocity, not placed
    }
}

TEST_F(CharacterAlignment, AtTheEndItIsPlacedExactlyOnceItArrivesOrHardlyMoves) {
    struct Case {
        float x, progress;
        bool placed;
    };
    // 3 mm short is within the 5 mm tolerance; 5 cm short keeps sliding; before the end nothing is placed.
    for (const Case c : {Case{0.997f, 1.0f, true}, Case{1.0f, 1.0f, true}, Case{0.95f, 1.0f, false},
                         Case{0.997f, 0.99f, false}}) {
        Place(c.x, 0);
        controller_.linear = {9, 9, 9, 0};
        AlignCharacterToMatrix(character_, At(0, 0, 0), At(1, 0, 0), c.progress);
        if (c.placed) {
            EXPECT_EQ(controller_.matrix.r[3].x, 1.0f) << c.x << " " << c.progress;
            EXPECT_EQ(controller_.linear.x, 0.0f) << c.x;
        } else {
            EXPECT_EQ(controller_.matrix.r[3].x, c.x) << c.x << " " << c.progress;
            EXPECT_NE(controller_.linear.x, 0.0f) << c.x;
        }
    }
}

TEST_F(CharacterAlignment, OnlyACharacterControllerIsMovedAndTheRigGetsTheStepAnyway) {
    FakeController rigid{kPhysKindRigid};
    character_.body = &rigid;
    CLimbRig rig;
    character_.limbRig = &rig;
    Place(0, 0);
    character_.StartAlignment(At(0, 0, 0), At(1, 0, 90), 0.25f, 0.75f);
    EXPECT_TRUE(rigid.linearSets.empty());
    EXPECT_TRUE(rigid.angularSets.empty());
    EXPECT_EQ(rig.stepPhase, -0.25f);
    EXPECT_EQ(rig.stepWeight, 0.75f);
    EXPECT_EQ(rig.targetMatrix.r[3].x, 1.0f);
    EXPECT_EQ(rig.referenceMatrix.r[2].z, 1.0f);
    character_.limbRig = nullptr;
}

// A frame without time drives nothing (no unbounded speed); at the end it places the controller at once.
TEST_F(CharacterAlignment, AFrameWithoutTimeDrivesNothingButEndsTheAlignment) {
    frameTime_ = 0.0f;
    Place(0.5f, 0);
    AlignCharacterToMatrix(character_, At(0, 0, 0), At(1, 0, 0), 0.5f);
    EXPECT_TRUE(controller_.linearSets.empty());
    EXPECT_EQ(controller_.matrix.r[3].x, 0.5f);
    for (const Vec4& w : controller_.angularSets)
        EXPECT_TRUE(std::isfinite(w.y));
    AlignCharacterToMatrix(character_, At(0, 0, 0), At(1, 0, 0), 1.0f);
    EXPECT_EQ(controller_.matrix.r[3].x, 1.0f);
}

}  // namespace character_alignment_test
