#include "engine/render/core/displaylists/displaylist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compat/gfx/gfx.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "tests/engine/render/core/capture.h"
#include "tests/engine/render/core/device/device_fixture.h"

namespace {

// Four entries, 256 vertex bytes and four indices a frame.
uint32_t InitSmall(oxGfxGenericDisplayListManager& manager, uint32_t entries = 4) {
    return manager.Init(entries, 256, 8);
}

class DisplayListTest : public testing::Test {
  protected:
    DisplayListTest() { EXPECT_EQ(InitSmall(manager), 0u); }
    oxGfxGenericDisplayListManager manager;
};

TEST_F(DisplayListTest, VertexDataFillsUpToTheArraySizeAndReportsTheShortfall) {
    uint8_t* start = static_cast<uint8_t*>(manager.GetEditVertexData(0));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(manager.VertexBytesUsed(), 0u);
    EXPECT_EQ(manager.GetEditVertexData(100), start);
    EXPECT_EQ(manager.GetEditVertexData(156), start + 100);
    EXPECT_EQ(manager.VertexBytesUsed(), 256u);

    ChannelCapture capture;
    EXPECT_EQ(manager.GetEditVertexData(1), nullptr);
    EXPECT_EQ(manager.VertexBytesUsed(), 256u);
    EXPECT_GE(capture.IndexOf(
                  "oxGfxGenericDisplayListManager::GetEditVertexData() - Not enough of memory in vertex "
                  "data array, need 1 bytes"),
              0);
}

TEST_F(DisplayListTest, IndicesAndEntriesStopAtTheirCapacity) {
    for (uint16_t i = 0; i < 4; ++i)
        EXPECT_TRUE(manager.AppendIndex(i));
    EXPECT_FALSE(manager.AppendIndex(4));
    EXPECT_EQ(manager.IndexBytesUsed(), 8u);
    for (uint32_t i = 0; i < 4; ++i) {
        oxGfxDisplayListEntry* entry = manager.TakeEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->slot, i);
    }
    // Running out drops the primitive and says so once, not once a primitive or a frame.
    ChannelCapture capture;
    EXPECT_EQ(manager.TakeEntry(), nullptr);
    EXPECT_EQ(manager.TakeEntry(), nullptr);
    manager.BeginFrame();
    manager.BeginFrame();
    for (uint32_t i = 0; i < 5; ++i)
        manager.TakeEntry();
    const std::string report =
        "oxGfxGenericDisplayListManager::TakeEntry() - All 4 display list entries of the frame are taken: "
        "primitives are dropped (raise MaxDisplayList)";
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), report), 1) << (lines.empty() ? "" : lines[0]);
}

TEST_F(DisplayListTest, TwoBeginFramesReturnToTheSameClearedFrame) {
    const uint32_t original = manager.EditFrameIndex();
    manager.GetEditVertexData(32);
    manager.AppendIndex(7);
    GenericPrimitiveDesc desc{};
    desc.type = kPrimitiveLineList;
    ASSERT_NE(manager.FillPrimitiveSlot(desc), nullptr);

    manager.BeginFrame();
    EXPECT_EQ(manager.RenderFrameIndex(), original);
    EXPECT_NE(manager.EditFrameIndex(), original);
    EXPECT_EQ(manager.RenderFrame().vertexBytesUsed, 32u);
    manager.BeginFrame();
    EXPECT_EQ(manager.EditFrameIndex(), original);
    const oxGfxDisplayListFrame& frame = manager.EditFrame();
    EXPECT_EQ(frame.vertexBytesUsed, 0u);
    EXPECT_EQ(frame.indexBytesUsed, 0u);
    EXPECT_EQ(frame.entriesUsed, 0u);
    EXPECT_EQ(frame.entries[0].desc.type, 0u);
}

TEST(DisplayListInit, NoEntriesTurnsDisplayListsOff) {
    oxGfxGenericDisplayListManager manager;
    EXPECT_EQ(InitSmall(manager, 0), 1u);
    EXPECT_EQ(manager.Maximum(), 0u);
    EXPECT_EQ(manager.GetMemoryUsage(), sizeof(manager));
}

