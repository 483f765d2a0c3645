// The test pipeline: geometry primitives culled and drawn opaque first, then the frame's display lists,
// then the blended primitives.
#include "engine/render/pipelines/testpipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// The material flag that makes a primitive blended. Added to the default states it sends the
// primitive to the blended queue on Submit, and with skipBlended set it makes AddPrimitive refuse
// it.
constexpr uint32_t kTpBlend = 1u << 19;

// Runs the pipeline on a recording device, so the tests judge a frame by the calls it logged and
// not by pixels. The constructor builds in dependency order: library, device, resource manager,
// shader cache, then the pipeline. The usual path of a test is Geometry, AddPrimitive, Submit,
// Log().Clear() and Render, followed by a look at the log.
class TestPipelineTest : public testing::Test {
  protected:
    TestPipelineTest() {
        // Setup uses EXPECT because the ASSERT macros return from the function, which a
        // constructor does not allow. A failed step is therefore reported but does not stop the
        // steps after it.
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 256;
        params.backBufferHeight = 256;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        // The cache holds just these two shaders. VEXO_Gouraud is the one the drawable materials
        // name; a material naming another shader, as in RefusedItems, has nothing to resolve to.
        shadertest::BuildCache(
            R"({"offline": {"shaders": [)" + shadertest::Shader(R"("name": "InvalidShader", "kind": 0)") +
                "," + shadertest::Shader(R"("name": "VEXO_Gouraud", "kind": 0)") +
                R"(], "kinds": [{"name": "InvalidShader", "kinds": 1}, {"name": "VEXO_Gouraud", "kinds": 1}]}})",
            dir / "ShaderCache");
        // The cache was built in the ShaderCache subdirectory, yet the reader is given its parent
        // directory.
        EXPECT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
        pipeline = std::make_unique<oxGfxGenericPipelineTest>();
        pipeline->SetDevice(&wrapper);
        context.viewport.width = 256;
        context.viewport.height = 256;
    }
    ~TestPipelineTest() override {
        // Runs over every primitive Geometry made, including ones never added or already removed,
        // for which RemovePrimitive just answers false. It needs a live pipeline whenever the
        // vector is not empty.
        for (auto& p : primitives)
            pipeline->RemovePrimitive(p.get());
        // Reset by hand because members are destroyed only after this body, when the library and
        // the device would already be gone.
        pipeline.reset();
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        for (auto& sub : subs)
            sub->Clear();
        // Gives back the reference Geometry took with AddRef, after the sub-geometries attached to
        // the buffer have been cleared.
        ReleaseGfxResource(vertexBuffer);
        // Only the display-list test creates this manager, so the code asks for an existing one
        // and does not make one just to end it.
        if (oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::Existing()) lists->Term();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        // The device goes last, once the library has ended and the resources no longer have it as
        // their device.
        raw->Release();
    }

    // The log grows over the whole life of the device, setup included. Tests clear it just before
    // Render so that what they read belongs to that frame.
    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }
    // Takes a material from the pool and records it for release in the destructor. A test may thus
    // null a primitive's material pointer without losing the material.
    oxGfxMaterial* Material(const char* shader, uint32_t flags) {
        oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString(shader);
        material->flags = flags;
        materials.push_back(material);
        return material;
    }
    // A geometry primitive of `indices` indices (a triangle list) with a material of the shader.
    oxGfxPipelinePrimitiveGeometry* Geometry(const char* shader, uint32_t flags, uint32_t indices) {
        // One vertex buffer is made on first use and shared by all later geometries of the test.
        if (!vertexBuffer) {
            vertexBuffer = static_cast<oxGfxPCVertexBuffer*>(g_GfxResourceManager->CreateNamedResource(
                kGfxNullHashcode, kGfxNullHashcode, oxGfxPCVertexBuffer::kType));
            // The fixture's own reference, held until the destructor releases it.
            vertexBuffer->AddRef();
            vertexBuffer->Create(6 * 32, 8, 1);
            vertexBuffer->Blocks().push_back({0, 32, {}});
        }
        // Each sub-geometry and primitive is held through a unique_ptr, so the raw pointers handed
        // out stay valid when the vectors grow.
        subs.push_back(std::make_unique<oxGfxGenericPrimitive>());
        oxGfxGenericPrimitive* sub = subs.back().get();
        sub->AttachVertexBuffer(vertexBuffer, 0);
        sub->indexCount = indices;
        // The highest vertex index used: 2 for 3 indices, 5 for 6. A count of 0 would wrap around
        // to the largest unsigned value, so callers pass at least 3.
        sub->maxIndex = indices - 1;
        // The bounding sphere is what the view test culls by. The centre keeps its default here,
        // and a test that wants the primitive elsewhere moves it.
        sub->sphereRadius = 1.0f;
        primitives.push_back(std::make_unique<oxGfxPipelinePrimitiveGeometry>());
        oxGfxPipelinePrimitiveGeometry* primitive = primitives.back().get();
        primitive->material = Material(shader, flags);
        primitive->subGeometry = sub;
        return primitive;
    }
    // The draws of the log as "type:primitives".
    std::vector<std::string> Draws() {
        std::vector<std::string> out;
        // Argument 0 of DrawIndexedPrimitive is the primitive type and argument 5 the primitive
        // count. Three indices of a triangle list thus give "4:1" and six give "4:2", so the index
        // count tells the draws apart.
        for (const Call& call : Log().Calls())
            if (call.id() == CallId::DrawIndexedPrimitive)
                out.push_back(std::to_string(call.U32At(0)) + ":" + std::to_string(call.U32At(5)));
        return out;
    }

    // Must stay declared before logPath, whose initialiser uses it; members are initialised in the
    // order of declaration.
    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    std::unique_ptr<oxGfxGenericPipelineTest> pipeline;
    oxGfxViewContext context;
    oxGfxPCVertexBuffer* vertexBuffer = nullptr;
    // The pool owns the materials, and this list only remembers which to release. The two vectors
    // below own their objects.
    std::vector<oxGfxMaterial*> materials;
    std::vector<std::unique_ptr<oxGfxGenericPrimitive>> subs;
    std::vector<std::unique_ptr<oxGfxPipelinePrimitiveGeometry>> primitives;
};

