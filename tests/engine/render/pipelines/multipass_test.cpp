#include "engine/render/pipelines/multipass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/scene.h"
#include "support/test_support.h"
#include "tests/engine/render/core/device/device_fixture.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using namespace compat::gfx;

TEST(MultipassPassTableTest, EachLightKindHasItsPass) {
    struct Case {
        uint32_t kind;
        bool shadowed, projective;
        uint32_t pass;
    } cases[] = {
        {1, false, false, 1},  {4, false, false, 1}, {1, true, false, 2},  {4, true, true, 2},
        {2, false, false, 3},  {5, false, true, 3},  {2, true, false, 16}, {5, true, false, 16},
        {3, false, false, 4},  {3, false, true, 5},  {3, true, false, 6},  {3, true, true, 7},
        {6, false, false, 4},  {6, true, true, 7},   {0, false, false, 0}, {0, true, false, 16},
        {7, false, false, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oxGfxMultipassPassIndex(c.kind, c.shadowed, c.projective), c.pass)
            << c.kind << " " << c.shadowed << " " << c.projective;
}

// ---- Blended order ----------------------------------------------------------------------------------------

TEST(MultipassBlendedOrderTest, GroupsByDistanceThenLayersThenRecordDistance) {
    oxGfxMultipassPrimitive r[6];
    const int groupA = 0, groupB = 0;
    const void* a = &groupA;
    const void* b = &groupB;
    // Group A (farthest record 50) holds layers 2, 1, 1; group B (30) one record; two records alone.
    std::vector<oxGfxMultipassBlendedKey> keys = {
        {50, a, 2, 50, &r[0]}, {50, a, 1, 10, &r[1]},     {50, a, 1, 20, &r[2]},
        {30, b, 0, 30, &r[3]}, {40, &r[4], 0, 40, &r[4]}, {60, &r[5], 0, 60, &r[5]},
    };
    std::set<oxGfxMultipassBlendedKey, oxGfxMultipassBlendedLess> set(keys.begin(), keys.end());
    std::vector<const oxGfxMultipassPrimitive*> order;
    for (const auto& k : set)
        order.push_back(k.record);
    const std::vector<const oxGfxMultipassPrimitive*> expected = {&r[5], &r[2], &r[1], &r[0], &r[4], &r[3]};
    EXPECT_EQ(order, expected);
}

// The order the pipeline once used (layer within a group, distance otherwise) is not transitive across
// groups, so a set lost and duplicated records; this one keeps every record exactly once.
TEST(MultipassBlendedOrderTest, EveryRecordLandsInTheSetOnce) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> pick(0, 3), layer(-2, 2), distance(0, 5);
    std::vector<oxGfxMultipassPrimitive> records(500);
    int groups[4];
    std::vector<oxGfxMultipassBlendedKey> keys;
    std::map<const void*, float> groupDistance;
    std::vector<const void*> recordGroup(records.size());
    std::vector<float> recordDistance(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const int g = pick(random);
        recordGroup[i] = g == 3 ? nullptr : &groups[g];  // one in four has no group
        recordDistance[i] = static_cast<float>(distance(random));
        if (recordGroup[i])
            groupDistance[recordGroup[i]] = std::max(groupDistance[recordGroup[i]], recordDistance[i]);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const void* g = recordGroup[i];
        keys.push_back({g ? groupDistance[g] : recordDistance[i], g ? g : &records[i], g ? layer(random) : 0,
                        recordDistance[i], &records[i]});
    }
    oxGfxMultipassBlendedLess less;
    for (const auto& x : keys) {
        EXPECT_FALSE(less(x, x));
        for (const auto& y : keys)
            if (less(x, y)) {
                EXPECT_FALSE(less(y, x));
            }
    }
    std::set<oxGfxMultipassBlendedKey, oxGfxMultipassBlendedLess> set;
    for (const auto& k : keys)
        EXPECT_TRUE(set.insert(k).second);
    EXPECT_EQ(set.size(), records.size());
    std::set<const oxGfxMultipassPrimitive*> seen;
    const void* lastGroup = nullptr;
    std::set<const void*> closedGroups;
    for (const auto& k : set) {
        EXPECT_TRUE(seen.insert(k.record).second);
        // A group's records come together.
        if (k.group != lastGroup) {
            EXPECT_TRUE(closedGroups.insert(k.group).second);
            lastGroup = k.group;
        }
    }
}

// ---- Drawing on the recording device ----------------------------------------------------------------------

