// The texture operations beyond loading: screen-sized render textures, creation with every value given,
// copies that share a device texture, automatic mip generation, the copy onto a render target through the
// "VEXO_PostFXBackBuffer" pair, and the record with the pixels of level 0; on a recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/textures/texture.h"
#include "tests/engine/render/core/resources/resource_fixture.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

using namespace restest;
using namespace compat::gfx;

namespace {

// Turns shader source into a JSON string by adding the quotes and writing each line break as
// backslash and n, since JSON allows no raw line break inside a string. Nothing else is escaped,
// so the text must hold no quotes or backslashes.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out + "\"";
}

// The copy pair declares the offset in vertex register 2 and pixel register 3, and "ColorMap" on sampler 1.
std::string CopyShaders() {
    // The vertex shader adds c2 to the texture coordinate and the pixel shader adds c3 to the
    // color. With a different register in each stage, a copy that used one register number for
    // both would fail the checks on the constants.
    const char* vs =
        "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
        "mov o0, v0\nadd o1, v1, c2\n";
    const char* ps = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s1\ntexld r0, v0, s1\nadd oC0, r0, c3\n";
    // Builds one shader object. The symbols are appended as they are, so that string has to begin
    // with its own comma.
    auto shader = [&](const char* name, const std::string& symbols) {
        return std::string("{\"name\": \"") + name + "\", \"kind\": 0, \"vs\": " + Quoted(vs) +
               ", \"ps\": " + Quoted(ps) + symbols + "}";
    };
    const std::string symbols =
        ", \"vs_symbols\": [{\"name\": \"g_ScreenQuadUVOffset\", \"register\": 2}], \"ps_symbols\": "
        "[{\"name\": \"g_ScreenQuadUVOffset\", \"register\": 3}, {\"name\": \"ColorMap\", \"sampler\": 1}]";
    return "{\"offline\": {\"shaders\": [" + shader("VEXO_PostFXBackBuffer", symbols) +
           "], \"kinds\": [{\"name\": \"VEXO_PostFXBackBuffer\", \"kinds\": 1}]}}";
}

class TextureOpsTest : public ResourceTest {
  protected:
    // The wrapper takes the device first and is then published through the global library, where
    // the code under test finds it. The log is cleared last, so that counts in the tests start
    // from zero.
    TextureOpsTest() {
        oxGfxTypeRegistry::Init();
        wrapper.WrapDevice(device);
        g_GfxGenericLib->deviceWrapper = &wrapper;
        Recording().Log().Clear();
    }
    // The global pointer is cleared before the wrapper lets go of the device, because the wrapper
    // is a member and dies with the fixture. TearDown has already run by then, so the held
    // textures are released while the wrapper still works.
    ~TextureOpsTest() override {
        g_GfxGenericLib->deviceWrapper = nullptr;
        wrapper.ReleaseWrappedDevice();
    }

    RecordingDevice& Recording() { return *AsRecording(device); }
    size_t Count(CallId id) { return Recording().Log().Count(id); }

    // A new texture of the resource manager, held by the test.
    oxGfxPCTexture* NewTexture(const char* name) {
        auto* texture = static_cast<oxGfxPCTexture*>(
            manager->CreateNamedResource(Name(name), kGfxDefaultContext, oxGfxPCTexture::kType));
        EXPECT_NE(texture, nullptr);
        if (texture) {
            // This reference belongs to the test and is given back in TearDown.
            texture->AddRef();
            // Marks the texture as loaded although nothing was read from disk. A test that checks
            // whether an operation sets this state has to clear it first.
            texture->SetStateBits(kGfxResourceLoaded);
            held.push_back(texture);
        }
        return texture;
    }

