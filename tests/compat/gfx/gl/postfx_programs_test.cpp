// The post-effect programs of the shader cache (content/shaders) on the OpenGL backend: each draws a 4 x 4
// float target from float inputs, and every texel is compared with its formula computed here. The
// programs are assembled from the same files the cache is built from, with their constants in the
// registers the cache's manifest gives them.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "gl_fixture.h"

namespace gltest {
namespace {

using Texel = std::array<float, 4>;
using Image4 = std::vector<Texel>;

// The allowed difference is absolute, one 8-bit step or about 0.0039, whatever the size of the
// value. It weighs more strictly on patterns scaled to 4 than on those scaled to 1.
constexpr float kTolerance = 1.0f / 255.0f;
// The weights sum to 1, so a grey texel's luminance equals its channel value.
constexpr float kLum[3] = {0.2125f, 0.7154f, 0.0721f};

// Weighs red, green and blue and leaves alpha out. Tests whose formula changes the texel must take
// this value first, since it reads the channels as they are at the call.
float Luminance(const Texel& c) {
    return c[0] * kLum[0] + c[1] * kLum[1] + c[2] * kLum[2];
}

// Limits v to 0 to 1 as the expected formulas need it. A NaN comes out as 0, because the inner max
// keeps its first argument when the comparison fails.
float Saturate(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}

// A 4 x 4 image of distinct texels, channels in [0, scale].
Image4 Pattern(float scale, uint32_t seed) {
    // The texels are stored row by row, so texel (x, y) is entry y * 4 + x.
    Image4 image(16);
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t c = 0; c < 4; ++c) {
            // The remainder runs from 0 to 30, so dividing by 30 reaches both 0 and scale. As 31
            // is prime, the 16 texels of one channel all differ, and a program that reads a wrong
            // neighbour shows up. With seed 1, texel 0 has red 29, which at scale 1.5 gives 1.45.
            const uint32_t h = (i * 7 + c * 13 + seed * 29) % 31;
            image[i][c] = scale * static_cast<float>(h) / 30.0f;
        }
    return image;
}

// The texel (x, y) of a w-wide image, the coordinates clamped to the edges.
Texel At(const Image4& image, int w, int h, int x, int y) {
    // Does on the CPU what the clamp addressing set in Draw does on the GPU, so expected values at
    // the border agree with the program's. In a 4 x 4 image, (-2, 1) reads entry 4, the first
    // texel of the second row.
    return image[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
}

// Reads a whole program from the source tree at run time, so an edit to the file takes effect
// without rebuilding the test. A missing or empty file fails the expectation with its name, and
// the test goes on with empty text.
std::string ShaderSource(const std::string& file) {
    std::ifstream in(zorva::test::SourceDir() + "/content/shaders/" + file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << file;
    return text.str();
}

// A run of shader constants beginning at one register. Draw divides the number of floats by 4 to
// get the register count, so a length that is not a multiple of 4 would lose its last values: 32
// floats fill eight registers, 30 only seven.
struct Constant {
    // The first register written; further groups of four values go to the registers after it.
    uint32_t reg;
    std::vector<float> values;  // whole registers
};

// Runs one program at a time over small float images. A test builds its inputs with FloatTexture
// or Ramp, passes them to Draw with the constants, works out the same formula on the CPU from the
// same input values, and hands both images to ExpectTexels. Input textures live until TearDown,
// whereas Draw releases its target and read-back surface itself.
class PostFxProgramTest : public GlFrameTest {
  protected:
    void TearDown() override {
        // The textures must go before the base TearDown, which releases the device and expects its
        // count to reach 0; a texture still alive would fail that check.
        for (ITexture* t : textures)
            t->Release();
        textures.clear();
        GlFrameTest::TearDown();
    }

    // Makes a single-level texture from w * h texels and keeps it in the fixture's list. The
    // caller gets a borrowed pointer and must not release it.
    ITexture* FloatTexture(uint32_t w, uint32_t h, const Image4& texels) {
        ITexture* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, Format::A32B32G32R32F, Pool::Managed, &texture, nullptr),
                  kOk);
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
        // Rows are copied one at a time because the pitch of the locked texture may be larger than
        // w * 16 bytes. A Texel is four floats in red, green, blue, alpha order, the format's own
        // order in memory.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texels[y * w].data(),
                        w * sizeof(Texel));
        texture->UnlockRect(0);
        textures.push_back(texture);
        return texture;
    }

