// The fire composition's graph on the recording device: which effects a frame runs for the maps it holds,
// the values each frame writes, the heat blur's two forms, the debug views and a second start.
#include <gtest/gtest.h>

#include "engine/render/postfx/firestage.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using namespace postfxtest;
namespace code = oxGfxPostFxTypeCode;

// Runs the fire composition stage on a recording device and checks which effect it lists, how much
// it draws and which parameter values it leaves on its effects. The fixture declares the shader
// symbols the effects bind to and makes five maps for the frames. A test calls Init once and then
// Frame, which prepares the stage, clears the log and calls AfterFlush inside a scene, so the
// draws counted afterwards belong to that frame alone. The stage keeps its effects and settings
// between the frames of a test, so later frames also show that earlier values are overwritten.
class FireStageTest : public PostFxTest {
  protected:
    FireStageTest() {
        Define("VEXO_PostFXLuminanceFilter", {Constant("g_ScreenQuadUVOffset", 0)},
               {Sampler("ColorMap", 0), Constant("threshold_minmax", 0)});
        Define("VEXO_PostFXLargeBlur", {Constant("g_ScreenQuadUVOffset", 0), Constant("uv_offsets", 1, 4)},
               {Sampler("ColorMap", 0)});
        Define("VEXO_PostFXShrink", {Constant("g_ScreenQuadUVOffset", 0)}, {Sampler("ColorMap", 0)});
        Define("VEXO_PostFXFire", {Constant("g_ScreenQuadUVOffset", 0), Constant("final_screen_offset", 1)},
               {Sampler("ColorMap", 0), Sampler("FireMap", 1), Sampler("BloomMap", 2), Sampler("SmokeMap", 3),
                Sampler("PositionBlurMap", 4), Constant("screen_offset", 0), Constant("bloom_boost", 1),
                Constant("g_FireDecalXY", 2)});
        Define("VEXO_PostFXBackBufferHdr", {Constant("g_ScreenQuadUVOffset", 0)}, {Sampler("ColorMap", 0)});
        // Frame hands maps 0 and 1 to the stage as the fire pair, maps 2 and 3 as the smoke pair
        // and map 4 as the last argument.
        for (uint32_t i = 0; i < 5; ++i) {
            maps[i] = g_GfxRenderTargetManager->GetOrCreateTarget(1024, 512, 0, 0, 0xF200 + i, 1);
            EXPECT_NE(maps[i], nullptr);
        }
        // Both counts are taken before Init, so the tests compare with what the fixture already
        // holds and not with zero.
        effectsBefore = manager->EffectCount();
        loansBefore = manager->TargetsOnLoan();  // the luminance measurement's own
    }
    // This body runs before the base fixture is torn down, so the stage gives its effects back
    // while the fixture is still whole.
    ~FireStageTest() override { stage.Release(); }

    // The name must be one the effect declares, because the result of FindParam is dereferenced
    // unchecked.
    static float Float(oxGfxPostFxShader* e, const char* name, uint32_t i = 0) {
        return e->FindParam(name)->value.floats[i];
    }
    static uint32_t Word(oxGfxPostFxShader* e, const char* name) {
        return e->FindParam(name)->value.words[0];
    }
    // A frame of those flags with every map (the test's composition shader samples them all), or with the
    // maps of the flags only.
    uint32_t Frame(bool fire, bool smoke, bool heat, bool everyMap = true) {
        // The flags still reach the stage unchanged when everyMap adds maps, so the have_ words
        // can be 0 for a map that is present.
        const bool f = fire || everyMap, s = smoke || everyMap, h = heat || everyMap;
        // The second fire map is also supplied for smoke: smoke alone without everyMap gives
        // {null, maps[1]} here and {maps[2], null} below.
        oxGfxPCRenderTarget* const firePair[2] = {f ? maps[0] : nullptr, f || s ? maps[1] : nullptr};
        oxGfxPCRenderTarget* const smokePair[2] = {s ? maps[2] : nullptr, h ? maps[3] : nullptr};
        const float rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
        stage.PrepareFrame(rect, fire, smoke, heat);
        // Clearing after PrepareFrame leaves only the calls of AfterFlush and the scene in the
        // log.
        Log().Clear();
        raw->BeginScene();
        const uint32_t result = stage.AfterFlush(&wrapper, nullptr, fire, smoke, heat, firePair, smokePair,
                                                 h ? maps[4] : nullptr);
        raw->EndScene();
        return result;
    }

