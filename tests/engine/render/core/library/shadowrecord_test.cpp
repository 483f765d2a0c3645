/*
 * Checks the numbers a shadow record derives from its light, map size and settings, and the way a
 * binder puts a shadow map on the device and takes it off again. The record tests need no device:
 * they fill a record by hand, pass in one common set of settings and compare the outputs. The
 * binder tests start the library on a recorded device, because a depth map borrows its colour
 * target from the library's shared ones. There the order is SetDevice, BeginShadowMap,
 * EndShadowMap, and the outcome is read from the state cache and the call log.
 */
#include <gtest/gtest.h>

#include <bit>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "tests/engine/render/core/device/device_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;
using compat::gfx::RenderState;

constexpr uint32_t kSpot = MemoryOrderFourCC("SLIG");

oxGfxShadowSettings BiasSettings() {
    oxGfxShadowSettings s;
    const float spot[5] = {0.5f, 0.001f, 0.2f, 0.01f, 0.3f};  // factor, min, max, range min, range max
    // Same order of fields as the spot values. The two sets differ in each field, so a record that
    // picked the wrong set for its light would miss the expected numbers.
    const float directional[5] = {2.0f, 0.0f, 1.0f, 0.0f, 0.25f};
    std::copy(spot, spot + 5, s.spotBias);
    std::copy(directional, directional + 5, s.directionalBias);
    // The first pair serves spot lights and the second directional ones; within a pair the second
    // value comes out negated.
    const float camera[4] = {1.5f, 3.0f, 0.5f, 0.25f};
    std::copy(camera, camera + 4, s.cameraBias);
    return s;
}