    // A 256 x 1 ramp: B, G, R, A bytes an entry.
    ITexture* Ramp(const std::function<std::array<uint8_t, 4>(uint32_t)>& entry) {
        ITexture* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(256, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr),
                  kOk);
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
        // With a single row the pitch plays no part, so entry i lies at byte 4 * i.
        for (uint32_t i = 0; i < 256; ++i) {
            const std::array<uint8_t, 4> bgra = entry(i);
            std::memcpy(static_cast<uint8_t*>(locked.bits) + 4 * i, bgra.data(), 4);
        }
        texture->UnlockRect(0);
        textures.push_back(texture);
        return texture;
    }

    // Draws the program into a w x h float target with the inputs on samplers 0.. (clamped, `linear` or
    // point filtered) and reads the target back.
    Image4 Draw(const std::string& vs, const std::string& ps, uint32_t w, uint32_t h,
                const std::vector<ITexture*>& inputs, const std::vector<Constant>& vsConstants,
                const std::vector<Constant>& psConstants, bool linear = false) {
        // Each call assembles both programs anew and leaves the shaders in the base fixture's
        // lists, which own them until TearDown. Calling Draw in a loop is therefore fine, and
        // nothing from an earlier call has to be reset by the test.
        EXPECT_EQ(device->SetVertexShader(Vs(ShaderSource(vs))), kOk);
        EXPECT_EQ(device->SetPixelShader(Ps(ShaderSource(ps))), kOk);
        DeclarePositionAnd(DeclUsage::TexCoord);
        // Half a target pixel: the programs move their coordinates onto the pixel centres.
        const float half[4] = {0.5f / static_cast<float>(w), 0.5f / static_cast<float>(h), 0.0f, 1.0f};
        // Register 0 of the vertex program is written before the test's own vertex constants, so a
        // test that passes register 0 replaces the half pixel. The large blur starts its offsets
        // at register 1 for this reason.
        EXPECT_EQ(device->SetVertexShaderConstantF(0, half, 1), kOk);
        for (const Constant& c : vsConstants)
            EXPECT_EQ(device->SetVertexShaderConstantF(c.reg, c.values.data(), c.values.size() / 4), kOk);
        for (const Constant& c : psConstants)
            EXPECT_EQ(device->SetPixelShaderConstantF(c.reg, c.values.data(), c.values.size() / 4), kOk);
        for (uint32_t s = 0; s < inputs.size(); ++s) {
            EXPECT_EQ(device->SetTexture(s, inputs[s]), kOk);
            // One filter serves all inputs of the draw. Point sampling returns stored texels
            // unchanged, which lets the expected values be computed from the input arrays without
            // interpolation.
            const uint32_t filter = linear ? kTexFilterLinear : kTexFilterPoint;
            device->SetSamplerState(s, SamplerState::MinFilter, filter);
            device->SetSamplerState(s, SamplerState::MagFilter, filter);
            // The input textures have one level, so there is nothing to choose between.
            device->SetSamplerState(s, SamplerState::MipFilter, kTexFilterNone);
            device->SetSamplerState(s, SamplerState::AddressU, kTexAddressClamp);
            device->SetSamplerState(s, SamplerState::AddressV, kTexAddressClamp);
        }
        // A float target keeps results above 1 and below 0, as well as fractions an 8-bit target
        // would round, so the comparison sees the program's own output.
        ITexture* target = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, kUsageRenderTarget, Format::A32B32G32R32F, Pool::Default,
                                        &target, nullptr),
                  kOk);
        ISurface* level = nullptr;
        ISurface* back = nullptr;
        EXPECT_EQ(target->GetSurfaceLevel(0, &level), kOk);
        // The current target is remembered so that it can be put back after the draw; the
        // reference obtained here is released at the end.
        EXPECT_EQ(device->GetRenderTarget(0, &back), kOk);
        EXPECT_EQ(device->SetRenderTarget(0, level), kOk);
        // The viewport must match the small target and not the 64-pixel back buffer, or the quad
        // would not cover exactly w x h pixels.
        const Viewport viewport{0, 0, w, h, 0.0f, 1.0f};
        EXPECT_EQ(device->SetViewport(&viewport), kOk);
        // The corners follow Quad's order: top left, top right, bottom left, bottom right. With v
        // = 0 at the top, the first row of an input lines up with the first row of the target.
        const float uv[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
        DrawQuad(Quad(-1, 1, 1, -1, 0.5f, uv));
        // The target is unbound before it is read and released, so the device no longer draws into
        // it.
        EXPECT_EQ(device->SetRenderTarget(0, back), kOk);
        // Clearing the samplers keeps these inputs from staying bound into a later draw that uses
        // fewer, or until TearDown releases them.
        for (uint32_t s = 0; s < inputs.size(); ++s)
            device->SetTexture(s, nullptr);
        // The target lives in the default pool, so its content is first copied to a system-memory
        // surface of the same size and format, which can be locked. ReadSurface does not serve
        // here, as it expects 32-bit pixels and a side of kSize.
        ISurface* copy = nullptr;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(w, h, Format::A32B32G32R32F, Pool::SystemMem, &copy, nullptr),
            kOk);
        EXPECT_EQ(device->GetRenderTargetData(level, copy), kOk);
        Image4 out(w * h);
        LockedRect locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        // Rows are packed tightly in the result, so the surface's pitch is dropped here.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(out[y * w].data(), static_cast<const uint8_t*>(locked.bits) + y * locked.pitch,
                        w * sizeof(Texel));
        copy->UnlockRect();
        // All four references taken in this call are given back, since the base TearDown counts
        // what is left.
        copy->Release();
        back->Release();
        level->Release();
        target->Release();
        return out;
    }

    // Compares each channel of each texel and reports every mismatch instead of stopping at the
    // first. In a 4 x 4 image the reported texel 6 is column 2 of row 1.
    static void ExpectTexels(const Image4& actual, const Image4& expected, const char* what) {
        // Different sizes end the comparison here, before the loop could index past the shorter
        // image.
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (size_t i = 0; i < actual.size(); ++i)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_NEAR(actual[i][c], expected[i][c], kTolerance)
                    << what << ": texel " << i << ", channel " << c;
    }

    // Holds one reference to each input texture made by FloatTexture and Ramp; TearDown drops
    // them.
    std::vector<ITexture*> textures;
};

// The vertex program of most tests, relying on the half pixel Draw puts in register 0. The large
// blur has a vertex program of its own, and the luminance measurement uses quad.vsh, which leaves
// the coordinates where they are.
constexpr char kQuad[] = "postfx_quad.vsh";

