// The library's macros on a one-bone skeleton whose clips move the bone along x by their own time, so that
// the bone's x reads the time sampled: their timing (duration and wrap span), what they sample, and the
// state bits they report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_macro.h"
#include "tests/engine/anim/anm_builders.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;

// Bone 1 moves along x by the clip's time over [0, loop].
AlignedBlock TimeClip(float once, float loop) {
    AnimationWriter a(once, loop);
    a.BeginChannel(kAnmChannelTranslation, 1);
    zorva::test::VectorTrack(a.w, loop, {0, loop}, {{0, 0, 0, 0}, {loop, 0, 0, 0}});
    a.EndChannel();
    return a.Block();
}

// An animation list: header, pointers, then the values.
std::vector<uint8_t> List(int32_t type, const std::vector<const uint8_t*>& animations,
                          const std::vector<float>& values) {
    const auto n = static_cast<uint32_t>(animations.size());
    std::vector<uint8_t> data(kAnmMacroListHeader + 8 * n + 4 * values.size(), 0);
    std::memcpy(data.data() + 4, &type, 4);
    std::memcpy(data.data() + 8, &n, 4);
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(data.data() + kAnmMacroListHeader + 8 * i, &animations[i], 8);
    std::memcpy(data.data() + kAnmMacroListHeader + 8 * n, values.data(), 4 * values.size());
    return data;
}

class AnmMacroTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oxAnmResetPosePool();
        oxAnmInitEvalState();
        oxAnmSetCurrentSkeleton(skeleton_.data());
    }
    void TearDown() override {
        oxAnmEvalState.pose = nullptr;
        EXPECT_EQ(oxAnmCountFreePoses(), kAnmPosePoolSize);
    }

    // Runs `step` with a fresh unset pose as the current one; the bone's x, or NAN when nothing wrote it.
    template <class Step>
    float Sampled(Step step) {
        oxAnmPose* pose = oxAnmAllocPose(1, nullptr);
        EXPECT_NE(pose, nullptr);
        if (!pose) return NAN;
        oxAnmPoseReset(*pose, 1);
        oxAnmEvalState.pose = pose;
        step();
        const float x = pose->weights[0] == kAnmUnset ? NAN : pose->bones[0].translation.x;
        oxAnmEvalState.pose = nullptr;
        oxAnmFreePose(pose);
        return x;
    }

    AlignedBlock skeleton_ = zorva::test::MakeSkeleton({{-1, 1, oxAnmTransform{}}});
};

TEST_F(AnmMacroTest, PlayTakesItsTimingFromTheAnimationAndSamplesIt) {
    const AlignedBlock clip = TimeClip(1.0f, 1.2f);
    uint8_t record[16] = {};
    const uint8_t* animation = clip.data();
    std::memcpy(record + 8, &animation, 8);
    oxAnmMacroInstance instance;
    instance.Init(kAnmMacroPlay, record, 0, 0, 0.0f, false, kAnmMacroLoop | (1u << 30));
    EXPECT_NEAR(instance.duration, 1.2f, 1e-6f);
    EXPECT_NEAR(instance.wrapSpan, 0.2f, 1e-6f);
    EXPECT_EQ(instance.flags, kAnmMacroLoop | kAnmMacroTimingFixed);  // bit 30 cleared, timing fixed
    instance.Init(kAnmMacroPlay, record, 0, 0, 0.0f, false, 0);
    EXPECT_NEAR(instance.duration, 1.0f, 1e-6f);
    // Play2 takes the block itself; once, it stops at its length and reports the end.
    instance.Init(kAnmMacroPlay2, clip.data(), 0, 0, 0.0f, false, 0);
    EXPECT_NEAR(Sampled([&] { instance.Advance(0.25f); }), 0.25f, 1e-5f);
    EXPECT_EQ(instance.state & kAnmMacroEnded, 0u);
    EXPECT_NEAR(Sampled([&] { instance.Advance(2.0f); }), 1.0f, 1e-5f);
    EXPECT_NEAR(instance.ratio, 1.0f, 1e-6f);
    EXPECT_TRUE(instance.state & kAnmMacroEnded);
}

TEST_F(AnmMacroTest, BlendNWeighsDurationsAndWritesNothingWithoutWeight) {
    const AlignedBlock one = TimeClip(1.0f, 1.0f), three = TimeClip(3.0f, 3.0f);
    std::vector<uint8_t> data = List(kAnmMacroBlendN, {one.data(), three.data()}, {0.5f, 0.5f});
    oxAnmMacroInstance instance;
    instance.Init(-1, data.data(), 0, 0, 0.25f, true, 0);
    EXPECT_EQ(instance.macro, oxAnmGetMacro(kAnmMacroBlendN));
    EXPECT_NEAR(instance.duration, 2.0f, 1e-6f);
    EXPECT_NEAR(instance.time, 0.5f, 1e-6f);
    // At ratio 0.25 the clips sample 0.25 s and 0.75 s: half of each.
    EXPECT_NEAR(Sampled([&] { instance.Update(true, true); }), 0.5f, 1e-4f);
    EXPECT_NEAR(instance.ratio, 0.25f, 1e-6f);
    EXPECT_NEAR(instance.time, 0.5f, 1e-6f);
    // Weights from the caller's array: the duration follows when the timing is recomputed.
    const float weights[2] = {1.0f, 0.0f};
    instance.Init(kAnmMacroBlendN, data.data(), 0, reinterpret_cast<uintptr_t>(weights), 0.0f, false,
                  kAnmMacroCallerWeights);
    EXPECT_NEAR(instance.duration, 1.0f, 1e-6f);
    // All weights 0: no duration, nothing written.
    const float none[2] = {0.0f, 0.0f};
    instance.Init(kAnmMacroBlendN, data.data(), 0, reinterpret_cast<uintptr_t>(none), 0.0f, false,
                  kAnmMacroCallerWeights);
    EXPECT_EQ(instance.duration, 0.0f);
    EXPECT_EQ(instance.wrapSpan, 0.0f);
    EXPECT_TRUE(std::isnan(Sampled([&] { instance.Advance(0.1f); })));
}