    // Fills level 0 of a texture with the bytes 0, 1, 2 ... row by row.
    static void FillLevel(oxGfxPCTexture& texture, uint32_t rowBytes, uint32_t rows) {
        void* bits = nullptr;
        uint32_t pitch = 0;
        ASSERT_EQ(texture.LockLevel(0, 0, &bits, &pitch), 0u);
        // Rows are placed by the pitch but numbered by rowBytes, so the values do not depend on
        // padding. They wrap at 256. With 32 bytes a row, byte 5 of row 1 is 1 * 32 + 5 = 37.
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < rowBytes; ++x)
                static_cast<uint8_t*>(bits)[y * pitch + x] = static_cast<uint8_t>(y * rowBytes + x);
        ASSERT_EQ(texture.UnlockLevel(0, 0), 0u);
    }

    // Follows the field and value pointers without a check and reads the data as 32 bits, so the
    // name must be that of an existing 32-bit field.
    static uint32_t U32Field(const oxGfxTypeInstance& record, const char* name) {
        return *static_cast<const uint32_t*>(record.Field(name)->Value()->GetData());
    }

    // The cache is built in the ShaderCache folder, while the manager is given the directory above
    // it. Tests call this themselves, since one of them needs the state before any shaders are
    // loaded.
    void LoadCopyShaders() {
        shadertest::BuildCache(CopyShaders(), dir / "ShaderCache");
        ASSERT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
    }

    // Gives back the reference taken in NewTexture for each texture still in the list. A test that
    // releases one earlier must also remove it from held, or it would be released twice.
    void TearDown() override {
        for (oxGfxPCTexture* texture : held)
            ReleaseGfxResource(texture);
        held.clear();
    }

    oxGfxPCDevice wrapper;
    std::vector<oxGfxPCTexture*> held;
};

// ---- Screen-sized render textures --------------------------------------------------------------------

TEST_F(TextureOpsTest, ScreenTargetsTakeTheScreenSizeShiftedByTheirFactor) {
    oxGfxRenderTargetManager& targets = *g_GfxRenderTargetManager;
    targets.screenWidth = 640;
    targets.screenHeight = 360;
    // Each side is the screen's side shifted right by the factor: with factor 3, 640 >> 3 = 80 and
    // 360 >> 3 = 45. Factor 0 keeps the full size.
    const struct { uint32_t factor, width, height; } cases[] = {{0, 640, 360}, {1, 320, 180}, {3, 80, 45}};
    for (const auto& c : cases) {
        oxGfxPCTexture* texture = NewTexture(("screen" + std::to_string(c.factor)).c_str());
        ASSERT_EQ(texture->CreateScreenTarget(0, c.factor, 2), 0u) << c.factor;
        EXPECT_EQ(texture->type, 5u);
        EXPECT_EQ(texture->factor, c.factor);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->height, c.height);
        EXPECT_EQ(texture->levels, 1u);
        EXPECT_EQ(texture->usage, 1u);
        EXPECT_EQ(texture->pool, 0u);
        EXPECT_EQ(texture->variant, 2u);
        EXPECT_NE(texture->LevelSurface(), nullptr);  // a render target's level 0 is fetched
        // The newest call in the log has to be the fetch of the level's surface, which follows the
        // creation of the texture.
        const Call& made = Recording().Log().Calls().back();
        ASSERT_EQ(made.id(), CallId::TextureGetSurfaceLevel);
    }
    std::vector<Call> creations;
    for (const Call& call : Recording().Log().Calls())
        if (call.id() == CallId::CreateTexture) creations.push_back(call);
    // Gathered over the whole loop, so there is one creation for each case, in the order of the
    // table.
    ASSERT_EQ(creations.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(creations[i].U32At(0), cases[i].width);
        EXPECT_EQ(creations[i].U32At(1), cases[i].height);
        EXPECT_EQ(creations[i].U32At(2), 1u);  // levels
        EXPECT_EQ(creations[i].U32At(3), kUsageRenderTarget);
        EXPECT_EQ(creations[i].U32At(4), static_cast<uint32_t>(Format::A8R8G8B8));
        EXPECT_EQ(creations[i].U32At(5), static_cast<uint32_t>(Pool::Default));
    }
}

