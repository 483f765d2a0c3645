// The look-at chain: its keys and limits, the chain weights, the fade, the activation by angle and
// distance, the split between head and eyes, the turning speed, the chain's bend and the limbs kept in
// place; and the head watch: its distance rule, its speed, its signs and its return to rest.
#include "game/characters/body/ik/look_at_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/body/ik/bone_chain.h"
#include "game/characters/body/ik/eye_watch.h"
#include "game/characters/body/ik/limb_rig.h"
#include "tests/engine/anim/anm_builders.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace look_at_chain_test {

using zorva::test::AlignedBlock;
using zorva::test::BoneSpec;
using zorva::test::MakeSkeleton;

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr float kDt = 1.0f / 30.0f;

oxAnmTransform Offset(float x, float y, float z) {
    oxAnmTransform t;
    t.translation = {x, y, z, 0};
    return t;
}

std::vector<uint8_t> Image(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(ParseJson(R"({"name": "LookAt", "type": "LookAtDesc", "children": [)" + children + "]}",
                          &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// A spine of three bones (ids 101-103), a head (104) looking along +z with two eyes (105, 106), and a
// "leg" (ids 201-204) hanging from the middle spine bone; every rotation the identity.
enum { kRoot, kSpine1, kSpine2, kNeck, kHead, kEyeLeft, kEyeRight, kHip, kKnee, kAnkle, kToe, kBones };
std::vector<BoneSpec> Figure() {
    return {{-1, 1, Offset(0, 0, 0)},
            {0, 101, Offset(0, 1.0f, 0)},
            {1, 102, Offset(0, 0.2f, 0)},
            {2, 103, Offset(0, 0.2f, 0)},
            {3, 104, Offset(0, 0.1f, 0)},
            {4, 105, Offset(0.03f, 0.05f, 0.08f)},
            {4, 106, Offset(-0.03f, 0.05f, 0.08f)},
            {2, 201, Offset(0.2f, 0, 0)},
            {7, 202, Offset(0, -0.3f, 0.1f)},
            {8, 203, Offset(0, -0.3f, -0.1f)},
            {9, 204, Offset(0, 0, 0.1f)}};
}

class LookAtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        chain.firstBoneId = 101;
        chain.lastBoneId = 103;
        chain.targetingBoneId = 104;
        chain.leftEyeId = 105;
        chain.rightEyeId = 106;
        chain.firstBoneWeight = chain.lastBoneWeight = 1.0f;
        chain.sampleAtBoneEnd = 0;
        chain.angularSpeed = 260.0f * kDeg;
        chain.eyesPitchThreshold = chain.headPitchThreshold = 5.0f * kDeg;
        chain.eyesYawThreshold = chain.headYawThreshold = 10.0f * kDeg;
        chain.Init(skeleton.data());
        ResetPose();
    }
    void ResetPose() {
        const oxAnmSkeleton s{skeleton.data()};
        local.assign(s.BindTransforms(), s.BindTransforms() + s.BoneCount());
    }
    const int32_t* Parents() const { return oxAnmSkeleton{skeleton.data()}.Parents(); }
    oxAnmTransform Model(int32_t bone) const {
        oxAnmTransform t;
        ModelSpaceTransform(t, local.data(), Parents(), bone);
        return t;
    }
    // A point `distance` from the head, `yaw` degrees to the side (positive towards +x) and `pitch` up.
    Vec4 Around(float yaw, float pitch = 0.0f, float distance = 2.0f) const {
        const Vec4 head = {0, 1.5f, 0, 1};
        return {head.x + distance * std::cos(pitch * kDeg) * std::sin(yaw * kDeg),
                head.y + distance * std::sin(pitch * kDeg),
                head.z + distance * std::cos(pitch * kDeg) * std::cos(yaw * kDeg), 1};
    }
    // Frames of the animated pose (the rest pose each frame) solved towards a point.
    void Frames(int n, const Vec4& target, CLimbRig* rig = nullptr) {
        for (int i = 0; i < n; ++i) {
            ResetPose();
            chain.Solve(local.data(), kMat44Identity, target, rig, kDt);
        }
    }
    float HeadYawDegrees() const {
        const Vec4 f = RotateVectorByQuat(Model(kHead).rotation, {0, 0, 1, 0});
        return std::atan2(f.x, f.z) / kDeg;
    }

    AlignedBlock skeleton = MakeSkeleton(Figure());
    std::vector<oxAnmTransform> local;
    CLookAtChain chain;
};

TEST(LookAtKeys, DefaultsAndAnglesClampedToTwentyToNinetyDegrees) {
    struct Case {
        const char* keys;
        float angle, pitch;
    };
    const Case cases[] = {
        {R"({"name": "SampleAtBoneEnd", "type": "SINT32", "value": 1})", 80.0f, 40.0f},
        {R"({"name": "AngleMax", "type": "FLOAT", "value": 120}, {"name": "AngleMaxPitch", "type": "FLOAT", "value": 10})",
         90.0f, 20.0f},
        {R"({"name": "AngleMax", "type": "FLOAT", "value": 10}, {"name": "AngleMaxPitch", "type": "FLOAT", "value": 95})",
         20.0f, 90.0f},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = Image(c.keys);
        CLookAtChain chain;
        chain.Read(oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size()));
        chain.Init(nullptr);
        EXPECT_NEAR(chain.maxAngle, c.angle * kDeg, 1e-5f) << c.keys;
        EXPECT_NEAR(chain.maxPitchAngle, c.pitch * kDeg, 1e-5f) << c.keys;
        EXPECT_EQ(chain.maxDistance, 3.0f);
        EXPECT_EQ(chain.activationSwitchTime, 0.4f);
        EXPECT_NEAR(chain.angularSpeed, 260.0f * kDeg, 1e-5f);
        EXPECT_NEAR(chain.headYawThreshold, 10.0f * kDeg, 1e-6f);
        EXPECT_NEAR(chain.eyesPitchThreshold, 5.0f * kDeg, 1e-6f);
        EXPECT_EQ(chain.sampleAtBoneEnd, 1);
        EXPECT_EQ(chain.yawPitchSplit, 1);
        EXPECT_EQ(chain.chainLength, 0);  // no skeleton: no chain
        EXPECT_EQ(chain.chainWeights, nullptr);
    }
}

