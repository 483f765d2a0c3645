/*
 * Checks the default material's state word and how it reaches the device, the pool that recycles
 * materials, the primitive counts, and the cached streams and matrices. The device tests look at
 * the recorded calls, since a cache that drops repeats shows its work by what it doesn't send.
 * They clear the log before the step they measure. Material tests also need the generic library
 * set up around them, because that is when the material pool exists.
 */
#include "engine/render/core/geometry/material.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/helpers.h"
#include "tests/engine/render/core/device/device_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;
using compat::gfx::RenderState;

class MaterialTest : public WrappedDeviceTest {
  protected:
    MaterialTest() { EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u); }
    // A derived destructor runs before the base one, so the library is shut down while the
    // fixture's device still exists.
    ~MaterialTest() override { oxGfxGenericLib::Term(); }

    // Lists state and value pairs in the order they were sent. States the cache held back don't
    // appear.
    std::vector<std::pair<uint32_t, uint32_t>> States() {
        std::vector<std::pair<uint32_t, uint32_t>> states;
        for (const Call& call : Calls({CallId::SetRenderState}))
            states.emplace_back(call.U32At(0), call.U32At(1));
        return states;
    }
};

TEST_F(MaterialTest, ADefaultMaterialDrawsSolidDepthTestedAndUnblended) {
    oxGfxMaterial material;
    EXPECT_EQ(material.flags, 0x3054Au);
    EXPECT_EQ(material.spec, 0u);
    EXPECT_TRUE(material.shaderName.IsNull());
    EXPECT_EQ(material.emissive[3], 1.0f);
    EXPECT_EQ(material.diffuse[0], 1.0f);
    EXPECT_NE(material.State() & kGfxResourceTemplated, 0u);

    SetupMaterialBlendStates(Cache(), material.flags);
    const auto states = States();
    // Gives the first value sent for a state, or -1 if it was not sent. The wider signed type
    // keeps -1 apart from every 32-bit value.
    auto sent = [&](RenderState state) -> int64_t {
        for (const auto& [s, v] : states)
            if (s == static_cast<uint32_t>(state)) return v;
        return -1;
    };
    // The low two bits of 0x3054A hold 2, yet the device gets 3: the setup translates modes
    // instead of passing the bits on.
    EXPECT_EQ(sent(RenderState::CullMode), 3);
    EXPECT_EQ(sent(RenderState::FillMode), 3);
    EXPECT_EQ(sent(RenderState::ZEnable), 1);
    EXPECT_EQ(sent(RenderState::ZWriteEnable), 1);
    EXPECT_EQ(sent(RenderState::AlphaBlendEnable), 0);
    EXPECT_EQ(sent(RenderState::AlphaTestEnable), 0);
    EXPECT_EQ(sent(RenderState::AlphaRef), 0);
    // With blending off the factors and the operation are not sent, although the word holds a
    // source factor.
    EXPECT_EQ(sent(RenderState::SrcBlend), -1);
    EXPECT_EQ(sent(RenderState::DestBlend), -1);
    EXPECT_EQ(sent(RenderState::BlendOp), -1);

    // A copy without depth writes changes that copy only.
    oxGfxMaterial copy;
    copy.flags &= ~(1u << 17);
    copy.MarkChanged();
    Log().Clear();
    SetupMaterialBlendStates(Cache(), copy.flags);
    // The cache already knows the other states from the first setup, so one call goes out.
    EXPECT_EQ(
        States(),
        (std::vector<std::pair<uint32_t, uint32_t>>{{static_cast<uint32_t>(RenderState::ZWriteEnable), 0}}));
    EXPECT_EQ(material.flags, 0x3054Au);
}

TEST_F(MaterialTest, ReleasedMaterialsComeBackFromThePoolAsDefaults) {
    ASSERT_NE(oxGfxMaterialPool::Pool(), nullptr);
    oxGfxMaterial* first = oxGfxMaterialPool::Acquire();
    ASSERT_NE(first, nullptr);
    // The fields are changed before the release so that a slot handed out again without a reset
    // would be noticed.
    first->flags = 0x12345678;
    first->diffuse[1] = 0.25f;
    first->SetMaterialName(oxGfxHashcode::FromString("Copy"));
    EXPECT_NE(first->State() & oxGfxMaterial::kChangedBit, 0u);
    oxGfxStaticParam param;
    param.type = kGfxParamFloat;
    ASSERT_NE(first->statics.FindOrInsert(oxGfxHashcode::FromString("Alpha")), nullptr);
    oxGfxMaterialPool::Release(first);
    EXPECT_EQ(oxGfxMaterialPool::Pool()->UseCount(), 0u);

    oxGfxMaterial* again = oxGfxMaterialPool::Acquire();
    ASSERT_EQ(again, first);  // the storage is reused
    EXPECT_EQ(again->flags, 0x3054Au);
    EXPECT_EQ(again->diffuse[1], 1.0f);
    EXPECT_TRUE(again->materialName.IsNull());
    EXPECT_EQ(again->statics.Count(), 0u);
    oxGfxMaterialPool::Release(again);
    oxGfxMaterialPool::Release(nullptr);  // nothing happens
}

