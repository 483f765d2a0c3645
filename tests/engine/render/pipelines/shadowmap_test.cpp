/*
 * Runs the shadow map pipeline against a recording graphics device and checks both what it decides
 * about casters and which device calls it makes. The fixture registers one light with a shadow
 * manager, plugs in a stub shader source and a counting renderer, and hands the resulting shadow
 * to the pipeline through a view context. A test offers primitives with AddPrimitive, then Frame
 * submits them, renders, and leaves the call log for inspection. Tests outside the fixture need no
 * device: they check frustum planes, the camera shadows are fitted to, and the directional light
 * matrices by carrying points through them. Matrices multiply row vectors, so the view comes
 * before the projection in a product.
 */
#include "engine/render/pipelines/shadowmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "engine/render/scene/sceneitems.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// Looks an option up in the packed spec word by the hash of its name, so that a Request can keep
// plain numbers to compare instead of the word itself.
uint32_t ShmOption(uint64_t spec, const char* name) {
    return g_GfxSpecManager->GetSpecValue(spec, oxGfxHashcode::FromString(name).value);
}

// Hands out the shadow shader's pairs: a vertex shader with a four-register "matWVP" and a pixel shader
// sampling "ColorMap"; notes every request with the options it carried.
class ShmShaders final : public oxGfxPipelineShaderSource {
  public:
    // One GetShader call as it came in, stored by value, so it can be checked after the pipeline
    // has finished building.
    struct Request {
        oxGfxHashcode name;
        uint32_t kind;
        uint32_t textureType, skinning, alphaTest, uvCount, uvMatrix;
    };
    bool HasShader(oxGfxHashcode name) override {
        return hasShader && name == oxGfxHashcode::FromString("VEXO_ShadowMap");
    }
    // Accepts whatever kind is asked for, which leaves hasShader and failAt as the two switches
    // that steer a build.
    bool HasPipelineKind(oxGfxHashcode, uint32_t) override { return true; }
    uint32_t GetShader(uint64_t spec, oxGfxHashcode name, uint32_t kind, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        // Recorded before the failure check, so a refused fetch also counts as a request, and the
        // index of the current request is size() - 1.
        requests.push_back({name, kind, ShmOption(spec, "ShadowmapTextureType"),
                            ShmOption(spec, "useSkinning"), ShmOption(spec, "useAlphaTest"),
                            ShmOption(spec, "nbUV"), ShmOption(spec, "uvMatrixMask0")});
        // With failAt at 3 the fourth request fails, since its size of 4 less 1 is 3. The size is
        // at least 1 here, so the default of -1 matches no request.
        if (failAt == static_cast<int>(requests.size()) - 1) return 1;
        auto* v = static_cast<oxGfxD3DVertexShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
        auto* p = static_cast<oxGfxD3DPixelShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
        std::vector<uint32_t> vt, pt;
        std::string error;
        // The assembled tokens must declare the constant and the sampler by the names given here;
        // the matrix test later looks for four registers uploaded from register 0, which is where
        // this table puts matWVP.
        EXPECT_TRUE(AssembleShader(shadertest::kVertexSource, {{"matWVP", 2, 0, 4, 3, 3}}, &vt, &error))
            << error;
        EXPECT_TRUE(AssembleShader("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n",
                                   {{"ColorMap", 3, 0, 1, 4, 12}}, &pt, &error))
            << error;
        EXPECT_EQ(v->CreateFromTokens(vt.data(), static_cast<uint32_t>(vt.size())), 0u);
        EXPECT_EQ(p->CreateFromTokens(pt.data(), static_cast<uint32_t>(pt.size())), 0u);
        // This reference belongs to the stub and is balanced by ReleaseAll, so the shaders outlive
        // the pipeline's use of them whatever the pipeline does with its own pointers.
        v->AddRef();
        p->AddRef();
        made.push_back(v);
        made.push_back(p);
        *vertex = v;
        *pixel = p;
        return 0;
    }
    // Gives back the references GetShader took. It has to run while the resource manager still
    // exists, hence before the library's Term in the fixture's destructor. Clearing the list makes
    // a second call release nothing.
    void ReleaseAll() {
        for (oxGfxResource* shader : made)
            ReleaseGfxResource(shader);
        made.clear();
    }
    std::vector<oxGfxResource*> made;
    std::vector<Request> requests;
    bool hasShader = true;
    int failAt = -1;
};

// The type is a plain field rather than a constant so that a test can present the same geometry as
// another kind, such as a level-of-detail one.
struct ShmGeometry final : oxGfxSceneGeometry {
    uint32_t GeometryType() const override { return type; }
    uint32_t type = kGfxGeometryType;
};

// Counts the brackets around each map.
class ShmRenderer final : public oxGfxShadowRenderer {
  public:
    // The count goes up before the refusal, so a refused map still shows as a begin. A non-zero
    // answer is the refusal.
    uint32_t Begin(oxGfxViewContext&) override {
        ++begins;
        return refuse ? 1 : 0;
    }
    uint32_t End(oxGfxViewContext&) override {
        ++ends;
        return 0;
    }
    int begins = 0, ends = 0;
    bool refuse = false;
};