// Hands out a distinct shader pair per request and notes the pass options each request carried.
class MpShaders final : public oxGfxGenericPipelineMultipass::ShaderSource {
  public:
    bool HasShader(oxGfxHashcode name) override { return name == oxGfxHashcode::FromString("Lit"); }
    uint32_t GetShader(uint64_t spec, oxGfxHashcode, oxGfxResource** vertex, oxGfxResource** pixel) override {
        auto option = [spec](const char* name) {
            return g_GfxSpecManager->GetSpecValue(spec, oxGfxHashcode::FromString(name).value);
        };
        requests.push_back({option("LightType0"), option("UseProjectiveMap0"), option("MultipassLightPass"),
                            option("useDynamicShadowMapTweak"), option("ShadowType0")});
        if (failAt == static_cast<int>(requests.size()) - 1) return 1;
        auto* v = static_cast<oxGfxD3DVertexShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
        auto* p = static_cast<oxGfxD3DPixelShader*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
        std::vector<uint32_t> vt = shadertest::Assemble(shadertest::kVertexSource);
        std::vector<uint32_t> pt = shadertest::Assemble(shadertest::kRedSource);
        if (samplerSymbols) {
            // The material's diffuse map, and the pass texture that a parameter generator serves.
            std::string error;
            ShaderSymbol diffuse{"DiffuseMap", 3, 1, 1, 4, 12};
            ShaderSymbol passTexture{"MRT0", 3, 0, 1, 4, 12};
            EXPECT_TRUE(AssembleShader(shadertest::kRedSource, {diffuse, passTexture}, &pt, &error)) << error;
        }
        if (shadowSymbols && option("ShadowType0") != 0) {
            // The shadowed variants read the light's shadow map.
            std::string error;
            ShaderSymbol shadowMap{"ShadowMap0", 3, 2, 1, 4, 12};
            EXPECT_TRUE(AssembleShader(shadertest::kRedSource, {shadowMap}, &pt, &error)) << error;
        }
        if (lightSymbols) {
            // Each pass names the lights' constants, as the lit shaders do.
            std::string error;
            ShaderSymbol vsLights{"gVSLights", 2, 10, 6};
            ShaderSymbol psLights{"gPSLights", 2, 4, 4};
            EXPECT_TRUE(AssembleShader(shadertest::kVertexSource, {vsLights}, &vt, &error)) << error;
            EXPECT_TRUE(AssembleShader(shadertest::kRedSource, {psLights}, &pt, &error)) << error;
        }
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
    void ReleaseAll() {
        for (oxGfxResource* shader : made)
            ReleaseGfxResource(shader);
        made.clear();
    }
    std::vector<oxGfxResource*> made;  // one reference held on each
    std::vector<std::vector<uint32_t>> requests;
    int failAt = -1;
    bool lightSymbols = false;
    bool samplerSymbols = false;
    bool shadowSymbols = false;
};

// What the device was asked to draw: the pass (by its vertex shader) with the states around each draw (0
// for a state not sent in the frame).
struct MpDraw {
    int pass;
    uint32_t cull, blend, src, dest;
    bool operator==(const MpDraw&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MpDraw& d) {
    return out << "{pass " << d.pass << " cull " << d.cull << " blend " << d.blend << " " << d.src << "/"
               << d.dest << "}";
}

class MultipassTest : public WrappedDeviceTest {
  protected:
    MultipassTest() {
        oxGfxRegisterSceneLibrary();
        oxGfxRegisterShaderLibrary();  // the parameter generators, texture ones too
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        EXPECT_EQ(g_GfxMessageQueue->Init(64 * 1024, 4096), 0u);
        RegisterLibraryMessageGenerators(*g_GfxMessageQueue);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        pipeline = new oxGfxGenericPipelineMultipass;
        pipeline->SetDevice(&wrapper);
        pipeline->SetShaderSource(&shaders);
        geometry.indexCount = 3;
        geometry.maxIndex = 2;
        geometry.sphereRadius = 1.0f;
    }
    ~MultipassTest() override {
        for (auto& p : primitives)
            pipeline->RemovePrimitive(&p);
        delete pipeline;
        shaders.ReleaseAll();
        oxGfxGenericLib::Term();
        oxGfxUnregisterShaderLibrary();
        oxGfxSetResourceDevice(nullptr);
        g_GfxSceneHooks = {};
    }

