// The Gouraud stage as a child of a real deferred pipeline on the recording device: which display-list
// primitives it takes, the shader variant it asks for, and what its pass draws.
#include "game/lighting/gouraud/gouraud_sub_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/displaylists/displaylistgroup.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/shaders/constants.h"
#include "support/test_support.h"
#include "tools/content/graphics/shader_cache_tool.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// Gives every request a pair whose vertex shader reads "g_mWorld" at c0..c3 and whose pixel shader samples
// "ColorMap" on sampler 0, or none while broken. Keeps what each request asked for.
class GouraudShaders final : public oxGfxPipelineShaderSource {
  public:
    // One record for each GetShader call. The three options are read back out of the spec word the
    // stage passed, so a test can check the variant by option name rather than by comparing a
    // packed number.
    struct Request {
        uint64_t name;
        uint32_t kind;
        uint32_t modulateDiffuse, emissive, specular;
    };

    // Both queries answer yes to every name and kind, so a primitive declined in these tests was
    // never declined for want of a shader.
    bool HasShader(oxGfxHashcode) override { return true; }
    bool HasPipelineKind(oxGfxHashcode, uint32_t) override { return true; }
    uint32_t GetShader(uint64_t spec, oxGfxHashcode name, uint32_t kind, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        auto option = [spec](const char* text) {
            return g_GfxSpecManager->GetSpecValue(spec, oxGfxHashcode::FromString(text).value);
        };
        // The request is stored before the broken check, so a failed request is counted as well.
        requests.push_back(
            {name.value, kind, option("useModulateDiffuse"), option("useEmissive"), option("useSpecular")});
        // A non-zero result reports failure, and both output pointers are left as the caller set
        // them.
        if (broken) return 1;
        auto* v = static_cast<oxGfxD3DVertexShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
        auto* p = static_cast<oxGfxD3DPixelShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
        std::vector<uint32_t> vt, pt;
        std::string error;
        // The constant entry has to agree with the assembly text: m4x4 reads c0 to c3, and Pass
        // watches those same four registers to recover the world matrix.
        EXPECT_TRUE(AssembleShader("vs_3_0\ndcl_position v0\ndcl_position o0\nm4x4 o0, v0, c0\n",
                                   {{"g_mWorld", 2, 0, 4, 2, 3}}, &vt, &error))
            << error;
        EXPECT_TRUE(AssembleShader("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n",
                                   {{"ColorMap", 3, 0, 1, 4, 12}}, &pt, &error))
            << error;
        EXPECT_EQ(v->CreateFromTokens(vt.data(), static_cast<uint32_t>(vt.size())), 0u);
        EXPECT_EQ(p->CreateFromTokens(pt.data(), static_cast<uint32_t>(pt.size())), 0u);
        // These references are the source's own. They are given back in ReleaseAll, so the pair
        // outlives any entry that uses it.
        v->AddRef();
        p->AddRef();
        made.push_back(v);
        made.push_back(p);
        *vertex = v;
        *pixel = p;
        return 0;
    }
    // Called by the fixture's destructor once the deferred pipeline is gone and while the resource
    // manager and device still exist.
    void ReleaseAll() {
        for (oxGfxResource* shader : made)
            ReleaseGfxResource(shader);
        made.clear();
    }

    // Read on every request, so a test can switch it between two AddPrimitive calls and have one
    // entry without shaders next to one with them.
    bool broken = false;
    std::vector<oxGfxResource*> made;
    std::vector<Request> requests;
};

// One indexed draw as the device saw it. The numbers are call arguments 0, 2, 3, 4 and 5 (argument
// 1 is not kept), and world is what c0 to c3 held at the moment of the draw.
struct Drawn {
    uint32_t type, minVertex, vertices, firstIndex, primitives;
    float world[16];
};

// The tag List gives its records by default. It is built in memory byte order, so the same letters
// reversed make a different value, which the stage declines.
constexpr uint32_t kVcld = MemoryOrderFourCC("VCLD");

