// The OpenGL backend's behaviour beyond single frames: calls it cannot honour, threads, queries, buffer
// updates, texture formats, shader inputs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "compat/gfx/gl/gl_shader.h"
#include "tests/compat/gfx/gl/gl_fixture.h"

namespace gltest {
namespace {

std::mutex g_LinesMutex;
std::vector<std::string> g_Lines;

void Collect(bool, const char* line) {
    std::lock_guard lock(g_LinesMutex);
    g_Lines.emplace_back(line);
}

size_t LinesWith(const std::string& text) {
    std::lock_guard lock(g_LinesMutex);
    size_t n = 0;
    for (const std::string& l : g_Lines)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

class GlDeviceTest : public GlFrameTest {
  protected:
    void SetUp() override {
        SetGlLogSink(&Collect);
        GlFrameTest::SetUp();
    }
    void TearDown() override {
        GlFrameTest::TearDown();
        SetGlLogSink(nullptr);
    }
};

// The limits the device and its system report are the context's, so the engine's capability check can
// refuse a driver: llvmpipe's texture size is not the recording backend's 8192.
TEST_F(GlDeviceTest, CapabilityNumbersComeFromTheContext) {
    GLint textureSize = 0, clipDistances = 0, drawBuffers = 0, uniforms = 0, attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
    glGetIntegerv(GL_MAX_CLIP_DISTANCES, &clipDistances);
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &uniforms);
    Caps fromDevice{};
    ASSERT_EQ(device->GetDeviceCaps(&fromDevice), kOk);
    ISystem* system = nullptr;
    ASSERT_EQ(device->GetSystem(&system), kOk);
    Caps fromSystem{};
    ASSERT_EQ(system->GetDeviceCaps(0, DeviceType::Hal, &fromSystem), kOk);
    system->Release();
    for (const Caps& caps : {fromDevice, fromSystem}) {
        EXPECT_EQ(caps.maxTextureWidth, static_cast<uint32_t>(textureSize));
        EXPECT_EQ(caps.maxTextureHeight, static_cast<uint32_t>(textureSize));
        EXPECT_EQ(caps.maxUserClipPlanes, static_cast<uint32_t>(clipDistances));
        EXPECT_EQ(caps.numSimultaneousRTs, std::min<uint32_t>(static_cast<uint32_t>(drawBuffers), 4));
        EXPECT_EQ(caps.maxVertexShaderConst, static_cast<uint32_t>(uniforms) / 4);
        EXPECT_EQ(caps.maxStreams, std::min<uint32_t>(static_cast<uint32_t>(attributes), 16));
    }
}

// Whether two half-float channels filter is the context's answer; the recording backend it wraps says no.
TEST_F(GlDeviceTest, TheSystemAsksTheContextWhetherRG16FFilters) {
    GLint support = GL_NONE;
    glGetInternalformativ(GL_TEXTURE_2D, GL_RG16F, GL_FILTER, 1, &support);
    ISystem* system = nullptr;
    ASSERT_EQ(device->GetSystem(&system), kOk);
    const Result filter = system->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, kUsageQueryFilter,
                                                    ResourceType::Texture, Format::G16R16F);
    const Result target = system->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8,
                                                    kUsageQueryFilter | kUsageDepthStencil,
                                                    ResourceType::Texture, Format::G16R16F);
    system->Release();
    EXPECT_EQ(filter, support == GL_FULL_SUPPORT ? kOk : kErrNotAvailable);
    EXPECT_EQ(support, GL_FULL_SUPPORT) << "llvmpipe filters RG16F";
    EXPECT_EQ(target, kErrNotAvailable) << "the other usages still follow the format";
    ISystem* recording = nullptr;
    ASSERT_EQ(CreateSystem("recording", &recording), kOk);
    EXPECT_EQ(recording->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, kUsageQueryFilter,
                                           ResourceType::Texture, Format::G16R16F),
              kErrNotAvailable);
    EXPECT_EQ(recording->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, kUsageRenderTarget,
                                           ResourceType::Texture, Format::G16R16F),
              kOk);
    recording->Release();
}