TEST_F(MaterialTest, ThreadsShareThePoolWithoutLosingMaterials) {
    auto work = [] {
        for (int i = 0; i < 500; ++i) {
            oxGfxMaterial* m = oxGfxMaterialPool::Acquire();
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(m->flags, 0x3054Au);
            // Spoils the word before giving the material back. If either thread got a slot that
            // was not reset, the check above would fail.
            m->flags = 0;
            oxGfxMaterialPool::Release(m);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(oxGfxMaterialPool::Pool()->UseCount(), 0u);
}

TEST(RenderHelpers, PrimitiveCounts) {
    struct Case {
        uint32_t type, n, count;
    };
    // Leftover vertices are dropped: 7 in pairs give 3, and 9 in fours give 2. Strips subtract 1
    // or 2, and too few vertices must give 0 instead of wrapping round as unsigned.
    const Case cases[] = {
        {0, 5, 5}, {1, 7, 3}, {2, 5, 4}, {2, 1, 0}, {2, 0, 0}, {3, 7, 2},
        {4, 5, 3}, {4, 2, 0}, {5, 1, 0}, {6, 9, 9}, {7, 9, 2}, {8, 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrimitiveCountFromVertexCount(c.type, c.n), c.count) << c.type << " " << c.n;
}

class StreamCacheTest : public WrappedDeviceTest {};

TEST_F(StreamCacheTest, RepeatedBindsCallTheDeviceOnceAndNullIsOnlyRemembered) {
    compat::gfx::IVertexBuffer* buffer = nullptr;
    ASSERT_EQ(raw->CreateVertexBuffer(64, 0, 0, compat::gfx::Pool::Managed, &buffer, nullptr),
              compat::gfx::kOk);
    Log().Clear();
    Cache().SetStreamSourceCached(0, buffer, 0, 16);
    Cache().SetStreamSourceCached(0, buffer, 0, 16);
    EXPECT_EQ(Calls({CallId::SetStreamSource}).size(), 1u);
    Cache().SetStreamSourceCached(0, nullptr, 0, 0);
    EXPECT_EQ(Calls({CallId::SetStreamSource}).size(), 1u);  // recorded, not sent
    EXPECT_EQ(Cache().CachedStream(0), nullptr);
    // The remembered null makes this bind differ from the cached one, so the same buffer is sent
    // again.
    Cache().SetStreamSourceCached(0, buffer, 0, 16);
    EXPECT_EQ(Calls({CallId::SetStreamSource}).size(), 2u);
    SetVertexBufferStream(Cache(), 1, nullptr, 0, 0);
    EXPECT_EQ(Calls({CallId::SetStreamSource}).size(), 2u);
    buffer->Release();
}

TEST_F(StreamCacheTest, ViewAndProjectionSettersMarkTheirDerivedMatrices) {
    oxGfxPCDevice& device = wrapper;
    // Reading the derived matrices brings them up to date, so the stale bits start from 0 and show
    // just what a setter marks.
    device.GetInverseWorldViewProjection();
    device.GetInverseViewProjection();
    device.GetInverseWorld();
    device.GetInverseView();
    device.GetInverseProjection();
    device.GetInverseWorldView();
    EXPECT_EQ(device.TransformsStale(), 0u);
    Mat44 view = kMat44Identity;
    view.r[3] = {1, 2, 3, 1};
    device.SetTransformA(view);
    EXPECT_EQ(device.TransformsStale(), 0x196u | 0x41u);
    EXPECT_EQ(device.GetWorldView().r[3].y, 2.0f);  // world x view follows the new view
    // Refreshes what the view change marked; otherwise those bits would mix with the ones the
    // projection setter marks.
    device.GetInverseWorldViewProjection();
    device.GetInverseViewProjection();
    device.GetInverseView();
    device.GetInverseWorldView();
    Mat44 projection = kMat44Identity;
    projection.r[0].x = 2;
    device.SetTransformB(projection);
    EXPECT_EQ(device.TransformsStale(), 0x1A6u);
    EXPECT_EQ(device.GetInverseProjection().r[0].x, 0.5f);
    // The view moves x by 1 and the projection doubles x, so the product holds 2.
    EXPECT_EQ(device.GetViewProjection().r[3].x, 2.0f);
}

}  // namespace
