/*
 * Checks hardware instancing, where one draw repeats a piece of geometry for many plants whose
 * data comes from a second vertex stream. The stream tests need no device: flags give a layout,
 * and one plant is packed into bytes by it. The fixture tests offer multiple instances to the
 * pipeline, which gives each a region of one shared buffer, and compare the buffer's shadow copy
 * with bytes packed afresh. Drawing follows a list of visible plants and is checked in the log of
 * a recording device. The capacity is set before Init, which makes the buffer at that size.
 */
#include "engine/render/pipelines/hwinstancing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/vegetation.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;

// FloatToHalf takes the bits of a float and not its value, so they are copied out with memcpy.
// Passing the float itself would turn 1.0 into the integer 1, a quite different bit pattern.
uint16_t HwiTestHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return FloatToHalf(bits);
}

// Makes an upright plant turned by half a circle; fields not set here are zero. Small whole
// numbers are exact as halves, so positions can be compared for equality. The shadow value travels
// as the fourth colour byte.
oxGfxMultipleInstanceData HwiTestPlant(float x, float y, float z, uint8_t r = 200, uint8_t g = 100,
                                       uint8_t b = 50, uint8_t a = 77) {
    oxGfxMultipleInstanceData plant{};
    plant.upY = 1.0f;
    plant.rotation = 3.14159265f;
    plant.posX = HwiTestHalf(x);
    plant.posY = HwiTestHalf(y);
    plant.posZ = HwiTestHalf(z);
    plant.colorR = r;
    plant.colorG = g;
    plant.colorB = b;
    plant.shadow = a;
    return plant;
}

// ---- The instance stream ----------------------------------------------------------------------------------

TEST(HwInstancingStreamTest, LayoutsFollowTheFlags) {
    struct Case {
        uint8_t flags;
        uint32_t stride, position, orientation, colour, displacement, elements;
    };
    constexpr uint32_t kNo = oxGfxInstanceLayout::kAbsent;
    // Bit 0 adds 16 bytes of position and 8 of orientation, bit 1 adds 4 of colour and bit 2 adds
    // 4 of displacement, packed in this order without gaps. Flags 7 give 16 + 8 + 4 + 4 = 32;
    // flags 6 give 8, with the colour at 0 and the displacement at 4. Absent parts need a mark of
    // their own, as 0 is a real offset.
    const Case cases[] = {
        {7, 32, 0, 16, 24, 28, 4},   {0x17, 32, 0, 16, 24, 28, 4},  // the lighting option adds no element
        {1, 24, 0, 16, kNo, kNo, 2}, {2, 4, kNo, kNo, 0, kNo, 1},   {4, 4, kNo, kNo, kNo, 0, 1},
        {6, 8, kNo, kNo, 0, 4, 2},   {0, 0, kNo, kNo, kNo, kNo, 0},
    };
    for (const Case& c : cases) {
        const oxGfxInstanceLayout layout = oxGfxInstanceLayout::FromFlags(c.flags);
        EXPECT_EQ(layout.stride, c.stride) << int(c.flags);
        EXPECT_EQ(layout.position, c.position) << int(c.flags);
        EXPECT_EQ(layout.orientation, c.orientation) << int(c.flags);
        EXPECT_EQ(layout.colour, c.colour) << int(c.flags);
        EXPECT_EQ(layout.displacement, c.displacement) << int(c.flags);
        EXPECT_EQ(layout.elements.count, c.elements) << int(c.flags);
    }
    // Element words: type, usage 3, usage index and offset.
    const oxGfxInstanceLayout all = oxGfxInstanceLayout::FromFlags(7);
    // The columns are type, usage index and offset. Each offset is the one before plus that
    // element's size: 0 + 16 = 16, 16 + 8 = 24, 24 + 4 = 28.
    const uint32_t expected[4][3] = {{3, 1, 0}, {17, 2, 16}, {4, 5, 24}, {16, 6, 28}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(VertexElementType(all.elements.words[i]), expected[i][0]);
        EXPECT_EQ(VertexElementUsage(all.elements.words[i]), 3u);
        EXPECT_EQ(VertexElementUsageIndex(all.elements.words[i]), expected[i][1]);
        EXPECT_EQ(VertexElementOffset(all.elements.words[i]), expected[i][2]);
    }
}