// Runs the stage inside a real deferred pipeline over the recording device. A test builds its
// lists with List, wraps them with Primitive and hands them to the stage, then calls Publish and
// Pass in that order. Lists must be written before Publish, because that call turns the edit frame
// into the frame the pass draws from.
class GouraudStageTest : public testing::Test {
  protected:
    // Set-up follows the dependencies: the library and its log, then the device and its wrapper,
    // then the managers that create resources on that device, and last the pipeline and its stage.
    // The destructor takes them down again, pipeline first and device last.
    GouraudStageTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        oxGfxRegisterShaderLibrary();
        constants = std::make_unique<oxGfxConstantManager>();
        oxGfxConstantManager::SetRenderContext(&wrapper);
        lists = oxGfxGenericDisplayListManager::GetInstance();
        EXPECT_EQ(lists->Init(64, 8192, 1024, raw), 0u);
        oxGfxStreamDecl stream;
        stream.Append(0x03);
        // One layout is shared by all primitives of a test. It starts with a single reference,
        // which is the 1 in the "1 + 16" checks.
        layout = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
        EXPECT_NE(layout, nullptr);

        deferred = new oxGfxGenericPipelineDeferred;
        deferred->SetDevice(&wrapper);
        stage = new GouraudSubPipeline;
        stage->SetDevice(&wrapper);
        stage->SetShaderSource(&shaders);
        // The stage is added as a child before its own Init. From then on the deferred pipeline
        // answers for its lifetime, so the fixture never deletes it.
        EXPECT_TRUE(deferred->AddChild(stage));
        EXPECT_EQ(stage->Init(), 0u);
        // The viewport covers the whole 64 by 64 back buffer created above.
        context.viewport = {0, 0, 64, 64, 0.0f, 1.0f};
        context.camera = &camera;
        context.pipeline = deferred;
    }
    // The pipeline has to go first, because the stage's entries can still hold materials, shaders
    // and the layout. Those are released next, while the managers they came from still exist, and
    // the raw device goes last because the wrapper and the resources were built on it.
    ~GouraudStageTest() override {
        deferred->Terminate();  // drops the stage, its last holder
        delete deferred;
        shaders.ReleaseAll();
        if (layout) layout->Release();
        constants.reset();
        oxGfxUnregisterShaderLibrary();
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        lists->Term();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }
    // Returns a material whose RefCount is 1, so every count above that in a test comes from a
    // stage entry. The fixture gives the materials back in its destructor.
    oxGfxMaterial* Material(const char* shader, uint32_t flags = kGfxDefaultMaterialStates) {
        oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString(shader);
        material->flags = flags;
        material->AddRef();  // the test's own count: the stage's entries count theirs on top
        materials.push_back(material);
        return material;
    }
    // A strip of `vertices` vertices of the edit frame placed at (x, 0, 0), tagged and with the material.
    oxGfxDisplayListEntry* List(oxGfxMaterial* material, uint32_t tag = kVcld, uint32_t vertices = 4,
                                float x = 1.0f) {
        // The positions are all zero, because the tests look at counts, offsets and matrices and
        // never at the shape drawn.
        std::vector<float> positions(3 * vertices, 0.0f);
        // Both offsets are read before anything is appended, since they mark where this list
        // begins. Indices are 16-bit, so bytes are halved to get an index number: after a first
        // strip of 4 indices, 8 bytes are used and the next list starts at index 4.
        const uint32_t start = lists->EditFrame().vertexBytesUsed;
        const uint32_t firstIndex = lists->EditFrame().indexBytesUsed / 2;
        // A list of zero vertices asks for no vertex data, which also keeps memcpy away from an
        // empty vector's pointer.
        if (vertices) std::memcpy(lists->GetEditVertexData(12 * vertices), positions.data(), 12 * vertices);
        // Indices count from 0 within each list; the record's vertexStart says where its vertices
        // lie in the shared buffer.
        for (uint16_t i = 0; i < vertices; ++i)
            lists->AppendIndex(i);
        GenericPrimitiveDesc desc{};
        // This is the record's own numbering of primitive types. The stage translates it, and the
        // same strip reaches the device as type 5.
        desc.type = 4;  // triangle strip
        desc.vertexCount = vertices;
        desc.vertexStart = start;
        desc.indexCount = vertices;
        // The record wants a byte offset, so the index number is doubled again: index 4 becomes
        // byte 8.
        desc.indexStart = firstIndex * 2;
        desc.vertexStride = 12;
        desc.extraWord = tag;
        desc.worldTransform = Mat44SetTranslation({x, 0, 0, 1});
        desc.material = material;
        oxGfxDisplayListEntry* entry = lists->TakeEntry();
        // A null entry fails the test here, and null is returned without being filled in.
        EXPECT_NE(entry, nullptr);
        if (entry) oxGfxGenericDisplayListManager::FillEntry(*entry, desc);
        return entry;
    }
    // The frame's lists become the render frame, uploaded.
    void Publish() {
        lists->BeginFrame();
        lists->UploadFrame();
    }
    // Each primitive is allocated separately, so the returned pointer stays valid when the vector
    // grows. With no material given, the stage falls back on the one in the display-list record.
    oxGfxPipelinePrimitiveDisplayList* Primitive(oxGfxDisplayListEntry* entry,
                                                 oxGfxMaterial* material = nullptr) {
        primitives.push_back(std::make_unique<oxGfxPipelinePrimitiveDisplayList>());
        oxGfxPipelinePrimitiveDisplayList* primitive = primitives.back().get();
        primitive->displayList = entry;
        primitive->material = material;
        primitive->layout = layout;
        return primitive;
    }
    // The stage's pass, as the deferred pipeline renders its children; the draws it made.
    std::vector<Drawn> Pass() {
        // The log is cleared first, so uploads made by Publish and earlier passes do not count. It
        // is left filled afterwards, which lets a test go on to query the same pass through Log().
        Log().Clear();
        wrapper.BeginScene();
        lastResult = stage->Render(context);
        wrapper.EndScene();
        std::vector<Drawn> draws;
        // A copy of registers c0 to c3 that is kept from one draw to the next, as the device keeps
        // its constants.
        float c[4][4] = {};
        for (const Call& call : Log().Calls()) {
            if (call.id() == CallId::SetVertexShaderConstantF) {
                const uint32_t first = call.U32At(0), count = call.U32At(2);
                // Only the part of a write that falls within c0 to c3 is copied, 16 bytes a
                // register. A write of 4 registers from c2 fills rows 2 and 3 from bytes 0 and 16
                // and ignores the rest.
                for (uint32_t r = first; r < first + count && r < 4; ++r)
                    std::memcpy(c[r], call.BytesAt(1).data() + 16 * (r - first), 16);
            }
            if (call.id() == CallId::DrawIndexedPrimitive) {
                Drawn d{call.U32At(0), call.U32At(2), call.U32At(3), call.U32At(4), call.U32At(5), {}};
                std::memcpy(d.world, c, sizeof(c));
                draws.push_back(d);
            }
        }
        return draws;
    }

    // Must stay declared before logPath, whose initialiser uses it; members are initialised in
    // order of declaration.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    std::unique_ptr<oxGfxConstantManager> constants;
    oxGfxGenericDisplayListManager* lists = nullptr;
    oxGfxGenericDisplayList* layout = nullptr;
    GouraudShaders shaders;
    oxGfxGenericPipelineDeferred* deferred = nullptr;
    GouraudSubPipeline* stage = nullptr;
    oxGfxCamera camera;
    oxGfxViewContext context;
    std::vector<oxGfxMaterial*> materials;
    std::vector<std::unique_ptr<oxGfxPipelinePrimitiveDisplayList>> primitives;
    // What the last Render returned: 0 for a pass without trouble, also when it had nothing to
    // draw, and 1 when an entry could not be drawn.
    uint32_t lastResult = 0;
};

