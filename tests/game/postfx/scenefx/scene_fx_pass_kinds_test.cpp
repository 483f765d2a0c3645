// The depth-reading kinds (fog, full and cheap depth of field) and the whole-scene kinds (global blur,
// radial blur, distortion): the chains they build and the values a fresh instance shows.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/postfx/catalogue.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/scenefx/scene_fx_blur_kinds.h"
#include "game/postfx/scenefx/scene_fx_depth_kinds.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

namespace code = oxGfxPostFxTypeCode;

// An arbitrary address with no object behind it: the tests compare it to see that a build passed
// the scene on, and reading through it would be undefined.
oxGfxScene* const kPassScene = reinterpret_cast<oxGfxScene*>(0x5CE1);
// Non-zero and different from the other formats expected below, so a node that took the main
// target's format can be told from one left at 0.
constexpr uint32_t kMainFormat = 21;

// Reports success without looking at either argument, so the table can run with no real posting
// behind it.
bool NoPost(oxGfxScene*, oxGfxPostFxShader*) {
    return true;
}

// Index 1 picks the main thread's copy, where a write shows at once; copy 0 still holds the old
// value until publishing. A null node gives null, which the readers below turn into values that
// fail a check.
oxGfxPostFxValue* MainValue(oxGfxPostFxShader* node, const char* name) {
    return node ? oxGfxPostFxParamValue(node->FindParam(name), 1) : nullptr;
}
// NAN compares unequal to everything, itself included, so a missing value fails both the exact and
// the near-equal checks instead of passing for a zero.
float MainFloat(oxGfxPostFxShader* node, const char* name, uint32_t element = 0) {
    oxGfxPostFxValue* v = MainValue(node, name);
    return v ? v->floats[element] : NAN;
}
// The fallback matches no word expected here, and also fails the checks that mask the low byte:
// 0xDEAD & 0xFF is 0xAD, not 1.
uint32_t MainWord(oxGfxPostFxShader* node, const char* name) {
    oxGfxPostFxValue* v = MainValue(node, name);
    return v ? v->words[0] : 0xDEADu;
}
// Null is a valid answer, as an input may be left unconnected, so a missing value is reported as
// address 1 instead. That pointer is for comparing and must not be followed.
oxGfxPostFxShader* MainInput(oxGfxPostFxShader* node, const char* name) {
    oxGfxPostFxValue* v = MainValue(node, name);
    return v ? v->effect : reinterpret_cast<oxGfxPostFxShader*>(1);
}
// The array reference fixes the length at six words, so a shorter or longer named array does not
// compile. A failed ASSERT leaves this helper but not the test that called it.
void ExpectSamplers(oxGfxPostFxShader* node, const char* input, const uint32_t (&words)[6]) {
    oxGfxPostFxValue* v = MainValue(node, input);
    ASSERT_NE(v, nullptr) << input;
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(v->samplers[i], words[i]) << input << " word " << i;
}
// Checks a node's type code and its whole output description, with flags expected to be 0 for
// every node. The null check returns from here alone, so a caller that goes on to use the node
// still runs after a failure.
void ExpectDescribed(oxGfxPostFxShader* node, uint32_t type, uint32_t format, uint32_t level) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Type(), type);
    EXPECT_EQ(node->GetOutputSpec().format, format);
    EXPECT_EQ(node->GetOutputSpec().sizeShift, level);
    EXPECT_EQ(node->GetOutputSpec().flags, 0u);
}

constexpr uint32_t kPointClamp[6] = {1, 1, 1, 2, 2, 2};