TEST(HwInstancingStreamTest, AnInstanceWithEveryFlagIsPackedAsTheDeclarationSays) {
    const oxGfxInstanceLayout layout = oxGfxInstanceLayout::FromFlags(7);
    const oxGfxMultipleInstanceData plant = HwiTestPlant(1, 2, 3);
    const float extra[4] = {0.25f, -0.5f, 0.75f, 2.0f};
    const float origin[3] = {10, 0, 0};
    uint8_t out[32];
    // Filled with a pattern, so that a part the packing leaves out does not pass as zero by
    // chance.
    std::memset(out, 0xCD, sizeof(out));
    // The four extra values go to three places: 0 and 1 are the displacement, 2 is the w of the
    // position and 3 is the factor for red, green and blue.
    oxGfxWriteInstance(layout, plant, extra, origin, out);

    float position[4];
    std::memcpy(position, out, 16);
    // Plant positions are relative to the origin, which is added while packing: 1 + 10 = 11.
    EXPECT_EQ(position[0], 11.0f);
    EXPECT_EQ(position[1], 2.0f);
    EXPECT_EQ(position[2], 3.0f);
    EXPECT_EQ(position[3], 0.75f) << "w is extra[2]";
    uint16_t orientation[4];
    std::memcpy(orientation, out + 16, 8);
    EXPECT_EQ(HalfToFloat(orientation[0]), 0.0f);
    EXPECT_EQ(HalfToFloat(orientation[1]), 1.0f);
    EXPECT_EQ(HalfToFloat(orientation[2]), 0.0f);
    EXPECT_NEAR(HalfToFloat(orientation[3]), 1.0f, 1e-3f) << "rotation / pi";
    // Colour (200, 100, 50, 77) x 2, as B, G, R, A bytes: red clamps at 255, alpha is untouched.
    EXPECT_EQ(out[24], 100);
    EXPECT_EQ(out[25], 200);
    EXPECT_EQ(out[26], 255);
    EXPECT_EQ(out[27], 77);
    uint16_t displacement[2];
    std::memcpy(displacement, out + 28, 4);
    EXPECT_EQ(HalfToFloat(displacement[0]), 0.25f);
    EXPECT_EQ(HalfToFloat(displacement[1]), -0.5f);

    // Without the matrix flag the colour leads the vertex, as the declaration places it.
    const oxGfxInstanceLayout colourOnly = oxGfxInstanceLayout::FromFlags(6);
    // Exactly the 8 bytes of this layout. Writing at the offsets of the full layout, such as 24
    // for the colour, would run past the array.
    uint8_t small[8];
    oxGfxWriteInstance(colourOnly, plant, extra, origin, small);
    EXPECT_EQ(small[0], 100);
    EXPECT_EQ(small[2], 255);
    std::memcpy(displacement, small + 4, 4);
    EXPECT_EQ(HalfToFloat(displacement[0]), 0.25f);

    // Factors that truncate, and a negative one.
    const float third[4] = {0, 0, 1, 1.5f};
    oxGfxWriteInstance(layout, HwiTestPlant(0, 0, 0, 3, 1, 0, 9), third, origin, out);
    // With a factor of 1.5 blue stays 0, green 1 gives 1.5 and red 3 gives 4.5. The fraction is
    // dropped and not rounded, which leaves 1 and 4.
    EXPECT_EQ(out[24], 0);
    EXPECT_EQ(out[25], 1);
    EXPECT_EQ(out[26], 4);
    // A factor of -1 gives negative products, which are held at 0 and do not wrap round to a
    // bright byte.
    const float negative[4] = {0, 0, 1, -1};
    oxGfxWriteInstance(layout, plant, negative, origin, out);
    EXPECT_EQ(out[24], 0);
    EXPECT_EQ(out[26], 0);
}

// ---- The sub-pipeline on a recording device
// -------------------------------------------------------------------

const char* const kHwiVs = "vs_3_0\ndcl_position v0\ndcl_position o0\nadd o0, v0, c5\n";
const char* const kHwiPs = "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n";

// Escapes line breaks only, so shader text with a quote or a backslash would break the JSON around
// it.
std::string HwiQuoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