    // A primitive of a material of shader "Lit" with the state word and the options set to 1.
    oxGfxPipelinePrimitiveGeometry* Primitive(uint32_t flags,
                                              std::initializer_list<const char*> options = {}) {
        auto* material = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateNamedResource(
            oxGfxHashcode::FromString(("M" + std::to_string(primitives.size())).c_str()), kGfxNullHashcode,
            oxGfxMaterial::kType));
        EXPECT_NE(material, nullptr);
        material->shaderName = oxGfxHashcode::FromString("Lit");
        material->flags = flags;
        for (const char* option : options)
            g_GfxSpecManager->SetSpecValue(material->spec, oxGfxHashcode::FromString(option).value, 1);
        primitives.emplace_back();
        oxGfxPipelinePrimitiveGeometry& p = primitives.back();
        p.material = material;
        p.subGeometry = &geometry;
        return &p;
    }
    template <class Light>
    Light* PlacedLight(oxGfxHashcode name = kGfxNullHashcode) {
        auto* light = static_cast<Light*>(
            g_GfxResourceManager->CreateNamedResource(name, kGfxDefaultContext, Light::kType));
        auto* node = static_cast<oxGfxNode*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxDefaultContext, oxGfxNode::kType));
        EXPECT_TRUE(light && node);
        light->SetNode(node);
        EXPECT_EQ(pipeline->AddLight(light), 0u);
        return light;
    }

    // Submits the primitives and draws the frame; the draws the device received.
    std::vector<MpDraw> Frame(std::initializer_list<oxGfxPipelinePrimitive*> submitted) {
        oxGfxViewContext context;
        for (oxGfxPipelinePrimitive* p : submitted)
            pipeline->Submit(context, p);
        Log().Clear();
        wrapper.BeginScene();
        pipeline->Render(context);
        wrapper.EndScene();
        std::map<const void*, int> passOf;
        for (oxGfxPipelinePrimitive* p : submitted)
            if (oxGfxMultipassPrimitive* r = pipeline->Record(p))
                for (int k = 0; k < 8; ++k)
                    if (auto* v = dynamic_cast<oxGfxD3DVertexShader*>(r->passes[k].vertexShader))
                        passOf[v->DeviceShader()] = k;
        std::vector<MpDraw> draws;
        const void* shader = nullptr;
        std::map<uint32_t, uint32_t> state;
        for (const Call& call : Log().Calls()) {
            if (call.id() == CallId::SetVertexShader) shader = call.ObjectAt(0);
            if (call.id() == CallId::SetRenderState) state[call.U32At(0)] = call.U32At(1);
            if (call.id() != CallId::DrawIndexedPrimitive) continue;
            auto at = [&state](RenderState s) { return state[static_cast<uint32_t>(s)]; };
            draws.push_back({passOf.count(shader) ? passOf[shader] : -1, at(RenderState::CullMode),
                             at(RenderState::AlphaBlendEnable), at(RenderState::SrcBlend),
                             at(RenderState::DestBlend)});
        }
        return draws;
    }

    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    MpShaders shaders;
    oxGfxGenericPrimitive geometry;
    std::deque<oxGfxPipelinePrimitiveGeometry> primitives;
    oxGfxGenericPipelineMultipass* pipeline = nullptr;
};

constexpr uint32_t kMpOpaque = 0x3054A;  // the default state word: solid, depth test and writes, cull none
// Blending source alpha over inverse source alpha, no culling.
constexpr uint32_t kMpAlphaBlended = (1u << 19) | (4u << 4) | (5u << 8) | (1u << 16);

TEST_F(MultipassTest, EightPassesAreBuiltWithTheirOptions) {
    oxGfxPipelinePrimitiveGeometry* p = Primitive(kMpOpaque);
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    EXPECT_EQ(pipeline->GetName(), std::string("Multipass Pipeline"));
    ASSERT_EQ(shaders.requests.size(), 8u);
    // Light type, projective map, and the shadow type of the shadowed option set (passes 2, 6 and 7): the
    // shadow manager's, so that those variants are told apart from the unshadowed ones.
    const uint32_t shadowType = g_GfxShadowManager->ShadowType();
    ASSERT_NE(shadowType, 0u);
    const uint32_t table[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, shadowType}, {2, 0, 0},
                                  {3, 0, 0}, {3, 1, 0}, {3, 0, shadowType}, {3, 1, shadowType}};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(shaders.requests[k][0], table[k][0]) << k;
        EXPECT_EQ(shaders.requests[k][1], table[k][1]) << k;
        EXPECT_EQ(shaders.requests[k][4], table[k][2]) << k;
        EXPECT_EQ(shaders.requests[k][2], k == 0 ? 0u : 1u) << k;  // light passes only after the base pass
        EXPECT_EQ(shaders.requests[k][3], 1u) << k;
    }
    EXPECT_EQ(pipeline->Record(p)->passCount, 8u);
    // A material whose shader is not of this pipeline, or that blends with another destination, is
    // declined; so is one whose pass cannot be built.
    oxGfxPipelinePrimitiveGeometry* other = Primitive(kMpOpaque);
    other->material->shaderName = oxGfxHashcode::FromString("Water");
    EXPECT_EQ(pipeline->AddPrimitive(other), kGfxPrimitiveDeclined);
    EXPECT_EQ(pipeline->AddPrimitive(Primitive((1u << 19) | (8u << 8))), kGfxPrimitiveDeclined);
    shaders.failAt = 12;
    EXPECT_EQ(pipeline->AddPrimitive(Primitive(kMpOpaque)), kGfxPrimitiveDeclined);
    EXPECT_EQ(pipeline->RecordCount(), 1u);
}

TEST_F(MultipassTest, APrimitiveNoLightTouchesIsDrawnOnceWithTheBasePass) {
    oxGfxPipelinePrimitiveGeometry* p = Primitive(kMpOpaque);  // needs no base pass
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    auto* far = PlacedLight<oxGfxPointLight>();
    far->distanceCutOff = 5.0f;
    // The light is at the origin; move the primitive's sphere away from it.
    geometry.sphereCenter[0] = 100.0f;
    EXPECT_EQ(Frame({p}), (std::vector<MpDraw>{{0, 0, 0, 0, 0}}));
    // Nearer, the light touches it: one light pass, the point light's, and no base pass.
    geometry.sphereCenter[0] = 5.5f;
    EXPECT_EQ(Frame({p}), (std::vector<MpDraw>{{3, 0, 0, 0, 0}}));
}

