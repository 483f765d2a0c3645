// A shader's constant table uploading its named parameters, directly and through the screen quad's draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/render/core/device/screenquad.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/shaders/constants.h"
#include "support/test_support.h"
#include "tests/engine/render/core/device/device_fixture.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;
using TapRegisters = std::map<uint32_t, std::vector<float>>;

oxGfxHashcode TapName(const char* name) {
    return oxGfxHashcode::FromString(name);
}

// A parameter that writes registers 10, 11, 12... from a chosen start and count, and remembers the draw
// record it was given.
class TapGenerator final : public oxGfxConstantGenerator {
  public:
    TapGenerator(uint32_t moveTo, uint32_t writes)
        : oxGfxConstantGenerator(0), moveTo_(moveTo), writes_(writes) {}
    void Apply(float* dest, const oxGfxDrawContext& context, uint32_t* first, uint32_t* count) override {
        seen = &context;
        sawEmptyDraw = !context.material && !context.instance && !context.primitive;
        *first = moveTo_;
        *count = std::min(*count, writes_);
        for (uint32_t r = 0; r < *count; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                dest[r * 4 + c] = static_cast<float>(10 + r);
    }
    const oxGfxDrawContext* seen = nullptr;
    bool sawEmptyDraw = false;

  private:
    uint32_t moveTo_, writes_;
};

// The render library with the shader library registered, on a recording device.
class TableApplyTest : public WrappedDeviceTest {
  protected:
    TableApplyTest() {
        oxGfxRegisterShaderLibrary();
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        oxGfxSetResourceDevice(raw);
        oxGfxConstantManager::SetRenderContext(&wrapper);
        oxGfxConstantManager::SetTime(0.0f);
    }
    ~TableApplyTest() override {
        if (g_GfxShaderManager) g_GfxShaderManager->ReleaseCache();
        oxGfxSetResourceDevice(nullptr);
        oxGfxConstantManager::SetRenderContext(nullptr);
        oxGfxGenericLib::Term();
        oxGfxUnregisterShaderLibrary();
    }