// Each test gets its own started table with both callbacks stubbed, builds instances through it
// and then reads the nodes' main copies directly; nothing is rendered.
class SceneFxPassKindsTest : public postfxtest::PostFxTest {
  protected:
    // The callbacks go in before Start, so whatever Start or a later build asks for is already
    // answered.
    SceneFxPassKindsTest() {
        table.poster = &NoPost;
        table.surfaceFormat = [] { return kMainFormat; };
        table.Start();
    }
    // Runs even when an ASSERT ends a test early. The generic library is global, so its device
    // pointer is cleared here or it would carry over into the next test. The table is stopped
    // before it is terminated.
    ~SceneFxPassKindsTest() override {
        g_GfxGenericLib->deviceWrapper = nullptr;
        table.Stop();
        table.Term();
    }
    // Creates and enables an instance, then casts it, which proves that the kind number maps to
    // the expected class. The table keeps the instance, so callers must not delete it. ASSERT
    // needs a void function, so a mismatch is only recorded here and null is returned: callers
    // have to check the result themselves.
    template <class Kind>
    Kind* Build(int32_t kind) {
        const int32_t index = table.CreateInstance(kPassScene, kind);
        table.EnableInstance(index);
        auto* instance = dynamic_cast<Kind*>(table.Instance(index));
        EXPECT_NE(instance, nullptr) << kind;
        return instance;
    }
    // As a member of the derived fixture it is constructed after the base's parts and destroyed
    // before them.
    CSceneFXManager table;
};

TEST_F(SceneFxPassKindsTest, AFreshFogFogsInPlaceAtTheParticlesStageWithItsDefaults) {
    auto* fog = Build<CSceneFxFog>(kSceneFxFog);
    ASSERT_NE(fog, nullptr);
    ExpectDescribed(fog->FogDepthInput, code::kSourcePosition, kMainFormat, 0);
    ExpectDescribed(fog->FogSceneInput, code::kSourceScene, kMainFormat, 0);
    ExpectDescribed(fog->FogNode, code::kFog, kMainFormat, 0);
    const float colour[4] = {1.0f, 0.2f, 0.2f, 0.5f}, params[4] = {20.0f, 70.0f, 1.0f, 100.0f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(MainFloat(fog->FogNode, "FogColor", i), colour[i]) << i;
        EXPECT_FLOAT_EQ(MainFloat(fog->FogNode, "FogParams", i), params[i]) << i;
    }
    EXPECT_EQ(MainWord(fog->FogNode, "AttenuationType"), 0u);
    EXPECT_EQ(MainInput(fog->FogNode, "ColorMap"), fog->FogSceneInput);
    EXPECT_EQ(MainInput(fog->FogNode, "DepthMap"), fog->FogDepthInput);
    ExpectSamplers(fog->FogNode, "ColorMap", kPointClamp);
    ExpectSamplers(fog->FogNode, "DepthMap", kPointClamp);
    EXPECT_EQ(fog->FogNode->PipelineStage, MemoryOrderFourCC("PPAR"));
    EXPECT_EQ(fog->FogNode->RenderToMainTarget(), 1u);
    // A source node has no input to follow; its scene sits in its first constant parameter.
    EXPECT_EQ(fog->FogDepthInput->GetParam(kGfxPostFxConstant, 0)->mainValue.scene, kPassScene);
    EXPECT_EQ(fog->Root, fog->FogNode);
    // Teardown gives the nodes back, so from here on only the count and the root are read, and the
    // node pointers taken earlier must not be followed.
    fog->Teardown();
    EXPECT_EQ(fog->NodeCount(), 0u);
    EXPECT_EQ(fog->Root, nullptr);
}