TEST_F(MultipassTest, LightsAfterTheFirstAreAddedWithOneOneAdd) {
    oxGfxPipelinePrimitiveGeometry* plain = Primitive(kMpOpaque);
    oxGfxPipelinePrimitiveGeometry* lit = Primitive(kMpOpaque, {"useLightMap"});  // needs a base pass
    ASSERT_EQ(pipeline->AddPrimitive(plain), kGfxPrimitiveTaken);
    ASSERT_EQ(pipeline->AddPrimitive(lit), kGfxPrimitiveTaken);
    auto* point = PlacedLight<oxGfxPointLight>(oxGfxHashcode::FromString("Lamp"));
    point->distanceCutOff = 10.0f;
    auto* sun = PlacedLight<oxGfxDirectionalLight>(oxGfxHashcode::FromString("Sun"));
    auto* spot = PlacedLight<oxGfxSpotLight>(oxGfxHashcode::FromString("Shaft"));
    spot->distanceCutOff = 10.0f;
    spot->flags |= oxGfxLight::kShadowVariant;  // kind 3
    // The lights' passes in the order of their names.
    std::vector<std::pair<const oxGfxLight*, int>> passes = {{point, 3}, {sun, 1}, {spot, 4}};
    std::sort(passes.begin(), passes.end(),
              [](const auto& a, const auto& b) { return oxGfxLightContentLess(a.first, b.first); });
    // Blend states as the device holds them at each draw: D3D ONE is 2. One-sided records leave the cull
    // mode alone (0: never sent here).
    const std::vector<MpDraw> expected = {
        // No base pass: the first light draws opaque, the others add.
        {passes[0].second, 0, 0, 0, 0},
        {passes[1].second, 0, 1, 2, 2},
        {passes[2].second, 0, 1, 2, 2},
        // The base pass, then every light added.
        {0, 0, 0, 2, 2},
        {passes[0].second, 0, 1, 2, 2},
        {passes[1].second, 0, 1, 2, 2},
        {passes[2].second, 0, 1, 2, 2},
    };
    EXPECT_EQ(Frame({plain, lit}), expected);
}

TEST_F(MultipassTest, ASelfIlluminatedMaterialBuildsAndDrawsOnlyTheBasePass) {
    oxGfxPipelinePrimitiveGeometry* p = Primitive(kMpOpaque, {"isSelfIllum"});
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    EXPECT_EQ(shaders.requests.size(), 1u);
    EXPECT_EQ(pipeline->Record(p)->passCount, 1u);
    PlacedLight<oxGfxDirectionalLight>();
    EXPECT_EQ(Frame({p}), (std::vector<MpDraw>{{0, 0, 0, 0, 0}}));
}

// A pass binds the index buffer of the geometry that owns its primitive before it draws: the draw must not
// read the indices an earlier draw (a screen quad, another model) left bound. A geometry whose index buffer
// has not reached the device yet is left out of the frame rather than drawn with no indices of its own.
TEST_F(MultipassTest, EachDrawBindsTheIndicesOfTheGeometryThatOwnsItsPrimitive) {
    oxGfxResourceManager& resources = *g_GfxResourceManager;
    oxGfxGenericGeometry* owners[2] = {};
    oxGfxPCIndexBuffer* indices[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        owners[i] = static_cast<oxGfxGenericGeometry*>(resources.CreateNamedResource(
            oxGfxHashcode{0x3D0C0DE0 + i}, kGfxDefaultContext, oxGfxGenericGeometry::kType));
        indices[i] = static_cast<oxGfxPCIndexBuffer*>(resources.CreateNamedResource(
            oxGfxHashcode{0x3D0C0DF0 + i}, kGfxDefaultContext, oxGfxPCIndexBuffer::kType));
        ASSERT_NE(owners[i], nullptr);
        ASSERT_NE(indices[i], nullptr);
        owners[i]->AddRef();
        owners[i]->SetIndexBuffer(indices[i]);
    }
    ASSERT_EQ(indices[0]->Create(6, 0, oxGfxPCIndexBuffer::kFormat16, 1), 0u);
    ASSERT_NE(indices[0]->DeviceBuffer(), nullptr);
    oxGfxGenericPrimitive waiting;
    waiting.indexCount = 3;
    waiting.maxIndex = 2;
    waiting.sphereRadius = 1.0f;
    waiting.owner = owners[1];
    geometry.owner = owners[0];
    oxGfxPipelinePrimitiveGeometry* ready = Primitive(kMpOpaque, {"isSelfIllum"});
    oxGfxPipelinePrimitiveGeometry* late = Primitive(kMpOpaque, {"isSelfIllum"});
    late->subGeometry = &waiting;
    ASSERT_EQ(pipeline->AddPrimitive(ready), kGfxPrimitiveTaken);
    ASSERT_EQ(pipeline->AddPrimitive(late), kGfxPrimitiveTaken);

    EXPECT_EQ(Frame({ready, late}).size(), 1u) << "the geometry whose indices are not on the device waits";
    const void* bound = nullptr;
    int draws = 0;
    for (const Call& call : Log().Calls()) {
        if (call.id() == CallId::SetIndices) bound = call.ObjectAt(0);
        if (call.id() != CallId::DrawIndexedPrimitive) continue;
        ++draws;
        EXPECT_EQ(bound, indices[0]->DeviceBuffer());
    }
    EXPECT_EQ(draws, 1);

    pipeline->RemovePrimitive(late);
    pipeline->RemovePrimitive(ready);
    geometry.owner = nullptr;
    for (oxGfxGenericGeometry* owner : owners)
        ReleaseGfxResource(owner);
}

