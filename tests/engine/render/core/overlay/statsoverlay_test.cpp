// The frame statistics overlay: the device's sample history and its graphs drawn as 2-D lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/overlay/perfdisplay.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "tests/engine/render/core/resources/resource_fixture.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

// Mirrors the overlay's vertex, 12 bytes without padding. Logged vertices are copied into it byte
// by byte, so its layout must follow the overlay's.
struct SoVertex {
    float x, y;
    uint32_t colour;
};

// Packs alpha into the top byte, then red, green and blue: (128, 255, 128, 224) becomes
// 0xE080FF80.
constexpr uint32_t SoColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A 640 x 480 screen without the panel's widening: the panel's geometry.
constexpr float kSoW = 640.0f, kSoH = 480.0f;
// The bottom edge lies at y = 456. The graph is 120 pixels high for 30 units, so a unit is 4
// pixels and the top is at 336.
constexpr float kSoYb = kSoH * 0.95f, kSoUnit = kSoH * 0.25f / 30.0f;
// The panel runs from x = 355.2 to 624, a width of 268.8.
constexpr float kSoX1 = kSoW * 0.975f, kSoX0 = kSoX1 - kSoW * 0.42f;

class StatsOverlayTest : public restest::ResourceTest {
  protected:
    StatsOverlayTest() {
        wrapper.WrapDevice(device);
        // The expected positions in these tests are worked out for this viewport.
        wrapper.ApplyViewport({0, 0, 640, 480, 0.0f, 1.0f});
    }
    ~StatsOverlayTest() override {
        wrapper.ReleaseStatsOverlay();
        g_GfxShaderManager->ReleaseCache();
        wrapper.ReleaseWrappedDevice();
    }

    // A separate step, so that a test can also draw while the shader is missing.
    void LoadOverlayShader() {
        const std::string folder = dir / "ShaderCache";
        shadertest::BuildCache(
            R"({"files": [{"key": "5A4F525641303031", "time": 0, "shaders": [)" +
                shadertest::Shader(R"("name": "VEXO_2DLine", "kind": 0)") +
                R"(]}], "offline": {"shaders": [)" +
                shadertest::Shader(R"("name": "InvalidShader", "kind": 0)") +
                R"(], "kinds": [{"name": "VEXO_2DLine", "kinds": 1}, {"name": "InvalidShader", "kinds": 1}]}})",
            folder);
        ASSERT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
    }
    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(device)->Log(); }
    // The overlay's draws: primitive type and vertices of each.
    struct Draw {
        uint32_t type;
        std::vector<SoVertex> vertices;
    };
    std::vector<Draw> Draws() {
        std::vector<Draw> out;
        for (const Call& call : Log().Calls()) {
            // The overlay passes its vertices inside the draw call, so they can be read from the
            // log: argument 0 is the type, 2 the vertex bytes and 3 the stride.
            if (call.id() != CallId::DrawPrimitiveUP) continue;
            EXPECT_EQ(call.U32At(3), 12u);
            const auto bytes = call.BytesAt(2);
            // The count follows from the byte length: a curve of 8 samples is 96 bytes.
            std::vector<SoVertex> vertices(bytes.size() / sizeof(SoVertex));
            std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(SoVertex));
            out.push_back({call.U32At(0), std::move(vertices)});
        }
        return out;
    }
    // Draws the overlay once with the flags and returns its draws.
    std::vector<Draw> DrawWith(uint32_t flags) {
        wrapper.overlayFlags = flags;
        // Earlier calls are dropped, so the result holds this overlay alone.
        Log().Clear();
        wrapper.DrawStatsOverlay();
        return Draws();
    }

    oxGfxPCDevice wrapper;
};