TEST_F(SceneFxPassKindsTest, AFreshDepthOfFieldFocusesAtOneWithItsDepthTermsPacked) {
    auto* dof = Build<CSceneFxDof>(kSceneFxDof);
    ASSERT_NE(dof, nullptr);
    ExpectDescribed(dof->DofSceneInput, code::kSourceScene, 0, 0);
    ExpectDescribed(dof->DofDepthInput, code::kSourcePosition, 0, 0);
    // The blur amount and its blurred version share format 29, while the blurred scene keeps the
    // main target's format; both blurs work at level 1.
    ExpectDescribed(dof->DofBlurAmountBlur, code::kLargeBlur, 29, 1);
    ExpectDescribed(dof->DofSceneBlur, code::kLargeBlur, kMainFormat, 1);
    ExpectDescribed(dof->DofBlurAmount, code::kDof, 29, 0);
    ExpectDescribed(dof->DofFinal, code::kDofFinal, kMainFormat, 0);
    oxGfxPostFxShader* amount = dof->DofBlurAmount;
    EXPECT_FLOAT_EQ(MainFloat(amount, "dof_params_depth", 0), 1.0f);
    EXPECT_FLOAT_EQ(MainFloat(amount, "Near"), 0.1f);
    EXPECT_FLOAT_EQ(MainFloat(amount, "Far"), 150.0f);
    // Packed on the main thread's copy after each write: 1 / (focus - near), 1 / (far - focus), 42.
    EXPECT_FLOAT_EQ(MainFloat(amount, "dof_params_depth", 1), 1.0f / (1.0f - 0.1f));
    // With focus 1, near 0.1 and far 150, the near term is 1 / 0.9, about 1.111, and this far term
    // is 1 / 149, about 0.0067.
    EXPECT_FLOAT_EQ(MainFloat(amount, "dof_params_depth", 2), 1.0f / (150.0f - 1.0f));
    EXPECT_EQ(MainFloat(amount, "dof_params_depth", 3), 42.0f);
    // Element 3 is a good probe because its main copy is already 42: a 0 here shows that packing
    // touched the main copy alone.
    EXPECT_EQ(amount->GetParam(kGfxPostFxConstant, 0)->value.floats[3], 0.0f)
        << "copy 0 waits for publishing";
    EXPECT_EQ(MainInput(amount, "DepthMap"), dof->DofDepthInput);
    for (oxGfxPostFxShader* source : {dof->DofSceneInput, dof->DofDepthInput})
        EXPECT_EQ(source->GetParam(kGfxPostFxConstant, 0)->mainValue.scene, kPassScene);
    for (oxGfxPostFxShader* blur : {dof->DofBlurAmountBlur, dof->DofSceneBlur}) {
        EXPECT_EQ(MainFloat(blur, "SampleSpread"), 1.0f);
        EXPECT_EQ(MainWord(blur, "KernelSize"), 5u);
        EXPECT_EQ(MainWord(blur, "PassNumber"), 1u);
        EXPECT_EQ(MainFloat(blur, "blur_params1", 0), 1.0f);
        EXPECT_EQ(MainFloat(blur, "blur_params1", 1), 1.0f);
        EXPECT_EQ(MainWord(blur, "KernelModel"), 0u);
    }
    EXPECT_EQ(MainInput(dof->DofBlurAmountBlur, "ColorMap"), amount);
    EXPECT_EQ(MainInput(dof->DofSceneBlur, "ColorMap"), dof->DofSceneInput);
    oxGfxPostFxShader* final = dof->DofFinal;
    // The final pass takes the scene and the blur amount, each in a sharp and a blurred version.
    // The scene source and the amount node therefore feed two nodes each, and sharing them keeps
    // the chain at six nodes.
    EXPECT_EQ(MainInput(final, "ColorMap"), dof->DofSceneInput);
    EXPECT_EQ(MainInput(final, "ColorLowMap"), dof->DofSceneBlur);
    EXPECT_EQ(MainInput(final, "BlurMap"), amount);
    EXPECT_EQ(MainInput(final, "BlurLowMap"), dof->DofBlurAmountBlur);
    for (const char* input : {"ColorMap", "ColorLowMap", "BlurMap", "BlurLowMap"})
        ExpectSamplers(final, input, kPointClamp);
    // Only the low byte carries the switch being checked, so the mask leaves the other three bytes
    // of the word out of the comparison.
    EXPECT_EQ(MainWord(final, "usePoisson") & 0xFFu, 1u);
    EXPECT_EQ(MainFloat(final, "Alpha"), 1.0f);
    EXPECT_EQ(final->PipelineStage, MemoryOrderFourCC("PPAR"));
    EXPECT_EQ(final->RenderToMainTarget(), 1u);
    EXPECT_EQ(dof->Root, final);
    EXPECT_EQ(dof->NodeCount(), 6u);
    // Counted just before the teardown and compared as a difference, so effects belonging to
    // anything else do not matter. The six are two sources, two blurs, the amount and the final
    // pass.
    const uint32_t effects = manager->EffectCount();
    dof->Teardown();
    EXPECT_EQ(manager->EffectCount(), effects - 6);
    EXPECT_EQ(dof->NodeCount(), 0u);
}