TEST_F(MultipassTest, ATwoSidedBlendedMaterialIsDrawnCounterClockwiseThenClockwisePerPass) {
    oxGfxPipelinePrimitiveGeometry* p = Primitive(kMpAlphaBlended, {"useLightMap"});
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    ASSERT_TRUE(pipeline->Record(p)->flags & oxGfxMultipassPrimitive::kTwoSided);
    PlacedLight<oxGfxDirectionalLight>();
    // D3D cull values: counter-clockwise 3, clockwise 2; source alpha 5 over inverse source alpha 6.
    const std::vector<MpDraw> expected = {
        {0, 3, 1, 5, 6},
        {1, 3, 1, 2, 2},
        {0, 2, 1, 5, 6},
        {1, 2, 1, 2, 2},
    };
    EXPECT_EQ(Frame({p}), expected);
    // An opaque material is one-sided.
    oxGfxPipelinePrimitiveGeometry* opaque = Primitive(kMpOpaque);
    ASSERT_EQ(pipeline->AddPrimitive(opaque), kGfxPrimitiveTaken);
    EXPECT_FALSE(pipeline->Record(opaque)->flags & oxGfxMultipassPrimitive::kTwoSided);
}

TEST_F(MultipassTest, BlendedRecordsAreDrawnAfterTheOpaqueOnesFarthestFirst) {
    oxGfxPipelinePrimitiveGeometry* near = Primitive(kMpAlphaBlended | (1u << 22));
    oxGfxPipelinePrimitiveGeometry* opaque = Primitive(kMpOpaque);
    oxGfxPipelinePrimitiveGeometry* far = Primitive(kMpAlphaBlended | (1u << 22));
    for (auto* p : {near, opaque, far})
        ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    oxGfxViewContext context;
    oxGfxCamera camera;
    camera.world.r[3] = {0, 0, -10, 1};
    context.camera = &camera;
    geometry.sphereCenter[2] = 0;
    pipeline->Submit(context, near);
    pipeline->Submit(context, opaque);
    camera.world.r[3] = {0, 0, -20, 1};  // the same sphere, seen from farther
    pipeline->Submit(context, far);
    const std::vector<oxGfxMultipassPrimitive*> order = pipeline->DrawOrder();
    const std::vector<oxGfxMultipassPrimitive*> expected = {pipeline->Record(opaque), pipeline->Record(far),
                                                            pipeline->Record(near)};
    EXPECT_EQ(order, expected);
    pipeline->Render(context);
    EXPECT_TRUE(pipeline->DrawOrder().empty());  // the frame's lists are emptied
}

// What the parameter generators were asked for while the pipeline drew: the constant, the draw's light
// list and whether its vertex blocks go to object space.
struct MpLightRequest {
    bool pixel;
    const oxGfxLight* light;
    uint32_t lightCount;
    bool objectSpace;
    const oxGfxMaterial* material;
};
std::vector<MpLightRequest> g_MpLightRequests;

// Stands in for the light-block parameters and records the lights each draw gives them.
class MpLightRequestRecorder final : public oxGfxConstantGenerator {
  public:
    explicit MpLightRequestRecorder(bool pixel) : oxGfxConstantGenerator(0), pixel_(pixel) {}
    void Apply(float*, const oxGfxDrawContext& context, uint32_t*, uint32_t* count) override {
        g_MpLightRequests.push_back({pixel_, context.drawLights ? context.drawLights[0] : nullptr,
                                     context.drawLightCount, context.drawLightsObjectSpace,
                                     context.material});
        *count = 0;
    }

  private:
    bool pixel_;
};

