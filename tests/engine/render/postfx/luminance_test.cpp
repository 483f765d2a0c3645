// The luminance measurement down to one texel and its adaptation over time.
#include <gtest/gtest.h>

#include "engine/render/core/device/pcdevice.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using namespace postfxtest;

// Measures the luminance of a frame through a chain of shrinking targets down to one texel and
// checks how the result adapts over time. A test clock replaces the real one, so the elapsed time
// between two frames is exact. Frame opens a new frame and updates the measurement once; a further
// update in the same frame draws nothing. The chain goes back to the manager after every update,
// while the adapted pair stays on loan, so 2 is the resting count of targets.
float g_LuminanceTestNow = 0.0f;
// The measurement calls its clock through a plain function pointer, so the time has to live in a
// global.
float LuminanceTestClock() {
    return g_LuminanceTestNow;
}

class LuminanceTest : public PostFxTest {
  protected:
    LuminanceTest() {
        luminance = manager->Luminance();
        luminance->clock = &LuminanceTestClock;
        // The global outlives each test, so it is set back here for the next one.
        g_LuminanceTestNow = 0.0f;
    }
    // The sizes of the render targets the measurement drew into, in order.
    std::vector<std::pair<uint32_t, uint32_t>> TargetSizes() {
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        for (const Call& call : Calls(CallId::SetRenderTarget)) {
            auto* surface = static_cast<compat::gfx::ISurface*>(const_cast<void*>(call.ObjectAt(1)));
            compat::gfx::SurfaceDesc desc{};
            // Calls that unbind a target carry a null surface and have no size to report.
            if (!surface || surface->GetDesc(&desc) != compat::gfx::kOk) continue;
            EXPECT_EQ(desc.format, compat::gfx::Format::G16R16F);
            sizes.emplace_back(desc.width, desc.height);
        }
        return sizes;
    }
    uint32_t Frame() {
        manager->BeginFrame();
        return luminance->Update(context);
    }
    oxGfxPostFxLuminance* luminance = nullptr;
};

TEST_F(LuminanceTest, A720pFrameGoesDownFiveTargetsAndAdaptsOnce) {
    EXPECT_EQ(Frame(), 0u);
    EXPECT_EQ(Draws(), 6u);  // 5 measurement passes, 1 adaptation
    // The frame is halved once, then each side is divided by 4 and rounded down: 360, 90, 22, 5.
    // From 10 by 5 the chain goes straight to one texel, and the last 1 by 1 is the adaptation's
    // target.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{640, 360}, {160, 90}, {40, 22},
                                                                 {10, 5},    {1, 1},    {1, 1}};
    EXPECT_EQ(TargetSizes(), expected);
    EXPECT_EQ(luminance->chain.Count(), 0u);
    EXPECT_EQ(manager->TargetsOnLoan(), 2u);  // only the adapted pair
    // Two pulls in one frame measure once.
    Log().Clear();
    EXPECT_EQ(luminance->Update(context), 0u);
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(LuminanceTest, TheFirstTwoUpdatesAfterARestartUseMinusOneThenElapsedSquaredTimesRate) {
    struct Step {
        float now;
        float expected;
    };
    // The third step is 0.1 s after the second, so with a rate of 20 the value is 0.1 * 0.1 * 20 =
    // 0.2.
    const Step steps[] = {{1.0f, -1.0f}, {1.5f, -1.0f}, {1.6f, 0.1f * 0.1f * 20.0f}};
    for (const Step& step : steps) {
        g_LuminanceTestNow = step.now;
        ASSERT_EQ(Frame(), 0u);
        EXPECT_NEAR(luminance->lastElapsedValue, step.expected, 1e-4f) << step.now;
    }
    // A restart starts over; with rate 0 the adaptation value is 0.
    luminance->Restart();
    g_LuminanceTestNow = 2.0f;
    Frame();
    EXPECT_EQ(luminance->lastElapsedValue, -1.0f);
    luminance->rate = 0.0f;
    // This is only the second update after the restart, which still gives -1; the rate of 0 shows
    // in the third.
    g_LuminanceTestNow = 2.5f;
    Frame();
    g_LuminanceTestNow = 3.0f;
    Frame();
    EXPECT_EQ(luminance->lastElapsedValue, 0.0f);
}