    // What the next flush sends to the device's vertex or pixel constants, by register.
    TapRegisters Uploaded(CallId id) {
        TapRegisters out;
        for (const Call& call : Calls({id})) {
            const std::vector<float> values = call.ArrayAt<float>(1);
            for (uint32_t r = 0; r < call.U32At(2); ++r)
                out[call.U32At(0) + r].assign(values.begin() + 4 * r, values.begin() + 4 * r + 4);
        }
        return out;
    }
    // Flushes what the table wrote and returns the registers of both shaders.
    std::pair<TapRegisters, TapRegisters> FlushAndRead() {
        Cache().FlushShaderConstants();
        return {Uploaded(CallId::SetVertexShaderConstantF), Uploaded(CallId::SetPixelShaderConstantF)};
    }
    void Clean() {
        Cache().FlushShaderConstants();
        Log().Clear();
    }
};

TEST_F(TableApplyTest, EachEntryUploadsOnlyTheRegistersInsideItsConstant) {
    struct Case {
        const char* what;
        uint32_t registers;  // the constant's register count, from register 20
        uint32_t moveTo, writes;
        std::vector<uint32_t> expected;  // registers uploaded; register 20 + k holds 10 + k
    };
    const Case cases[] = {
        {"all it writes", 3, 0, 3, {20, 21, 22}},
        {"fewer than the constant holds", 4, 0, 2, {20, 21}},
        {"moved on, cut at the constant's end", 3, 1, 5, {21, 22}},
        {"moved past the end", 2, 2, 1, {}},
        {"nothing written", 3, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* generator = new TapGenerator(c.moveTo, c.writes);
        g_GfxConstantManager->RegisterConstantGenerator(TapName("TapParameter"), generator);
        oxGfxConstantTable table(oxGfxConstantTable::kVertexTag);
        table.AddEntry({TapName("TapParameter"), 20, static_cast<uint16_t>(c.registers)});
        table.Finalize();
        // Fresh values each case, so the shadow sees them as changes.
        Cache().SetVertexShaderConstants(20, std::vector<float>(4 * 8, -1.0f).data(), 8);
        Clean();
        table.ApplyVertex(Cache(), nullptr);
        const auto [vertex, pixel] = FlushAndRead();
        EXPECT_TRUE(pixel.empty());
        std::vector<uint32_t> got;
        for (const auto& [reg, values] : vertex) {
            got.push_back(reg);
            EXPECT_EQ(values[0], static_cast<float>(10 + reg - 20 - c.moveTo)) << reg;
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(generator->sawEmptyDraw);
    }
}

TEST_F(TableApplyTest, TheTableKindChoosesTheShaderAndTheDrawRecordReachesTheParameter) {
    auto* generator = new TapGenerator(0, 1);
    g_GfxConstantManager->RegisterConstantGenerator(TapName("TapParameter"), generator);
    oxGfxConstantTable vertexTable(oxGfxConstantTable::kVertexTag), pixelTable(oxGfxConstantTable::kPixelTag);
    vertexTable.AddEntry({TapName("TapParameter"), 3, 1});
    pixelTable.AddEntry({TapName("TapParameter"), 7, 1});
    // Integer constants are not parameters: passed over.
    pixelTable.AddEntry({TapName("TapParameter"), 9, 1, oxGfxConstantTable::kInteger});
    vertexTable.Finalize();
    pixelTable.Finalize();

    Clean();
    oxGfxDrawContext draw;
    vertexTable.Apply(Cache(), &draw);
    EXPECT_EQ(generator->seen, &draw);
    pixelTable.Apply(Cache(), &draw);
    auto [vertex, pixel] = FlushAndRead();
    EXPECT_EQ(vertex, (TapRegisters{{3, {10, 10, 10, 10}}}));
    EXPECT_EQ(pixel, (TapRegisters{{7, {10, 10, 10, 10}}}));

    // ApplyPixel on a vertex table writes the pixel constants: the caller says which shader it feeds.
    Cache().SetPixelShaderConstants(3, std::vector<float>(4, 0.0f).data(), 1);
    Clean();
    vertexTable.ApplyPixel(Cache(), nullptr);
    std::tie(vertex, pixel) = FlushAndRead();
    EXPECT_TRUE(vertex.empty());
    EXPECT_EQ(pixel, (TapRegisters{{3, {10, 10, 10, 10}}}));

    // Without the shader library's hooks nothing is uploaded.
    Cache().SetVertexShaderConstants(3, std::vector<float>(4, 0.0f).data(), 1);
    Clean();
    const oxGfxConstantTableHooks hooks = std::exchange(g_GfxConstantTableHooks, oxGfxConstantTableHooks{});
    vertexTable.ApplyVertex(Cache(), nullptr);
    g_GfxConstantTableHooks = hooks;
    std::tie(vertex, pixel) = FlushAndRead();
    EXPECT_TRUE(vertex.empty());
}

// A table finds its generators by name once: further draws run the bound ones, until a registration
// replaces a generator, after which the next draw binds again and runs the new one. An unregistered name
// is bound to the null generator and uploads nothing.
TEST_F(TableApplyTest, ATableIsBoundOnceAndAgainOnlyAfterARegistration) {
    auto* first = new TapGenerator(0, 1);
    g_GfxConstantManager->RegisterConstantGenerator(TapName("TapParameter"), first);
    oxGfxConstantTable table(oxGfxConstantTable::kVertexTag);
    table.AddEntry({TapName("TapParameter"), 3, 1});
    table.AddEntry({TapName("TapNobodyRegistered"), 5, 1});
    table.Finalize();
    EXPECT_EQ(table.Bindings(), 0u);
    for (int draw = 0; draw < 3; ++draw)
        table.ApplyVertex(Cache(), nullptr);
    EXPECT_EQ(table.Bindings(), 1u);
    const size_t tap = table.Find(TapName("TapParameter")) - table.Entries().data();
    const size_t nobody = table.Find(TapName("TapNobodyRegistered")) - table.Entries().data();
    EXPECT_EQ(table.BoundGenerator(tap), first);
    EXPECT_EQ(table.BoundGenerator(nobody), g_GfxConstantManager->FindConstantGenerator(TapName("nothing")));

    auto* second = new TapGenerator(0, 1);
    g_GfxConstantManager->RegisterConstantGenerator(TapName("TapParameter"), second);
    oxGfxDrawContext draw;
    table.ApplyVertex(Cache(), &draw);
    EXPECT_EQ(table.Bindings(), 2u);
    EXPECT_EQ(table.BoundGenerator(tap), second);
    EXPECT_EQ(second->seen, &draw);
    table.ApplyVertex(Cache(), &draw);
    EXPECT_EQ(table.Bindings(), 2u);
}

// ---- The screen quad ----------------------------------------------------------------------------------

std::string TapQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

class TableApplyQuadTest : public TableApplyTest {
  protected:
    // Stores the quad's shader with the given constant tables in a cache folder and reads it.
    void StoreQuadShader(const std::string& vertexSymbols, const std::string& pixelSymbols) {
        const std::string vs = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";
        const std::string ps = "ps_3_0\ndcl_2d s0\ndef c200, 1, 0, 0, 1\nmov oC0, c200\n";
        const std::string manifest =
            R"({"offline": {"shaders": [{"name": "ScreenQuadShader", "kind": 0, "options": {"useColorMap": 1},)"
            R"( "vs": )" +
            TapQuoted(vs) + R"(, "ps": )" + TapQuoted(ps) + R"(, "vs_symbols": [)" + vertexSymbols +
            R"(], "ps_symbols": [{"name": "ColorMap", "sampler": 0})" + pixelSymbols +
            R"(]}], "kinds": [{"name": "ScreenQuadShader", "kinds": 1}]}})";
        JsonValue json;
        std::string error;
        ASSERT_TRUE(ParseJson(manifest, &json, &error)) << error;
        ASSERT_TRUE(BuildShaderCache(json, "", dir / "ShaderCache", &error)) << error;
        ASSERT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
    }

    // Draws the quad with a world matrix set; returns the registers uploaded before the draw.
    std::pair<TapRegisters, TapRegisters> Draw(oxGfxScreenQuad& quad) {
        Mat44 world = kMat44Identity;
        world.r[3] = {4, 5, 6, 1};
        wrapper.SetWorld(world);
        Clean();
        wrapper.BeginScene();
        EXPECT_EQ(quad.Render(), 0u);
        wrapper.EndScene();
        EXPECT_EQ(wrapper.GetWorld().r[3].x, 4.0f);  // restored after the draw
        // Every constant reaches the device before the draw.
        const std::vector<Call> calls = Log().Calls();
        size_t draw = calls.size(), lastConstant = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].id() == CallId::DrawIndexedPrimitive && draw == calls.size()) draw = i;
            if (calls[i].id() == CallId::SetVertexShaderConstantF ||
                calls[i].id() == CallId::SetPixelShaderConstantF)
                lastConstant = i;
        }
        EXPECT_NE(draw, calls.size());
        if (lastConstant != 0) {
            EXPECT_LT(lastConstant, draw);
        }
        return {Uploaded(CallId::SetVertexShaderConstantF), Uploaded(CallId::SetPixelShaderConstantF)};
    }