TEST_F(MultipassTest, EachLightPassGivesItsLightToTheParameterGenerators) {
    shaders.lightSymbols = true;
    oxGfxPipelinePrimitiveGeometry* lit = Primitive(kMpOpaque, {"useLightMap"});  // base pass, then lights
    ASSERT_EQ(pipeline->AddPrimitive(lit), kGfxPrimitiveTaken);
    auto* point = PlacedLight<oxGfxPointLight>(oxGfxHashcode::FromString("Lamp"));
    point->distanceCutOff = 10.0f;
    auto* directional = PlacedLight<oxGfxDirectionalLight>(oxGfxHashcode::FromString("Sun"));
    ASSERT_NE(g_GfxConstantManager, nullptr);
    g_GfxConstantManager->RegisterConstantGenerator(oxGfxHashcode::FromString("gVSLights"),
                                                    new MpLightRequestRecorder(false));
    g_GfxConstantManager->RegisterConstantGenerator(oxGfxHashcode::FromString("gPSLights"),
                                                    new MpLightRequestRecorder(true));
    g_MpLightRequests.clear();
    const std::vector<MpDraw> draws = Frame({lit});
    ASSERT_EQ(draws.size(), 3u);

    const oxGfxMaterial* copy = pipeline->Record(lit)->material;
    // Per draw the vertex table, then the pixel table: the base pass without a light, then one light each,
    // in the order of the lights' names.
    const bool lampFirst = point->Name() < directional->Name();
    const std::vector<const oxGfxLight*> expected = {
        nullptr, lampFirst ? static_cast<oxGfxLight*>(point) : directional,
        lampFirst ? static_cast<oxGfxLight*>(directional) : point};
    ASSERT_EQ(g_MpLightRequests.size(), 2 * expected.size());
    for (size_t i = 0; i < g_MpLightRequests.size(); ++i) {
        const MpLightRequest& request = g_MpLightRequests[i];
        EXPECT_EQ(request.pixel, i % 2 == 1) << i;
        EXPECT_EQ(request.light, expected[i / 2]) << i;
        EXPECT_EQ(request.lightCount, 1u) << i;
        EXPECT_TRUE(request.objectSpace) << i;
        EXPECT_EQ(request.material, copy) << i;
    }
}

// A record's light passes follow the lights' names, not the order the scene gave the lights: two lamps given
// in either order are drawn in the same order.
TEST_F(MultipassTest, LightPassesFollowTheLightsNamesWhicheverCameFirst) {
    shaders.lightSymbols = true;
    oxGfxPipelinePrimitiveGeometry* lit = Primitive(kMpOpaque, {"useLightMap"});
    ASSERT_EQ(pipeline->AddPrimitive(lit), kGfxPrimitiveTaken);
    auto* lamp = PlacedLight<oxGfxPointLight>(oxGfxHashcode::FromString("Lamp"));
    auto* shaft = PlacedLight<oxGfxPointLight>(oxGfxHashcode::FromString("Shaft"));
    for (oxGfxPointLight* light : {lamp, shaft})
        light->distanceCutOff = 10.0f;
    const bool lampFirst = lamp->Name() < shaft->Name();
    const std::vector<const oxGfxLight*> expected = {nullptr, lampFirst ? lamp : shaft,
                                                     lampFirst ? shaft : lamp};
    g_GfxConstantManager->RegisterConstantGenerator(oxGfxHashcode::FromString("gVSLights"),
                                                    new MpLightRequestRecorder(false));
    for (oxGfxPointLight* first : {lamp, shaft}) {
        SCOPED_TRACE(first == lamp ? "the lamp given first" : "the shaft given first");
        for (oxGfxPointLight* light : {lamp, shaft})
            pipeline->RemoveLight(light);
        pipeline->AddLight(first);
        pipeline->AddLight(first == lamp ? shaft : lamp);
        g_MpLightRequests.clear();
        ASSERT_EQ(Frame({lit}).size(), 3u);
        std::vector<const oxGfxLight*> lights;
        for (const MpLightRequest& request : g_MpLightRequests)
            lights.push_back(request.light);
        EXPECT_EQ(lights, expected);
    }
}