// Drawing without shaders (the fixed-function pipeline) is not done: each draw fails as an unsupported call
// does, and the reason is logged once, by the call's name, however often it comes.
TEST_F(GlDeviceTest, AnUnsupportedCallFailsAndIsLoggedOnceByName) {
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF0000FF, 1.0f, 0), kOk);
    const float red[4] = {1, 0, 0, 1};
    const std::vector<Vertex> quad = Quad(-1, 1, 1, -1, 0.5f, red);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(Vertex)),
                  kErrInvalidCall);
    EXPECT_EQ(LinesWith("gl: DrawPrimitiveUP: drawing without a vertex and a pixel shader"), 1u);
    // Nothing was drawn over the clear.
    EXPECT_EQ(Frame().At(32, 32), kBlue);
    // Other calls the backend cannot do fail the same way.
    EXPECT_EQ(device->ProcessVertices(0, 0, 1, nullptr, nullptr, 0), kErrInvalidCall);
    EXPECT_EQ(LinesWith("gl: ProcessVertices:"), 1u);
}

// Resources are made and filled on any thread and reach OpenGL on the device's; a draw from another thread
// fails and says why.
TEST_F(GlDeviceTest, ResourcesComeFromAnyThreadDrawsOnlyFromTheDevicesThread) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kTexturePs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    ITexture* texture = nullptr;
    Result drawn = kOk;
    std::thread other([&] {
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), kOk);
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
        const uint32_t green = 0xFF00FF00;
        std::memcpy(locked.bits, &green, 4);
        ASSERT_EQ(texture->UnlockRect(0), kOk);
        drawn = device->Clear(0, nullptr, kClearTarget, 0xFFFFFFFF, 1.0f, 0);
    });
    other.join();
    EXPECT_EQ(drawn, kErrInvalidCall);
    EXPECT_EQ(LinesWith("gl: Clear: called off the thread that owns the OpenGL context"), 1u);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(device->SetTexture(0, texture), kOk);
    const float uv[4] = {0.5f, 0.5f, 0, 0};
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, uv));
    ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
    texture->Release();
    EXPECT_EQ(Frame().At(32, 32), kGreen);
}

// An occlusion query counts the pixels that pass: a 16 × 16 quad gives 256, one behind the depth buffer 0.
TEST_F(GlDeviceTest, OcclusionQueryCountsPassingPixels) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 0.5f, 0), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::ZEnable, kZbTrue), kOk);
    IQuery* query = nullptr;
    ASSERT_EQ(device->CreateQuery(QueryType::Occlusion, &query), kOk);
    EXPECT_EQ(query->GetDataSize(), 4u);
    const float red[4] = {1, 0, 0, 1};
    struct Case {
        float z;
        uint32_t pixels;
    };
    for (const Case c : {Case{0.25f, 256u}, Case{0.75f, 0u}}) {
        ASSERT_EQ(query->Issue(kIssueBegin), kOk);
        DrawQuad(Quad(Cx(8), Cy(8), Cx(24), Cy(24), c.z, red));
        ASSERT_EQ(query->Issue(kIssueEnd), kOk);
        uint32_t pixels = 12345;
        Result r;
        while ((r = query->GetData(&pixels, 4, kGetDataFlush)) == kFalse) {
        }
        EXPECT_EQ(r, kOk);
        EXPECT_EQ(pixels, c.pixels) << "quad at depth " << c.z;
    }
    query->Release();
}

