/*
 * Checks how sprites and vertices written through a CGenericDisplayList become draw records. The
 * list reserves vertex and index bytes in the frame memory of an oxGfxGenericDisplayListManager,
 * so the tests read the raw bytes back from there and compare them with the list's own counts. The
 * usual order is manager Init, list Create, SetEnabled, then Begin or BeginParticleBatch, the
 * writes, and a closing Submit or CloseShaderZStrip that makes the record. Several tests run into
 * a limit on purpose: entries, bytes, 16-bit indices or vertex elements. The material tests stand
 * apart and check how a packed state word turns into cached render states.
 */
#include "engine/render/core/displaylists/batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/engine/render/core/device/device_fixture.h"

namespace {

class BatchTest : public testing::Test {
  protected:
    BatchTest() {
        // Two entries, 4096 vertex bytes and 64 index bytes a frame. The index space is the tight
        // one: 32 indices, which the tests below count on.
        manager.Init(2, 4096, 64);
        batch.Create();
        batch.SetEnabled(true);
    }

    // Copies the 16-bit indices in use out of the frame memory. The length comes from
    // IndexBytesUsed, so indices that Submit gives back drop out of the result.
    std::vector<uint16_t> WrittenIndices() {
        std::vector<uint16_t> indices(manager.IndexBytesUsed() / 2);
        std::memcpy(indices.data(), manager.EditFrame().indices, manager.IndexBytesUsed());
        return indices;
    }

    oxGfxGenericDisplayListManager manager;
    // Holds on to the manager above, so it has to be declared after it and is destroyed before it.
    CGenericDisplayList batch{manager, BatchLayout::D};
    // Centre (1, 2, 3), width 4, height 6, then the colour bytes. They come out as corner offsets
    // of -2 or 2 and -3 or 3, and as the packed colour 0x40102030, with the last byte on top.
    BatchSprite sprite{1, 2, 3, 4, 6, 0x10, 0x20, 0x30, 0x40};
};

TEST_F(BatchTest, QuadsFormOneStripAndSubmitKeepsEveryIndexInsideTheVertices) {
    ASSERT_EQ(batch.Begin(), 0u);
    for (int i = 0; i < 3; ++i)
        batch.AddQuad(sprite);
    EXPECT_EQ(batch.VertexCount(), 12u);
    // 12 vertices of 36 bytes each.
    EXPECT_EQ(manager.VertexBytesUsed(), 432u);
    // A quad writes its four corners and then a two-index join: its own last vertex and the first
    // vertex of the quad to come. So quad 0 gives 0 1 2 3 and the join 3 4, and three quads give
    // 18 indices.
    const std::vector<uint16_t> written = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 11, 12};
    EXPECT_EQ(WrittenIndices(), written);
    EXPECT_EQ(batch.IndexCount(), 18u);

    // The last join names vertex 12, which no quad wrote: submitting gives it back.
    ASSERT_EQ(batch.Submit(), 0u);
    const std::vector<uint16_t> drawn(written.begin(), written.end() - 2);
    EXPECT_EQ(WrittenIndices(), drawn);
    ASSERT_EQ(batch.Records().size(), 1u);
    const oxGfxDisplayListEntry& entry = *batch.Records()[0];
    EXPECT_EQ(entry.primitiveType, uint32_t(kPrimitiveTriangleStrip));
    EXPECT_EQ(entry.indexCount, 16u);
    EXPECT_EQ(entry.maxVertex, 11u);
    EXPECT_EQ(entry.vertexStride, 36u);
}

TEST_F(BatchTest, QuadVerticesCarryCornersTextureAndColour) {
    batch.Begin();
    batch.AddQuad(sprite);
    const float* v = reinterpret_cast<const float*>(manager.EditFrame().vertices);
    // A row lists u, v, the x offset and the y offset of one corner. In the 9-float vertex they
    // sit at floats 3, 4, 6 and 7, after the centre position and around the colour at float 5.
    const float expected[4][5] = {{0, 1, -2, -3, 0}, {1, 1, 2, -3, 0}, {0, 0, -2, 3, 0}, {1, 0, 2, 3, 0}};
    for (int i = 0; i < 4; ++i, v += 9) {
        EXPECT_EQ(v[0], 1.0f);
        EXPECT_EQ(v[2], 3.0f);
        EXPECT_EQ(v[3], expected[i][0]);
        EXPECT_EQ(v[4], expected[i][1]);
        uint32_t colour;
        // The colour occupies a float's slot, so its bits are copied out unchanged instead of
        // being converted from a float value.
        std::memcpy(&colour, &v[5], 4);
        EXPECT_EQ(colour, 0x40102030u);
        EXPECT_EQ(v[6], expected[i][2]);
        EXPECT_EQ(v[7], expected[i][3]);
    }
}

