/*
 * Checks which values named shader constants and samplers get from the generators registered with
 * the constant manager. A typical test fills an oxGfxDrawContext, lets Evaluate bind and run a
 * small table, and compares the registers found in the recording device's call log. Uploads pass
 * through a shadow that drops unchanged values, so tests put marker values in registers whose
 * result might already be there. Other tests cover the manager itself: its binding pools, its
 * texture lookup and its ownership of generators. Objects that a test hands to a manager live on
 * the stack, so the test takes them back before it ends.
 */
#include "engine/render/shaders/constants.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/instance.h"
#include "tests/engine/render/core/device/device_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;
using Registers = std::map<uint32_t, std::vector<float>>;

oxGfxHashcode H(const char* name) {
    return oxGfxHashcode::FromString(name);
}

// The type tag matters as much as the bytes: a parameter tagged as another type is not read as
// four floats.
oxGfxStaticParam Vector(float x, float y, float z, float w) {
    oxGfxStaticParam p;
    p.type = kGfxParamVector4;
    const float v[4] = {x, y, z, w};
    std::memcpy(p.value, v, sizeof(v));
    return p;
}

// The render library's singletons with the shader library registered, on a recording device.
class ConstantsTest : public WrappedDeviceTest {
  protected:
    // The context and time are set through static calls, so every test sets them anew; time zero
    // keeps values that depend on it repeatable.
    ConstantsTest() {
        oxGfxRegisterShaderLibrary();
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        oxGfxConstantManager::SetRenderContext(&wrapper);
        oxGfxConstantManager::SetTime(0.0f);
    }
    ~ConstantsTest() override {
        oxGfxGenericLib::Term();
        oxGfxUnregisterShaderLibrary();
    }

    // Reads the global on each call, because Term sets it to null and a later PreInit creates the
    // manager again. Don't keep the reference across those calls.
    oxGfxConstantManager& Manager() { return *g_GfxConstantManager; }

    // Binds the constants, evaluates them for the pixel shader and returns what reached the device.
    Registers Evaluate(std::initializer_list<std::tuple<const char*, uint32_t, uint32_t>> constants,
                       const oxGfxDrawContext& context) {
        // The table is new for each call, but the device shadow is not, so values from an earlier
        // call still decide what is uploaded.
        oxGfxShaderConstants table;
        for (const auto& [name, first, count] : constants)
            table.AddConstant(H(name), first, count);
        table.Bind(Manager());
        Cache().FlushShaderConstants();  // what the test set before goes first
        // From here the log holds only what the table changes. A register whose new value equals
        // the shadow's is missing from the result, which is why callers set markers first.
        Log().Clear();
        table.EvaluateConstants(Cache(), true, context);
        Cache().FlushShaderConstants();
        Registers out;
        for (const Call& call : Calls({CallId::SetPixelShaderConstantF})) {
            const std::vector<float> values = call.ArrayAt<float>(1);
            // One call can carry several registers: start 4 with count 2 fills entry 4 from floats
            // 0 to 3 and entry 5 from floats 4 to 7.
            for (uint32_t r = 0; r < call.U32At(2); ++r)
                out[call.U32At(0) + r].assign(values.begin() + 4 * r, values.begin() + 4 * r + 4);
        }
        return out;
    }
};

// The rows lie one after another as 16 floats, so column 1 is made of elements 1, 5, 9 and 13.
std::vector<float> Column(const Mat44& m, int c) {
    const float* f = &m.r[0].x;
    return {f[c], f[4 + c], f[8 + c], f[12 + c]};
}

