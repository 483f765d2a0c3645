/*
 * Small shader sources are assembled together with a symbol list, and the resulting token streams
 * are fed to pixel and vertex shader objects. The checks then look at the constant and sampler
 * tables those objects build from the CTAB comment inside the stream. The fixture has to start the
 * library, open the log and register a recording device before a shader is created, since several
 * tests also read the log text. Sampler hooks and the shader manager's cache are global, so the
 * tests that change them put them back. The last test needs none of this and runs the CTAB reader
 * on hand-written tokens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "support/test_support.h"
#include "tests/engine/render/core/capture.h"
#include "tools/content/graphics/shader_cache_tool.h"
#include "tools/content/json.h"

namespace {

using namespace compat::gfx;

// The instructions use s3 and c0, but the tables come from the symbol list passed to Assemble(),
// not from the instructions. That is why tests below can pair this source with samplers at
// registers 0, 1, 2 and 4.
const char kPixelSource[] =
    "ps_3_0\n"
    "dcl_texcoord0 v0.xy\n"
    "dcl_2d s3\n"
    "texld r0, v0, s3\n"
    "mul oC0, r0, c0\n";
const char kVertexSource[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_2d s0\n"
    "dcl_position o0\n"
    "mov r0, c0\n"
    "texldl r1, r0, s0\n"
    "add o0, v0, r1\n";

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
// assembly the test therefore goes on with whatever tokens were produced.
std::vector<uint32_t> Assemble(const char* source, const std::vector<ShaderSymbol>& symbols) {
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(AssembleShader(source, symbols, &tokens, &error)) << error;
    return tokens;
}

// The values after the name are register set, first register and register count, followed by class
// and type. Set 3 makes a sampler; the lists below use 2 for float, 1 for integer and 0 for
// boolean constants.
ShaderSymbol Sampler(const char* name, uint32_t reg, uint32_t type = 12) {
    return {name, 3, reg, 1, 4, type};
}

// Shader objects on a recording device, with the render log in a file the test reads.
class ShaderTablesTest : public testing::Test {
  protected:
    // oxGfxPreInit() comes first because the configuration and the log are used right after it.
    // The device is registered last, once it exists, so that shader objects made in a test body
    // have one to work with.
    ShaderTablesTest() {
        EXPECT_EQ(oxGfxPreInit(), 0u);
        GetGfxConfig()->logFileName = logPath.c_str();
        EXPECT_EQ(g_GfxLog->Open(logPath.c_str()), 0u);
        PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        EXPECT_EQ(CreateDevice("recording", &params, &device), kOk);
        oxGfxSetResourceDevice(device);
    }
    // Shaders local to a test body are already destroyed here. The device is unregistered before
    // its release so the library is not left holding a released pointer.
    ~ShaderTablesTest() override {
        oxGfxSetResourceDevice(nullptr);
        device->Release();
        oxGfxTerm();
    }
    std::string RenderLog() const { return zorva::test::ReadFile(logPath); }

    // Declaration order matters: logPath is built from dir, and both outlive the destructor body,
    // so the log's folder and the path characters stay valid until oxGfxTerm() has run.
    zorva::test::TempDir dir;
    std::string logPath = dir / "zuDidozuvo.log";
    ChannelCapture capture;
    IDevice* device = nullptr;
};

TEST_F(ShaderTablesTest, SamplersGetTheirStageAndVertexSamplersStartAt257) {
    const std::vector<uint32_t> pixelTokens =
        Assemble(kPixelSource, {Sampler("gDiffuse", 3), {"gTint", 2, 0, 1, 1, 3}});
    oxGfxD3DPixelShader pixel;
    // The size is counted in 32-bit tokens, not bytes, and 0 means success.
    ASSERT_EQ(pixel.CreateFromTokens(pixelTokens.data(), static_cast<uint32_t>(pixelTokens.size())), 0u);
    ASSERT_NE(pixel.SamplerTable(), nullptr);
    const oxGfxSamplerTable::Entry* diffuse =
        pixel.SamplerTable()->FindSampler(oxGfxHashcode::FromString("gDiffuse"));
    // A sampler look-up reports a miss with the shared empty binding, so a null check would not
    // notice it. The constant table's Find() does answer null.
    ASSERT_NE(diffuse, oxGfxSamplerTable::EmptyBinding());
    EXPECT_EQ(diffuse->stage, 3u);
    // The tag depends on the shader kind: CSTV for this pixel shader, CSTP for the vertex shader
    // below.
    EXPECT_EQ(pixel.ConstantTable()->Tag(), MemoryOrderFourCC("CSTV"));
    const oxGfxConstantTable::Entry* tint = pixel.ConstantTable()->Find(oxGfxHashcode::FromString("gTint"));
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->firstRegister, 0u);
    EXPECT_EQ(tint->kind, oxGfxConstantTable::kFloat);

    const std::vector<uint32_t> vertexTokens =
        Assemble(kVertexSource, {Sampler("gHeight", 0), {"gOffset", 2, 0, 1, 1, 3}});
    oxGfxD3DVertexShader vertex;
    ASSERT_EQ(vertex.CreateFromTokens(vertexTokens.data(), static_cast<uint32_t>(vertexTokens.size())), 0u);
    const oxGfxSamplerTable::Entry* height =
        vertex.SamplerTable()->FindSampler(oxGfxHashcode::FromString("gHeight"));
    ASSERT_NE(height, oxGfxSamplerTable::EmptyBinding());
    // Direct3D 9 numbers vertex texture samplers from 257, so register 0 becomes 257 + 0. The
    // pixel sampler above keeps its register, 3, as its stage.
    EXPECT_EQ(height->stage, 257u);
    EXPECT_EQ(vertex.ConstantTable()->Tag(), MemoryOrderFourCC("CSTP"));
}

TEST_F(ShaderTablesTest, BooleansGoSilentlyAndGenericSamplersWithAMessage) {
    const std::vector<uint32_t> tokens = Assemble(kPixelSource, {{"gUseFog", 0, 0, 1, 0, 1},
                                                                 Sampler("gAnything", 1, 10),
                                                                 {"gCount", 1, 2, 1, 1, 2},
                                                                 Sampler("gCube", 3, 14),
                                                                 {"gTint", 2, 0, 2, 1, 3}});
    oxGfxD3DPixelShader pixel;
    ASSERT_EQ(pixel.CreateFromTokens(tokens.data(), static_cast<uint32_t>(tokens.size())), 0u);
    const oxGfxConstantTable& constants = *pixel.ConstantTable();
    // Of the five symbols, gCount and gTint land here and gCube in the sampler table. The boolean
    // gUseFog and gAnything, whose sampler type is 10, are dropped without failing the build.
    ASSERT_EQ(constants.Entries().size(), 2u);
    const oxGfxConstantTable::Entry* count = constants.Find(oxGfxHashcode::FromString("gCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->kind, oxGfxConstantTable::kInteger);
    EXPECT_EQ(count->firstRegister, 2u);
    EXPECT_EQ(constants.Find(oxGfxHashcode::FromString("gTint"))->registerCount, 2u);
    EXPECT_EQ(constants.Find(oxGfxHashcode::FromString("gUseFog")), nullptr);
    ASSERT_EQ(pixel.SamplerTable()->Count(), 1u);
    EXPECT_NE(pixel.SamplerTable()->FindSampler(oxGfxHashcode::FromString("gCube")),
              oxGfxSamplerTable::EmptyBinding());
    // The log is read while the library still has it open, so the message must have reached the
    // file by now.
    const std::string log = RenderLog();
    const std::string skipped =
        "oxGfxD3DShader::BuildShaderFromToken() - Skipping Constant, unsupported type";
    const size_t first = log.find(skipped);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(skipped, first + 1), std::string::npos);  // once: for the generic sampler only
    // Searching backwards from the message finds the severity word, which is written ahead of the
    // text.
    EXPECT_NE(log.rfind("WARNING", first), std::string::npos);
}

TEST_F(ShaderTablesTest, TwoBuildsReplaceBothTablesAndAStreamWithoutATableGivesEmptyOnes) {
    oxGfxD3DPixelShader pixel;
    const std::vector<uint32_t> first = Assemble(kPixelSource, {Sampler("gA", 3), {"gB", 2, 0, 1, 1, 3}});
    ASSERT_EQ(pixel.CreateFromTokens(first.data(), static_cast<uint32_t>(first.size())), 0u);
    const std::vector<uint32_t> second = Assemble(kPixelSource, {Sampler("gC", 3)});
    ASSERT_EQ(pixel.CreateFromTokens(second.data(), static_cast<uint32_t>(second.size())), 0u);
    EXPECT_EQ(pixel.SamplerTable()->FindSampler(oxGfxHashcode::FromString("gA")),
              oxGfxSamplerTable::EmptyBinding());
    EXPECT_NE(pixel.SamplerTable()->FindSampler(oxGfxHashcode::FromString("gC")),
              oxGfxSamplerTable::EmptyBinding());
    // The second symbol list has no constants, so gB from the first build must not linger.
    EXPECT_TRUE(pixel.ConstantTable()->Entries().empty());
    // One use means the rebuilt sampler table is held once, with no count carried over from the
    // first build.
    EXPECT_EQ(pixel.SamplerTable()->Uses(), 1u);
    const std::vector<uint32_t> bare = Assemble(kPixelSource, {});
    ASSERT_EQ(pixel.CreateFromTokens(bare.data(), static_cast<uint32_t>(bare.size())), 0u);
    EXPECT_EQ(pixel.SamplerTable()->Count(), 0u);
}

// Samplers whose names have a texture generator go to the generated table, the others to the material
// table; a look-up tries the generated table first and answers the empty binding for a name in neither.
TEST_F(ShaderTablesTest, SamplersAreSplitIntoGeneratedAndMaterialTables) {
    const oxGfxConstantTableHooks saved = g_GfxConstantTableHooks;
    // The hook must be set before CreateFromTokens(), which sorts samplers into the two tables
    // while building them. It can be restored before the look-ups because the split is stored in
    // the table.
    g_GfxConstantTableHooks.generatedSampler = [](oxGfxHashcode name) {
        return name == oxGfxHashcode::FromString("gTarget") || name == oxGfxHashcode::FromString("gShadow");
    };
    const std::vector<uint32_t> tokens = Assemble(
        kPixelSource,
        {Sampler("gShadow", 4), Sampler("gDiffuse", 0), Sampler("gTarget", 2), Sampler("gNormal", 1)});
    oxGfxD3DPixelShader pixel;
    ASSERT_EQ(pixel.CreateFromTokens(tokens.data(), static_cast<uint32_t>(tokens.size())), 0u);
    g_GfxConstantTableHooks = saved;
    const oxGfxSamplerTable& table = *pixel.SamplerTable();
    auto names = [](const std::vector<oxGfxSamplerTable::Entry>& entries) {
        std::vector<uint64_t> out;
        for (const oxGfxSamplerTable::Entry& e : entries)
            out.push_back(e.name.value);
        return out;
    };
    auto sorted = [](std::vector<uint64_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const uint64_t target = oxGfxHashcode::FromString("gTarget").value;
    const uint64_t shadow = oxGfxHashcode::FromString("gShadow").value;
    const uint64_t diffuse = oxGfxHashcode::FromString("gDiffuse").value;
    const uint64_t normal = oxGfxHashcode::FromString("gNormal").value;
    // Just the expected side is sorted, so this also requires each table to hold its entries by
    // ascending hash value, whatever order the symbols came in.
    EXPECT_EQ(names(table.Generated()), sorted({target, shadow}));
    EXPECT_EQ(names(table.Material()), sorted({diffuse, normal}));
    EXPECT_EQ(table.Count(), 4u);
    struct Case {
        const char* name;
        uint32_t stage;
    };
    for (const Case& c : {Case{"gShadow", 4}, Case{"gTarget", 2}, Case{"gDiffuse", 0}, Case{"gNormal", 1}}) {
        const oxGfxSamplerTable::Entry* entry = table.FindSampler(oxGfxHashcode::FromString(c.name));
        ASSERT_NE(entry, oxGfxSamplerTable::EmptyBinding()) << c.name;
        EXPECT_EQ(entry->stage, c.stage) << c.name;
    }
    const oxGfxSamplerTable::Entry* missing = table.FindSampler(oxGfxHashcode::FromString("gSpecular"));
    EXPECT_EQ(missing, oxGfxSamplerTable::EmptyBinding());
    // The empty binding can be read like an entry, but its stage 0 is also gDiffuse's real stage.
    // A caller has to compare the pointer to tell a miss from a hit.
    EXPECT_EQ(missing->stage, 0u);
}

// The block's offsets are outside data: each is checked against the block.
TEST_F(ShaderTablesTest, ADamagedConstantTableIsRefusedWithTheCompilationError) {
    std::vector<uint32_t> tokens = Assemble(kPixelSource, {Sampler("gA", 3)});
    // Find the CTAB comment and point its constant's name outside the block.
    size_t ctab = 0;
    // The scan starts after the version token, which leaves index 0 free to mean "not found". A
    // comment token has 0xFFFE in its low 16 bits, and the next word is its tag.
    for (size_t i = 1; i + 1 < tokens.size(); ++i)
        if ((tokens[i] & 0xFFFF) == 0xFFFE && tokens[i + 1] == MemoryOrderFourCC("CTAB")) ctab = i;
    ASSERT_NE(ctab, 0u);
    // Offsets in the table count from the byte after the CTAB tag, hence two words past the
    // comment token. Byte 12 holds the constant count and byte 16 the offset of the constant
    // records.
    const uint8_t* block = reinterpret_cast<const uint8_t*>(&tokens[ctab + 2]);
    uint32_t info = 0;
    std::memcpy(&info, block + 16, 4);
    struct Damage {
        const char* what;
        size_t offset;  // in the block
        uint32_t value;
    };
    // Large values also catch range checks done in 32 bits: 0xFFFFFFFF plus a 16-byte type record
    // wraps to 15, which would look as if it were inside the block.
    const Damage damages[] = {
        {"name outside", info, 0x7FFFFFF0},
        {"type outside", info + 12, 0xFFFFFFFF},
        {"constant array outside", 16, 0xFFFFFF00},
        {"constant count too large", 12, 0x10000000},
    };
    for (const Damage& d : damages) {
        // A fresh copy per case keeps the damages apart, so a refusal can be put down to one
        // changed word.
        std::vector<uint32_t> copy = tokens;
        std::memcpy(reinterpret_cast<uint8_t*>(&copy[ctab + 2]) + d.offset, &d.value, 4);
        oxGfxD3DPixelShader pixel;
        EXPECT_EQ(pixel.CreateFromTokens(copy.data(), static_cast<uint32_t>(copy.size())), 1u) << d.what;
        // A refused shader still has a sampler table, an empty one, so callers need not expect
        // null.
        EXPECT_EQ(pixel.SamplerTable()->Count(), 0u) << d.what;
    }
    const std::string log = RenderLog();
    const size_t error = log.find("ERROR : oxGfxD3DShader::BuildShaderFromToken() - Compilation Error:");
    ASSERT_NE(error, std::string::npos);
    // The cause must follow the error heading, and its spelling is part of the text being matched.
    EXPECT_NE(log.find("Could'nt Retrieve constant map infos", error), std::string::npos);
}

TEST_F(ShaderTablesTest, AnAliasedConstantIsEnteredUnderTheAliasTarget) {
    // The prepared archive of a shader cache carries the aliases.
    const std::string folder = dir / "ShaderCache";
    JsonValue manifest;
    std::string error;
    ASSERT_TRUE(ParseJson(R"({"offline": {"shaders": [], "kinds": [],
                               "aliases": [{"name": "gLocalTint", "target": "gTint"}]}})",
                          &manifest, &error))
        << error;
    ASSERT_TRUE(BuildShaderCache(manifest, "", folder, &error)) << error;
    // The manager gets the parent folder, not the ShaderCache folder the archive was built in.
    // Loading must come before CreateFromTokens(), because names are replaced while the tables are
    // built.
    ASSERT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
    const std::vector<uint32_t> tokens =
        Assemble(kPixelSource, {{"gLocalTint", 2, 0, 1, 1, 3}, Sampler("gA", 3)});
    oxGfxD3DPixelShader pixel;
    ASSERT_EQ(pixel.CreateFromTokens(tokens.data(), static_cast<uint32_t>(tokens.size())), 0u);
    EXPECT_NE(pixel.ConstantTable()->Find(oxGfxHashcode::FromString("gTint")), nullptr);
    EXPECT_EQ(pixel.ConstantTable()->Find(oxGfxHashcode::FromString("gLocalTint")), nullptr);
    EXPECT_NE(pixel.SamplerTable()->FindSampler(oxGfxHashcode::FromString("gA")),
              oxGfxSamplerTable::EmptyBinding());  // no alias: its own
    // The manager is global, so the cache is dropped before the fixture shuts the library down.
    g_GfxShaderManager->ReleaseCache();
}

TEST(CtabReaderTest, AStreamWithoutCommentsOrWithATruncatedCommentHasNoTable) {
    oxGfxCtabReader reader;
    const uint32_t noComment[] = {0xFFFF0300, 0x0000FFFF};
    EXPECT_EQ(reader.Open(noComment, 2), oxGfxCtabReader::Status::kNone);
    // The length sits above the low 16 bits: 0x7FFF claims 32767 words where one follows. The
    // stream then counts as having no table, even though the tag is there.
    const uint32_t runsPast[] = {0xFFFF0300, 0x7FFFFFFE, MemoryOrderFourCC("CTAB")};
    EXPECT_EQ(reader.Open(runsPast, 3), oxGfxCtabReader::Status::kNone);
    EXPECT_EQ(reader.Open(nullptr, 0), oxGfxCtabReader::Status::kNone);
    // This comment fits the stream, with three words: the tag and 8 bytes of block. The block
    // gives its own header size as 28, so it is damaged rather than absent.
    const uint32_t shortHeader[] = {0xFFFF0300, 0x0003FFFE, MemoryOrderFourCC("CTAB"), 28, 0, 0x0000FFFF};
    EXPECT_EQ(reader.Open(shortHeader, 6), oxGfxCtabReader::Status::kDamaged);
}

}  // namespace