TEST_F(BatchTest, DisabledEmptyAndFullFrames) {
    // A list that was never enabled refuses Begin with 1, while its Submit does nothing and still
    // returns 0.
    CGenericDisplayList disabled{manager, BatchLayout::D};
    disabled.Create();
    EXPECT_EQ(disabled.Begin(), 1u);
    EXPECT_EQ(disabled.Submit(), 0u);

    batch.Begin();
    EXPECT_EQ(batch.Submit(), 0u);  // nothing written: no record
    EXPECT_TRUE(batch.Records().empty());
    // The empty Submit took no entry, so both are still free. Submitting the same quad twice uses
    // them up, and the third Submit finds the frame full and returns 2.
    batch.AddQuad(sprite);
    EXPECT_EQ(batch.Submit(), 0u);
    EXPECT_EQ(batch.Submit(), 0u);
    EXPECT_EQ(batch.Submit(), 2u);  // two entries a frame
}

TEST_F(BatchTest, QuadIsDroppedWholeWhenTheIndexSpaceIsShort) {
    batch.Begin();
    for (int i = 0; i < 8; ++i)
        batch.AddQuad(sprite);  // 64 bytes hold 32 indices: five quads of six
    // Five quads take 30 of the 32 indices. The sixth would need 36, so it and the two after it
    // are dropped before a vertex is written: 20 vertices, not 32. Submit then gives back the last
    // join, leaving 28 indices.
    EXPECT_EQ(batch.VertexCount(), 20u);
    EXPECT_EQ(manager.VertexBytesUsed(), 20u * 36);
    EXPECT_EQ(batch.Submit(), 0u);
    EXPECT_EQ(batch.IndexCount(), 28u);
    for (uint16_t index : WrittenIndices())
        EXPECT_LT(index, batch.VertexCount());
}

// The indices are 16 bits: 16384 quads number vertices 0 to 65535, and the next quad, whose corners would
// come out as vertices 0 to 3, is refused whole (no vertex written); the last quad leaves no join to a
// vertex that cannot exist, so every index names a vertex of its own quad or the quad next to it.
TEST(BatchQuadLimit, TheQuadPastVertex65535IsRefusedAndNoIndexWraps) {
    constexpr uint32_t kQuads = 16384;
    oxGfxGenericDisplayListManager manager;
    // Leaves room for two quads beyond the limit, so a refusal comes from the index range and not
    // from lack of space.
    manager.Init(2, 36u * 4u * (kQuads + 2), 2u * 6u * (kQuads + 2));
    CGenericDisplayList batch{manager, BatchLayout::D};
    batch.Create();
    batch.SetEnabled(true);
    const BatchSprite sprite{1, 2, 3, 4, 6, 0x10, 0x20, 0x30, 0x40};
    ASSERT_EQ(batch.Begin(), 0u);
    for (uint32_t i = 0; i < kQuads; ++i)
        batch.AddQuad(sprite);
    ASSERT_EQ(batch.VertexCount(), 65536u);
    const uint32_t vertexBytes = manager.VertexBytesUsed();
    batch.AddQuad(sprite);
    batch.AddQuad(sprite);
    EXPECT_EQ(batch.VertexCount(), 65536u);
    EXPECT_EQ(manager.VertexBytesUsed(), vertexBytes);

    std::vector<uint16_t> expected;
    // Builds the expected strip with a join between neighbouring quads and none after the last:
    // 16384 * 6 - 2 = 98302 indices. As there is no trailing join to give back, Submit must record
    // that same number.
    for (uint32_t q = 0; q < kQuads; ++q) {
        for (uint32_t c = 0; c < 4; ++c)
            expected.push_back(uint16_t(4 * q + c));
        if (q + 1 < kQuads) {
            expected.push_back(uint16_t(4 * q + 3));
            expected.push_back(uint16_t(4 * q + 4));
        }
    }
    std::vector<uint16_t> written(manager.IndexBytesUsed() / 2);
    std::memcpy(written.data(), manager.EditFrame().indices, manager.IndexBytesUsed());
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the last indices: " << written[written.size() - 4] << " "
                                     << written[written.size() - 1];
    ASSERT_EQ(batch.Submit(), 0u);
    ASSERT_EQ(batch.Records().size(), 1u);
    EXPECT_EQ(batch.Records()[0]->indexCount, uint32_t(expected.size()));
    EXPECT_EQ(batch.Records()[0]->maxVertex, 65535u);
}