// Register c of a matrix constant holds column c of the matrix. Note that g_mWorldViewProj yields
// the inverse of the product, while matWVP yields the product itself.
TEST_F(ConstantsTest, MatricesAreWrittenTransposedAndTheInverseHasItsOwnName) {
    Mat44 world = Mat44RotationY(0.5f);
    world.r[3] = {1, 2, 3, 1};
    Mat44 view = Mat44RotationX(0.25f);
    view.r[3] = {0, -1, 5, 1};
    Mat44 projection = kMat44Identity;
    projection.r[0].x = 1.5f;
    projection.r[1].y = 2.0f;
    projection.r[2] = {0, 0, 1.0f, 1.0f};
    // This term keeps the product invertible: the lower right block has determinant 0.1, the
    // scales multiply it by 3 and the rotations by 1, giving 0.3.
    projection.r[3] = {0, 0, -0.1f, 0};
    wrapper.SetWorld(world);
    wrapper.SetView(view);
    wrapper.SetProjection(projection);
    // Vectors are rows here, with the translation in row 3, so the product runs world, view,
    // projection from left to right.
    const Mat44 product = Mat44Mul(Mat44Mul(world, view), projection);
    Mat44 inverse;
    ASSERT_TRUE(Mat44Inverse(product, inverse));

    const Registers r = Evaluate(
        {{"matWVP", 0, 4}, {"g_mWorldViewProj", 4, 4}, {"g_mWorldViewProjection", 8, 4}}, oxGfxDrawContext{});
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(r.count(c), 1u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(r.at(c)[k], Column(product, c)[k], 1e-5f) << c << k;
            // The inverse takes more arithmetic and so gets a tolerance ten times wider.
            EXPECT_NEAR(r.at(4 + c)[k], Column(inverse, c)[k], 1e-4f) << c << k;
        }
    }
    // Unchanged registers cost nothing the next draw.
    EXPECT_TRUE(Evaluate({{"matWVP", 0, 4}}, oxGfxDrawContext{}).empty());
}

// TransparencyFactor passes x, y and z through and inverts w: 2 becomes 0.5, while a zero or
// absent w gives 33.333336 rather than a division by zero. TileParam divides x, y and z by 256 and
// leaves w alone, so 256, 512, 768, 4 becomes 1, 2, 3, 4.
TEST_F(ConstantsTest, MaterialParametersWithTheirDefaults) {
    oxGfxMaterial plain, zeroW, twoW, tiled, bad;
    *zeroW.statics.FindOrInsert(H("TransparencyFactor")) = Vector(1, 2, 3, 0);
    *twoW.statics.FindOrInsert(H("TransparencyFactor")) = Vector(1, 2, 3, 2);
    *tiled.statics.FindOrInsert(H("TileParam")) = Vector(256, 512, 768, 4);
    oxGfxStaticParam wrongType;
    wrongType.type = kGfxParamFloat;
    *bad.statics.FindOrInsert(H("TileParam")) = wrongType;  // not a four-float value: the default stays
    struct Case {
        const char* constant;
        const oxGfxMaterial* material;
        std::vector<float> value;
    };
    // A null material and a material without the parameter are different cases: LightBeamColor
    // gives a warm default for the first and 0, 0, 0, 1 for the second, while g_DistanceMax gives
    // the same value for both.
    const Case cases[] = {
        {"TransparencyFactor", &zeroW, {1, 2, 3, 33.333336f}},
        {"TransparencyFactor", &twoW, {1, 2, 3, 0.5f}},
        {"TransparencyFactor", &plain, {0, 0, 0, 33.333336f}},
        {"TileParam", &tiled, {1, 2, 3, 4}},
        {"TileParam", &plain, {0, 0, 0, 0}},
        {"TileParam", &bad, {0, 0, 0, 0}},
        {"g_DistanceMax", &plain, {FLT_MAX, 0, 0, 0}},
        {"g_DistanceMax", nullptr, {FLT_MAX, 0, 0, 0}},
        {"LightBeamParams", nullptr, {0.4f, 0.01f, 10.0f, 0}},
        {"LightBeamColor", nullptr, {1.0f, 0.9f, 0.5f, 1.0f}},
        {"LightBeamColor", &plain, {0, 0, 0, 1}},
        {"g_MaterialModulateDiffuse", &plain, {1, 1, 1, 1}},
        {"gLaserBeamFocus", nullptr, {1, 0, 0, 0}},
        {"ClearColor", nullptr, {0, 0.5f, 0.5f, 1}},
        {"gPSShadowmapDualDepthParams", nullptr, {0.05f, 0, 0, 0}},
        {"BonesUVOffset", nullptr, {0, 0, 0, 0}},
        {"gInstanceParameters", &plain, {1.0f, 0.01f, 0, 0}},
    };
    for (const Case& c : cases) {
        oxGfxDrawContext context;
        context.material = c.material;
        // A marker first, so that a value equal to the shadow's still shows.
        oxGfxShaderConstants marker;
        // NaN differs from every expected value, so this one marker works for all rows, including
        // those that expect zeros.
        const float nan[4] = {NAN, NAN, NAN, NAN};
        Cache().SetPixelShaderConstants(10, nan, 1);
        const Registers r = Evaluate({{c.constant, 10, 1}}, context);
        ASSERT_EQ(r.count(10), 1u) << c.constant;
        EXPECT_EQ(r.at(10), c.value) << c.constant;
    }
}