// A dynamic vertex buffer refilled with a discard lock between draws: each draw sees what was written
// last (the quad moves from the left half to the right one).
TEST_F(GlDeviceTest, DiscardLocksRefillBetweenDraws) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    DeclarePositionAnd(DeclUsage::Color);
    IVertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(Vertex), kUsageDynamic | kUsageWriteOnly, 0,
                                         Pool::Default, &vb, nullptr),
              kOk);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, sizeof(Vertex)), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    const std::vector<Vertex> quads[2] = {Quad(-1, 1, 0, -1, 0.5f, red), Quad(0, 1, 1, -1, 0.5f, green)};
    for (const std::vector<Vertex>& quad : quads) {
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, kLockDiscard), kOk);
        std::memcpy(data, quad.data(), 4 * sizeof(Vertex));
        ASSERT_EQ(vb->Unlock(), kOk);
        ASSERT_EQ(device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    // No-overwrite locks of parts of the buffer (each vertex's colour) change only those parts: the same
    // quad drawn again is blue.
    const float blue[4] = {0, 0, 1, 1};
    for (uint32_t v = 0; v < 4; ++v) {
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(v * sizeof(Vertex) + 16, 16, &data, kLockNoOverwrite), kOk);
        std::memcpy(data, blue, 16);
        ASSERT_EQ(vb->Unlock(), kOk);
    }
    ASSERT_EQ(device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0, 0), kOk);
    vb->Release();
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(16, 32), kRed);
    EXPECT_EQ(frame.At(48, 32), kBlue);
}

// Pixel-shader inputs declared as texture coordinates and colours take the vertex shader's outputs of
// those usages: texcoord0 (0, 1, 0) plus colour0 (1, 0, 0) is yellow. Assembled without the content tool's
// usage fix, the inputs would be positions and would not meet the outputs.
TEST_F(GlDeviceTest, PixelInputsDeclaredTexcoordAndColorTakeTheVertexOutputs) {
    std::vector<uint32_t> tokens;
    std::string error;
    const char* ps =
        "ps_3_0\n"
        "dcl_texcoord0 v0\n"
        "dcl_color0 v1\n"
        "add oC0, v0, v1\n";
    ASSERT_TRUE(AssembleShader(ps, &tokens, &error)) << error;
    // dcl tokens: opcode 0x1F, then the usage token (usage in bits 0-4, bit 31 set), then the register.
    std::vector<uint32_t> usages;
    for (size_t i = 1; i + 2 < tokens.size(); ++i)
        if ((tokens[i] & 0xFFFF) == 0x1F) usages.push_back(tokens[i + 1] & 0x1F);
    EXPECT_EQ(usages, (std::vector<uint32_t>{static_cast<uint32_t>(DeclUsage::TexCoord),
                                             static_cast<uint32_t>(DeclUsage::Color)}));
    ASSERT_EQ(device->SetVertexShader(Vs("vs_3_0\n"
                                         "def c0, 0, 1, 0, 1\n"
                                         "def c1, 1, 0, 0, 0\n"
                                         "dcl_position v0\n"
                                         "dcl_position o0\n"
                                         "dcl_texcoord0 o1\n"
                                         "dcl_color0 o2\n"
                                         "mov o0, v0\n"
                                         "mov o1, c0\n"
                                         "mov o2, c1\n")),
              kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(ps)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float none[4] = {0, 0, 0, 0};
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, none));
    EXPECT_EQ(Frame().At(32, 32), kYellow);
}