// The manager's screen targets are made by the same creation, and after a reset at another screen size the
// target's texture is made again at the new size.
TEST_F(TextureOpsTest, AScreenTargetFollowsTheScreenThroughAReset) {
    oxGfxRenderTargetManager& targets = *g_GfxRenderTargetManager;
    targets.screenWidth = 64;
    targets.screenHeight = 48;
    oxGfxPCRenderTarget* target = targets.GetOrCreateScreenTarget(1, 0, 0);
    ASSERT_NE(target, nullptr);
    // Asking again with the same values gives the same target rather than a second one.
    EXPECT_EQ(targets.GetOrCreateScreenTarget(1, 0, 0), target);
    // The reference is taken before the reset and read after it, so the new size must show up in
    // the same texture object. With factor 1 that is 64 x 48 halved to 32 x 24, then 128 x 96
    // halved to 64 x 48.
    const oxGfxPCTexture& texture = *target->Texture();
    EXPECT_EQ(texture.type, 5u);
    EXPECT_EQ(texture.width, 32u);
    EXPECT_EQ(texture.height, 24u);
    // The order is that of a device reset: let go of the surfaces, change the screen size, then
    // restore. RestoreAll works from the size set at that moment.
    targets.ReleaseDeviceSurfaces();
    EXPECT_EQ(target->Surface(), nullptr);
    targets.screenWidth = 128;
    targets.screenHeight = 96;
    EXPECT_EQ(targets.RestoreAll(), 0u);
    EXPECT_EQ(texture.width, 64u);
    EXPECT_EQ(texture.height, 48u);
    ASSERT_NE(target->Surface(), nullptr);
    // Asks the surface itself, because the texture's fields alone would not show that the device
    // object was really made again.
    SurfaceDesc desc{};
    ASSERT_EQ(target->Surface()->GetDesc(&desc), kOk);
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.height, 48u);
}

// ---- Creation with every value, copies, locks ----------------------------------------------------------

TEST_F(TextureOpsTest, ExplicitCreationMakesOnlyTwoDimensionalAndCubeTextures) {
    const struct {
        uint32_t type;
        bool device;
    } cases[] = {{1, true}, {3, true}, {2, false}, {4, false}, {6, false}};
    for (const auto& c : cases) {
        oxGfxPCTexture* texture = NewTexture(("explicit" + std::to_string(c.type)).c_str());
        const size_t before = Count(CallId::CreateTexture) + Count(CallId::CreateCubeTexture);
        // The call answers 0 even for the types that get no device texture, so success alone does
        // not mean there is something to draw or lock. The values are stored in either case.
        EXPECT_EQ(texture->CreateExplicit(0, 0, 1, 96, 1, 8, 8, 1, c.type), 0u) << c.type;
        EXPECT_EQ(texture->DeviceTexture() != nullptr, c.device) << c.type;
        // Both kinds of creation are added up, so one check covers all types; the cube count after
        // the loop shows that just one of them made a cube.
        EXPECT_EQ(Count(CallId::CreateTexture) + Count(CallId::CreateCubeTexture),
                  before + (c.device ? 1 : 0));
        // Only a texture with a device texture is entered in the texture manager.
        EXPECT_EQ(g_GfxTextureManager->Contains(texture), c.device) << c.type;
        EXPECT_EQ(texture->type, c.type);
        EXPECT_EQ(texture->width, 8u);
        // The byte count is kept as given. A level of 8 x 8 texels with 4 bytes each would take
        // 256 bytes, so 96 is neither corrected nor refused.
        EXPECT_EQ(texture->topLevelBytes, 96u);
    }
    EXPECT_EQ(Count(CallId::CreateCubeTexture), 1u);
}