// The expected x and y are the negated reciprocals of the projection's two scales. The x value is
// 4/3 of the y value, which is the camera's aspect: 0.57735027 * 4/3 = 0.76980036.
TEST_F(ConstantsTest, PositionCoefficientsOfTheDefaultCamera) {
    const oxGfxCamera camera;
    const float yScale = 1.0f / std::tan(camera.fieldOfView * 0.5f);
    Mat44 p = kMat44Zero;
    p.r[0].x = yScale / camera.aspect;
    p.r[1].y = yScale;
    p.r[2].z = camera.farPlane / (camera.nearPlane - camera.farPlane);
    // With w = -z the camera looks down negative z, and depth runs from 0 at the near plane to 1
    // at the far plane.
    p.r[2].w = -1.0f;
    p.r[3].z = camera.nearPlane * camera.farPlane / (camera.nearPlane - camera.farPlane);
    wrapper.SetProjection(p);
    const Registers r = Evaluate({{"gPSPosCoeff", 3, 1}}, oxGfxDrawContext{});
    ASSERT_EQ(r.count(3), 1u);
    EXPECT_FLOAT_EQ(r.at(3)[0], -0.76980036f);
    EXPECT_FLOAT_EQ(r.at(3)[1], -0.57735027f);
    EXPECT_EQ(r.at(3)[2], 0.0f);
}

TEST_F(ConstantsTest, UnregisteredConstantsUploadNothingAndCountsStayInsideTheConstant) {
    EXPECT_TRUE(Evaluate({{"NoSuchConstant", 0, 4}}, oxGfxDrawContext{}).empty());
    // An unknown constant name yields a generator with tag 0 rather than null, so the result can
    // be used without a null check. Texture lookup differs: it returns null.
    EXPECT_EQ(Manager().FindConstantGenerator(H("NoSuchConstant"))->Tag(), 0u);

    oxGfxMaterial material;
    material.materialParams[0] = 5;
    oxGfxDrawContext context;
    context.material = &material;
    // "gMatParams" fills three registers; a constant of two takes two.
    const Registers r = Evaluate({{"gMatParams", 20, 2}}, context);
    // Registers 20 and 21 belong to the constant. Register 22 lies outside it, and writing there
    // would overwrite whatever constant comes next.
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r.at(20)[0], 5.0f);
    EXPECT_EQ(r.count(22), 0u);
}

// Rows that read the first light or the camera write their defaults without them.
TEST_F(ConstantsTest, LightRowsWithoutLightOrCameraWriteDefaults) {
    // The expected results are all zeros, which the shadow might already hold; ones in all 13
    // registers make each zero show up as an upload.
    const float ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    Cache().SetPixelShaderConstants(0, ones, 4);
    Cache().SetPixelShaderConstants(4, ones, 4);
    Cache().SetPixelShaderConstants(8, ones, 4);
    Cache().SetPixelShaderConstants(12, ones, 1);
    oxGfxShadowLight light;
    light.flags |= 0x500;
    oxGfxDrawContext context;
    context.lights[0] = &light;
    // The light is present, so it is the null camera that sends these rows to their defaults.
    context.lightCount = 1;  // a light but no camera
    const Registers r = Evaluate({{"gPSHaloShadowMapMatrix", 0, 4},
                                  {"gProjMatrix", 4, 4},
                                  {"gPSLightShaft", 8, 4},
                                  {"g_vLightShaftParamVS", 12, 1}},
                                 context);
    for (uint32_t reg = 0; reg < 13; ++reg) {
        ASSERT_EQ(r.count(reg), 1u) << reg;
        EXPECT_EQ(r.at(reg), (std::vector<float>{0, 0, 0, 0})) << reg;
    }
}

