// The ShaderZ pipeline: display lists of the ShaderZ shader taken for one frame, drawn with their shader
// bound and constants uploaded into the frame's targets.
#include "engine/render/pipelines/shaderz.h"

#include <gtest/gtest.h>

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
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/view.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/shaders/constants.h"
#include "support/test_support.h"
#include "support/thread_roles.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// Gives each test a recording device, a cache of two small shaders, the display-list manager and a
// pipeline ready to take primitives. Tests build geometry with Triangle, wrap it with Primitive,
// and call Publish before anything is drawn.
class ShaderZTest : public testing::Test {
  protected:
    // PreInit comes before the managers are used, and the device before whatever is given it. The
    // shader library and constant manager are in place before the pipeline, since its draws need
    // named constants evaluated.
    ShaderZTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 256;
        params.backBufferHeight = 256;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        // The named constants evaluate through the shader library, on this device.
        oxGfxRegisterShaderLibrary();
        constants = std::make_unique<oxGfxConstantManager>();
        oxGfxConstantManager::SetRenderContext(&wrapper);
        // The cached shader is the variant with useSpecular = 1. Material does not set that
        // option, so the pair is found only once AddPrimitive has set it on the material's spec.
        // The one symbol takes registers 0 to 3.
        const std::string symbols =
            R"("options": {"useSpecular": 1}, "vs_symbols": [{"name": "g_mWorldViewProjection", "register": 0, "count": 4}])";
        shadertest::BuildCache(
            R"({"offline": {"shaders": [)" + shadertest::Shader(R"("name": "InvalidShader", "kind": 0)") +
                "," + shadertest::Shader(R"("name": "VEXO_ShaderZ", "kind": 0, )" + symbols) +
                R"(], "kinds": [{"name": "InvalidShader", "kinds": 1}, {"name": "VEXO_ShaderZ", "kinds": 1}]}})",
            dir / "ShaderCache");
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        lists = oxGfxGenericDisplayListManager::GetInstance();
        EXPECT_EQ(lists->Init(32, 4096, 512, raw), 0u);
        pipeline = std::make_unique<CShaderZPipeline>();
        pipeline->SetDevice(&wrapper);
        // 200 by 100 differs from the back buffer's 256 by 256, so a viewport of that size can
        // only have come from the context. The context gets no camera, and the tests expect the
        // world-view-projection to be the placement alone.
        context.viewport = {0, 0, 200, 100, 0.0f, 1.0f};
    }
    // The pipeline goes first, while the constants, lists and materials it works with still exist.
    // One test gives the pipeline away, and the reset then finds nothing to do. The lists end
    // before the library, and the device is released last.
    ~ShaderZTest() override {
        pipeline.reset();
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
    oxGfxMaterial* Material(const char* shader) {
        oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString(shader);
        material->flags = kGfxDefaultMaterialStates;
        // The count stands at 1 from here on, and the tests build on it: 16 entries bring it to
        // 17, and it must be back at 1 when they are gone.
        material->AddRef();  // the test's own count: the pipeline's entries count theirs on top
        materials.push_back(material);
        return material;
    }
    // One triangle of the frame, placed at (1, 2, 3), with the material given to its entry; the frame is
    // then made the render frame and uploaded.
    oxGfxDisplayListEntry* Triangle(oxGfxMaterial* material) {
        // Three corners of three floats, 36 bytes at a stride of 12.
        const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::memcpy(lists->GetEditVertexData(sizeof(vertices)), vertices, sizeof(vertices));
        for (uint16_t index : {0, 1, 2})
            lists->AppendIndex(index);
        GenericPrimitiveDesc desc{};
        desc.type = 3;  // triangle list
        desc.vertexCount = 3;
        desc.indexCount = 3;
        desc.vertexStride = 12;
        desc.worldTransform = Mat44SetTranslation({1, 2, 3, 1});
        desc.material = material;
        // The entry is taken after its vertices and indices are in. TakeEntry can return null,
        // which is passed on. Several triangles may be made before one Publish, as the meta
        // pipeline test does.
        oxGfxDisplayListEntry* entry = lists->TakeEntry();
        if (entry) oxGfxGenericDisplayListManager::FillEntry(*entry, desc);
        return entry;
    }
    // Ends the building of the frame. It has to come after the last Triangle and before a render;
    // a test that only adds and drops primitives can do without it.
    void Publish() {
        lists->BeginFrame();
        lists->UploadFrame();
    }
    // The default of no material makes the pipeline fall back on the entry's own. The entry is
    // only pointed to and must outlive the primitive's use.
    std::unique_ptr<oxGfxPipelinePrimitiveDisplayList> Primitive(oxGfxDisplayListEntry* entry,
                                                                 oxGfxMaterial* material = nullptr) {
        auto primitive = std::make_unique<oxGfxPipelinePrimitiveDisplayList>();
        primitive->displayList = entry;
        primitive->material = material;
        return primitive;
    }
    size_t Draws() { return Log().Count(CallId::DrawIndexedPrimitive); }

    zorva::test::TempDir dir;
    std::string logPath = (dir / "gfx.log");
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxGenericDisplayListManager* lists = nullptr;
    std::unique_ptr<oxGfxConstantManager> constants;
    std::unique_ptr<CShaderZPipeline> pipeline;
    oxGfxViewContext context;
    std::vector<oxGfxMaterial*> materials;
};