TEST_F(TextureOpsTest, ACopySharesTheDeviceTextureAndTakesTheValues) {
    oxGfxPCTexture* source = NewTexture("source");
    ASSERT_EQ(source->Create(0, 0, 1, 1, 8, 4, 0, kGfxTexture2D, 3), 0u);
    source->factor = 2;
    FillLevel(*source, 32, 4);
    oxGfxPCTexture* copy = NewTexture("copy");
    // NewTexture has set the loaded state, so it is cleared here to show that CopyFrom sets it.
    copy->ClearLoaded();
    EXPECT_EQ(copy->CopyFrom(source), 0u);
    EXPECT_TRUE(copy->IsLoaded());
    EXPECT_EQ(copy->DeviceTexture(), source->DeviceTexture());
    EXPECT_EQ(copy->width, 8u);
    EXPECT_EQ(copy->height, 4u);
    EXPECT_EQ(copy->levels, 1u);
    EXPECT_EQ(copy->format, 0u);
    EXPECT_EQ(copy->type, 1u);
    EXPECT_EQ(copy->pool, 1u);
    EXPECT_EQ(copy->variant, 3u);
    EXPECT_EQ(copy->factor, 2u);
    // The copy keeps the device texture alive once the source is gone.
    held.erase(held.begin());
    ReleaseGfxResource(source);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(copy->LockLevel(0, 0, &bits, &pitch), 0u);
    // Byte 5 of the second row as FillLevel wrote it to the source: 32 + 5 = 37. Reading it
    // through the copy shows that the pixels are shared and still alive.
    EXPECT_EQ(static_cast<const uint8_t*>(bits)[pitch + 5], 37);
    EXPECT_EQ(copy->UnlockLevel(0, 0), 0u);
    // Nothing to copy from.
    EXPECT_EQ(copy->CopyFrom(nullptr), 1u);
    // A render target is a resource of another kind, so it is refused like null, and the copy
    // keeps the device texture it had.
    oxGfxPCRenderTarget target;
    EXPECT_EQ(copy->CopyFrom(&target), 1u);
    EXPECT_EQ(copy->DeviceTexture() != nullptr, true);
}

TEST_F(TextureOpsTest, OnlyTwoDimensionalVolumeAndCubeTypesLock) {
    const struct {
        uint32_t type;
        uint32_t result;
    } cases[] = {{1, 0}, {4, 0}, {5, 0}, {2, 0}, {3, 0}, {7, 1}};
    for (const auto& c : cases) {
        oxGfxPCTexture* texture = NewTexture(("lock" + std::to_string(c.type)).c_str());
        // Creation succeeds for every type in the table, type 7 included, so a result of 1 below
        // comes from the lock and not from a failed creation.
        ASSERT_EQ(texture->Create(0, 0, 1, 1, 4, 4, 4, c.type, 0), 0u) << c.type;
        void* bits = nullptr;
        uint32_t pitch = 0;
        EXPECT_EQ(texture->LockLevel(0, 0, &bits, &pitch), c.result) << c.type;
        // Unlocking answers the same code as locking, also for the type that was never locked.
        EXPECT_EQ(texture->UnlockLevel(0, 0), c.result) << c.type;
    }
    // A depth-stencil target's texture has no device texture of its own to lock.
    oxGfxPCRenderTarget* depth = g_GfxRenderTargetManager->GetOrCreateTarget(16, 16, 18, 0, 0, 1);
    ASSERT_NE(depth, nullptr);
    ASSERT_EQ(depth->Texture()->type, 6u);
    void* bits = nullptr;
    uint32_t pitch = 0;
    EXPECT_EQ(depth->Texture()->LockLevel(0, 0, &bits, &pitch), 1u);
}

// ---- Automatic mip generation -----------------------------------------------------------------------------

TEST_F(TextureOpsTest, AutoGenFilterCodesReachTheDeviceMapped) {
    oxGfxPCTexture* texture = NewTexture("mips");
    ASSERT_EQ(texture->Create(0, kUsageRenderTarget | kUsageAutoGenMipmap, 0, 1, 16, 16, 0, 4, 0), 0u);
    // The rows build on one another, as they all set the same texture. The last two codes are
    // refused, so the filter expected there is the one left by code 5.
    const struct {
        uint32_t code, result, filter;
    } cases[] = {{1, 0, kTexFilterPoint},        {2, 0, kTexFilterLinear},
                 {3, 0, kTexFilterAnisotropic},  {4, 0, kTexFilterPyramidalQuad},
                 {5, 0, kTexFilterGaussianQuad}, {0, 4, kTexFilterGaussianQuad},  // none is refused
                 {6, 1, kTexFilterGaussianQuad}};                                 // no such code
    for (const auto& c : cases) {
        EXPECT_EQ(texture->SetAutoGenFilter(c.code), c.result) << c.code;
        EXPECT_EQ(texture->DeviceTexture()->GetAutoGenFilterType(), c.filter) << c.code;
    }
    EXPECT_EQ(Count(CallId::TextureSetAutoGenFilterType), 6u);  // code 6 never reaches the device
    EXPECT_EQ(texture->GenerateMipLevels(), 0u);
    ASSERT_EQ(Count(CallId::TextureGenerateMipSubLevels), 1u);
    // The first argument of the logged call is the object it was made on, here the device texture.
    EXPECT_EQ(Recording().Log().Calls().back().ObjectAt(0), texture->DeviceTexture());

    oxGfxPCTexture* empty = NewTexture("no device texture");
    // Without a device texture both calls answer 1, and the count below stays at 1 because nothing
    // is sent to the device.
    EXPECT_EQ(empty->SetAutoGenFilter(2), 1u);
    EXPECT_EQ(empty->GenerateMipLevels(), 1u);
    EXPECT_EQ(Count(CallId::TextureGenerateMipSubLevels), 1u);
}