// Shared set-up for the device-backed tests. The objects are wired together by raw pointers, so
// the order of construction and of teardown matters, and a test that points a primitive at one of
// its own locals must undo that before it returns.
class ShadowmapTest : public testing::Test {
  protected:
    // Uses EXPECT throughout because the fatal ASSERT macros return from the function and cannot
    // be used in a constructor. The library is started first, then the device is created, and only
    // then are the resource manager and shadow manager initialised with it.
    ShadowmapTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = compat::gfx::Format::D24S8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());

        // One 512 map, float format.
        oxGfxShadowSettings settings;
        settings.hardShadows[1] = 1;
        manager.Init(settings, raw);
        manager.SetShadowRenderer(&renderer);
        // The light is added, updated and prepared before its shadow is looked up, so a test
        // starts with a shadow that already owns a map and a light that is flagged as casting.
        EXPECT_EQ(manager.AddLight(&light), 0u);
        oxGfxShadowUpdate update;
        EXPECT_EQ(manager.UpdateLight(&light, update), 0u);
        EXPECT_EQ(manager.PrepareFrame(), 0u);
        shadow = manager.FindShadow(&light);

        pipeline = new oxGfxPipelineShadowmap;
        pipeline->SetDevice(&wrapper);
        pipeline->SetShaderSource(&shaders);
        pipeline->SetShadowManager(&manager);
        // One triangle using vertices 0 to 2, with a bounding radius of 1. Primitive gives this
        // same geometry to its results, so changing it in a test affects all primitives that were
        // not pointed elsewhere.
        geometry.indexCount = 3;
        geometry.maxIndex = 2;
        geometry.sphereRadius = 1.0f;
        context.shadow = shadow;
        context.camera = &camera;
        context.clearFlags = 3;
        context.clearColour = 0xFFFFFFFF;
        // The lookup may have given null, and the constructor cannot abort the test. The guard
        // avoids a crash here; tests that read the shadow's fields go on to use it after set-up.
        if (shadow) {
            context.viewport.width = shadow->viewport.width;
            context.viewport.height = shadow->viewport.height;
        }
    }
    // Takes things down in reverse dependency order: primitives leave the pipeline while it
    // exists, materials go once no pipeline refers to them, and the device is released after
    // everything created on it.
    ~ShadowmapTest() override {
        // Covers primitives that were declined or that the test has already removed, so
        // RemovePrimitive has to accept one the pipeline does not hold.
        for (auto& p : primitives)
            pipeline->RemovePrimitive(&p);
        delete pipeline;
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        shaders.ReleaseAll();
        manager.Term();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }

    // The cast to the recording device relies on the constructor having created the device under
    // the name "recording".
    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }
    // Returns the matching calls as text, in the order they were made. After Frame that means the
    // calls of that frame alone, because Frame clears the log.
    std::vector<std::string> Trace(CallId id) {
        std::vector<std::string> out;
        for (const Call& call : Log().Calls())
            if (call.id() == id) out.push_back(compat::gfx::ToString(call));
        return out;
    }

    // A caster primitive of a material with the shader, state word and options set to 1.
    oxGfxPipelinePrimitiveGeometry* Primitive(const char* shader, uint32_t flags = kGfxDefaultMaterialStates,
                                              std::initializer_list<const char*> options = {}) {
        // Gives each primitive a material of its own, so flags and options set for one caster do
        // not leak into another. The pool reference is returned in the destructor by way of the
        // materials list.
        oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString(shader);
        material->flags = flags;
        for (const char* option : options)
            g_GfxSpecManager->SetSpecValue(material->spec, oxGfxHashcode::FromString(option).value, 1);
        materials.push_back(material);
        // The container is a deque because the pipeline and the tests hold pointers to its
        // elements: emplace_back on a deque leaves existing elements in place, where a vector
        // could move them.
        primitives.emplace_back();
        oxGfxPipelinePrimitiveGeometry& p = primitives.back();
        p.material = material;
        p.subGeometry = &geometry;
        p.geometry = &sceneGeometry;
        return &p;
    }

    // Plays one whole frame for the fixture's view context and returns Render's answer, where 0
    // means the map was drawn.
    uint32_t Frame(std::initializer_list<oxGfxPipelinePrimitive*> submitted) {
        for (oxGfxPipelinePrimitive* p : submitted)
            pipeline->Submit(context, p);
        pipeline->drawnThisFrame = 1;
        // Cleared after the submissions and just before Render, so the log holds what rendering
        // and PostRender did and nothing from set-up.
        Log().Clear();
        const uint32_t result = pipeline->Render(context);
        // Runs even when Render refused, as in a real frame loop; the tests of failed frames
        // depend on submissions not surviving into the next one.
        pipeline->PostRender(context);
        return result;
    }

    zorva::test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxShadowManager manager;
    ShmRenderer renderer;
    oxGfxShadowLight light;
    oxGfxShadow* shadow = nullptr;
    ShmShaders shaders;
    oxGfxGenericPrimitive geometry;
    ShmGeometry sceneGeometry;
    oxGfxCamera camera;
    oxGfxViewContext context;
    std::vector<oxGfxMaterial*> materials;
    std::deque<oxGfxPipelinePrimitiveGeometry> primitives;
    oxGfxPipelineShadowmap* pipeline = nullptr;
};

// Pins down the fetch order because the position of a fetch is also the variant number that
// casters carry.
TEST_F(ShadowmapTest, SixVariantsAreFetchedInTableOrder) {
    EXPECT_EQ(pipeline->InitShadowmap(), 0u);
    EXPECT_EQ(pipeline->GetName(), std::string("Shadowmap Pipeline"));
    ASSERT_TRUE(pipeline->ShadersBuilt());
    ASSERT_EQ(shaders.requests.size(), 6u);
    // {skinning, alpha test, UV sets, UV matrix} of each fetch; float maps give texture type 0.
    const uint32_t expected[6][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 1, 0},
                                     {0, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 1, 1}};
    // Row 3, for example, is {0, 1, 1, 1}: no skinning, alpha test with one UV set and a UV
    // matrix. A caster reported as variant 3 in the selection test is drawn with the shaders of
    // this row.
    for (size_t v = 0; v < 6; ++v) {
        const ShmShaders::Request& r = shaders.requests[v];
        EXPECT_EQ(r.name, oxGfxHashcode::FromString("VEXO_ShadowMap")) << v;
        EXPECT_EQ(r.kind, 0u) << v;
        EXPECT_EQ(r.textureType, 0u) << v;
        // Compared as vectors so that a mismatch prints the four options together.
        EXPECT_EQ((std::vector<uint32_t>{r.skinning, r.alphaTest, r.uvCount, r.uvMatrix}),
                  (std::vector<uint32_t>(expected[v], expected[v] + 4)))
            << v;
    }
    // Built once: a second start fetches nothing.
    EXPECT_EQ(pipeline->InitShadowmap(), 0u);
    EXPECT_EQ(shaders.requests.size(), 6u);
}