// The input is clamped to the light's range first, then multiplied by the factor for the map size,
// and the product is clamped to minimum and maximum last. With 256 texels the spot factor is 0.5 x
// 4 = 2, so 0.05 gives 0.1.
TEST(ShadowRecord, DepthBiasIsTheClampedScaledInput) {
    const oxGfxShadowSettings settings = BiasSettings();
    // spot keeps the type a new light starts with, so these tests also rely on that default being
    // biased with the spot values.
    oxGfxShadowLight spot, directional, point;
    directional.type = oxGfxShadowLight::kDirectionalType;
    point.type = oxGfxShadowLight::kPointType;
    struct Case {
        oxGfxShadowLight* light;
        uint32_t mapSize, divisor;
        float input, bias;
    };
    // The directional rows use factor 2: 0.2 x 2 = 0.4, and 5.0 is cut to 0.25 before it is
    // doubled to 0.5. A point light gets no bias, whatever its input.
    const Case cases[] = {
        {&spot, 1024, 1, 0.2f, 0.1f},    // 0.2 x 0.5
        {&spot, 1024, 1, 0.9f, 0.15f},   // input clamped to 0.3
        {&spot, 1024, 1, 0.0f, 0.005f},  // input raised to 0.01, then the minimum 0.001 is below it
        {&spot, 512, 1, 0.2f, 0.2f},     // factor doubled: 0.2, at the maximum
        {&spot, 256, 1, 0.05f, 0.1f},    // factor x 4
        {&spot, 512, 2, 0.2f, 0.2f},     // (n / divisor) x divisor: 512 stays the half size
        {&spot, 300, 1, 0.2f, 0.001f},   // another size: factor 0, then the minimum
        {&directional, 1024, 1, 0.2f, 0.4f}, {&directional, 1024, 1, 5.0f, 0.5f},
        {&point, 1024, 1, 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        // A new record for each row, so that no bias left by the row before can pass for a result.
        oxGfxShadow record;
        record.light = c.light;
        record.mapSize = c.mapSize;
        record.bias = c.input;
        record.ComputeDepthBias(settings, c.divisor);
        EXPECT_FLOAT_EQ(record.depthBias, c.bias) << c.mapSize << " " << c.input;
    }
    oxGfxShadow orphan;  // no light: nothing changes
    orphan.depthBias = 7.0f;
    orphan.ComputeDepthBias(settings, 1);
    EXPECT_EQ(orphan.depthBias, 7.0f);
}

// The filter value a smaller map scales is computed from the game's value each time, never from the
// value scaled the frame before.
TEST(ShadowRecord, TheFilterScaleDoesNotDecayFrameAfterFrame) {
    // The game's value of 2.0 must give 1.5 at 512 and 1.0 at 256, three quarters and a half. Were
    // the scaled value fed back in, the second frame at 512 would already give 1.125, which is why
    // the call is repeated ten times.
    const oxGfxShadowSettings settings = BiasSettings();
    oxGfxShadowLight spot;
    oxGfxShadow record;
    record.light = &spot;
    record.pcfEnabled = true;
    record.pcfSize = 2.0f;
    for (uint32_t size : {512u, 256u}) {
        record.mapSize = size;
        for (int frame = 0; frame < 10; ++frame)
            record.ComputeDepthBias(settings, 1);
        EXPECT_FLOAT_EQ(record.PcfValue(), size == 512 ? 1.5f : 1.0f);
    }
    EXPECT_EQ(record.pcfSize, 2.0f);
}

// The bias is the camera value times r, the depth range times 0.00001, and it doubles when the map
// is half of 1024. For the spot light that is 1.5 x r at 1024 and 3 x r at 512.
TEST(ShadowRecord, CameraBiasScalesWithTheDepthRange) {
    const oxGfxShadowSettings settings = BiasSettings();
    oxGfxShadowLight spot, directional, point;
    directional.type = oxGfxShadowLight::kDirectionalType;
    point.type = oxGfxShadowLight::kPointType;
    oxGfxShadow record;
    record.light = &spot;
    record.mapSize = 1024;
    float c = -1, l = -1;
    record.GetCameraBias(settings, 1, 0.01f, 1000.0f, &c, &l);
    const float r = (1000.0f - 0.01f) * 0.00001f;
    // Pins r to a literal, so that the checks below do not rest on the test's own formula alone.
    EXPECT_FLOAT_EQ(r, 0.0099999f);
    EXPECT_FLOAT_EQ(c, 1.5f * r);
    EXPECT_FLOAT_EQ(l, -3.0f * r);
    record.mapSize = 512;
    record.GetCameraBias(settings, 1, 0.01f, 1000.0f, &c, &l);
    EXPECT_FLOAT_EQ(c, 3.0f * r);
    EXPECT_FLOAT_EQ(l, -6.0f * r);
    record.mapSize = 1024;
    record.light = &directional;
    record.GetCameraBias(settings, 1, 0.01f, 1000.0f, &c, &l);
    EXPECT_FLOAT_EQ(c, 0.5f * r);
    EXPECT_FLOAT_EQ(l, -0.25f * r);
    // A negative range counts as none: both outputs are written as zero instead of changing sign.
    record.GetCameraBias(settings, 1, 10.0f, 1.0f, &c, &l);  // far before near
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(l, 0.0f);
    // The range stops at 500000, so the result is 0.5 x 5 = 2.5 and not the 5000 that 1e9 would
    // give.
    record.GetCameraBias(settings, 1, 0.0f, 1e9f, &c, &l);  // range capped
    EXPECT_FLOAT_EQ(c, 0.5f * 500000.0f * 0.00001f);
    record.light = &point;
    // The 9 tells a written zero from an untouched output: a point light writes zeros, while a
    // record without a light, below, leaves the 9 in place.
    c = l = 9;
    record.GetCameraBias(settings, 1, 0.01f, 1000.0f, &c, &l);
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(l, 0.0f);
    record.light = nullptr;
    c = l = 9;
    record.GetCameraBias(settings, 1, 0.01f, 1000.0f, &c, &l);
    EXPECT_EQ(c, 9.0f);
}

TEST(ShadowRecord, LightDirectionIsTheNormalisedThirdRow) {
    oxGfxShadow record;
    Mat44 m = kMat44Identity;
    // Length 5 from 3 and 4 gives 0.6 and 0.8. The 7 must neither enter the length nor survive in
    // w.
    m.r[2] = {0, 3, 4, 7};
    record.UpdateLightDirection(m);
    EXPECT_FLOAT_EQ(record.lightDirection.y, 0.6f);
    EXPECT_FLOAT_EQ(record.lightDirection.z, 0.8f);
    EXPECT_EQ(record.lightDirection.w, 0.0f);
}

// The binder on the library's render-target manager, whose shared targets the depth path borrows.
class ShadowBinderTest : public WrappedDeviceTest {
  protected:
    ShadowBinderTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        oxGfxSetResourceDevice(raw);
    }
    // The library is shut down while the resource device is still set; the pointer is cleared
    // after that, before the base fixture is torn down.
    ~ShadowBinderTest() override {
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
    }
};