// The whole texel, alpha included, is scaled by a factor that rises with its luminance.
TEST_F(PostFxProgramTest, LuminanceFilterKeepsTheBrightPart) {
    // Channels up to 1.5 so that the factor runs from 0 through the ramp to 1.
    const Image4 in = Pattern(1.5f, 1);
    // The factor is (luminance + x) * y, limited to 0 to 1: it is 0 up to a luminance of 0.8, 0.5
    // at 0.9 and 1 from 1.0 on.
    const float x = -0.8f, y = 5.0000005f;
    const Image4 out =
        Draw(kQuad, "postfx_luminance_filter.psh", 4, 4, {FloatTexture(4, 4, in)}, {}, {{0, {x, y, 0, 0}}});
    Image4 expected = in;
    // Counts texels strictly inside the ramp. If every factor were 0 or 1, the slope y would go
    // untested.
    int ramped = 0;
    for (Texel& t : expected) {
        // The factor is taken before the loop below changes the channels it depends on.
        const float k = Saturate((Luminance(t) + x) * y);
        ramped += k > 0.0f && k < 1.0f;
        for (float& v : t)
            v *= k;
    }
    EXPECT_GT(ramped, 0) << "the pattern must cross the ramp";
    ExpectTexels(out, expected, "luminance filter");
}

// Draws one source image at half and at quarter size and compares each result with the plain mean
// of the texels it covers.
TEST_F(PostFxProgramTest, DownSamplesAverageTheirBlocks) {
    const Image4 in = Pattern(1.0f, 2);
    ITexture* source = FloatTexture(4, 4, in);
    // Four taps half a source texel around each target pixel's centre, as the effect lays them out.
    const float t = 0.25f;
    // Here t is one source texel in texture coordinates. The first target pixel has its centre at
    // 0.25, and taps 0.125 to either side land at 0.125 and 0.375, the centres of source texels 0
    // and 1. Two (x, y) offsets share a register.
    const Image4 four =
        Draw(kQuad, "postfx_downsample4.psh", 2, 2, {source}, {},
             {{0, {-0.5f * t, -0.5f * t, -0.5f * t, 0.5f * t, 0.5f * t, -0.5f * t, 0.5f * t, 0.5f * t}}});
    // Each target texel is the mean of its own 2 x 2 block, so target (1, 0) takes source columns
    // 2 and 3 of rows 0 and 1.
    Image4 expected(4);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx)
            for (int c = 0; c < 4; ++c)
                expected[by * 2 + bx][c] =
                    (At(in, 4, 4, 2 * bx, 2 * by)[c] + At(in, 4, 4, 2 * bx + 1, 2 * by)[c] +
                     At(in, 4, 4, 2 * bx, 2 * by + 1)[c] + At(in, 4, 4, 2 * bx + 1, 2 * by + 1)[c]) /
                    4.0f;
    ExpectTexels(four, expected, "four taps");
    std::vector<float> taps;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The offsets per axis are -0.375, -0.125, 0.125 and 0.375. Around the single target
            // pixel's centre at 0.5 they hit 0.125 to 0.875, the four texel centres. The 16 pairs
            // make 32 floats, registers 0 to 7.
            taps.push_back((static_cast<float>(i) - 1.5f) * t);
            taps.push_back((static_cast<float>(j) - 1.5f) * t);
        }
    const Image4 sixteen = Draw(kQuad, "postfx_downsample16.psh", 1, 1, {source}, {}, {{0, taps}});
    // The accumulator must start at zero; the empty braces do that.
    Texel mean{};
    for (const Texel& texel : in)
        for (int c = 0; c < 4; ++c)
            mean[c] += texel[c] / 16.0f;
    ExpectTexels(sixteen, {mean}, "sixteen taps");
}

// Runs the same program twice, with the offsets turned from one axis to the other, so the
// direction comes from the constants alone.
TEST_F(PostFxProgramTest, BlurWeighsFiveTapsAlongItsDirection) {
    const Image4 in = Pattern(1.0f, 3);
    const float s = 0.25f;
    // Taken as outer and inner twice and the centre once, the weights sum to about 1, so a flat
    // area keeps its brightness.
    const float w[3] = {0.0151995998f, 0.218751997f, 0.532096982f};  // outer, inner, centre
    for (bool horizontal : {true, false}) {
        // One of the two steps is zero, which leaves the taps on a single row or column.
        const float dx = horizontal ? s : 0.0f, dy = horizontal ? 0.0f : s;
        // Registers 0 and 1 hold the four outlying offsets from one end to the other, and register
        // 2 the centre's zero offset. The weights follow in register 3.
        const Image4 out = Draw(kQuad, "postfx_blur5.psh", 4, 4, {FloatTexture(4, 4, in)}, {},
                                {{0, {-2 * dx, -2 * dy, -dx, -dy, dx, dy, 2 * dx, 2 * dy, 0, 0, 0, 0}},
                                 {3, {w[0], w[1], w[2], 0}}});
        Image4 expected(16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int ux = horizontal ? 1 : 0, uy = horizontal ? 0 : 1;
                    // At the border the clamped reads repeat the edge texel: for x = 0 both left
                    // taps read column 0, as the sampler does.
                    expected[y * 4 + x][c] =
                        w[2] * At(in, 4, 4, x, y)[c] +
                        w[1] * (At(in, 4, 4, x - ux, y - uy)[c] + At(in, 4, 4, x + ux, y + uy)[c]) +
                        w[0] * (At(in, 4, 4, x - 2 * ux, y - 2 * uy)[c] +
                                At(in, 4, 4, x + 2 * ux, y + 2 * uy)[c]);
                }
        ExpectTexels(out, expected, horizontal ? "horizontal blur" : "vertical blur");
    }
}