// Steps one pipeline through three states: the shader is unknown, one fetch fails, and finally the
// source works.
TEST_F(ShadowmapTest, WithoutItsShaderOrWithAFailingFetchEveryCasterIsDeclined) {
    shaders.hasShader = false;
    EXPECT_EQ(pipeline->BuildShaders(), 1u);
    EXPECT_EQ(pipeline->AddPrimitive(Primitive("Lit")), kGfxPrimitiveDeclined);
    // Even a frame with nothing submitted is refused while there are no shaders.
    EXPECT_EQ(Frame({}), 1u);
    shaders.hasShader = true;
    // requests is not cleared between builds, so failAt counts over the whole test. It hits the
    // fourth fetch here because the builds above, without the shader, made none.
    shaders.failAt = 3;
    EXPECT_EQ(pipeline->BuildShaders(), 8u);
    EXPECT_FALSE(pipeline->ShadersBuilt());
    shaders.failAt = -1;
    // No BuildShaders call comes between the failed build and this line, so AddPrimitive has to
    // try the build again by itself; a failure must not be remembered as final.
    EXPECT_EQ(pipeline->AddPrimitive(Primitive("Lit")), kGfxPrimitiveTaken);
}

// Checks the choice of variant from material flags and options. An opaque caster gets 0, or 1 when
// skinned. Blend or alpha test moves it to 2 and up: skinning adds 2 and a UV matrix adds 1, so a
// skinned, blended caster with a UV matrix gets 2 + 2 + 1 = 5.
TEST_F(ShadowmapTest, WhoCastsAndWithWhichVariant) {
    ASSERT_EQ(pipeline->InitShadowmap(), 0u);
    constexpr uint32_t kBlend = 1u << 19, kAlphaTest = 1u << 20;
    // Lies outside the variant range of 0 to 5, so it cannot be mistaken for one.
    constexpr uint32_t kDeclined = 99;
    // The option lists stay valid because the array below is initialised in place, which ties
    // their backing storage to it; a Case that outlived the array would hold a dangling list. A
    // decal is declined under the shader "Lit" but accepted under "VEXO_GouraudFissureBurn", as
    // the last two rows show.
    struct Case {
        const char* shader;
        uint32_t flags;
        std::initializer_list<const char*> options;
        uint32_t variant;
    } cases[] = {
        {"Lit", kGfxDefaultMaterialStates, {}, 0},
        {"Lit", kGfxDefaultMaterialStates, {"useSkinning"}, 1},
        {"Lit", kAlphaTest, {}, 2},
        {"Lit", kBlend, {"uvMatrixMask0"}, 3},
        {"Lit", kAlphaTest, {"useSkinning"}, 4},
        {"Lit", kBlend | kAlphaTest, {"useSkinning", "uvMatrixMask0"}, 5},
        {"VEXO_LightBeam", kGfxDefaultMaterialStates, {}, kDeclined},
        {"VEXO_Bottle", kGfxDefaultMaterialStates, {}, kDeclined},
        {"Lit", kGfxDefaultMaterialStates, {"Decal"}, kDeclined},
        {"VEXO_GouraudFissureBurn", kGfxDefaultMaterialStates, {"Decal"}, 0},
    };
    for (const Case& c : cases) {
        oxGfxPipelinePrimitiveGeometry* p = Primitive(c.shader, c.flags, c.options);
        const uint32_t answer = pipeline->AddPrimitive(p);
        if (c.variant == kDeclined) {
            EXPECT_EQ(answer, kGfxPrimitiveDeclined) << c.shader;
            // A declined primitive has no caster record to examine.
            continue;
        }
        ASSERT_EQ(answer, kGfxPrimitiveTaken) << c.shader;
        const oxGfxShadowCaster* caster = pipeline->Caster(p);
        ASSERT_NE(caster, nullptr);
        EXPECT_EQ(caster->variant, c.variant) << c.shader << " " << c.flags;
        EXPECT_EQ(caster->vertexShader, pipeline->VariantShaders(c.variant).first);
        // The reference is the top byte of the state word. A word of just 1 << 20 gives 0, while
        // one with 128 << 24 added gives 128.
        EXPECT_EQ(caster->alphaReference, c.flags >> 24);
    }
    // Only "GEOM" geometries cast.
    oxGfxPipelinePrimitiveGeometry* lod = Primitive("Lit");
    ShmGeometry levels;
    levels.type = kGfxLodType;
    lod->geometry = &levels;
    EXPECT_EQ(pipeline->AddPrimitive(lod), kGfxPrimitiveDeclined);
    // levels is destroyed when the test body ends, but the fixture's destructor still passes this
    // primitive to RemovePrimitive, so the pointer must lead back to the fixture's geometry first.
    lod->geometry = &sceneGeometry;
}