TEST_F(ShaderZTest, TakesAtMostSixteenShaderZDisplayListsAFrame) {
    EXPECT_STREQ(pipeline->GetName(), "ShaderZ pipeline");
    EXPECT_TRUE(pipeline->IsA(MemoryOrderFourCC("SHZP")));
    oxGfxMaterial* shaderZ = Material("VEXO_ShaderZ");
    oxGfxDisplayListEntry* entry = Triangle(shaderZ);
    // VEXO_Gouraud is not in the cache, and need not be: the primitive is turned away by its
    // shader name.
    oxGfxDisplayListEntry* other = Triangle(Material("VEXO_Gouraud"));
    oxGfxPipelinePrimitiveGeometry geometry;
    geometry.material = shaderZ;
    struct Case {
        const char* what;
        std::unique_ptr<oxGfxPipelinePrimitiveDisplayList> primitive;
    };
    // The second case shows which material wins: the entry's shader is the right one, yet the
    // primitive's own material overrides it and the primitive is refused.
    Case refused[] = {{"another shader", Primitive(other)},
                      {"another shader on the primitive", Primitive(entry, Material("VEXO_Gouraud"))},
                      {"no material at all", Primitive(nullptr)}};
    for (Case& c : refused)
        EXPECT_EQ(pipeline->AddPrimitive(c.primitive.get()), kGfxPrimitiveDeclined) << c.what;
    // The material is right here, but the primitive is not a display list, and the pipeline takes
    // nothing else.
    EXPECT_EQ(pipeline->AddPrimitive(&geometry), kGfxPrimitiveDeclined);
    EXPECT_EQ(pipeline->AddPrimitive(nullptr), kGfxPrimitiveDeclined);
    EXPECT_EQ(pipeline->EntryCount(), 0u);

    std::vector<std::unique_ptr<oxGfxPipelinePrimitiveDisplayList>> taken;
    // The same display list may be added repeatedly, and each addition fills a place of its own.
    // Numbers 0 to 15 are taken and number 16, the seventeenth, is declined.
    for (uint32_t i = 0; i < 17; ++i) {
        taken.push_back(Primitive(entry));
        EXPECT_EQ(pipeline->AddPrimitive(taken.back().get()),
                  i < 16 ? kGfxPrimitiveTaken : kGfxPrimitiveDeclined)
            << i;
    }
    EXPECT_EQ(pipeline->EntryCount(), 16u);
    // Every entry counts its material until it is drawn or dropped: a bank letting it go meanwhile does
    // not take it from under the frame.
    EXPECT_EQ(shaderZ->RefCount(), 17);
    // The entry's material was the one found; it is now lit with its specular term, and its pair is bound.
    const CShaderZPipeline::Entry& first = pipeline->EntryAt(0);
    EXPECT_EQ(first.material, shaderZ);
    // The transform is pointed to and not copied, so the display-list entry has to stay in place
    // until the frame is drawn.
    EXPECT_EQ(first.world, &entry->desc.worldTransform);
    EXPECT_NE(first.vertexShader, nullptr);
    EXPECT_NE(first.pixelShader, nullptr);
    ASSERT_NE(g_GfxSpecManager, nullptr);
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(shaderZ->spec, oxGfxHashcode::FromString("useSpecular").value),
              1u);
    // Held for the frame only: they are never let go one by one, and the end empties them.
    EXPECT_FALSE(pipeline->RemovePrimitive(taken[0].get()));
    // Terminate lets go of the 16 entries and their counts without drawing them, which brings the
    // material back from 17 to 1.
    EXPECT_EQ(pipeline->Terminate(), 0u);
    EXPECT_EQ(pipeline->EntryCount(), 0u);
    EXPECT_EQ(shaderZ->RefCount(), 1);
    EXPECT_EQ(pipeline->HandleMessage(nullptr), 4u);
}