TEST_F(AnmMacroTest, BlendNWRFollowsTheInstanceOnlyAtARatioOfExactlyTwo) {
    const AlignedBlock clip = TimeClip(2.0f, 2.0f);
    std::vector<uint8_t> follows = List(kAnmMacroBlendNWR, {clip.data()}, {1.0f, 2.0f});
    std::vector<uint8_t> fixed = List(kAnmMacroBlendNWR, {clip.data()}, {1.0f, 0.75f});
    for (float r : {0.25f, 0.5f}) {
        oxAnmMacroInstance instance;
        instance.Init(kAnmMacroBlendNWR, follows.data(), 0, 0, r, true, 0);
        EXPECT_NEAR(Sampled([&] { instance.Update(false, true); }), 2.0f * r, 1e-4f) << r;
        EXPECT_TRUE(instance.state & kAnmMacroEnded);
        instance.Init(kAnmMacroBlendNWR, fixed.data(), 0, 0, r, true, 0);
        EXPECT_NEAR(Sampled([&] { instance.Update(false, true); }), 1.5f, 1e-4f) << r;
        EXPECT_NEAR(instance.ratio, r, 1e-6f);  // t and r unchanged
    }
    // 1.999 is a ratio like any other: a loop sampled at 3.998 s of 2 s wraps to 1.998 s.
    std::vector<uint8_t> almost = List(kAnmMacroBlendNWR, {clip.data()}, {1.0f, 1.999f});
    oxAnmMacroInstance instance;
    instance.Init(kAnmMacroBlendNWR, almost.data(), 0, 0, 0.25f, true, 0);
    EXPECT_NEAR(Sampled([&] { instance.Update(false, true); }), 1.998f, 1e-3f);
}

TEST_F(AnmMacroTest, BlendNRAndBlendN1FAreStaticPosesThatEndAtOnce) {
    const AlignedBlock clip = TimeClip(2.0f, 2.0f);
    std::vector<uint8_t> ratios = List(kAnmMacroBlendNR, {clip.data()}, {0.25f});
    oxAnmMacroInstance instance;
    instance.Init(kAnmMacroBlendNR, ratios.data(), 0, 0, 0.0f, false, 0);
    EXPECT_TRUE(instance.flags & kAnmMacroTimingFixed);
    EXPECT_NEAR(Sampled([&] { instance.Advance(0.1f); }), 0.5f, 1e-4f);
    EXPECT_EQ(instance.state & (kAnmMacroEnded | kAnmMacroInWrapSpan), kAnmMacroEnded | kAnmMacroInWrapSpan);
    EXPECT_EQ(instance.ratio, 1.0f);
    EXPECT_EQ(instance.time, 0.0f);
    std::vector<uint8_t> first = List(kAnmMacroBlendN1F, {clip.data()}, {1.0f});
    instance.Init(kAnmMacroBlendN1F, first.data(), 0, 0, 1.0f, false, 0);
    EXPECT_NEAR(Sampled([&] { instance.Advance(0.5f); }), 0.0f, 1e-5f);
    EXPECT_EQ(instance.ratio, 1.0f);
    EXPECT_TRUE(instance.state & kAnmMacroEnded);
}

// An evaluator that records what the Expressions macro hands it.
class RecordingEvaluator : public oxAnmExpressionEvaluator {
  public:
    void Advance(float seconds) override { steps.push_back(seconds); }
    void SetData(const uint8_t* d) override { data = d; }
    std::vector<float> steps;
    const uint8_t* data = nullptr;
};

TEST_F(AnmMacroTest, ExpressionsHandTheDataAtSetUpAndTheStepOnEachUpdate) {
    RecordingEvaluator evaluator;
    const uint8_t data[8] = {};
    oxAnmMacroInstance instance;
    instance.Init(kAnmMacroExpressions, data, 0, reinterpret_cast<uintptr_t>(&evaluator), 0.0f, false, 0);
    EXPECT_EQ(evaluator.data, data);
    EXPECT_TRUE(instance.flags & kAnmMacroTimingFixed);
    instance.Advance(0.25f);
    instance.Advance(0.5f);
    ASSERT_EQ(evaluator.steps.size(), 2u);
    EXPECT_FLOAT_EQ(evaluator.steps[1], 0.5f);
}

}  // namespace
