// The movie drawing bridge over debug display lists (read back from a recording display-list manager):
// textured vertices with half-float coordinates and colours kept as blue, green, red, alpha; each
// primitive a step nearer; quads written as two triangles; the secondary list; a full vertex array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/flash/format/movie_format.h"
#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/textures/texture.h"
#include "game/core/debug/debug_draw_service.h"
#include "game/core/debug/display_list_recorder.h"
#include "game/ui/movie_draw.h"
#include "tools/content/movie/vmf_writer.h"

namespace {

class MovieDrawBridge : public ::testing::Test {
  protected:
    CRecordingDisplayListManager lists{4096, 1024, 64};
    uint32_t flags = CDebugDisplayList::kFlagEditable;
    CMovieDrawBridge bridge{lists, &flags};
};

TEST_F(MovieDrawBridge, WritesTexturedVerticesNearerAtEachPrimitive) {
    bridge.BeginMovieDraw();
    const uint8_t rgba[4] = {0x11, 0x22, 0x33, 0x44};
    for (int i = 0; i < 2; ++i) {
        bridge.BeginPrimitive(3);
        bridge.SetColor(rgba);
        bridge.AddVertex({0.5f, 0.25f, 0.75f, 1.0f});
        bridge.AddVertex({1.0f, 0.0f, 0.0f, 0.5f});
        bridge.AddVertex({0.0f, 1.0f, 0.25f, 0.0f});
        bridge.Flush();
    }
    ASSERT_EQ(lists.Primitives().size(), 2u);
    EXPECT_EQ(bridge.PrimitiveCounter(), 2u);
    for (int i = 0; i < 2; ++i) {
        const GenericPrimitiveDesc& p = lists.Primitives()[size_t(i)];
        EXPECT_EQ(p.type, 3u);
        EXPECT_EQ(p.vertexStride, 20u);
        EXPECT_EQ(p.vertexFormat, 0u);
        const std::vector<TexturedVertex> v = lists.TexturedVertices(p);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_FLOAT_EQ(v[0].x, 0.5f);
        EXPECT_FLOAT_EQ(v[0].y, 0.25f);
        EXPECT_NEAR(v[0].z, -0.001f * float(i + 1), 1e-6f);
        EXPECT_FLOAT_EQ(HalfToFloat(v[0].u), 0.75f);
        EXPECT_FLOAT_EQ(HalfToFloat(v[0].v), 1.0f);
        EXPECT_EQ(v[0].colour, 0x44112233u);  // bytes 33 22 11 44: blue, green, red, alpha
    }
}

TEST_F(MovieDrawBridge, QuadsBecomeTwoTrianglesAndRectanglesAStrip) {
    bridge.BeginMovieDraw();
    bridge.BeginPrimitive(6);
    const float xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        bridge.AddVertex({xs[i], ys[i], 0, 0});
    bridge.Flush();
    const float rect[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    bridge.DrawRect(0xFF0000FFu, rect);
    ASSERT_EQ(lists.Primitives().size(), 2u);
    const std::vector<TexturedVertex> quad = lists.TexturedVertices(lists.Primitives()[0]);
    EXPECT_EQ(lists.Primitives()[0].type, 3u);
    ASSERT_EQ(quad.size(), 6u);
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(quad[size_t(i)].x, xs[order[i]]) << i;
        EXPECT_FLOAT_EQ(quad[size_t(i)].y, ys[order[i]]) << i;
    }
    const std::vector<TexturedVertex> r = lists.TexturedVertices(lists.Primitives()[1]);
    EXPECT_EQ(lists.Primitives()[1].type, 4u);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_FLOAT_EQ(r[3].x, 0.4f);
    EXPECT_FLOAT_EQ(r[3].y, 0.6f);
    EXPECT_EQ(r[0].colour, 0xFFFF0000u);  // stored red 255, alpha 255
}

TEST_F(MovieDrawBridge, SecondaryListAndTexturesChooseTheMaterial) {
    bridge.BeginMovieDraw();
    bridge.UseSecondaryList(true);
    bridge.SetTexture(77);
    bridge.BeginPrimitive(4);
    bridge.AddVertex({0, 0, 0, 0});
    bridge.Flush();
    bridge.UseSecondaryList(false);
    EXPECT_EQ(bridge.Secondary().PrimitiveCount(), 1u);
    EXPECT_EQ(bridge.Primary().PrimitiveCount(), 0u);
    EXPECT_EQ(lists.Primitives()[0].texture, 77u);
    EXPECT_EQ(bridge.CurrentTexture(), 0u);  // the primary list was reset
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    std::memcpy(b.data() + b.size() - 4, &v, 4);
}

// A movie showing one shape: a solid red triangle (style 1) over the stage's top left quarter.
std::vector<uint8_t> SolidTriangleMovie() {
    std::vector<uint8_t> body;  // body[i] lies at record offset 8 + i
    Put32(body, 1);             // character id
    for (float v : {0.0f, 6400.0f, 0.0f, 4800.0f}) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        Put32(body, w);
    }
    Put32(body, 8 + 28);  // the commands (record offset 36)
    Put32(body, 8 + 24);  // the style table: one style (record offset 32)
    // Record offset 36: the style (solid, start and end colour red), then the commands.
    Put32(body, 0);
    Put32(body, 0xFF0000FFu);
    Put32(body, 0xFF0000FFu);
    const uint32_t commands = uint32_t(8 + body.size() - 4);
    std::memcpy(body.data() + 20, &commands, 4);
    Put32(body, 8);              // triangles
    Put32(body, 1u | 1u << 16);  // one, of style 1
    for (uint32_t point : {0u, 6400u, 4800u << 16})
        Put32(body, point);
    Put32(body, 0);
    zorva::tools::VmfMovie movie;
    movie.highestCharacterId = 1;
    movie.root.Raw(2, body);
    zorva::tools::VmfPlace place;
    place.depth = 1;
    place.characterId = 1;
    movie.root.Place(place).ShowFrame();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(zorva::tools::WriteVmf(movie, &bytes, &error)) << error;
    return bytes;
}

