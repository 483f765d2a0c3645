#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/core/textures/texture.h"
#include "game/objects/motions/curve.h"
#include "game/postfx/setups/fx_curves_ramp.h"
#include "game/postfx/setups/fx_params.h"
#include "tests/engine/render/postfx/postfx_fixture.h"

namespace {

uint8_t ByteOf(uint32_t entry, int k) {
    return static_cast<uint8_t>(entry >> (8 * k));
}

TEST(FxCurvesRamp, WithoutCurvesEveryChannelIsTruncIOver256Of255) {
    CFxCurvesParams record;
    record.BuildCurvesRamp();
    EXPECT_TRUE(record.rampBuilt);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t expected = i * 255 / 256;
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(ByteOf(record.builtRamp[i], k), expected) << i << " " << k;
    }
    EXPECT_EQ(ByteOf(record.builtRamp[255], 0), 254u);
    EXPECT_EQ(ByteOf(record.builtRamp[1], 0), 0u);
}

// A curve of one key: y everywhere.
struct FlatCurve {
    explicit FlatCurve(float y) : point{0.0f, y} {
        curve.curve.keys = {1, 1, &point};
        curve.curve.tangentsIn = {1, 1, &tangent};
        curve.curve.tangentsOut = {1, 1, &tangent};
    }
    CurvePoint point;
    CurvePoint tangent{0.0f, 0.0f};
    CCurve curve;
};

TEST(FxCurvesRamp, EachCurveFillsItsOwnByteAndValuesAboveOneAreHeldAt255) {
    FlatCurve over(1.2f), half(0.5f), under(-0.3f);
    CFxCurvesParams record;
    record.curves[0] = &over.curve;   // RGB: byte 3, 306 held at 255 (not wrapped to 50)
    record.curves[1] = &half.curve;   // Red: byte 2
    record.curves[3] = &under.curve;  // Blue: byte 0, held at 0
    record.BuildCurvesRamp();
    for (uint32_t i : {0u, 1u, 128u, 255u}) {
        EXPECT_EQ(ByteOf(record.builtRamp[i], 3), 255u) << i;
        EXPECT_EQ(ByteOf(record.builtRamp[i], 2), 127u) << i;
        EXPECT_EQ(ByteOf(record.builtRamp[i], 1), i * 255 / 256) << i << " green has no curve";
        EXPECT_EQ(ByteOf(record.builtRamp[i], 0), 0u) << i;
    }
}

// A blend record whose built ramp is all zero.
CFxCurvesParams ZeroRamp() {
    CFxCurvesParams zero;
    zero.builtRamp.fill(0);
    return zero;
}

TEST(FxCurvesBlend, HalfWayFromTheIdentityToAZeroRampHalvesEachEntry) {
    const CFxCurvesParams zero = ZeroRamp();
    CFxCurvesParams scratch;
    scratch.Blend(nullptr, &zero, 0.5f, false);
    EXPECT_EQ(scratch.ownAllocated, 1u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ByteOf(scratch.ownRamp[127], k), 63u) << k;
    EXPECT_EQ(scratch.ownRamp[200], 100u * 0x01010101u);
    // And back: from the zero ramp to no record at a quarter gives a quarter of the identity.
    scratch.Blend(&zero, nullptr, 0.25f, false);
    EXPECT_EQ(scratch.ownRamp[200], 50u * 0x01010101u);
}

TEST(FxCurvesBlend, ANegativeFactorCopiesToSRampAndTheFlagsStay) {
    CFxCurvesParams to;
    for (uint32_t i = 0; i < 256; ++i)
        to.builtRamp[i] = 0x01020304u * (i % 7);
    to.flags = 1;
    to.curveIds[2] = 0x1234;
    CFxCurvesParams scratch;
    scratch.flags = 0x40;
    scratch.Blend(nullptr, &to, -1.0f, false);
    EXPECT_EQ(scratch.ownRamp, to.builtRamp);
    EXPECT_EQ(scratch.flags, 0x40u);
    EXPECT_EQ(scratch.curveIds[2], 0x1234u);
}

TEST(FxCurvesBlend, ASnapshotBlendsFromTheOwnRampOfFrom) {
    CFxCurvesParams from = ZeroRamp();  // built ramp zero, own ramp full
    from.ownRamp.fill(0xC8C8C8C8u);     // 200
    CFxCurvesParams to = ZeroRamp();
    CFxCurvesParams scratch;
    scratch.Blend(&from, &to, 0.5f, true);
    EXPECT_EQ(scratch.ownRamp[3], 0x64646464u);  // 100
    scratch.Blend(&from, &to, 0.5f, false);
    EXPECT_EQ(scratch.ownRamp[3], 0u);
}

TEST(FxCurvesBlend, TheRecordsCopyTheirRampsButNotTheirTexture) {
    CFxCurvesParams a;
    a.ownRamp.fill(7);
    a.ownAllocated = 1;
    const FlatCurve red(0.5f);
    a.curveIds[1] = 0x4355525600000005ull;
    a.curves[1] = &red.curve;
    CFxCurvesParams b;
    b.CopyFrom(a);
    EXPECT_EQ(b.ownRamp[10], 7u);
    EXPECT_EQ(b.ownAllocated, 1u);
    EXPECT_EQ(b.curveIds[1], 0x4355525600000005ull);
    EXPECT_EQ(b.curves[1], &red.curve) << "the resolved curves come along";
    EXPECT_NE(a.PublishOwnRamp(), b.PublishOwnRamp());
}

