// The 29 classes, their static tables and the manager's registration and release.
#include <gtest/gtest.h>

#include <string>

#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/device/adapters.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/postfx/catalogue.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

// Gives the type name of T in the cleaned form, copied into a string because the buffer ends with
// the call.
template <class T>
std::string PostFxCleanName() {
    char buffer[256];
    oxGfxCleanTypeName(oxGfxTypeName<T>(), buffer, sizeof(buffer));
    return buffer;
}

using namespace postfxtest;
namespace code = oxGfxPostFxTypeCode;

// Follows the static tables over the change from unregistered to registered. It uses no fixture,
// because it has to control the registration itself.
TEST(PostFxStaticInstancesTest, TwentyFiveTablesWithFortyEmptySlotsBeforeRegistration) {
    // Registration is state of the whole process, so an earlier test may have left it in place.
    // The empty tables can be seen only after undoing it.
    oxGfxUnregisterPostFxLibrary();
    const char* lastThree = "VEXO_PostFXBackBufferHdr";
    for (uint32_t i = 0; i < kGfxPostFxStaticInstanceCount; ++i) {
        const oxGfxPostFxShaderDesc& desc = oxGfxPostFxStaticDesc(i);
        EXPECT_FALSE(desc.IsSealed());
        EXPECT_EQ(desc.shaderName, kGfxNullHashcode) << i;
        for (const oxGfxPostFxParamDesc& slot : desc.params) {
            // Category 5 marks an empty slot; the parameters looked up in this file lie in
            // categories 0 to 3.
            EXPECT_EQ(slot.category, 5u);
            EXPECT_EQ(slot.name, kGfxNullHashcode);
        }
        ASSERT_NE(oxGfxPostFxStaticShaderName(i), nullptr);
        // The entries from 22 to the end share one shader name, which entry 16 has as well.
        if (i >= 22) {
            EXPECT_STREQ(oxGfxPostFxStaticShaderName(i), lastThree) << i;
        }
    }
    EXPECT_STREQ(oxGfxPostFxStaticShaderName(0), "VEXO_PostFXLargeBlur");
    EXPECT_STREQ(oxGfxPostFxStaticShaderName(16), lastThree);
    EXPECT_STREQ(oxGfxPostFxStaticShaderName(21), "VEXO_PostFXBrightPassFilter");
    // The first index past the 25 tables answers null and does not read beyond them.
    EXPECT_EQ(oxGfxPostFxStaticShaderName(25), nullptr);
    // A class answers its shader name only once registered, never "InvalidShader".
    oxGfxPostFxBlur unregistered;
    oxGfxHashcode name;
    unregistered.GetShaderHash(&name);
    EXPECT_EQ(name, kGfxNullHashcode);
    oxGfxRegisterPostFxLibrary();
    // The same object now answers the real name, so the name is looked up at each call and not
    // fixed when the effect is constructed.
    unregistered.GetShaderHash(&name);
    EXPECT_EQ(name, H("VEXO_PostFx_Blur"));
    oxGfxUnregisterPostFxLibrary();
}

// The position in the type list carries meaning: 22 to 25 are the sources and 26 to 28 the
// outputs. Inserting a type in the middle shifts these ranges and the checks below with them.
TEST_F(PostFxTest, TheTypesRegisterInTheirOrderAndEachCreatesItsClass) {
    // Four letters and the terminating null make five characters for each entry.
    const char order[][5] = {"FXBL", "FXBU", "FXBP", "FXCF", "FXCO", "FXCU", "FXDI", "FXDO", "FXDF", "FXDC",
                             "FXDS", "FXFI", "FXFO", "FXHL", "FXNV", "FXNH", "FXLB", "FXLF", "FXRB", "FXSH",
                             "FXST", "FXTM", "FXIT", "FXIS", "FXIP", "FXIL", "FXOS", "FXOR", "FXOF"};
    const uint32_t* types = oxGfxPostFxTypes();
    for (uint32_t i = 0; i < kGfxPostFxTypeCount; ++i) {
        EXPECT_EQ(types[i], MemoryOrderFourCC(order[i])) << i;
        oxGfxPostFxShader* effect = Create(types[i]);
        ASSERT_NE(effect, nullptr) << order[i];
        EXPECT_EQ(effect->Type(), types[i]);
        // The scene source is the one type with four outputs; the others have a single one.
        EXPECT_EQ(effect->GetOutputCount(), types[i] == code::kSourceScene ? 4u : 1u) << order[i];
        EXPECT_EQ(effect->IsSource(), i >= 22 && i <= 25) << order[i];
        EXPECT_EQ(effect->IsOutput(), i >= 26) << order[i];
        EXPECT_EQ(effect->RefCount(), 1);
    }
    // The first letter lies in the lowest byte: F is 0x46, X 0x58, B 0x42 and U 0x55, which read
    // from the top byte down gives 0x55425846.
    EXPECT_EQ(MemoryOrderFourCC("FXBU"), 0x55425846u);
    EXPECT_EQ(manager->CreateEffect(MemoryOrderFourCC("XXXX")), nullptr);
}

