#include "engine/render/scene/progressivemesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

using compat::gfx::CallId;

constexpr uint16_t kPmOriginal = 100;  // the source's index at slot j is kPmOriginal + j
constexpr uint16_t kPmCollapse = 200;  // record i writes kPmCollapse + i when it collapses
constexpr uint16_t kPmSplit = 300;     // and kPmSplit + i when it is split again
constexpr uint32_t kPmIndices = 90;

// A recording device for the index-buffer copies, made before the library and released after it.
struct PmDeviceHolder {
    PmDeviceHolder() {
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &device), compat::gfx::kOk);
        oxGfxSetResourceDevice(device);
    }
    ~PmDeviceHolder() {
        oxGfxSetResourceDevice(nullptr);
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "a copy kept its device buffer";
        }
    }
    compat::gfx::IDevice* device = nullptr;
};

class ProgressiveMeshTest : public PmDeviceHolder, public scenetest::SceneLibraryTest {
  protected:
    ProgressiveMeshTest() {
        manager = g_GfxProgressiveMeshManager;
        EXPECT_NE(manager, nullptr);
        primitive.type = kGfxPrimTriangleList;
        primitive.indexCount = kPmIndices;
        primitive.offset = 4;  // the range starts 4 indices into the source
        primitive.minIndex = 0;
        primitive.maxIndex = 399;
    }
    ~ProgressiveMeshTest() override {
        manager->Unregister(instance, &primitive);
        for (oxGfxResource* held : buffers)
            ReleaseGfxResource(held);
    }

    // The source: 4 leading indices, then the primitive's range holding kPmOriginal + j at slot j.
    oxGfxPCIndexBuffer* Source(uint32_t format = oxGfxPCIndexBuffer::kFormat16) {
        auto* buffer = static_cast<oxGfxPCIndexBuffer*>(g_GfxResourceManager->CreateUnregisteredResource(
            kGfxDefaultContext, oxGfxPCIndexBuffer::kType, kGfxNullHashcode));
        EXPECT_NE(buffer, nullptr);
        buffer->AddRef();
        buffers.push_back(buffer);
        const uint32_t width = format == oxGfxPCIndexBuffer::kFormat16 ? 2 : 4;
        const uint32_t count = 4 + kPmIndices;
        EXPECT_EQ(buffer->Create(count * width, 8, format, 1), 0u);
        void* data = nullptr;
        EXPECT_EQ(buffer->LockRange(&data, 0, count * width, 0), 0u);
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t v = j < 4 ? 9999 : kPmOriginal + (j - 4);
            std::memcpy(static_cast<uint8_t*>(data) + j * width, &v, width);
        }
        buffer->Commit();
        return buffer;
    }
    // n records: record i rewrites slot 0 and slot i + 1, loses i + 1 indices, has error errors[i].
    void Records(uint32_t n, const std::vector<float>& errors = {}) {
        std::vector<oxGfxCollapseRecord>& records = primitive.GetOrCreateProgressive();
        records.assign(n, {});
        for (uint32_t i = 0; i < n; ++i) {
            records[i].indexChanges = {0, static_cast<uint16_t>(i + 1)};
            records[i].collapseToIndex = static_cast<uint16_t>(kPmCollapse + i);
            records[i].splitToIndex = static_cast<uint16_t>(kPmSplit + i);
            records[i].numIndicesToLose = static_cast<uint16_t>(i + 1);
            records[i].error = i < errors.size() ? errors[i] : 0.5f;
        }
    }
    oxGfxPCIndexBuffer* Select(const oxGfxPCIndexBuffer* source) {
        return manager->GetIndexBuffer(instance, &primitive, source, *primitive.Progressive());
    }
    static uint16_t Slot(const oxGfxPCIndexBuffer* copy, uint32_t slot) {
        uint16_t v = 0;
        std::memcpy(&v, copy->Shadow() + 2 * slot, 2);
        return v;
    }
    // The index count of a half at level L of n records: every record from L up is collapsed.
    static uint32_t CountAt(uint32_t n, uint32_t level) {
        uint32_t count = kPmIndices;
        for (uint32_t i = level; i < n; ++i)
            count -= i + 1;
        return count;
    }
    size_t Draws() {
        size_t draws = 0;
        for (const compat::gfx::Call& call : compat::gfx::AsRecording(device)->Log().Calls())
            if (call.id() == CallId::DrawIndexedPrimitive) ++draws;
        return draws;
    }

    oxGfxProgressiveMeshManager* manager = nullptr;
    oxGfxGenericPrimitive primitive;
    oxGfxInstance* instance = Make<oxGfxInstance>();
    oxGfxProgressiveMeshAttachment settings;
    std::vector<oxGfxResource*> buffers;
};