TEST_F(TestPipelineTest, OpaquePrimitivesThenDisplayListsThenBlendedPrimitives) {
    EXPECT_STREQ(pipeline->GetName(), "Test pipeline");
    EXPECT_TRUE(pipeline->IsA(MemoryOrderFourCC("PTST")));
    // A frame's display list: one line from the display-list manager's buffers.
    oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::GetInstance();
    ASSERT_EQ(lists->Init(4, 256, 8, raw), 0u);
    const float vertices[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two vertices of four floats each: 2 * 16 = 32 bytes, which matches the vertexCount and
    // vertexStride of the descriptor below.
    std::memcpy(lists->GetEditVertexData(sizeof(vertices)), vertices, sizeof(vertices));
    for (uint16_t index : {0, 1})
        lists->AppendIndex(index);
    GenericPrimitiveDesc desc{};
    // The descriptor's own numbering: its 1 reaches the device as type 2, which is why the draw is
    // expected as "2:1".
    desc.type = 1;  // line list
    desc.vertexCount = 2;
    desc.indexCount = 2;
    desc.vertexStride = 16;
    // The vertices and indices are written before the slot is filled, and the upload comes after
    // it. Render later draws from the returned entry.
    oxGfxDisplayListEntry* entry = lists->FillPrimitiveSlot(desc);
    ASSERT_NE(entry, nullptr);
    lists->BeginFrame();
    lists->UploadFrame();

    // Offered blended first: the order of drawing is not the order of offering.
    oxGfxPipelinePrimitiveGeometry* blended =
        Geometry("VEXO_Gouraud", kGfxDefaultMaterialStates | kTpBlend, 6);
    oxGfxPipelinePrimitiveGeometry* opaque = Geometry("VEXO_Gouraud", kGfxDefaultMaterialStates, 3);
    ASSERT_EQ(pipeline->AddPrimitive(blended), 0u);
    ASSERT_EQ(pipeline->AddPrimitive(opaque), 0u);
    oxGfxPipelinePrimitiveDisplayList list;
    list.material = Material("VEXO_Gouraud", kGfxDefaultMaterialStates);
    list.displayList = entry;
    ASSERT_EQ(pipeline->AddPrimitive(&list), 0u);

    // Adding makes a primitive known to the pipeline, while Submit queues it for one frame. The
    // display list is added but never submitted here, and it is still drawn.
    pipeline->Submit(context, blended);
    pipeline->Submit(context, opaque);
    EXPECT_EQ(pipeline->OpaqueCount(), 1u);
    EXPECT_EQ(pipeline->BlendedCount(), 1u);
    // This pipeline has no scene, so the clear is requested on the pipeline itself. Render uses
    // the request up and leaves the flags at 0.
    pipeline->clearFlags = 3;
    Log().Clear();
    ASSERT_EQ(pipeline->Render(context), 0u);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"4:1", "2:1", "4:2"}));  // triangle, line, two triangles
    EXPECT_EQ(Log().Count(CallId::Clear), 1u);
    EXPECT_EQ(pipeline->clearFlags, 0u);
    // The queues and the frame's display lists are emptied: the next frame with nothing submitted binds
    // and clears nothing.
    EXPECT_EQ(pipeline->OpaqueCount() + pipeline->BlendedCount() + pipeline->DisplayListCount(), 0u);
    Log().Clear();
    // Set again so that the empty log proves a requested clear is skipped when nothing is queued,
    // and not merely that no clear was asked for.
    pipeline->clearFlags = 3;
    ASSERT_EQ(pipeline->Render(context), 0u);
    EXPECT_TRUE(Log().Calls().empty());
}