TEST_F(PostFxTest, TheBlendParametersAndTheOutputsShareThem) {
    // Where a parameter is expected: its category, its index within that category, and the name it
    // must be found under.
    struct Entry {
        uint32_t category, index;
        const char* name;
    };
    const Entry blend[] = {
        {2, 0, "ColorMap"},           {2, 1, "ColorMap2"}, {1, 0, "BlendOp"},
        {1, 6, "MergeColorize"},      {0, 0, "params"},    {0, 1, "g_ColorizeRGB_Intensity"},
        {0, 4, "FrameBufferBlendDst"}};
    for (uint32_t type :
         {code::kBlend, code::kOutputScene, code::kOutputRenderTarget, code::kOutputFrameBuffer}) {
        oxGfxPostFxShader* effect = Create(type);
        // Compares pointers, so the lookup by name and the lookup by position must reach the very
        // same parameter, not two with equal values.
        for (const Entry& e : blend)
            EXPECT_EQ(effect->FindParam(e.name), effect->GetParam(e.category, e.index)) << e.name;
        EXPECT_EQ(effect->FindParam("FrameBufferBlendOp")->Word(), 5u);  // blending off
        // The render-target output has the 14 shared parameters and one more, the RenderTarget
        // parameter checked below at category 0, index 5.
        const uint32_t expected = type == code::kOutputRenderTarget ? 15 : 14;
        uint32_t total = 0;
        for (uint32_t c = 0; c < 4; ++c)
            total += effect->GetParamCount(c);
        EXPECT_EQ(total, expected) << std::hex << type;
    }
    oxGfxPostFxShader* target = Create(code::kOutputRenderTarget);
    EXPECT_EQ(target->FindParam("RenderTarget"), target->GetParam(0, 5));
    EXPECT_EQ(target->GetParam(0, 5)->desc->kind, 5u);
    // The oxGfxPostFxOutputSpec from a record is ignored on the scene and frame-buffer outputs.
    oxGfxPostFxShader* frame = Create(code::kOutputFrameBuffer);
    frame->SetOutputSpec(oxGfxPostFxOutputSpec{30, 3, 0});
    EXPECT_EQ(frame->GetOutputSpec().sizeShift, 0u);
    EXPECT_EQ(frame->GetOutputSpec().format, 1u);
}

