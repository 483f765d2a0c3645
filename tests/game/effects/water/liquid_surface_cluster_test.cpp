/*
 * Tests the water surface from its pure helpers up to its device resources. The first tests check
 * strip indices, vertex data, sampler words and bounds without a device; the rest run on a
 * recording device. There, heights are written to a back buffer, Flip makes them current, and
 * Upload sends them either to a height texture or, on the CPU path, to a dynamic vertex stream
 * with normals. Both heights and textures are double buffered, so the order of Flip and Upload
 * decides which copy a check sees.
 */
#include "game/effects/water/liquid_surface_cluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/textures/texture.h"
#include "support/test_support.h"

namespace {

TEST(WaterStripTest, IndicesRunRowPairsBackAndForth) {
    // Each pair of rows alternates an upper and a lower vertex. The first pair runs right to left
    // (2,5,1,4,0,3), one extra 3 joins the pairs, and the second runs left to right (3,6,4,7,5,8):
    // 6 + 1 + 6 = 13 indices. Turning back at the same edge means a single repeated index is
    // enough for the join.
    const std::vector<uint16_t> three = BuildStripIndices(3, 3);
    EXPECT_EQ(three, (std::vector<uint16_t>{2, 5, 1, 4, 0, 3, 3, 3, 6, 4, 7, 5, 8}));
    EXPECT_EQ(three.size() - 2, 11u);  // primitives of the strip
    EXPECT_EQ(BuildStripIndices(2, 2), (std::vector<uint16_t>{1, 3, 0, 2}));
    // Four rows: the odd pair ends on the row's last column, and the count follows 2 W (H - 1) + H - 2.
    const std::vector<uint16_t> tall = BuildStripIndices(2, 4);
    // The third pair runs right to left again, so its join repeats 5, the vertex at the right end
    // of row 2, and the strip closes with 5,7,4,6.
    EXPECT_EQ(tall, (std::vector<uint16_t>{1, 3, 0, 2, 2, 2, 4, 3, 5, 5, 5, 7, 4, 6}));
    for (uint32_t w : {2u, 5u, 9u, 32u})
        for (uint32_t h : {2u, 3u, 9u})
            EXPECT_EQ(BuildStripIndices(w, h).size(), 2 * w * (h - 1) + h - 2) << w << "x" << h;
    // A single column has no triangles, and the result is empty rather than a partial strip.
    EXPECT_TRUE(BuildStripIndices(1, 5).empty());
    EXPECT_TRUE(BuildStripIndices(300, 300).empty());  // vertex numbers past 16 bits
    // 256 x 256 is the limit: 65536 vertices, numbered 0 to 65535, just fit 16-bit indices.
    const std::vector<uint16_t> widest = BuildStripIndices(256, 256);
    EXPECT_EQ(*std::max_element(widest.begin(), widest.end()), 65535);
}

TEST(WaterVertexTest, StaticVerticesPlaceTheGridAndItsTexelCentres) {
    LiquidSurfaceCluster surface;
    surface.columns = 3;
    surface.rows = 4;
    surface.cellSize = 0.5f;
    surface.uvScaleX = 2.0f;
    surface.uvScaleZ = 3.0f;
    surface.position = {10.0f, 1.0f, -4.0f, 1.0f};
    // Eight floats a vertex, for 3 x 4 = 12 vertices.
    std::vector<float> v(8 * 12);
    WriteStaticVertices(surface, 0, v.data());
    const float* last = &v[8 * (2 + 3 * 3)];  // vertex (2, 3)
    // Vertex (2, 3) sits at 2 * 0.5 = 1 and 3 * 0.5 = 1.5, relative to the surface. The first
    // texture coordinates add the world position before scaling, giving 22 and -7.5. The last two
    // address the height texture, which has a border texel on each side: column 2 is texel 3, its
    // centre 3.5, over a width of 3 + 2 = 5.
    const float expected[8] = {
        1.0f, 0.0f, 1.5f, 1.0f, (10.0f + 1.0f) * 2.0f, (1.5f - 4.0f) * 3.0f, 3.5f / 5.0f, 4.5f / 6.0f};
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(last[k], expected[k]) << k;
    // The flat quad covers the same area with 2 x 2 vertices.
    float quad[32];
    // Argument 1 selects the flat quad, whose one cell spans the whole grid: 3 * 0.5 = 1.5 along
    // Z. Its last vertex starts at float 24, and its texel centre is 2.5 over a width of 2 + 2 =
    // 4.
    WriteStaticVertices(surface, 1, quad);
    EXPECT_FLOAT_EQ(quad[24], 1.0f);
    EXPECT_FLOAT_EQ(quad[26], 1.5f);
    EXPECT_FLOAT_EQ(quad[30], 2.5f / 4.0f);
    EXPECT_EQ(surface.GetColumns(1), 2u);
    EXPECT_FLOAT_EQ(surface.GetCellSizeZ(1), 1.5f);
    EXPECT_EQ(surface.GetRows(), 4u);
}

TEST(WaterVertexTest, CpuNormalsFollowTheSlope) {
    // h = 0.1 x over a bordered 3 x 3 grid, cell 1.
    const uint32_t w = 3, h = 3;
    // The height buffer carries a border of one sample on every side, so even edge vertices have
    // neighbours to take a slope from.
    std::vector<float> heights((w + 2) * (h + 2));
    for (uint32_t z = 0; z < h + 2; ++z)
        for (uint32_t x = 0; x < w + 2; ++x)
            heights[x + z * (w + 2)] = 0.1f * static_cast<float>(x);
    std::vector<float> v(8 * w * h);
    WriteDynamicVertices(heights.data(), w, h, 1.0f, 1.0f, v.data());
    const float n = std::sqrt(0.01f + 1.0f);
    // Vertex 4 is the middle of the 3 x 3 grid. A rise of 0.1 per unit of X gives the normal
    // (-0.1, 1, 0) divided by sqrt(1.01), while the tangent in floats 4 to 6 stays along Z.
    const float* centre = &v[8 * 4];
    EXPECT_NEAR(centre[0], -0.1f / n, 1e-6f);
    EXPECT_NEAR(centre[1], 1.0f / n, 1e-6f);
    EXPECT_NEAR(centre[2], 0.0f, 1e-6f);
    EXPECT_NEAR(centre[3], 0.2f, 1e-6f);  // its own height, at (2, 2) of the buffer
    EXPECT_NEAR(centre[4], 0.0f, 1e-6f);
    EXPECT_NEAR(centre[5], 0.0f, 1e-6f);
    EXPECT_NEAR(centre[6], 1.0f, 1e-6f);
    // A slope along Z tilts the normal and the tangent the other way.
    for (uint32_t z = 0; z < h + 2; ++z)
        for (uint32_t x = 0; x < w + 2; ++x)
            heights[x + z * (w + 2)] = 0.5f * static_cast<float>(z);
    // With cells of 0.5, a rise of 0.5 per row is a slope of 1, so the normal is (0, 1, -1) and
    // the tangent (0, 1, 1), both over sqrt(2). Vertex 0 is a corner, so this result also depends
    // on the border heights.
    WriteDynamicVertices(heights.data(), w, h, 0.5f, 0.5f, v.data());
    const float m = std::sqrt(2.0f);
    EXPECT_NEAR(v[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v[1], 1.0f / m, 1e-6f);
    EXPECT_NEAR(v[2], -1.0f / m, 1e-6f);
    EXPECT_NEAR(v[5], 1.0f / m, 1e-6f);
    EXPECT_NEAR(v[6], 1.0f / m, 1e-6f);
}

TEST(WaterVertexTest, SamplerWordBoundsAndCellOffset) {
    // The mask 0x3F8000 in the next check covers bits 15 to 21, the only ones carried over from
    // the incoming word.
    EXPECT_EQ(HeightSamplerWord(0x9), 0x2409u);
    // Tile W and the anisotropic mode stay; every other field is rewritten.
    EXPECT_EQ(HeightSamplerWord(0x3FFFFF), 0x3F8000u | 0x2409u);
    LiquidSurfaceCluster surface;
    surface.columns = 9;
    surface.rows = 5;
    surface.cellSize = 0.25f;
    surface.position = {1.0f, 2.0f, 3.0f, 1.0f};
    // Eight cells of 0.25 reach X = 1 + 2 = 3, and four reach Z = 3 + 1 = 4. Along Y the box
    // extends 2 on each side of the surface's height of 2, leaving room for waves.
    surface.ComputeBounds();
    EXPECT_FLOAT_EQ(surface.bounds[0].y, 0.0f);
    EXPECT_FLOAT_EQ(surface.bounds[1].x, 3.0f);
    EXPECT_FLOAT_EQ(surface.bounds[1].y, 4.0f);
    EXPECT_FLOAT_EQ(surface.bounds[1].z, 4.0f);
    EXPECT_FLOAT_EQ(surface.bounds[1].w, 1.0f);
    // x and y hold the bordered grid size, 9 + 2 and 5 + 2, and z and w the cell size. When flat,
    // the same fields describe the quad: 2 + 2 samples and one cell of 2 by 1.
    const Vec4 full = surface.CellOffset();
    EXPECT_FLOAT_EQ(full.x, 11.0f);
    EXPECT_FLOAT_EQ(full.y, 7.0f);
    EXPECT_FLOAT_EQ(full.z, 0.25f);
    surface.flat = 1;
    const Vec4 quad = surface.CellOffset();
    EXPECT_FLOAT_EQ(quad.x, 4.0f);
    EXPECT_FLOAT_EQ(quad.z, 2.0f);
    EXPECT_FLOAT_EQ(quad.w, 1.0f);
}

// The render library on the recording device, up before any surface is made (a surface makes its
// material when it is constructed).
struct WaterGfx {
    WaterGfx() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
    }
    ~WaterGfx() {
        // The device goes last, after the library has ended and the resource device has been
        // cleared.
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
};

// The base order matters: WaterGfx is built before the surface member and destroyed after it, so
// the library and the device outlive the surface. The destructor body gives the surface's buffers
// and textures back before either ends.
class WaterSurfaceTest : public testing::Test, public WaterGfx {
  protected:
    ~WaterSurfaceTest() override { surface.ReleaseResources(); }

    // Makes a columns x rows surface of cell 1 whose back heights are h(x) = 0.1 x.
    void Make(bool vertexTextures, int32_t columns = 3, int32_t rows = 3) {
        surface.columns = columns;
        surface.rows = rows;
        ASSERT_EQ(surface.Create(vertexTextures), 0u);
        ASSERT_EQ(surface.ready, 1u);
    }
    // Fills the border columns too: with 3 columns each row is 0, 0.1, 0.2, 0.3, 0.4. Only the
    // back buffer changes, so tests must call Flip before Upload can use the slope.
    void Slope() {
        float* back = surface.BackHeights();
        for (uint32_t i = 0; i < surface.HeightCount(); ++i)
            back[i] = 0.1f * static_cast<float>(i % static_cast<uint32_t>(surface.columns + 2));
    }
    // Reads the bordered grid row by row, because the pitch is in bytes and may be larger than a
    // row of floats. A refused lock returns an empty vector, which then fails the caller's
    // comparison.
    std::vector<float> Texels(oxGfxPCTexture* texture) {
        void* bits = nullptr;
        uint32_t pitch = 0;
        std::vector<float> out;
        if (texture->LockSurface(0, &bits, &pitch) != 0) return out;
        const uint32_t w = static_cast<uint32_t>(surface.columns + 2);
        for (uint32_t row = 0; row < static_cast<uint32_t>(surface.rows + 2); ++row) {
            const float* line = reinterpret_cast<const float*>(static_cast<uint8_t*>(bits) + row * pitch);
            out.insert(out.end(), line, line + w);
        }
        texture->UnlockSurface(0);
        return out;
    }
    // A vertex is 32 bytes, eight floats. When the lock is refused the result stays all zeros.
    std::vector<float> Vertices(oxGfxPCVertexBuffer* buffer, uint32_t count) {
        void* data = nullptr;
        std::vector<float> out(8 * count);
        if (buffer->LockRange(&data, 0, 32 * count, 0) == 0) std::memcpy(out.data(), data, 32 * count);
        return out;
    }
    // Counts the frames (flip, then one upload) that write the flat data.
    static uint32_t FlatWritesOverFrames(LiquidSurfaceCluster& s, uint32_t frames) {
        uint32_t writes = 0;
        for (uint32_t f = 0; f < frames; ++f) {
            s.Flip();
            // Read between Flip and Upload: it tells whether the buffer just flipped to already
            // holds the flat data. A write counts only if the flag was clear here and Upload then
            // set it for the current index.
            const uint32_t skipped = s.flatWrittenCurrent;
            EXPECT_EQ(s.Upload(), 0u);
            if (!skipped && s.flat && s.flatWritten[s.bufferIndex]) ++writes;
        }
        return writes;
    }

    LiquidSurfaceCluster surface;
};

TEST_F(WaterSurfaceTest, CreateMakesBothGeometriesAndZeroedHeights) {
    Make(true, 3, 3);
    ASSERT_NE(surface.heightTextures[0], nullptr);
    ASSERT_NE(surface.heightTextures[1], nullptr);
    EXPECT_EQ(surface.heightTextureCurrent, surface.heightTextures[0]);
    EXPECT_EQ(surface.heightTextures[0]->width, 5u);
    EXPECT_EQ(compat::gfx::AsRecording(raw) != nullptr, true);
    EXPECT_EQ(oxGfxPCDevice::ToD3DFormat(surface.heightTextures[0]->format), compat::gfx::Format::R32F);
    // Five texels of four bytes each; the device may pad a row beyond that.
    EXPECT_GE(surface.texturePitch, 20u);
    EXPECT_EQ(Texels(surface.heightTextures[1]), std::vector<float>(25, 0.0f));
    // With vertex textures the heights travel in the texture, so no dynamic vertex stream is made
    // for the grid.
    EXPECT_EQ(surface.dynamicVertexBuffers[0], nullptr);
    const std::vector<float> grid = Vertices(surface.staticVertexBuffer, 9);
    EXPECT_FLOAT_EQ(grid[8 * 8 + 0], 2.0f);
    EXPECT_FLOAT_EQ(grid[8 * 8 + 6], 3.5f / 5.0f);
    void* data = nullptr;
    // 26 bytes are the 13 indices of a 3 x 3 strip. Index 7 is the 3 that starts the second row
    // pair, so it shows that the join was written.
    ASSERT_EQ(surface.indexBuffer->LockRange(&data, 0, 26, 0), 0u);
    EXPECT_EQ(static_cast<const uint16_t*>(data)[7], 3);
    ASSERT_EQ(surface.flatIndexBuffer->LockRange(&data, 0, 8, 0), 0u);
    EXPECT_EQ(static_cast<const uint16_t*>(data)[0], 1);
}

TEST_F(WaterSurfaceTest, RefusedGridsStayNotReady) {
    // A grid needs at least two vertices each way, and 257 x 256 = 65792 vertices is too many for
    // 16-bit indices. After a refusal Upload also returns 1.
    for (auto [c, r] : {std::pair{1, 5}, {0, 0}, {-3, 4}, {257, 256}}) {
        LiquidSurfaceCluster bad;
        bad.columns = c;
        bad.rows = r;
        EXPECT_EQ(bad.Create(false), 1u) << c << "x" << r;
        EXPECT_EQ(bad.ready, 0u);
        EXPECT_EQ(bad.Upload(), 1u);
    }
}

TEST_F(WaterSurfaceTest, BackHeightsReachTheOtherTextureAndAreSampledAFrameLater) {
    Make(true);
    Slope();
    surface.Flip();  // the written heights become current
    oxGfxPCTexture* sampled = surface.heightTextureCurrent;
    ASSERT_EQ(surface.Upload(), 0u);
    // Upload fills the texture that is not being sampled this frame, so the shown heights lag one
    // frame behind. Texel (3, 2) in rows of 5 holds 0.3.
    oxGfxPCTexture* written =
        sampled == surface.heightTextures[0] ? surface.heightTextures[1] : surface.heightTextures[0];
    const std::vector<float> texels = Texels(written);
    ASSERT_EQ(texels.size(), 25u);
    EXPECT_FLOAT_EQ(texels[3 + 2 * 5], 0.3f);
    EXPECT_EQ(Texels(sampled), std::vector<float>(25, 0.0f));
    surface.Flip();
    EXPECT_EQ(surface.heightTextureCurrent, written);  // next frame samples them
}

TEST_F(WaterSurfaceTest, CpuPathWritesNormalsFromTheCurrentHeights) {
    Make(false);
    // At rest every grid vertex is flat.
    std::vector<float> rest = Vertices(surface.dynamicVertexBuffers[0], 9);
    EXPECT_FLOAT_EQ(rest[8 * 4 + 1], 1.0f);
    EXPECT_FLOAT_EQ(rest[8 * 4 + 6], 1.0f);
    // So is the flat quad's stream: normal up, no height, tangent along Z, for all four vertices.
    const std::vector<float> quad = Vertices(surface.dynamicVertexBuffers[1], 4);
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(std::vector<float>(quad.begin() + 8 * v, quad.begin() + 8 * v + 8),
                  (std::vector<float>{0, 1, 0, 0, 0, 0, 1, 0}))
            << v;
    Slope();
    surface.Flip();
    ASSERT_EQ(surface.Upload(), 0u);
    const std::vector<float> v = Vertices(surface.dynamicVertexBuffers[0], 9);
    const float n = std::sqrt(1.01f);
    EXPECT_NEAR(v[8 * 4 + 0], -0.1f / n, 1e-6f);
    EXPECT_NEAR(v[8 * 4 + 3], 0.2f, 1e-6f);
    EXPECT_NEAR(v[8 * 4 + 6], 1.0f, 1e-6f);
}

TEST_F(WaterSurfaceTest, FlatDataIsWrittenOncePerBufferUntilTheSurfaceMovesAgain) {
    for (bool vt : {true, false}) {
        LiquidSurfaceCluster s;
        s.columns = 3;
        s.rows = 3;
        ASSERT_EQ(s.Create(vt), 0u);
        s.flat = 1;
        // There are two buffers, so five flat frames need two writes and the other three skip
        // theirs. Two moving frames then clear both flags, one per buffer, and the next rest has
        // to write both again.
        EXPECT_EQ(FlatWritesOverFrames(s, 5), 2u) << vt;
        s.flat = 0;
        FlatWritesOverFrames(s, 2);
        EXPECT_EQ(s.flatWritten[0] + s.flatWritten[1], 0u) << vt;
        s.flat = 1;
        EXPECT_EQ(FlatWritesOverFrames(s, 4), 2u) << vt;
    }
}

TEST_F(WaterSurfaceTest, FlatUploadZeroesTheTextureAfterMotion) {
    Make(true);
    Slope();
    surface.Flip();
    ASSERT_EQ(surface.Upload(), 0u);
    oxGfxPCTexture* written = surface.heightTextureCurrent == surface.heightTextures[0]
                                  ? surface.heightTextures[1]
                                  : surface.heightTextures[0];
    surface.flat = 1;
    surface.Flip();
    // Two flips return to the buffer that received the slope. After a single flip Upload would
    // clear the other texture and leave the slope in this one.
    surface.Flip();  // same buffer index as the motion frame
    ASSERT_EQ(surface.Upload(), 0u);
    EXPECT_EQ(Texels(written), std::vector<float>(25, 0.0f));
}

TEST_F(WaterSurfaceTest, HeightTextureIsBoundToTheMaterialsWithThePointSampler) {
    Make(true);
    ASSERT_NE(surface.material, nullptr);
    const oxGfxHashcode heightWater = oxGfxHashcode::FromString("HeightWater");
    auto* own = surface.material->textures.Find(heightWater);
    ASSERT_NE(own, oxGfxTextureMap::End());
    EXPECT_EQ(own->value.texture, surface.heightTextureCurrent);

    // A draw material: an existing entry keeps its W tile and anisotropic mode; a missing one is added.
    oxGfxMaterial draw;
    oxGfxTextureEntry linear;
    // Tile W (5) and the anisotropic mode (3) must survive the bind, while the bits set below bit
    // 15 give way to the height sampler's own.
    linear.samplerWord = 0x9 | (5u << 15) | (3u << 18) | (2u << 6);
    draw.AddTexture(heightWater, linear);
    // After the flip the current texture is number 1, so the bind has to replace the entry's
    // texture with that one.
    surface.Flip();
    ASSERT_TRUE(surface.BindHeightTexture(&draw));
    auto* node = draw.textures.Find(heightWater);
    EXPECT_EQ(node->value.texture, surface.heightTextures[1]);
    EXPECT_EQ(node->value.samplerWord, 0x2409u | (5u << 15) | (3u << 18));
    oxGfxMaterial bare;
    ASSERT_TRUE(surface.BindHeightTexture(&bare));
    EXPECT_EQ(bare.textures.Find(heightWater)->value.samplerWord, HeightSamplerWord(kGfxDefaultSamplerWord));
    EXPECT_FALSE(surface.BindHeightTexture(nullptr));
    // The entries of these two local materials are released here by the test itself.
    oxGfxResourceHandle::Release(node->value);
    oxGfxResourceHandle::Release(bare.textures.Find(heightWater)->value);
}

TEST_F(WaterSurfaceTest, CellOffsetReachesTheShadersRegister) {
    surface.cellSize = 0.25f;
    Make(true, 9, 9);
    oxGfxConstantTable table(oxGfxConstantTable::kVertexTag);
    table.AddEntry({oxGfxHashcode::FromString("CellOffset"), 7, 1});
    table.Finalize();
    oxGfxPCCachedDevice cache(raw);
    ASSERT_TRUE(surface.SetCellOffset(&table, cache));
    // The cached device holds constants back until it is flushed, so each read from the raw device
    // comes after a flush.
    cache.FlushShaderConstants();
    float values[4] = {};
    ASSERT_EQ(raw->GetVertexShaderConstantF(7, values, 1), compat::gfx::kOk);
    EXPECT_FLOAT_EQ(values[0], 11.0f);
    EXPECT_FLOAT_EQ(values[1], 11.0f);
    EXPECT_FLOAT_EQ(values[2], 0.25f);
    EXPECT_FLOAT_EQ(values[3], 0.25f);
    // The flag the draw read decides, not the surface's own, which the owner may have changed since.
    surface.flat = 1;
    ASSERT_TRUE(surface.SetCellOffset(&table, cache, 0u));
    cache.FlushShaderConstants();
    ASSERT_EQ(raw->GetVertexShaderConstantF(7, values, 1), compat::gfx::kOk);
    EXPECT_FLOAT_EQ(values[0], 11.0f);
    EXPECT_FLOAT_EQ(values[2], 0.25f);
    surface.flat = 0;
    // The argument 1 describes the quad even though the surface's flag is 0: 2 + 2 = 4 samples and
    // one cell of 8 * 0.25 = 2.
    ASSERT_TRUE(surface.SetCellOffset(&table, cache, 1u));
    cache.FlushShaderConstants();
    ASSERT_EQ(raw->GetVertexShaderConstantF(7, values, 1), compat::gfx::kOk);
    EXPECT_FLOAT_EQ(values[0], 4.0f);
    EXPECT_FLOAT_EQ(values[2], 2.0f);
    // Without the constant (or with no register) nothing is set.
    oxGfxConstantTable none(oxGfxConstantTable::kVertexTag);
    none.AddEntry({oxGfxHashcode::FromString("CellOffset"), 3, 0});
    none.Finalize();
    EXPECT_FALSE(surface.SetCellOffset(&none, cache));
    EXPECT_FALSE(surface.SetCellOffset(nullptr, cache));
    cache.Release();
}

TEST_F(WaterSurfaceTest, FeedWritesTheInsideOfTheBackBufferAndFollowsTheSimulation) {
    Make(false, 3, 2);
    const float cluster[6] = {1, 2, 3, 4, 5, 6};
    float* back = surface.BackHeights();
    // The 3 x 2 values land inside a 5 x 4 buffer whose border stays 0: the first goes to index 1
    // + 1 * 5 = 6, so index 7 holds 2. The two flags say whether the water moves and whether it is
    // in view.
    ASSERT_TRUE(FeedLiquidSurfaceCluster(surface, cluster, 3, 2, true, true));
    EXPECT_EQ(surface.flat, 0u);
    EXPECT_EQ(surface.visible, 1u);
    const std::vector<float> expected = {0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<float>(back, back + 20), expected);
    EXPECT_EQ(surface.heightsCurrent[7], 0.0f);  // the current buffer is left to the render passes
    surface.Flip();
    EXPECT_EQ(surface.heightsCurrent[7], 2.0f);
    // At rest: flat, nothing copied; out of view: not visible.
    ASSERT_TRUE(FeedLiquidSurfaceCluster(surface, cluster, 3, 2, false, false));
    EXPECT_EQ(surface.flat, 1u);
    EXPECT_EQ(surface.visible, 0u);
    // The back buffer is now the one that was current before the flip. It still holds zeros, which
    // shows that a feed at rest copies nothing.
    EXPECT_EQ(surface.BackHeights()[7], 0.0f);
    // A grid of other dimensions is refused and shown at rest.
    EXPECT_FALSE(FeedLiquidSurfaceCluster(surface, cluster, 2, 3, true, true));
    EXPECT_EQ(surface.flat, 1u);
    // A surface that is not ready is never fed.
    LiquidSurfaceCluster idle;
    EXPECT_FALSE(FeedLiquidSurfaceCluster(idle, cluster, 2, 2, true, true));
    EXPECT_EQ(idle.visible, 0u);
}

TEST_F(WaterSurfaceTest, DeviceRefusalsLeaveTheSurfaceNotReady) {
    using compat::gfx::CallId;
    struct Case {
        CallId refused;
        bool vertexTextures;
    };
    for (const Case& c : {Case{CallId::CreateTexture, true}, Case{CallId::CreateVertexBuffer, false},
                          Case{CallId::CreateVertexBuffer, true}, Case{CallId::CreateIndexBuffer, false}}) {
        // The recording device refuses this kind of call until it is set back to kOk at the end of
        // the pass, so every case tests one refusal alone. Vertex buffers are tried on both paths
        // because both need the static one.
        compat::gfx::AsRecording(raw)->FailCalls(c.refused, compat::gfx::kErrOutOfVideoMemory);
        LiquidSurfaceCluster s;
        EXPECT_EQ(s.Create(c.vertexTextures), 1u) << int(c.refused);
        EXPECT_EQ(s.ready, 0u);
        EXPECT_EQ(s.Upload(), 1u);
        // Releasing must cope with a surface that was only partly created, and it leaves the
        // pointer null.
        s.ReleaseResources();
        EXPECT_EQ(s.staticVertexBuffer, nullptr);
        compat::gfx::AsRecording(raw)->FailCalls(c.refused, compat::gfx::kOk);
    }
    // A last creation succeeds, so the earlier refusals left nothing behind that blocks a new
    // surface.
    LiquidSurfaceCluster after;
    EXPECT_EQ(after.Create(true), 0u);
}

}  // namespace
