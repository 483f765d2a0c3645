/*
 * Checks a caching device wrapper by what gets through it: a test makes engine-side calls on
 * `wrapper` or `Cache()`, then compares the device calls in the log with a list built by hand.
 * `Calls` picks the named calls out of the log in the order they were made, and they pile up until
 * `Log().Clear()`, so an expectation covers the whole stretch since the last clear. `raw` is the
 * device underneath, used to create resources and to stage failures without passing through the
 * wrapper. Later tests cover the conversion tables directly and, where contracts are compiled in,
 * the rule that ties rendering to one thread.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/render/core/device/devicemaps.h"
#include "tests/engine/render/core/device/device_fixture.h"

namespace {

using namespace compat::gfx;

// Takes device numbers, after conversion: engine state 13 is expected here as 27.
Call RenderStateCall(uint32_t state, uint32_t value) {
    return Call(CallId::SetRenderState).U32(state).U32(value);
}

// The sampler is the number the device receives, so vertex-texture samplers appear as 257 and up,
// not as cache slots.
Call SamplerCall(uint32_t sampler, SamplerState type, uint32_t value) {
    return Call(CallId::SetSamplerState).U32(sampler).Enum(type).U32(value);
}

// Fixes the arguments the tests do not vary: no rectangles, depth 1.0 and stencil 0. A test must
// clear with those same values to match. The colour is in device order, with red and blue already
// swapped.
Call ClearCall(uint32_t flags, uint32_t colour) {
    return Call(CallId::Clear).U32(0).Bytes(nullptr, 0).U32(flags).U32(colour).F32(1.0f).U32(0);
}

using RenderStateTest = WrappedDeviceTest;

TEST_F(RenderStateTest, ARepeatedStateReachesTheDeviceOnce) {
    wrapper.SetRenderState(13, 1);  // ALPHABLENDENABLE
    wrapper.SetRenderState(13, 1);
    EXPECT_EQ(Calls({CallId::SetRenderState}), std::vector<Call>{RenderStateCall(27, 1)});
    // The log was not cleared, so it still holds the first call; only the last entry belongs to
    // this change.
    wrapper.SetRenderState(13, 0);
    EXPECT_EQ(Calls({CallId::SetRenderState}).back(), RenderStateCall(27, 0));
}

// Covers both halves of the conversion. Enumerated values go up by one, as fill mode 2 sent as 3,
// while switches, colours and write masks pass as they are, as mask 15 sent as 15. Adding one to a
// mask or colour would corrupt it, so the choice depends on the state.
TEST_F(RenderStateTest, EngineStatesMapToDeviceStatesAndEnumerationsCountFromOne) {
    struct Case {
        uint32_t engine, value, device, sent;
    };
    const Case cases[] = {
        {0, 1, 7, 1},                      // ZENABLE unchanged
        {1, 2, 8, 3},                      // FILLMODE solid
        {6, 4, 19, 5},                     // SRCBLEND source alpha
        {8, 0, 22, 1},                     // CULLMODE none
        {9, 3, 23, 4},                     // ZFUNC less-equal
        {16, 0x44332211, 34, 0x44332211},  // FOGCOLOR: colours go unchanged
        {49, 0, 171, 1},                   // BLENDOP add
        {57, 7, 189, 8},                   // CCW_STENCILFUNC always
        {59, 15, 190, 15},                 // COLORWRITEENABLE1: after the gap at 58
        {68, 4, 209, 5},                   // BLENDOPALPHA max
    };
    for (const Case& c : cases) {
        // Each case must see its own call alone, since the comparison is with a list of exactly
        // one.
        Log().Clear();
        wrapper.SetRenderState(c.engine, c.value);
        EXPECT_EQ(Calls({CallId::SetRenderState}), std::vector<Call>{RenderStateCall(c.device, c.sent)})
            << "engine state " << c.engine;
    }
    Log().Clear();
    // 58 lies between engine states 57 and 59, which map to the neighbouring device states 189 and
    // 190; 69 is one past the last state in the table. Both must be dropped before any device call
    // is made.
    wrapper.SetRenderState(58, 1);  // no device state
    wrapper.SetRenderState(69, 1);
    EXPECT_TRUE(Log().Calls().empty());
}

// Engine flag 1 clears colour, 2 clears depth and stencil together, 8 clears stencil alone, and 4
// holds stencil back. So 2 | 4 leaves depth only, and 1 | 8 | 4 leaves colour only because 4 wins
// over 8.
TEST_F(RenderStateTest, ClearsFollowTheEngineFlagsAndTheMainTargetRule) {
    ISurface* backBuffer = nullptr;
    ASSERT_EQ(raw->GetRenderTarget(0, &backBuffer), kOk);
    wrapper.SetMainTarget(backBuffer);
    // GetRenderTarget handed out a reference, which is given back once the wrapper knows which
    // surface is the main target.
    backBuffer->Release();

    // The first clear while the main target is bound also clears its colour, once.
    wrapper.Clear(2, 0, 1.0f, 0);
    // Flag 2 asks for depth and stencil only; the target bit is the one-time addition. This clear
    // has to come before the table below, whose expected flags assume that the addition is already
    // spent.
    EXPECT_EQ(Calls({CallId::Clear}),
              std::vector<Call>{ClearCall(kClearTarget | kClearZBuffer | kClearStencil, 0)});
    struct Case {
        uint32_t flags, device;
    };
    const Case cases[] = {{2 | 4, kClearZBuffer},
                          {8, kClearStencil},
                          {1, kClearTarget},
                          {1 | 2, kClearTarget | kClearZBuffer | kClearStencil},
                          {1 | 8 | 4, kClearTarget}};
    for (const Case& c : cases) {
        Log().Clear();
        wrapper.Clear(c.flags, 0, 1.0f, 0);
        // GetRenderTarget is in the filter on purpose: after the one-time colour clear the wrapper
        // must stop asking the device what is bound, so a lookup here would make the list too
        // long.
        EXPECT_EQ(Calls({CallId::Clear, CallId::GetRenderTarget}), std::vector<Call>{ClearCall(c.device, 0)})
            << "flags " << c.flags;
    }
    Log().Clear();
    // With the one-time clear used up, 0 asks for nothing and 4 only holds back a stencil clear
    // that nobody requested, so the device hears nothing at all.
    wrapper.Clear(0, 0, 1.0f, 0);
    wrapper.Clear(4, 0, 1.0f, 0);
    EXPECT_TRUE(Log().Calls().empty());
}

// Alpha and green keep their places while the outer colour bytes trade: 0x44332211 becomes
// 0x44112233. The fog colour render state, by contrast, is sent unswapped.
TEST_F(RenderStateTest, ClearColoursSwapRedAndBlue) {
    wrapper.Clear(1, 0x44332211, 1.0f, 0);
    EXPECT_EQ(Calls({CallId::Clear}), std::vector<Call>{ClearCall(kClearTarget, 0x44112233)});
}

// No main target has been set here, so the one-time colour clear cannot apply and flags of 0 leave
// nothing to do.
TEST_F(RenderStateTest, WithoutTheMainTargetBoundAnEmptyClearMakesNoCall) {
    wrapper.Clear(0, 0, 1.0f, 0);
    EXPECT_TRUE(Calls({CallId::Clear}).empty());
    EXPECT_EQ(Calls({CallId::GetRenderTarget}).size(), 1u);  // still looking for the main target
}

// The wrapper counts nesting. Two begins send one BeginScene, the first end only lowers the count,
// and the second sends EndScene.
TEST_F(RenderStateTest, OnlyTheOutermostSceneBracketReachesTheDevice) {
    wrapper.BeginScene();
    wrapper.BeginScene();
    wrapper.EndScene();
    EXPECT_EQ(Calls({CallId::BeginScene, CallId::EndScene}), std::vector<Call>{Call(CallId::BeginScene)});
    wrapper.EndScene();
    // The count must not drop below zero here, or the next BeginScene would not be seen as
    // outermost and would never be sent.
    wrapper.EndScene();  // unmatched: ignored
    wrapper.BeginScene();
    EXPECT_EQ(
        Calls({CallId::BeginScene, CallId::EndScene}),
        (std::vector<Call>{Call(CallId::BeginScene), Call(CallId::EndScene), Call(CallId::BeginScene)}));
}

// Engine primitive types count from zero and device types from one, so 3 is sent as 4. The other
// indexed-draw arguments keep their order: base vertex, lowest index, vertex count, start index,
// primitive count.
TEST_F(RenderStateTest, DrawsTakeEnginePrimitiveTypes) {
    wrapper.BeginScene();
    wrapper.DrawIndexedPrimitive(3, 2, 1, 6, 9, 2);
    wrapper.DrawIndexedPrimitive(7, 0, 0, 4, 0, 1);  // quads: no device type, the device refuses
    wrapper.DrawLineList(5);
    EXPECT_EQ(Calls({CallId::DrawIndexedPrimitive, CallId::DrawPrimitive}),
              (std::vector<Call>{
                  Call(CallId::DrawIndexedPrimitive).U32(4).I32(2).U32(1).U32(6).U32(9).U32(2),
                  Call(CallId::DrawIndexedPrimitive).U32(0xFFFFFFFF).I32(0).U32(0).U32(4).U32(0).U32(1),
                  Call(CallId::DrawPrimitive).U32(2).U32(0).U32(5)}));
}

// In Direct3D 9 a draw from user memory leaves stream 0 unbound. If the cache went on believing
// the old buffer was bound, setting it again would be dropped as a repeat and the next draw would
// have no vertices.
TEST_F(RenderStateTest, ADrawFromMemoryForgetsStreamZeroAndTheIndices) {
    IVertexBuffer* vertices = nullptr;
    IIndexBuffer* indices = nullptr;
    ASSERT_EQ(raw->CreateVertexBuffer(256, 0, 0, Pool::Managed, &vertices, nullptr), kOk);
    ASSERT_EQ(raw->CreateIndexBuffer(64, 0, Format::Index16, Pool::Managed, &indices, nullptr), kOk);
    Cache().SetStreamSourceCached(0, vertices, 0, 16);
    Cache().SetIndicesCached(indices);
    // Drops the creation and binding calls, so that the first SetIndices in the log is the one
    // made by the draw.
    Log().Clear();
    const float triangle[3][4] = {};
    wrapper.BeginScene();
    wrapper.DrawPrimitiveUP(3, 1, triangle, 16);
    // Checking the front of the list also fixes the order: the indices are unbound before the
    // draw, not after it.
    EXPECT_EQ(Calls({CallId::SetIndices, CallId::DrawPrimitiveUP}).front(),
              Call(CallId::SetIndices).Object(nullptr));
    EXPECT_EQ(Cache().CachedIndices(), nullptr);
    EXPECT_EQ(Cache().CachedStream(0), nullptr);
    Log().Clear();
    Cache().SetStreamSourceCached(0, vertices, 0, 16);  // the device lost it: sent again
    EXPECT_EQ(Calls({CallId::SetStreamSource}).size(), 1u);
    wrapper.EndScene();
    vertices->Release();
    indices->Release();
}

#if ZORVA_ASSERTS
// The caches' read-backs take an index the caller computes: one past the cache is a broken contract.
TEST_F(RenderStateTest, AReadBackPastTheCacheIsABrokenContract) {
    // The threadsafe style runs the dying statement in a freshly started copy of the test program
    // instead of a bare fork, which is more dependable when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Index 3 is the last valid one of four, so this and the next check sit on either side of the
    // limit.
    EXPECT_EQ(Cache().CachedRenderTarget(3), nullptr);
    EXPECT_DEATH(
        static_cast<void>(Cache().CachedRenderTarget(4)),
        "contract broken: index < std::size\\(renderTargets_\\): CachedRenderTarget\\(index 4\\) of 4");
}
#endif

TEST_F(RenderStateTest, TexturesAndTargetsAreSentOnlyWhenTheyChange) {
    ITexture* texture = nullptr;
    ISurface* target = nullptr;
    ASSERT_EQ(raw->CreateTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), kOk);
    ASSERT_EQ(
        raw->CreateRenderTarget(64, 64, Format::A8R8G8B8, MultisampleType::None, 0, false, &target, nullptr),
        kOk);
    // The slot is only the cache's own index; the device still receives sampler number 257.
    // Sampler 16 falls between the pixel samplers 0-15 and the vertex ones, so setting it does
    // nothing.
    wrapper.SetTexture(257, texture);  // vertex-texture sampler: slot 17
    wrapper.SetTexture(257, texture);
    wrapper.SetTexture(16, texture);  // no slot
    EXPECT_EQ(Calls({CallId::SetTexture}),
              std::vector<Call>{Call(CallId::SetTexture).U32(257).Object(texture)});
    EXPECT_EQ(Cache().CachedTexture(257), texture);

    Log().Clear();
    wrapper.SetRenderTarget(0, nullptr);  // target 0 is never unbound
    wrapper.SetRenderTarget(1, target);
    wrapper.SetRenderTarget(1, target);
    EXPECT_EQ(Cache().CachedRenderTarget(1), target);
    // Unbinding target 1 is a real change and is sent once. Target 2 was already empty, so the
    // null below counts as a repeat.
    wrapper.SetRenderTarget(1, nullptr);
    wrapper.SetRenderTarget(2, nullptr);  // nothing bound there
    EXPECT_EQ(Calls({CallId::SetRenderTarget}),
              (std::vector<Call>{Call(CallId::SetRenderTarget).U32(1).Object(target),
                                 Call(CallId::SetRenderTarget).U32(1).Object(nullptr)}));
    // Unbinds the texture before its reference is released, so the binding does not outlast it.
    wrapper.SetTexture(257, nullptr);
    texture->Release();
    target->Release();
}

// The cached value may change only after the device accepts the call. Were a refused value stored,
// the second attempt would look like a repeat and report success for a setting the device never
// took.
TEST_F(RenderStateTest, StreamFrequenciesAreCachedOnlyWhenTheDeviceTakesThem) {
    EXPECT_EQ(Cache().SetStreamSourceFreq(0, 1), kOk);  // 1 after the reset: no call
    EXPECT_TRUE(Log().Calls().empty());
    const uint32_t invalid = kStreamSourceIndexedData | kStreamSourceInstanceData | 1;
    EXPECT_EQ(Cache().SetStreamSourceFreq(0, invalid), kErrInvalidCall);
    EXPECT_EQ(Cache().SetStreamSourceFreq(0, invalid), kErrInvalidCall);  // tried again
    EXPECT_EQ(Cache().SetStreamSourceFreq(1, kStreamSourceInstanceData | 1), kOk);
    EXPECT_EQ(Cache().SetStreamSourceFreq(1, kStreamSourceInstanceData | 1), kOk);
    // Three calls: the two refused attempts on stream 0 and the first accepted one on stream 1.
    // The initial set to 1 and the last repeat send nothing.
    EXPECT_EQ(Calls({CallId::SetStreamSourceFreq}).size(), 3u);
}

// Besides passing results through, the cache must not turn a failure into success or answer from
// memory, so the recording device is made to fail in ways the test can recognise.
TEST_F(RenderStateTest, ForwardedOperationsReturnTheDevicesOwnResults) {
    RecordingDevice& device = *AsRecording(raw);
    device.FailNextCreate(kErrOutOfVideoMemory);
    ITexture* texture = nullptr;
    EXPECT_EQ(Cache().CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Default, &texture, nullptr),
              kErrOutOfVideoMemory);
    device.SetLossState(LossState::Lost);
    EXPECT_EQ(Cache().TestCooperativeLevel(), kErrDeviceLost);
    EXPECT_EQ(Cache().Present(nullptr, nullptr, nullptr, nullptr), kErrDeviceLost);
    // Puts the device back in working order, so that the results below come from the calls
    // themselves and not from the loss state.
    device.SetLossState(LossState::Operational);
    EXPECT_EQ(Cache().ValidateDevice(nullptr), kErrInvalidCall);
    EXPECT_EQ(Cache().GetAvailableTextureMem(), raw->GetAvailableTextureMem());
    EXPECT_EQ(Cache().AddRef(), 2u);
    EXPECT_EQ(Cache().Release(), 1u);
}

// The extra reference stands for someone still holding the device. ReleaseWrappedDevice returns
// the count that remains, here 1, and forgets the device even so; a second call then finds nothing
// and returns 0. The test gives up its own reference last.
TEST_F(RenderStateTest, ReleasingTheDeviceReportsReferencesLeft) {
    raw->AddRef();
    EXPECT_EQ(wrapper.ReleaseWrappedDevice(), 1u);
    EXPECT_EQ(wrapper.Cache(), nullptr);
    EXPECT_EQ(wrapper.ReleaseWrappedDevice(), 0u);  // nothing left to release
    EXPECT_EQ(raw->Release(), 0u);
}

TEST_F(RenderStateTest, AResetClearsTheBindingsAndUploadsZeroConstantsInTwoCalls) {
    wrapper.SetRenderState(13, 1);
    Cache().ResetStateCache();
    // An unknown entry equals no real value, so the next set is always sent, even when it repeats
    // what was set before the reset.
    EXPECT_EQ(Cache().CachedRenderState(RenderState::AlphaBlendEnable), oxGfxPCCachedDevice::kUnknown);
    EXPECT_EQ(Calls({CallId::SetTexture}).size(), 20u);  // samplers 0-15 and 257-260
    EXPECT_EQ(Calls({CallId::SetStreamSource}).size(), 16u);
    // Four floats per register, 16 bytes each: 256 vertex registers make 4096 bytes and 224 pixel
    // registers make 3584. Each register file goes up as one run starting at register 0.
    const std::vector<float> vertexZeros(256 * 4), pixelZeros(224 * 4);
    EXPECT_EQ(Calls({CallId::SetVertexShaderConstantF, CallId::SetPixelShaderConstantF}),
              (std::vector<Call>{
                  Call(CallId::SetVertexShaderConstantF).U32(0).Bytes(vertexZeros.data(), 256 * 16).U32(256),
                  Call(CallId::SetPixelShaderConstantF).U32(0).Bytes(pixelZeros.data(), 224 * 16).U32(224)}));
    wrapper.SetRenderState(13, 1);
    // One call from before the reset and one after it; the reset itself sends no render states.
    EXPECT_EQ(Calls({CallId::SetRenderState}).size(), 2u);
}

// ---- Sampler words ------------------------------------------------------------------------------------

TEST_F(RenderStateTest, AFreshWordSendsEveryAddressModeOnce) {
    // The low 18 bits hold six three-bit fields, three filters and then three address modes. A
    // field of 7 marks a mode that has not been set yet, so any real mode differs from it and gets
    // sent.
    EXPECT_EQ(wrapper.SamplerWord(3), 0x3FFFFu);
    wrapper.SetSamplerAddress(3, 2, 2, 0);  // clamp, clamp, wrap
    wrapper.SetSamplerAddress(3, 2, 2, 0);
    EXPECT_EQ(Calls({CallId::SetSamplerState}),
              (std::vector<Call>{SamplerCall(3, SamplerState::AddressU, kTexAddressClamp),
                                 SamplerCall(3, SamplerState::AddressV, kTexAddressClamp),
                                 SamplerCall(3, SamplerState::AddressW, kTexAddressWrap)}));
    // Only the address fields, bits 9 to 17, have changed: U and V hold 2 and W holds 0, which
    // with the untouched filter bits gives 0x25FF.
    EXPECT_EQ(wrapper.SamplerWord(3), (2u | 2u << 3) << 9 | 0x1FFu);  // the filters stay fresh
    EXPECT_EQ(Cache().CachedSamplerState(3, SamplerState::AddressU), kTexAddressClamp);
    EXPECT_EQ(Cache().CachedSamplerState(3, SamplerState::MagFilter), oxGfxPCCachedDevice::kUnknown);
}

TEST_F(RenderStateTest, AFilterAfterABiasedWordPutsBiasAndAnisotropyBack) {
    // min anisotropic, mag linear, mip point; wrap everywhere; anisotropy 8; bias -1.5 (-3 half steps).
    const uint32_t word = 3 | 2 << 3 | 1 << 6 | 7u << 18 | static_cast<uint32_t>(-3) << 22;
    wrapper.ApplySamplerWord(260, word);
    // The comparison is ordered: address modes first, then mag, min and mip, then bias and
    // anisotropy. Mag is sent before min although min sits lower in the word.
    EXPECT_EQ(
        Calls({CallId::SetSamplerState}),
        (std::vector<Call>{SamplerCall(260, SamplerState::AddressU, kTexAddressWrap),
                           SamplerCall(260, SamplerState::AddressV, kTexAddressWrap),
                           SamplerCall(260, SamplerState::AddressW, kTexAddressWrap),
                           SamplerCall(260, SamplerState::MagFilter, kTexFilterLinear),
                           SamplerCall(260, SamplerState::MinFilter, kTexFilterAnisotropic),
                           SamplerCall(260, SamplerState::MipFilter, kTexFilterPoint),
                           SamplerCall(260, SamplerState::MipMapLodBias, std::bit_cast<uint32_t>(-1.5f)),
                           SamplerCall(260, SamplerState::MaxAnisotropy, 8)}));
    Log().Clear();
    // The arguments run mag, min, mip, unlike the word's layout. A plain filter call carries no
    // bias or anisotropy, so those fields fall to zero and are sent as 0.0 and 1; otherwise the
    // sampler would keep the earlier -1.5 and 8.
    wrapper.SetSamplerFilter(260, 5, 4, 0);  // gaussian, pyramidal, none
    EXPECT_EQ(Calls({CallId::SetSamplerState}),
              (std::vector<Call>{SamplerCall(260, SamplerState::MagFilter, kTexFilterGaussianQuad),
                                 SamplerCall(260, SamplerState::MinFilter, kTexFilterPyramidalQuad),
                                 SamplerCall(260, SamplerState::MipFilter, kTexFilterNone),
                                 SamplerCall(260, SamplerState::MipMapLodBias, std::bit_cast<uint32_t>(0.0f)),
                                 SamplerCall(260, SamplerState::MaxAnisotropy, 1)}));
    EXPECT_EQ(wrapper.SamplerWord(260), 4u | 5 << 3);
    Log().Clear();
    wrapper.ApplySamplerWord(260, 4u | 5 << 3);  // what is cached: nothing to send
    EXPECT_TRUE(Log().Calls().empty());
}

// Repeats are stopped at two levels: the sampler word first, then the cache of device states.
// Resetting the words alone lets the modes through the first level, and the second still drops
// them.
TEST_F(RenderStateTest, FreshWordsAfterADeviceResetResendOnlyWhatTheCacheForgot) {
    wrapper.SetSamplerAddress(0, 1, 1, 1);
    wrapper.ResetSamplerWords();
    Log().Clear();
    wrapper.SetSamplerAddress(0, 1, 1, 1);  // the word was fresh, but the cache still knows the states
    EXPECT_TRUE(Calls({CallId::SetSamplerState}).empty());
    // The word must be filled in again even though nothing was sent: three fields of 1 give 0x49.
    EXPECT_EQ(wrapper.SamplerWord(0) >> 9 & 0x1FF, 1u | 1 << 3 | 1 << 6);
}

// ---- Shader constants ------------------------------------------------------------------------------------

TEST_F(RenderStateTest, ConstantWritesOutsideTheRegisterFileAreIgnoredWhole) {
    // Holds enough registers for the largest write below, 31.
    std::vector<float> values(31 * 4, 1.0f);
    // 250 + 6 is exactly 256, the last write that fits. 200 + 31 is 231, past the 224 pixel
    // registers, so the whole write is dropped, including the 24 registers that would have fitted.
    Cache().SetVertexShaderConstants(250, values.data(), 6);
    Cache().SetPixelShaderConstants(200, values.data(), 31);
    Cache().SetPixelShaderConstants(0, values.data(), 0);
    Cache().FlushShaderConstants();
    EXPECT_EQ(Calls({CallId::SetVertexShaderConstantF, CallId::SetPixelShaderConstantF}),
              std::vector<Call>{
                  Call(CallId::SetVertexShaderConstantF).U32(250).Bytes(values.data(), 6 * 16).U32(6)});
}

// Setting constants only updates a stored copy and marks what changed; the device sees them at the
// flush. Registers 3-5 and register 9 form two runs, because the untouched 6-8 lie between them.
TEST_F(RenderStateTest, ChangedRegistersUploadInOneCallPerRun) {
    const float a[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    const float b[4] = {-1, -2, -3, -4};
    Cache().SetVertexShaderConstants(3, &a[0][0], 3);
    Cache().SetVertexShaderConstants(9, b, 1);
    Cache().FlushShaderConstants();
    EXPECT_EQ(Calls({CallId::SetVertexShaderConstantF}),
              (std::vector<Call>{Call(CallId::SetVertexShaderConstantF).U32(3).Bytes(a, sizeof a).U32(3),
                                 Call(CallId::SetVertexShaderConstantF).U32(9).Bytes(b, sizeof b).U32(1)}));
    Log().Clear();
    Cache().SetVertexShaderConstants(3, &a[0][0], 3);  // the same values: nothing changes
    Cache().FlushShaderConstants();
    Cache().FlushShaderConstants();
    EXPECT_TRUE(Log().Calls().empty());
}

// Comparing as floats and not as bytes has two effects: 0.0 and -0.0 count as equal, so a change
// of sign on zero is not uploaded, while NaN differs even from itself and is uploaded again each
// time it is set.
TEST_F(RenderStateTest, ConstantsCompareAsFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float before, after;
        bool marked;
    };
    const Case cases[] = {{0.0f, -0.0f, false}, {1.0f, 1.0f, false}, {1.0f, 2.0f, true}, {nan, nan, true}};
    for (const Case& c : cases) {
        const float before[4] = {c.before, 0, 0, 0}, after[4] = {c.after, 0, 0, 0};
        Cache().SetPixelShaderConstants(7, before, 1);
        // Clears the mark left by the first value, so that the check below reflects the second
        // write alone.
        Cache().FlushShaderConstants();
        Cache().SetPixelShaderConstants(7, after, 1);
        EXPECT_EQ(Cache().PixelConstants().Marked(7), c.marked) << c.before << " then " << c.after;
        Cache().FlushShaderConstants();
    }
}

// ---- Transforms ----------------------------------------------------------------------------------------

TEST_F(RenderStateTest, DerivedTransformsAreComputedWhenAskedForAndStale) {
    const Mat44 world = Mat44SetTranslation({1, 2, 3, 1});
    const Mat44 projection = Mat44SetScale({2, 3, 4, 1});
    wrapper.SetWorld(world);
    wrapper.SetProjection(projection);
    // The results are discarded: the calls are made for their side effect of computing the
    // matrices and clearing their stale bits.
    wrapper.GetInverseWorldView();
    wrapper.GetInverseWorldViewProjection();
    EXPECT_EQ(wrapper.TransformsStale(), 0x1FFu & ~0x145u);

    const Mat44 view = Mat44RotationY(0.5f);
    wrapper.SetView(view);
    const uint32_t stale = wrapper.TransformsStale();
    // A new view must make stale again the four derived results just computed, bits 0, 2, 6 and 8.
    EXPECT_EQ(stale & 0x145u, 0x145u);
    const Mat44 inverse = wrapper.GetInverseWorldViewProjection();
    // Asking for the inverse world-view-projection refreshes it and the steps it needs, bits 0, 2
    // and 8. Bit 6, the inverse world-view, is not one of those steps and stays stale.
    EXPECT_EQ(wrapper.TransformsStale(), stale & ~0x105u);  // the inverse world-view waits to be asked for
    const Mat44 expected = Mat44Mul(Mat44Mul(world, view), projection);
    // Products run left to right, world, then view, then projection. Mat44NearlyEqual answers 0
    // when the matrices agree.
    EXPECT_EQ(Mat44NearlyEqual(wrapper.GetWorldViewProjection(), expected), 0);
    EXPECT_EQ(Mat44NearlyEqual(Mat44Mul(inverse, expected), kMat44Identity), 0);
}

// ---- Conversions ---------------------------------------------------------------------------------------

TEST(DeviceMaps, FormatsBlendsAndResults) {
    EXPECT_EQ(oxGfxPCDevice::ToD3DFormat(40), Format::Unknown);
    // Two engine formats may share one device format, so the conversion cannot be reversed.
    EXPECT_EQ(oxGfxPCDevice::ToD3DFormat(16), oxGfxPCDevice::ToD3DFormat(15));
    EXPECT_EQ(oxGfxPCDevice::ToD3DFormat(15), Format::Dxt5);
    // A four-character code keeps its first letter in the lowest byte: 'D' is 0x44, 'F' 0x46, '2'
    // 0x32 and '4' 0x34.
    EXPECT_EQ(static_cast<uint32_t>(oxGfxPCDevice::ToD3DFormat(23)), 0x34324644u);  // "DF24"
    EXPECT_EQ(oxGfxPCDevice::ToD3DFormat(18), Format::D24S8);
    EXPECT_EQ(oxGfxPCDevice::ToD3DFormat(33), Format::A32B32G32R32F);
    EXPECT_EQ(oxGfxPCDevice::ToD3DFormat(38), Format::Q8W8V8U8);
    EXPECT_EQ(oxGfxPCDevice::ToD3DBlend(0), kBlendZero);
    EXPECT_EQ(oxGfxPCDevice::ToD3DBlend(12), kBlendBothInvSrcAlpha);
    struct ResultCase {
        compat::gfx::Result device;
        uint32_t engine;
    };
    // kFalse is a success code by COM convention, yet it maps to 1 like a lost device, so only kOk
    // may be read as engine success here.
    for (ResultCase r :
         {ResultCase{kOk, 0}, ResultCase{MakeFailure(0x8876086C), 4}, ResultCase{MakeFailure(0x8007000E), 2},
          ResultCase{kErrDeviceLost, 1}, ResultCase{kFalse, 1}})
        EXPECT_EQ(oxGfxPCDevice::ToResult(r.device), r.engine) << std::hex << r.device;
}

TEST(DeviceMaps, IntervalsUsagesLocksAndDepthPairs) {
    EXPECT_EQ(ToD3DPresentInterval(0), 0x80000000u);
    EXPECT_EQ(ToD3DPresentInterval(1), 1u);
    EXPECT_EQ(ToD3DPresentInterval(2), 2u);
    EXPECT_EQ(ToD3DPresentInterval(3), 0u);
    // Setting every input bit at once shows all the device bits the conversion yields together;
    // the next line picks out three inputs that must yield none.
    EXPECT_EQ(ToD3DUsage(0xFFFFFFFF), 0x3FC7FBu);
    EXPECT_EQ(ToD3DUsage(0x4 | 0x800 | 0x1000000), 0u);
    EXPECT_EQ(ToD3DLock(0xFFFFFFFF), 0x7810u);
    EXPECT_EQ(ToD3DLock(kLockNoDirtyUpdate), 0u);
    struct Pair {
        uint32_t depth, stencil, format;
    };
    // Both numbers decide the format: depth 24 gives 18, 19 or 20 for stencil 8, 0 or 4. A pair
    // without an exact match gets no format instead of the nearest one.
    for (Pair p : {Pair{32, 0, 17}, Pair{24, 8, 18}, Pair{24, 0, 19}, Pair{24, 4, 20}, Pair{16, 0, 21},
                   Pair{16, 8, kGfxNoFormat}, Pair{32, 8, kGfxNoFormat}})
        EXPECT_EQ(oxGfxDepthStencilFormat(p.depth, p.stencil), p.format) << p.depth << "/" << p.stencil;
    EXPECT_EQ(ToD3DPrimitive(0), PrimitiveType::PointList);
    EXPECT_EQ(ToD3DPrimitive(5), PrimitiveType::TriangleFan);
    // The first value past the fan becomes all ones, the same marker the quad draw sends to the
    // device.
    EXPECT_EQ(static_cast<uint32_t>(ToD3DPrimitive(6)), 0xFFFFFFFFu);
}

#if ZORVA_ASSERTS
// The device made by CreateDevice belongs to the thread that made it (the render thread): drawing,
// presenting or resetting from any other thread is a broken contract. A device wrapped without
// CreateDevice (as these tests do) has no owner until one is set.
class DeviceThreadDeathTest : public WrappedDeviceTest {
  protected:
    DeviceThreadDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DeviceThreadDeathTest, RenderThreadCallsFromAnotherThreadAbort) {
    uint32_t renderThread = 0;
    // Joining first makes the id ready to read. This thread was alive the whole time the other
    // ran, so the two ids cannot be equal.
    std::thread([&] { renderThread = zorva::ThisThreadId(); }).join();
    wrapper.renderThreadId = renderThread;
    const char* report = "contract broken: wrong thread: the render thread only";
    // Each dying call runs in a child process, so this one survives to try the next.
    EXPECT_DEATH(wrapper.BeginScene(), report);
    EXPECT_DEATH(wrapper.Clear(1, 0, 1.0f, 0), report);
    EXPECT_DEATH(static_cast<void>(wrapper.EndFrame()), report);
    EXPECT_DEATH(static_cast<void>(wrapper.PresentFrame()), report);
    EXPECT_DEATH(static_cast<void>(wrapper.Reset()), report);
}

TEST_F(DeviceThreadDeathTest, TheRenderThreadItselfAndAnUnownedDeviceDraw) {
    // 0 means that no owner has been set. Each pass ends its scene, which brings the nesting back
    // to zero so that the second pass sends BeginScene again.
    for (uint32_t owner : {0u, zorva::ThisThreadId()}) {
        wrapper.renderThreadId = owner;
        Log().Clear();
        wrapper.BeginScene();
        wrapper.Clear(1, 0, 1.0f, 0);
        wrapper.EndScene();
        EXPECT_EQ(Calls({CallId::BeginScene, CallId::Clear, CallId::EndScene}).size(), 3u) << owner;
    }
}
#endif

}  // namespace