// The grass shader is stored under the exact option set passed in, written as 16 hexadecimal
// digits. Kinds are bits of a mask: kind 6 gives 1 << 6 = 64 for the grass and kind 1 gives 2 for
// VEXO_Gouraud, which lacks the instancing bit and is declined for it. Register 5 for "gHWIData"
// has to match the c5 that the vertex shader reads.
std::string HwiManifest(uint64_t grassSpec) {
    char key[32];
    std::snprintf(key, sizeof(key), "%016llX", static_cast<unsigned long long>(grassSpec));
    const std::string grass = std::string("{\"name\": \"VEXO_Grass\", \"kind\": 6, \"spec\": \"") + key +
                              "\", \"vs\": " + HwiQuoted(kHwiVs) + ", \"ps\": " + HwiQuoted(kHwiPs) +
                              ", \"vs_symbols\": [{\"name\": \"gHWIData\", \"register\": 5}]}";
    const std::string opaque = std::string("{\"name\": \"VEXO_Gouraud\", \"kind\": 1, \"vs\": ") +
                               HwiQuoted(kHwiVs) + ", \"ps\": " + HwiQuoted(kHwiPs) + "}";
    return "{\"offline\": {\"shaders\": [" + grass + "," + opaque +
           "], \"kinds\": [{\"name\": \"VEXO_Grass\", \"kinds\": 64}, {\"name\": \"VEXO_Gouraud\", "
           "\"kinds\": 2}]}}";
}

// All instances share one triangle as geometry. Tests and pipeline hold plain pointers to the
// instances and primitives, so these sit behind unique_ptr and keep their addresses when the
// vectors grow.
class HwInstancingTest : public testing::Test {
  protected:
    HwInstancingTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        geometryBuffer = static_cast<oxGfxPCVertexBuffer*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxPCVertexBuffer::kType));
        geometryBuffer->AddRef();
        // Room for three vertices of 12 bytes, which the block added below describes with offset 0
        // and stride 12.
        geometryBuffer->Create(3 * 12, 8, 1);
        oxGfxStreamDecl stream;
        stream.Append(MakeVertexElement(2, 0, 0, 0, 0));
        geometryBuffer->Blocks().push_back({0, 12, stream});
        sub.AttachVertexBuffer(geometryBuffer, 0);
        sub.SetDisplayList(g_GfxVertexDeclarations->CreateDisplayList(&stream, 1));
        sub.indexCount = 3;
        sub.maxIndex = 2;
        sub.sphereRadius = 1.0f;

        // The option set the sub-pipeline asks for: the geometry's, then the stream options.
        uint64_t spec = 0;
        sub.ComputeVertexSpecs(spec);
        for (const char* option : {"UseMatrix", "UseColor", "UseDisplacement"})
            g_GfxSpecManager->SetSpecValue(spec, oxGfxHashcode::FromString(option).value, 1);
        // The option set must be complete by now, as it becomes the key of the grass shader. If
        // the pipeline asked for one option more or less, it would not find the shader under this
        // key.
        shadertest::BuildCache(HwiManifest(spec), dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        pipeline = std::make_unique<oxGfxGenericPipelineHardwareInstancing>();
        pipeline->SetDevice(&wrapper);
        // The pipeline gets the address of the vector and not its contents, so a test can assign a
        // new list to visibility before a render. The list starts with just the end mark, so
        // nothing is visible.
        pipeline->SetVisibilityList(&visibility);
    }
    ~HwInstancingTest() override {
        // The pipeline goes first, before the materials, geometry and instances given to it. The
        // geometry is cleared before the buffer's own reference is released, and the library is
        // shut down before the device goes.
        pipeline.reset();
        for (auto& p : primitives)
            (void)p;
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        sub.Clear();
        ReleaseGfxResource(geometryBuffer);
        instances.clear();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }

    // A multiple instance of n plants (plant i at x = i) offered to the sub-pipeline; null when declined.
    oxGfxPipelinePrimitiveGeometry* Add(uint32_t n, const char* shader = "VEXO_Grass", uint8_t flags = 7) {
        // A declined instance stays in these vectors as well, so an index into them counts each
        // call of Add, whether it was taken or not.
        instances.push_back(std::make_unique<oxGfxMultipleInstance>());
        oxGfxMultipleInstance* m = instances.back().get();
        m->instancingFlags = flags;
        std::vector<oxGfxMultipleInstanceData> plants;
        // z is the instance's running number, starting at 1, so plants with the same index in two
        // instances pack to different bytes. Data copied into the wrong region therefore shows up
        // in the comparisons.
        for (uint32_t i = 0; i < n; ++i)
            plants.push_back(HwiTestPlant(static_cast<float>(i), 0, static_cast<float>(instances.size())));
        const float origin[3] = {10, 0, 0};
        m->SetPlants(plants.data(), n, origin);
        // Both animation copies get the same values, so the packed bytes do not depend on which of
        // them is read. The two ones leave w at 1 and the colours unscaled.
        for (auto& extra : m->Animation(0))
            extra = {0, 0, 1, 1};
        for (auto& extra : m->Animation(1))
            extra = {0, 0, 1, 1};
        oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString(shader);
        materials.push_back(material);
        primitives.push_back(std::make_unique<oxGfxPipelinePrimitiveGeometry>());
        oxGfxPipelinePrimitiveGeometry* primitive = primitives.back().get();
        primitive->material = material;
        primitive->subGeometry = &sub;
        primitive->instance = m;
        return pipeline->AddPrimitive(primitive) == kGfxPrimitiveTaken ? primitive : nullptr;
    }
    // The bytes of plant `slot` of a record's region, as the shadow copy holds them.
    std::vector<uint8_t> Slot(const oxGfxMultipleInstance* m, uint32_t slot) {
        // The record gives the number of a region and the region its byte offset. Both are looked
        // up on each call, because removals and compaction change the numbers and move the data.
        const auto* record = pipeline->Find(m);
        const auto& region = pipeline->Regions()[record->block];
        const uint8_t* at =
            pipeline->InstanceBuffer()->Shadow() + region.offset + slot * record->layout.stride;
        return std::vector<uint8_t>(at, at + record->layout.stride);
    }
    std::vector<uint8_t> Expected(const oxGfxMultipleInstance* m, uint32_t plant) {
        // 32 bytes hold the longest layout. The result is cut to the stride afterwards, so that it
        // has the same length as what Slot returns.
        std::vector<uint8_t> bytes(32);
        const float extra[4] = {0, 0, 1, 1};
        const oxGfxInstanceLayout layout = oxGfxInstanceLayout::FromFlags(m->instancingFlags);
        oxGfxWriteInstance(layout, m->Plants()[plant], extra, m->Origin(), bytes.data());
        bytes.resize(layout.stride);
        return bytes;
    }

    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    std::unique_ptr<oxGfxGenericPipelineHardwareInstancing> pipeline;
    std::vector<uint64_t> visibility = {oxGfxMultipleInstanceManager::kEnd};
    oxGfxViewContext context;
    oxGfxPCVertexBuffer* geometryBuffer = nullptr;
    oxGfxGenericPrimitive sub;
    std::vector<oxGfxMaterial*> materials;
    std::vector<std::unique_ptr<oxGfxMultipleInstance>> instances;
    std::vector<std::unique_ptr<oxGfxPipelinePrimitiveGeometry>> primitives;
};