TEST_F(ShaderZTest, RenderBindsTheShaderFlushesTheConstantsAndDrawsEveryEntryOnce) {
    oxGfxMaterial* shaderZ = Material("VEXO_ShaderZ");
    oxGfxDisplayListEntry* entry = Triangle(shaderZ);
    Publish();
    // One primitive relies on the entry's material and the other brings its own; both routes must
    // lead to a draw.
    auto a = Primitive(entry);
    auto b = Primitive(entry, shaderZ);
    ASSERT_EQ(pipeline->AddPrimitive(a.get()), 0u);
    ASSERT_EQ(pipeline->AddPrimitive(b.get()), 0u);
    // The shaders are fetched now because Render empties the entries. The casts reach the device
    // objects, which are what the log records, so the bound pair can be compared with them.
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(pipeline->EntryAt(0).vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(pipeline->EntryAt(0).pixelShader);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    ASSERT_NE(vertex->ConstantTable(), nullptr);
    Log().Clear();
    EXPECT_EQ(pipeline->Render(context), 0u);
    EXPECT_EQ(Draws(), 2u);
    EXPECT_EQ(pipeline->EntryCount(), 0u);
    EXPECT_EQ(shaderZ->RefCount(), 1);  // the drawn entries let theirs go
    // Before the first draw: the viewport of the frame, the pair, and the transposed world-view-projection
    // of the entry's placement (translation in the last column) at register 0.
    bool viewport = false, vertexBound = false, pixelBound = false, matrix = false;
    // Stops at the first draw, so only what was in force for it counts. The shader flags are
    // overwritten at each bind and thus tell of the last one before the draw, while viewport stays
    // true once seen.
    for (const Call& call : Log().Calls()) {
        if (call.id() == CallId::DrawIndexedPrimitive) break;
        if (call.id() == CallId::SetViewport) viewport = true;
        if (call.id() == CallId::SetVertexShader) vertexBound = call.ObjectAt(0) == vertex->DeviceShader();
        if (call.id() == CallId::SetPixelShader) pixelBound = call.ObjectAt(0) == pixel->DeviceShader();
        if (call.id() == CallId::SetVertexShaderConstantF && call.U32At(0) == 0 && call.U32At(2) == 4) {
            // In the transposed matrix elements 3, 7 and 11 end the first three rows and hold the
            // translation, here 1, 2 and 3 from Triangle.
            float m[16];
            std::memcpy(m, call.BytesAt(1).data(), sizeof m);
            matrix = m[3] == 1 && m[7] == 2 && m[11] == 3;
        }
    }
    EXPECT_TRUE(viewport);
    EXPECT_TRUE(vertexBound);
    EXPECT_TRUE(pixelBound);
    EXPECT_TRUE(matrix);
    EXPECT_EQ(wrapper.CurrentViewport().width, 200u);
    // Nothing taken: the next frame touches no device state.
    Log().Clear();
    EXPECT_EQ(pipeline->Render(context), 0u);
    EXPECT_TRUE(Log().Calls().empty());
}

TEST_F(ShaderZTest, TargetsOneToThreeLeftSetAreUnsetAndAnEntryThatCannotDrawIsReported) {
    oxGfxMaterial* shaderZ = Material("VEXO_ShaderZ");
    oxGfxDisplayListEntry* entry = Triangle(shaderZ);
    Publish();
    compat::gfx::ISurface* colour = nullptr;
    compat::gfx::ISurface* extra = nullptr;
    ASSERT_EQ(raw->CreateRenderTarget(16, 16, compat::gfx::Format::A8R8G8B8,
                                      compat::gfx::MultisampleType::None, 0, false, &colour, nullptr),
              compat::gfx::kOk);
    ASSERT_EQ(raw->CreateRenderTarget(16, 16, compat::gfx::Format::A8R8G8B8,
                                      compat::gfx::MultisampleType::None, 0, false, &extra, nullptr),
              compat::gfx::kOk);
    // Set through the wrapper so that its cache knows slot 2 is in use, and before the log is
    // cleared so that this call is not among those compared below.
    wrapper.SetRenderTarget(2, extra);
    auto good = Primitive(entry);
    // An entry without indices cannot be drawn: the others still are, and the pass reports it.
    oxGfxDisplayListEntry empty = *entry;
    empty.indexCount = 0;
    auto bad = Primitive(&empty);
    ASSERT_EQ(pipeline->AddPrimitive(good.get()), 0u);
    ASSERT_EQ(pipeline->AddPrimitive(bad.get()), 0u);
    Log().Clear();
    ShaderZFrameTargets targets;
    targets.colour[0] = colour;
    targets.viewport = {0, 0, 16, 16, 0.0f, 1.0f};
    // True means here that an entry could not be drawn, not that the pass succeeded. The good
    // entry, added first, still gives the one draw.
    EXPECT_TRUE(pipeline->RenderTargets(wrapper, targets, nullptr));
    EXPECT_EQ(Draws(), 1u);
    std::vector<std::string> targetCalls;
    for (const Call& call : Log().Calls())
        if (call.id() == CallId::SetRenderTarget)
            targetCalls.push_back(std::to_string(call.U32At(0)) + (call.ObjectAt(1) ? ":set" : ":null"));
    // Slot 0 gets the frame's colour target and slot 2 is emptied. Slots 1 and 3 were never set,
    // so no call is spent on them.
    EXPECT_EQ(targetCalls, (std::vector<std::string>{"0:set", "2:null"}));
    EXPECT_EQ(wrapper.Cache()->CachedRenderTarget(2), nullptr);
    // The depth surface is set once although the test names none in targets.
    EXPECT_EQ(Log().Count(CallId::SetDepthStencilSurface), 1u);
    colour->Release();
    extra->Release();
}

TEST_F(ShaderZTest, TheMetaPipelineHandsItTheFramesShaderZDisplayListsWithTheirLayout) {
    oxGfxMaterial* shaderZ = Material("VEXO_ShaderZ");
    oxGfxDisplayListEntry* entry = Triangle(shaderZ);
    oxGfxDisplayListEntry* other = Triangle(Material("VEXO_Gouraud"));
    Publish();
    // Declared before the group, so it is destroyed after it.
    oxGfxVertexDeclarationManager layouts;
    oxGfxDisplayListGroup group;
    oxGfxAlignedVector<uint32_t> layout;
    layout.PushBack(MakeVertexElement(2, 0, 0, 0, 0));  // a position
    ASSERT_EQ(group.Init(layout), 0u);
    // Both lists share the group and its vertex layout, so the shader alone tells them apart.
    group.Add(entry);
    group.Add(other);
    auto* meta = new oxGfxMetaPipeline;
    meta->SetDevice(&wrapper);
    // The fixture gives up its ownership here, so its destructor has nothing left to reset. The
    // bare pointer is used only before meta is deleted.
    CShaderZPipeline* shaderZPipeline = pipeline.release();
    meta->AddPipeline(shaderZPipeline);
    meta->Init();
    // The ShaderZ list is taken, the other is not.
    EXPECT_EQ(meta->AddDisplayLists(&group), 1u);
    ASSERT_EQ(shaderZPipeline->EntryCount(), 1u);
    EXPECT_EQ(shaderZPipeline->EntryAt(0).layout, group.DisplayList());
    // The entry counts the layout as it does its material, so the layout cannot go away between
    // adding and drawing. After the render the count is back to the group's 1.
    EXPECT_EQ(group.DisplayList()->refCount.load(), 2);  // the group's and the entry's
    Log().Clear();
    oxGfxSceneView view;
    meta->Render(view);
    EXPECT_EQ(Draws(), 1u);
    bool declared = false;
    // The group's declaration has to reach the device, since it tells how the vertices are to be
    // read; an entry that lost its layout would fail here.
    for (const Call& call : Log().Calls())
        declared = declared || (call.id() == CallId::SetVertexDeclaration &&
                                call.ObjectAt(0) == group.DisplayList()->declaration);
    EXPECT_TRUE(declared);
    EXPECT_EQ(group.DisplayList()->refCount.load(), 1);
    // The pipeline goes before the group whose layout it was given.
    delete meta;
    group.Release();
}

#if ZORVA_ASSERTS
// Built only with assertions on, because the abort comes from one. No fixture is needed: the
// thread check must stop Render before it touches a device or the library.
TEST(ShaderZThreadRule, ARenderFromAnotherThreadThanTheRenderThreadAborts) {
    // In this style the child process starts the test binary afresh instead of going on from a
    // fork, which suits a statement that deals with other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so the render role given away there does not change this
    // process. The pattern fixes the file and the message but takes any line number, so edits to
    // the pipeline do not break it.
    EXPECT_DEATH(
        {
            zorva::test::GiveRoleToAnotherThread(zorva::ThreadRole::kRender);
            CShaderZPipeline pipeline;
            oxGfxViewContext context;
            static_cast<void>(pipeline.Render(context));
        },
        "shaderz\\.cpp:[0-9]+: contract broken: wrong thread: the render thread only");
}
#endif

}  // namespace