// Each light kind, with and without a shadow map this frame: the pass drawn for it, and whether the light's
// map is bound at the shadowed variant's sampler.
TEST_F(MultipassTest, ALightWithAShadowMapThisFrameDrawsItsShadowedPassWithTheMapBound) {
    shaders.shadowSymbols = true;
    oxGfxShadowManager& shadows = *g_GfxShadowManager;
    ASSERT_EQ(shadows.Init(oxGfxShadowSettings{}), 0u);
    ITexture* mapTexture = nullptr;
    ASSERT_EQ(raw->CreateTexture(64, 64, 1, 1, Format::R32F, Pool::Default, &mapTexture, nullptr), kOk);
    oxGfxShadowMap map;
    map.texture = mapTexture;
    map.size = 64;
    auto* projected = static_cast<oxGfxPCTexture*>(
        g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxPCTexture::kType));
    ASSERT_NE(projected, nullptr);
    projected->AddRef();  // the test's own hold

    enum Kind { kDirectional, kPoint, kSpot };
    struct Case {
        const char* what;
        Kind kind;
        bool variantBit;  // light flags bit 9: kinds 1-3 rather than 4-6
        bool projective;
        bool castsShadows;  // light flags bit 8
        bool hasMap;        // the shadow manager drew a map for it this frame
        int pass;
    } cases[] = {
        {"directional 1, shadowed", kDirectional, true, false, true, true, 2},
        {"directional 4, shadowed", kDirectional, false, false, true, true, 2},
        {"directional, casts but no map this frame", kDirectional, true, false, true, false, 1},
        {"directional, a map but not casting", kDirectional, true, false, false, true, 1},
        {"directional, unshadowed", kDirectional, true, false, false, false, 1},
        {"point, casts (point lights get no map)", kPoint, true, false, true, false, 3},
        {"spot 3, shadowed", kSpot, true, false, true, true, 6},
        {"spot 6, shadowed and projective", kSpot, false, true, true, true, 7},
        {"spot, projective, no map this frame", kSpot, true, true, true, false, 5},
        {"spot, unshadowed", kSpot, true, false, false, false, 4},
    };
    geometry.sphereCenter[2] = 5.0f;  // in front of the spots, within the point light's reach
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oxGfxLight* light = nullptr;
        if (c.kind == kDirectional) light = PlacedLight<oxGfxDirectionalLight>();
        if (c.kind == kPoint) {
            auto* point = PlacedLight<oxGfxPointLight>();
            point->distanceCutOff = 10.0f;
            light = point;
        }
        if (c.kind == kSpot) {
            auto* spot = PlacedLight<oxGfxSpotLight>();
            spot->distanceCutOff = 10.0f;
            spot->angularCutOff = 3.14159265f / 3.0f;
            light = spot;
        }
        if (c.variantBit) light->flags |= oxGfxLight::kShadowVariant;
        if (c.castsShadows) light->flags |= oxGfxShadowLight::kSlotBit;
        if (c.projective) {
            projected->AddRef();
            light->extra = projected;
        }
        if (c.hasMap) {
            ASSERT_EQ(shadows.AddLight(light), 0u);
            shadows.FindShadow(light)->map = &map;
        }
        oxGfxPipelinePrimitiveGeometry* p = Primitive(kMpOpaque);  // no base pass: the light's pass alone
        ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
        wrapper.Cache()->SetTextureCached(2, nullptr);  // the previous case's map is not bound still
        EXPECT_EQ(Frame({p}), (std::vector<MpDraw>{{c.pass, 0, 0, 0, 0}}));
        bool mapBound = false;
        for (const Call& call : Log().Calls())
            if (call.id() == CallId::SetTexture && call.U32At(0) == 2 && call.ObjectAt(1) == mapTexture)
                mapBound = true;
        const bool shadowed = c.pass == 2 || c.pass >= 6;
        EXPECT_EQ(mapBound, shadowed);
        if (shadowed) {
            EXPECT_EQ(wrapper.SamplerWord(2), oxGfxShadowMapSamplerWord(shadows.MapFormat()));
        }
        if (light->extra) ReleaseGfxResource(std::exchange(light->extra, nullptr));
        EXPECT_EQ(pipeline->RemoveLight(light), 0u);
        if (c.hasMap) {
            shadows.FindShadow(light)->map = nullptr;
            EXPECT_EQ(shadows.RemoveLight(light), 0u);  // the light goes with the manager's hold
        }
    }
    ReleaseGfxResource(projected);
    mapTexture->Release();
}