TEST(BatchLayouts, StridesAndElementLimit) {
    struct Case {
        BatchLayout layout;
        uint32_t stride, elements;
    } cases[] = {{BatchLayout::A, 16, 2}, {BatchLayout::B, 32, 6}, {BatchLayout::C, 12, 3},
                 {BatchLayout::D, 36, 4}, {BatchLayout::E, 60, 6}, {BatchLayout::F, 36, 7},
                 {BatchLayout::G, 48, 6}, {BatchLayout::H, 44, 6}};
    // Never initialised: Create, Stride and the element calls work without frame memory.
    oxGfxGenericDisplayListManager manager;
    for (const Case& c : cases) {
        CGenericDisplayList batch{manager, c.layout};
        batch.Create();
        EXPECT_EQ(batch.Stride(), c.stride) << int(c.layout);
        EXPECT_EQ(batch.ElementCount(), c.elements) << int(c.layout);
    }
    CGenericDisplayList batch{manager, BatchLayout::A};
    batch.Create();
    // Layout A starts with 2 elements, so 14 pushes fill the table to its limit of 16. The push
    // after that must be ignored and leave the last element as it was.
    for (uint32_t i = batch.ElementCount(); i < 16; ++i)
        batch.PushElement(PackVertexElement(4, 10, 1, 16));
    batch.PushElement(PackVertexElement(3, 0, 0, 200));
    EXPECT_EQ(batch.ElementCount(), 16u);
    EXPECT_EQ(batch.Element(15), PackVertexElement(4, 10, 1, 16));
    // The type sits in the low bits, the usage (6 for the tangent) starts at bit 8, and the byte
    // offset 40 is stored from bit 20 as 40 / 4 = 10.
    EXPECT_EQ(PackVertexElement(17, kUsageTangent, 0, 40), 17u | 6u << 8 | 10u << 20);
}

class MaterialStatesTest : public WrappedDeviceTest {
  protected:
    // Reads the cache's own copy of a state, so the tests check what was last set through the
    // cache.
    uint32_t State(compat::gfx::RenderState state) { return Cache().CachedRenderState(state); }
};