    zorva::test::TempDir dir;
};

TEST_F(TableApplyQuadTest, TheQuadUploadsItsShadersNamedParametersBeforeItsDraw) {
    StoreQuadShader(
        R"({"name": "g_mWorld", "register": 4, "count": 4}, {"name": "g_Time", "register": 9})",
        R"(, {"name": "ClearColor", "register": 2}, {"name": "HalfOmniPlaneEquation", "register": 5},)"
        R"( {"name": "TapNoSuchParameter", "register": 6})");
    oxGfxConstantManager::SetTime(2.5f);
    oxGfxScreenQuad quad;
    quad.device = &wrapper;
    quad.shaderName = TapName("ScreenQuadShader");
    ASSERT_EQ(quad.Init(true, 0, 0), 0u);
    ASSERT_TRUE(quad.CanDraw());
    const auto [vertex, pixel] = Draw(quad);
    // The world of the quad's draw is the identity, whatever the caller had set.
    EXPECT_EQ(vertex, (TapRegisters{{4, {1, 0, 0, 0}},
                                    {5, {0, 1, 0, 0}},
                                    {6, {0, 0, 1, 0}},
                                    {7, {0, 0, 0, 1}},
                                    {9, {2.5f, 0, 0, 0}}}));
    // A parameter that writes nothing and a name with no parameter leave their registers alone.
    EXPECT_EQ(pixel, (TapRegisters{{2, {0.0f, 0.5f, 0.5f, 1.0f}}}));
    quad.Release();
}

TEST_F(TableApplyQuadTest, AQuadShaderWithoutParametersUploadsNothing) {
    StoreQuadShader("", "");
    oxGfxScreenQuad quad;
    quad.device = &wrapper;
    quad.shaderName = TapName("ScreenQuadShader");
    ASSERT_EQ(quad.Init(true, 0, 0), 0u);
    const auto [vertex, pixel] = Draw(quad);
    EXPECT_TRUE(vertex.empty());
    EXPECT_TRUE(pixel.empty());
    EXPECT_EQ(Log().Count(CallId::DrawIndexedPrimitive), 1u);
    quad.Release();
}

}  // namespace