TEST_F(StatsOverlayTest, FrameRatesAreDrawnAtTheirHeightInTheColourOfTheirRange) {
    LoadOverlayShader();
    // The size is an exponent: 3 stands for 2 to the power of 3.
    wrapper.SetHistorySize(3);  // 8 samples
    ASSERT_EQ(wrapper.HistoryLength(), 8u);
    struct Case {
        float rate, units;
        uint32_t colour;
    };
    // Height is half the rate, held at 30 units: 50 gives 25, and 65 gives 30 instead of 32.5. Red
    // lies below 55, green from 55 to 65 inclusive and light green above, so the rows sit close to
    // both limits.
    const Case cases[] = {
        {75.0f, 30.0f, SoColour(128, 255, 128, 224)}, {50.0f, 25.0f, SoColour(255, 0, 0, 224)},
        {55.0f, 27.5f, SoColour(0, 196, 0, 224)},     {65.0f, 30.0f, SoColour(0, 196, 0, 224)},
        {54.9f, 27.45f, SoColour(255, 0, 0, 224)},    {65.1f, 30.0f, SoColour(128, 255, 128, 224)},
        {0.0f, 0.0f, SoColour(255, 0, 0, 224)},       {60.0f, 30.0f, SoColour(0, 196, 0, 224)},
    };
    // The write index is 3, so sample k (oldest first) is slot (3 + k) mod 8.
    wrapper.frameSlot = 3;
    for (uint32_t k = 0; k < 8; ++k)
        wrapper.framesPerSecond[(3 + k) % 8] = cases[k].rate;
    const std::vector<Draw> draws = DrawWith(1);
    // Axes, grid, four curves, marker lines.
    ASSERT_EQ(draws.size(), 7u);
    const Draw& curve = draws[2];
    EXPECT_EQ(curve.type, 3u);  // device line strip
    ASSERT_EQ(curve.vertices.size(), 8u);
    // 33.6 pixels a sample. The last of the eight starts one step before the right edge.
    const float step = kSoW * 0.42f / 8.0f;
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(cases[k].rate);
        EXPECT_FLOAT_EQ(curve.vertices[k].x, kSoX0 + static_cast<float>(k) * step);
        // A rate of 50 lands at 456 - 25 x 4 = 356. The tolerance allows for rounding in the
        // overlay's own sums.
        EXPECT_NEAR(curve.vertices[k].y, kSoYb - cases[k].units * kSoUnit, 1e-3);
        EXPECT_EQ(curve.vertices[k].colour, cases[k].colour);
    }
}

TEST_F(StatsOverlayTest, TheConstantRingIsAFlatLineAndAFrameSampleFillsIt) {
    LoadOverlayShader();
    wrapper.SetHistorySize(2);
    for (int i = 0; i < 4; ++i)
        wrapper.RecordFrameSample();
    EXPECT_EQ(wrapper.frameSlot, 0u);  // four samples in a history of four
    const std::vector<Draw> draws = DrawWith(3);
    ASSERT_EQ(draws.size(), 7u);
    // The second curve, after axes, grid and frame rate. Its value of 2 units puts all points at
    // 456 - 8 = 448.
    for (const SoVertex& v : draws[3].vertices) {
        EXPECT_NEAR(v.y, kSoYb - 2.0f * kSoUnit, 1e-3);
        EXPECT_EQ(v.colour, SoColour(128, 128, 255, 196));
    }
    // Axes from the top of the panel down to its bottom and right; the grid's five levels, level 10
    // brighter.
    ASSERT_EQ(draws[0].vertices.size(), 3u);
    EXPECT_FLOAT_EQ(draws[0].vertices[0].x, kSoX0);
    EXPECT_FLOAT_EQ(draws[0].vertices[2].x, kSoX1 + 2.0f);
    EXPECT_EQ(draws[0].vertices[0].colour, SoColour(255, 255, 0, 196));
    // Two vertices a level, so 8 and 9 belong to the fifth level, at 456 - 40 = 416.
    ASSERT_EQ(draws[1].vertices.size(), 10u);
    EXPECT_EQ(draws[1].vertices[0].colour, SoColour(196, 196, 0, 48));
    EXPECT_EQ(draws[1].vertices[8].colour, SoColour(224, 224, 0, 96));
    EXPECT_NEAR(draws[1].vertices[8].y, kSoYb - 10.0f * kSoUnit, 1e-3);
}

