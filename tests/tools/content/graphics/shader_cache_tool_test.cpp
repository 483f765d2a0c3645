/*
 * Checks the shader assembler and the shader-cache command, which builds a cache folder from a
 * JSON manifest and dumps such a folder as text. The assembler test walks the produced tokens to
 * find what each register was declared as. The command tests write manifests into a temporary
 * folder, build, then compare the dump's text, exit code and messages, also for damaged or missing
 * cache files and for bad manifests. A dump reads what an earlier build left in the folder, so the
 * build has to come first.
 */
#include "tools/content/graphics/shader_cache_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compat/gfx/gfx.h"
#include "engine/platform/strings/name_hash.h"
#include "engine/render/core/shaders/shafile.h"
#include "support/test_support.h"
#include "tools/content/content_tool.h"
#include "tools/content/content_tool_run.h"

namespace {

using zorva::test::RunTool;
using zorva::test::TempDir;
using zorva::test::ToolRun;

// The usage token of the declaration of register `reg` of type `type` (1 input, 6 output, 17 misc).
uint32_t DeclarationUsage(const std::vector<uint32_t>& tokens, uint32_t type, uint32_t reg) {
    // Token 0 is the version, so the walk starts at 1 and stops at the end token 0xFFFF. A
    // declaration takes three tokens, and the bound keeps the usage and register tokens after the
    // current one readable.
    for (size_t i = 1; i + 2 < tokens.size() && tokens[i] != 0xFFFF;) {
        const uint32_t token = tokens[i];
        if ((token & 0xFFFF) == 0xFFFE) {
            // A comment's length is in bits 16 to 30 and leaves out its own token, hence the 1:
            // 0x0003FFFE skips four tokens. Its contents must be jumped over, as they could look
            // like instructions.
            i += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        const uint32_t r = tokens[i + 2];
        // 0x1F is the declaration opcode. The register type is split in Direct3D 9 tokens: its low
        // three bits are at 28 to 30, its high two at 11 and 12. Type 17 is therefore 1 at bit 28
        // plus bit 12, which the shift by 8 turns into 16. The register number is the low 11 bits.
        if ((token & 0xFFFF) == 0x1F && (((r >> 28) & 7) | ((r >> 8) & 0x18)) == type && (r & 0x7FF) == reg)
            return tokens[i + 1];
        // An instruction keeps its operand count in bits 24 to 27; a declaration, with 2, moves
        // the walk on by 3.
        i += 1 + ((token >> 24) & 0xF);
    }
    // Zero stands for no such declaration; the usage tokens expected below have their top bit set,
    // so the two cannot be confused.
    return 0;
}

TEST(ShaderAssembly, PixelShaderInputsDeclareTheirUsages) {
    // The declarations differ in form on purpose: indentation, upper case, a centroid modifier and
    // a write mask must not change the usage found.
    const char* pixel =
        "ps_3_0\n"
        "dcl_texcoord0 v0\n"
        "  DCL_COLOR1 v1\n"
        "dcl_texcoord3_centroid v2.xy\n"
        "dcl vPos.xy\n"
        "dcl_2d s0\n"
        "texld r0, v0, s0\n"
        "mul r0, r0, v1\n"
        "add oC0, r0, v2.x\n";
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(AssembleShader(pixel, &tokens, &error)) << error;
    EXPECT_EQ(tokens.front(), 0xFFFF0300u);
    EXPECT_EQ(tokens.back(), 0x0000FFFFu);
    // In a usage token the low bits hold the usage and bits 16 to 19 its index: 0x80030005 is
    // usage 5, texture coordinate, with index 3.
    EXPECT_EQ(DeclarationUsage(tokens, 1, 0), 0x80000005u);   // TEXCOORD0
    EXPECT_EQ(DeclarationUsage(tokens, 1, 1), 0x8001000Au);   // COLOR1
    EXPECT_EQ(DeclarationUsage(tokens, 1, 2), 0x80030005u);   // TEXCOORD3
    EXPECT_EQ(DeclarationUsage(tokens, 17, 0), 0x80000000u);  // vPos keeps its token

    const char* vertex = "vs_3_0\ndcl_position v0\ndcl_texcoord1 v1\ndcl_position o0\nmov o0, v0\n";
    // The vector still holds the pixel shader, so the assembler has to replace its contents. Were
    // the new tokens appended, the lookup of v1 below would find the old 0x8001000A.
    ASSERT_TRUE(AssembleShader(vertex, &tokens, &error)) << error;
    EXPECT_EQ(DeclarationUsage(tokens, 1, 1), 0x80010005u);
    EXPECT_EQ(compat::gfx::ShaderTokenCount(tokens.data(), static_cast<uint32_t>(tokens.size()), false),
              tokens.size());

    EXPECT_FALSE(AssembleShader("ps_3_0\nnot_an_instruction r0\n", &tokens, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

TEST(ShaderCacheCommand, BuildsAndDumpsACacheFolder) {
    TempDir dir;
    // The manifest names this file without a folder, so it must be found beside the manifest.
    dir.Write("shaders/plain.vsh", "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    const std::string manifest = dir.Write("shaders/cache.json", R"({
        "files": [
            {"key": "1ACA1AEB6207BD2B", "time": 0, "shaders": [
                {"name": "Water", "kind": 2, "vs_file": "plain.vsh",
                 "ps": "ps_3_0\ndcl_texcoord0 v0\nmov oC0, v0\n", "word": 3}]},
            {"key": "1a2b", "time": 5, "names": ["old", "names"]}],
        "offline": {
            "shaders": [{"key": "AB", "vs_file": "plain.vsh", "ps": "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n"}],
            "kinds": [{"name": "InvalidShader", "kinds": 3}],
            "aliases": [{"name": "Pond", "target": "Water"}]}})");
    const std::string folder = dir / "out/ShaderCache";
    ToolRun build = RunTool({"shader-cache", "build", manifest, folder});
    ASSERT_EQ(build.code, 0) << build.err;
    // Each line gives the number of names, the key, the time and the names, and ends in CR LF. The
    // key "1a2b" comes out in upper case, with no zeros put before it.
    EXPECT_EQ(zorva::test::ReadFile(folder + "/Shaders.lst"),
              "0 1ACA1AEB6207BD2B 0\r\n2 1A2B 5 old names\r\n");

    ToolRun dump = RunTool({"shader-cache", "dump", folder});
    ASSERT_EQ(dump.code, 0) << dump.err;
    // The manifest gives this shader a name and a kind but no key, so the test works the key out:
    // the hash of the five letters of "Water", XORed with the mask of kind 2.
    const uint64_t key = kGfxShaderKindMasks[2] ^ HashNameCrc64("Water", 5, true);
    char entry[96];
    std::snprintf(entry, sizeof(entry), "  %llX at 0: vertex ", static_cast<unsigned long long>(key));
    for (const std::string& line :
         {std::string("Shaders.lst\n  0 1ACA1AEB6207BD2B 0\n  2 1A2B 5\n1ACA1AEB6207BD2B.sha: 1 entries, "),
          std::string(entry), std::string(", word 3\n"), std::string("Offline.sha: 1 entries, "),
          std::string("3 names\n  AB: vertex at 0"), std::string("  kinds InvalidShader 0x3\n"),
          std::string("  alias Pond -> Water\n")})
        EXPECT_NE(dump.out.find(line), std::string::npos) << line << "\nin\n" << dump.out;
}

// Damaged files of a cache are listed as damaged, and the dump ends with a non-zero exit naming them;
// files that are missing are no damage.
TEST(ShaderCacheCommand, DamagedCacheFilesFailTheDump) {
    TempDir dir;
    const std::string manifest = dir.Write("cache.json", R"({
        "files": [{"key": "1ACA1AEB6207BD2B", "time": 0, "shaders": [
            {"key": "11", "vs": "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n",
             "ps": "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n"}]}],
        "offline": {"shaders": [{"key": "AB", "vs": "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n",
                                 "ps": "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n"}]}})");
    const std::string folder = dir / "cache";
    ASSERT_EQ(RunTool({"shader-cache", "build", manifest, folder}).code, 0);
    // A dump that succeeds before the damage shows that the later failures come from the damage
    // alone.
    ASSERT_EQ(RunTool({"shader-cache", "dump", folder}).code, 0);
    const std::string sha = folder + "/1ACA1AEB6207BD2B.sha", offline = folder + "/Offline.sha";
    // The intact bytes are kept because each case rewrites both files; otherwise one case's damage
    // would carry over into the next.
    const std::string goodSha = zorva::test::ReadFile(sha), goodOffline = zorva::test::ReadFile(offline);
    // Each case gives the full contents of both files. The huge count replaces the first four
    // bytes with 0x7FFFFFFF in little-endian order and leaves the file's length as it was. The
    // last case includes an empty file, which counts as damaged although a missing one does not.
    const struct {
        const char* what;
        std::string sha, offline;
        const char* damaged;
    } cases[] = {
        {"token file cut", goodSha.substr(0, 10), goodOffline, "damaged files: 1ACA1AEB6207BD2B.sha"},
        {"token file count huge", std::string("\xFF\xFF\xFF\x7F") + goodSha.substr(4), goodOffline,
         "damaged files: 1ACA1AEB6207BD2B.sha"},
        {"archive cut", goodSha, goodOffline.substr(0, goodOffline.size() / 2), "damaged files: Offline.sha"},
        {"both", "", "xx", "damaged files: 1ACA1AEB6207BD2B.sha, Offline.sha"},
    };
    for (const auto& c : cases) {
        dir.Write("cache/1ACA1AEB6207BD2B.sha", c.sha);
        dir.Write("cache/Offline.sha", c.offline);
        ToolRun dump = RunTool({"shader-cache", "dump", folder});
        EXPECT_EQ(dump.code, 1) << c.what;
        EXPECT_NE(dump.err.find(c.damaged), std::string::npos) << c.what << ": " << dump.err;
        EXPECT_NE(dump.out.find(": damaged"), std::string::npos) << c.what << ": " << dump.out;
    }
    std::filesystem::remove(sha);
    std::filesystem::remove(offline);
    ToolRun missing = RunTool({"shader-cache", "dump", folder});
    EXPECT_EQ(missing.code, 0) << missing.err;
    EXPECT_NE(missing.out.find("Offline.sha: missing"), std::string::npos) << missing.out;
}

// An option set in the manifest has the key the renderer makes for it: order does not matter and zero values
// are no options.
TEST(ShaderCacheCommand, OptionSetsGiveTheSameKeyInAnyOrder) {
    TempDir dir;
    // Builds a cache of one shader with the given options in a folder of its own and returns its
    // dump. Comparing two results works only while the dump's text does not contain the folder's
    // name.
    auto dump = [&](const char* options, const char* name) {
        const std::string manifest = dir.Write(
            std::string(name) + ".json",
            std::string("{\"files\": [{\"key\": \"AB\", \"shaders\": [{\"name\": \"A\", \"kind\": 0, "
                        "\"options\": ") +
                options +
                ", \"vs\": \"vs_3_0\\ndcl_position v0\\ndcl_position o0\\nmov o0, v0\\n\", "
                "\"ps\": \"ps_3_0\\nmov oC0, c0\\n\"}]}]}");
        EXPECT_EQ(RunTool({"shader-cache", "build", manifest, dir / name}).code, 0);
        std::string text, error;
        EXPECT_TRUE(DumpShaderCache(dir / name, &text, &error)) << error;
        return text;
    };
    const std::string a = dump(R"({"KernelSize": 5, "MergeBloom": 1, "Off": 0})", "a");
    EXPECT_EQ(a, dump(R"({"MergeBloom": 1, "KernelSize": 5})", "b"));
    // Guards the equalities around it: if the options were left out of the key, those would hold
    // for any set.
    EXPECT_NE(a, dump(R"({"MergeBloom": 1})", "c"));
    EXPECT_EQ(dump("{}", "d"), dump(R"({"Off": 0})", "e"));
}

TEST(ShaderCacheCommand, BadManifestsGiveAMessage) {
    TempDir dir;
    const struct {
        const char* manifest;
        // Part of the expected error. The range cases use the first value past the limit: kind 9
        // where 8 is the highest, sampler 16 where 15 is.
        const char* message;
    } cases[] = {
        {R"({"files": [{"time": 0}]})", "a file needs a \"key\""},
        {R"({"files": [{"key": "AB", "shaders": [{"name": "A", "kind": 9, "vs": "", "ps": ""}]}]})",
         "\"kind\" from 0 to 8"},
        {R"({"files": [{"key": "AB", "shaders": [{"key": "1", "vs": "vs_3_0\nmov o0, v0\n"}]}]})",
         "a shader needs \"ps\""},
        {R"({"files": [{"key": "AB", "shaders": [{"key": "1", "vs": "ps_3_0\nmov oC0, c0\n",
             "ps": "ps_3_0\nmov oC0, c0\n"}]}]})",
         "must be a vertex shader"},
        {R"({"offline": {"aliases": [{"name": "A"}]}})", "an alias needs"},
        {R"({"files": [{"key": "AB", "shaders": [{"name": "A", "kind": 0, "spec": "1", "options": {},
             "vs": "", "ps": ""}]}]})",
         "not both"},
        {R"({"files": [{"key": "AB", "shaders": [{"name": "A", "kind": 0, "options": {"X": "one"},
             "vs": "", "ps": ""}]}]})",
         "an option's value is a number"},
        {R"({"files": [{"key": "AB", "shaders": [{"key": "1", "vs": "vs_3_0\nmov o0, v0\n",
             "ps": "ps_3_0\nmov oC0, c0\n", "ps_symbols": [{"name": "S", "sampler": 16}]}]}]})",
         "\"sampler\" is 0 to 15"},
    };
    for (const auto& c : cases) {
        const std::string manifest = dir.Write("bad.json", c.manifest);
        ToolRun run = RunTool({"shader-cache", "build", manifest, dir / "out"});
        EXPECT_EQ(run.code, 1) << c.manifest;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // A folder that does not exist fails, unlike missing files within a cache folder.
    EXPECT_EQ(RunTool({"shader-cache", "dump", dir / "nowhere"}).code, 1);
    // Exit code 2 is for a command line with too few arguments; input that cannot be used gives 1.
    EXPECT_EQ(RunTool({"shader-cache", "build", "only-one-argument"}).code, 2);
}

}  // namespace