TEST_F(GouraudStageTest, TheDeferredPipelineHandsItSixteenGouraudListsAndTheSeventeenthIsDeclined) {
    oxGfxMaterial* gouraud = Material("VEXO_Gouraud");
    EXPECT_TRUE(stage->Initialised());
    EXPECT_FALSE(stage->HasWork());
    for (uint32_t i = 0; i < GouraudSubPipeline::kMaxEntries; ++i)
        EXPECT_EQ(deferred->AddPrimitive(Primitive(List(gouraud))), kGfxPrimitiveTaken) << i;
    EXPECT_TRUE(stage->HasWork());
    EXPECT_EQ(stage->EntryCount(), 16u);
    // The full stage is asked both through its parent and directly, so the refusal is seen to be
    // its own.
    EXPECT_EQ(deferred->AddPrimitive(Primitive(List(gouraud))), kGfxPrimitiveDeclined);
    EXPECT_EQ(stage->AddPrimitive(Primitive(List(gouraud))), kGfxPrimitiveDeclined);
    EXPECT_EQ(stage->EntryCount(), 16u);
    // Each entry holds the material and a use of the layout until the pass.
    EXPECT_EQ(gouraud->RefCount(), 1 + 16);
    EXPECT_EQ(layout->refCount.load(), 1 + 16);
    EXPECT_EQ(stage->EntryAt(15).material, gouraud);
    // The pass forgets them; a second pass has nothing to draw.
    Publish();
    // Eighteen lists were published but only sixteen draws come out: the two declined lists are in
    // the buffers, yet no entry refers to them.
    EXPECT_EQ(Pass().size(), 16u);
    EXPECT_EQ(lastResult, 0u);
    EXPECT_EQ(stage->EntryCount(), 0u);
    EXPECT_FALSE(stage->HasWork());
    EXPECT_EQ(gouraud->RefCount(), 1);
    EXPECT_EQ(layout->refCount.load(), 1);
    EXPECT_EQ(deferred->AddPrimitive(Primitive(List(gouraud))), kGfxPrimitiveTaken) << "room again";
}