// Checks the order of viewport, clear and draw. Clearing through the full 512 viewport and drawing
// through one inset by a pixel on each side, 512 - 2 = 510, leaves the outermost texels at the
// clear colour.
TEST_F(ShadowmapTest, AMapIsClearedThenDrawnInsideItsOnePixelBorder) {
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(shadow->map, nullptr);
    ASSERT_EQ(shadow->mapSize, 512u);
    ASSERT_EQ(pipeline->InitShadowmap(), 0u);
    oxGfxPipelinePrimitiveGeometry* p = Primitive("Lit");
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    EXPECT_EQ(Frame({p}), 0u);
    EXPECT_EQ(renderer.begins, 1);
    EXPECT_EQ(renderer.ends, 1);
    EXPECT_EQ(pipeline->CastersDrawn(), 1u);
    // The full map for the clear, then the map less its border for the draws.
    std::vector<std::string> all;
    for (const Call& call : Log().Calls()) {
        if (call.id() == CallId::SetViewport) {
            // The viewport was logged as raw bytes, so it is copied into a proper struct rather
            // than read through a cast pointer.
            compat::gfx::Viewport v{};
            std::memcpy(&v, call.BytesAt(0).data(), sizeof v);
            all.push_back("viewport " + std::to_string(v.x) + " " + std::to_string(v.y) + " " +
                          std::to_string(v.width) + " " + std::to_string(v.height));
        }
        if (call.id() == CallId::Clear) all.push_back("clear");
        if (call.id() == CallId::DrawIndexedPrimitive) all.push_back("draw");
    }
    EXPECT_EQ(all,
              (std::vector<std::string>{"viewport 0 0 512 512", "clear", "viewport 1 1 510 510", "draw"}));
    // The counterpart of the test where nothing is drawn: a light whose map received a caster
    // keeps both its casting bit and its map.
    EXPECT_TRUE(light.frameFlags.load() & oxGfxPipelineShadowmap::kCastShadowsBit);
    EXPECT_NE(shadow->map, nullptr);
}

// A bank's casters are offered when it loads, which can be a frame before their index buffers reach the
// device: such a caster stays out of the map until they do, rather than drawing with no indices bound.
TEST_F(ShadowmapTest, ACasterWhoseIndexBufferIsNotOnTheDeviceYetIsLeftOut) {
    ASSERT_EQ(pipeline->InitShadowmap(), 0u);
    oxGfxResourceManager& resources = *g_GfxResourceManager;
    // Two geometries of one caster each: the first one's indices are on the device, the second one's not.
    oxGfxGenericGeometry* owners[2] = {};
    oxGfxPCIndexBuffer* indices[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        owners[i] = static_cast<oxGfxGenericGeometry*>(resources.CreateNamedResource(
            oxGfxHashcode{0x5D0C0DE0 + i}, kGfxDefaultContext, oxGfxGenericGeometry::kType));
        indices[i] = static_cast<oxGfxPCIndexBuffer*>(resources.CreateNamedResource(
            oxGfxHashcode{0x5D0C0DF0 + i}, kGfxDefaultContext, oxGfxPCIndexBuffer::kType));
        ASSERT_NE(owners[i], nullptr);
        ASSERT_NE(indices[i], nullptr);
        // Keeps the geometry alive for the length of the test; the matching release is in the loop
        // at the end.
        owners[i]->AddRef();
        owners[i]->SetIndexBuffer(indices[i]);
    }
    ASSERT_EQ(indices[0]->Create(6, 0, oxGfxPCIndexBuffer::kFormat16, 1), 0u);
    oxGfxGenericPrimitive waiting;
    waiting.indexCount = 3;
    waiting.maxIndex = 2;
    waiting.sphereRadius = 1.0f;
    waiting.owner = owners[1];
    // ready draws with the fixture's geometry, so giving that geometry the first owner ties ready
    // to the buffer that was created on the device.
    geometry.owner = owners[0];
    oxGfxPipelinePrimitiveGeometry* ready = Primitive("Lit");
    oxGfxPipelinePrimitiveGeometry* late = Primitive("Lit");
    late->subGeometry = &waiting;
    ASSERT_EQ(pipeline->AddPrimitive(ready), kGfxPrimitiveTaken);
    // Taken although its indices are missing: readiness is judged when drawing, not when the
    // caster is offered, so no second AddPrimitive is needed once the buffer arrives.
    ASSERT_EQ(pipeline->AddPrimitive(late), kGfxPrimitiveTaken);

    EXPECT_EQ(Frame({ready, late}), 0u);
    EXPECT_EQ(pipeline->CastersDrawn(), 1u);
    EXPECT_EQ(Trace(CallId::DrawIndexedPrimitive).size(), 1u);
    // Looks for a null binding separately from the draw count, so that binding no buffer and then
    // skipping the draw would also fail.
    for (const std::string& call : Trace(CallId::SetIndices))
        EXPECT_NE(call, "SetIndices(null)");

    // Both primitives must leave the pipeline before waiting goes out of scope and the owners are
    // released. The fixture's geometry outlives the test, so its owner is reset as well.
    pipeline->RemovePrimitive(late);
    pipeline->RemovePrimitive(ready);
    geometry.owner = nullptr;
    for (oxGfxGenericGeometry* owner : owners)
        ReleaseGfxResource(owner);
}

TEST_F(ShadowmapTest, ALightThatReceivedNoCasterStopsCastingAndGivesItsMapBack) {
    ASSERT_EQ(pipeline->InitShadowmap(), 0u);
    ASSERT_NE(shadow->map, nullptr);
    // Remembered now because shadow->map is null after the frame, and the pointer is needed to
    // recognise the map when it is handed out again.
    const oxGfxShadowMap* map = shadow->map;
    ASSERT_TRUE(light.frameFlags.load() & oxGfxPipelineShadowmap::kCastShadowsBit);
    // The caster lies behind the near plane of the view: culled, so nothing reaches the map.
    oxGfxPipelinePrimitiveGeometry* p = Primitive("Lit");
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    // A plane keeps points where x*a + y*b + z*c + d is not negative. A point at z = 0 gives -10,
    // further outside than the caster's radius of 1, so its sphere does not touch the inside.
    context.frustumPlanes[4] = {0, 0, 1, -10};  // z >= 10 inside
    // A frame that culls its whole list answers 1, the same as a refused one, although the caster
    // itself was accepted.
    EXPECT_EQ(Frame({p}), 1u);
    EXPECT_EQ(pipeline->CastersDrawn(), 0u);
    EXPECT_TRUE(Trace(CallId::DrawIndexedPrimitive).empty());
    EXPECT_FALSE(light.frameFlags.load() & oxGfxPipelineShadowmap::kCastShadowsBit);
    EXPECT_EQ(shadow->map, nullptr);
    // The map is free again: the next request gets the same one.
    EXPECT_EQ(manager.AcquireShadowMap(512), map);
    // The culled caster must not stay queued for a later frame.
    EXPECT_EQ(pipeline->Submitted(0), 0u);
}