// The register follows the light's slot in the context, not its rank among the shadowed lights:
// slot 0 has no shadow and gets zeros, and slot 1 fills the second register of each constant.
TEST_F(ConstantsTest, ShadowRowsWriteOneRegisterPerShadowedLight) {
    oxGfxShadowSettings settings;
    ASSERT_EQ(g_GfxShadowManager->Init(settings), 0u);
    oxGfxShadowLight shadowed, plain;
    shadowed.flags |= 0x500;
    // The light must be added before FindShadow can return its record.
    ASSERT_EQ(g_GfxShadowManager->AddLight(&shadowed), 0u);
    oxGfxShadow* record = g_GfxShadowManager->FindShadow(&shadowed);
    ASSERT_NE(record, nullptr);
    // These fields feed the rows below: the bias row holds 0.25 and 0.25 + 0.5 = 0.75, the size
    // row 1/512 twice and then 512 in w, and the slope row 0.5.
    record->depthBias = 0.25f;
    record->mapSize = 512;
    record->biasExtra = 0.5f;
    oxGfxDrawContext context;
    context.lights[0] = &plain;  // no shadow: its register is zero
    context.lights[1] = &shadowed;
    context.lightCount = 2;
    const float marker[4] = {7, 7, 7, 7};
    // Registers 0, 2 and 4 belong to the light without a shadow. The marker makes a written zero
    // differ from the shadow.
    for (uint32_t reg : {0u, 2u, 4u})
        Cache().SetPixelShaderConstants(reg, marker, 1);
    const Registers r = Evaluate(
        {{"gPSShadowZBiases", 0, 2}, {"gPSShadowSizes", 2, 2}, {"gPSShadowZSlopeScales", 4, 2}}, context);
    EXPECT_EQ(r.at(0), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(r.at(1), (std::vector<float>{0.25f, 0.75f, 0, 0}));
    EXPECT_EQ(r.at(3), (std::vector<float>{1.0f / 512, 1.0f / 512, 0, 512}));
    EXPECT_EQ(r.at(5), (std::vector<float>{0.5f, 0, 0, 0}));
    // The manager outlives this stack light, so the light is removed before it goes out of scope.
    g_GfxShadowManager->RemoveLight(&shadowed);
}

// The count picks the store: up to 2 bindings come from the small pool, up to 4 from the medium,
// up to 8 from the large, and 9 or more from the heap. The cases sit on both sides of each limit.
TEST_F(ConstantsTest, BindingArraysComeFromThePoolThatFitsTheirCount) {
    oxGfxConstantManager& m = Manager();
    struct Case {
        uint32_t count;
        int store;  // 0 small, 1 medium, 2 large, 3 heap
    };
    const Case cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}};
    for (const Case& c : cases) {
        const uint32_t before[3] = {m.SmallPool().UseCount(), m.MediumPool().UseCount(),
                                    m.LargePool().UseCount()};
        oxGfxTextureBinding* b = m.AllocTextureBindings(c.count);
        // A count of 0 still returns an array, taken from the small pool.
        ASSERT_NE(b, nullptr);
        const uint32_t after[3] = {m.SmallPool().UseCount(), m.MediumPool().UseCount(),
                                   m.LargePool().UseCount()};
        // Exactly one pool may grow by one, and for a heap array none may.
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(after[s] - before[s], s == c.store ? 1u : 0u) << c.count << " store " << s;
        if (c.store == 3) {
            // A heap array's count can be recovered from its pointer alone.
            EXPECT_EQ(oxGfxConstantManager::HeapBindingCount(b), c.count);
        }
        // For a count of 0 the first binding is checked as well, since it too must hold the
        // defaults.
        for (uint32_t i = 0; i < std::max(c.count, 1u); ++i) {
            EXPECT_EQ(b[i].stage, 0u);
            EXPECT_EQ(b[i].samplerWord, 73u);
            EXPECT_EQ(b[i].texture, nullptr);
        }
        // Free takes the same count as the allocation, because the count decides which store the
        // array goes back to.
        m.FreeTextureBindings(c.count, b);
        EXPECT_EQ(m.SmallPool().UseCount() + m.MediumPool().UseCount() + m.LargePool().UseCount(),
                  before[0] + before[1] + before[2]);
    }
    m.FreeTextureBindings(4, nullptr);  // nothing happens
}