TEST_F(GouraudStageTest, OnlyUnblendedGouraudDisplayListsTaggedVcldAreTaken) {
    oxGfxMaterial* gouraud = Material("VEXO_Gouraud");
    // Differs from the plain Gouraud material in bit 19 alone, so that bit must be what gets it
    // declined.
    oxGfxMaterial* blended = Material("VEXO_Gouraud", kGfxDefaultMaterialStates | (1u << 19));
    oxGfxMaterial* other = Material("VEXO_SimpleGouraud");
    oxGfxPipelinePrimitiveGeometry geometry;
    geometry.material = gouraud;
    oxGfxPipelinePrimitiveDisplayList empty;
    struct Case {
        const char* what;
        oxGfxPipelinePrimitive* primitive;
        uint32_t answer;
    };
    const Case cases[] = {
        {"a geometry primitive", &geometry, kGfxPrimitiveDeclined},
        {"a display list without a record", &empty, kGfxPrimitiveDeclined},
        {"a record without a material", Primitive(List(nullptr)), kGfxPrimitiveDeclined},
        {"another shader", Primitive(List(other)), kGfxPrimitiveDeclined},
        {"bit 19 of the state word", Primitive(List(blended)), kGfxPrimitiveDeclined},
        {"an untagged list", Primitive(List(gouraud, 0)), kGfxPrimitiveDeclined},
        {"another tag", Primitive(List(gouraud, MemoryOrderFourCC("VCLE"))), kGfxPrimitiveDeclined},
        {"the tag in the other byte order", Primitive(List(gouraud, MemoryOrderFourCC("DLCV"))),
         kGfxPrimitiveDeclined},
        // The primitive's own material comes before its record's.
        {"a Gouraud record under another material", Primitive(List(gouraud), other), kGfxPrimitiveDeclined},
        {"another record under a Gouraud material", Primitive(List(other), gouraud), kGfxPrimitiveTaken},
        {"a Gouraud list tagged VCLD", Primitive(List(gouraud)), kGfxPrimitiveTaken},
    };
    // The running count is compared after each case, so a declined primitive that still used up an
    // entry would fail at its own row and not at the end.
    uint32_t taken = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(deferred->AddPrimitive(c.primitive), c.answer) << c.what;
        taken += c.answer == kGfxPrimitiveTaken;
        EXPECT_EQ(stage->EntryCount(), taken) << c.what << ": a declined primitive takes no entry";
    }
    // Entry 0 comes from the row whose record names the other shader. Finding the Gouraud material
    // here shows that the primitive's material was stored, not the record's.
    EXPECT_EQ(stage->EntryAt(0).material, gouraud);
    EXPECT_EQ(blended->RefCount(), 1) << "a declined primitive's material is not held";
    // Two primitives were taken, and each made one request.
    EXPECT_EQ(shaders.requests.size(), 2u) << "no shader is built for a declined primitive";
}

