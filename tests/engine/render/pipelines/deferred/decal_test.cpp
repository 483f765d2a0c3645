/*
 * Checks the deferred decal sub-pipeline by running it on a recording device and reading back the
 * calls it made. Two static mask functions are tested alone; the other tests share a fixture that
 * builds the device, four frame targets and a stub shader source. A geometry decal goes from
 * Material through Geometry and Add, is filed for a frame by Submit and is drawn by Frame, while
 * display-list decals go straight from AddPrimitive to Frame. Frame replays the recorded log into
 * one state snapshot per draw, which the tests compare with expected masks, blending, depth and
 * clip values.
 */
#include "engine/render/pipelines/deferred/decal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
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
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "support/test_support.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;
using compat::gfx::RenderState;

// Masks are the Direct3D channel bits: red 1, green 2, blue 4, alpha 8. So 7 is colour without
// alpha, 8 is alpha alone and 15 is the whole target. Each row lists the masks for targets 0 to 3
// in order.
TEST(DecalMaskTest, ChannelMasksOfBothPasses) {
    struct MainCase {
        bool normals, noIncrust;
        uint32_t masks[4];
    } mainCases[] = {
        {false, false, {7, 0, 15, 0}},
        {true, false, {7, 7, 15, 0}},
        {false, true, {7, 8, 15, 0}},
        {true, true, {7, 15, 15, 0}},
    };
    // Target 1 is the one that varies: normals add 7 and noIncrust adds 8, so both together give
    // 15. Target 0 stays at 7, target 2 at 15 and target 3 at 0 in each row.
    for (const MainCase& c : mainCases) {
        const auto m = oxGfxDecalSubPipeline::MainPassMasks(c.normals, c.noIncrust);
        EXPECT_EQ(std::vector<uint32_t>(m.target, m.target + 4), std::vector<uint32_t>(c.masks, c.masks + 4))
            << c.normals << c.noIncrust;
    }
    struct SpecularCase {
        bool position, noIncrust;
        uint32_t vendor;
        bool halfFloat;
        uint32_t masks[4];
    } specularCases[] = {
        {false, false, 1, false, {8, 0, 8, 0}}, {true, false, 1, false, {8, 0, 8, 0}},
        {true, false, 1, true, {8, 0, 8, 3}},   {false, false, 1, true, {8, 0, 8, 2}},
        {false, true, 2, true, {8, 8, 0, 2}},   {true, true, 2, false, {8, 8, 0, 0}},
    };
    // For target 3 the half-float flag decides whether anything is written: without it the mask is
    // 0 even with position on. With it, position gives 3 (red and green) and no position gives 2
    // (green only). In the rows with noIncrust, the alpha write moves from target 2 to target 1.
    for (const SpecularCase& c : specularCases) {
        const auto m =
            oxGfxDecalSubPipeline::SpecularPassMasks(c.position, c.noIncrust, c.vendor, c.halfFloat);
        EXPECT_EQ(std::vector<uint32_t>(m.target, m.target + 4), std::vector<uint32_t>(c.masks, c.masks + 4))
            << c.position << c.noIncrust << c.vendor << c.halfFloat;
    }
}