TEST_F(LookAtTest, ThreeBonesWeighedFromTheFirstBoneWeightToTheLast) {
    struct Case {
        float first, last;
        float weights[3];
    };
    for (const Case c :
         {Case{1.0f, 1.0f, {1.0f / 3, 1.0f / 3, 1.0f / 3}}, Case{0.0f, 1.0f, {0.5f, 1.0f / 3, 1.0f / 6}}}) {
        chain.firstBoneWeight = c.first;
        chain.lastBoneWeight = c.last;
        chain.Init(skeleton.data());
        ASSERT_EQ(chain.chainLength, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(chain.chainWeights[i], c.weights[i], 1e-6f) << c.first << " " << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(chain.blendWeights[i], 0.25f, 1e-6f);
    }
    EXPECT_EQ(chain.leftEye, kEyeLeft);
    EXPECT_EQ(chain.targetingBone, kHead);
    chain.Term();
    EXPECT_EQ(chain.chainWeights, nullptr);
    EXPECT_EQ(chain.blendWeights, nullptr);
}

// Sampled along the bones' lengths (1.0, 0.2 and 0.2 from the first bone up), weights 0 to 1.
TEST_F(LookAtTest, WeightsSampledAtTheBonesEndsOrScaledWithTheirLengths) {
    struct Case {
        uint8_t sample, scale;
        float weights[3];
    };
    for (const Case c :
         {Case{1, 0, {0.38889f, 0.33333f, 0.27778f}}, Case{0, 1, {0.26531f, 0.22449f, 0.5102f}},
          Case{1, 1, {0.38889f, 0.33333f, 0.27778f}}}) {
        chain.firstBoneWeight = 0.0f;
        chain.sampleAtBoneEnd = c.sample;
        chain.scaleWithBoneLength = c.scale;
        chain.Init(skeleton.data());
        ASSERT_EQ(chain.chainLength, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(chain.chainWeights[i], c.weights[i], 1e-4f)
                << int(c.sample) << int(c.scale) << " " << i;
    }
}

TEST_F(LookAtTest, InitAndResetStopALookAndClearItsTarget) {
    chain.LookAtPoint(Around(30), 0.0f);
    chain.activation = 1.0f;
    chain.flags |= kLookAtRelativeToRest;
    chain.distanceCheck = 0;
    chain.Init(skeleton.data());
    EXPECT_EQ(chain.fadeState, kLookAtOff);
    EXPECT_EQ(chain.activation, 0.0f);
    EXPECT_EQ(chain.targetPoint.w, 0.0f);
    EXPECT_EQ(chain.distanceCheck, 1);
    EXPECT_EQ(chain.flags & kLookAtRelativeToRest, 0u);
    EXPECT_EQ(chain.GetTargetPoint().w, 1.0f);  // the origin point
    EXPECT_EQ(chain.GetTargetPoint().x, 0.0f);
}

void CountCall(void* context) {
    ++*static_cast<int*>(context);
}

// Weight mode 1 puts the whole turn on the extra entry (the chain stays), mode 2 opens a window from the
// first bone, and a positive bias favours the last bones; the completion is called once.
TEST_F(LookAtTest, WeightModesAndBiasShareTheTurnOutAndTheCompletionRunsOnce) {
    struct Case {
        int32_t mode;
        float bias;
        float headShare;  // of the current turn, at the head
    };
    int calls = 0;
    for (const Case c :
         {Case{1, 0.0f, 0.0f}, Case{2, 0.0f, 0.5f}, Case{0, 0.0f, 1.0f}, Case{0, 3.0f, 1.0f}}) {
        chain.Reset();
        chain.flags |= kLookAtNoEase;
        chain.weightMode = c.mode;
        chain.weightBias = c.bias;
        chain.LookAtPoint(Around(30), 0.0f);
        chain.activation = 1.0f;
        calls = 0;
        chain.completion = &CountCall;
        chain.completionContext = &calls;
        Frames(120, Around(30));
        EXPECT_EQ(calls, 1) << c.mode;
        EXPECT_EQ(chain.completion, nullptr);
        EXPECT_NEAR(HeadYawDegrees(), 20.0f * c.headShare, 0.6f) << c.mode << " " << c.bias;
        if (c.bias > 0.0f) {
            EXPECT_GT(chain.blendWeights[0], chain.blendWeights[1] + 0.05f);
            EXPECT_GT(chain.blendWeights[1], chain.blendWeights[2] + 0.05f);
        }
    }
}

// Three degrees of pitch move only the eyes; fifteen give the head ten and the eyes five.
TEST_F(LookAtTest, PitchIsSharedBetweenHeadAndEyesByItsOwnThresholds) {
    chain.flags |= kLookAtNoEase;
    struct Case {
        float pitch, head, eyes;
    };
    for (const Case c : {Case{3.0f, 0.0f, 3.0f}, Case{15.0f, 10.0f, 5.0f}}) {
        chain.Reset();
        chain.LookAtPoint(Around(0, c.pitch), 0.0f);
        chain.activation = 1.0f;
        Frames(90, Around(0, c.pitch));
        EXPECT_NEAR(QuatAngle(chain.current) / kDeg, c.head, 0.3f) << c.pitch;
        EXPECT_NEAR(QuatAngle(chain.eyeRotation) / kDeg, c.eyes, 0.3f) << c.pitch;
    }
}

// A current turn more than a quarter turn from the limited target is brought back to a quarter turn.
TEST_F(LookAtTest, TheCurrentTurnStaysWithinAQuarterTurnOfTheLimitedTarget) {
    chain.flags |= kLookAtNoEase;
    chain.angularSpeed = 0.0f;  // no turning of its own
    chain.LookAtPoint(Around(-70), 0.0f);
    chain.activation = 1.0f;
    chain.current = RotationAboutAxis({0, 1, 0, 0}, 85.0f * kDeg);
    Frames(1, Around(-70));
    // The limited target turns 70 degrees the other way about Y.
    const Quat limited = RotationAboutAxis({0, 1, 0, 0}, -70.0f * kDeg);
    EXPECT_NEAR(QuatAngle(QuatMul(QuatConjugate(chain.current), limited)), kPi * 0.5f, 2e-3f);
}

TEST_F(LookAtTest, AReleaseHalfwayThroughAFadeInFadesOutFromHalfAndEndsInItsShareOfTheTime) {
    chain.LookAtPoint(Around(0), 0.4f);
    EXPECT_EQ(chain.fadeState, kLookAtFadingIn);
    Frames(1, Around(0));        // 1/30 s
    chain.fadeRemaining = 0.2f;  // halfway
    EXPECT_NEAR(chain.FadeWeight(), 0.5f, 1e-6f);
    chain.Release(0.4f);
    EXPECT_EQ(chain.fadeState, kLookAtFadingOut);
    EXPECT_NEAR(chain.FadeWeight(), 0.5f, 1e-6f);
    Frames(5, Around(0));
    EXPECT_EQ(chain.fadeState, kLookAtFadingOut);
    EXPECT_NEAR(chain.FadeWeight(), 2.5f / 30.0f, 1e-5f);
    Frames(2, Around(0));  // 0.2 s, and the rounding of six frames of 1/30 s
    EXPECT_EQ(chain.fadeState, kLookAtOff);
    EXPECT_EQ(chain.FadeWeight(), 0.0f);
}

TEST_F(LookAtTest, ALookWithoutFadeTimeWeighsOneAtOnceAndAReleaseWithoutOneNothing) {
    chain.LookAtPoint(Around(20), 0.0f);
    EXPECT_EQ(chain.FadeWeight(), 1.0f);
    chain.Release(0.0f);
    EXPECT_EQ(chain.FadeWeight(), 0.0f);
    EXPECT_EQ(chain.fadeState, kLookAtFadingOut);
    Frames(1, Around(20));
    EXPECT_EQ(chain.fadeState, kLookAtOff);
    chain.Release(0.4f);  // from off: nothing
    EXPECT_EQ(chain.fadeState, kLookAtOff);
}

TEST_F(LookAtTest, ATargetBehindIsClampedAndItsActivationFadesToNoneWithinTheSwitchTime) {
    chain.LookAtPoint(Around(0), 0.0f);
    Frames(12, Around(0, 0, 2.0f));  // 0.4 s
    EXPECT_NEAR(chain.activation, 1.0f, 1e-5f);
    EXPECT_EQ(chain.clamped, 0);
    Frames(12, Around(180));
    EXPECT_EQ(chain.clamped, 1);
    EXPECT_NEAR(chain.activation, 0.0f, 1e-5f);
    // Kept within the maximum angle and its 10 degrees.
    EXPECT_LE(QuatAngle(chain.current), 90.0f * kDeg + 1e-4f);
}

TEST_F(LookAtTest, AtThreeAndAHalfMetresTheDistanceCheckFadesTheActivationOut) {
    for (const uint8_t check : {uint8_t{1}, uint8_t{0}}) {
        chain.Reset();
        chain.LookAtPoint(Around(0, 0, 3.5f), 0.0f);
        chain.distanceCheck = check;
        Frames(12, Around(0, 0, 3.5f));
        EXPECT_NEAR(chain.lastDistance, 3.5f, 1e-3f);
        EXPECT_NEAR(chain.activation, check ? 0.0f : 1.0f, 1e-5f) << int(check);
    }
}

TEST_F(LookAtTest, EightDegreesMoveOnlyTheEyesThirtyGiveTheHeadTwentyAndTheEyesTen) {
    chain.flags |= kLookAtNoEase;
    struct Case {
        float yaw, head, eyes;
    };
    for (const Case c : {Case{8.0f, 0.0f, 8.0f}, Case{30.0f, 20.0f, 10.0f}}) {
        chain.Reset();
        chain.LookAtPoint(Around(c.yaw), 0.0f);
        chain.activation = 1.0f;
        Frames(90, Around(c.yaw));
        EXPECT_NEAR(QuatAngle(chain.current) / kDeg, c.head, 0.3f) << c.yaw;
        EXPECT_NEAR(QuatAngle(chain.eyeRotation) / kDeg, c.eyes, 0.3f) << c.yaw;
        // The chain's weights add up to the whole turn at the head.
        EXPECT_NEAR(HeadYawDegrees(), c.head, 0.5f) << c.yaw;
        // The eyes turn the rest of the way, about the vertical.
        const Vec4 eye = RotateVectorByQuat(Model(kEyeLeft).rotation, {0, 0, 1, 0});
        EXPECT_NEAR(std::atan2(eye.x, eye.z) / kDeg, c.yaw, 0.6f) << c.yaw;
    }
}

// The eye bones carry their share scaled by the fade and the activation: at half activation, held, the
// 8 degrees of eyes become a quarter (the desired turn is halved, then the eyes' share again).
TEST_F(LookAtTest, AtHalfActivationTheEyesTurnAQuarterOfTheirShare) {
    chain.flags |= kLookAtNoEase;
    chain.activationSwitchTime = 1000.0f;  // the activation stays where it is put
    chain.LookAtPoint(Around(8.0f), 0.0f);
    chain.activation = 0.5f;
    Frames(90, Around(8.0f));
    const Vec4 eye = RotateVectorByQuat(Model(kEyeLeft).rotation, {0, 0, 1, 0});
    EXPECT_NEAR(std::atan2(eye.x, eye.z) / kDeg, 2.0f, 0.1f);
    EXPECT_NEAR(HeadYawDegrees(), 0.0f, 0.1f);
    // Weight mode 0 gives the extra entry nothing.
    EXPECT_NEAR(chain.blendWeights[chain.chainLength], 0.0f, 1e-3f);
}

// Without the no-ease flag the turn slows within the maximum angle and 10 degrees: 45 degrees away (the
// head's 35, the eyes keep 10) the first frame moves the head by 260/30 of the 45, eased by 45 of 90.
TEST_F(LookAtTest, AnEasedTurnMovesByItsShareOfTheMaximumAngleAndTenDegrees) {
    chain.LookAtPoint(Around(45.0f), 0.0f);
    chain.activation = 1.0f;
    Frames(1, Around(45.0f));
    EXPECT_NEAR(QuatAngle(chain.current) / kDeg, 35.0f * (260.0f / 30.0f) / 45.0f * (45.0f / 90.0f), 0.02f);
}

// The neutral look runs from the head (1.5 m up) to 1.25 m up 1 m ahead: atan(0.25) = 14.04 degrees down.
// Relative to the rest pose a level target straight ahead is that far above it, so head and eyes together
// pitch 14.04 degrees up; otherwise they do not move.
TEST_F(LookAtTest, RelativeToTheRestPoseTheTurnStartsFromTheNeutralLook) {
    chain.flags |= kLookAtNoEase;
    for (const bool relative : {false, true}) {
        chain.Reset();
        chain.LookAtPoint(Around(0), 0.0f);
        if (relative) chain.flags |= kLookAtRelativeToRest;
        chain.activation = 1.0f;
        Frames(90, Around(0));
        const Vec4 eye = RotateVectorByQuat(Model(kEyeLeft).rotation, {0, 0, 1, 0});
        const float pitch = std::atan2(eye.y, std::sqrt(eye.x * eye.x + eye.z * eye.z)) / kDeg;
        EXPECT_NEAR(pitch, relative ? 14.036f : 0.0f, 0.3f) << relative;
        EXPECT_NEAR(std::atan2(eye.x, eye.z) / kDeg, 0.0f, 0.05f) << relative;
    }
}

TEST_F(LookAtTest, TheCurrentTurnMovesAtMostTheAngularSpeed) {
    chain.flags |= kLookAtNoEase;
    chain.LookAtPoint(Around(80), 0.0f);
    chain.activation = 1.0f;
    float previous = 0.0f;
    for (int i = 0; i < 10; ++i) {
        Frames(1, Around(80));
        const float angle = QuatAngle(chain.current);
        EXPECT_LE(angle - previous, 260.0f * kDeg * kDt + 1e-4f) << i;
        previous = angle;
    }
    EXPECT_GT(previous, 60.0f * kDeg);
}

TEST_F(LookAtTest, ALimbHangingFromTheChainIsReSolvedToWhereTheAnimationPutIt) {
    CLimbRig rig;
    const uint32_t ids[4] = {201, 202, 203, 204};
    CIKLimb* leg = rig.AddLimb(ids, 0);
    leg->limbId = 2;
    rig.Bind(nullptr, skeleton.data(), 0);
    ASSERT_EQ(rig.LimbCount(), 1);
    ResetPose();
    const Vec4 rest = Model(kToe).translation;
    chain.flags |= kLookAtNoEase;
    chain.LookAtPoint(Around(40), 0.0f);
    chain.activation = 1.0f;
    Frames(30, Around(40), &rig);
    EXPECT_GT(HeadYawDegrees(), 25.0f);
    const Vec4 toe = Model(kToe).translation;
    const Vec4 d = Vec4SubXYZ(toe, rest);
    EXPECT_LT(std::sqrt(Vec4DotXYZ(d, d)), 0.001f);
    // Without the rig the leg swings with the spine.
    Frames(1, Around(40), nullptr);
    const Vec4 swung = Vec4SubXYZ(Model(kToe).translation, rest);
    EXPECT_GT(std::sqrt(Vec4DotXYZ(swung, swung)), 0.02f);
}

// ---- Head watch --------------------------------------------------------------------------------------

// A head frame at 1.6 m looking along +z: side +x, up +y.
Mat44 HeadFrame() {
    return EyeWatchHeadFrame({0, 1.6f, 0, 0}, {0.03f, 1.62f, 0.08f, 0}, {-0.03f, 1.62f, 0.08f, 0},
                             kMat44Identity);
}

TEST(EyeWatch, TheHeadFrameLooksFromTheHeadToTheEyesMidpoint) {
    const Mat44 f = HeadFrame();
    EXPECT_NEAR(f.r[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(f.r[2].z, std::cos(std::atan2(0.02f, 0.08f)), 1e-5f);
    EXPECT_GT(f.r[1].y, 0.9f);
    EXPECT_EQ(f.r[3].y, 1.6f);
}

TEST(EyeWatch, TheHeroTwentyMetresAwayIsNotWatchedFourteenAtAnyHeightIs) {
    struct Case {
        Vec4 hero;
        int32_t state;
    };
    for (const Case c : {Case{{0, 1, 20, 1}, kEyeAtRest}, Case{{0, 1, 14, 1}, kEyeWatching},
                         Case{{0, 40, 14, 1}, kEyeWatching}, Case{{14, -30, 0.5f, 1}, kEyeWatching}}) {
        CEyeWatch watch;
        watch.mode = kEyeWatchHero;
        watch.Update(HeadFrame(), &c.hero, kDt);
        EXPECT_EQ(watch.state, c.state) << c.hero.x << " " << c.hero.y << " " << c.hero.z;
    }
}

TEST(EyeWatch, AYawFromNoneToFortyDegreesTakesAboutAnEighthOfASecond) {
    CEyeWatch watch;
    const Vec4 side = {-10, 1.6f, 0, 1};  // 90 degrees to the right (-x)
    float t = 0.0f;
    while (watch.yaw < 40.0f * kDeg - 1e-5f && t < 1.0f) {
        watch.Update(HeadFrame(), &side, 0.001f);
        t += 0.001f;
    }
    EXPECT_NEAR(t, 40.0f / 360.0f, 0.0015f);
    EXPECT_NEAR(watch.yaw, 40.0f * kDeg, 1e-5f);  // limited, positive to the right
    const Vec4 left = {10, 1.6f, 0, 1};
    for (int i = 0; i < 100; ++i)
        watch.Update(HeadFrame(), &left, kDt);
    EXPECT_NEAR(watch.yaw, -40.0f * kDeg, 1e-5f);
    // Above the head: up by at most 15 degrees; below: down.
    const Vec4 above = {0, 6.0f, 3, 1}, below = {0, -3.0f, 3, 1};
    for (int i = 0; i < 100; ++i)
        watch.Update(HeadFrame(), &above, kDt);
    EXPECT_NEAR(watch.pitch, 15.0f * kDeg, 1e-5f);
    for (int i = 0; i < 100; ++i)
        watch.Update(HeadFrame(), &below, kDt);
    EXPECT_NEAR(watch.pitch, -15.0f * kDeg, 1e-5f);
}

TEST(EyeWatch, WithoutATargetTheWatchReturnsToRestWithBothAnglesExactlyNone) {
    CEyeWatch watch;
    const Vec4 side = {-1, 1.7f, 2, 1};
    watch.Update(HeadFrame(), &side, kDt);
    ASSERT_EQ(watch.state, kEyeWatching);
    ASSERT_NE(watch.yaw, 0.0f);
    int frames = 0;
    while (watch.state != kEyeAtRest && frames < 100) {
        EXPECT_EQ(watch.Update(HeadFrame(), nullptr, kDt), frames ? kEyeReturning : kEyeWatching);
        ++frames;
    }
    EXPECT_LE(frames, 3);
    EXPECT_EQ(watch.yaw, 0.0f);
    EXPECT_EQ(watch.pitch, 0.0f);
    // At rest without a target: through state 2 back to 0 in the same frame.
    EXPECT_EQ(watch.Update(HeadFrame(), nullptr, kDt), kEyeAtRest);
    EXPECT_EQ(watch.state, kEyeAtRest);
}

}  // namespace look_at_chain_test