TEST_F(GouraudStageTest, ItAsksForTheGBufferVariantWithModulatedDiffuseEmissiveAndSpecular) {
    oxGfxMaterial* gouraud = Material("VEXO_Gouraud");
    ASSERT_EQ(stage->AddPrimitive(Primitive(List(gouraud))), kGfxPrimitiveTaken);
    // No pass has run yet, so the shader pair is asked for while the primitive is being added and
    // is kept in the entry.
    ASSERT_EQ(shaders.requests.size(), 1u);
    const GouraudShaders::Request& r = shaders.requests[0];
    EXPECT_EQ(r.name, oxGfxHashcode::FromString("VEXO_Gouraud").value);
    EXPECT_EQ(r.kind, 1u);
    EXPECT_EQ(r.modulateDiffuse, 1u);
    EXPECT_EQ(r.emissive, 1u);
    EXPECT_EQ(r.specular, 1u);
    EXPECT_NE(stage->EntryAt(0).vertexShader, nullptr);
    EXPECT_NE(stage->EntryAt(0).pixelShader, nullptr);
    EXPECT_EQ(stage->EntryAt(0).layout, layout);
}

TEST_F(GouraudStageTest, APassDrawsEachEntryWithItsWorldMatrixAndBindsTheIndicesOnce) {
    oxGfxMaterial* gouraud = Material("VEXO_Gouraud");
    ASSERT_EQ(deferred->AddPrimitive(Primitive(List(gouraud, kVcld, 4, 1.0f))), kGfxPrimitiveTaken);
    ASSERT_EQ(deferred->AddPrimitive(Primitive(List(gouraud, kVcld, 6, 5.0f))), kGfxPrimitiveTaken);
    Publish();
    const std::vector<Drawn> draws = Pass();
    EXPECT_EQ(lastResult, 0u);
    ASSERT_EQ(draws.size(), 2u);
    // Two strips: 4 vertices (2 triangles) from index 0, then 6 (4 triangles) from index 4.
    EXPECT_EQ(draws[0].type, 5u);  // the device's triangle strip
    EXPECT_EQ(draws[0].vertices, 4u);
    EXPECT_EQ(draws[0].primitives, 2u);
    EXPECT_EQ(draws[0].firstIndex, 0u);
    EXPECT_EQ(draws[1].vertices, 6u);
    EXPECT_EQ(draws[1].primitives, 4u);
    EXPECT_EQ(draws[1].firstIndex, 4u);
    // "g_mWorld" carries each entry's own translation.
    auto translation = [](const Drawn& d) {
        // The largest of the sixteen floats finds the translation whether the matrix is uploaded
        // by rows or by columns. The other elements are 0 or 1, so the answer is the larger of 1
        // and x: 1 for the first list and 5 for the second.
        float most = 0.0f;
        for (float f : d.world)
            most = std::max(most, f);
        return most;
    };
    EXPECT_FLOAT_EQ(translation(draws[0]), 1.0f);
    EXPECT_FLOAT_EQ(translation(draws[1]), 5.0f);
    EXPECT_EQ(Log().Count(CallId::SetIndices), 1u) << "consecutive entries share the bound index buffer";
}

TEST_F(GouraudStageTest, WithNoEntryAPassAnswersFalseAndDrawsNothing) {
    EXPECT_TRUE(Pass().empty());
    EXPECT_EQ(lastResult, 0u);
    // The two calls are BeginScene and EndScene from Pass, so an idle stage makes no device call
    // at all, not even a state change.
    EXPECT_EQ(Log().Calls().size(), 2u) << "only the test's own scene brackets";
}

TEST_F(GouraudStageTest, AnEntryThatCannotBeDrawnIsSkippedAndThePassReportsIt) {
    oxGfxMaterial* gouraud = Material("VEXO_Gouraud");
    shaders.broken = true;
    // The primitive is taken although its shader request fails. The failure shows only in the
    // pass, where the entry is skipped.
    ASSERT_EQ(stage->AddPrimitive(Primitive(List(gouraud, kVcld, 4))), kGfxPrimitiveTaken);
    shaders.broken = false;
    ASSERT_EQ(stage->AddPrimitive(Primitive(List(gouraud, kVcld, 6))), kGfxPrimitiveTaken);
    ASSERT_EQ(stage->AddPrimitive(Primitive(List(gouraud, kVcld, 0))), kGfxPrimitiveTaken);  // no index
    Publish();
    const std::vector<Drawn> draws = Pass();
    // One good draw does not hide the two skipped entries: the pass carries on past them and still
    // returns 1.
    EXPECT_EQ(lastResult, 1u);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices, 6u);
    // Skipped entries are dropped like drawn ones, and their hold on the material is released.
    EXPECT_EQ(stage->EntryCount(), 0u);
    EXPECT_EQ(gouraud->RefCount(), 1);
}