TEST_F(ConstantsTest, TextureGeneratorsAndTheirSamplerWords) {
    // Formats 17 to 21 share one sampler word and their neighbours on both sides get the other, so
    // the loop crosses both ends of the range.
    for (uint32_t format = 15; format < 24; ++format)
        EXPECT_EQ(oxGfxShadowMapSamplerWord(format), format >= 17 && format <= 21 ? 0x12412u : 0x12409u)
            << format;

    oxGfxDrawContext context;
    auto get = [&](const char* sampler) {
        oxGfxTextureGenerator* g = Manager().FindTextureGenerator(H(sampler));
        EXPECT_NE(g, nullptr) << sampler;
        compat::gfx::IBaseTexture* texture = nullptr;
        // The word starts at 73 and the texture at null, so a generator that leaves its outputs
        // alone gives exactly this pair.
        uint32_t word = 73;
        // EXPECT_NE records a failure but does not stop, so a null generator must still be skipped
        // here.
        if (g) g->GetTexture(H(sampler), context, texture, word);
        return std::make_pair(texture, word);
    };
    EXPECT_EQ(get("ProjectedMap0").second, 0xF881B612u);
    EXPECT_EQ(get("ShadowMap0").second, oxGfxShadowMapSamplerWord(g_GfxShadowManager->MapFormat()));
    EXPECT_EQ(get("FrameBuffer").second, 74761u);
    EXPECT_EQ(get("skinMtx").second, 73u);
    // Without a pass texture MRT0 gives no texture and the starting word; once the context has
    // one, it returns that texture and a different word.
    EXPECT_EQ(get("MRT0"), std::make_pair(static_cast<compat::gfx::IBaseTexture*>(nullptr), 73u));
    compat::gfx::ITexture* pass = nullptr;
    ASSERT_EQ(raw->CreateTexture(4, 4, 1, 0, compat::gfx::Format::A8R8G8B8, compat::gfx::Pool::Managed, &pass,
                                 nullptr),
              compat::gfx::kOk);
    // The context only borrows the texture, so the release waits until the last lookup that uses
    // it.
    context.passTexture = pass;
    EXPECT_EQ(get("MRT0"), std::make_pair(static_cast<compat::gfx::IBaseTexture*>(pass), 74761u));
    EXPECT_EQ(get("FakeReflectionZMap").second, 74761u);
    EXPECT_EQ(Manager().FindTextureGenerator(H("NotATextureGenerator")), nullptr);
    pass->Release();
}

// Counts destructor runs, so a test can tell when the manager deletes a generator it was given.
class CountedGenerator final : public oxGfxConstantGenerator {
  public:
    CountedGenerator() : oxGfxConstantGenerator(MemoryOrderFourCC("TEST")) {}
    ~CountedGenerator() override { ++deleted; }
    // Leaves the two range arguments untouched, so the constant's own range applies; it fills just
    // one register.
    void Apply(float* d, const oxGfxDrawContext&, uint32_t*, uint32_t*) override {
        d[0] = d[1] = d[2] = d[3] = 9;
    }
    static inline int deleted = 0;
};

TEST_F(ConstantsTest, ARepeatedRegistrationReplacesAndDeletesTheEarlierGenerator) {
    // The counter is static and keeps its value between runs in one process.
    CountedGenerator::deleted = 0;
    const uint32_t registered = Manager().ConstantGeneratorCount();
    for (int setup = 0; setup < 3; ++setup)
        EXPECT_EQ(Manager().RegisterConstantGenerator(H("g_RainProperties"), new CountedGenerator), 0u);
    // Three registrations under one name leave one live generator: the second deletes the first
    // and the third deletes the second. The caller must not keep a pointer to a generator it has
    // replaced.
    EXPECT_EQ(CountedGenerator::deleted, 2);
    // The total rises by one, not three, which also shows that the library has no generator of its
    // own under this name.
    EXPECT_EQ(Manager().ConstantGeneratorCount(), registered + 1);
    EXPECT_EQ(Evaluate({{"g_RainProperties", 30, 1}}, oxGfxDrawContext{}).at(30),
              (std::vector<float>{9, 9, 9, 9}));
    oxGfxGenericLib::Term();  // the manager deletes the one left, once
    EXPECT_EQ(CountedGenerator::deleted, 3);
    EXPECT_EQ(g_GfxConstantManager, nullptr);
    // The fixture's destructor calls Term again, so the library is set up once more before the
    // test ends.
    EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
}