// Decal shader pairs: the pixel shader reads "MRT0" to "MRT3" and "gDecalAlphaClipValue" at c3. Each
// request is noted with the pass options it carried.
class DclShaders final : public oxGfxPipelineShaderSource {
  public:
    // One entry per GetShader call, in call order, so a test can check both which passes were
    // fetched and which came first. The option fields hold the values read from the spec at that
    // moment.
    struct Request {
        uint32_t kind, specularPass, geometry, normalDetection, dxt1Fix, vertexColour;
    };
    bool HasShader(oxGfxHashcode) override { return true; }
    // Kind 1 is the only kind on offer, and the shader name "ForwardOnly" lacks even that. This is
    // how a test gets a material that is marked as a decal but must still be declined.
    bool HasPipelineKind(oxGfxHashcode name, uint32_t kind) override {
        return kind == 1 && !(name == oxGfxHashcode::FromString("ForwardOnly"));
    }
    // Builds a new vertex and pixel shader on each call, so two requests never share a pair. The
    // reference added to each one belongs to this class and is given back in ReleaseAll; the
    // caller's pointers are only copies of those in the made list.
    uint32_t GetShader(uint64_t spec, oxGfxHashcode, uint32_t kind, oxGfxResource** vertex,
                       oxGfxResource** pixel) override {
        auto option = [spec](const char* name) {
            return g_GfxSpecManager->GetSpecValue(spec, oxGfxHashcode::FromString(name).value);
        };
        requests.push_back({kind, option("SpecularPass"), option("DecalGeom"), option("UseNormalDetection"),
                            option("deactivateDXT1AFix"), option("DecalUseVertexColor")});
        auto* v = static_cast<oxGfxD3DVertexShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
        auto* p = static_cast<oxGfxD3DPixelShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
        std::vector<uint32_t> vt, pt;
        std::string error;
        EXPECT_TRUE(AssembleShader(shadertest::kVertexSource, &vt, &error)) << error;
        // The shader samples s0, s1 and s3 and has no MRT2, which agrees with the copy mask 0b1011
        // expected further down. Each sampler and c3 feeds oC0, so no declared input is idle. The
        // table must name the same registers as the assembly text: if gDecalAlphaClipValue moved
        // from c3, Frame would read its clip value from the wrong place.
        EXPECT_TRUE(
            AssembleShader("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\ndcl_2d s3\n"
                           "texld r0, v0, s0\ntexld r1, v0, s1\ntexld r2, v0, s3\nadd r0, r0, r1\n"
                           "add r0, r0, r2\nadd oC0, r0, c3\n",
                           {{"MRT0", 3, 0, 1, 4, 12},
                            {"MRT1", 3, 1, 1, 4, 12},
                            {"MRT3", 3, 3, 1, 4, 12},
                            {"gDecalAlphaClipValue", 2, 3, 1, 1, 3}},
                           &pt, &error))
            << error;
        EXPECT_EQ(v->CreateFromTokens(vt.data(), static_cast<uint32_t>(vt.size())), 0u);
        EXPECT_EQ(p->CreateFromTokens(pt.data(), static_cast<uint32_t>(pt.size())), 0u);
        v->AddRef();
        p->AddRef();
        made.push_back(v);
        made.push_back(p);
        *vertex = v;
        *pixel = p;
        return 0;
    }
    // Must run while the resource library is still up, so the fixture calls it before terminating
    // the library. Clearing the list makes a second call harmless.
    void ReleaseAll() {
        for (oxGfxResource* shader : made)
            ReleaseGfxResource(shader);
        made.clear();
    }
    std::vector<oxGfxResource*> made;
    std::vector<Request> requests;
};

// The device's state at each draw.
struct DclDraw {
    // Holds just the states set since the frame began, up to this draw. A state that was not set
    // in that time is absent rather than zero, so a lookup has to allow for a missing key.
    std::map<RenderState, uint32_t> states;
    // The four floats of pixel constant c3 at the draw; the clip value is the first.
    float clip[4] = {};
};

