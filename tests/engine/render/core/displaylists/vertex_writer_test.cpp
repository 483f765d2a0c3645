// The 36-byte vertex writer of the generic batches: each vertex with its 16-bit index, the frame's room
// and the batch's 65536 vertex numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/render/core/displaylists/batch.h"
#include "tests/engine/render/core/capture.h"

namespace {

// Feeds vertices through a generic batch and checks what lands in the manager's vertex and index
// arrays. Start sizes both arrays for the case at hand and opens the batch. AddVertex then takes
// the position as its argument and the other attributes from CurrentVertex, and returns false for
// a vertex it refuses. A refusal must leave the manager's byte counters and the batch's counts as
// they were, and the captured log lines show how often it was reported.
class VertexWriterTest : public testing::Test {
  protected:
    // Init comes before Create and Begin because the batch writes into the arrays sized here. A
    // failed ASSERT_EQ leaves only this helper, so the test body still goes on.
    void Start(uint32_t vertexBytes, uint32_t indexBytes) {
        manager.Init(2, vertexBytes, indexBytes);
        batch.Create();
        batch.SetEnabled(true);
        ASSERT_EQ(batch.Begin(), 0u);
    }
    int LinesHolding(const std::string& text) const {
        int n = 0;
        for (const std::string& line : capture.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    ChannelCapture capture;
    oxGfxGenericDisplayListManager manager;
    // Built from manager, so it must stay declared after it; it is then also destroyed first.
    CGenericDisplayList batch{manager, BatchLayout::D};
};

TEST_F(VertexWriterTest, TwoVerticesTakeIndicesZeroAndOneAndSeventyTwoBytes) {
    Start(4096, 64);
    CGenericDisplayListVertex& current = batch.CurrentVertex();
    current.uv[0] = 0.25f;
    current.uv[1] = 0.75f;
    current.colour = 0x80FF4020u;
    current.normal[0] = 0.0f;
    current.normal[1] = 1.0f;
    current.normal[2] = 0.0f;
    const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    const uint32_t before = manager.VertexBytesUsed();
    ASSERT_TRUE(batch.AddVertex(a));
    // Only the colour changes; the second vertex takes whatever else CurrentVertex still holds.
    current.colour = 0xFF000000u;
    ASSERT_TRUE(batch.AddVertex(b));
    EXPECT_EQ(manager.VertexBytesUsed() - before, 72u);
    EXPECT_EQ(batch.VertexCount(), 2u);
    EXPECT_EQ(batch.IndexCount(), 2u);
    uint16_t indices[2];
    std::memcpy(indices, manager.EditFrame().indices, sizeof indices);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[1], 1u);
    CGenericDisplayListVertex written[2];
    std::memcpy(written, manager.EditFrame().vertices + before, sizeof written);
    EXPECT_EQ(written[0].position[2], 3.0f);
    EXPECT_EQ(written[0].uv[1], 0.75f);
    EXPECT_EQ(written[0].colour, 0x80FF4020u);
    EXPECT_EQ(written[0].normal[1], 1.0f);
    EXPECT_EQ(written[1].position[0], 4.0f);
    EXPECT_EQ(written[1].colour, 0xFF000000u);
    ASSERT_EQ(batch.Submit(), 0u);
    ASSERT_EQ(batch.Records().size(), 1u);
    EXPECT_EQ(batch.Records()[0]->vertexStride, 36u);
}

TEST_F(VertexWriterTest, AVertexOneByteShortIsReportedAndNotWritten) {
    // 107 bytes: two vertices take 72 and leave 35, so the third lacks exactly the 1 byte the
    // message names.
    Start(36 * 3 - 1, 64);
    const float p[3] = {0, 0, 0};
    ASSERT_TRUE(batch.AddVertex(p));
    ASSERT_TRUE(batch.AddVertex(p));
    EXPECT_FALSE(batch.AddVertex(p));
    EXPECT_EQ(LinesHolding("Not enough of memory in vertex data array, need 1 bytes"), 1);
    EXPECT_EQ(manager.VertexBytesUsed(), 72u);
    EXPECT_EQ(manager.IndexBytesUsed(), 4u) << "no index without its vertex";
    EXPECT_EQ(batch.VertexCount(), 2u);
    EXPECT_EQ(batch.IndexCount(), 2u);
}

TEST_F(VertexWriterTest, AVertexWithoutIndexRoomIsNotWritten) {
    Start(4096, 2);  // one index
    const float p[3] = {0, 0, 0};
    ASSERT_TRUE(batch.AddVertex(p));
    // There is plenty of vertex room here, so the vertex count staying at 36 bytes shows that
    // index room is checked before anything is written.
    EXPECT_FALSE(batch.AddVertex(p));
    EXPECT_EQ(manager.VertexBytesUsed(), 36u);
    EXPECT_EQ(batch.VertexCount(), 1u);
}

TEST_F(VertexWriterTest, TheVertexAfter65536IsRefusedOncePerBatch) {
    // Room for 65540 vertices and indices, four beyond the limit, so the refusal can only come
    // from the 16-bit numbering and not from a full frame.
    Start(36 * 65540, 2 * 65540);
    const float p[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 65536; ++i)
        ASSERT_TRUE(batch.AddVertex(p)) << i;
    uint16_t last;
    // The index array is addressed in bytes, hence the factor 2.
    std::memcpy(&last, manager.EditFrame().indices + 2 * 65535, sizeof last);
    EXPECT_EQ(last, 65535u);
    EXPECT_FALSE(batch.AddVertex(p));
    EXPECT_FALSE(batch.AddVertex(p));
    EXPECT_EQ(batch.VertexCount(), 65536u);
    EXPECT_EQ(manager.VertexBytesUsed(), 36u * 65536u);
    EXPECT_EQ(LinesHolding("a batch numbers at most 65536 vertices"), 1);
    // A new batch numbers from 0 again and is told again.
    ASSERT_EQ(batch.Submit(), 0u);
    ASSERT_EQ(batch.Begin(), 0u);
    EXPECT_TRUE(batch.AddVertex(p));
    EXPECT_EQ(batch.VertexCount(), 1u);
}

TEST_F(VertexWriterTest, AParticleBatchIsToldOfItsOwnOverflow) {
    Start(36 * 65540, 2 * 65540);
    // Start opened an ordinary batch; it is closed empty so that the particle batch, begun by
    // another call, does its own counting and reporting.
    ASSERT_EQ(batch.Submit(), 0u);
    manager.BeginFrame();
    ASSERT_EQ(batch.BeginParticleBatch(), 0u);
    const float p[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 65536; ++i)
        ASSERT_TRUE(batch.AddVertex(p)) << i;
    EXPECT_FALSE(batch.AddVertex(p));
    EXPECT_EQ(LinesHolding("a batch numbers at most 65536 vertices"), 1);
}

}  // namespace