// This blur gets its offsets through the vertex program and has no pixel constants. The five taps
// lie along x and weigh the same.
TEST_F(PostFxProgramTest, LargeBlurAveragesTheCentreAndFourOffsets) {
    const Image4 in = Pattern(1.0f, 4);
    const float s = 0.25f;
    // The offsets (-2, -1, 1 and 2 texels along x) fill vertex registers 1 and 2, leaving the half
    // pixel in register 0 alone.
    const Image4 out = Draw("postfx_largeblur5.vsh", "postfx_largeblur5.psh", 4, 4, {FloatTexture(4, 4, in)},
                            {{1, {-2 * s, 0, -s, 0, s, 0, 2 * s, 0}}}, {});
    Image4 expected(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                // The range includes d = 0, the centre texel, which has no offset among the
                // constants.
                for (int d = -2; d <= 2; ++d)
                    sum += At(in, 4, 4, x + d, y)[c];
                expected[y * 4 + x][c] = sum / 5.0f;
            }
    ExpectTexels(out, expected, "large blur");
}

// The samples are summed and not averaged, so with weights totalling 1.4408 a bright area may go
// above 1; the float target keeps it.
TEST_F(PostFxProgramTest, StarBranchSumsItsWeightedSamples) {
    // Each weight is 0.96 times the one before: 0.5, 0.48, 0.4608.
    const Image4 in = Pattern(1.0f, 5);
    // One branch along -y, one texel apart: weights Opacity x BlurFactor^i.
    const float dy = -0.25f, weights[3] = {0.5f, 0.48f, 0.4608f};
    std::vector<float> offsets, w;
    for (int i = 0; i < 3; ++i) {
        // Each sample takes one register for its offset (registers 0 to 2) and one for its weight
        // (3 to 5), the weight repeated over all four channels.
        offsets.insert(offsets.end(), {0.0f, static_cast<float>(i) * dy, 0.0f, 0.0f});
        w.insert(w.end(), 4, weights[i]);
    }
    const Image4 out =
        Draw(kQuad, "postfx_star3.psh", 4, 4, {FloatTexture(4, 4, in)}, {}, {{0, offsets}, {3, w}});
    // The vector's texels start at zero, which the sum below depends on.
    Image4 expected(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 3; ++i)
                    expected[y * 4 + x][c] += weights[i] * At(in, 4, 4, x, y - i)[c];
    ExpectTexels(out, expected, "star branch");
}

// The single-input colour programs: each texel against its own formula.
TEST_F(PostFxProgramTest, ColourProgramsFollowTheirFormulas) {
    const Image4 in = Pattern(1.0f, 6);
    // Pairs a program with the constant for its register 0 and the same formula on the CPU.
    struct Case {
        const char* program;
        std::array<float, 4> constant;
        std::function<Texel(const Texel&, const std::array<float, 4>&)> formula;
    };
    const Case cases[] = {
        {"postfx_colour_filter.psh",
         {0.3f, 0.2f, 0.2f, 0.05f},
         [](const Texel& c, const std::array<float, 4>& k) {
             // The threshold k[3] is taken off first and the result held at 0 before scaling, so
             // dark channels turn black and never negative. A red of 0.5 gives (0.5 - 0.05) * 0.3
             // = 0.135. Alpha passes unchanged.
             return Texel{std::max(c[0] - k[3], 0.0f) * k[0], std::max(c[1] - k[3], 0.0f) * k[1],
                          std::max(c[2] - k[3], 0.0f) * k[2], c[3]};
         }},
        {"postfx_colorize.psh",
         {0.9f, 0.5f, 0.2f, 0.6f},
         [](const Texel& c, const std::array<float, 4>& k) {
             // Each channel moves from its own value towards luminance times tint, by the share
             // k[3]: 0 would leave the colour, 1 would give the pure tint. Alpha is kept.
             const float y = Luminance(c);
             Texel out = c;
             for (int i = 0; i < 3; ++i)
                 out[i] = c[i] + (y * k[i] - c[i]) * k[3];
             return out;
         }},
        {"postfx_inverse.psh",
         {0.7f, 0.0f, 0.0f, 0.0f},
         [](const Texel& c, const std::array<float, 4>& k) {
             // Mixes each channel with its inverse by k[0]: 0.2 becomes 0.2 + 0.6 * 0.7 = 0.62. A
             // factor of 1 would give 1 - c, and 0.5 a flat grey of 0.5.
             Texel out = c;
             for (int i = 0; i < 3; ++i)
                 out[i] = c[i] + (1.0f - 2.0f * c[i]) * k[0];
             return out;
         }},
    };
    for (const Case& test : cases) {
        const Image4 out = Draw(kQuad, test.program, 4, 4, {FloatTexture(4, 4, in)}, {},
                                {{0, {test.constant.begin(), test.constant.end()}}});
        Image4 expected(16);
        for (size_t i = 0; i < 16; ++i)
            expected[i] = test.formula(in[i], test.constant);
        ExpectTexels(out, expected, test.program);
    }
}