// Sets up the library, device, targets, sub-pipeline and instance for each test and takes them
// down in the opposite direction. Tests add materials and primitives through the helpers, which
// also remember them for the clean-up.
class DecalTest : public testing::Test {
  protected:
    DecalTest() {
        // The order matters: the library is initialised before the log, device and resource
        // manager are used, and the resource manager must be ready before targets, instance or
        // shaders can be created from it.
        oxGfxRegisterSceneLibrary();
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
        // These two values select the rows of the mask table with vendor 1 and half-float blending
        // on. That is why the frames below expect 3 or 2 for target 3 instead of 0.
        wrapper.vendor = 1;
        wrapper.capabilities[kGfxCapHalfFloatTargetBlend] = 1;
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        // The frame's four targets, held as a host pipeline holds its G-buffer.
        for (uint32_t i = 0; i < 4; ++i) {
            targets[i] = g_GfxRenderTargetManager->GetOrCreateTarget(64, 64, i == 3 ? 29 : 0, 0, i, 1);
            EXPECT_NE(targets[i], nullptr);
            EXPECT_EQ(oxGfxRenderTargetManager::Reserve(targets[i]), 0u);
            targets[i]->AddRef();
        }
        decals = new oxGfxDecalSubPipeline;
        decals->SetDevice(&wrapper);
        decals->SetShaderSource(&shaders);
        decals->SetFrameTargets(targets);
        // One triangle with a bounding sphere of radius 1, shared by all geometry primitives of a
        // test. Changing it therefore affects each of them.
        geometry.indexCount = 3;
        geometry.maxIndex = 2;
        geometry.sphereRadius = 1.0f;
        instance = static_cast<oxGfxInstance*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxDefaultContext, oxGfxInstance::kType));
        EXPECT_NE(instance, nullptr);
        instance->AddRef();
        context.viewport.width = context.viewport.height = 64;
    }
    ~DecalTest() override {
        // Primitives go back while the sub-pipeline still exists, and the materials they point to
        // are released only after it is deleted. The loop also covers primitives that were
        // declined or already removed, which is fine because RemovePrimitive answers false for one
        // it does not hold.
        for (auto& p : primitives)
            decals->RemovePrimitive(&p);
        delete decals;
        for (oxGfxMaterial* material : materials)
            oxGfxMaterialPool::Release(material);
        shaders.ReleaseAll();
        for (oxGfxPCRenderTarget* target : targets) {
            target->exclusive = 0;
            ReleaseGfxResource(target);
        }
        ReleaseGfxResource(instance);
        // Existing is asked instead of GetInstance because only the display-list test sets the
        // manager up; elsewhere there may be nothing to terminate.
        if (oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::Existing()) lists->Term();
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
        // The hooks are global, so they are reset to keep one test's values from reaching the
        // next.
        g_GfxSceneHooks = {};
    }

    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(raw)->Log(); }

    // The "Decal" spec value set here is what separates these materials from the plain ones, which
    // tests acquire straight from the pool. Options and flags have to be in place before Add,
    // since the record and the shader requests are made from them there.
    oxGfxMaterial* Material(const char* shader, std::initializer_list<const char*> options,
                            uint32_t flags = kGfxDefaultMaterialStates) {
        oxGfxMaterial* material = oxGfxMaterialPool::Acquire();
        material->shaderName = oxGfxHashcode::FromString(shader);
        material->flags = flags;
        g_GfxSpecManager->SetSpecValue(material->spec, oxGfxHashcode::FromString("Decal").value, 1);
        for (const char* option : options)
            g_GfxSpecManager->SetSpecValue(material->spec, oxGfxHashcode::FromString(option).value, 1);
        materials.push_back(material);
        return material;
    }
    // Returns a pointer into a deque, whose elements stay where they are when more are added at
    // the end. The sub-pipeline can thus keep earlier pointers; a vector could move them.
    oxGfxPipelinePrimitiveGeometry* Geometry(oxGfxMaterial* material) {
        primitives.emplace_back();
        oxGfxPipelinePrimitiveGeometry& p = primitives.back();
        p.material = material;
        p.subGeometry = &geometry;
        p.instance = instance;
        return &p;
    }
    // Offers the primitive as a host does: the handler is set when taken.
    uint32_t Add(oxGfxPipelinePrimitive* p) {
        const uint32_t answer = decals->AddPrimitive(p);
        if (answer == kGfxPrimitiveTaken) p->handler = decals;
        return answer;
    }

    // Runs Render; the device states at each draw.
    std::vector<DclDraw> Frame() {
        // The log is cleared first so that it holds this frame's calls and nothing from set-up. It
        // is left filled afterwards, and CallCount and the stream-source check read the same log
        // until the next Frame.
        Log().Clear();
        lastResult = decals->Render(context);
        std::vector<DclDraw> draws;
        std::map<RenderState, uint32_t> states;
        float pixel[8][4] = {};
        // Calls are replayed in order and the state map is never reset between draws, so a draw
        // also shows what an earlier pass set and nobody changed since.
        for (const Call& call : Log().Calls()) {
            if (call.id() == CallId::SetRenderState)
                states[static_cast<RenderState>(call.U32At(0))] = call.U32At(1);
            if (call.id() == CallId::SetPixelShaderConstantF) {
                const uint32_t start = call.U32At(0), count = call.U32At(2);
                // Copies the part of the upload that falls in c0 to c7. For start 2 and count 3 it
                // fills c2, c3 and c4, and c3 comes from byte 16 of the data.
                for (uint32_t r = start; r < start + count && r < 8; ++r)
                    std::memcpy(pixel[r], call.BytesAt(1).data() + 16 * (r - start), 16);
            }
            if (call.id() == CallId::DrawIndexedPrimitive) {
                DclDraw draw;
                draw.states = states;
                std::memcpy(draw.clip, pixel[3], 16);
                draws.push_back(draw);
            }
        }
        return draws;
    }
    size_t CallCount(CallId id) {
        size_t n = 0;
        for (const Call& call : Log().Calls())
            n += call.id() == id;
        return n;
    }

    zorva::test::TempDir dir;
    // Built from dir, so dir has to be declared before it: members are initialised in declaration
    // order.
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxPCRenderTarget* targets[4] = {};
    DclShaders shaders;
    oxGfxDecalSubPipeline* decals = nullptr;
    oxGfxGenericPrimitive geometry;
    oxGfxInstance* instance = nullptr;
    std::vector<oxGfxMaterial*> materials;
    std::deque<oxGfxPipelinePrimitiveGeometry> primitives;
    oxGfxViewContext context;
    uint32_t lastResult = 0;
};