// The ramp texture on the recording device, with the texture creations refused and then granted again.
class FxCurvesRampTextureTest : public postfxtest::PostFxTest {
  protected:
    void RefuseTextures(bool refuse) {
        compat::gfx::AsRecording(raw)->FailCalls(
            compat::gfx::CallId::CreateTexture,
            refuse ? compat::gfx::kErrOutOfVideoMemory : compat::gfx::kOk);
    }
    size_t Reports() const {
        const std::string log = RenderLog();
        const std::string text =
            "the colour curves' ramp texture of 256 entries could not be made: the curves pass is skipped "
            "and "
            "the picture keeps its colours";
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
};

// A ramp that cannot be made gives the pass no texture (so it is skipped and the picture keeps its colours,
// as the identity would), is reported once however many binds try again, and the first bind that can
// make it uploads the entries published meanwhile.
TEST_F(FxCurvesRampTextureTest, ATextureThatCannotBeMadeIsReportedOnceAndMadeByTheFirstBindThatCan) {
    CFxCurvesParams record;
    record.BuildCurvesRamp();
    CFxCurvesParams own;
    own.Blend(nullptr, &record, -1.0f, false);
    RefuseTextures(true);
    CCurvesRampTexture* ramp = own.PublishOwnRamp();
    EXPECT_EQ(ramp->GetTexture(), nullptr);
    EXPECT_EQ(ramp->GetTexture(), nullptr);
    EXPECT_EQ(Reports(), 1u) << RenderLog();
    RefuseTextures(false);
    oxGfxPCTexture* texture = ramp->GetTexture();
    ASSERT_NE(texture, nullptr);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(texture->LockSurface(0, &bits, &pitch), 0u);
    const auto* entries = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(entries[128], 0x7F7F7F7Fu);  // trunc(128 x 255 / 256) = 127 in every channel
    EXPECT_EQ(entries[255], 0xFEFEFEFEu);
    texture->UnlockSurface(0);
    EXPECT_EQ(ramp->GetTexture(), texture) << "nothing new published: no upload";
    EXPECT_EQ(Reports(), 1u) << RenderLog();
}

struct Line {
    float x0, y0, x1, y1;
    uint32_t colour;
};
std::vector<Line> s_lines;
void KeepLine(float x0, float y0, float x1, float y1, uint32_t colour) {
    s_lines.push_back({x0, y0, x1, y1, colour});
}

TEST(FxCurvesDebug, AFrameAndFourPolylinesOf63Segments) {
    auto* saved = g_FxDebugLine2D;
    g_FxDebugLine2D = &KeepLine;
    s_lines.clear();
    CFxCurvesParams scratch;
    scratch.DrawDebugText(10, 20);
    EXPECT_EQ(s_lines.size(), 4u) << "nothing blended yet: the frame alone";
    s_lines.clear();
    const CFxCurvesParams zero = ZeroRamp();
    scratch.Blend(&zero, nullptr, -1.0f, false);  // all zero
    scratch.DrawDebugText(10, 20);
    g_FxDebugLine2D = saved;
    ASSERT_EQ(s_lines.size(), 4u + 4u * 63u);
    const Line frame[4] = {{0.1f, 0.9f, 0.1f, 0.4f, 0},
                           {0.1f, 0.9f, 0.4f, 0.9f, 0},
                           {0.1f, 0.4f, 0.4f, 0.4f, 0},
                           {0.4f, 0.9f, 0.4f, 0.4f, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s_lines[i].x0, frame[i].x0) << i;
        EXPECT_FLOAT_EQ(s_lines[i].y0, frame[i].y0) << i;
        EXPECT_FLOAT_EQ(s_lines[i].x1, frame[i].x1) << i;
        EXPECT_FLOAT_EQ(s_lines[i].y1, frame[i].y1) << i;
        EXPECT_EQ(s_lines[i].colour, 0xFFFFFFFFu) << i;
    }
    // Value 0 lies on the top edge at 0.9; the polylines run from x 0.1 to 0.4, red, green, blue, white.
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int c = 0; c < 4; ++c) {
        const Line& first = s_lines[4 + 63 * c];
        const Line& last = s_lines[4 + 63 * c + 62];
        EXPECT_FLOAT_EQ(first.x0, 0.1f) << c;
        EXPECT_NEAR(last.x1, 0.4f, 1e-6f) << c;
        EXPECT_FLOAT_EQ(first.y0, 0.9f) << c;
        EXPECT_FLOAT_EQ(last.y1, 0.9f) << c;
        EXPECT_EQ(first.colour, colours[c]) << c;
    }
}

// Each polyline follows its own byte: a ramp with one channel at 255 and the others at 0 draws that
// channel's polyline on the bottom edge (0.9 - 0.5 = 0.4) and the others on the top edge.
TEST(FxCurvesDebug, EachChannelsPolylineFollowsItsOwnByte) {
    // Red, green, blue, white, each with its byte of the B, G, R, A entry.
    const uint32_t kFull[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    for (int channel = 0; channel < 4; ++channel) {
        auto* saved = g_FxDebugLine2D;
        g_FxDebugLine2D = &KeepLine;
        s_lines.clear();
        CFxCurvesParams full;
        full.builtRamp.fill(kFull[channel]);
        CFxCurvesParams scratch;
        scratch.Blend(nullptr, &full, -1.0f, false);
        scratch.DrawDebugText(0, 0);
        g_FxDebugLine2D = saved;
        ASSERT_EQ(s_lines.size(), 4u + 4u * 63u) << channel;
        for (int c = 0; c < 4; ++c) {
            const Line& segment = s_lines[4 + 63 * static_cast<size_t>(c) + 10];
            EXPECT_NEAR(segment.y0, c == channel ? 0.4f : 0.9f, 1e-6f)
                << "channel " << channel << ", line " << c;
        }
    }
}

}  // namespace