// The order of the two curves shows in the result: for entry 255, master then green gives 127,
// while green then master would give 190.
TEST_F(PostFxProgramTest, CurveMapsThroughTheMasterThenTheChannelCurves) {
    // Channels on the ramp's entries: k / 255.
    Image4 in(16);
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            in[i][c] = static_cast<float>((i * 37 + c * 71 + 11) % 256) / 255.0f;
    // The master curve brightens and then levels off: entry 100 becomes 150, and everything from
    // 170 up becomes 255.
    auto master = [](uint32_t i) { return std::min(255u, i * 3 / 2); };
    auto red = [](uint32_t i) { return i; };
    auto green = [](uint32_t i) { return i / 2; };
    auto blue = [](uint32_t i) { return 255 - i; };
    // The three channel curves lie in the colour bytes of the ramp and the master in its alpha,
    // all four in one texture.
    ITexture* ramp = Ramp([&](uint32_t i) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(blue(i)), static_cast<uint8_t>(green(i)),
                                      static_cast<uint8_t>(red(i)), static_cast<uint8_t>(master(i))};
    });
    const Image4 out = Draw(kQuad, "postfx_curve.psh", 4, 4, {FloatTexture(4, 4, in), ramp}, {}, {}, true);
    // Starting from the input leaves alpha as it was, since the loop replaces only the three
    // colours.
    Image4 expected = in;
    for (Texel& t : expected) {
        // Rounding recovers the exact entry number, as the inputs are whole multiples of 1 / 255.
        // An input of 100 goes through the master to 150, and then to 150 in red, 75 in green or
        // 105 in blue.
        const uint32_t k[3] = {static_cast<uint32_t>(std::lround(t[0] * 255)),
                               static_cast<uint32_t>(std::lround(t[1] * 255)),
                               static_cast<uint32_t>(std::lround(t[2] * 255))};
        t[0] = static_cast<float>(red(master(k[0]))) / 255.0f;
        t[1] = static_cast<float>(green(master(k[1]))) / 255.0f;
        t[2] = static_cast<float>(blue(master(k[2]))) / 255.0f;
    }
    ExpectTexels(out, expected, "curve");
}

// Builds the four variants' file names from two switches and runs them all with the same inputs
// and constants, so the variants differ by program alone.
TEST_F(PostFxProgramTest, ToneMappingVariantsMapBloomAndTint) {
    const Image4 colour = Pattern(4.0f, 7), bloom = Pattern(1.0f, 8);
    const float lum = 0.18f;
    const std::array<float, 4> tone = {0.45f, 0.1f, 2.0f, 0.7f}, tint = {0.9f, 0.5f, 0.2f, 0.6f};
    for (bool withBloom : {false, true})
        for (bool withTint : {false, true}) {
            const std::string program = std::string("postfx_tonemap") + (withBloom ? "_bloom" : "") +
                                        (withTint ? "_colorize" : "") + ".psh";
            // The luminance is a 1 x 1 texture, so with clamped coordinates every pixel reads the
            // same value. Colour, luminance and bloom sit on samplers 0, 1 and 2 in each variant.
            const Image4 out = Draw(kQuad, program, 4, 4,
                                    {FloatTexture(4, 4, colour), FloatTexture(1, 1, {Texel{lum, 0, 0, 1}}),
                                     FloatTexture(4, 4, bloom)},
                                    {}, {{0, {tone.begin(), tone.end()}}, {1, {tint.begin(), tint.end()}}});
            Image4 expected = colour;
            for (size_t i = 0; i < 16; ++i) {
                Texel& t = expected[i];
                for (int c = 0; c < 3; ++c) {
                    // Scales the colour by tone[0] over the scene luminance; the added 0.001 keeps
                    // the division finite for a black scene. With these numbers the scale is 0.45
                    // / 0.181, about 2.49.
                    const float s = colour[i][c] * tone[0] / (lum + 0.001f);
                    // The curve compresses bright values and reaches exactly 1 where s equals
                    // tone[2]: for s = 2 it is 2 * 1.5 / 3.
                    t[c] = s * (1.0f + s / (tone[2] * tone[2])) / (1.0f + s);
                    // Bloom is added after the curve, so it is not compressed and can lift a
                    // channel above 1.
                    if (withBloom) t[c] += bloom[i][c] * tone[3];
                }
                if (withTint) {
                    // The tint works on the toned colour with its bloom, and the luminance is
                    // fixed before the loop alters the channels.
                    const float y = Luminance(t);
                    for (int c = 0; c < 3; ++c)
                        t[c] += (y * tint[c] - t[c]) * tint[3];
                }
            }
            ExpectTexels(out, expected, program.c_str());
        }
}

// Both inputs are scaled in all four channels before they are combined, and the result's alpha
// follows the same formula as its colours.
TEST_F(PostFxProgramTest, BlendProgramsCombineTheScaledInputs) {
    const Image4 a = Pattern(1.0f, 9), b = Pattern(1.0f, 10);
    const float px = 0.8f, py = 0.6f;
    struct Case {
        const char* program;
        std::function<float(const Texel&, const Texel&, int)> formula;  // a and b already scaled
    };
    const Case cases[] = {
        {"postfx_blend_add.psh", [](const Texel& s, const Texel& d, int c) { return s[c] + d[c]; }},
        {"postfx_blend_add_alpha.psh",
         [](const Texel& s, const Texel& d, int c) { return s[c] * s[3] + d[c]; }},
        {"postfx_blend_replace.psh", [](const Texel& s, const Texel&, int c) { return s[c]; }},
    };
    for (const Case& test : cases) {
        const Image4 out = Draw(kQuad, test.program, 4, 4, {FloatTexture(4, 4, a), FloatTexture(4, 4, b)}, {},
                                {{0, {px, py, 0, 0}}});
        Image4 expected(16);
        for (size_t i = 0; i < 16; ++i) {
            // Scaling finishes for the whole texel before a formula runs, because the alpha
            // variant reads s[3] while it computes channels 0 to 2. In a single loop those
            // channels would see the unscaled alpha.
            Texel s = a[i], d = b[i];
            for (int c = 0; c < 4; ++c) {
                s[c] *= px;
                d[c] *= py;
            }
            for (int c = 0; c < 4; ++c)
                expected[i][c] = test.formula(s, d, c);
        }
        ExpectTexels(out, expected, test.program);
    }
}