// Solid colours draw on the debug drawing's white texture, with the one movie material; the bridge reads
// the texture pointer at each use, so a texture made after the bridge is the one drawn with.
TEST_F(MovieDrawBridge, SolidFillsDrawOnTheWhiteTextureWithTheMovieMaterial) {
    oxGfxPCTexture* const saved = g_DebugBlendTexture;
    auto* const white = reinterpret_cast<oxGfxPCTexture*>(uintptr_t{0x5000});
    auto* const material = reinterpret_cast<oxGfxMaterial*>(uintptr_t{0x6000});
    bridge.SetMaterial(material);
    g_DebugBlendTexture = white;
    const std::vector<uint8_t> movie = SolidTriangleMovie();
    flash::MovieHeader header;
    ASSERT_TRUE(flash::ReadMovieHeader(movie.data(), movie.size(), &header));
    const size_t bytes = flash::Player::BlockSize(g_oxCFlash.config, header);
    std::vector<uint64_t> block(bytes / 8 + 1);
    flash::PlayerHandle handle = flash::Player::Create(block.data(), bytes, movie.data(), movie.size());
    ASSERT_NE(handle, nullptr);
    flash::Player::SetHost(handle, &bridge);
    flash::Player::Update(handle, 0, 0.05f, 0.05f);
    bridge.SetTexture(77);  // a bitmap's texture left current from before
    flash::Player::Draw(handle, 0.0f, 0.0f, 1.0f, 1.0f);
    const float rect[4] = {0, 0, 1, 1};
    bridge.SetTexture(77);
    bridge.DrawRect(0xFF00FF00u, rect);
    flash::Player::Destroy(handle);
    g_DebugBlendTexture = saved;
    ASSERT_EQ(lists.Primitives().size(), 2u);
    for (const GenericPrimitiveDesc& p : lists.Primitives()) {
        EXPECT_EQ(p.texture, uintptr_t{0x5000});
        EXPECT_EQ(p.material, material);
    }
    const std::vector<TexturedVertex> v = lists.TexturedVertices(lists.Primitives()[0]);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[1].x, 0.5f);
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);  // red, stored as blue, green, red, alpha bytes
}

TEST(MovieDrawBridgeLimits, AFullVertexArrayDropsThePrimitiveWithTheShortfall) {
    CRecordingDisplayListManager lists{50, 64, 8};
    uint32_t flags = CDebugDisplayList::kFlagEditable;
    CMovieDrawBridge bridge{lists, &flags};
    std::vector<std::string> lines;
    struct Sink : oxLogSink {
        std::vector<std::string>* lines;
        uint32_t Output(int, const char*, const char*, int, const char* text) override {
            lines->emplace_back(text);
            return 0;
        }
    } sink;
    sink.lines = &lines;
    oxLogSink* previous = lists.log.Sink();
    lists.log.SetSink(&sink);
    bridge.BeginMovieDraw();
    bridge.BeginPrimitive(3);
    for (int i = 0; i < 3; ++i)
        bridge.AddVertex({0, 0, 0, 0});
    bridge.Flush();
    lists.log.SetSink(previous);
    EXPECT_TRUE(lists.Primitives().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Not enough of memory in vertex data array, need 10 bytes"), std::string::npos)
        << lines[0];
}

// A bitmap an edit field names is the texture the installed finder gives: its ratio and size;
// a texture without size, an unknown name or no finder gives nothing.
TEST(MovieBitmapInfo, ATextureFoundByNameGivesItsRatioAndSize) {
    static oxGfxPCTexture stick;
    stick.width = 64;
    stick.height = 32;
    static oxGfxPCTexture empty;
    CMovieDrawBridge::SetResourceFinder([](const char* name) -> void* {
        if (std::strcmp(name, "STICK_1_UP") == 0) return &stick;
        if (std::strcmp(name, "EMPTY") == 0) return &empty;
        return nullptr;
    });
    MovieBitmapInfo info;
    ASSERT_TRUE(CMovieDrawBridge::GetBitmapInfo("STICK_1_UP", &info));
    EXPECT_EQ(info.texture, reinterpret_cast<uintptr_t>(&stick));
    EXPECT_FLOAT_EQ(info.aspect, 2.0f);
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 32u);
    EXPECT_FALSE(CMovieDrawBridge::GetBitmapInfo("EMPTY", &info));
    EXPECT_EQ(info.texture, 0u);
    EXPECT_FALSE(CMovieDrawBridge::GetBitmapInfo("NONE", &info));
    CMovieDrawBridge::SetResourceFinder(nullptr);
    EXPECT_FALSE(CMovieDrawBridge::GetBitmapInfo("STICK_1_UP", &info));
}

}  // namespace