TEST_F(SceneFxPassKindsTest, TheCheapDepthOfFieldReducesInTheDefaultFormatAndPacksItsScaledTerms) {
    auto* cheap = Build<CSceneFxDofCheap>(kSceneFxDofCheap);
    ASSERT_NE(cheap, nullptr);
    ExpectDescribed(cheap->DofCheapSceneInput, code::kSourceScene, 0, 0);
    ExpectDescribed(cheap->DofCheapDepthInput, code::kSourcePosition, 0, 0);
    // The scene is reduced to level 2 first and blurred at that same level, and the result becomes
    // the node's ColorLowMap.
    ExpectDescribed(cheap->DofCheapDownSample, code::kDownSample, 0, 2);
    ExpectDescribed(cheap->DofCheapBlur, code::kBlur, 0, 2);
    ExpectDescribed(cheap->DofCheapNode, code::kDofCheap, kMainFormat, 0);
    EXPECT_EQ(cheap->DofCheapDownSample->DownSampleFlag, 1u);
    EXPECT_EQ(cheap->DofCheapDownSample->OutputMode, 0u);
    EXPECT_EQ(cheap->DofCheapBlur->DownSampleFlag, 0u);
    EXPECT_EQ(MainInput(cheap->DofCheapBlur, "ColorMap"), cheap->DofCheapDownSample);
    EXPECT_EQ(MainWord(cheap->DofCheapBlur, "KernelSize"), 5u);
    oxGfxPostFxShader* node = cheap->DofCheapNode;
    EXPECT_EQ(MainInput(node, "ColorMap"), cheap->DofCheapSceneInput);
    EXPECT_EQ(MainInput(node, "ColorLowMap"), cheap->DofCheapBlur);
    EXPECT_EQ(MainInput(node, "DepthMap"), cheap->DofCheapDepthInput);
    for (oxGfxPostFxShader* source : {cheap->DofCheapSceneInput, cheap->DofCheapDepthInput})
        EXPECT_EQ(source->GetParam(kGfxPostFxConstant, 0)->mainValue.scene, kPassScene);
    EXPECT_FLOAT_EQ(MainFloat(node, "Near"), 0.1f);
    EXPECT_FLOAT_EQ(MainFloat(node, "Far"), 150.0f);
    EXPECT_FLOAT_EQ(MainFloat(node, "Alpha"), 1.0f);
    // The cast reaches the effect's own scales. Expectations built from them check the packing
    // formula without fixing what the scales are.
    const auto* effect = dynamic_cast<const oxGfxPostFxDofCheap*>(node);
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(MainFloat(node, "dof_params_depth", 1), effect->nearScale / (1.0f - 0.1f));
    EXPECT_FLOAT_EQ(MainFloat(node, "dof_params_depth", 2), effect->farScale / (150.0f - 1.0f));
    EXPECT_FLOAT_EQ(MainFloat(node, "dof_params_depth", 3), 1.0f) << "the alpha";
    EXPECT_EQ(node->PipelineStage, MemoryOrderFourCC("PPAR"));
    // A write packs again; a missing node or value is refused and packs nothing.
    EXPECT_TRUE(SetDofDepthValue(node, "Near", 0.5f));
    // Moving near from 0.1 to 0.5 shrinks the divisor from 0.9 to 0.5, so the term grows 1.8 times
    // and a stale packing would fail here.
    EXPECT_FLOAT_EQ(MainFloat(node, "dof_params_depth", 1), effect->nearScale / (1.0f - 0.5f));
    EXPECT_FALSE(SetDofDepthValue(node, "NoSuchValue", 3.0f));
    EXPECT_FALSE(SetDofDepthValue(nullptr, "Near", 3.0f));
    // The same value as before the two refused writes, so neither of them disturbed the packed
    // terms.
    EXPECT_FLOAT_EQ(MainFloat(node, "dof_params_depth", 1), effect->nearScale / (1.0f - 0.5f));
    EXPECT_EQ(cheap->Root, node);
}