TEST_F(ShadowmapTest, AlphaTestedCastersBindTheirColourMapAndTheLightsMatrixReachesTheShader) {
    ASSERT_EQ(pipeline->InitShadowmap(), 0u);
    // The flags set the alpha test bit and put the reference value 128 in the top byte. Alpha
    // testing is what makes the caster need a colour map.
    oxGfxPipelinePrimitiveGeometry* p = Primitive("Lit", (1u << 20) | (128u << 24));
    auto* texture = static_cast<oxGfxPCTexture*>(
        g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCTexture::kType));
    ASSERT_NE(texture, nullptr);
    texture->AddRef();
    ASSERT_EQ(texture->CreateSurface(4, 4, 1, compat::gfx::Format::A8R8G8B8, compat::gfx::Pool::Managed), 0u);
    oxGfxTextureEntry entry;
    entry.texture = texture;
    entry.samplerWord = 0x12412;
    // The primitive holds its material as const, but the object came from the pool as mutable, so
    // the cast is valid. The texture has to be on the material before AddPrimitive, because the
    // caster's texture slot is checked straight after it.
    const_cast<oxGfxMaterial*>(p->material)->AddTexture(oxGfxHashcode::FromString("ColorMap"), entry);
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    EXPECT_EQ(pipeline->Caster(p)->textureSlot.texture, texture);
    camera.projectionType = 4;  // kept as set: the identity
    camera.changed = 0;
    // With row vectors the translation sits in the fourth row. Transposed for the shader, that row
    // becomes the fourth column, so the 5 ends up as the last component of the third register.
    camera.view.r[3] = {0, 0, 5, 1};  // the light's view moves the caster 5 units along z
    EXPECT_EQ(Frame({p}), 0u);
    bool bound = false;
    for (const Call& call : Log().Calls())
        bound = bound || (call.id() == CallId::SetTexture && call.ObjectAt(1) == texture->DeviceTexture());
    EXPECT_TRUE(bound);
    // The transposed world-view-projection at the matrix constant: its third register is (0, 0, 1, 5).
    bool found = false;
    for (const Call& call : Log().Calls()) {
        // Argument 0 is the first register and argument 2 the register count; other constant
        // uploads are skipped.
        if (call.id() != CallId::SetVertexShaderConstantF || call.U32At(0) != 0 || call.U32At(2) != 4)
            continue;
        float m[16];
        std::memcpy(m, call.BytesAt(1).data(), sizeof m);
        // Assigned rather than combined with the earlier result, so the last matching upload
        // decides: that is the matrix the draw was left with.
        found = m[8] == 0 && m[9] == 0 && m[10] == 1 && m[11] == 5;
    }
    EXPECT_TRUE(found);
    // Alpha test on at reference 128 for the draw.
    const std::vector<uint32_t> states = {
        wrapper.Cache()->CachedRenderState(compat::gfx::RenderState::AlphaTestEnable),
        wrapper.Cache()->CachedRenderState(compat::gfx::RenderState::AlphaRef)};
    // Read from the state cache after PostRender, so this holds as long as nothing resets these
    // states once the caster is drawn.
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 128}));
    pipeline->RemovePrimitive(p);
    ReleaseGfxResource(texture);
}

// A refused Begin and a missing shadow must both end the frame with 1 and no draw.
TEST_F(ShadowmapTest, NoDrawWithoutALightARendererOrWhenBeginRefuses) {
    ASSERT_EQ(pipeline->InitShadowmap(), 0u);
    oxGfxPipelinePrimitiveGeometry* p = Primitive("Lit");
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    renderer.refuse = true;
    EXPECT_EQ(Frame({p}), 1u);
    EXPECT_TRUE(Trace(CallId::DrawIndexedPrimitive).empty());
    renderer.refuse = false;
    context.shadow = nullptr;
    EXPECT_EQ(Frame({p}), 1u);
    EXPECT_TRUE(Trace(CallId::DrawIndexedPrimitive).empty());
    // Nothing was held over: the next proper frame draws the caster once.
    context.shadow = shadow;
    // By now the caster has been submitted three times. A single draw shows that the two failed
    // frames discarded their submissions.
    EXPECT_EQ(Frame({p}), 0u);
    EXPECT_EQ(Trace(CallId::DrawIndexedPrimitive).size(), 1u);
}