// A pipeline with targets of its own draws its frame into them (cleared as its scene asks, even with
// nothing to draw), gives its scene the depth target and the colour target, and binds the frame's targets
// again for the scenes after it.
TEST_F(TestPipelineTest, OwnTargetsTakeTheFrameAndTheFramesTargetsComeBack) {
    ASSERT_EQ(g_GfxRenderTargetManager->CreateMainTargets(256, 256, false), 0u);
    oxGfxPCRenderTarget* main = g_GfxRenderTargetManager->MainTarget();
    oxGfxPCRenderTarget* depthBuffer = g_GfxRenderTargetManager->DepthBufferTarget();
    ASSERT_TRUE(main && main->Surface() && depthBuffer && depthBuffer->Surface());
    // Kept on the heap so that the test can destroy it after the pipeline, which is given its raw
    // pointer.
    auto scene = std::make_unique<oxGfxScene>();
    pipeline->SetScene(scene.get());
    // A size unlike the 256 by 256 frame and not square, so that a mix-up with the frame's targets
    // or of width and height shows in the checks below.
    pipeline->RenderIntoOwnTarget(64, 32);
    // Here the clear comes from the view context, not from the pipeline's clearFlags as in the
    // test above.
    context.clearFlags = 3;
    context.clearColour = 0xFF000000u;
    oxGfxPipelinePrimitiveGeometry* opaque = Geometry("VEXO_Gouraud", kGfxDefaultMaterialStates, 3);
    ASSERT_EQ(pipeline->AddPrimitive(opaque), 0u);
    pipeline->Submit(context, opaque);
    Log().Clear();
    ASSERT_EQ(pipeline->Render(context), 0u);
    oxGfxPCRenderTarget* colour = pipeline->OwnColourTarget();
    oxGfxPCRenderTarget* depth = pipeline->OwnDepthTarget();
    ASSERT_TRUE(colour && depth);
    EXPECT_EQ(colour->Texture()->width, 64u);
    EXPECT_EQ(colour->Texture()->height, 32u);
    EXPECT_EQ(depth->Texture()->format, oxGfxGenericPipelineTest::kOwnDepthFormat);
    EXPECT_NE(colour, main);
    // The scene's renderTarget receives the depth target, and the colour target goes into
    // surfaces[0].
    EXPECT_EQ(scene->renderTarget, depth);
    EXPECT_EQ(scene->surfaces[0], colour);
    // In order: its colour and depth targets, its clear, the draw, then the frame's targets again.
    std::vector<std::string> order;
    // Reduces the log to the calls whose order matters. SetRenderTarget carries the slot first and
    // the surface second, and only slot 0 is followed; SetDepthStencilSurface carries just the
    // surface. The "other" labels make an unexpected binding visible in the failure message.
    for (const Call& call : Log().Calls()) {
        if (call.id() == CallId::SetRenderTarget && call.U32At(0) == 0)
            order.push_back(call.ObjectAt(1) == colour->Surface() ? "own colour"
                            : call.ObjectAt(1) == main->Surface() ? "frame colour"
                                                                  : "other colour");
        if (call.id() == CallId::SetDepthStencilSurface)
            order.push_back(call.ObjectAt(0) == depth->Surface()         ? "own depth"
                            : call.ObjectAt(0) == depthBuffer->Surface() ? "frame depth"
                                                                         : "other depth");
        if (call.id() == CallId::Clear) order.push_back("clear");
        if (call.id() == CallId::DrawIndexedPrimitive) order.push_back("draw");
    }
    // The clear must lie between the binding of the own targets and the draw. Earlier it would
    // wipe the frame's targets, later it would wipe the draw.
    EXPECT_EQ(order, (std::vector<std::string>{"own colour", "own depth", "clear", "draw", "frame colour",
                                               "frame depth"}));
    // Nothing submitted: the frame is still cleared, into the same targets, which nobody else is handed.
    Log().Clear();
    // The first Render emptied the queue, so this frame has no draws. Unlike a pipeline without
    // targets of its own, this one still clears, since its targets would otherwise keep the
    // previous picture.
    ASSERT_EQ(pipeline->Render(context), 0u);
    EXPECT_EQ(Log().Count(CallId::Clear), 1u);
    EXPECT_EQ(pipeline->OwnColourTarget(), colour);
    // Asking the manager for a target of the same 64 by 32 size must not yield the pipeline's own
    // one.
    EXPECT_NE(g_GfxRenderTargetManager->GetOrCreateTarget(64, 32, 0, 0, 0, 1), colour);
    // The local scene would die before the fixture's destructor runs, so the pipeline has to go
    // first, here. Emptying primitives beforehand keeps the destructor's loop from calling through
    // the reset pipeline.
    pipeline->RemovePrimitive(opaque);
    primitives.clear();
    pipeline.reset();
    scene.reset();
}