// Formats read through swizzles and conversions: each is a 1 × 1 texture drawn over one column, and the
// column shows the colour the device samples from it.
TEST_F(GlDeviceTest, TextureFormatsSampleAsTheDeviceSamplesThem) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kTexturePs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    struct Case {
        Format format;
        std::vector<uint8_t> texel;
        uint32_t expected;  // 0xRRGGBBAA, alpha forced opaque by the frame read
    };
    const Case cases[] = {
        {Format::L8, {0x80}, 0x808080FF},
        {Format::A8L8, {0x40, 0xFF}, 0x404040FF},
        {Format::L16, {0x00, 0xC0}, 0xC0C0C0FF},
        {Format::A8, {0xFF}, kBlack},
        {Format::R5G6B5, {0x00, 0xF8}, kRed},      // 0xF800
        {Format::A1R5G5B5, {0xE0, 0x83}, kGreen},  // 0x83E0
        {Format::A4R4G4B4, {0x0F, 0xF0}, kBlue},   // 0xF00F
        {Format::X8R8G8B8, {0x00, 0xFF, 0xFF, 0x00}, kYellow},
        {Format::A16B16G16R16F,
         {0x00, 0x3C, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x3C},
         kMagenta},                                            // halves 1, 0, 1, 1
        {Format::R32F, {0x00, 0x00, 0x00, 0x3F}, 0x80FFFFFF},  // 0.5, missing channels 1
    };
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    std::vector<ITexture*> textures;
    uint32_t column = 0;
    for (const Case& c : cases) {
        ITexture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, c.format, Pool::Managed, &t, nullptr), kOk)
            << static_cast<uint32_t>(c.format);
        LockedRect locked;
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), kOk);
        std::memcpy(locked.bits, c.texel.data(), c.texel.size());
        ASSERT_EQ(t->UnlockRect(0), kOk);
        ASSERT_EQ(device->SetTexture(0, t), kOk);
        const float uv[4] = {0.5f, 0.5f, 0, 0};
        DrawQuad(Quad(Cx(static_cast<float>(column * 6)), 1, Cx(static_cast<float>(column * 6 + 6)), -1, 0.5f,
                      uv));
        textures.push_back(t);
        ++column;
    }
    ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
    for (ITexture* t : textures)
        t->Release();
    const zorva::test::Image frame = Frame();
    column = 0;
    for (const Case& c : cases) {
        const uint32_t got = frame.At(column * 6 + 3, 32);
        for (int shift = 8; shift < 32; shift += 8) {
            const int a = static_cast<int>((got >> shift) & 0xFF),
                      b = static_cast<int>((c.expected >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 1) << "format " << static_cast<uint32_t>(c.format) << ": " << Hex(got)
                                          << " against " << Hex(c.expected);
        }
        ++column;
    }
}

// SRGBTEXTURE reads the 8-bit and DXT formats as sRGB, decoded to linear: grey 0x80 reads 0x37, a DXT1
// block of R5G6B5 0x8410 (0x84, 0x82, 0x84) reads 0x3B, 0x39, 0x3B. A format without an sRGB reading (R5G6B5)
// is read as stored, and that is logged once by name. The system reports the same.
TEST_F(GlDeviceTest, SrgbTextureReadsDecodeToLinear) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kTexturePs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    struct Case {
        Format format;
        std::vector<uint8_t> texels;  // one texel, or one 4 x 4 block
        uint32_t srgb;                // 0xRRGGBBAA read with SRGBTEXTURE
        uint32_t stored;              // and without
    };
    const Case cases[] = {
        {Format::A8R8G8B8, {0x80, 0x80, 0x80, 0xFF}, 0x373737FF, 0x808080FF},
        {Format::Dxt1, {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0}, 0x3B393BFF, 0x848284FF},
        {Format::R5G6B5, {0x10, 0x84}, 0x848284FF, 0x848284FF},
    };
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float uv[4] = {0.5f, 0.5f, 0, 0};
    uint32_t column = 0;
    for (const Case& c : cases) {
        const uint32_t side = DescribeFormat(c.format).kind == FormatKind::Compressed ? 4 : 1;
        ITexture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(side, side, 1, 0, c.format, Pool::Managed, &t, nullptr), kOk);
        LockedRect locked;
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), kOk);
        std::memcpy(locked.bits, c.texels.data(), c.texels.size());
        ASSERT_EQ(t->UnlockRect(0), kOk);
        ASSERT_EQ(device->SetTexture(0, t), kOk);
        for (uint32_t srgb : {1u, 0u}) {
            ASSERT_EQ(device->SetSamplerState(0, SamplerState::SrgbTexture, srgb), kOk);
            DrawQuad(Quad(Cx(static_cast<float>(column * 8)), 1, Cx(static_cast<float>(column * 8 + 8)), -1,
                          0.5f, uv));
            ++column;
        }
        ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
        t->Release();
    }
    const zorva::test::Image frame = Frame();
    column = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(frame.At(column * 8 + 4, 32), c.srgb) << "format " << static_cast<uint32_t>(c.format);
        EXPECT_EQ(frame.At(column * 8 + 12, 32), c.stored) << "format " << static_cast<uint32_t>(c.format);
        column += 2;
    }
    EXPECT_EQ(LinesWith("SRGBTEXTURE is not honoured for format " +
                        std::to_string(static_cast<uint32_t>(Format::R5G6B5))),
              1u);

    ISystem* system = nullptr;
    ASSERT_EQ(device->GetSystem(&system), kOk);
    auto check = [&](uint32_t usage, Format format) {
        return system->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, usage, ResourceType::Texture,
                                         format);
    };
    EXPECT_EQ(check(kUsageQuerySrgbRead, Format::A8R8G8B8), kOk);
    EXPECT_EQ(check(kUsageQuerySrgbRead, Format::Dxt5), kOk);
    EXPECT_EQ(check(kUsageQuerySrgbRead, Format::R5G6B5), kErrNotAvailable);
    EXPECT_EQ(check(kUsageQuerySrgbWrite, Format::A8R8G8B8), kOk);
    EXPECT_EQ(check(kUsageQuerySrgbWrite, Format::X8R8G8B8), kOk);
    EXPECT_EQ(check(kUsageQuerySrgbWrite, Format::A16B16G16R16F), kErrNotAvailable);
    EXPECT_EQ(check(kUsageQuerySrgbWrite, Format::Dxt1), kErrNotAvailable);
    system->Release();
}