// ---- The copy onto a render target -------------------------------------------------------------------

TEST_F(TextureOpsTest, CopyToTargetDrawsTheTextureOverTheTargetWithItsHalfTexelOffset) {
    LoadCopyShaders();
    oxGfxPCTexture* texture = NewTexture("picture");
    ASSERT_EQ(texture->Create(0, 0, 1, 1, 8, 4, 0, kGfxTexture2D, 0), 0u);
    // The target's size differs from the texture's 8 x 4, so the checks can tell a viewport taken
    // from the target from an offset taken from the texture.
    oxGfxPCRenderTarget* target = g_GfxRenderTargetManager->GetOrCreateTarget(32, 16, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    // States a scene left on.
    for (uint32_t state : {4u, 13u, 0u, 3u, 22u, 50u})
        wrapper.SetRenderState(state, 1);
    wrapper.SetRenderState(8, 2);
    Recording().Log().Clear();

    // The caller opens and closes the scene around the copy.
    wrapper.BeginScene();
    // The filter codes are those of the automatic mip test: 2 gives linear for magnifying and
    // minifying, 1 gives point between the mip levels.
    ASSERT_EQ(texture->CopyToTarget(target, 2, 1), 0u);
    wrapper.EndScene();
    EXPECT_EQ(Count(CallId::DrawIndexedPrimitive), 1u);
    ISurface* bound = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &bound), kOk);
    EXPECT_EQ(bound, target->Surface());
    // GetRenderTarget adds a reference to the surface it hands out, which has to be given back;
    // the same holds for GetTexture further down.
    bound->Release();
    Viewport viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), kOk);
    EXPECT_EQ(viewport.width, 32u);
    EXPECT_EQ(viewport.height, 16u);
    // Half a texel of the 8 x 4 texture, in both shaders' registers.
    const float expected[4] = {0.0625f, 0.125f, 0.0f, 1.0f};
    float vertex[4] = {}, pixel[4] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(2, vertex, 1), kOk);
    ASSERT_EQ(device->GetPixelShaderConstantF(3, pixel, 1), kOk);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vertex[i], expected[i]) << i;
        EXPECT_EQ(pixel[i], expected[i]) << i;
    }
    // The texture on "ColorMap"'s sampler, filtered as asked and clamped.
    IBaseTexture* sampled = nullptr;
    ASSERT_EQ(device->GetTexture(1, &sampled), kOk);
    EXPECT_EQ(sampled, texture->DeviceTexture());
    if (sampled) sampled->Release();
    auto sampler = [&](SamplerState state) {
        // Starts at 99, which is none of the expected values, so a query that wrote nothing cannot
        // pass as a correct answer.
        uint32_t value = 99;
        device->GetSamplerState(1, state, &value);
        return value;
    };
    EXPECT_EQ(sampler(SamplerState::MagFilter), kTexFilterLinear);
    EXPECT_EQ(sampler(SamplerState::MinFilter), kTexFilterLinear);
    EXPECT_EQ(sampler(SamplerState::MipFilter), kTexFilterPoint);
    EXPECT_EQ(sampler(SamplerState::AddressU), static_cast<uint32_t>(kTexAddressClamp));
    EXPECT_EQ(sampler(SamplerState::AddressV), static_cast<uint32_t>(kTexAddressClamp));
    // A plain copy: no alpha test, blending, depth, stencil or scissor, no culling.
    auto state = [&](RenderState which) {
        uint32_t value = 99;
        device->GetRenderState(which, &value);
        return value;
    };
    for (RenderState off :
         {RenderState::AlphaTestEnable, RenderState::AlphaBlendEnable, RenderState::ZEnable,
          RenderState::ZWriteEnable, RenderState::StencilEnable, RenderState::ScissorTestEnable})
        EXPECT_EQ(state(off), 0u) << static_cast<uint32_t>(off);
    EXPECT_EQ(state(RenderState::CullMode), static_cast<uint32_t>(kCullNone));
}