// The blur kinds ask the device at every build; the distortion keeps the main target's format.
TEST_F(SceneFxPassKindsTest, TheBlursReduceToTheDefaultFormatOnADeviceThatCannotFilterG16R16F) {
    // Both rounds use the same table, and the first round's instances stay in it. The second round
    // must build new ones, since the format is chosen during a build.
    for (const bool canFilter : {false, true}) {
        SCOPED_TRACE(canFilter);
        wrapper.CanFilterG16R16F = canFilter ? 1 : 0;
        // Set before the builds below, which read the device's answer as they choose their
        // formats.
        g_GfxGenericLib->deviceWrapper = &wrapper;
        // Gives 0 for a device that cannot filter and 21 for one that can.
        const uint32_t blurFormat = canFilter ? kMainFormat : 0;
        auto* global = Build<CSceneFxGlobalBlur>(kSceneFxGlobalBlur);
        auto* radial = Build<CSceneFxRadialBlur>(kSceneFxRadialBlur);
        auto* distortion = Build<CSceneFxDistortion>(kSceneFxDistortion);
        ASSERT_TRUE(global && radial && distortion);
        ExpectDescribed(global->GlobalBlurSceneInput, code::kSourceScene, 0, 0);
        ExpectDescribed(global->GlobalBlurNode, code::kLargeBlur, blurFormat, 1);
        // The radial chain shrinks in two steps, level 2 and then level 3, and blurs at level 3;
        // all three nodes follow the device's answer.
        ExpectDescribed(radial->RadialFirstDownSample, code::kDownSample, blurFormat, 2);
        ExpectDescribed(radial->RadialSecondDownSample, code::kDownSample, blurFormat, 3);
        ExpectDescribed(radial->RadialBlurNode, code::kRadialBlur, blurFormat, 3);
        // These expectations do not use blurFormat, so they must hold unchanged in both rounds.
        ExpectDescribed(distortion->DistortionMainInput, code::kSourceTexture, kMainFormat, 0);
        ExpectDescribed(distortion->DistortionDetailInput, code::kSourceTexture, kMainFormat, 0);
        ExpectDescribed(distortion->DistortionNode, code::kDistortion, kMainFormat, 0);
        EXPECT_EQ(distortion->SurfaceFormat, kMainFormat);
    }
    // Without a device the answer is no.
    g_GfxGenericLib->deviceWrapper = nullptr;
    EXPECT_FALSE(SceneFxCanFilterG16R16F());
}