// SRGBWRITEENABLE on a target without an sRGB encoding (a float format) writes linear, as the system's
// answer says, and that is logged once by name; the draws still succeed.
TEST_F(GlDeviceTest, SrgbWritesToAFloatTargetAreLoggedOnce) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kConstantPs)), kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    ITexture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::A16B16G16R16F, Pool::Default,
                                    &target, nullptr),
              kOk);
    ISurface* level = nullptr;
    ISurface* back = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), kOk);
    ASSERT_EQ(device->GetRenderTarget(0, &back), kOk);
    ASSERT_EQ(device->SetRenderTarget(0, level), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::SrgbWriteEnable, 1), kOk);
    const float none[4] = {0, 0, 0, 0};
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, none));
    DrawQuad(Quad(-1, 1, 1, -1, 0.5f, none));
    ASSERT_EQ(device->SetRenderState(RenderState::SrgbWriteEnable, 0), kOk);
    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    back->Release();
    level->Release();
    target->Release();
    EXPECT_EQ(LinesWith("gl: SetRenderState: SRGBWRITEENABLE is not honoured for target format " +
                        std::to_string(static_cast<uint32_t>(Format::A16B16G16R16F))),
              1u);
}

// A volume texture of two slices, sampled in each: the first slice red, the second blue.
TEST_F(GlDeviceTest, VolumeTextureSlices) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassTexcoordVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps("ps_3_0\n"
                                        "dcl_texcoord0 v0\n"
                                        "dcl_volume s0\n"
                                        "texld oC0, v0, s0\n")),
              kOk);
    DeclarePositionAnd(DeclUsage::TexCoord);
    IVolumeTexture* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(1, 1, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, &volume, nullptr),
              kOk);
    LockedBox box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), kOk);
    const uint32_t slices[2] = {0xFFFF0000, 0xFF0000FF};
    std::memcpy(box.bits, &slices[0], 4);
    std::memcpy(static_cast<uint8_t*>(box.bits) + box.slicePitch, &slices[1], 4);
    ASSERT_EQ(volume->UnlockBox(0), kOk);
    ASSERT_EQ(device->SetTexture(0, volume), kOk);
    const float front[4] = {0.5f, 0.5f, 0.25f, 0}, back[4] = {0.5f, 0.5f, 0.75f, 0};
    DrawQuad(Quad(-1, 1, 0, -1, 0.5f, front));
    DrawQuad(Quad(0, 1, 1, -1, 0.5f, back));
    ASSERT_EQ(device->SetTexture(0, nullptr), kOk);
    volume->Release();
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(16, 32), kRed);
    EXPECT_EQ(frame.At(48, 32), kBlue);
}