TEST_F(TextureOpsTest, CopyToTargetRefusesWhatItCannotDraw) {
    oxGfxPCTexture* texture = NewTexture("picture");
    ASSERT_EQ(texture->Create(0, 0, 1, 1, 8, 4, 0, kGfxTexture2D, 0), 0u);
    oxGfxPCRenderTarget* target = g_GfxRenderTargetManager->GetOrCreateTarget(32, 16, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    // Has to come before LoadCopyShaders, as the pair can be found from then on and the refusals
    // below must have other causes.
    EXPECT_EQ(texture->CopyToTarget(target, 2, 0), 1u);  // no shader cache: no pair
    LoadCopyShaders();
    EXPECT_EQ(texture->CopyToTarget(nullptr, 2, 0), 1u);
    oxGfxPCTexture* empty = NewTexture("no device texture");
    EXPECT_EQ(empty->CopyToTarget(target, 2, 0), 1u);
    // Covers all three refusals, including the one made before the shaders were loaded.
    EXPECT_EQ(Count(CallId::DrawIndexedPrimitive), 0u);
}

// ---- The record with pixels ------------------------------------------------------------------------------

TEST_F(TextureOpsTest, TheRecordWithPixelsHoldsTheTopLevelBytesInTheFormatsUnits) {
    // The number of units is topBytes over the texel size, for example 32 / 4 = 8 or 12 / 2 = 6.
    // The levels written follow the larger side: 4 x 2 shrinks to 2 x 1 and 1 x 1, which makes 3.
    // For 1 x 1 the chain has a single level, but 2 is written.
    const struct {
        uint32_t format, width, height, levels, topBytes;
        uint32_t levelsWritten;
        const char* field;  // null: no units
        size_t units;
    } cases[] = {
        {0, 4, 2, 0, 32, 3, "Data32", 8},  // 4-byte texels; Levels 0 is the full chain of 4
        {2, 2, 2, 0, 8, 2, "Data16", 4},   // 2-byte texels; a chain of at most 2 texels is written as 2
        {2, 1, 1, 0, 2, 2, "Data16", 1},
        {2, 4, 4, 1, 12, 1, "Data16", 6},  // only the bytes the creator gave, from the level's start
        {5, 4, 4, 1, 16, 1, nullptr, 0},   // 1-byte texels: the record ends without texel data
    };
    for (const auto& c : cases) {
        oxGfxPCTexture* texture = NewTexture(("pixels" + std::to_string(c.format) + "x" +
                                              std::to_string(c.width) + "l" + std::to_string(c.levels))
                                                 .c_str());
        ASSERT_EQ(texture->CreateExplicit(c.format, 0, 1, c.topBytes, c.levels, c.width, c.height, 0, 1), 0u);
        // The whole level is filled, even where fewer bytes are exported: in the fourth case it
        // holds 4 * 2 * 4 = 32 bytes and the record takes the first 12.
        const uint32_t rowBytes = c.width * oxGfxTextureFormat(c.format).unitBytes;
        FillLevel(*texture, rowBytes, c.height);
        // The caller owns the record that is returned, hence the unique_ptr.
        std::unique_ptr<oxGfxTypeInstance> record(texture->ExportRecordWithPixels());
        ASSERT_NE(record, nullptr) << c.format;
        EXPECT_EQ(U32Field(*record, "Width"), c.width);
        EXPECT_EQ(U32Field(*record, "Height"), c.height);
        EXPECT_EQ(U32Field(*record, "Levels"), c.levelsWritten) << c.width;
        EXPECT_EQ(U32Field(*record, "Format"), c.format);
        EXPECT_EQ(U32Field(*record, "Type"), 1u);
        EXPECT_EQ(U32Field(*record, "Pool"), 1u);
        const auto& levels = record->Field("Data")->Children();
        // One level is stored whatever the Levels field says, because this record carries only the
        // top level's pixels.
        ASSERT_EQ(levels.size(), 1u);
        for (const char* field : {"Data16", "Data32"}) {
            const oxGfxValue* units = levels[0]->Field(field)->Value();
            const bool chosen = c.field && std::strcmp(field, c.field) == 0;
            // The field that does not match the format is still present but must be empty. For
            // 1-byte texels that goes for both fields.
            ASSERT_EQ(units->GetCount(), chosen ? c.units : 0u) << c.format << " " << field;
            if (!chosen) continue;
            // Rows follow one another as the device lays them out (the recording device adds no padding).
            std::vector<uint8_t> bytes(c.topBytes);
            // The units are compared as bytes, so the same check serves 16-bit and 32-bit data. No
            // case exceeds 32 bytes, so FillLevel's values have not wrapped and byte i is simply
            // i.
            std::memcpy(bytes.data(), units->GetData(), bytes.size());
            for (uint32_t i = 0; i < c.topBytes; ++i)
                EXPECT_EQ(bytes[i], i) << c.format << " byte " << i;
        }
    }
}

TEST_F(TextureOpsTest, TheRecordWithPixelsReadsNoFurtherThanTheLevel) {
    oxGfxPCTexture* texture = NewTexture("short");
    // The level really holds 2 * 2 * 4 = 16 bytes, far less than the 4096 claimed. The export is
    // cut to the level's size, which leaves four 32-bit units, and the difference is logged.
    ASSERT_EQ(texture->CreateExplicit(0, 0, 1, 4096, 1, 2, 2, 0, 1), 0u);
    std::unique_ptr<oxGfxTypeInstance> record(texture->ExportRecordWithPixels());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Field("Data")->Children()[0]->Field("Data32")->Value()->GetCount(), 4u);
    EXPECT_NE(Log().find("oxGfxTexture::ExportRecordWithPixels() - 4096 bytes asked of a level of 16"),
              std::string::npos)
        << Log();
    // A level that cannot be locked gives no record.
    oxGfxPCTexture* unlockable = NewTexture("depth");
    ASSERT_EQ(unlockable->Create(0, 0, 1, 1, 4, 4, 0, kGfxTextureDepth, 0), 0u);
    // Given a byte count by hand, so that the missing record is due to the failed lock and not to
    // a level of zero bytes.
    unlockable->topLevelBytes = 64;
    EXPECT_EQ(unlockable->ExportRecordWithPixels(), nullptr);
}