TEST_F(MaterialStatesTest, StateWordMapsToRenderStates) {
    using compat::gfx::RenderState;
    SetupMaterialBlendStates(Cache(), 0);
    EXPECT_EQ(State(RenderState::CullMode), 1u);
    EXPECT_EQ(State(RenderState::FillMode), 1u);
    EXPECT_EQ(State(RenderState::AlphaFunc), 7u);
    EXPECT_EQ(State(RenderState::AlphaRef), 0u);
    EXPECT_EQ(State(RenderState::AlphaBlendEnable), 0u);

    // Blend factors and operation come from the digits of 0x0543, lowest first, each plus one: 3,
    // 4 and 5 become 4, 5 and 6. The top byte is the alpha reference, 0x7F.
    SetupMaterialBlendStates(Cache(),
                             0x7F000000u | 1u << 20 | 1u << 19 | 1u << 17 | 1u << 16 | 0x0543u << 4 | 0xA);
    EXPECT_EQ(State(RenderState::CullMode), 3u);
    EXPECT_EQ(State(RenderState::FillMode), 3u);
    EXPECT_EQ(State(RenderState::SrcBlend), 4u);
    EXPECT_EQ(State(RenderState::DestBlend), 5u);
    EXPECT_EQ(State(RenderState::BlendOp), 6u);
    EXPECT_EQ(State(RenderState::ZEnable), 1u);
    EXPECT_EQ(State(RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(State(RenderState::AlphaTestEnable), 1u);
    EXPECT_EQ(State(RenderState::AlphaRef), 0x7Fu);

    // The same plus-one rule applies to plain arguments: 1, 5 and 0 become 2, 6 and 1. This also
    // moves the states away from 4, 5 and 6, so the next call visibly sets them again.
    SetBlendModeStates(Cache(), 1, 5, 0);
    EXPECT_EQ(State(RenderState::SrcBlend), 2u);
    EXPECT_EQ(State(RenderState::DestBlend), 6u);
    EXPECT_EQ(State(RenderState::BlendOp), 1u);
    SetupMaterialBlendStates(Cache(), 0x0543u << 4 | 1u << 19);
    SetupMaterialBlendStates(Cache(), 0);  // blending off leaves the blend states as they were
    EXPECT_EQ(State(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(State(RenderState::SrcBlend), 4u);
    EXPECT_EQ(State(RenderState::BlendOp), 6u);
}

}  // namespace

namespace {

// ShaderZ strips: 44-byte vertices copied whole from the staged vertex, closed with stride 44; the record's
// first index is the strip's index byte offset halved.
TEST(ShaderZStripTest, VerticesAreCopiedWholeAndTheStripClosesWithStride44) {
    oxGfxGenericDisplayListManager manager;
    manager.Init(2, 4096, 256);
    CGenericDisplayList batch{manager, BatchLayout::H};
    batch.Create();
    batch.SetEnabled(true);
    EXPECT_EQ(batch.Stride(), 44u);
    // Something written before the strip: its offsets are not zero.
    ASSERT_EQ(batch.Begin(), 0u);
    // Takes 6 index bytes and 44 vertex bytes, which become the strip's first index 3 and vertex
    // offset 44 below.
    ASSERT_NE(batch.ReserveIndices(3), nullptr);
    ASSERT_NE(batch.ReserveVertices(1, 44), nullptr);
    ASSERT_EQ(batch.BeginParticleBatch(), 0u);
    // One staging vertex serves the whole strip: it is refilled through the same pointer, and
    // AddShaderZVertex copies its current bytes into the frame.
    uint8_t* staged = batch.StagedVertex();
    for (uint8_t v = 0; v < 4; ++v) {
        // Vertex v starts at byte value v * 50, so a wrong stride or a mixed-up vertex shows in
        // the bytes. The largest value, 150 + 43 = 193, still fits in a byte.
        for (uint32_t i = 0; i < 44; ++i)
            staged[i] = uint8_t(v * 50 + i);
        staged[44] = 0xEE;  // beyond the vertex: never copied
        ASSERT_TRUE(batch.AddShaderZVertex());
    }
    batch.AddDegenerateIndices();
    EXPECT_EQ(manager.VertexBytesUsed(), 44u + 4 * 44);
    const uint8_t* written = manager.EditFrame().vertices + 44;
    EXPECT_EQ(written[0], 0);
    EXPECT_EQ(written[43], 43);
    EXPECT_EQ(written[44], 50);  // the second vertex follows at once
    EXPECT_EQ(written[3 * 44 + 43], 150 + 43);
    ASSERT_EQ(batch.CloseShaderZStrip(), 0u);
    ASSERT_EQ(batch.Records().size(), 1u);
    const oxGfxDisplayListEntry& entry = *batch.Records()[0];
    EXPECT_EQ(entry.vertexStride, 44u);
    EXPECT_EQ(entry.firstIndex, 3u);  // 6 bytes in
    EXPECT_EQ(entry.indexCount, 4u);  // the trailing join given back
    EXPECT_EQ(entry.vertexOffset, 44u);
    EXPECT_EQ(batch.CloseShaderZStrip(), 0u);  // nothing new: no record
}

TEST(ShaderZStripTest, VertexBeyond65536AndAFullFrameAreRefused) {
    oxGfxGenericDisplayListManager manager;
    // Room for 65540 vertices and as many indices, so the vertex after 65536 is refused for its
    // number and not for space.
    manager.Init(2, 44u * 65540u, 2u * 65540u);
    CGenericDisplayList batch{manager, BatchLayout::H};
    batch.Create();
    batch.SetEnabled(true);
    ASSERT_EQ(batch.BeginParticleBatch(), 0u);
    for (uint32_t i = 0; i < 65536; ++i)
        ASSERT_TRUE(batch.AddShaderZVertex()) << i;
    const uint32_t used = manager.VertexBytesUsed();
    EXPECT_FALSE(batch.AddShaderZVertex());  // vertex 65537: its index would come out as 0
    EXPECT_EQ(manager.VertexBytesUsed(), used);
    EXPECT_EQ(batch.VertexCount(), 65536u);

    oxGfxGenericDisplayListManager small;
    // 100 vertex bytes but 32 indices, so the vertex space runs out first: two vertices take 88
    // bytes.
    small.Init(2, 100, 64);
    CGenericDisplayList tight{small, BatchLayout::H};
    tight.Create();
    tight.SetEnabled(true);
    ASSERT_EQ(tight.BeginParticleBatch(), 0u);
    EXPECT_TRUE(tight.AddShaderZVertex());
    EXPECT_TRUE(tight.AddShaderZVertex());
    EXPECT_FALSE(tight.AddShaderZVertex());  // 132 bytes do not fit in 100
    EXPECT_EQ(tight.VertexCount(), 2u);
    EXPECT_EQ(tight.IndexCount(), 2u);  // the refused vertex's index was given back
}

}  // namespace