TEST_F(ProgressiveMeshTest, LevelFollowsFractionAndErrorThreshold) {
    struct Case {
        const char* what;
        bool attachment;
        float fraction;
        float threshold;
        uint32_t level;
    };
    // Errors fall from record 0 (10) to record 9 (1): the search from the finest collapse stops at the first
    // record whose error reaches the threshold, one level above it.
    const std::vector<float> errors = {10, 9, 8, 7, 6, 5, 4, 3, 2, -1};
    const Case cases[] = {
        {"no attachment: full detail", false, 1.0f, 0, 10},
        {"fraction 0.5, largest threshold: m = 5", true, 0.5f, FLT_MAX, 5},
        {"fraction 0: m = 1, record 0 never collapses", true, 0.0f, FLT_MAX, 1},
        {"fraction 0.2: level 2", true, 0.2f, FLT_MAX, 2},
        {"threshold above every error, fraction 1", true, 1.0f, 1000.0f, 10},
        {"threshold 4.5 stops at record 5: level 6", true, 0.0f, 4.5f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->Unregister(instance, &primitive);
        Records(10, errors);
        oxGfxPCIndexBuffer* source = Source();
        if (c.attachment) {
            settings.gameFraction = c.fraction;
            settings.gameThreshold = c.threshold;
            settings.Publish();
            instance->AddAttachment(&settings);
        }
        ASSERT_TRUE(manager->Register(instance, &primitive));
        oxGfxPCIndexBuffer* copy = Select(source);
        ASSERT_NE(copy, nullptr);
        auto* entry = manager->Find(instance, &primitive);
        ASSERT_NE(entry, nullptr);
        const bool switched = c.level != 10;
        EXPECT_EQ(entry->active, switched ? 1u : 0u);  // one half switch at most
        EXPECT_EQ(copy, entry->copies[entry->active]);
        EXPECT_EQ(entry->appliedLevel[entry->active], c.level);
        EXPECT_EQ(entry->indexCount[entry->active], CountAt(10, c.level));
        EXPECT_EQ(entry->appliedLevel[0], 10u);  // the other half keeps full detail
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_EQ(Slot(copy, i + 1), i >= c.level ? kPmCollapse + i : kPmOriginal + i + 1)
                << "record " << i;
        // A second selection at the same settings changes nothing.
        EXPECT_EQ(Select(source), copy);
        EXPECT_EQ(entry->active, switched ? 1u : 0u);
        if (c.attachment) instance->RemoveAttachment(&settings);
    }
}

TEST_F(ProgressiveMeshTest, LevelChangesRewriteTheInactiveHalfInRecordOrder) {
    Records(8);
    oxGfxPCIndexBuffer* source = Source();
    instance->AddAttachment(&settings);
    ASSERT_TRUE(manager->Register(instance, &primitive));
    struct Step {
        float fraction;  // n x fraction is exact for 8 records
        uint32_t half;   // the half written and drawn after the step
        uint32_t level;
        uint16_t slot0;  // the last record written leaves its index in slot 0
    };
    const Step steps[] = {
        {7.0f / 8, 1, 7, kPmCollapse + 7},  // 8 -> 7: record 7 collapses in half 1
        {1.0f, 0, 8, kPmOriginal},          // half 0 holds level 8 already: nothing written
        {3.0f / 8, 1, 3, kPmCollapse + 3},  // 7 -> 3: records 6, 5, 4, 3 collapse, 3 last
        {1.0f, 0, 8, kPmOriginal},
        {7.0f / 8, 1, 7, kPmSplit + 6},  // 3 -> 7: records 3, 4, 5, 6 split, 6 last
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.level);
        settings.gameFraction = step.fraction;
        settings.Publish();
        oxGfxPCIndexBuffer* copy = Select(source);
        auto* entry = manager->Find(instance, &primitive);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->active, step.half);
        EXPECT_EQ(copy, entry->copies[step.half]);
        EXPECT_EQ(entry->appliedLevel[step.half], step.level);
        EXPECT_EQ(entry->indexCount[step.half], CountAt(8, step.level));
        EXPECT_EQ(Slot(copy, 0), step.slot0);
    }
    // Half 1 went 7 -> 3 -> 7: the records in between hold their split index, record 7 its collapse.
    const auto* entry = manager->Find(instance, &primitive);
    for (uint32_t i = 3; i < 7; ++i)
        EXPECT_EQ(Slot(entry->copies[1], i + 1), kPmSplit + i);
    EXPECT_EQ(Slot(entry->copies[1], 8), kPmCollapse + 7);
    instance->RemoveAttachment(&settings);
}