TEST_F(StatsOverlayTest, TheFlagsChooseWhatIsDrawn) {
    LoadOverlayShader();
    struct Case {
        uint32_t flags;
        size_t draws;
        float panelLeft;  // of the axes
    };
    // Seven draws make up the plain panel; flags 4 and 16 add one each, while 8 adds none and
    // moves the left edge from 355.2 to 16.
    const Case cases[] = {
        {0, 0, 0.0f},
        {4, 0, 0.0f},  // the background alone shows nothing
        {1, 7, kSoX0},
        {2, 7, kSoX0},
        {1 | 4, 8, kSoX0},                 // the background first
        {1 | 8, 7, kSoX1 - kSoW * 0.95f},  // full width
        {16, 8, kSoX0},                    // the screen rectangle before the axes
        {1 | 4 | 8 | 16, 9, kSoX1 - kSoW * 0.95f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::vector<Draw> draws = DrawWith(c.flags);
        ASSERT_EQ(draws.size(), c.draws);
        if (c.draws == 0) {
            // Not merely no draw: the device must not be called at all, not even to set a state.
            EXPECT_TRUE(Log().Calls().empty());
            continue;
        }
        // The background and the screen rectangle are drawn ahead of the axes, so the index of the
        // axes is the number of those two that are on.
        const size_t axes = (c.flags & 4 ? 1 : 0) + (c.flags & 16 ? 1 : 0);
        EXPECT_FLOAT_EQ(draws[axes].vertices[0].x, c.panelLeft);
        if (c.flags & 4) {
            EXPECT_EQ(draws[0].type, 5u);  // device triangle strip
            EXPECT_EQ(draws[0].vertices[0].colour, SoColour(220, 220, 220, 32));
            // The background reaches 4 pixels beyond the panel on the left.
            EXPECT_FLOAT_EQ(draws[0].vertices[0].x, c.panelLeft - 4.0f);
        }
        if (c.flags & 16) {
            const Draw& rectangle = draws[axes - 1];
            ASSERT_EQ(rectangle.vertices.size(), 5u);
            // Vertex 2 is the corner at 608 by 456, 95 percent of the screen in both directions.
            EXPECT_FLOAT_EQ(rectangle.vertices[2].x, 0.95f * kSoW);
            EXPECT_FLOAT_EQ(rectangle.vertices[2].y, 0.95f * kSoH);
        }
        // Blending is on for the overlay and off again after it.
        EXPECT_EQ(wrapper.Cache()->CachedRenderState(compat::gfx::RenderState::AlphaBlendEnable), 0u);
    }
}

TEST_F(StatsOverlayTest, WithoutItsShaderTheOverlayDrawsNothing) {
    wrapper.overlayFlags = 1;
    Log().Clear();
    wrapper.DrawStatsOverlay();
    EXPECT_EQ(Log().Count(CallId::DrawPrimitiveUP), 0u);
    EXPECT_FALSE(wrapper.OverlayReady());
    // Once the cache holds it, the next frame draws.
    LoadOverlayShader();
    wrapper.DrawStatsOverlay();
    EXPECT_TRUE(wrapper.OverlayReady());
    // The log was not cleared in between, but the first attempt made no draw, so all seven belong
    // to the second.
    EXPECT_EQ(Log().Count(CallId::DrawPrimitiveUP), 7u);
}

TEST_F(StatsOverlayTest, MarkersDrawBandsAndLines) {
    LoadOverlayShader();
    wrapper.SetHistorySize(3);
    // With the write index at 0, sample k is slot k, so the arrays below can be read from left to
    // right.
    wrapper.frameSlot = 0;
    // A run of equal values other than 0 makes one band: slots 1 to 2, slot 3, and slots 5 to 7.
    // The last run reaches the end of the history and still has to be closed.
    const uint8_t runs[8] = {0, 1, 1, 2, 0, 7, 7, 7};
    std::memcpy(wrapper.markers, runs, 8);
    wrapper.slotFlags[2] = 1;
    const std::vector<Draw> draws = DrawWith(1);
    ASSERT_EQ(draws.size(), 10u);  // three bands before the axes
    const float step = kSoW * 0.42f / 8.0f;
    struct Band {
        uint32_t first, end, colour;
    };
    // The end is exclusive: the first band spans x = 388.8 to 456. The marker's value picks the
    // colour, red for 1, green for 2 and black for 7.
    const Band bands[] = {
        {1, 3, SoColour(220, 0, 0, 24)}, {3, 4, SoColour(0, 220, 0, 24)}, {5, 8, SoColour(0, 0, 0, 24)}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(draws[i].vertices.size(), 4u);
        EXPECT_FLOAT_EQ(draws[i].vertices[0].x, kSoX0 + static_cast<float>(bands[i].first) * step);
        EXPECT_FLOAT_EQ(draws[i].vertices[3].x, kSoX0 + static_cast<float>(bands[i].end) * step);
        EXPECT_NEAR(draws[i].vertices[3].y, kSoYb - 7.5f * kSoUnit, 1e-3);
        EXPECT_EQ(draws[i].vertices[0].colour, bands[i].colour);
    }
    const Draw& lines = draws.back();
    // Two vertices for each of the 8 samples, flagged or not. The flag on slot 2 therefore shows
    // in vertices 4 and 5, at x = 422.4 up to the top of the graph.
    ASSERT_EQ(lines.vertices.size(), 16u);
    EXPECT_FLOAT_EQ(lines.vertices[4].x, kSoX0 + 2.0f * step);
    EXPECT_NEAR(lines.vertices[5].y, kSoYb - 30.0f * kSoUnit, 1e-3);
    EXPECT_EQ(lines.vertices[4].colour, SoColour(0, 0, 255, 255));
    EXPECT_EQ(lines.vertices[0].x, 0.0f);  // zero-length lines elsewhere
    EXPECT_EQ(lines.vertices[0].colour, 0u);
}

TEST_F(StatsOverlayTest, TheHistorySizeRestartsTheHistoryOnlyWhenItChanges) {
    wrapper.SetHistorySize(4);
    for (int i = 0; i < 5; ++i)
        wrapper.RecordFrameSample();
    // Planted by hand, so that both the keeping and the clearing below have something to show.
    wrapper.markers[1] = 9;
    wrapper.deferredCounts[1] = 12;
    ASSERT_EQ(wrapper.frameSlot, 5u);
    // The same size keeps everything.
    wrapper.SetHistorySize(4);
    EXPECT_EQ(wrapper.frameSlot, 5u);
    EXPECT_EQ(wrapper.frameStartValues[4], 4.0f);
    EXPECT_EQ(wrapper.markers[1], 9u);
    // Another size clears the new history and starts over.
    wrapper.SetHistorySize(3);
    EXPECT_EQ(wrapper.frameSlot, 0u);
    // Eight is the length of the new history, so the loop covers all of it.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(wrapper.frameStartValues[i], 0.0f);
        EXPECT_EQ(wrapper.markers[i], 0u);
        EXPECT_EQ(wrapper.deferredCounts[i], 0u);
    }
    // A history of one sample keeps the write index at 0; sizes past 1024 samples are held at 1024.
    wrapper.SetHistorySize(0);
    // One sample is 2 to the power of 0, and the index wraps back to 0 after each recording.
    for (int i = 0; i < 3; ++i) {
        wrapper.RecordFrameSample();
        EXPECT_EQ(wrapper.frameSlot, 0u);
    }
    wrapper.SetHistorySize(25);
    EXPECT_EQ(wrapper.HistoryLength(), 1024u);
}

TEST_F(StatsOverlayTest, TheGameSideReachesTheDeviceAtTheEndOfTheFrame) {
    oxGfxPerfDisplay display;
    display.SetFlags(3 + 8);
    display.SetGraphResolution(42);
    // The resolution is the history's exponent and is held between 0 and 10, which matches the
    // device's limit of 1024 samples.
    EXPECT_EQ(display.GraphResolution(), 10u);
    display.SetGraphResolution(-3);
    EXPECT_EQ(display.GraphResolution(), 0u);
    display.SetGraphResolution(5);
    // Hands both settings to the device in one go: the flags as they are, and the resolution 5 as
    // a history of 32 samples.
    display.Apply(wrapper);
    EXPECT_EQ(wrapper.overlayFlags, 11u);
    EXPECT_EQ(wrapper.HistoryLength(), 32u);
}

}  // namespace