// Both declined cases must be turned down before any shader is fetched, hence the empty request
// list. The plain material lacks the decal option, and the other has no shader of kind 1.
TEST_F(DecalTest, OnlyDecalMaterialsWithAGBufferShaderAreTakenAndTheirRecordsFollowTheirOptions) {
    oxGfxMaterial* plain = oxGfxMaterialPool::Acquire();
    materials.push_back(plain);
    EXPECT_EQ(Add(Geometry(plain)), kGfxPrimitiveDeclined);
    EXPECT_EQ(Add(Geometry(Material("ForwardOnly", {}))), kGfxPrimitiveDeclined);
    EXPECT_TRUE(shaders.requests.empty());

    oxGfxMaterial* gouraud = Material("VEXO_Gouraud", {"DecalWritePosition", "DecalDisablePrelightIncrust"});
    gouraud->SetStaticFloat(4.0f, oxGfxHashcode::FromString("DecalZBias"));
    gouraud->SetStaticFloat(2.0f, oxGfxHashcode::FromString("HIDDEN_DecalZBias"));
    oxGfxPipelinePrimitiveGeometry* p =
        Add(Geometry(gouraud)) == kGfxPrimitiveTaken ? &primitives.back() : nullptr;
    ASSERT_NE(p, nullptr);
    const oxGfxDecalGeometryRecord* record = decals->Record(p);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->skinned, 0);
    EXPECT_EQ(record->writePosition, 1);
    EXPECT_EQ(record->hasNormals, 0);  // the Gouraud shader has none
    EXPECT_EQ(record->noPrelightIncrust, 1);
    // The stored bias is the material's number divided by 1000: the hidden 2 gives 0.002, where
    // the ordinary 4 would have given 0.004.
    EXPECT_FLOAT_EQ(record->zBias, 0.002f);  // the hidden parameter wins
    EXPECT_FALSE(record->material->flags & (1u << 20));
    // The specular pass is fetched first, both for the G-buffer kind with the geometry options.
    ASSERT_EQ(shaders.requests.size(), 2u);
    EXPECT_EQ(shaders.requests[0].specularPass, 1u);
    EXPECT_EQ(shaders.requests[1].specularPass, 0u);
    for (const auto& r : shaders.requests) {
        EXPECT_EQ(r.kind, 1u);
        EXPECT_EQ(r.geometry, 1u);
        EXPECT_EQ(r.normalDetection, 0u);
        EXPECT_EQ(r.dxt1Fix, 1u);
    }
    // Only this sub-pipeline's own geometry primitives are given back.
    oxGfxPipelinePrimitiveGeometry stranger;
    EXPECT_FALSE(decals->RemovePrimitive(&stranger));
    EXPECT_TRUE(decals->RemovePrimitive(p));
    EXPECT_EQ(decals->Record(p), nullptr);
    EXPECT_EQ(decals->GeometryDecalCount(), 0u);
}