// The luminance measurement: four taps averaged into every channel, then the adapted value moving
// towards the measurement by the adaptation time (at once after a restart).
TEST_F(PostFxProgramTest, LuminanceMeasurementAndAdaptation) {
    const Image4 in = Pattern(2.0f, 11);
    // Without the half-pixel move: a 2 x 2 target's pixels read at 0 and 0.5; the taps land on the
    // centres of their 2 x 2 block.
    const float a = 0.125f, b = 0.375f;
    // The two offsets give 0.125 and 0.375 for the first pixel, 0.625 and 0.875 for the second:
    // the centres of source columns, and likewise rows, 0 to 3.
    const Image4 measured = Draw("quad.vsh", "postfx_luminance_initial.psh", 2, 2, {FloatTexture(4, 4, in)},
                                 {}, {{0, {a, a, b, a, a, b, b, b}}});
    Image4 expected(4);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            float sum = 0.0f;
            // The mean is of the four luminances, and all four channels of the target get the same
            // number.
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    sum += Luminance(At(in, 4, 4, 2 * bx + x, 2 * by + y));
            expected[by * 2 + bx].fill(sum / 4.0f);
        }
    ExpectTexels(measured, expected, "measured luminance");

    const float before = 0.6f, now = 0.2f;
    for (const float time : {0.3f, 0.0f, -1.0f}) {
        // The earlier value is on sampler 0 and the new measurement on sampler 1. At 1 x 1 the
        // missing half-pixel move does not matter, as any clamped coordinate reads the one texel.
        const Image4 adapted = Draw("quad.vsh", "adaptation.psh", 1, 1,
                                    {FloatTexture(1, 1, {Texel{before, before, before, before}}),
                                     FloatTexture(1, 1, {Texel{now, now, now, now}})},
                                    {}, {{0, {time, 0, 0, 0}}});
        // A time of 0 gives a share of 0 and keeps 0.6; 0.3 gives about 0.42, hence about 0.43; a
        // negative time goes straight to 0.2. The condition also keeps the square root away from
        // negative values.
        const float k = time < 0.0f ? 1.0f : 1.0f - std::exp(-std::sqrt(time));
        const float v = before + (now - before) * k;
        ExpectTexels(adapted, {Texel{v, v, v, v}}, "adaptation");
    }
}

// Fog: the colour with alpha = density x the distance ramp (a1 d + b1, clamped) of the view depth in the
// position map's x, taken as a distance whatever its sign.
TEST_F(PostFxProgramTest, FogBlendsItsColourByTheDistanceRamp) {
    // The distances run from 0 to 90 in steps of 6, the odd texels negative. Both signs fall
    // inside the ramp, so a program that ignored the sign rule would give those odd texels no fog.
    Image4 depth(16);
    for (uint32_t i = 0; i < 16; ++i)
        depth[i] = {(i % 2 ? -1.0f : 1.0f) * 6.0f * static_cast<float>(i), 0, 0, 1};
    // Near 20, far 70: a1 = 1 / 50, b1 = -20 / 50; the height ramp (x, y) is not used.
    const float a1 = 1.0f / 50.0f, b1 = -20.0f / 50.0f;
    // The pattern on sampler 0 has no part in the expected values: the output is the fog colour
    // from register 1, and blending it over a scene is left to its alpha.
    const Image4 out =
        Draw(kQuad, "postfx_fog.psh", 4, 4, {FloatTexture(4, 4, Pattern(1, 3)), FloatTexture(4, 4, depth)},
             {}, {{0, {-1, 1, a1, b1}}, {1, {0.25f, 0.5f, 0.75f, 0.4f}}});
    Image4 expected(16);
    int ramped = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        // A distance of 42 gives 0.84 - 0.4 = 0.44, and with the density of 0.4 an alpha of 0.176.
        // Below 20 the alpha is 0, above 70 it stays at 0.4.
        const float k = Saturate(std::fabs(depth[i][0]) * a1 + b1);
        ramped += k > 0.0f && k < 1.0f;
        expected[i] = {0.25f, 0.5f, 0.75f, 0.4f * k};
    }
    EXPECT_GT(ramped, 0);
    ExpectTexels(out, expected, "fog");
}

// The blur amount: (f - d) / (f - near) before the focus, (d - f) / (far - f) after it, clamped.
TEST_F(PostFxProgramTest, DofDepthGivesTheBlurAmountAroundTheFocus) {
    // Depths from 0 to 22.5 reach beyond both the near and the far limit, so the clamped ends are
    // tested as well as the two slopes.
    Image4 depth(16);
    for (uint32_t i = 0; i < 16; ++i)
        depth[i] = {1.5f * static_cast<float>(i), 0, 0, 1};
    const float focus = 10.0f, near = 4.0f, far = 16.0f;
    // The program receives the reciprocals of the two ranges, here 1 / 6 each, where the expected
    // value below divides.
    const Image4 out = Draw(kQuad, "postfx_dof_depth.psh", 4, 4, {FloatTexture(4, 4, depth)}, {},
                            {{0, {focus, 1.0f / (focus - near), 1.0f / (far - focus), 42.0f}}});
    Image4 expected(16);
    for (uint32_t i = 0; i < 16; ++i) {
        const float d = depth[i][0];
        // Both sides are 0 at the focus itself, so it does not matter which one takes that depth.
        // A depth of 7.5 gives 2.5 / 6, about 0.42, and 12 gives 2 / 6, about 0.33.
        const float k =
            d <= focus ? Saturate((focus - d) / (focus - near)) : Saturate((d - focus) / (far - focus));
        expected[i] = {k, k, k, k};
    }
    ExpectTexels(out, expected, "blur amount");
}