// The counts are exact: adding or removing a registered name means changing them here.
TEST_F(ConstantsTest, TheLibraryRegistersItsNamedParameters) {
    // Every named parameter is a separate object.
    EXPECT_EQ(Manager().ConstantGeneratorCount(), 111u);
    EXPECT_EQ(Manager().TextureGeneratorCount(), 6u);
    // The manager deletes the generators it holds, so two names sharing one object would lead to a
    // double delete.
    EXPECT_NE(Manager().FindConstantGenerator(H("matW")), Manager().FindConstantGenerator(H("g_mWorld")));
    EXPECT_EQ(Manager().FindConstantGenerator(H("matW"))->Tag(), MemoryOrderFourCC("CWRL"));
    EXPECT_EQ(Manager().FindConstantGenerator(H("g_mWorldViewProj"))->Tag(), MemoryOrderFourCC("CIWP"));
    EXPECT_EQ(Manager().FindConstantGenerator(H("FogParams"))->Tag(), MemoryOrderFourCC("FPCG"));

    oxGfxShaderConstants vertex, pixel;
    // Both tables are needed: with the pixel table missing the call returns 1, and with both
    // present, even empty, it returns 0.
    EXPECT_EQ(ApplyShaderConstants(wrapper, &vertex, nullptr, oxGfxDrawContext{}, nullptr, 0), 1u);
    EXPECT_EQ(ApplyShaderConstants(wrapper, &vertex, &pixel, oxGfxDrawContext{}, nullptr, 0), 0u);
}