TEST_F(SceneFxPassKindsTest, TheWholeSceneKindsWriteBackWithTheirBlendsAndFreshValues) {
    auto* global = Build<CSceneFxGlobalBlur>(kSceneFxGlobalBlur);
    auto* radial = Build<CSceneFxRadialBlur>(kSceneFxRadialBlur);
    auto* distortion = Build<CSceneFxDistortion>(kSceneFxDistortion);
    ASSERT_TRUE(global && radial && distortion);
    // One row per kind: the output node, the node whose result it writes, the scene it blends
    // with, and the three blend words. The distortion's null scene means its ColorMap2 must exist
    // but stay unconnected; a missing value would read as address 1 and fail.
    struct Output {
        oxGfxPostFxShader *output, *result, *scene;
        uint32_t op, src, dest;
    } outputs[] = {
        {global->GlobalBlurOutput, global->GlobalBlurNode, global->GlobalBlurSceneInput, 0, 1, 1},
        {radial->RadialOutput, radial->RadialBlurNode, radial->RadialSceneInput, 0, 4, 5},
        {distortion->DistortionOutput, distortion->DistortionNode, nullptr, 5, 1, 0},
    };
    for (const Output& o : outputs) {
        ASSERT_NE(o.output, nullptr);
        EXPECT_EQ(o.output->Type(), code::kOutputScene);
        EXPECT_EQ(MainWord(o.output, "BlendOp"), o.op);
        EXPECT_EQ(MainWord(o.output, "BlendSrc"), o.src);
        EXPECT_EQ(MainWord(o.output, "BlendDest"), o.dest);
        EXPECT_EQ(MainInput(o.output, "ColorMap"), o.result);
        EXPECT_EQ(MainInput(o.output, "ColorMap2"), o.scene);
        EXPECT_EQ(o.output->PipelineStage, SceneFxFinalStage());
    }
    EXPECT_EQ(global->Root, global->GlobalBlurOutput);
    EXPECT_EQ(radial->Root, radial->RadialOutput);
    EXPECT_EQ(distortion->Root, distortion->DistortionOutput);
    oxGfxPostFxShader* blur = global->GlobalBlurNode;
    EXPECT_EQ(MainWord(blur, "PassNumber"), 1u);
    EXPECT_EQ(MainWord(blur, "KernelSize"), 5u);
    EXPECT_EQ(MainFloat(blur, "blur_params1", 0), 1.0f);
    // Differs from the depth of field's blurs, where this second element starts at 1.
    EXPECT_EQ(MainFloat(blur, "blur_params1", 1), 0.0f);
    EXPECT_EQ(MainInput(blur, "ColorMap"), global->GlobalBlurSceneInput);
    oxGfxPostFxShader* radialNode = radial->RadialBlurNode;
    EXPECT_EQ(MainFloat(radialNode, "Center", 0), 0.5f);
    EXPECT_EQ(MainFloat(radialNode, "Center", 1), 0.5f);
    EXPECT_EQ(MainFloat(radialNode, "Alpha"), 1.0f);
    EXPECT_EQ(MainWord(radialNode, "PassNumber"), 5u);
    // These three checks walk the chain backwards: blur, second reduction, first reduction, scene.
    EXPECT_EQ(MainInput(radialNode, "ColorMap"), radial->RadialSecondDownSample);
    EXPECT_EQ(MainInput(radial->RadialSecondDownSample, "ColorMap"), radial->RadialFirstDownSample);
    EXPECT_EQ(MainInput(radial->RadialFirstDownSample, "ColorMap"), radial->RadialSceneInput);
    oxGfxPostFxShader* node = distortion->DistortionNode;
    EXPECT_EQ(MainInput(node, "ColorMap"), distortion->DistortionSceneInput);
    EXPECT_EQ(MainInput(node, "DistortionMainMap"), distortion->DistortionMainInput);
    EXPECT_EQ(MainInput(node, "DistortionDetailMap"), distortion->DistortionDetailInput);
    // The detail map has sampler words of its own, unlike the kPointClamp set the fog and depth of
    // field inputs use.
    ExpectSamplers(node, "DistortionDetailMap", {2, 2, 0, 0, 0, 0});
    EXPECT_EQ(MainWord(node, "useMainDistortion") & 0xFFu, 1u);
    EXPECT_EQ(MainWord(node, "useDetailDistortion") & 0xFFu, 1u);
}

// A count from data past a word's range saturates instead of converting undefinedly.
TEST_F(SceneFxPassKindsTest, AWordValuePastItsRangeSaturates) {
    auto* radial = Build<CSceneFxRadialBlur>(kSceneFxRadialBlur);
    ASSERT_NE(radial, nullptr);
    // The limits are those of a signed 32-bit integer, although the word is stored unsigned.
    // 2147483648 is the first float past the top and saturates, while 2147483520 is the largest
    // float below it and must convert exactly. NAN becomes 0, and -7.9 is cut towards zero to -7,
    // which is 0xFFFFFFF9.
    const struct {
        float value;
        uint32_t word;
    } cases[] = {{3e9f, 0x7FFFFFFFu}, {2147483648.0f, 0x7FFFFFFFu}, {-3e9f, 0x80000000u},
                 {NAN, 0u},           {-7.9f, 0xFFFFFFF9u},         {2147483520.0f, 2147483520u}};
    // Each case overwrites the same element of one node, and the write must report success even
    // when the value was saturated.
    for (const auto& c : cases) {
        EXPECT_TRUE(SetNodeValue(radial->RadialBlurNode, "PassNumber", 0, c.value));
        EXPECT_EQ(MainWord(radial->RadialBlurNode, "PassNumber"), c.word) << c.value;
    }
}

}  // namespace
