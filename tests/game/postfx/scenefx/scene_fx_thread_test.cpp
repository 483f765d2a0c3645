// The instance table against the real render thread: the main thread requests, builds and drives passes
// while the render thread draws the chains of the frame before through the scene; run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <vector>

#include "engine/render/core/library/gfx.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/scene/scene.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/scenefx/scene_fx_kinds.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using postfxtest::Constant;
using postfxtest::H;
using postfxtest::Sampler;

// Render thread only: runs the frame's chains of each stage as a scene pipeline would after its drawing,
// then notes what the render thread's copy of a watched value held.
struct ChainPipeline : oxGfxScenePipeline {
    bool Initialised() const override { return true; }
    uint32_t Init() override { return 0; }
    uint32_t AddInstanceCustom(oxGfxInstance*) override { return 0; }
    uint32_t RemoveInstanceCustom(oxGfxInstance*) override { return 0; }
    uint32_t AddDisplayList(oxGfxResource*) override { return 0; }
    uint32_t Render(oxGfxScene& scene, uint32_t) override {
        oxGfxViewContext context;
        for (const oxGfxScene::EffectGroupNode* node = scene.EffectGroups(); node; node = node->next) {
            oxGfxPostFxChain chain;
            chain.tag = node->group->key;
            chain.effects = reinterpret_cast<void* const*>(node->group->effects);
            chain.count = node->group->count;
            roots += chain.count;
            if (g_GfxPostFxRunner && g_GfxPostFxRunner(chain, context) == 0) ++drawn;
        }
        if (watched)
            if (const oxGfxPostFxParam* p = watched->FindParam("threshold_minmax")) seen = p->value.floats[0];
        return 0;
    }
    void Release() override {}

    // Set by the main thread while the render thread waits at the hand-over.
    oxGfxPostFxShader* watched = nullptr;
    float seen = 0.0f;
    uint32_t roots = 0, drawn = 0;
};

// One pair for every effect: the samplers and constants the chains' effects bind, by name.
std::vector<oxGfxResource*> s_shaders;
oxGfxPostFxShaders s_pair;
uint32_t FindPair(oxGfxHashcode, uint64_t, oxGfxPostFxShaders* out) {
    *out = s_pair;
    return out->vertex && out->pixel ? 0 : 1;
}

oxGfxResource* MakeShader(uint32_t type, const std::string& source,
                          const std::vector<ShaderSymbol>& symbols) {
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(AssembleShader(source, symbols, &tokens, &error)) << error;
    oxGfxResource* shader = g_GfxResourceManager->CreateNamedResource(
        H(type == oxGfxD3DVertexShader::kType ? "thread test vs" : "thread test ps"), kGfxNullHashcode, type);
    EXPECT_NE(shader, nullptr);
    if (!shader) return nullptr;
    shader->AddRef();
    s_shaders.push_back(shader);
    const uint32_t n = static_cast<uint32_t>(tokens.size());
    if (type == oxGfxD3DVertexShader::kType)
        EXPECT_EQ(static_cast<oxGfxD3DVertexShader*>(shader)->CreateFromTokens(tokens.data(), n), 0u);
    else
        EXPECT_EQ(static_cast<oxGfxD3DPixelShader*>(shader)->CreateFromTokens(tokens.data(), n), 0u);
    return shader;
}

void MakePair() {
    s_pair.vertex =
        MakeShader(oxGfxD3DVertexShader::kType, "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n",
                   {Constant("g_ScreenQuadUVOffset", 0)});
    s_pair.pixel = MakeShader(
        oxGfxD3DPixelShader::kType,
        "ps_3_0\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\ndcl_2d s3\ndef c200, 1, 0, 0, 1\nmov oC0, c200\n",
        {Sampler("ColorMap", 0), Sampler("ColorMap2", 1), Sampler("LuminanceMap", 2), Sampler("BloomMap", 3),
         Constant("threshold_minmax", 0), Constant("params", 1), Constant("fToneParams", 2),
         Constant("g_ColorizeRGB_Intensity", 3), Constant("SampleSpread", 4), Constant("blur_params1", 5),
         Constant("BlurFactor", 6), Constant("Angle", 7), Constant("Opacity", 8),
         Constant("r_PostFxBlurOffsets", 10, 3), Constant("r_PostFxBlurWeigths", 13),
         Constant("r_PostFxDownSampleOffsets", 14, 8), Constant("SampleOffsets", 22, 16),
         Constant("SampleWeights", 38, 16)});
}