// A caster's box is its bounding sphere placed by its instance (at its scale); a hidden instance's caster
// gives none, and a caster without an instance stands where its geometry says.
TEST_F(ShadowmapTest, CasterBoxesAreTheirSpheresInTheWorldLessHiddenInstances) {
    ASSERT_EQ(pipeline->InitShadowmap(), 0u);
    geometry.sphereCenter[0] = 1.0f;
    geometry.sphereCenter[1] = 2.0f;
    geometry.sphereCenter[2] = 3.0f;
    oxGfxInstance doubled, hidden;
    // These instances live on the stack. Holding a reference keeps their count above zero if the
    // pipeline takes and drops its own, so they are not destroyed as if they came from the heap.
    doubled.AddRef();
    hidden.AddRef();
    // 0x4000 has exponent bits 16 and a zero mantissa; with the half float bias of 15 that is 2 to
    // the power 1.
    doubled.userWord = 0x4000;                 // 2.0 as a half float
    doubled.flags &= ~oxGfxInstance::kHidden;  // a new instance starts hidden
    hidden.flags |= oxGfxInstance::kHidden;
    oxGfxPipelinePrimitiveGeometry* bare = Primitive("Lit");
    oxGfxPipelinePrimitiveGeometry* scaled = Primitive("Lit");
    oxGfxPipelinePrimitiveGeometry* unseen = Primitive("Lit");
    scaled->instance = &doubled;
    unseen->instance = &hidden;
    for (oxGfxPipelinePrimitiveGeometry* p : {bare, scaled, unseen})
        ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    std::vector<oxGfxWorldBox> boxes;
    pipeline->CasterWorldBoxes(boxes);
    // Three casters are held but two boxes come back: the hidden one is left out without an empty
    // box in its place, so boxes cannot be matched to casters by index.
    ASSERT_EQ(boxes.size(), 2u);
    // The sphere is at (1, 2, 3) with radius 1, so the bare caster spans 0 to 2 in x. Scale 2
    // doubles the radius but leaves the centre where it is, giving 1 - 2 = -1 to 1 + 2 = 3. The
    // boxes come in the order the casters were added.
    const float expected[2][6] = {{0, 1, 2, 2, 3, 4}, {-1, 0, 1, 3, 4, 5}};
    for (int i = 0; i < 2; ++i) {
        const oxGfxWorldBox& b = boxes[i];
        const float got[6] = {b.minimum.x, b.minimum.y, b.minimum.z, b.maximum.x, b.maximum.y, b.maximum.z};
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(got[k], expected[i][k]) << i << " " << k;
    }
    // Removed here because scaled and unseen point at instances that end with this test body.
    for (oxGfxPipelinePrimitiveGeometry* p : {bare, scaled, unseen})
        pipeline->RemovePrimitive(p);
    // Emptied first so that boxes from the earlier call cannot be taken for new ones.
    boxes.clear();
    pipeline->CasterWorldBoxes(boxes);
    EXPECT_TRUE(boxes.empty());
}