TEST_F(MultipassTest, AmodMessagesWithBothWordsClearKeepTheirValuesUpToSixteen) {
    struct Case {
        uint32_t value, first, second;
        bool kept;
    } cases[] = {
        {7, 0, 0, true}, {8, 1, 0, false}, {9, 0, 1, false}, {10, 0, 3, false}, {11, 0, 0, true},
    };
    std::vector<uint32_t> kept;
    for (const Case& c : cases) {
        oxGfxAmodMessage message;
        message.values[0] = c.value;
        message.values[1] = c.first;
        message.values[2] = c.second;
        EXPECT_EQ(pipeline->HandleMessage(&message), 0u);
        if (c.kept) kept.push_back(c.value);
    }
    ASSERT_EQ(pipeline->MessageValueCount(), kept.size());
    for (uint32_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(pipeline->MessageValue(i), kept[i]);
    oxGfxAmodMessage more;  // a default message carries 3 in its last word: not taken
    EXPECT_EQ(pipeline->HandleMessage(&more), 0u);
    EXPECT_EQ(pipeline->MessageValueCount(), kept.size());
    more.values[2] = 0;
    for (uint32_t i = 0; i < 20; ++i) {
        more.values[0] = 100 + i;
        pipeline->HandleMessage(&more);
    }
    EXPECT_EQ(pipeline->MessageValueCount(), oxGfxGenericPipelineMultipass::kMaxMessageValues);
    EXPECT_EQ(pipeline->MessageValue(15), 100u + 15 - kept.size());
    EXPECT_EQ(pipeline->HandleMessage(nullptr), 4u);
}

TEST_F(MultipassTest, ASpotLightAddsAPassOnlyForWhatMeetsItsCone) {
    auto* spot = PlacedLight<oxGfxSpotLight>();
    spot->distanceCutOff = 10.0f;
    spot->angularCutOff = 3.14159265f / 3.0f;  // 30 degrees either side of +Z
    spot->flags |= oxGfxLight::kShadowVariant;
    struct Case {
        float x, y, z;
        bool lit;
    } cases[] = {
        {0, 0, 5, true},      // on the axis
        {0, 0, -5, false},    // behind the light, though within its range
        {0, 6, 5, false},     // beside the cone
        {0, 3.2f, 5, true},   // its sphere reaches into the cone
        {0, 0, 10.5f, true},  // its sphere reaches back into the range
        {0, 0, 12, false},    // beyond the range
    };
    for (const Case& c : cases) {
        geometry.sphereCenter[0] = c.x;
        geometry.sphereCenter[1] = c.y;
        geometry.sphereCenter[2] = c.z;
        // A record of its own each time, so that each frame binds its shaders afresh.
        oxGfxPipelinePrimitiveGeometry* p = Primitive(kMpOpaque);
        ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
        const std::vector<MpDraw> draws = Frame({p});
        // Unlit: the base pass alone; lit: the spot's pass alone (no base pass needed).
        ASSERT_EQ(draws.size(), 1u) << c.y << " " << c.z;
        EXPECT_EQ(draws[0].pass, c.lit ? 4 : 0) << c.y << " " << c.z;
    }
}

TEST_F(MultipassTest, PassesBindTheMaterialsTexturesAndLeaveGeneratedSamplersToTheirGenerators) {
    ASSERT_NE(g_GfxConstantManager, nullptr);
    shaders.samplerSymbols = true;
    oxGfxPipelinePrimitiveGeometry* p = Primitive(kMpOpaque, {"useLightMap"});  // base pass, then lights
    oxGfxTextureEntry diffuse, passTexture;
    diffuse.samplerWord = 0x12412;
    passTexture.samplerWord = 0x2409;
    p->material->AddTexture(oxGfxHashcode::FromString("DiffuseMap"), diffuse);
    p->material->AddTexture(oxGfxHashcode::FromString("MRT0"), passTexture);
    ASSERT_EQ(pipeline->AddPrimitive(p), kGfxPrimitiveTaken);
    // Both sets hold the material's sampler alone, at its stage and with its word.
    const oxGfxMultipassPrimitive* record = pipeline->Record(p);
    for (const oxGfxTextureBindingTable* set : {&record->baseTextures, &record->lightTextures}) {
        ASSERT_EQ(set->count, 1u);
        EXPECT_EQ(set->entries[0].stage, 1u);
        EXPECT_EQ(set->entries[0].samplerWord, 0x12412u);
    }
    PlacedLight<oxGfxDirectionalLight>();
    ASSERT_EQ(Frame({p}).size(), 2u);
    // At the draws the generator gave the other sampler the material's "MRT0" word (no pass texture here).
    EXPECT_EQ(wrapper.SamplerWord(1), 0x12412u);
    EXPECT_EQ(wrapper.SamplerWord(0), 0x2409u);
}

TEST_F(MultipassTest, AFakeReflectionCopiesTheFrameForTheRecordAndGivesTheCopyBack) {
    ASSERT_NE(g_GfxRenderTargetManager, nullptr);
    ASSERT_EQ(g_GfxRenderTargetManager->CreateMainTargets(64, 32, false), 0u);
    oxGfxPCRenderTarget* frame = g_GfxRenderTargetManager->MainTarget();
    ASSERT_TRUE(frame && frame->Surface() && frame->Texture());
    oxGfxPipelinePrimitiveGeometry* mirror = Primitive(kMpOpaque, {"useFakeReflection"});
    oxGfxPipelinePrimitiveGeometry* plain = Primitive(kMpOpaque);
    ASSERT_EQ(pipeline->AddPrimitive(mirror), kGfxPrimitiveTaken);
    ASSERT_EQ(pipeline->AddPrimitive(plain), kGfxPrimitiveTaken);
    for (int frameNumber = 1; frameNumber <= 2; ++frameNumber) {
        Frame({mirror, plain});
        // One copy a frame, for the record that asks for it only.
        EXPECT_EQ(pipeline->FakeReflectionsMade(), static_cast<uint32_t>(frameNumber));
        uint32_t copies = 0;
        for (const Call& call : Log().Calls())
            copies += call.id() == CallId::StretchRect && call.ObjectAt(0) == frame->Surface();
        EXPECT_EQ(copies, 1u);
    }
    const oxGfxMaterial& copy = *pipeline->Record(mirror)->material;
    EXPECT_EQ(copy.flags & 3, 1u) << "drawn clockwise";
    EXPECT_EQ(g_GfxSpecManager->GetSpecValue(copy.spec, oxGfxHashcode::FromString("isSelfIllum").value), 1u);
    const auto* node = copy.textures.Find(oxGfxHashcode::FromString("FakeReflectionMap"));
    ASSERT_NE(node, oxGfxTextureMap::End());
    ASSERT_NE(node->value.texture, nullptr);
    EXPECT_NE(node->value.texture, frame->Texture());
    EXPECT_EQ(node->value.texture->format, frame->Texture()->format);
    EXPECT_EQ(node->value.texture->width, frame->Texture()->width);
    // The copy's target went back after the record: the next user gets it free.
    oxGfxPCRenderTarget* target =
        g_GfxRenderTargetManager->GetOrCreateScreenTarget(0, frame->Texture()->format, 0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Texture(), node->value.texture);
    EXPECT_EQ(target->exclusive, 0u);
    EXPECT_EQ(
        pipeline->Record(plain)->material->textures.Find(oxGfxHashcode::FromString("FakeReflectionMap")),
        oxGfxTextureMap::End());
}

}  // namespace