// StretchRect copies between targets through OpenGL (scaled), and the presented frame reads back as the
// front buffer.
TEST_F(GlDeviceTest, StretchRectAndFrontBufferRead) {
    ISurface* target = nullptr;
    ISurface* back = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(8, 8, Format::X8R8G8B8, MultisampleType::None, 0, false, &target, nullptr),
        kOk);
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF00FF00), kOk);
    const Rect half{0, 0, 8, 4};
    ASSERT_EQ(device->ColorFill(target, &half, 0xFFFF0000), kOk);  // top half red
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const Rect into{0, 0, 32, 32};
    ASSERT_EQ(device->StretchRect(target, nullptr, back, &into, kTexFilterPoint), kOk);
    const zorva::test::Image frame = Frame();
    EXPECT_EQ(frame.At(8, 8), kRed);
    EXPECT_EQ(frame.At(8, 24), kGreen);
    EXPECT_EQ(frame.At(48, 48), kBlack);

    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    ISurface* front = nullptr;
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(kSize, kSize, Format::A8R8G8B8, Pool::SystemMem, &front, nullptr),
        kOk);
    ASSERT_EQ(device->GetFrontBufferData(0, front), kOk);
    LockedRect locked;
    ASSERT_EQ(front->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    uint32_t pixel;
    std::memcpy(&pixel, static_cast<uint8_t*>(locked.bits) + 8 * locked.pitch + 8 * 4, 4);
    EXPECT_EQ(pixel, 0xFFFF0000u);
    front->UnlockRect();
    front->Release();
    back->Release();
    target->Release();
    ASSERT_EQ(device->BeginScene(), kOk);
}

// A reset to another size gives a back buffer of that size without losing the device: the frame drawn
// after it is presented whole, through the gamma ramp, at the new size.
TEST_F(GlDeviceTest, ResetToANewSizeKeepsTheDevice) {
    ASSERT_EQ(device->EndScene(), kOk);
    PresentParameters params;
    params.backBufferWidth = 48;
    params.backBufferHeight = 24;
    params.backBufferFormat = Format::X8R8G8B8;
    params.windowed = true;
    params.enableAutoDepthStencil = true;
    params.autoDepthStencilFormat = Format::D24S8;
    params.presentationInterval = kPresentIntervalImmediate;
    ASSERT_EQ(device->Reset(&params), kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);
    ISurface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back), kOk);
    SurfaceDesc desc{};
    ASSERT_EQ(back->GetDesc(&desc), kOk);
    EXPECT_EQ(desc.width, 48u);
    EXPECT_EQ(desc.height, 24u);
    back->Release();
    GammaRamp ramp{};
    for (uint32_t i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>((255 - i) * 257);
    device->SetGammaRamp(0, 0, &ramp);

    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetRenderState(RenderState::ZEnable, kZbFalse), kOk);  // the reset turned it on
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    ASSERT_EQ(device->SetPixelShader(Ps(kColorPs)), kOk);
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float red[4] = {1, 0, 0, 1};
    // The right half of the new frame.
    const Vertex quad[4] = {{0, 1, 0.5f, 1, red[0], red[1], red[2], red[3]},
                            {1, 1, 0.5f, 1, red[0], red[1], red[2], red[3]},
                            {0, -1, 0.5f, 1, red[0], red[1], red[2], red[3]},
                            {1, -1, 0.5f, 1, red[0], red[1], red[2], red[3]}};
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    ISurface* front = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(48, 24, Format::A8R8G8B8, Pool::SystemMem, &front, nullptr),
              kOk);
    ASSERT_EQ(device->GetFrontBufferData(0, front), kOk);
    LockedRect locked;
    ASSERT_EQ(front->LockRect(&locked, nullptr, kLockReadOnly), kOk);
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t p;
        std::memcpy(&p, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        return p;
    };
    // Through the inverting ramp: black shows white, red shows cyan.
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(23, 23), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(24, 0), 0xFF00FFFFu);
    EXPECT_EQ(pixel(47, 23), 0xFF00FFFFu);
    front->UnlockRect();
    front->Release();
    ASSERT_EQ(device->BeginScene(), kOk);
}