TEST_F(HwInstancingTest, InitMakesTheSharedBufferAndDeclinesWhatIsNotAMultipleInstanceOfKindSix) {
    pipeline->SetCapacity(100);
    ASSERT_EQ(pipeline->Init(), 0u);
    oxGfxPCVertexBuffer* buffer = pipeline->InstanceBuffer();
    ASSERT_NE(buffer, nullptr);
    // 100 plants of 32 bytes, the longest layout. The 101 plants offered below would need 3232.
    EXPECT_EQ(buffer->length, 3200u);
    EXPECT_TRUE(buffer->IsLoaded());
    oxGfxResource* found = nullptr;
    EXPECT_TRUE(g_GfxResourceManager->LookupResource(oxGfxHashcode::FromString("HW Instancing VB"), &found,
                                                     kGfxDefaultContext, false));
    EXPECT_EQ(found, buffer);
    EXPECT_FALSE(pipeline->HasWork());

    EXPECT_EQ(Add(4, "VEXO_Gouraud"), nullptr) << "a shader without the instancing kind";
    EXPECT_EQ(Add(101), nullptr) << "more plants than the buffer holds";
    // A plain instance is not a multiple instance.
    oxGfxInstance plain;
    oxGfxPipelinePrimitiveGeometry primitive;
    primitive.material = materials.front();
    primitive.subGeometry = &sub;
    primitive.instance = &plain;
    EXPECT_EQ(pipeline->AddPrimitive(&primitive), kGfxPrimitiveDeclined);
    EXPECT_FALSE(pipeline->HasWork());
    EXPECT_EQ(pipeline->BlockCount(), 0u);
    EXPECT_EQ(pipeline->UsedEnd(), 0u);

    // Taken: the copy carries the stream options, the stream holds every plant in order.
    oxGfxPipelinePrimitiveGeometry* taken = Add(3);
    ASSERT_NE(taken, nullptr);
    const auto* record = pipeline->Find(instances.back().get());
    ASSERT_NE(record, nullptr);
    // The pipeline sets its options on a copy, so the material the caller passed in keeps its own.
    EXPECT_NE(record->material, taken->material);
    for (const char* option : {"UseMatrix", "UseColor", "UseDisplacement"})
        EXPECT_EQ(
            g_GfxSpecManager->GetSpecValue(record->material->spec, oxGfxHashcode::FromString(option).value),
            1u)
            << option;
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(record->material->spec,
                                             oxGfxHashcode::FromString("UseToufLighting").value),
              0u);
    EXPECT_EQ(pipeline->UsedEnd(), 96u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Slot(instances.back().get(), i), Expected(instances.back().get(), i)) << i;
    // At first slot i holds plant i. A render later writes the visible plants to the front, so
    // this order holds only until then.
    EXPECT_EQ(instances.back()->Values(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(HwInstancingTest, OneInstancedDrawPerVisibleMultipleInstanceWithStreamFrequencies) {
    pipeline->SetCapacity(100);
    ASSERT_EQ(pipeline->Init(), 0u);
    ASSERT_NE(Add(4), nullptr);
    ASSERT_NE(Add(2), nullptr);
    oxGfxMultipleInstance* a = instances[0].get();
    oxGfxMultipleInstance* b = instances[1].get();
    // a shows plants 3 and 1 (in two blocks of the list); b shows none.
    a->Counter(a->Current() ^ 1) = 2;
    // Each block is an instance's address, a count and that many plant numbers, and kEnd closes
    // the list. The two blocks of a name plant 3 and then plant 1, so these are written to slots 0
    // and 1 in that order.
    visibility = {reinterpret_cast<uintptr_t>(a), 1, 3, reinterpret_cast<uintptr_t>(b) + 0x10, 1, 0,
                  reinterpret_cast<uintptr_t>(a), 1, 1, oxGfxMultipleInstanceManager::kEnd};
    Log().Clear();
    EXPECT_EQ(pipeline->Render(context), 0u);

    EXPECT_EQ(Slot(a, 0), Expected(a, 3));
    EXPECT_EQ(Slot(a, 1), Expected(a, 1));
    std::vector<std::pair<uint32_t, uint32_t>> frequencies;
    uint32_t draws = 0;
    bool hwiData = false;
    for (const Call& call : Log().Calls()) {
        const std::string line = compat::gfx::ToString(call);
        if (line.rfind("SetStreamSourceFreq(", 0) == 0) frequencies.push_back({call.U32At(0), call.U32At(1)});
        if (line.rfind("DrawIndexedPrimitive(", 0) == 0) ++draws;
        if (line.rfind("SetVertexShaderConstantF(5,", 0) == 0) {
            hwiData = true;
            EXPECT_EQ(call.ArrayAt<float>(1), (std::vector<float>{50, 20, 0, 0}));
        }
    }
    EXPECT_EQ(draws, 1u) << "b has no visible plant";
    EXPECT_TRUE(hwiData);
    // As in Direct3D 9, 0x40000000 marks stream 0 as indexed geometry to be repeated, here 2
    // times, and 0x80000000 marks stream 1 as instance data that moves on by one element per
    // repeat. Both streams go back to 1 after the draw, or the next ordinary draw would still be
    // instanced.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 0x40000000u | 2}, {1, 0x80000001u}, {0, 1}, {1, 1}};
    EXPECT_EQ(frequencies, expected);

    // Nothing visible: no upload, no draw.
    a->Counter(a->Current() ^ 1) = 0;
    Log().Clear();
    EXPECT_EQ(pipeline->Render(context), 0u);
    for (const Call& call : Log().Calls())
        EXPECT_EQ(compat::gfx::ToString(call).rfind("DrawIndexedPrimitive(", 0), std::string::npos);
}

TEST_F(HwInstancingTest, RemovalsMoveTheUsedEndAndCompactionKeepsDataAndOrder) {
    pipeline->SetCapacity(10);  // 320 bytes
    ASSERT_EQ(pipeline->Init(), 0u);
    oxGfxPipelinePrimitiveGeometry* pa = Add(2);  // 0..64
    oxGfxPipelinePrimitiveGeometry* pb = Add(2);  // 64..128
    oxGfxPipelinePrimitiveGeometry* pc = Add(2);  // 128..192
    oxGfxPipelinePrimitiveGeometry* pe = Add(3);  // 192..288
    ASSERT_TRUE(pa && pb && pc && pe);
    EXPECT_EQ(pipeline->UsedEnd(), 288u);
    oxGfxMultipleInstance* b = instances[1].get();
    oxGfxMultipleInstance* e = instances[3].get();

    // The two removals free bytes 0 to 64 and 128 to 192, but the used end stays at 288 because
    // the last region is still there. The region numbers close up: b goes from 1 to 0 and e from 3
    // to 1.
    EXPECT_TRUE(pipeline->RemovePrimitive(pa));
    EXPECT_TRUE(pipeline->RemovePrimitive(pc));
    EXPECT_EQ(pipeline->UsedEnd(), 288u);
    EXPECT_EQ(pipeline->Find(b)->block, 0u);
    EXPECT_EQ(pipeline->Find(e)->block, 1u);

    // 96 bytes: no gap and not the 32 bytes behind the last region, but 64 + 64 free in front and between.
    oxGfxPipelinePrimitiveGeometry* pd = Add(3);
    ASSERT_NE(pd, nullptr);
    oxGfxMultipleInstance* d = instances[4].get();
    // Moving b down to 0 joins the two holes into one from 64 to 192. The new region takes 64 to
    // 160, and 160 to 192 stays free in front of e, which did not have to move.
    EXPECT_EQ(pipeline->Compactions(), 1u);
    ASSERT_EQ(pipeline->Regions().size(), 3u);
    EXPECT_EQ(pipeline->Regions()[0].offset, 0u) << "b moved down";
    EXPECT_EQ(pipeline->Regions()[1].offset, 64u) << "d behind it";
    EXPECT_EQ(pipeline->Regions()[2].offset, 192u) << "e stays";
    EXPECT_EQ(pipeline->Find(b)->block, 0u);
    EXPECT_EQ(pipeline->Find(d)->block, 1u);
    EXPECT_EQ(pipeline->Find(e)->block, 2u);
    // The bytes have to follow their regions: b is now read at offset 0 and must still hold its
    // own plants in their old order.
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(Slot(b, i), Expected(b, i)) << i;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Slot(d, i), Expected(d, i)) << i;
        EXPECT_EQ(Slot(e, i), Expected(e, i)) << i;
    }
    // The blocks of the vertex buffer mirror the regions and have to be updated with them, since
    // they too carry offsets.
    const auto& blocks = pipeline->InstanceBuffer()->Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].offsetInBytes, 64u);
    EXPECT_EQ(blocks[1].stride, 32u);

    // 64 bytes: 32 free between and 32 behind would add up, yet the free space in front and between is
    // what counts: declined, nothing changed.
    EXPECT_EQ(Add(2), nullptr);
    EXPECT_EQ(pipeline->Regions().size(), 3u);
    EXPECT_EQ(pipeline->UsedEnd(), 288u);

    // Removing the last region moves the used end back to the end of the one before.
    EXPECT_TRUE(pipeline->RemovePrimitive(pe));
    // The last region left starts at 64 and is 96 bytes long, so the end falls to 160 and the hole
    // that lay behind it is no longer counted as used.
    EXPECT_EQ(pipeline->UsedEnd(), 160u);
    EXPECT_TRUE(pipeline->RemovePrimitive(pd));
    EXPECT_TRUE(pipeline->RemovePrimitive(pb));
    EXPECT_EQ(pipeline->BlockCount(), 0u);
    EXPECT_EQ(pipeline->UsedEnd(), 0u);
    EXPECT_FALSE(pipeline->HasWork());

    // An unknown primitive is refused and logged.
    EXPECT_FALSE(pipeline->RemovePrimitive(pb));
    // Closed before reading, so that what was logged has reached the file.
    g_GfxLog->Close();
    EXPECT_NE(zorva::test::ReadFile(logPath).find(
                  "can't find a multiple instance from the hardware instancing pipeline"),
              std::string::npos);
}

}  // namespace