TEST_F(GouraudStageTest, BitTwentyAsksOnceForTheDevicesExtraOptionUnlessTheSettingsTurnItOff) {
    const oxGfxHashcode extra = oxGfxHashcode::FromString("ExtraGouraudOption");
    // The wrapper names the shader parameter that stands for the option, and the stage writes to
    // that name in the material's statics.
    wrapper.extraOptionParam = extra.value;
    oxGfxInitParams* settings = GetGfxConfig();
    ASSERT_NE(settings, nullptr);
    struct Case {
        uint8_t settingsByte;
        bool bit20;
        bool param, bitAfterPass;
    };
    // In the first row the setting allows the option, so the parameter is written and bit 20 is
    // used up. In the second the setting is 1, so nothing is written and the bit stays. In the
    // third the bit was never set.
    const Case cases[] = {
        {0, true, true, false},
        {1, true, false, true},
        {0, false, false, false},
    };
    for (const Case& c : cases) {
        settings->extraOption = c.settingsByte;
        // A new material for each row, so a parameter written in the first row cannot be found
        // again in the later ones.
        oxGfxMaterial* gouraud = Material("VEXO_Gouraud");
        if (c.bit20) GouraudSubPipeline::SetMaterialExtraOptionFlag(gouraud, true);
        ASSERT_EQ(stage->AddPrimitive(Primitive(List(gouraud))), kGfxPrimitiveTaken);
        float value = 0.0f;
        // GetShaderParamFloat returns 0 when it finds the parameter; otherwise value keeps its
        // 0.0. The check comes before the pass, so the parameter must already be written when the
        // primitive is added.
        EXPECT_EQ(GetShaderParamFloat(gouraud->statics, extra, &value) == 0, c.param)
            << int(c.settingsByte) << c.bit20;
        EXPECT_EQ(value, c.param ? 1.0f : 0.0f);
        Publish();
        EXPECT_EQ(Pass().size(), 1u);
        EXPECT_EQ((gouraud->flags & (1u << 20)) != 0, c.bitAfterPass) << int(c.settingsByte) << c.bit20;
        EXPECT_EQ(gouraud->flags & ~(1u << 20), kGfxDefaultMaterialStates) << "the other states stay";
    }
    // The settings object is shared beyond this test, so the byte is put back to 0.
    settings->extraOption = 0;
}

TEST_F(GouraudStageTest, TheExtraOptionFlagSetsAndClearsOnlyBitTwentyAndMarksTheMaterialChanged) {
    // This start value has every bit set except bit 20 (0x00100000), so a change to any other bit
    // would show in the comparisons below.
    oxGfxMaterial* material = Material("VEXO_Gouraud", 0xFFEFFFFFu);
    material->ClearStateBits(oxGfxMaterial::kChangedBit);
    GouraudSubPipeline::SetMaterialExtraOptionFlag(material, true);
    EXPECT_EQ(material->flags, 0xFFFFFFFFu);
    EXPECT_NE(material->State() & oxGfxMaterial::kChangedBit, 0u);
    // Cleared again so that the second check proves the clearing call marks the change too, and
    // does not just see the mark left by the first.
    material->ClearStateBits(oxGfxMaterial::kChangedBit);
    GouraudSubPipeline::SetMaterialExtraOptionFlag(material, false);
    EXPECT_EQ(material->flags, 0xFFEFFFFFu);
    EXPECT_NE(material->State() & oxGfxMaterial::kChangedBit, 0u);
    GouraudSubPipeline::SetMaterialExtraOptionFlag(nullptr, true);  // nothing to change
}