TEST(ShadowmapFrustumTest, PlanesOfAViewProjectionBoundItsVolume) {
    oxGfxCamera camera;
    camera.projectionType = 2;
    camera.nearPlane = 1.0f;
    camera.farPlane = 100.0f;
    camera.UpdateProjection();
    Vec4 planes[6];
    oxGfxFrustumPlanesFromMatrix(Mat44Mul(camera.view, camera.projection), planes);
    // A point is inside when no plane gives a negative value. Only the sign counts, so the planes
    // need not have unit normals.
    auto inside = [&planes](Vec4 p) {
        for (const Vec4& q : planes)
            if (q.x * p.x + q.y * p.y + q.z * p.z + q.w < 0) return false;
        return true;
    };
    // The first point is in view; the others fail for one reason each: behind the camera, nearer
    // than 1, further than 100, too far right and too far down. At depth 10 an offset of 100 is
    // more than 84 degrees off the axis.
    struct Case {
        Vec4 point;
        bool inside;
    } cases[] = {
        {{0, 0, 10, 1}, true},   {{0, 0, -10, 1}, false},  {{0, 0, 0.5f, 1}, false},
        {{0, 0, 150, 1}, false}, {{100, 0, 10, 1}, false}, {{0, -100, 10, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inside(c.point), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
}

// The main camera of "__3DScene__" as shadows are fitted to it: its planes brought inside the manager's
// distances, the projection recomputed when they moved; its position and view axis beside it.
TEST(ShadowmapFittingTest, TheMainCameraWithItsPlanesInsideTheManagersDistances) {
    oxGfxShadowManager manager;
    manager.minNearDistance = 0.5f;
    manager.maxFarDistance = 40.0f;
    oxGfxCamera out;
    EXPECT_EQ(GetShadowFittingCamera(manager, out), 1u);  // no scene manager
    // Not passed to the function: constructing it is enough for the calls below to find it, which
    // is why the check without a scene manager has to come before this line.
    oxGfxSceneManager scenes;
    EXPECT_EQ(GetShadowFittingCamera(manager, out), 1u);  // no "__3DScene__"
    oxGfxScene* scene = scenes.AddScene(oxGfxId::Get("__3DScene__"));
    ASSERT_NE(scene, nullptr);
    // Near 0.01 is raised to the manager's 0.5 and far 1000 is lowered to 40, while planes of 1
    // and 20 already lie within the limits and stay. The last two rows move one plane each.
    struct Case {
        float nearPlane, farPlane;
        float fittedNear, fittedFar;
    } cases[] = {
        {0.01f, 1000.0f, 0.5f, 40.0f},
        {1.0f, 20.0f, 1.0f, 20.0f},
        {0.2f, 30.0f, 0.5f, 30.0f},
        {2.0f, 80.0f, 2.0f, 40.0f},
    };
    oxGfxCamera main;
    scene->camera = &main;
    for (const Case& c : cases) {
        // Starts the camera afresh so the planes and matrices of the previous case do not carry
        // over.
        main.Init();
        BuildLookAtMatrix(main, {1, 2, 3, 1}, {1, 2, 13, 1}, {0, 1, 0, 0});
        main.nearPlane = c.nearPlane;
        main.farPlane = c.farPlane;
        main.UpdateProjection();
        Vec4 position, axis;
        ASSERT_EQ(GetShadowFittingCamera(manager, out, &position, &axis), 0u);
        EXPECT_FLOAT_EQ(out.nearPlane, c.fittedNear) << c.nearPlane;
        EXPECT_FLOAT_EQ(out.farPlane, c.fittedFar) << c.farPlane;
        // The projection was already recomputed for the fitted planes, so no update is left
        // pending for the caller.
        EXPECT_EQ(out.changed, 0u);
        // The projection is the one of the fitted planes: view depth -far lands on clip depth 1.
        const Vec4 farPoint = Vec4MulMat44({0, 0, -c.fittedFar, 1}, out.projection);
        EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-4f) << c.farPlane;
        EXPECT_NEAR(position.x, 1.0f, 1e-5f);
        EXPECT_NEAR(position.z, 3.0f, 1e-5f);
        // Position comes back with w = 0, like the axis, so it must not be multiplied by a matrix
        // as a point without setting w to 1.
        EXPECT_EQ(position.w, 0.0f);
        EXPECT_NEAR(axis.z, 1.0f, 1e-5f);  // looking towards +z
        EXPECT_EQ(axis.w, 0.0f);
        EXPECT_EQ(main.nearPlane, c.nearPlane);  // the scene's own camera is not touched
    }
    // The scene still points at main, which is destroyed before scenes because it was declared
    // later. Removing the scenes here ends that link while the camera is alive.
    scenes.RemoveAllScenes();
}

// The camera both fitting tests look through: at eye height, looking along +z, 0.5 to 40 units deep.
oxGfxCamera ShmFitCamera() {
    oxGfxCamera camera;
    BuildLookAtMatrix(camera, {0, 2, 0, 1}, {0, 1, 10, 1}, {0, 1, 0, 0});
    camera.nearPlane = 0.5f;
    camera.farPlane = 40.0f;
    // Must follow the plane assignments, since the projection is computed from them.
    camera.UpdateProjection();
    return camera;
}

// A directional light's fitted matrices hold the whole view volume of the camera inside the light's
// clip volume, for light directions from straight down to grazing, and look along the light.
TEST(ShadowmapFittingTest, ADirectionalShadowHoldsTheCamerasViewVolume) {
    const oxGfxCamera camera = ShmFitCamera();
    Mat44 inverse;
    // The inverse carries the corners of the clip volume back to the world corners of what the
    // camera sees.
    ASSERT_TRUE(Mat44Inverse(Mat44Mul(camera.view, camera.projection), inverse));
    // Straight down and straight up are parallel to the world's y axis, where a look-at built with
    // y as its up vector breaks down. The length of 5 checks that directions need not be
    // normalised by the caller.
    const Vec4 directions[] = {
        {0, -1, 0, 0}, {0.3f, -1, 0.2f, 0}, {1, -0.1f, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 0}};
    for (const Vec4& d : directions) {
        Mat44 view, projection;
        ASSERT_TRUE(oxGfxFitDirectionalShadow(camera, d, view, projection))
            << d.x << " " << d.y << " " << d.z;
        const Mat44 lightViewProjection = Mat44Mul(view, projection);
        for (uint32_t i = 0; i < 8; ++i) {
            // The bits of i pick the corner: i = 5 is binary 101, giving x = 1, y = -1 and depth
            // 1. Depth runs from 0 to 1, unlike x and y.
            const Vec4 clip = {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f, 1.0f};
            Vec4 world = Vec4MulMat44(clip, inverse);
            // The inverse of a perspective projection leaves w different from 1, so the corner has
            // to be divided through before it is used as a world point.
            world = {world.x / world.w, world.y / world.w, world.z / world.w, 1.0f};
            const Vec4 light = Vec4MulMat44(world, lightViewProjection);
            EXPECT_LE(std::fabs(light.x / light.w), 1.0001f) << i;
            EXPECT_LE(std::fabs(light.y / light.w), 1.0001f) << i;
            EXPECT_GE(light.z / light.w, -0.0001f) << i;
            EXPECT_LE(light.z / light.w, 1.0001f) << i;
        }
        // A right-handed view looks down its -z: the view's z axis is the light's reverse direction.
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // With row vectors the view's z axis is its third column, hence the z of the first three
        // rows. For {0, 5, 0} the length is 5 and the expected axis is (0, -1, 0).
        EXPECT_NEAR(view.r[0].z, -d.x / length, 1e-5f);
        EXPECT_NEAR(view.r[1].z, -d.y / length, 1e-5f);
        EXPECT_NEAR(view.r[2].z, -d.z / length, 1e-5f);
    }
    // Set to the identity so that the last check can tell whether a refused fit wrote to its
    // outputs.
    Mat44 view = kMat44Identity, projection = kMat44Identity;
    EXPECT_FALSE(oxGfxFitDirectionalShadow(camera, {0, 0, 0, 0}, view, projection));
    oxGfxCamera flat;
    // An all-zero matrix has no inverse, so there are no corners to fit.
    flat.projection = Mat44{};  // no view volume
    flat.projectionType = 4;
    EXPECT_FALSE(oxGfxFitDirectionalShadow(flat, {0, -1, 0, 0}, view, projection));
    EXPECT_EQ(view.r[0].x, 1.0f);  // nothing written
}

// The light's clip coordinates of a world point: x, y and the 0..1 depth.
Vec4 ShmFitClip(const Mat44& view, const Mat44& projection, float x, float y, float z) {
    const Vec4 p = Vec4MulMat44({x, y, z, 1.0f}, Mat44Mul(view, projection));
    return {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
}

// The smallest box in the light's clip space that holds a world box's corners.
void ShmFitClipBounds(const Mat44& view, const Mat44& projection, const oxGfxWorldBox& b, float lo[3],
                      float hi[3]) {
    // Starts from reversed infinities so that the first corner replaces both ends of the range.
    for (int k = 0; k < 3; ++k)
        lo[k] = INFINITY, hi[k] = -INFINITY;
    // Eight corners are enough: a matrix, and a division by a positive w, keep the extremes of a
    // box at its corners.
    for (uint32_t i = 0; i < 8; ++i) {
        const Vec4 c = ShmFitClip(view, projection, i & 1 ? b.maximum.x : b.minimum.x,
                                  i & 2 ? b.maximum.y : b.minimum.y, i & 4 ? b.maximum.z : b.minimum.z);
        const float v[3] = {c.x, c.y, c.z};
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
    }
}

// With casters in view, the map spans just them: their boxes fill the light's clip volume (x and y from -1
// to 1, depth from 0 to 1), the view is the sphere fit's, and a caster beyond the view volume, or the
// volume's far side from the light, counts for nothing. A caster between the light and the volume counts.
// Without any caster in reach the projection is the sphere fit's.
TEST(ShadowmapFittingTest, TheMapIsCroppedToTheCastersTheViewVolumeReaches) {
    const oxGfxCamera camera = ShmFitCamera();
    const Vec4 d = {0.3f, -1, 0.2f, 0};
    // The overload without casters supplies the reference that both the cropped and the uncropped
    // results are compared with.
    Mat44 sphereView, sphereProjection;
    ASSERT_TRUE(oxGfxFitDirectionalShadow(camera, d, sphereView, sphereProjection));
    const float n = std::sqrt(0.3f * 0.3f + 1 + 0.2f * 0.2f);
    // The light's direction normalised and reversed, about (-0.28, 0.94, -0.19). Thirty units
    // along it put the overhead box near x -9 to -8, y 28.2 to 29.2 and z 9.4 to 10.4, high above
    // what the camera sees but still able to throw a shadow into it.
    const Vec4 up = {-0.3f / n, 1 / n, -0.2f / n, 0};  // towards the light
    const oxGfxWorldBox inView = {{-1, 0, 9, 1}, {1, 2, 11, 1}};
    const oxGfxWorldBox alsoInView = {{2, 0, 20, 1}, {3, 1, 21, 1}};
    // 30 units up the light from a point in view, wholly outside the view volume.
    const oxGfxWorldBox overhead = {{-0.5f + 30 * up.x, 30 * up.y, 15 + 30 * up.z, 1},
                                    {0.5f + 30 * up.x, 1 + 30 * up.y, 16 + 30 * up.z, 1}};
    const oxGfxWorldBox behindCamera = {{-1, 0, -200, 1}, {1, 2, -198, 1}};
    const oxGfxWorldBox beyondFar = {{-1, 0, 300, 1}, {1, 2, 302, 1}};
    // Casters that should count come first in the list, because the check measures just the first
    // counted boxes.
    struct Case {
        const char* what;
        std::vector<oxGfxWorldBox> casters;
        size_t counted;  // the first `counted` casters make the crop
    } cases[] = {
        {"one caster in view", {inView}, 1},
        {"two casters in view", {inView, alsoInView}, 2},
        {"a caster between the light and the view", {inView, overhead}, 2},
        {"casters out of reach count for nothing", {inView, behindCamera, beyondFar}, 1},
    };
    for (const Case& c : cases) {
        Mat44 view, projection;
        ASSERT_TRUE(
            oxGfxFitDirectionalShadow(camera, d, c.casters.data(), c.casters.size(), view, projection))
            << c.what;
        // Compared byte for byte: cropping may change the projection alone, so the view must come
        // out of exactly the same computation.
        EXPECT_EQ(std::memcmp(&view, &sphereView, sizeof view), 0) << c.what;
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        // Joins the clip bounds of the counted boxes. If a caster that should be ignored had
        // widened the crop, this union would fall short of the edges and the checks below would
        // fail.
        for (size_t i = 0; i < c.counted; ++i) {
            float blo[3], bhi[3];
            ShmFitClipBounds(view, projection, c.casters[i], blo, bhi);
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min(lo[k], blo[k]), hi[k] = std::max(hi[k], bhi[k]);
        }
        EXPECT_NEAR(lo[0], -1.0f, 1e-4f) << c.what;
        EXPECT_NEAR(hi[0], 1.0f, 1e-4f) << c.what;
        EXPECT_NEAR(lo[1], -1.0f, 1e-4f) << c.what;
        EXPECT_NEAR(hi[1], 1.0f, 1e-4f) << c.what;
        EXPECT_NEAR(lo[2], 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(hi[2], 1.0f, 1e-4f) << c.what;
        // Far finer than the map over the view volume's sphere.
        EXPECT_GT(projection.r[0].x, 5 * sphereProjection.r[0].x) << c.what;
    }
    // A receiver on the far side of the casters from the light lies past depth 1: the shader reads it as
    // the map's far side.
    Mat44 view, projection;
    ASSERT_TRUE(oxGfxFitDirectionalShadow(camera, d, &inView, 1, view, projection));
    // Measured along the light, this point lies at about 6.6, while the furthest corner of the
    // box, (1, 0, 11), lies at about 2.4. The crop ends at the casters, so its depth is beyond 1.
    EXPECT_GT(ShmFitClip(view, projection, 0, -5, 10).z, 1.0f);

    // Includes an empty list, whose data() may be null, so the fit must not read the pointer when
    // the count is 0.
    const std::vector<std::vector<oxGfxWorldBox>> none = {{}, {behindCamera}, {beyondFar, behindCamera}};
    for (const std::vector<oxGfxWorldBox>& casters : none) {
        ASSERT_TRUE(oxGfxFitDirectionalShadow(camera, d, casters.data(), casters.size(), view, projection));
        // Exact equality shows that casters out of reach lead back to the sphere fit itself, not
        // to a crop that happens to be close to it.
        EXPECT_EQ(std::memcmp(&projection, &sphereProjection, sizeof projection), 0) << casters.size();
        EXPECT_EQ(std::memcmp(&view, &sphereView, sizeof view), 0) << casters.size();
    }
    // A caster in view does not rescue a zero direction: there is still no axis to look along.
    EXPECT_FALSE(oxGfxFitDirectionalShadow(camera, {0, 0, 0, 0}, &inView, 1, view, projection));
}

}  // namespace