TEST_F(ShadowBinderTest, DepthMapsBorrowAFloatTargetAndRestoreTheStatesAfter) {
    ASSERT_NE(g_GfxRenderTargetManager, nullptr);
    compat::gfx::ITexture* texture = nullptr;
    ASSERT_EQ(raw->CreateTexture(256, 256, 1, compat::gfx::kUsageDepthStencil, compat::gfx::Format::D24S8,
                                 compat::gfx::Pool::Default, &texture, nullptr),
              compat::gfx::kOk);
    compat::gfx::ISurface* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), compat::gfx::kOk);
    // True selects the depth path, in which the map's depth surface arrives in a colour slot;
    // false, in the next test, selects the colour path.
    oxGfxShadowMapBinder binder(true);
    oxGfxShadowTargetSet set;
    EXPECT_EQ(binder.BeginShadowMap(set), 1u);  // no device
    binder.SetDevice(&wrapper);
    EXPECT_EQ(binder.BeginShadowMap(set), 1u);  // no target
    // Slot 0 stays empty on purpose: the binder has to find the surface in a later slot.
    set.colour[1] = surface;
    oxGfxPCRenderTarget* first = nullptr;
    // Two frames: the first makes the float target of the map's size, the second takes the same one
    // again from the shared targets; the device makes no other target.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Log().Clear();
        EXPECT_EQ(binder.BeginShadowMap(set), 0u);
        oxGfxPCRenderTarget* borrowed = binder.BorrowedTarget();
        ASSERT_NE(borrowed, nullptr);
        if (frame == 0) first = borrowed;
        EXPECT_EQ(borrowed, first);
        EXPECT_NE(borrowed->exclusive, 0u);  // reserved while bound
        compat::gfx::SurfaceDesc desc{};
        ASSERT_EQ(borrowed->Surface()->GetDesc(&desc), compat::gfx::kOk);
        EXPECT_EQ(desc.width, 256u);
        EXPECT_EQ(desc.height, 256u);
        EXPECT_EQ(desc.format, compat::gfx::Format::R32F);
        EXPECT_EQ(Cache().CachedRenderTarget(0), borrowed->Surface());
        EXPECT_EQ(Cache().CachedRenderState(RenderState::ColorWriteEnable), 0u);
        // Either call may make the float target, so the two counts are added: one creation in the
        // first frame, none in the second.
        EXPECT_EQ(Calls({CallId::CreateRenderTarget}).size() + Calls({CallId::CreateTexture}).size(),
                  frame == 0 ? 1u : 0u);
        // Cleared again so that the states read below come from EndShadowMap and not from
        // BeginShadowMap.
        Log().Clear();
        EXPECT_EQ(binder.EndShadowMap(), 0u);
        EXPECT_EQ(binder.BorrowedTarget(), nullptr);
        // Checked through the pointer kept from the first frame, as the binder has already dropped
        // its own.
        EXPECT_EQ(first->exclusive, 0u);  // back to the shared targets
        EXPECT_EQ(Cache().CachedRenderState(RenderState::ColorWriteEnable), 0xFu);
        // The device sees the three states in order the first time; later only what changed.
        if (frame > 0) continue;
        const std::vector<Call> states = Calls({CallId::SetRenderState});
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[0].U32At(0), static_cast<uint32_t>(RenderState::ColorWriteEnable));
        EXPECT_EQ(states[0].U32At(1), 0xFu);
        EXPECT_EQ(states[1].U32At(0), static_cast<uint32_t>(RenderState::DepthBias));
        // Render states travel as 32-bit words, so a float is compared by its bits: 1.0f is
        // 0x3F800000.
        EXPECT_EQ(states[1].U32At(1), std::bit_cast<uint32_t>(0.0f));
        EXPECT_EQ(states[2].U32At(0), static_cast<uint32_t>(RenderState::SlopeScaleDepthBias));
        EXPECT_EQ(states[2].U32At(1), std::bit_cast<uint32_t>(1.0f));
    }
    surface->Release();
    texture->Release();
}

TEST_F(ShadowBinderTest, ColourMapsBindTheFirstTargetAndTheDepthTarget) {
    compat::gfx::ISurface *colour = nullptr, *depth = nullptr;
    ASSERT_EQ(raw->CreateRenderTarget(128, 128, compat::gfx::Format::R32F, compat::gfx::MultisampleType::None,
                                      0, false, &colour, nullptr),
              compat::gfx::kOk);
    ASSERT_EQ(raw->CreateDepthStencilSurface(128, 128, compat::gfx::Format::D24S8,
                                             compat::gfx::MultisampleType::None, 0, false, &depth, nullptr),
              compat::gfx::kOk);
    oxGfxShadowMapBinder binder(false);
    binder.SetDevice(&wrapper);
    oxGfxShadowTargetSet set;
    // The first target that is set lies in slot 2, yet it must end up bound as render target 0.
    set.colour[2] = colour;
    // On the colour path a missing depth target is refused; the same set passes once depth is
    // filled in.
    EXPECT_EQ(binder.BeginShadowMap(set), 1u);  // no depth target
    set.depth = depth;
    Log().Clear();
    EXPECT_EQ(binder.BeginShadowMap(set), 0u);
    EXPECT_EQ(Cache().CachedRenderTarget(0), colour);
    ASSERT_EQ(Calls({CallId::SetDepthStencilSurface}).size(), 1u);
    EXPECT_EQ(binder.EndShadowMap(), 0u);
    colour->Release();
    depth->Release();
}

}  // namespace
