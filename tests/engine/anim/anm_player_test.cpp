/*
 * Plays small animations, built in memory, on small skeletons and checks the resulting poses,
 * together with the time rule, the pose pool, the variables and the macro instances beneath them.
 * Most player tests go through the one global player: a skeleton is made current, a pose is drawn
 * from the pool, an animation is set, and sampling writes transforms and weights into that pose.
 * Player, pool and variables are shared state, so tests reset what they use. A bone that no
 * channel has written keeps the weight kAnmUnset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/anim/anm_builders.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_macro.h"
#include "engine/anim/graph/anm_variables.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;
using zorva::test::MakeSkeleton;

// A transform that only moves; rotation and scale stay at the type's defaults.
oxAnmTransform Offset(float x, float y, float z) {
    oxAnmTransform t;
    t.translation = {x, y, z, 0};
    return t;
}

// The default player set up on a skeleton with a pool pose initialised from the bind pose.
class AnmPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oxAnmResetPosePool();
        oxAnmInitEvalState();
    }
    void TearDown() override { oxAnmResetPosePool(); }
    // The skeleton must be made current first, because the bone count and the bind table used for
    // the pose come from it. The player keeps a pointer to the block, so the caller's skeleton
    // must outlive its use. The pose goes back to the pool in TearDown.
    oxAnmPose* Use(const AlignedBlock& skeleton) {
        oxAnmSetCurrentSkeleton(skeleton.data());
        oxAnmPose* pose = oxAnmAllocPose(oxAnmEvalState.BoneCount(), oxAnmEvalState.bindTable);
        oxAnmEvalState.pose = pose;
        return pose;
    }
};

TEST(AnmTimeRule, OnceLoopAndEmptyLengthsFollowTheRule) {
    oxAnmPlayTime r;
    // Played once, a time beyond the length is held at the end: 2.5 of 2.0 gives time 2.0 and
    // ratio 1.
    EXPECT_TRUE(oxAnmComputePlayTime(2.5f, false, 2.0f, 0.0f, 0, &r));
    EXPECT_FLOAT_EQ(r.time, 2.0f);
    EXPECT_FLOAT_EQ(r.ratio, 1.0f);
    // With length 0 there is nothing to divide by, so the results must be plain zeros whatever the
    // mode, and the end is reported.
    for (int32_t mode : {0, 1, 7}) {
        EXPECT_TRUE(oxAnmComputePlayTime(1.0f, false, 0.0f, 0.0f, mode, &r));
        EXPECT_EQ(r.time, 0.0f);
        EXPECT_EQ(r.ratio, 0.0f);
        EXPECT_EQ(r.loopTime, 0.0f);
        EXPECT_EQ(r.loopRatio, 0.0f);
    }
    // The flag marks the time as a share of the length: 0.5 of 2.0 is 1.0.
    EXPECT_FALSE(oxAnmComputePlayTime(0.5f, true, 2.0f, 0.0f, 1, &r));
    EXPECT_FLOAT_EQ(r.time, 1.0f);
    // Negative times loop with the remainder's sign.
    EXPECT_TRUE(oxAnmComputePlayTime(-0.5f, false, 2.0f, 0.0f, 1, &r));
    // The result is -0.5, not 1.5: the time is not shifted into the range from 0 to the length.
    EXPECT_FLOAT_EQ(r.time, -0.5f);
}

TEST(AnmTimeRule, ALoopingPlayerReportsTheEndInsideTheWrapSpan) {
    oxAnmPlayer player;
    player.playMode = 1;
    player.length = 2.0f;
    player.loopStart = 0.0f;
    // The span is the last 0.1 before the end at 2.0, so it begins at 1.9.
    player.wrapSpan = 0.1f;
    player.Evaluate(2.5f);
    // 2.5 wraps to 0.5, a quarter of the length. That is outside the span, so no end is reported
    // although a whole loop has passed.
    EXPECT_FLOAT_EQ(player.result.time, 0.5f);
    EXPECT_FLOAT_EQ(player.result.ratio, 0.25f);
    EXPECT_EQ(player.ended, 0);
    EXPECT_EQ(player.inWrapSpan, 0);
    player.Evaluate(1.95f);
    // 1.95 lies inside the span, and a looping player counts as ended there before it reaches 2.0.
    EXPECT_EQ(player.ended, 1);
    EXPECT_EQ(player.inWrapSpan, 1);
    player.playMode = 0;
    player.Evaluate(2.5f);
    EXPECT_EQ(player.ended, 1);
    // Played once, passing the length reports the end but not the span, which belongs to looping.
    EXPECT_EQ(player.inWrapSpan, 0);
}

TEST_F(AnmPlayerTest, TheDefaultPlayerStartsFromItsDefaultsAndEmptyVariables) {
    // A variable and a play mode are changed first, so the second initialisation has something to
    // undo.
    oxAnmSetVar1("Speed", 3);
    oxAnmEvalState.playMode = 0;
    oxAnmInitEvalState();
    EXPECT_FLOAT_EQ(oxAnmEvalState.values[0], -5.0f);
    EXPECT_FLOAT_EQ(oxAnmEvalState.values[1], -1.0f);
    EXPECT_EQ(oxAnmEvalState.playMode, 1);
    EXPECT_EQ(oxAnmEvalState.blendMode, 1);
    EXPECT_EQ(oxAnmEvalState.ended, 0);
    EXPECT_EQ(oxAnmFindVar("Speed"), -1);
}

TEST_F(AnmPlayerTest, ARepeatedBoneIdIsAppliedOnce) {
    const AlignedBlock skeleton = MakeSkeleton({{-1, 5, {}}});
    oxAnmPose* pose = Use(skeleton);
    AnimationWriter a(1.0f, 1.0f);
    // Two channels for the same bone id, moving it to 1 and to 2. The first one counts: x stays 1
    // and the weight is 1, not 2.
    for (float x : {1.0f, 2.0f}) {
        a.BeginChannel(kAnmChannelTranslation, 5);
        zorva::test::VectorTrack(a.w, 1.0f, {0}, {{x, 0, 0, 0}});
        a.EndChannel();
    }
    const AlignedBlock animation = a.Block();
    oxAnmEvalState.Init(animation.data());
    oxAnmEvalState.Evaluate(0.25f);
    oxAnmSampleIntoPose(oxAnmEvalState);
    EXPECT_FLOAT_EQ(pose->bones[0].translation.x, 1.0f);
    EXPECT_FLOAT_EQ(pose->weights[0], 1.0f);
    // Direct application writes the same local matrix.
    Mat44 matrices[1] = {};
    // This path writes into the matrices the player points at and not into a pose, so they must be
    // set before the call. Row 3 holds the translation.
    oxAnmEvalState.matrices = matrices;
    oxAnmApplyChannels();
    EXPECT_FLOAT_EQ(matrices[0].r[3].x, 1.0f);
}

// A pose sampled on its own pool pose at a time along the clip, the default player left as the caller set
// it up (its skeleton, pose, animation and play mode); nothing without an animation.
TEST_F(AnmPlayerTest, ASampledPoseLeavesTheDefaultPlayerAsItWas) {
    // The caller's skeleton has other ids and another bone count than the sampled one, so state
    // left over from the sampling would show.
    const AlignedBlock own = MakeSkeleton({{-1, 9, {}}});
    oxAnmPose* ownPose = Use(own);
    oxAnmEvalState.playMode = 0;
    const AlignedBlock skeleton = MakeSkeleton({{-1, 5, {}}, {0, 6, {}}});
    AnimationWriter a(1.0f, 1.0f);
    a.BeginChannel(kAnmChannelTranslation, 6);
    // The keys are x = 0 at time 0 and x = 2 at time 1, so the sample at 0.5 is 1.
    zorva::test::VectorTrack(a.w, 1.0f, {0, 1}, {{0, 0, 0, 0}, {2, 0, 0, 0}});
    a.EndChannel();
    const AlignedBlock animation = a.Block();
    oxAnmPose* pose = oxAnmSamplePose(skeleton.data(), animation.data(), 0.5f);
    ASSERT_NE(pose, nullptr);
    EXPECT_NE(pose, ownPose);
    EXPECT_NEAR(pose->bones[1].translation.x, 1.0f, 1e-5f) << "halfway along the key pair";
    // The sampled pose comes from the pool and belongs to the caller, who has to free it.
    oxAnmFreePose(pose);
    EXPECT_EQ(oxAnmEvalState.skeleton, own.data());
    EXPECT_EQ(oxAnmEvalState.pose, ownPose);
    EXPECT_EQ(oxAnmEvalState.animation, nullptr);
    EXPECT_EQ(oxAnmEvalState.playMode, 0);
    EXPECT_EQ(oxAnmSamplePose(skeleton.data(), nullptr, 0.5f), nullptr);
}

TEST_F(AnmPlayerTest, ChannelsBelowTheStartLevelAreSkipped) {
    const AlignedBlock skeleton = MakeSkeleton({{-1, 5, {}}});
    oxAnmPose* pose = Use(skeleton);
    AnimationWriter a(1.0f, 1.0f);
    // The channel has level 1 and the player starts at level 2, so the bone is left unwritten.
    a.BeginChannel(kAnmChannelTranslation, 5, 1);
    zorva::test::VectorTrack(a.w, 1.0f, {0}, {{4, 0, 0, 0}});
    a.EndChannel();
    const AlignedBlock animation = a.Block();
    oxAnmEvalState.Init(animation.data());
    oxAnmEvalState.startLevel = 2;
    oxAnmSampleIntoPose(oxAnmEvalState);
    EXPECT_EQ(pose->weights[0], kAnmUnset);
}

TEST_F(AnmPlayerTest, BlendedSamplingAveragesByWeightAndIgnoresSmallShares) {
    const AlignedBlock skeleton = MakeSkeleton({{-1, 5, {}}});
    oxAnmPose* pose = Use(skeleton);
    std::vector<AlignedBlock> clips;
    for (float x : {0.0f, 2.0f}) {
        AnimationWriter a(1.0f, 1.0f);
        a.BeginChannel(kAnmChannelTranslation, 5);
        zorva::test::VectorTrack(a.w, 1.0f, {0}, {{x, 0, 0, 0}});
        a.EndChannel();
        clips.push_back(a.Block());
    }
    // With shares 1 and 1 the average is (0 + 2) / 2 = 1 and the weights add up to 2. A second
    // share of 0.005 is dropped entirely; counted, it would give x near 0.01 and weight 1.005.
    const struct {
        float second;
        float x;
        float weight;
    } cases[] = {{1.0f, 1.0f, 2.0f}, {0.005f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        // The weights add up across calls, so the pose is set back before each case.
        oxAnmPoseInitFrom(*pose, 1, oxAnmEvalState.bindTable);
        oxAnmEvalState.animation = clips[0].data();
        oxAnmSampleBlended(oxAnmEvalState, 1.0f);
        oxAnmEvalState.animation = clips[1].data();
        oxAnmSampleBlended(oxAnmEvalState, c.second);
        EXPECT_FLOAT_EQ(pose->bones[0].translation.x, c.x) << c.second;
        EXPECT_FLOAT_EQ(pose->weights[0], c.weight) << c.second;
    }
    // The test's own pose is the one still taken, so the blending has returned whatever it
    // borrowed.
    EXPECT_EQ(oxAnmCountFreePoses(), kAnmPosePoolSize - 1);
}

TEST_F(AnmPlayerTest, BlendedSamplingIsSkippedWhenThePoolIsExhausted) {
    const AlignedBlock skeleton = MakeSkeleton({{-1, 5, {}}});
    oxAnmPose* pose = Use(skeleton);
    AnimationWriter a(1.0f, 1.0f);
    a.BeginChannel(kAnmChannelTranslation, 5);
    zorva::test::VectorTrack(a.w, 1.0f, {0}, {{3, 0, 0, 0}});
    a.EndChannel();
    const AlignedBlock clip = a.Block();
    // Drains the pool. Blended sampling needs a pose from it for its work, and without one it must
    // leave the target untouched.
    while (oxAnmAllocPose(1, nullptr)) {
    }
    oxAnmEvalState.animation = clip.data();
    oxAnmSampleBlended(oxAnmEvalState, 1.0f);
    EXPECT_EQ(pose->weights[0], kAnmUnset);
}

// Upper at the origin, middle 1 along x, end 1 along y from it: links of length 1.
AlignedBlock ArmSkeleton() {
    return MakeSkeleton({{-1, 1, Offset(0, 0, 0)}, {0, 2, Offset(1, 0, 0)}, {1, 3, Offset(0, 1, 0)}});
}

// Gives the end bone's position after the whole chain has been applied. The player works on its
// current pose and not on the argument, so the pose passed must be the one set by Use. The matrix
// pointer is swapped for a local array and put back before that array goes away.
Vec4 EndPosition(const oxAnmPose& pose) {
    oxAnmPlayer& state = oxAnmEvalState;
    Mat44 matrices[3];
    Mat44* saved = state.matrices;
    state.matrices = matrices;
    oxAnmPoseToMatrices(state);
    state.matrices = saved;
    (void)pose;
    return matrices[2].r[3];
}

TEST_F(AnmPlayerTest, TwoBoneIkPutsTheEndOnAReachableTarget) {
    const AlignedBlock skeleton = ArmSkeleton();
    oxAnmPose* pose = Use(skeleton);
    // The two links reach 2 at most. The targets lie at distances 1.5, about 1.34, about 1.21 and
    // 1.99, the last with the arm almost straight.
    const Vec4 targets[] = {{1.5f, 0, 0, 0}, {0, 1.2f, 0.6f, 0}, {-0.3f, 0.4f, 1.1f, 0}, {1.99f, 0, 0, 0}};
    for (const Vec4& target : targets) {
        // Each solve starts from the bind pose, so a target does not depend on the one before.
        oxAnmPoseInitFrom(*pose, 3, oxAnmEvalState.bindTable);
        oxAnmSolveTwoBoneIk(*pose, target, 0, 1, 2, 1.0f);
        const Vec4 end = EndPosition(*pose);
        EXPECT_NEAR(end.x, target.x, 1e-4f);
        EXPECT_NEAR(end.y, target.y, 1e-4f);
        EXPECT_NEAR(end.z, target.z, 1e-4f);
    }
}

TEST_F(AnmPlayerTest, AnIkChannelBelowItsWeightThresholdChangesNothing) {
    const AlignedBlock skeleton = ArmSkeleton();
    oxAnmPose* pose = Use(skeleton);
    // The lower weight must leave the arm in its bind pose, with the end at (1, 1); the full
    // weight must bring the end to (1.5, 0).
    for (const float weight : {0.005f, 1.0f}) {
        AnimationWriter a(1.0f, 1.0f);
        a.BeginChannel(kAnmChannelIk, 3);  // an id of 0 would repeat the first comparison
        // After the channel header come the ids of the upper, middle and end bone, then the weight
        // track, then the target track. The order is fixed by the block's layout.
        a.w.Put<uint32_t>(1).Put<uint32_t>(2).Put<uint32_t>(3);
        zorva::test::TrackHeader(a.w, 1, 0, 1.0f);
        // The weight track's single key: its time, then its value.
        a.w.Put<float>(0.0f).Put<float>(weight);
        zorva::test::VectorTrack(a.w, 1.0f, {0}, {{1.5f, 0, 0, 0}});
        a.EndChannel();
        const AlignedBlock clip = a.Block();
        // Null means the block was accepted. Checking it first keeps a badly built block from
        // looking like a solver error.
        ASSERT_EQ(oxAnmValidateAnimation(clip.data(), clip.size), nullptr);
        oxAnmPoseInitFrom(*pose, 3, oxAnmEvalState.bindTable);
        oxAnmEvalState.Init(clip.data());
        oxAnmSampleIntoPose(oxAnmEvalState);
        const Vec4 end = EndPosition(*pose);
        if (weight < 0.01f) {
            EXPECT_FLOAT_EQ(end.x, 1.0f);
            EXPECT_FLOAT_EQ(end.y, 1.0f);
        } else {
            EXPECT_NEAR(end.x, 1.5f, 1e-4f);
            EXPECT_NEAR(end.y, 0.0f, 1e-4f);
        }
    }
}

TEST_F(AnmPlayerTest, PoseOperationsFollowTheBlendMode) {
    const AlignedBlock skeleton = MakeSkeleton({{-1, 1, Offset(1, 0, 0)}, {0, 2, Offset(0, 2, 0)}});
    oxAnmPose* pose = Use(skeleton);
    oxAnmPose* a = oxAnmAllocPose(2, nullptr);
    oxAnmPose* b = oxAnmAllocPose(2, nullptr);
    oxAnmPoseReset(*a, 2);
    oxAnmPoseReset(*b, 2);
    // B has just bone 1 set and A has none, so each bone shows a different case of the mix.
    b->bones[1] = Offset(0, 0, 4);
    b->weights[1] = 1.0f;
    // Mode 2: a bone only in B takes B's transform with weight t.
    oxAnmEvalState.blendMode = 2;
    oxAnmPoseMix(oxAnmEvalState, *a, *b, 0.25f);
    EXPECT_FLOAT_EQ(pose->bones[1].translation.z, 4.0f);
    EXPECT_FLOAT_EQ(pose->weights[1], 0.25f);
    // A bone that neither input has gets weight 0 here, not kAnmUnset.
    EXPECT_FLOAT_EQ(pose->weights[0], 0.0f);

    // A blend at weight 0 changes nothing, not even the root.
    b->weights[-1] = 1.0f;
    // Index -1 is the root entry, which is stored ahead of bone 0 and has its own weight.
    b->bones[-1] = Offset(9, 9, 9);
    oxAnmPoseInitFrom(*pose, 2, oxAnmEvalState.bindTable);
    oxAnmPoseBlend(oxAnmEvalState, *b, 0.0f);
    EXPECT_EQ(pose->weights[-1], kAnmUnset);
    EXPECT_FLOAT_EQ(pose->bones[-1].translation.x, 0.0f);
    oxAnmPoseBlend(oxAnmEvalState, *b, 0.5f);
    // The pose had no root yet, so it takes B's whole value of 9, while bone 1 moves halfway from
    // z = 0 to 4 and ends at 2.
    EXPECT_FLOAT_EQ(pose->bones[-1].translation.x, 9.0f);
    EXPECT_FLOAT_EQ(pose->bones[1].translation.z, 2.0f);

    // The difference of the bind pose is neutral.
    oxAnmEvalState.blendMode = 1;
    oxAnmPoseInitFrom(*pose, 2, oxAnmEvalState.bindTable);
    // The pose is turned away from the bind pose first, so that keeping it can be told apart from
    // resetting it.
    pose->bones[0].rotation = QuatFromAxisAngle({0, 1, 0, 0}, 0.4f);
    const oxAnmTransform before = pose->bones[0];
    oxAnmPose* bind = oxAnmAllocPose(2, oxAnmEvalState.bindTable);
    // The bones need a weight to take part; left unset, they could be skipped and the check would
    // prove nothing.
    oxAnmPoseFillWeights(*bind, 0, 2, 1.0f);
    oxAnmPoseAddDifference(oxAnmEvalState, *bind, 1.0f);
    EXPECT_NEAR(pose->bones[0].rotation.y, before.rotation.y, 1e-6f);
    EXPECT_NEAR(pose->bones[0].translation.x, before.translation.x, 1e-6f);
    EXPECT_NEAR(pose->bones[0].scale.x, 1.0f, 1e-6f);
}

TEST(AnmPosePool, TheThirtyThirdAllocationFailsUntilOneIsFreed) {
    oxAnmResetPosePool();
    oxAnmPose* taken[kAnmPosePoolSize];
    for (oxAnmPose*& pose : taken)
        pose = oxAnmAllocPose(3, nullptr);
    EXPECT_EQ(oxAnmAllocPose(3, nullptr), nullptr);
    oxAnmFreePose(taken[7]);
    // Freeing a pose twice must not count its place twice: one place is free below.
    oxAnmFreePose(taken[7]);  // twice changes nothing
    int foreign;
    // A pointer from outside the pool must be ignored by its address, without reading what it
    // points to.
    oxAnmFreePose(reinterpret_cast<oxAnmPose*>(&foreign));
    EXPECT_EQ(oxAnmCountFreePoses(), 1u);
    // The freed place is the only one open, so it must be the one handed out again.
    EXPECT_EQ(oxAnmAllocPose(3, nullptr), taken[7]);
    // After a reset every weight up to entry n is unset and every transform the identity.
    oxAnmPoseReset(*taken[0], 3);
    for (int32_t i = -1; i <= 3; ++i)
        EXPECT_EQ(taken[0]->weights[i], kAnmUnset) << i;
    EXPECT_FLOAT_EQ(taken[0]->bones[2].rotation.w, 1.0f);
    EXPECT_FLOAT_EQ(taken[0]->bones[2].scale.y, 1.0f);
    oxAnmResetPosePool();
}

// Names differ by case, and a name keeps its index when it is set again with a value of another
// kind.
TEST(AnmVariables, NamesMatchExactlyAndKeepTheirIndex) {
    oxAnmClearVariables();
    EXPECT_TRUE(oxAnmSetVar1("Speed", 3));
    EXPECT_TRUE(oxAnmSetVar3("speed", 1.5f));
    EXPECT_EQ(oxAnmFindVar("Speed"), 0);
    EXPECT_EQ(oxAnmFindVar("speed"), 1);
    EXPECT_TRUE(oxAnmSetVar64("Speed", 5, 6));
    EXPECT_EQ(oxAnmFindVar("Speed"), 0);
    uint32_t pair[2] = {};
    EXPECT_TRUE(oxAnmGetVar64("Speed", pair));
    EXPECT_EQ(pair[0], 5u);
    EXPECT_EQ(pair[1], 6u);
    uint32_t untouched = 77;
    // A failed lookup must leave the output as it was, so a caller can preset a default.
    EXPECT_FALSE(oxAnmGetVar("SPEED", &untouched));
    EXPECT_EQ(untouched, 77u);

    const std::string seventy(70, 'x');
    EXPECT_TRUE(oxAnmSetVarText("Text", seventy.c_str()));
    const char* text = nullptr;
    ASSERT_TRUE(oxAnmGetVarText("Text", &text));
    // Text longer than 64 characters is cut to its first 64, not refused.
    EXPECT_EQ(std::string(text), seventy.substr(0, 64));

    const std::string longName(32, 'n');
    EXPECT_TRUE(oxAnmSetVar2(longName.c_str(), 1));
    // A name of 32 characters must be kept whole.
    EXPECT_EQ(std::string(oxAnmVariables().entries[oxAnmFindVar(longName.c_str())].name), longName);

    // Fills the table with the names v3, v4 and so on, built from the count so that none repeats.
    // A full table refuses new names but still takes values for those it has.
    while (oxAnmVariables().count < oxAnmVariableTable::kCapacity)
        oxAnmAddVar(("v" + std::to_string(oxAnmVariables().count)).c_str());
    EXPECT_FALSE(oxAnmSetVar1("TheSixtyFifth", 1));
    EXPECT_EQ(oxAnmFindVar("TheSixtyFifth"), -1);
    EXPECT_TRUE(oxAnmSetVar1("Speed", 9));  // existing names still take values
    oxAnmClearVariables();
}

// A macro that records what the instance asks of it.
class RecordingMacro : public oxAnmMacroInterface {
  public:
    void Setup(oxAnmMacroInstance&) override { calls += "S"; }
    void ComputeTiming(oxAnmMacroInstance& instance) override {
        calls += "T";
        instance.duration = duration;
        instance.wrapSpan = wrap;
    }
    void Evaluate(oxAnmMacroInstance& instance) override {
        calls += "E";
        // Marks just that the time lies in the span. The mark for entering it is left to the
        // instance, which the test checks separately.
        if (instance.time >= instance.duration - instance.wrapSpan) instance.state |= kAnmMacroInWrapSpan;
    }
    std::string calls;
    float duration = 2.0f;
    float wrap = 0.5f;
};

TEST(AnmMacroInstance, TimingComesFromTheMacroAndAdvancingMarksTheWrapEntry) {
    // The user macro (type 20) hands the instance to the caller's object, whose Setup then runs.
    RecordingMacro macro;
    // For the user type the data is the address of the macro object itself, not a record to be
    // read.
    const auto* data = reinterpret_cast<const uint8_t*>(&macro);
    oxAnmMacroInstance instance;
    instance.Init(kAnmMacroUser, data, 0, 0, 0.25f, true, 0);
    EXPECT_EQ(instance.macro, &macro);
    EXPECT_EQ(macro.calls, "ST");
    // The start is given as a share: 0.25 of the duration 2.0 is 0.5, which needs the timing to be
    // computed first.
    EXPECT_FLOAT_EQ(instance.time, 0.5f);
    // 0.5 + 1.0 = 1.5, exactly where the span begins (2.0 - 0.5), so the boundary belongs to it.
    instance.Advance(1.0f);
    EXPECT_EQ(instance.state & kAnmMacroInWrapSpan, kAnmMacroInWrapSpan);
    EXPECT_EQ(instance.state & kAnmMacroEnteredWrapSpan, kAnmMacroEnteredWrapSpan);
    EXPECT_FLOAT_EQ(instance.ratio, 0.75f);
    instance.Advance(0.1f);
    // At 1.6 the time is still inside the span, but the entry mark holds for the one advance that
    // crossed into it.
    EXPECT_EQ(instance.state & kAnmMacroEnteredWrapSpan, 0u);
    // Fixed timing skips ComputeTiming; negative timings are raised to 0.
    macro.calls.clear();
    macro.duration = -1.0f;
    instance.Init(kAnmMacroUser, data, 0, 0, 1.0f, false, kAnmMacroTimingFixed);
    EXPECT_EQ(macro.calls, "S");
    instance.Init(kAnmMacroUser, data, 0, 0, 1.0f, false, 0);
    EXPECT_FLOAT_EQ(instance.duration, 0.0f);
    // A duration of 0 must give ratio 0 and not a division by zero.
    EXPECT_FLOAT_EQ(instance.ratio, 0.0f);
    // A type naming no macro keeps the instance's macro; -1 reads the type from the data's word 1.
    for (int32_t type : {7, 9, 11, 19, 21, -2}) {
        instance.Init(type, data, 0, 0, 0.0f, false, 0);
        EXPECT_EQ(instance.macro, &macro) << type;
    }
    uint8_t record[16] = {};
    const int32_t blendNR = kAnmMacroBlendNR;
    // Word 1 starts at byte 4; the type is written there for the call with -1 to find.
    std::memcpy(record + 4, &blendNR, 4);
    instance.Init(-1, record, 0, 0, 0.0f, false, 0);
    EXPECT_EQ(instance.macro, oxAnmGetMacro(kAnmMacroBlendNR));
}

}  // namespace