// The drawn instance's attachments: value blocks read word by word once published, the character-light
// record's enabled slots into their blocks (the disabled slot's block stays cleared), and the defaults
// for an instance without them.
TEST_F(ConstantsTest, InstanceRowsReadTheDrawnInstancesAttachments) {
    std::unique_ptr<oxGfxAttachmentSet> ownSet;
    // An attachment set is made only if none exists. It is declared before the instance and the
    // attachments, so it is destroyed after them.
    if (!g_GfxAttachmentSet) ownSet = std::make_unique<oxGfxAttachmentSet>();
    oxGfxInstance instance, bare;
    oxGfxValueBlock alpha(MemoryOrderFourCC("ALFP"), 3), bottle(MemoryOrderFourCC("MBOP"), 12);
    // Only the words the shaders read are set: word 2 of the first block and words 8 to 11 of the
    // second, which become one register.
    alpha.SetFloat(2, 0.25f);
    for (uint32_t i = 8; i < 12; ++i)
        bottle.SetFloat(i, float(i));
    oxGfxClipPlaneAttachment slots;
    // Slot 0 stays disabled on purpose. Enabled slots are packed, so slot 1 lands in the first
    // output block, registers 2 to 5, and the second block, 6 to 9, is zero.
    slots.entries[1].enabled = 1;
    // The length of 2 shows the normalising: 0, 0, 2, 0 must arrive as 0, 0, 1, 0.
    slots.entries[1].plane = {0, 0, 2, 0};
    slots.entries[1].a = {7, 7, 7, 7};
    instance.AddAttachment(&alpha);
    instance.AddAttachment(&bottle);
    instance.AddAttachment(&slots);
    // An identity view keeps the camera from turning the plane, so the expected normal can be read
    // straight from the slot.
    wrapper.SetView(kMat44Identity);
    oxGfxDrawContext context;
    context.instance = &instance;
    // The u suffixes matter: the tuples must have exactly the element type Evaluate takes, since
    // an initializer list does not convert its elements.
    const auto rows = {std::make_tuple("gInstanceParameters", 0u, 1u),
                       std::make_tuple("g_BottleProperties", 1u, 1u),
                       std::make_tuple("gPSLightsCharacter", 2u, 8u)};
    // Each draw starts from registers that every row overwrites.
    const float nines[40] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                             9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    auto draw = [&] {
        Cache().SetPixelShaderConstants(0, nines, 10);
        return Evaluate(rows, context);
    };
    // Values written on the game side reach the shaders once published.
    Registers r = draw();
    // An attached but unpublished block reads as zero. That is not the default for a missing
    // block, which is 1 here, as the bare instance shows further down.
    EXPECT_EQ(r.at(0)[0], 0.0f);
    EXPECT_EQ(r.at(1), (std::vector<float>{0, 0, 0, 0}));
    alpha.Publish();
    bottle.Publish();
    r = draw();
    EXPECT_EQ(r.at(0)[0], 0.25f);
    EXPECT_EQ(r.at(1), (std::vector<float>{8, 9, 10, 11}));
    // The enabled slot fills the first block: its plane normalised, then B, C and A.
    EXPECT_EQ(r.at(2), (std::vector<float>{0, 0, 1, 0}));
    EXPECT_EQ(r.at(5), (std::vector<float>{7, 7, 7, 7}));
    for (uint32_t reg = 6; reg < 10; ++reg)
        EXPECT_EQ(r.at(reg), (std::vector<float>{0, 0, 0, 0})) << reg;

    // With nothing attached, the first two rows fall back to fixed defaults and the light row is
    // cleared.
    context.instance = &bare;
    r = draw();
    EXPECT_EQ(r.at(0)[0], 1.0f);
    EXPECT_EQ(r.at(1), (std::vector<float>{0.03f, 0.19f, 0, 0}));
    EXPECT_EQ(r.at(2), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(r.at(5), (std::vector<float>{0, 0, 0, 0}));
    // The attachments are stack objects, so they are detached and the set is processed while they
    // are all still alive.
    instance.RemoveAttachment(&alpha);
    instance.RemoveAttachment(&bottle);
    instance.RemoveAttachment(&slots);
    g_GfxAttachmentSet->Process();
}

// An effect that answers the post-effect rows from plain arrays.
class PostFxRowSource final : public oxGfxPostFxConstantSource {
  public:
    // Names are compared by hash. An unknown name returns null and leaves the element count
    // untouched; otherwise the pointer refers to the vector's own storage and is valid only until
    // that vector changes.
    const float* PostFxConstant(oxGfxHashcode name, uint32_t* elements) const override {
        for (const auto& [n, values] : constants)
            if (H(n) == name) {
                *elements = static_cast<uint32_t>(values.size());
                return values.data();
            }
        return nullptr;
    }
    // Counts groups of four floats, so 8 floats give 2.
    uint32_t PostFxBlurOffsets(const float** values) const override {
        *values = offsets.data();
        return static_cast<uint32_t>(offsets.size() / 4);
    }
    // Counts single floats, unlike the offsets.
    uint32_t PostFxBlurWeights(const float** values) const override {
        *values = weights.data();
        return static_cast<uint32_t>(weights.size());
    }
    std::vector<std::pair<const char*, std::vector<float>>> constants;
    std::vector<float> offsets, weights;
};

// The four inputs are two spans. For 10 to 20 the ramp is (20 - d) / 10, stored as slope -0.1 and
// offset 2, so it falls from 1 to 0. For 30 to 50 it is (d - 30) / 20, stored as 0.05 and -1.5, so
// it rises from 0 to 1.
TEST_F(ConstantsTest, FogRampsFromTheFogEffectWithoutADivisionByZero) {
    struct Case {
        std::vector<float> fog;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {{10, 20, 30, 50}, {-0.1f, 2.0f, 0.05f, -1.5f}},
        // An empty span is moved just past its start: finite, steep ramps.
        {{10, 10, 30, 30},
         {-1.0f / (10.00001f - 10.0f), 10.00001f / (10.00001f - 10.0f), 1.0f / (30.00001f - 30.0f),
          -30.0f / (30.00001f - 30.0f)}},
    };
    for (const Case& c : cases) {
        PostFxRowSource fog;
        fog.constants = {{"FogParams", c.fog}};
        oxGfxDrawContext context;
        context.effect = &fog;
        const Registers r = Evaluate({{"FogParams", 0, 1}}, context);
        ASSERT_EQ(r.count(0), 1u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(std::isfinite(r.at(0)[i]));
            // The tolerance is relative because an empty span gives values of 100,000 and more,
            // where a fixed one would be too strict.
            EXPECT_NEAR(r.at(0)[i], c.expected[i], std::fabs(c.expected[i]) * 1e-4f) << i;
        }
    }
}

// An empty span at any distance: the end moves past the start even where adding 0.00001 rounds back to
// the start (256 and beyond), so the ramps stay finite, falling and rising.
TEST_F(ConstantsTest, FogRampsOfAnEmptySpanStayFiniteAtEveryDistance) {
    // Neighbouring floats at 256 are about 0.00003 apart, so adding 0.00001 rounds back to 256. At
    // 10 the same step still changes the value, so the list covers both cases.
    for (float s : {10.0f, 256.0f, 1000.0f, 5000.0f}) {
        PostFxRowSource fog;
        // The first span is empty and the second ends one unit before it starts; both must still
        // give finite ramps with the usual direction.
        fog.constants = {{"FogParams", {s, s, s, s - 1.0f}}};
        oxGfxDrawContext context;
        context.effect = &fog;
        const Registers r = Evaluate({{"FogParams", 0, 1}}, context);
        ASSERT_EQ(r.count(0), 1u) << s;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(r.at(0)[i])) << s << " " << i;
        EXPECT_LT(r.at(0)[0], 0.0f) << s;  // falling
        EXPECT_GT(r.at(0)[2], 0.0f) << s;  // rising
    }
}