// Each program keeps the constants it was last given and a draw sets only those that differ from the
// registers. Each draw shows the registers as they are: one changed while another program was in use, and
// single registers in the middle of the run a shader reads, each landing on its own element.
TEST_F(GlDeviceTest, DrawsSeeTheConstantRegistersHoweverTheyChanged) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassColorVs)), kOk);
    IPixelShader* first = Ps(kConstantPs);  // c0
    IPixelShader* sum =
        Ps("ps_3_0\n"
           "add r0, c0, c1\n"
           "add r1, c2, c3\n"
           "add oC0, r0, r1\n");  // c0 + c1 + c2 + c3
    IPixelShader* mad =
        Ps("ps_3_0\n"
           "mad oC0, c0, c1, c2\n");  // c0 * c1 + c2
    DeclarePositionAnd(DeclUsage::Color);
    ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const float none[4] = {0, 0, 0, 0}, red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1},
                blue[4] = {0, 0, 1, 1}, white[4] = {1, 1, 1, 1};
    int band = 0;  // each draw fills the next 8-pixel band, top down
    auto draw = [&](IPixelShader* shader) {
        ASSERT_EQ(device->SetPixelShader(shader), kOk);
        const float y = static_cast<float>(band++) * 8.0f;
        DrawQuad(Quad(-1, Cy(y), 1, Cy(y + 8), 0.5f, none));
    };
    auto set = [&](uint32_t reg, const float(&value)[4]) {
        ASSERT_EQ(device->SetPixelShaderConstantF(reg, value, 1), kOk);
    };
    set(0, red);
    draw(first);  // band 0: red
    set(0, green);
    for (uint32_t r = 1; r < 4; ++r)
        set(r, none);
    draw(sum);    // band 1: green
    draw(first);  // band 2: green, set while the other program was in use
    set(0, red);
    draw(first);  // band 3: red
    set(1, white);
    draw(mad);  // band 4: red
    set(2, blue);
    draw(mad);  // band 5: magenta: c2 alone changed
    set(1, green);
    draw(mad);  // band 6: blue: red times green is nothing
    set(1, green);
    set(2, blue);
    draw(sum);  // band 7: white: red, green and blue, with c3 0
    const zorva::test::Image frame = Frame();
    const uint32_t expected[8] = {kRed, kGreen, kGreen, kRed, kRed, kMagenta, kBlue, kWhite};
    for (uint32_t b = 0; b < 8; ++b)
        EXPECT_EQ(frame.At(32, b * 8 + 4), expected[b])
            << "band " << b << ": " << Hex(frame.At(32, b * 8 + 4));
}

// The system answers as the device behaves: formats OpenGL has no match for, and multisampling, are
// reported unsupported; the backend is named "gl".
TEST(GlSystem, ReportsWhatTheBackendCannotHold) {
    RegisterGlBackend();
    ISystem* system = nullptr;
    ASSERT_EQ(CreateSystem("gl", &system), kOk);
    EXPECT_STREQ(system->BackendName(), "gl");
    EXPECT_EQ(
        system->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, 0, ResourceType::Texture, Format::P8),
        kErrNotAvailable);
    EXPECT_EQ(system->CheckDeviceFormat(0, DeviceType::Hal, Format::X8R8G8B8, 0, ResourceType::Texture,
                                        Format::Dxt5),
              kOk);
    EXPECT_EQ(system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::X8R8G8B8, true,
                                                 MultisampleType::Samples4, nullptr),
              kErrNotAvailable);
    system->Release();
}

}  // namespace
}  // namespace gltest