// The texture manager's flag chooses which record a texture is described by.
TEST_F(TextureOpsTest, TheManagersFlagChoosesTheRecordWithPixels) {
    oxGfxPCTexture* texture = NewTexture("described");
    ASSERT_EQ(texture->CreateExplicit(0, 0, 1, 64, 0, 4, 4, 0, 1), 0u);
    for (uint8_t flag : {0, 1}) {
        g_GfxTextureManager->exportWithPixels = flag;
        // The description belongs to the caller and is freed at the end of each round.
        std::unique_ptr<oxGfxResourceDescription> description(manager->DescribeResource(texture));
        ASSERT_NE(description, nullptr);
        // The cast relies on a texture's description being a type instance with either setting of
        // the flag.
        const auto& record = static_cast<const oxGfxTypeInstance&>(*description);
        EXPECT_EQ(U32Field(record, "FourCC"), oxGfxPCTexture::kType);
        // Without the flag every level of the chain (the device made three); with it one level of 64 bytes.
        const auto& levels = record.Field("Data")->Children();
        ASSERT_EQ(levels.size(), flag ? 1u : 3u) << int(flag);
        // The top level has 4 x 4 = 16 texels of 32 bits in both kinds of record.
        EXPECT_EQ(levels[0]->Field("Data32")->Value()->GetCount(), 16u);
    }
    // The manager is reached through a global, so the flag is put back for whatever uses it next.
    g_GfxTextureManager->exportWithPixels = 0;
}

}  // namespace