// The expected names are written out by hand, so renaming one of these classes means changing its
// string here too. No device is needed, hence no fixture.
TEST(PostFxPoolNamesTest, EveryFrameworkOnlyEffectReportsUnderItsOwnName) {
    const struct {
        const char* name;
        std::string cleaned;
    } cases[] = {
        {"oxGfxPostFxBrightPassFilter", PostFxCleanName<oxGfxPostFxBrightPassFilter>()},
        {"oxGfxPostFxColorFilter", PostFxCleanName<oxGfxPostFxColorFilter>()},
        {"oxGfxPostFxColorize", PostFxCleanName<oxGfxPostFxColorize>()},
        {"oxGfxPostFxCurve", PostFxCleanName<oxGfxPostFxCurve>()},
        {"oxGfxPostFxDistortion", PostFxCleanName<oxGfxPostFxDistortion>()},
        {"oxGfxPostFxDof", PostFxCleanName<oxGfxPostFxDof>()},
        {"oxGfxPostFxInverse", PostFxCleanName<oxGfxPostFxInverse>()},
        {"oxGfxPostFxInverseHdr", PostFxCleanName<oxGfxPostFxInverseHdr>()},
        {"oxGfxPostFxLuminanceFilter", PostFxCleanName<oxGfxPostFxLuminanceFilter>()},
        {"oxGfxPostFxRadialBlur", PostFxCleanName<oxGfxPostFxRadialBlur>()},
        {"oxGfxPostFxToneMapping", PostFxCleanName<oxGfxPostFxToneMapping>()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.cleaned, c.name);
}

TEST_F(PostFxTest, OutputsTakeTheDisplaysDepth) {
    // A reference to the library's own pointer: assigning to it redirects the whole library to the
    // fixture's wrapper, so the old value is saved and put back at the end.
    oxGfxPCDevice*& device = g_GfxGenericLib->deviceWrapper;
    oxGfxPCDevice* const saved = device;
    device = &wrapper;
    oxGfxDisplayMode mode;
    struct Case {
        const oxGfxDisplayMode* mode;
        uint32_t bits, format;
    };
    // With no display mode the depth counts as 32 bits. 32 bits give format 1 and 16 bits give
    // format 2.
    const Case cases[] = {{nullptr, 32, 1}, {&mode, 32, 1}, {&mode, 16, 2}};
    for (const Case& c : cases) {
        mode.bitsPerPixel = c.bits;
        wrapper.displayMode = c.mode;
        EXPECT_EQ(oxGfxPostFxDisplayBits(), c.bits);
        for (uint32_t type : {code::kOutputScene, code::kOutputRenderTarget, code::kOutputFrameBuffer}) {
            oxGfxPostFxShader* output = Create(type);
            // Reset is the step after which the output format must match the current display
            // depth.
            output->Reset();
            EXPECT_EQ(output->GetOutputSpec().format, c.format) << std::hex << type << " " << c.bits;
            EXPECT_EQ(output->GetOutputSpec().sizeShift, 0u);
        }
    }
    // The wrapper must not keep pointing at the local mode once the test ends. The checks in the
    // loop are EXPECTs, so a failed one does not skip this restoring.
    wrapper.displayMode = nullptr;
    device = saved;
}

TEST_F(PostFxTest, SourcesAnswerTheirParameters) {
    oxGfxPostFxShader* scene = Create(code::kSourceScene);
    oxGfxPostFxShader* position = Create(code::kSourcePosition);
    EXPECT_EQ(scene->FindParam("Scene"), scene->GetParam(0, 0));
    EXPECT_EQ(position->FindParam("Scene"), position->GetParam(0, 0));
    // Rules out that the two sides compared above were equal only because both were null.
    EXPECT_NE(position->FindParam("Scene"), nullptr);
    oxGfxPostFxShader* luminance = Create(code::kSourceLuminance);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_EQ(luminance->GetParamCount(c), 0u);
    EXPECT_EQ(luminance->GetOutputCount(), 1u);
    oxGfxPostFxShader* texture = Create(code::kSourceTexture);
    EXPECT_EQ(texture->GetParam(0, 0)->desc->kind, kGfxPostFxTextureKind);
    // The luminance source publishes the adapted texture of its pull.
    manager->BeginFrame();
    // Update follows the manager's BeginFrame, and output 0 then holds the texture of the
    // manager's current luminance target.
    EXPECT_EQ(luminance->Update(context), 0u);
    EXPECT_EQ(luminance->GetOutput(0)->texture, manager->Luminance()->current->Texture());
}

TEST_F(PostFxTest, ToneMappingHasEightParametersAndItsOptionsSelectTheVariant) {
    oxGfxPostFxShader* tone = Create(code::kToneMapping);
    uint32_t total = 0;
    for (uint32_t c = 0; c < 4; ++c)
        total += tone->GetParamCount(c);
    EXPECT_EQ(total, 8u);
    // Writing a parameter does not select the variant by itself; ApplyOptions carries the values
    // into the effect's spec, where they are read back by the hash of the name.
    tone->FindParam("ToneOperator")->Word() = 3;
    tone->FindParam("MergeBloom")->Word() = 1;
    tone->ApplyOptions(context);
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(tone->Spec(), H("ToneOperator").value), 3u);
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(tone->Spec(), H("MergeBloom").value), 1u);
    tone->FindParam("MergeBloom")->Word() = 0;  // zero leaves the option out
    tone->ApplyOptions(context);
    // The 1 from the earlier ApplyOptions must not linger: an option left out reads back as 0.
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(tone->Spec(), H("MergeBloom").value), 0u);
}

// Covers membership in the manager's set: creation enters an effect, and its final release or Term
// takes it out.
TEST_F(PostFxTest, TheManagersSetOfEffects) {
    oxGfxPostFxShader* a = Create(code::kBlur);
    oxGfxPostFxShader* b = Create(code::kBlur);
    EXPECT_NE(a, b);
    EXPECT_TRUE(manager->IsRegistered(a));
    EXPECT_TRUE(manager->IsRegistered(b));
    // The two failures have different codes: 4 for a null pointer and 8 for an effect the manager
    // did not create.
    EXPECT_EQ(manager->Unregister(nullptr), 4u);
    oxGfxPostFxBlur notMade;
    EXPECT_EQ(manager->Unregister(&notMade), 8u);
    // Released by its owner, an effect leaves the set.
    const uint32_t before = manager->EffectCount();
    // This drops the only reference, since effects are created with a count of 1, so b must not be
    // used afterwards.
    ReleaseGfxResource(b);
    EXPECT_EQ(manager->EffectCount(), before - 1);
    // Term releases one reference of each effect still registered and empties the set.
    a->AddRef();
    EXPECT_EQ(manager->Term(), 0u);
    EXPECT_EQ(manager->EffectCount(), 0u);
    // The count went from 1 to 2 with the extra reference and back to 1 in Term. Without that
    // reference the object could not be examined here.
    EXPECT_EQ(a->RefCount(), 1);
    ReleaseGfxResource(a);
}

}  // namespace