TEST_F(LuminanceTest, ADeviceResetStartsTheAdaptationOver) {
    g_LuminanceTestNow = 1.0f;
    ASSERT_EQ(Frame(), 0u);
    g_LuminanceTestNow = 1.5f;
    ASSERT_EQ(Frame(), 0u);
    g_LuminanceTestNow = 1.6f;
    ASSERT_EQ(Frame(), 0u);
    // Three frames are needed to get past the two fixed values of -1; otherwise the check after
    // the reset would prove nothing.
    ASSERT_GT(luminance->lastElapsedValue, 0.0f);
    // The device calls its reset hook after a reset; the library installed it at its registration.
    ASSERT_NE(g_GfxDeviceResetHooks.restartLuminance, nullptr);
    g_GfxDeviceResetHooks.restartLuminance();
    g_LuminanceTestNow = 2.0f;
    ASSERT_EQ(Frame(), 0u);
    EXPECT_EQ(luminance->lastElapsedValue, -1.0f);
}

TEST_F(LuminanceTest, AFailedStepGivesItsTargetsBackAndTheRetryBuildsTheChainOnce) {
    // Adaptation is the last step, so the chain has already been taken and drawn when the frame
    // fails.
    Shaders().erase(H("VEXO_PostFXLuminanceAdaptation").value);
    // Repeated failures would let the loan count climb above 2 if one round kept a target.
    for (int retry = 0; retry < 3; ++retry) {
        EXPECT_EQ(Frame(), 1u);
        EXPECT_EQ(luminance->chain.Count(), 0u);
        EXPECT_EQ(manager->TargetsOnLoan(), 2u);
        // Both requests stay set after a failure, so the next frame tries again from the start.
        EXPECT_EQ(luminance->updateRequested, 1u);
        EXPECT_EQ(luminance->restart, 1u);
    }
    Define("VEXO_PostFXLuminanceAdaptation", {}, {Constant("AdaptationElapsedTime", 0)});
    EXPECT_EQ(luminance->BuildChain(), 0u);
    EXPECT_EQ(luminance->chain.Count(), 5u);
    EXPECT_EQ(luminance->BuildChain(), 0u);  // built again, not appended
    EXPECT_EQ(luminance->chain.Count(), 5u);
    EXPECT_EQ(luminance->ReleaseChain(), 0u);
    EXPECT_EQ(manager->TargetsOnLoan(), 2u);
}

TEST_F(LuminanceTest, TheDownSamplingOffsetsRunWithTheXIndexSlowest) {
    luminance->ComputeOffsets(640, 360, 160, 90);
    // The source step is two texels, 2 / 640 = 0.003125. The first x offset is half a target texel
    // less one and a half steps: 0.003125 - 0.0046875 = -0.0015625.
    const float sx = 2.0f / 640, sy = 2.0f / 360;
    const float bx = 0.5f / 160 - 1.5f * sx, by = 0.5f / 90 - 1.5f * sy;
    EXPECT_FLOAT_EQ(luminance->offsets[0], bx);
    EXPECT_FLOAT_EQ(luminance->offsets[1], by);
    EXPECT_FLOAT_EQ(luminance->offsets[2], bx);  // offset 1: same x, next y
    EXPECT_FLOAT_EQ(luminance->offsets[3], by + sy);
    EXPECT_FLOAT_EQ(luminance->offsets[8], bx + sx);  // offset 4: next x
    // Sixteen pairs fill 32 floats, so float 31 is the y of the last pair, three steps down.
    EXPECT_FLOAT_EQ(luminance->offsets[31], by + 3 * sy);
}

class TinyFrameLuminanceTest : public PostFxTest {
  protected:
    TinyFrameLuminanceTest() {
        // The base constructor has already started at its own size, so it is stopped first and
        // started again with a 2 by 2 frame.
        Stop();
        Start(2, 2);
    }
};

TEST_F(TinyFrameLuminanceTest, ATwoByTwoFrameMeasuresStraightIntoOneTexel) {
    oxGfxPostFxLuminance* luminance = manager->Luminance();
    manager->BeginFrame();
    EXPECT_EQ(luminance->BuildChain(), 0u);
    // Half of 2 by 2 is already one texel, so the chain ends with its first target.
    ASSERT_EQ(luminance->chain.Count(), 1u);
    EXPECT_EQ(luminance->chain[0]->Texture()->width, 1u);
    EXPECT_EQ(luminance->chain[0]->Texture()->height, 1u);
    // The chain built by hand goes back before Update builds its own.
    luminance->ReleaseChain();
    EXPECT_EQ(luminance->Update(context), 0u);
    EXPECT_EQ(Draws(), 2u);  // the initial pass and the adaptation
}

}  // namespace
