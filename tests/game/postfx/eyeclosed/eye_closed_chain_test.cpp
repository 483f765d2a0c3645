// The spectral image's chain against the post-effect library: six nodes, their inputs and settings in the
// main thread's value copy, published over the render thread's copy at the hand-over, released at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"
#include "engine/render/postfx/postfx.h"
#include "game/postfx/eyeclosed/eye_closed_fx.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

using postfxtest::H;

class EyeClosedChainTest : public postfxtest::PostFxTest {};

TEST_F(EyeClosedChainTest, TheSixNodesAreMadeWithTheirSettingsInTheMainThreadsCopy) {
    // Counts are compared with this starting value, so effects that exist before the chain do not
    // matter.
    const uint32_t before = manager->EffectCount();
    auto fx = std::make_unique<CEyeClosedFx>();
    // Only the address of this int is used: it is handed over as the scene and compared with what
    // the first node stores.
    int scene = 0;
    fx->CreateChain(&scene);
    SEyeClosedFxChain& chain = fx->chain;
    ASSERT_EQ(chain.NodeCount(), 6u);
    EXPECT_EQ(manager->EffectCount(), before + 6);
    namespace code = oxGfxPostFxTypeCode;
    // The order is that of the node indices, so this also fixes which index each kind of effect
    // has.
    const uint32_t types[6] = {code::kSourceScene, code::kSourceTexture, code::kDownSample,
                               code::kLargeBlur,   code::kRadialBlur,    code::kOutputRenderTarget};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(chain.nodes[i]->Type(), types[i]) << i;
    EXPECT_EQ(oxGfxPostFxParamValue(chain.nodes[0]->GetParam(0, 0), 1)->scene, &scene);

    // Each setting by (row, index): the parameter's name there, and the value written.
    struct Setting {
        // Row and index pick the parameter, element picks the component within its value, and
        // isFloat picks how that component is read. For example, KernelSize is looked up at (1, 1)
        // and its first word must be the integer 5, while the two Center entries share one
        // parameter and differ only in element.
        uint32_t node, row, index;
        const char* name;
        uint32_t element;
        bool isFloat;
        float value;
    };
    using C = SEyeClosedFxChain;
    const Setting settings[] = {
        {C::kLargeBlur, 0, 2, "blur_params1", 1, true, 1.0f},
        {C::kLargeBlur, 1, 1, "KernelSize", 0, false, 5},
        {C::kLargeBlur, 0, 0, "PassNumber", 0, false, 4},
        {C::kLargeBlur, 0, 1, "SampleSpread", 0, true, 1.0f},
        {C::kRadialBlur, 0, 1, "Alpha", 0, true, 1.0f},
        {C::kRadialBlur, 0, 0, "Center", 0, true, 0.5f},
        {C::kRadialBlur, 0, 0, "Center", 1, true, 0.5f},
        {C::kRadialBlur, 1, 0, "PassNumber", 0, false, 8},
        {C::kRadialBlur, 0, 3, "FallOff", 0, true, 0.0f},
        {C::kRadialBlur, 0, 3, "FallOff", 1, true, 0.3f},
        {C::kOutput, 1, 0, "BlendOp", 0, false, 0},
        {C::kOutput, 1, 1, "BlendSrc", 0, false, 1},
        {C::kOutput, 1, 2, "BlendDest", 0, false, 6},
        {C::kOutput, 0, 2, "FrameBufferBlendOp", 0, false, 0},
        {C::kOutput, 0, 3, "FrameBufferBlendSrc", 0, false, 1},
        {C::kOutput, 0, 4, "FrameBufferBlendDst", 0, false, 1},
    };
    for (const Setting& s : settings) {
        oxGfxPostFxParam* p = chain.nodes[s.node]->GetParam(int32_t(s.row), s.index);
        ASSERT_NE(p, nullptr) << s.name;
        // Many of the expected values are 0 or 1, so a value alone could match on the wrong
        // parameter. The name hash proves that the position leads to the intended one.
        EXPECT_EQ(p->desc->name, H(s.name)) << s.name << " at (" << s.row << ", " << s.index << ")";
        // Nothing has been handed over yet, so the settings are looked for in the main thread's
        // copy.
        const oxGfxPostFxValue& main = p->mainValue;
        // Integers are compared as words, because the bits of the float 5.0 are not the word 5.
        if (s.isFloat)
            EXPECT_EQ(main.floats[s.element], s.value) << s.name;
        else
            EXPECT_EQ(main.words[s.element], uint32_t(s.value)) << s.name;
    }
    // The output's intensities are 1: the factors in "params", their switches off.
    oxGfxPostFxParam* params = chain.nodes[C::kOutput]->FindParam("params");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->mainValue.floats[0], 1.0f);
    EXPECT_EQ(params->mainValue.floats[1], 1.0f);

    // The inputs, in the main thread's copy.
    struct Input {
        // One link of the chain: the node that reads, the name of its input, and the node whose
        // result it reads.
        uint32_t node;
        const char* input;
        uint32_t source;
    };
    // The texture goes through the down-sample, the large blur and the radial blur into the
    // output's second map. It also goes straight to the output's first map, so the output has both
    // the plain and the blurred image.
    const Input inputs[] = {{C::kDownSample, "ColorMap", C::kTextureInput},
                            {C::kLargeBlur, "ColorMap", C::kDownSample},
                            {C::kRadialBlur, "ColorMap", C::kLargeBlur},
                            {C::kOutput, "ColorMap", C::kTextureInput},
                            {C::kOutput, "ColorMap2", C::kRadialBlur}};
    for (const Input& in : inputs) {
        oxGfxPostFxParam* p = chain.nodes[in.node]->FindParam(in.input);
        ASSERT_NE(p, nullptr) << in.node << " " << in.input;
        EXPECT_EQ(p->mainValue.effect, chain.nodes[in.source]) << in.node << " " << in.input;
        EXPECT_EQ(p->value.effect, nullptr) << "the render copy waits for the hand-over";
        for (uint32_t word : p->mainValue.samplers)
            EXPECT_EQ(word, 2u) << in.node << " " << in.input;
    }

    // The hand-over publishes them.
    oxGfxPostFxParam* kernel = chain.nodes[C::kLargeBlur]->GetParam(1, 1);
    // Checked before the hand-over as well, so that the 5 found afterwards must have been
    // published and was not there from the start.
    EXPECT_NE(kernel->value.words[0], 5u);
    fx->HandOver();
    EXPECT_EQ(kernel->value.words[0], 5u);
    EXPECT_EQ(chain.nodes[C::kOutput]->FindParam("ColorMap2")->value.effect, chain.nodes[C::kRadialBlur]);

    // A run reads the texture through the texture input, sizes the nodes from it (the blurs at a quarter)
    // and draws into the pass target.
    oxGfxPCRenderTarget* target = g_GfxRenderTargetManager->MainTarget();
    // The main target serves both as the pass target and, through its texture, as the source. That
    // is enough here, since the test looks at parameters and sizes and not at pixels.
    ASSERT_TRUE(target && target->Texture());
    oxGfxPCTexture* texture = target->Texture();
    // A missing texture or a missing target makes the run return 1; each is left out in turn.
    EXPECT_EQ(chain.Run(nullptr, target, &wrapper), 1u);
    EXPECT_EQ(chain.Run(texture, nullptr, &wrapper), 1u);
    chain.Run(texture, target, &wrapper);
    // The render copy is read this time: the run itself puts the texture there, with no further
    // hand-over.
    const oxGfxPostFxParam* source = chain.nodes[C::kTextureInput]->GetParam(0, 0);
    EXPECT_EQ(source->value.texture, texture);
    for (uint32_t word : source->value.samplers)
        EXPECT_EQ(word, 2u);
    // Entries are size shifts by node: a shift of 2 turns a width of 640 into 160. The loop stops
    // before the output, so the last slot, left at zero, is not read.
    const uint32_t levels[6] = {0, 0, 2, 2, 2};
    for (uint32_t i = C::kTextureInput; i < C::kOutput; ++i)
        EXPECT_EQ(chain.nodes[i]->GetOutputSpec().sizeShift, levels[i]) << i;
    EXPECT_EQ(static_cast<oxGfxOutputPostFxRenderTarget*>(chain.nodes[C::kOutput])->GetTarget(0), target);

    // Released: out of the manager's set, the references dropped.
    chain.Release();
    // The effect object still exists here, so the counts fall because of Release and not because
    // of its destructor.
    EXPECT_EQ(chain.NodeCount(), 0u);
    EXPECT_EQ(manager->EffectCount(), before);
}

}  // namespace