class RecordingUpload : public IDisplayListUploadTarget {
  public:
    void UploadVertices(uint32_t frame, const void*, uint32_t bytes) override {
        vertexFrame = frame;
        vertexBytes = bytes;
    }
    void UploadIndices(uint32_t buffer, const void*, uint32_t bytes) override {
        indexBuffer = buffer;
        indexBytes = bytes;
    }
    uint32_t vertexFrame = 9, vertexBytes = 0, indexBuffer = 9, indexBytes = 0;
};

TEST_F(DisplayListTest, UploadCopiesOnlyTheRenderFramesUsedBytes) {
    RecordingUpload upload;
    manager.SetUploadTarget(&upload);
    manager.GetEditVertexData(48);
    manager.BeginFrame();
    manager.UploadFrame();
    EXPECT_EQ(upload.vertexBytes, 48u);
    EXPECT_EQ(upload.vertexFrame, manager.RenderFrameIndex());
    EXPECT_EQ(upload.indexBytes, 0u);  // no index was written: no index upload
}

class CountingGeometry : public oxGfxGenericDisplayListGeometry {
  public:
    uint32_t Reset() override { return ++resets, 0; }
    void PublishRecords() override { ++publishes; }
    uint32_t resets = 0, publishes = 0;
};

TEST_F(DisplayListTest, GeometriesRegisterOnceAndAreResetEachFrame) {
    CountingGeometry geometry, stranger;
    manager.AttachGeometry(&geometry);
    manager.AttachGeometry(&geometry);
    manager.DetachGeometry(&stranger);
    manager.BeginFrame();
    EXPECT_EQ(geometry.resets, 1u);
    EXPECT_EQ(geometry.publishes, 1u);
    manager.DetachGeometry(&geometry);
    manager.BeginFrame();
    EXPECT_EQ(geometry.resets, 1u);
}

class DisplayListDrawTest : public WrappedDeviceTest {};

TEST_F(DisplayListDrawTest, PrimitiveCountFollowsTheType) {
    struct Case {
        uint32_t type, indices, primitives;
    } cases[] = {{0, 5, 5}, {1, 10, 5}, {2, 10, 9}, {3, 9, 3}, {4, 10, 8}, {5, 10, 8}, {7, 8, 2}, {9, 6, 6}};
    oxGfxGenericDisplayListManager manager;
    for (const Case& c : cases) {
        Log().Clear();
        oxGfxDisplayListEntry entry;
        entry.primitiveType = c.type;
        entry.indexCount = c.indices;
        entry.minVertex = 2;
        entry.maxVertex = 11;
        entry.firstIndex = 6;
        manager.DrawIndexed(wrapper, entry);
        std::vector<compat::gfx::Call> draws = Calls({compat::gfx::CallId::DrawIndexedPrimitive});
        ASSERT_EQ(draws.size(), 1u) << c.type;
        const compat::gfx::Call& draw = draws[0];
        EXPECT_EQ(draw.U32At(draw.ArgCount() - 1), c.primitives) << c.type;
        EXPECT_EQ(draw.U32At(draw.ArgCount() - 2), 6u) << c.type;
        EXPECT_EQ(draw.U32At(draw.ArgCount() - 3), 10u) << c.type;
    }
}

}  // namespace