// The mix: sharp towards blurred by max(amount, blurred amount) x alpha, opaque.
TEST_F(PostFxProgramTest, DofFinalMixesTheSharpAndBlurredScenes) {
    const Image4 sharp = Pattern(1, 4), blurred = Pattern(1, 5), amount = Pattern(1, 6),
                 amountLow = Pattern(1, 7);
    const float alpha = 0.75f;
    // The order of the samplers matters: the sharp scene, its blur amount, the blurred scene, then
    // the blurred amount.
    const Image4 out = Draw(kQuad, "postfx_dof_final.psh", 4, 4,
                            {FloatTexture(4, 4, sharp), FloatTexture(4, 4, amount),
                             FloatTexture(4, 4, blurred), FloatTexture(4, 4, amountLow)},
                            {}, {{0, {alpha, 0, 0, 0}}});
    Image4 expected(16);
    for (uint32_t i = 0; i < 16; ++i) {
        // Only the first channel of either amount counts. With amounts of at most 1 and an alpha
        // of 0.75, the blurred scene makes up at most three quarters of the mix.
        const float k = Saturate(std::max(amount[i][0], amountLow[i][0]) * alpha);
        for (int c = 0; c < 3; ++c)
            expected[i][c] = sharp[i][c] + (blurred[i][c] - sharp[i][c]) * k;
        expected[i][3] = 1.0f;
    }
    ExpectTexels(out, expected, "depth-of-field mix");
}

// The cheap mix: the blurred low copy with the blur amount around the focus, scaled by the near and far
// factors and times the alpha, as its alpha for the blend over the scene.
TEST_F(PostFxProgramTest, DofCheapGivesTheBlurredCopyWithTheScaledAmountAsItsAlpha) {
    // Odd texels have a negative depth, which has to count as a distance just like the positive
    // ones.
    Image4 depth(16);
    for (uint32_t i = 0; i < 16; ++i)
        depth[i] = {(i % 2 ? -1.0f : 1.0f) * 1.5f * static_cast<float>(i), 0, 0, 1};
    const Image4 low = Pattern(1, 8);
    // The factor 2 makes the amount reach 1 halfway to each limit, 3 units from the focus.
    const float focus = 10.0f, nearScale = 2.0f / (focus - 4.0f), farScale = 2.0f / (16.0f - focus);
    const float alpha = 0.6f;
    // The colour must come from sampler 1. The different pattern on sampler 0 would show up if a
    // program read that one instead.
    const Image4 out =
        Draw(kQuad, "postfx_dof_cheap.psh", 4, 4,
             {FloatTexture(4, 4, Pattern(1, 9)), FloatTexture(4, 4, low), FloatTexture(4, 4, depth)}, {},
             {{0, {focus, nearScale, farScale, alpha}}});
    Image4 expected(16);
    for (uint32_t i = 0; i < 16; ++i) {
        const float d = std::fabs(depth[i][0]);
        // The amount is limited before alpha is applied. A depth of 3 gives 7 / 3, held at 1 and
        // then scaled to 0.6; without the first limit it would end at 1.
        const float k = d <= focus ? Saturate((focus - d) * nearScale) : Saturate((d - focus) * farScale);
        expected[i] = {low[i][0], low[i][1], low[i][2], Saturate(k * alpha)};
    }
    ExpectTexels(out, expected, "cheap depth of field");
}

// Eight point taps stepping from the pixel towards the centre by the spread of the way each, the step at
// most a seventh: the last tap never passes the centre (a spread of 0.5 would reach three times past it).
TEST_F(PostFxProgramTest, RadialBlurAveragesTapsTowardsItsCentre) {
    const Image4 in = Pattern(1, 8);
    // The centre lies well inside a texel (0.6 and 3.4 in texel units), so a tap that ends on it
    // cannot round to a neighbour.
    const float cx = 0.15f, cy = 0.85f, alpha = 0.6f;
    for (const float spread : {0.1f, 0.5f}) {
        const Image4 out =
            Draw(kQuad, "postfx_radial_blur.psh", 4, 4, {FloatTexture(4, 4, in)}, {},
                 {{0, {cx, cy, 0, 0}}, {1, {alpha, 0, 0, 0}}, {2, {spread, 0, 0, 0}}, {3, {0, 0, 0, 0}}});
        // With a spread of 0.1 the eighth tap goes 7 * 0.1 = 70% of the way to the centre. With
        // 0.5 the step is held at 1 / 7, and that tap lands on the centre.
        const float step = std::min(spread, 1.0f / 7.0f);
        Image4 expected(16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const float u = (x + 0.5f) / 4.0f, v = (y + 0.5f) / 4.0f;
                Texel sum = {0, 0, 0, 0};
                for (int i = 0; i < 8; ++i) {
                    // Tap 0 is the pixel itself. For the last column, u = 0.875, and tap 7 at a
                    // step of 0.1 reads at 0.3675, which is column 1.
                    const float tu = u + (cx - u) * step * static_cast<float>(i);
                    const float tv = v + (cy - v) * step * static_cast<float>(i);
                    const Texel t = At(in, 4, 4, static_cast<int>(std::floor(tu * 4)),
                                       static_cast<int>(std::floor(tv * 4)));
                    for (int c = 0; c < 4; ++c)
                        sum[c] += t[c];
                }
                // The colours are the mean of the eight taps, while alpha is the constant from
                // register 1 and not the mean of the taps' alpha.
                expected[y * 4 + x] = {sum[0] / 8, sum[1] / 8, sum[2] / 8, alpha};
            }
        ExpectTexels(out, expected, spread < 0.2f ? "radial blur" : "radial blur, step held at a seventh");
    }
}