TEST_F(ProgressiveMeshTest, CopiesAreCountedAndDrawnFromTheActiveHalf) {
    Records(10);
    oxGfxPCIndexBuffer* source = Source();
    const uint64_t before = manager->ByteCounter();
    // Not registered: nothing.
    EXPECT_EQ(Select(source), nullptr);
    oxGfxPCCachedDevice cache(device);
    manager->DrawProgressive(primitive, cache, instance);
    EXPECT_EQ(Draws(), 0u);

    settings.gameFraction = 0.5f;
    settings.Publish();
    instance->AddAttachment(&settings);
    ASSERT_TRUE(manager->Register(instance, &primitive));
    EXPECT_EQ(manager->ByteCounter(), before);  // copies are made on first use
    ASSERT_NE(Select(source), nullptr);
    EXPECT_EQ(manager->ByteCounter(), before + 2 * 2 * kPmIndices);
    // The copy holds the primitive's range, not the source's start.
    EXPECT_EQ(Slot(manager->Find(instance, &primitive)->copies[0], 0), kPmOriginal);

    manager->DrawProgressive(primitive, cache, instance);
    ASSERT_EQ(Draws(), 1u);
    const compat::gfx::Call& draw = compat::gfx::AsRecording(device)->Log().Calls().back();
    EXPECT_EQ(draw.U32At(0), 4u);    // triangle list
    EXPECT_EQ(draw.U32At(2), 0u);    // min index
    EXPECT_EQ(draw.U32At(3), 400u);  // vertex count
    EXPECT_EQ(draw.U32At(4), 0u);    // start index
    EXPECT_EQ(draw.U32At(5), CountAt(10, 5) / 3);
    EXPECT_EQ(settings.triangles, CountAt(10, 5) / 3);
    settings.Publish();
    EXPECT_EQ(settings.lastTriangles, CountAt(10, 5) / 3);
    EXPECT_EQ(settings.triangles, 0u);

    manager->Unregister(instance, &primitive);
    EXPECT_EQ(manager->ByteCounter(), before);
    EXPECT_EQ(manager->Find(instance, &primitive), nullptr);
    instance->RemoveAttachment(&settings);
    cache.Release();
}

TEST_F(ProgressiveMeshTest, ThirtyTwoBitSourcesAreNeverCopied) {
    Records(10);
    oxGfxPCIndexBuffer* source = Source(oxGfxPCIndexBuffer::kFormat32);
    ASSERT_TRUE(manager->Register(instance, &primitive));
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(Select(source), nullptr);
    EXPECT_EQ(manager->ByteCounter(), 0u);
    oxGfxPCCachedDevice cache(device);
    manager->DrawProgressive(primitive, cache, instance);
    EXPECT_EQ(Draws(), 0u);
    cache.Release();
}