TEST_F(ConstantsTest, PostFxRowsWithoutAnEffect) {
    const float ones[4] = {7, 7, 7, 7};
    // The marker is flushed before the log is cleared, so register 2 can appear in the result only
    // if a row changes it.
    Cache().SetPixelShaderConstants(2, ones, 1);
    const Registers r = Evaluate({{"FogColor", 0, 1},
                                  {"FogParams", 1, 1},
                                  {"DofDepthParams", 2, 1},
                                  {"r_PostFxBlurOffsets", 3, 4},
                                  {"r_PostFxAlphaFixFactor", 7, 1}},
                                 oxGfxDrawContext{});
    // Without an effect the rows split in two: both fog rows write a default of 1, 0, 0, 1, while
    // the others write nothing.
    EXPECT_EQ(r.at(0), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(r.at(1), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(r.count(2), 0u);  // nothing written: the register keeps its value
    EXPECT_EQ(r.count(3), 0u);
    EXPECT_EQ(r.count(7), 0u);
}

// The effect sets how much is written, not the size of the constant: each constant here has room
// for four registers, but 8 offset floats fill two, and 5 weights fill one register and start a
// second.
TEST_F(ConstantsTest, BlurRowsReadTheBlurBeingDrawn) {
    PostFxRowSource blur;
    blur.offsets = {-1.5f, 0, -0.5f, 0, 0.5f, 0, 1.5f, 0};
    blur.weights = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // The source uses other names than the shader constants: blur_params1 feeds
    // r_PostFxAlphaFixFactor and dof_params_depth feeds DofDepthParams.
    blur.constants = {{"blur_params1", {0.25f, 0.5f, 9, 9}}, {"dof_params_depth", {1, 2, 3, 4}}};
    oxGfxDrawContext context;
    context.effect = &blur;
    const Registers r = Evaluate({{"r_PostFxBlurUVOffsets", 0, 4},
                                  {"r_PostFxBlurWeigths", 4, 4},
                                  {"r_PostFxAlphaFixFactor", 8, 1},
                                  {"DofDepthParams", 9, 1}},
                                 context);
    EXPECT_EQ(r.at(0), (std::vector<float>{-1.5f, 0, -0.5f, 0}));
    EXPECT_EQ(r.at(1), (std::vector<float>{0.5f, 0, 1.5f, 0}));
    EXPECT_EQ(r.count(2), 0u);  // two taps-pairs only
    EXPECT_EQ(r.at(4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    // The fifth weight starts a new register, and its unused components are filled with zeros.
    EXPECT_EQ(r.at(5), (std::vector<float>{0.5f, 0, 0, 0}));
    // Only the first two floats are taken; the nines in the source show that the rest is written
    // as zero, not copied.
    EXPECT_EQ(r.at(8), (std::vector<float>{0.25f, 0.5f, 0, 0}));
    EXPECT_EQ(r.at(9), (std::vector<float>{1, 2, 3, 4}));
}

}  // namespace