// The distortion: the frame read (point sampled) at the pixel's coordinates moved by (r, g) - 0.5 of the main
// map times the main factor, plus the same of the detail map read at uv x scale + translate for each of its
// two layers, times the detail factor; each variant with only its own layers.
TEST_F(PostFxProgramTest, DistortionReadsTheFrameAtCoordinatesMovedByItsMaps) {
    const Image4 frame = Pattern(1, 11), mainMap = Pattern(1, 12), detailMap = Pattern(1, 13);
    // Map values reach 0.5 to either side of the middle, so the main map moves a read by at most
    // 0.25, one texel, and each detail layer by at most half a texel.
    const float mainFactor = 0.5f, detailFactor = 0.25f;
    const float scale[4] = {1.25f, 2.0f, 0.5f, 1.5f}, translate[4] = {0.01f, 0.04f, 0.15f, -0.15f};
    const struct {
        const char* file;
        bool main, detail;
    } kVariants[] = {{"postfx_distortion.psh", true, true},
                     {"postfx_distortion_main.psh", true, false},
                     {"postfx_distortion_detail.psh", false, true}};
    // Whether a point-sampled coordinate lies clear of the texel edges, where the GPU's rounding could take
    // the neighbour.
    auto clear = [](float u) { return std::fabs(u * 4 - std::round(u * 4)) > 0.01f; };
    // The map's (r, g) - 0.5 at (u, v), point sampled with clamped coordinates as the draw sets them.
    auto offsetOf = [&](const Image4& map, float u, float v) {
        // Checks the test's own numbers: a coordinate too near a texel edge could be read
        // differently by the GPU, and the comparison would then fail for reasons of rounding.
        EXPECT_TRUE(clear(u) && clear(v)) << u << ", " << v;
        // Scaled coordinates can leave the map: 0.875 * 1.25 + 0.01 is about 1.10, column 4, which
        // At brings back to column 3 as the clamped sampler does.
        const Texel t =
            At(map, 4, 4, static_cast<int>(std::floor(u * 4)), static_cast<int>(std::floor(v * 4)));
        return std::array<float, 2>{t[0] - 0.5f, t[1] - 0.5f};
    };
    for (const auto& variant : kVariants) {
        // All maps and constants are set for each variant, so a variant that reads a layer it
        // should leave out gives a visibly different result.
        const Image4 out =
            Draw(kQuad, variant.file, 4, 4,
                 {FloatTexture(4, 4, frame), FloatTexture(4, 4, mainMap), FloatTexture(4, 4, detailMap)}, {},
                 {{0, {mainFactor, mainFactor, detailFactor, detailFactor}},
                  {1, {scale[0], scale[1], scale[2], scale[3]}},
                  {2, {translate[0], translate[1], translate[2], translate[3]}}});
        Image4 expected(16);
        // Counts the pixels that read another texel than their own. Without enough of them, a
        // program that copied the frame unmoved could pass.
        int moved = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const float u = (x + 0.5f) / 4.0f, v = (y + 0.5f) / 4.0f;
                float du = 0, dv = 0;
                if (variant.main) {
                    const auto m = offsetOf(mainMap, u, v);
                    du += m[0] * mainFactor, dv += m[1] * mainFactor;
                }
                if (variant.detail)
                    for (int layer = 0; layer < 2; ++layer) {
                        // Layer 0 takes the first two numbers of scale and translate, layer 1 the
                        // last two, as (x, y) pairs within one register.
                        const auto d = offsetOf(detailMap, u * scale[2 * layer] + translate[2 * layer],
                                                v * scale[2 * layer + 1] + translate[2 * layer + 1]);
                        du += d[0] * detailFactor, dv += d[1] * detailFactor;
                    }
                // The final frame coordinate is held to the same distance from texel edges as the
                // map reads.
                EXPECT_TRUE(clear(u + du) && clear(v + dv)) << variant.file << " " << x << " " << y;
                const int sx = static_cast<int>(std::floor((u + du) * 4)),
                          sy = static_cast<int>(std::floor((v + dv) * 4));
                moved += sx != x || sy != y;
                // A move beyond the frame reads its edge texel.
                expected[y * 4 + x] = At(frame, 4, 4, sx, sy);
            }
        EXPECT_GT(moved, 3) << variant.file;
        ExpectTexels(out, expected, variant.file);
    }
}

// The output blend over the scene by the result's alpha: a a.w + b (1 - a.w), each side scaled first.
TEST_F(PostFxProgramTest, AlphaBlendOutputMixesByTheResultsAlpha) {
    const Image4 a = Pattern(1, 9), b = Pattern(1, 10);
    const float sa = 0.8f, sb = 0.5f;
    const Image4 out = Draw(kQuad, "postfx_blend_alpha.psh", 4, 4,
                            {FloatTexture(4, 4, a), FloatTexture(4, 4, b)}, {}, {{0, {sa, sb, 0, 0}}});
    Image4 expected(16);
    for (uint32_t i = 0; i < 16; ++i) {
        // The weight is the alpha after its scaling, so it is at most 0.8 and the second input
        // always contributes. An alpha of 0.5 gives a weight of 0.4, leaving 0.6 for the other
        // side.
        const float w = a[i][3] * sa;
        // The alpha channel is blended by the same rule as the colours.
        for (int c = 0; c < 4; ++c)
            expected[i][c] = a[i][c] * sa * w + b[i][c] * sb * (1.0f - w);
    }
    ExpectTexels(out, expected, "alpha blend");
}

}  // namespace
}  // namespace gltest