namespace {

// The frame's data reaches the device's dynamic buffers, and its entries draw from them.
TEST_F(DisplayListDrawTest, FramesUploadToDynamicBuffersAndDrawFromThem) {
    using compat::gfx::Call;
    using compat::gfx::CallId;
    oxGfxGenericDisplayListManager manager;
    ASSERT_EQ(manager.Init(4, 256, 8, raw), 0u);
    std::vector<Call> created = Calls({CallId::CreateVertexBuffer, CallId::CreateIndexBuffer});
    ASSERT_EQ(created.size(), 4u);
    for (const Call& call : created)
        EXPECT_EQ(call.U32At(1), 0x208u);
    EXPECT_EQ(created[0].U32At(0), 256u);
    EXPECT_EQ(created[1].U32At(0), 8u);

    const float vertices[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(manager.GetEditVertexData(sizeof(vertices)), vertices, sizeof(vertices));
    for (uint16_t index : {0, 1})
        manager.AppendIndex(index);
    GenericPrimitiveDesc desc{};
    desc.type = kPrimitiveLineList;
    desc.vertexCount = 2;
    desc.indexCount = 2;
    desc.vertexStride = 16;
    desc.vertexFormat = kDebugVertexFormat;
    ASSERT_NE(manager.FillPrimitiveSlot(desc), nullptr);
    // An entry a batch published into its group is the scene's to draw, not the frame's.
    oxGfxDisplayListEntry* published = manager.FillPrimitiveSlot(desc);
    ASSERT_NE(published, nullptr);
    published->inGroup = 1;

    manager.BeginFrame();
    manager.UploadFrame();
    void* uploaded = nullptr;
    compat::gfx::IVertexBuffer* buffer = manager.Buffers().Vertices(manager.RenderFrameIndex());
    ASSERT_EQ(buffer->Lock(0, sizeof(vertices), &uploaded, compat::gfx::kLockReadOnly), compat::gfx::kOk);
    EXPECT_EQ(std::memcmp(uploaded, vertices, sizeof(vertices)), 0);
    buffer->Unlock();

    Log().Clear();
    EXPECT_EQ(manager.DrawFrame(wrapper), 1u);
    std::vector<Call> stream = Calls({CallId::SetStreamSource});
    ASSERT_EQ(stream.size(), 1u);
    EXPECT_EQ(stream[0].U32At(stream[0].ArgCount() - 1), 16u);
    EXPECT_EQ(Calls({CallId::SetIndices}).size(), 1u);
    std::vector<Call> draws = Calls({CallId::DrawIndexedPrimitive});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].U32At(draws[0].ArgCount() - 1), 1u);  // one line

    manager.Term();
    EXPECT_EQ(manager.Buffers().Vertices(0), nullptr);
}

// A record kept from an earlier frame names an entry the game has since refilled in the edit frame: its
// vertex and index places are not the bound buffers', so it binds nothing and draws nothing (drawn, it
// spread a fan of arbitrary triangles over the screen). The render frame's own entries still bind.
TEST_F(DisplayListDrawTest, OnlyTheRenderFramesEntriesBind) {
    oxGfxGenericDisplayListManager manager;
    ASSERT_EQ(manager.Init(4, 256, 8, raw), 0u);
    GenericPrimitiveDesc desc{};
    desc.type = kPrimitiveLineList;
    desc.vertexCount = 2;
    desc.indexCount = 2;
    desc.vertexStride = 16;
    oxGfxDisplayListEntry* kept = manager.FillPrimitiveSlot(desc);
    ASSERT_NE(kept, nullptr);
    manager.BeginFrame();  // the kept entry's frame is now drawn
    manager.UploadFrame();
    oxGfxPCCachedDevice& cache = *wrapper.Cache();
    EXPECT_TRUE(manager.BindEntry(cache, *kept));
    // The game's next frame is written while the kept entry's is drawn.
    oxGfxDisplayListEntry* next = manager.FillPrimitiveSlot(desc);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(manager.BindEntry(cache, *next)) << "an entry of the frame being written";
    // Then that frame is drawn and the kept entry's slot is written again.
    manager.BeginFrame();
    manager.UploadFrame();
    EXPECT_TRUE(manager.BindEntry(cache, *next));
    ASSERT_EQ(manager.FillPrimitiveSlot(desc), kept);
    EXPECT_FALSE(manager.BindEntry(cache, *kept)) << "a kept entry whose slot was refilled";
    // Past the used entries, and a copy that is no slot at all.
    EXPECT_FALSE(manager.BindEntry(cache, next[1]));
    const oxGfxDisplayListEntry copy = *next;
    EXPECT_FALSE(manager.BindEntry(cache, copy));
    manager.Term();
}

// A manager set up on the main thread (no render thread ever ran its end) holds the default material of
// the resource manager's pools: the library's end gives it back before those pools go (AddressSanitizer
// reports the read of freed pool memory otherwise).
TEST(DisplayListLibraryEnd, ManagerSetUpWithoutTheRenderThreadEndsBeforeTheResources) {
    ASSERT_EQ(oxGfxPreInit(), 0u);
    ASSERT_NE(g_GfxResourceManager, nullptr);
    g_GfxResourceManager->Init(GetGfxConfig()->poolSizes);
    oxGfxGenericDisplayListManager* manager = oxGfxGenericDisplayListManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Init(4, 256, 8), 0u);
    ASSERT_NE(manager->DefaultMaterial(), nullptr);
    oxGfxGenericLib::Term();
    EXPECT_EQ(g_GfxResourceManager, nullptr);
}

}  // namespace