TEST_F(DecalTest, AGeometryDecalCopiesTargetsZeroOneAndThreeAndDrawsItsTwoPasses) {
    // The top byte of the flags carries the alpha reference 51, which comes out below as the clip
    // value 51 / 255 = 0.2.
    oxGfxPipelinePrimitiveGeometry* p =
        Geometry(Material("Decal", {"DecalWritePosition"}, 0x3054A | (51u << 24)));
    ASSERT_EQ(Add(p), kGfxPrimitiveTaken);
    // Add registers the decal once, while Submit files it for the coming frame. Without this call
    // there would be nothing for Render to draw.
    decals->Submit(context, p);
    ASSERT_TRUE(decals->HasWork());
    const std::vector<DclDraw> draws = Frame();
    EXPECT_EQ(lastResult, 0u);
    // Bits 0, 1 and 3 stand for the targets copied, and the three StretchRect calls are one for
    // each.
    EXPECT_EQ(decals->LastCopyMask(), 0b1011u);
    EXPECT_EQ(CallCount(CallId::StretchRect), 3u);
    ASSERT_EQ(draws.size(), 2u);
    // A state that was not set this frame yields 0xDEAD, which matches no expected value, so the
    // check fails with a readable number.
    auto at = [](const DclDraw& d, RenderState s) {
        auto found = d.states.find(s);
        return found == d.states.end() ? 0xDEADu : found->second;
    };
    // Main pass: colour and normals; specular pass: alpha only, position written to target 3.
    const std::vector<uint32_t> mainMasks = {
        at(draws[0], RenderState::ColorWriteEnable), at(draws[0], RenderState::ColorWriteEnable1),
        at(draws[0], RenderState::ColorWriteEnable2), at(draws[0], RenderState::ColorWriteEnable3)};
    EXPECT_EQ(mainMasks, (std::vector<uint32_t>{7, 7, 15, 0}));
    const std::vector<uint32_t> specularMasks = {
        at(draws[1], RenderState::ColorWriteEnable), at(draws[1], RenderState::ColorWriteEnable1),
        at(draws[1], RenderState::ColorWriteEnable2), at(draws[1], RenderState::ColorWriteEnable3)};
    EXPECT_EQ(specularMasks, (std::vector<uint32_t>{8, 0, 8, 3}));
    // Blending: source alpha over inverse source alpha; then one, zero with alpha one, one.
    EXPECT_EQ(at(draws[0], RenderState::SrcBlend), 5u);
    EXPECT_EQ(at(draws[0], RenderState::DestBlend), 6u);
    EXPECT_EQ(at(draws[0], RenderState::DestBlendAlpha), 6u);
    EXPECT_EQ(at(draws[1], RenderState::SrcBlend), 2u);
    EXPECT_EQ(at(draws[1], RenderState::DestBlendAlpha), 2u);
    // A position-writing decal without its own bias: depth writes, and -0.00003 for the specular pass.
    EXPECT_EQ(at(draws[0], RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(at(draws[0], RenderState::AlphaTestEnable), 0u);
    EXPECT_EQ(at(draws[1], RenderState::DepthBias), std::bit_cast<uint32_t>(-0.00003f));
    // The alpha reference as the shader's clip value.
    EXPECT_FLOAT_EQ(draws[0].clip[0], 51.0f / 255.0f);
    // Afterwards: every channel written again, no copy held, the borrowed targets free.
    const oxGfxPCCachedDevice& cache = *wrapper.Cache();
    // Reads the device cache, not the snapshots, because these writes come after the last draw. A
    // mask left at 8 or 0 would silently drop channels from whatever is drawn next.
    for (RenderState s : {RenderState::ColorWriteEnable, RenderState::ColorWriteEnable1,
                          RenderState::ColorWriteEnable2, RenderState::ColorWriteEnable3})
        EXPECT_EQ(cache.CachedRenderState(s), 15u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(decals->Copy(i), nullptr);
    EXPECT_TRUE(decals->VisibleGeometryDecals().empty());
    EXPECT_FALSE(decals->HasWork());
}

TEST_F(DecalTest, AGeometryDecalOutsideTheFrustumIsNotFiledUnlessSkinned) {
    oxGfxPipelinePrimitiveGeometry* p = Geometry(Material("Decal", {}));
    oxGfxPipelinePrimitiveGeometry* skinned = Geometry(Material("Decal", {"useSkinning"}));
    ASSERT_EQ(Add(p), kGfxPrimitiveTaken);
    ASSERT_EQ(Add(skinned), kGfxPrimitiveTaken);
    // With the sphere at the origin, the signed distance is 0 - 10 = -10, further out than the
    // radius of 1, so the unskinned decal is dropped. The skinned one has the same geometry and is
    // filed anyway.
    context.frustumPlanes[0] = {1, 0, 0, -10};  // x >= 10 inside
    decals->Submit(context, p);
    decals->Submit(context, skinned);
    ASSERT_EQ(decals->VisibleGeometryDecals().size(), 1u);
    EXPECT_EQ(decals->VisibleGeometryDecals()[0], decals->Record(skinned));
    // The sphere is the geometry's own, off its origin: centred at z 12 it lies inside z >= 10.
    context.frustumPlanes[0] = {0, 0, 1, -10};
    // The centre is changed after Add and still counts, so Submit reads the sphere from the
    // geometry each time. The distance is now 12 - 10 = 2. The skinned entry from before stays
    // first, as the list is not emptied between submits.
    geometry.sphereCenter[2] = 12.0f;
    decals->Submit(context, p);
    ASSERT_EQ(decals->VisibleGeometryDecals().size(), 2u);
    EXPECT_EQ(decals->VisibleGeometryDecals()[1], decals->Record(p));
}

// Decal geometry written for one frame, as the decal manager writes it: entries of the display-list manager's
// frame, whose primitives carry no material of their own (the entry's is the one drawn).
TEST_F(DecalTest, DisplayListDecalsAreDrawnFromTheirEntriesWithoutDepthAndLastOneFrame) {
    oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::GetInstance();
    ASSERT_EQ(lists->Init(4, 1024, 64, raw), 0u);
    oxGfxMaterial* material = Material("VEXO_Gouraud", {}, kGfxDefaultMaterialStates | 2u);  // culls
    oxGfxMaterial* plain = oxGfxMaterialPool::Acquire();
    materials.push_back(plain);
    // Three decal strips of one triangle each (behind the frustum's plane, across it, everywhere) and one of
    // a plain material; vertex numbers from 0 for each.
    struct Strip {
        float sphere[4];
        oxGfxMaterial* material;
    } strips[] = {{{0, 0, 0, -1}, material},
                  {{-20, 0, 0, 1}, material},
                  {{20, 0, 0, 1}, material},
                  {{0, 0, 0, -1}, plain}};
    std::vector<oxGfxDisplayListEntry*> entries;
    for (const Strip& strip : strips) {
        GenericPrimitiveDesc desc{};
        desc.type = kPrimitiveTriangleStrip;
        desc.vertexCount = 3;
        // Both start offsets are taken before this strip's own vertices and indices are written;
        // read afterwards, they would point past its data. Each strip needs 3 x 48 = 144 vertex
        // bytes.
        desc.vertexStart = lists->VertexBytesUsed();
        desc.indexCount = 3;
        desc.indexStart = lists->IndexBytesUsed();
        desc.vertexStride = 48;
        desc.material = strip.material;
        desc.worldTransform = kMat44Identity;
        std::memcpy(desc.boundingSphere, strip.sphere, sizeof(strip.sphere));
        ASSERT_NE(lists->GetEditVertexData(3 * 48), nullptr);
        for (uint16_t index : {0, 1, 2})
            lists->AppendIndex(index);
        entries.push_back(lists->FillPrimitiveSlot(desc));
        ASSERT_NE(entries.back(), nullptr);
    }
    lists->BeginFrame();
    lists->UploadFrame();

    // The group's layout: each pass holds it for the frame and gives it back with the record.
    oxGfxGenericDisplayList layout;
    // The test's own reference on a stack object: the passes' references come and go above it, so
    // the count ends at 1 and never drops to zero.
    layout.AddRef();
    // Sized once, so the addresses handed over stay valid. These go through AddPrimitive directly
    // and are never removed by hand, because their records end with the frame.
    std::deque<oxGfxPipelinePrimitiveDisplayList> prims(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        prims[i].displayList = entries[i];
        prims[i].layout = &layout;
    }
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(decals->AddPrimitive(&prims[i]), kGfxPrimitiveTaken) << i;
    EXPECT_EQ(decals->AddPrimitive(&prims[3]), kGfxPrimitiveDeclined) << "a plain material is no decal";
    ASSERT_EQ(decals->DisplayListDecals().size(), 3u);
    ASSERT_NE(entries[0]->desc.material, nullptr);
    EXPECT_EQ(decals->DisplayListDecals()[0]->material, entries[0]->desc.material);
    EXPECT_EQ(shaders.requests.back().vertexColour, 1u);
    // Entry 1 lies at distance -20 with radius 1 and is culled. Entry 2 at +20 is drawn, and so is
    // entry 0, whose radius is -1.
    context.frustumPlanes[0] = {1, 0, 0, 0};  // x >= 0 inside
    const std::vector<DclDraw> draws = Frame();
    EXPECT_EQ(lastResult, 0u);
    // The one behind the plane is left out; the two others draw both passes, each from its own entry: its
    // vertices at its offset with its stride, its indices from the frame's first.
    ASSERT_EQ(draws.size(), 4u);
    // Two offsets for four draws: the vertex stream is bound once per strip and its main and
    // specular passes follow one another. Draws 0 and 1 are therefore the two passes of the same
    // strip.
    std::vector<uint32_t> offsets;
    for (const Call& call : Log().Calls())
        if (call.id() == CallId::SetStreamSource) offsets.push_back(call.U32At(2));
    EXPECT_EQ(offsets, (std::vector<uint32_t>{entries[0]->vertexOffset, entries[2]->vertexOffset}));
    EXPECT_EQ(entries[0]->vertexStride, 48u);
    for (const DclDraw& d : draws) {
        EXPECT_EQ(d.states.at(RenderState::ZEnable), 0u);
        EXPECT_EQ(d.states.at(RenderState::ZWriteEnable), 0u);
        // Both faces, whatever the material culls, solid.
        EXPECT_EQ(d.states.at(RenderState::CullMode), 1u);
        EXPECT_EQ(d.states.at(RenderState::FillMode), 3u);
    }
    // The main pass blends its colour over the G-buffer's; the specular pass writes alpha channels only, and
    // green of target 3 (a display-list decal writes no position).
    EXPECT_EQ(draws[0].states.at(RenderState::SrcBlend), 5u);
    EXPECT_EQ(draws[0].states.at(RenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(draws[1].states.at(RenderState::SrcBlend), 2u);
    const std::vector<uint32_t> specularMasks = {draws[1].states.at(RenderState::ColorWriteEnable),
                                                 draws[1].states.at(RenderState::ColorWriteEnable1),
                                                 draws[1].states.at(RenderState::ColorWriteEnable2),
                                                 draws[1].states.at(RenderState::ColorWriteEnable3)};
    EXPECT_EQ(specularMasks, (std::vector<uint32_t>{8, 0, 8, 2}));
    EXPECT_EQ(layout.refCount.load(), 1) << "a pass kept the layout past its frame";
    EXPECT_EQ(CallCount(CallId::DrawIndexedPrimitive), 4u);
    // Without normals (the Gouraud shader) the main pass leaves target 1's colour alone.
    EXPECT_EQ(draws[0].states.at(RenderState::ColorWriteEnable1), 0u);
    EXPECT_TRUE(decals->DisplayListDecals().empty());
    EXPECT_FALSE(decals->HasWork());
}

TEST_F(DecalTest, AFailedTargetCopyGivesBackTheCopiesItMadeAndTheNextFrameDrawsAgain) {
    oxGfxPipelinePrimitiveGeometry* p = Geometry(Material("Decal", {}));
    ASSERT_EQ(Add(p), kGfxPrimitiveTaken);
    // Target 3's format cannot be a render target: its copy fails after those of 0 and 1 were made.
    oxGfxPCTexture* texture = targets[3]->Texture();
    const uint32_t format = texture->format;
    // Alters the live texture's format field only, and the old value is put back before the second
    // frame.
    texture->format = 11;  // DXT1
    decals->Submit(context, p);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(lastResult, 1u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(decals->Copy(i), nullptr) << i;
    // A failed frame still uses up what was submitted. The decal itself stays registered, so the
    // retry needs a new Submit but no new Add, and its two draws are the main and specular passes.
    EXPECT_FALSE(decals->HasWork());
    texture->format = format;
    decals->Submit(context, p);
    EXPECT_EQ(Frame().size(), 2u);
    EXPECT_EQ(lastResult, 0u);
}

}  // namespace