TEST_F(ProgressiveMeshTest, RangesBeyondTheSourceAreRefused) {
    Records(2);
    oxGfxPCIndexBuffer* source = Source();
    primitive.offset = 10;  // 10 + 90 indices lie past the 94 of the source
    ASSERT_TRUE(manager->Register(instance, &primitive));
    EXPECT_EQ(Select(source), nullptr);
    EXPECT_EQ(manager->ByteCounter(), 0u);
    EXPECT_NE(Log().find("lie beyond"), std::string::npos);
}

// A geometry can be drawn the frame before its index buffer's deferred link gives the buffer its indices:
// no copy and no error then, and the copies once the indices are there.
TEST_F(ProgressiveMeshTest, ASourceAwaitingItsIndicesIsCopiedOnceItHasThem) {
    Records(2);
    auto* source = static_cast<oxGfxPCIndexBuffer*>(g_GfxResourceManager->CreateUnregisteredResource(
        kGfxDefaultContext, oxGfxPCIndexBuffer::kType, kGfxNullHashcode));
    ASSERT_NE(source, nullptr);
    source->AddRef();
    buffers.push_back(source);
    source->length = 2 * (4 + kPmIndices);
    ASSERT_TRUE(manager->Register(instance, &primitive));
    EXPECT_EQ(Select(source), nullptr);
    EXPECT_EQ(manager->ByteCounter(), 0u);
    EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();

    const uint32_t length = source->length;
    ASSERT_EQ(source->Create(length, 8, oxGfxPCIndexBuffer::kFormat16, 1), 0u);
    void* data = nullptr;
    ASSERT_EQ(source->LockRange(&data, 0, length, 0), 0u);
    for (uint32_t j = 0; j < length / 2; ++j) {
        const uint16_t v = j < 4 ? 9999 : uint16_t(kPmOriginal + (j - 4));
        std::memcpy(static_cast<uint8_t*>(data) + j * 2, &v, 2);
    }
    source->Commit();
    const oxGfxPCIndexBuffer* copy = Select(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Slot(copy, 5), kPmOriginal + 5);
    EXPECT_GT(manager->ByteCounter(), 0u);
}

TEST_F(ProgressiveMeshTest, IndexCountsByPrimitiveType) {
    const struct {
        uint32_t type;
        uint32_t count;
        uint32_t copied;
    } cases[] = {{kGfxPrimTriangleList, 31, 30}, {kGfxPrimTriangleStrip, 31, 31}, {kGfxPrimLineList, 30, 0}};
    for (const auto& c : cases) {
        primitive.type = c.type;
        primitive.indexCount = c.count;
        EXPECT_EQ(oxGfxProgressiveMeshManager::ProgressiveIndexCount(primitive), c.copied) << c.type;
    }
}

TEST_F(ProgressiveMeshTest, PipelinesDrawPrimitivesWithCollapsesThroughTheCopies) {
    Records(10);
    oxGfxPCCachedDevice cache(device);
    const oxGfxPrimitiveDrawFunctions progressive = oxGfxSelectDrawFunctions(primitive);
    // Registered, but the primitive has no geometry to copy from: nothing is bound and nothing drawn.
    ASSERT_TRUE(manager->Register(instance, &primitive));
    EXPECT_EQ(progressive.bindIndices(primitive, cache, instance), 4u);
    progressive.draw(primitive, cache, instance);
    EXPECT_EQ(Draws(), 0u);

    oxGfxGenericPrimitive plain;
    plain.type = kGfxPrimTriangleList;
    plain.indexCount = 3;
    plain.maxIndex = 2;
    const oxGfxPrimitiveDrawFunctions functions = oxGfxSelectDrawFunctions(plain);
    EXPECT_NE(functions.draw, progressive.draw);
    EXPECT_EQ(functions.bindIndices(plain, cache, instance), 4u);  // no geometry
    functions.draw(plain, cache, instance);
    EXPECT_EQ(Draws(), 1u);
    cache.Release();
}

}  // namespace