    oxGfxFirePostFxStage stage;
    oxGfxPCRenderTarget* maps[5] = {};
    uint32_t effectsBefore = 0, loansBefore = 0;
};

TEST_F(FireStageTest, EachFrameRunsTheGraphItsMapsNeedAndOnlyIt) {
    ASSERT_EQ(stage.Init(9, 0), 0u);
    oxGfxPostFxShader* fire = stage.FireEffect();
    oxGfxPostFxShader* final = stage.FinalOutput();
    struct Case {
        bool fire, smoke, heat;
        // Heat decides this column: any case with heat lists the final output, while fire or smoke
        // without heat lists the fire effect itself.
        oxGfxPostFxShader* listed;  // null: nothing listed
        uint32_t direct;
    } cases[] = {
        {true, false, false, fire, 1},  {false, true, false, fire, 1}, {true, true, false, fire, 1},
        {false, false, true, final, 0}, {true, true, true, final, 0},  {false, false, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fire " << c.fire << " smoke " << c.smoke << " heat " << c.heat);
        EXPECT_EQ(Frame(c.fire, c.smoke, c.heat), 0u);
        EXPECT_EQ(stage.FramesFailed(), 0u) << RenderLog();
        EXPECT_EQ(manager->TargetsOnLoan(), loansBefore) << "every pooled target goes back after the frame";
        ASSERT_EQ(stage.List().Count(), c.listed ? 1u : 0u);
        if (!c.listed) {
            EXPECT_EQ(Draws(), 0u) << "an empty frame draws nothing";
            continue;
        }
        EXPECT_EQ(stage.List()[0], c.listed);
        EXPECT_GT(Draws(), 0u);
        if (c.listed == fire) {
            EXPECT_EQ(fire->DirectToFrame(), c.direct) << "drawn straight into the frame";
        }
        if (c.listed == final) {
            EXPECT_EQ(fire->DirectToFrame(), 0u)
                << "with heat the fire effect draws into a target of its own";
            // The fire effect is not listed in this case; it is drawn because the final output
            // reads it through ColorMap.
            EXPECT_EQ(final->FindParam("ColorMap")->value.effect, fire);
            EXPECT_EQ(Word(final, "BlendOp"), 5u);
        }
        EXPECT_EQ(Word(fire, "have_fire"), c.fire ? 1u : 0u);
        EXPECT_EQ(Word(fire, "have_smoke"), c.smoke ? 1u : 0u);
        EXPECT_EQ(Word(fire, "have_heat"), c.heat ? 1u : 0u);
    }
    EXPECT_EQ(stage.FramesFailed(), 0u) << RenderLog();
}

TEST_F(FireStageTest, TheFrameValuesFollowTheSettingsAndTheFlags) {
    // Equal thresholds leave no span to scale by; the filter is still expected to receive finite
    // values, -0.4 and 1000.
    stage.settings.bloomThresholdMin = stage.settings.bloomThresholdMax = 0.4f;
    stage.settings.bloomNbPass = 3;
    stage.settings.heatDecal[0] = 0.03f;
    stage.settings.heatDecal[1] = 0.04f;
    ASSERT_EQ(stage.Init(9, 1), 0u);
    oxGfxPostFxShader* fire = stage.FireEffect();
    EXPECT_EQ(Word(fire, "lowPrecisionRT"), 1u);
    ASSERT_EQ(Frame(true, false, true), 0u);
    EXPECT_FLOAT_EQ(Float(stage.BloomFilter(), "threshold_minmax", 0), -0.4f);
    EXPECT_FLOAT_EQ(Float(stage.BloomFilter(), "threshold_minmax", 1), 1000.0f) << "Max = Min";
    // The fire effect gets the pass setting as an on/off word, 1 for a setting of 3, while the
    // count itself goes to PassNumber of the blur.
    EXPECT_EQ(Word(fire, "bloom_nb_pass"), 1u);
    EXPECT_EQ(Word(stage.BloomBlur(), "PassNumber"), 3u);
    EXPECT_FLOAT_EQ(Float(fire, "g_FireDecalXY", 0), 0.03f);
    EXPECT_FLOAT_EQ(Float(fire, "g_FireDecalXY", 1), 0.04f);
    EXPECT_FLOAT_EQ(Float(fire, "bloom_boost", 0), 1.1f);
    // Half a texel of the 1024 by 512 maps: about 0.000488 across in float 0 and 0.000977 down in
    // float 3.
    EXPECT_FLOAT_EQ(Float(fire, "screen_offset", 0), 0.5f / 1024.0f);
    EXPECT_FLOAT_EQ(Float(fire, "screen_offset", 3), 0.5f / 512.0f);
    // Without fire no bloom, whatever the settings say; without heat no move.
    ASSERT_EQ(Frame(false, true, false), 0u);
    // The previous frame left 1, 3, 0.03 and 0.04 in these parameters, so the zeros prove that
    // each frame rewrites them.
    EXPECT_EQ(Word(fire, "bloom_nb_pass"), 0u);
    EXPECT_EQ(Word(stage.BloomBlur(), "PassNumber"), 0u);
    EXPECT_FLOAT_EQ(Float(fire, "g_FireDecalXY", 0), 0.0f);
    EXPECT_FLOAT_EQ(Float(fire, "g_FireDecalXY", 1), 0.0f);
}

TEST_F(FireStageTest, FewerThanSevenMipLevelsBlurTheHeatWithTheLargeBlur) {
    // Six levels is the highest count below the limit of seven; the other tests start with nine.
    ASSERT_EQ(stage.Init(6, 0), 0u);
    EXPECT_FALSE(stage.UsesMipLevels());
    ASSERT_NE(stage.HeatBlur(), nullptr);
    EXPECT_EQ(stage.HeatBlur()->Type(), code::kLargeBlur);
    ASSERT_NE(stage.HeatShrink(), nullptr) << "made, never linked";
    EXPECT_EQ(stage.HeatShrink()->Type(), code::kShrink);
    EXPECT_EQ(Word(stage.HeatBlur(), "ExtendDarkBlur"), 1u);
    EXPECT_EQ(Word(stage.FireEffect(), "have_mipmap"), 0u);
    EXPECT_EQ(Frame(true, true, true), 0u);
    EXPECT_EQ(stage.FramesFailed(), 0u) << RenderLog();
}

TEST_F(FireStageTest, DebugViewsShowTheirMapOrFailWithoutItAndModeSevenDrawsNothing) {
    ASSERT_EQ(stage.Init(9, 0), 0u);
    // The mode is changed between frames without another Init, so one stage serves all the views.
    stage.mode = 1;  // the fire map
    EXPECT_EQ(Frame(true, false, false), 0u);
    EXPECT_GT(Draws(), 0u);
    stage.mode = 4;  // the smoke map, which a fire-only frame has not
    // Without everyMap both entries of the smoke pair are null, so the view has no map: the call
    // returns 1 and nothing is drawn.
    EXPECT_EQ(Frame(true, false, false, false), 1u);
    EXPECT_EQ(Draws(), 0u);
    stage.mode = 7;
    EXPECT_EQ(Frame(true, true, true), 0u);
    EXPECT_EQ(Draws(), 0u);
    // Missing map pairs refuse the frame.
    stage.mode = 0;
    // Frame always passes arrays, at most with null entries, so null arrays need a direct call.
    EXPECT_EQ(stage.AfterFlush(&wrapper, nullptr, true, false, false, nullptr, nullptr, nullptr), 1u);
}

TEST_F(FireStageTest, ReleaseGivesEveryEffectBackAndASecondStartBuildsAnew) {
    ASSERT_EQ(stage.Init(9, 0), 0u);
    EXPECT_GE(manager->EffectCount(), effectsBefore + 20);
    stage.Release();
    // An exact match with the count before Init shows that no effect of the stage was left behind.
    EXPECT_EQ(manager->EffectCount(), effectsBefore);
    EXPECT_EQ(stage.FireEffect(), nullptr);
    ASSERT_EQ(stage.Init(9, 0), 0u);
    EXPECT_NE(stage.FireEffect(), nullptr);
    // All three flags take the longest path, through the heat blur and the final output, over the
    // rebuilt graph.
    EXPECT_EQ(Frame(true, true, true), 0u);
    EXPECT_EQ(stage.FramesFailed(), 0u);
}

}  // namespace