TEST_F(GouraudStageTest, TheMaterialsTexturesAndAListsOwnVertexFormatGoWithTheDraw) {
    auto* texture = static_cast<oxGfxPCTexture*>(
        g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCTexture::kType));
    ASSERT_NE(texture, nullptr);
    // Without this extra reference the texture's life would depend on the material's hold alone.
    texture->AddRef();  // the test's own hold, given back at its end
    ASSERT_EQ(texture->Create(0, 0, 1, 1, 4, 4, 0, 1, 0), 0u);
    oxGfxMaterial* textured = Material("VEXO_Gouraud");
    oxGfxTextureEntry colour;
    colour.texture = texture;
    colour.samplerWord = 0x2409;
    textured->AddTexture(oxGfxHashcode::FromString("ColorMap"), colour);
    oxGfxMaterial* bare = Material("VEXO_Gouraud");
    bare->AddTexture(oxGfxHashcode::FromString("ColorMap"), oxGfxTextureEntry{});  // an entry without texture
    oxGfxDisplayListEntry* formatted = List(bare);
    formatted->desc.vertexFormat = 0x042;
    ASSERT_EQ(stage->AddPrimitive(Primitive(List(textured))), kGfxPrimitiveTaken);
    oxGfxPipelinePrimitiveDisplayList* withoutLayout = Primitive(formatted);
    // With no layout the stage has to describe the vertices by the record's vertexFormat. The
    // first list has a layout, so it sets no format.
    withoutLayout->layout = nullptr;
    ASSERT_EQ(stage->AddPrimitive(withoutLayout), kGfxPrimitiveTaken);
    Publish();
    ASSERT_EQ(Pass().size(), 2u);
    std::vector<uintptr_t> stage0;
    std::vector<uint32_t> formats;
    for (const Call& call : Log().Calls()) {
        // Only whether a texture was bound is kept, as 1 or 0. The expected single 1 therefore
        // rules out both a second binding and a call that sets stage 0 back to null.
        if (call.id() == CallId::SetTexture && call.U32At(0) == 0) stage0.push_back(call.U32At(1) != 0);
        if (call.id() == CallId::SetFVF) formats.push_back(call.U32At(0));
    }
    EXPECT_EQ(stage0, std::vector<uintptr_t>{1})
        << "the textured material binds its map; the bare one nothing";
    // The sampler word travels with the texture entry to sampler 0, the one the shader's constant
    // table gives for "ColorMap".
    EXPECT_EQ(wrapper.SamplerWord(0), 0x2409u);
    EXPECT_EQ(formats, std::vector<uint32_t>{0x042}) << "only the list without a layout sets its format";
    ReleaseGfxResource(texture);
}

TEST_F(GouraudStageTest, WithoutADeviceEntriesAreTakenButNotDrawn) {
    // A second stage outside the pipeline that never gets SetDevice. The assertion below makes
    // sure the library holds no wrapper it could use instead.
    GouraudSubPipeline alone;
    alone.SetShaderSource(&shaders);
    ASSERT_EQ(g_GfxGenericLib->deviceWrapper, nullptr);
    wrapper.extraOptionParam = oxGfxHashcode::FromString("ExtraGouraudOption").value;
    oxGfxMaterial* gouraud = Material("VEXO_Gouraud");
    GouraudSubPipeline::SetMaterialExtraOptionFlag(gouraud, true);
    ASSERT_EQ(alone.AddPrimitive(Primitive(List(gouraud))), kGfxPrimitiveTaken);
    // The parameter's name is known only to the fixture's wrapper, which this stage cannot reach,
    // so the bit on the material leads to no write.
    EXPECT_EQ(gouraud->statics.Find(oxGfxHashcode::FromString("ExtraGouraudOption")),
              oxGfxStaticParamMap::End());
    Publish();
    Log().Clear();
    // The pass reports failure because its entry could not be drawn, but it still empties the list
    // and lets go of the material.
    EXPECT_EQ(alone.Render(context), 1u);
    EXPECT_EQ(Log().Count(CallId::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(alone.EntryCount(), 0u);
    EXPECT_EQ(gouraud->RefCount(), 1);
}

TEST_F(GouraudStageTest, TerminateForgetsTheEntriesWithoutDrawing) {
    oxGfxMaterial* gouraud = Material("VEXO_Gouraud");
    ASSERT_EQ(stage->AddPrimitive(Primitive(List(gouraud))), kGfxPrimitiveTaken);
    EXPECT_EQ(stage->Terminate(), 0u);
    EXPECT_EQ(stage->EntryCount(), 0u);
    EXPECT_EQ(gouraud->RefCount(), 1);
    EXPECT_EQ(layout->refCount.load(), 1);
    // The list itself is still published. The pass draws nothing because the stage no longer has
    // an entry for it, and it returns 0 as for any empty stage.
    Publish();
    EXPECT_TRUE(Pass().empty());
    EXPECT_EQ(lastResult, 0u);
}

}  // namespace