TEST_F(TestPipelineTest, RefusedItems) {
    oxGfxInstance multiple(kGfxMultipleInstanceType);
    oxGfxPipelinePrimitiveGeometry* ofMultiple = Geometry("VEXO_Gouraud", kGfxDefaultMaterialStates, 3);
    ofMultiple->instance = &multiple;
    oxGfxPipelinePrimitiveGeometry* noMaterial = Geometry("VEXO_Gouraud", kGfxDefaultMaterialStates, 3);
    noMaterial->material = nullptr;
    oxGfxPipelinePrimitiveGeometry* noShader = Geometry("VEXO_Unknown", kGfxDefaultMaterialStates, 3);
    oxGfxPipelinePrimitiveGeometry* noSource = Geometry("VEXO_Gouraud", kGfxDefaultMaterialStates, 3);
    noSource->subGeometry = nullptr;
    // Its material is one that can be drawn with, so the refusal comes from the kind of primitive
    // alone.
    oxGfxPipelinePrimitiveHeightmap heightmap;
    heightmap.material = ofMultiple->material;
    oxGfxPipelinePrimitiveDisplayList emptyList;
    emptyList.material = ofMultiple->material;
    // One item that AddPrimitive has to refuse, with the text that names it in a failure message.
    struct Case {
        const char* what;
        oxGfxPipelinePrimitive* item;
    };
    const Case cases[] = {{"multiple instance", ofMultiple}, {"no material", noMaterial},
                          {"no shader", noShader},           {"no sub-geometry", noSource},
                          {"height map", &heightmap},        {"display list without entry", &emptyList}};
    for (const Case& c : cases) {
        // 3 is the answer for a refused item. The failed removal after it shows that a refusal
        // leaves nothing registered.
        EXPECT_EQ(pipeline->AddPrimitive(c.item), 3u) << c.what;
        EXPECT_FALSE(pipeline->RemovePrimitive(c.item)) << c.what;
    }
    // The same primitive of a plain instance is taken; skip-blended refuses a blended one.
    oxGfxInstance plain;
    ofMultiple->instance = &plain;
    EXPECT_EQ(pipeline->AddPrimitive(ofMultiple), 0u);
    EXPECT_TRUE(pipeline->RemovePrimitive(ofMultiple));
    pipeline->skipBlended = 1;
    // The flag is set on the material after the same primitive was accepted without it, so only
    // blending together with skipBlended can cause this refusal.
    ofMultiple->material->flags |= kTpBlend;
    EXPECT_EQ(pipeline->AddPrimitive(ofMultiple), 3u);
}

TEST_F(TestPipelineTest, PrimitivesOutsideTheViewAreNotDrawnAndRemovedOnesLeaveTheQueue) {
    oxGfxPipelinePrimitiveGeometry* inside = Geometry("VEXO_Gouraud", kGfxDefaultMaterialStates, 3);
    oxGfxPipelinePrimitiveGeometry* outside = Geometry("VEXO_Gouraud", kGfxDefaultMaterialStates, 6);
    // subs.back() belongs to the primitive Geometry made last, so this line has to follow the call
    // that made the outside one.
    subs.back()->sphereCenter[0] = 10.0f;
    ASSERT_EQ(pipeline->AddPrimitive(inside), 0u);
    ASSERT_EQ(pipeline->AddPrimitive(outside), 0u);
    // A point is inside while -x + 5 >= 0. The sphere centred at x = 10 gives -5, which is further
    // out than its radius of 1, so it lies wholly outside.
    context.frustumPlanes[0] = {-1, 0, 0, 5};  // x <= 5
    pipeline->Submit(context, inside);
    pipeline->Submit(context, outside);
    // The count is already 1 before Render: culling happens in Submit, and a primitive out of view
    // never enters the queue.
    EXPECT_EQ(pipeline->OpaqueCount(), 1u);
    Log().Clear();
    ASSERT_EQ(pipeline->Render(context), 0u);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"4:1"}));
    // A primitive removed after it was queued is not drawn.
    pipeline->Submit(context, inside);
    // Removal also takes the primitive out of the queue it was just submitted to, and sets its
    // pipelineData back to 0.
    EXPECT_TRUE(pipeline->RemovePrimitive(inside));
    EXPECT_EQ(pipeline->OpaqueCount(), 0u);
    EXPECT_EQ(inside->pipelineData, 0u);
}

}  // namespace