// A thousand frames: a held bloom pass written every frame, and a star pass requested every other frame
// (built, drawn and torn down again) and written whenever it is built. Each hand-over, the render thread
// has drawn the values published at the hand-over before, never a later write of the main thread.
TEST(SceneFxThreads, PassesToggledAndWrittenEveryFrameWhileTheRenderThreadDrawsThem) {
    constexpr uint32_t kFrames = 1000;
    oxGfxRegisterSceneLibrary();
    oxGfxRegisterShaderLibrary();
    oxGfxRegisterPostFxLibrary();
    ASSERT_EQ(oxGfxPreInit(), 0u);
    oxGfxInitParams* config = GetGfxConfig();
    config->logFileName = nullptr;
    config->mainRingBytes = 256 * 1024;
    config->deviceBackend = "recording";
    ASSERT_EQ(oxGfxInit(), 0u);
    g_GfxPostFxShaderLookup = &FindPair;

    // The render thread is waiting for its first frame.
    {
#if defined(__SANITIZE_ADDRESS__)
        // This hand-made library set-up stops the render thread before the last chains' effects give
        // their programs back, so the two programs' tables outlive the library (the game's own shutdown
        // order frees them): not counted as leaks here.
        __lsan::ScopedDisabler tablesOutliveTheLibrary;
#endif
        MakePair();
    }
    ChainPipeline pipeline;
    oxGfxScene* scene = g_GfxSceneManager->AddScene(oxGfxId::Get("__3DScene__"));
    ASSERT_NE(scene, nullptr);
    scene->SetPipeline(&pipeline);
    scene->camera = &scene->ownCamera;

    CSceneFXManager table;
    table.Start();
    const int32_t bloomKind = kSceneFxBloom, starKind = kSceneFxStar;
    const int32_t bloom = table.CreateInstance(scene, bloomKind);
    const int32_t star = table.CreateInstance(scene, starKind);
    ASSERT_GE(bloom, 0);
    ASSERT_GE(star, 0);

    float published = 0.0f;  // the threshold the last hand-over published
    uint32_t builds = 0, checked = 0;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        // The update: the render thread draws the frame before meanwhile.
        table.EnableInstance(bloom);
        auto* bloomFx = static_cast<CSceneFxBloom*>(table.Instance(bloom));
        const float low = 0.5f + static_cast<float>(frame % 100) / 1000.0f;
        SetLuminanceThreshold(bloomFx->BloomThreshold, low, 1.0f);
        SetNodeValue(bloomFx->BloomBlur, "SampleSpread", 0, 1.0f + static_cast<float>(frame % 3));
        SetOutputSourceIntensity(bloomFx->BloomOutput, static_cast<float>(frame % 10) / 10.0f);
        if (frame % 2 == 0) {
            auto* starFx = static_cast<CSceneFxStar*>(table.Instance(star));
            builds += starFx->Enabled ? 0 : 1;
            table.EnableInstance(star);
            SetNodeValue(starFx->StarStreaks, "Opacity", 0, static_cast<float>(frame % 7) / 7.0f);
            SetLuminanceThreshold(starFx->StarThreshold, low, 1.0f);
        }

        ASSERT_EQ(BeginFrameHandshake(), 0u);
        // The render thread waits: what it drew is visible, and it drew the last published values.
        if (frame >= 2) {
            EXPECT_FLOAT_EQ(pipeline.seen, published) << "frame " << frame;
            ++checked;
        }
        table.SubmitFrame();
        published = -low;
        pipeline.watched = bloomFx->BloomThreshold;
        ASSERT_EQ(EndFrameHandshake(), 0u);
    }

    oxGfxMainObject& lib = *g_GfxGenericLib;
    RequestRenderStop();
    EXPECT_EQ(BeginFrameHandshake(), 0u);
    EXPECT_EQ(builds, kFrames / 2);
    EXPECT_EQ(checked, kFrames - 2);
    // Every frame posted the bloom, every other one the star too, and nothing was refused.
    EXPECT_EQ(table.chainsPosted, kFrames + kFrames / 2);
    EXPECT_EQ(table.refused, 0u);
    EXPECT_GE(pipeline.roots, table.chainsPosted - 2);
    EXPECT_GE(pipeline.drawn, kFrames - 2);
    pipeline.watched = nullptr;
    table.Stop();
    table.Term();
    EXPECT_EQ(EndFrameHandshake(), 0u);
    EXPECT_EQ(lib.engineExitEvent->Receive(), 0u);
    lib.gameExitEvent->Send();
    EXPECT_EQ(lib.engineExitEvent->Receive(), 0u);
    for (oxGfxResource* shader : s_shaders)
        ReleaseGfxResource(shader);
    s_shaders.clear();
    s_pair = {};
    g_GfxPostFxShaderLookup = &oxGfxPostFxLibraryShaderLookup;
    oxGfxTerm();
    oxGfxUnregisterPostFxLibrary();
    oxGfxUnregisterShaderLibrary();
    g_GfxSceneHooks = {};
}

}  // namespace
