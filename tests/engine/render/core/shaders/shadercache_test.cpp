// The shader manager over cache folders written by the content tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/core/shaders/shadermanager.h"
#include "tests/engine/render/core/resources/resource_fixture.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using restest::Name;
using shadertest::Assemble;
using shadertest::BuildCache;
using shadertest::Shader;
using zorva::test::ReadFile;

// Runs the global shader manager against cache folders in a temporary directory and checks what it
// loads, hands out, reports and writes back. A typical test builds the files with BuildCache, may
// damage or replace some of them, calls Read, and then asks for pairs or token streams by key. The
// write tests go the other way: MakePair creates shaders on the device, QueueCacheWrite collects
// them and WriteShaderCache merges them into the files, which are then parsed again. Reference
// counts are checked along the way, because the cache, the write queue and the test each hold
// their own.
constexpr uint64_t kFileKey = 0x1ACA1AEB6207BD2Bull;

// The manager is reached through a global pointer that must be set by the time the base fixture is
// constructed. Log lines are read through the base fixture's channel.
class ShaderCacheTest : public restest::ResourceTest {
  protected:
    ShaderCacheTest() : shaders(*g_GfxShaderManager), folder(dir / "ShaderCache") {}
    // Drops the cached pairs before the base fixture is torn down. Some tests have already
    // released the cache themselves, so a second release has to be harmless.
    ~ShaderCacheTest() override { shaders.ReleaseCache(); }

    // The manager gets the parent directory and finds the files in ShaderCache below it. Files
    // have to be in place before this call. The result is expected to be 0 even when the folder is
    // missing entries or holds damaged ones.
    void Read() { EXPECT_EQ(shaders.ReadShaderFromCache(dir.Path().c_str(), 0), 0u); }
    std::string CachePath(const std::string& name) const { return folder + "/" + name; }

    // The token stream a shader resource's device shader was made from.
    template <class Shader>
    static std::vector<uint32_t> Function(oxGfxResource* resource) {
        // A null resource or one of another type gives an empty list, so the comparison with the
        // assembled tokens fails instead of the test crashing.
        auto* shader = dynamic_cast<Shader*>(resource);
        if (!shader) return {};
        // The first call asks for the size in bytes, the second copies the stream into the words
        // sized from it.
        std::vector<uint32_t> words(shader->FunctionBytes() / 4);
        shader->FunctionBytes(words.data(), static_cast<uint32_t>(words.size() * 4));
        return words;
    }

    // A pair built on the device from assembly, held by the test.
    std::pair<oxGfxD3DVertexShader*, oxGfxD3DPixelShader*> MakePair(const char* pixelSource) {
        // Both shaders are created under null hashcodes, so they have no name to be found by.
        auto* vertex = static_cast<oxGfxD3DVertexShader*>(
            manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType));
        auto* pixel = static_cast<oxGfxD3DPixelShader*>(
            manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType));
        const std::vector<uint32_t> v = Assemble(shadertest::kVertexSource);
        const std::vector<uint32_t> p = Assemble(pixelSource);
        // The length is passed in tokens, not in bytes.
        EXPECT_EQ(vertex->CreateFromTokens(v.data(), static_cast<uint32_t>(v.size())), 0u);
        EXPECT_EQ(pixel->CreateFromTokens(p.data(), static_cast<uint32_t>(p.size())), 0u);
        // These references belong to the test; ReleaseHeld gives them back. With them the count
        // stands at 1, which the reference checks in the write tests build on.
        vertex->AddRef();
        pixel->AddRef();
        held.push_back(vertex);
        held.push_back(pixel);
        return {vertex, pixel};
    }
    // The destructor does not do this, so a test that used MakePair calls it at its end. Clearing
    // the list keeps a second call from releasing the same shaders again.
    void ReleaseHeld() {
        for (oxGfxResource* resource : held)
            ReleaseGfxResource(resource);
        held.clear();
    }

    oxGfxPCShaderManager& shaders;
    std::string folder;
    std::vector<oxGfxResource*> held;
};

TEST_F(ShaderCacheTest, AListedTokenFileResolvesItsKeys) {
    BuildCache(R"({"files": [{"key": "1ACA1AEB6207BD2B", "time": 0, "shaders": [)" +
                   Shader(R"("name": "Water", "kind": 2, "spec": "5")") + "]}]}",
               folder);
    // A list line holds a number, the file's key in hexadecimal and its time, and ends in a
    // carriage return and a line feed.
    EXPECT_EQ(ReadFile(CachePath("Shaders.lst")), "0 1ACA1AEB6207BD2B 0\r\n");
    Read();
    EXPECT_TRUE(shaders.KnowsCacheFile(oxGfxHashcode(kFileKey)));
    EXPECT_EQ(shaders.Options(), oxGfxGenericShaderManager::kBuildFromCache);

    // The manifest gives name, kind and spec but no key. The lookup works because oxGfxShaderKey
    // makes the same key from kind 2, the name and spec 5 as the content tool stored.
    const oxGfxHashcode spec(5);
    const oxGfxHashcode key = oxGfxShaderKey(2, Name("Water"), spec);
    oxGfxResource *vertex = nullptr, *pixel = nullptr;
    ASSERT_EQ(shaders.GetShader(spec, &vertex, &pixel, 2, Name("Water")), 0u);
    EXPECT_EQ(shaders.CurrentKey(), key);
    EXPECT_EQ(Function<oxGfxD3DVertexShader>(vertex), Assemble(shadertest::kVertexSource));
    EXPECT_EQ(Function<oxGfxD3DPixelShader>(pixel), Assemble(shadertest::kRedSource));
    EXPECT_EQ(vertex->RefCount(), 1);  // the cached pair's reference
    EXPECT_TRUE(shaders.IsCached(key));
    // The first request creates and caches the pair but does not make it ready yet. GetShader adds
    // no reference for the caller, so the count of 1 above belongs to the cache.
    EXPECT_FALSE(shaders.IsReady(key));
    const auto* rebuild = shaders.FindRebuildData(key);
    ASSERT_NE(rebuild, nullptr);
    EXPECT_EQ(rebuild->kind, 2u);
    EXPECT_EQ(rebuild->spec, spec);
    EXPECT_EQ(rebuild->name, Name("Water"));

    // The second request hands out the same pair and makes it ready.
    oxGfxResource *vertex2 = nullptr, *pixel2 = nullptr;
    ASSERT_EQ(shaders.GetShader(spec, &vertex2, &pixel2, 2, Name("Water")), 0u);
    EXPECT_EQ(vertex2, vertex);
    EXPECT_EQ(pixel2, pixel);
    EXPECT_TRUE(shaders.IsReady(key));
}

TEST_F(ShaderCacheTest, AStaleLineErasesItsFileAndOnlyAPlainKeyNamedFile) {
    // The file is listed with time 5 while Read passes 0, and that difference is what makes the
    // line stale.
    BuildCache(R"({"files": [{"key": "1A2B", "time": 5, "shaders": [)" + Shader(R"("key": "77")") + "]}]}",
               folder);
    ASSERT_TRUE(std::filesystem::exists(CachePath("1A2B.sha")));
    const std::string outside = dir.Write("victim.sha", "keep me");
    const std::string list = ReadFile(CachePath("Shaders.lst"));
    // Both added lines lead from the cache folder to victim.sha in its parent, and both carry the
    // stale time 5, so the file would be erased if either name were accepted. The second begins
    // with hexadecimal digits, which shows that the whole name has to be a key and not just its
    // start. The genuine line comes last, so it must still be handled after two ignored ones.
    dir.Write("ShaderCache/Shaders.lst", "0 ../victim 5\r\n0 1a2b/../../victim 5\r\n" + list);
    Read();
    EXPECT_FALSE(std::filesystem::exists(CachePath("1A2B.sha")));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(
        ChannelHas("oxGfxGenericShaderManager::ReadShaderFromCache() - Erasing shader in cache [1A2B] due "
                   "to its time being too much different than shader time."));
    EXPECT_TRUE(ChannelHas("Ignoring cache entry [../victim]: not a cache key"));
    // An erased file leaves nothing behind in memory: neither its shader's tokens nor its own key
    // are known.
    EXPECT_EQ(shaders.FindTokens(oxGfxHashcode(0x77)), nullptr);
    EXPECT_FALSE(shaders.KnowsCacheFile(oxGfxHashcode(0x1A2B)));
}

TEST_F(ShaderCacheTest, MissingPairsFallBackToTheInvalidShaderOfTheirKind) {
    // The archive stores an InvalidShader for kind 0 alone, so the same missing name can be
    // requested once with a fallback and once without.
    BuildCache(R"({"offline": {"shaders": [)" + Shader(R"("name": "InvalidShader", "kind": 0)") +
                   R"(], "kinds": [{"name": "InvalidShader", "kinds": 1}]}})",
               folder);
    Read();
    const oxGfxGenericShaderManager::Pair fallback = shaders.Fallback(0);
    ASSERT_NE(fallback.vertex, nullptr);
    EXPECT_EQ(shaders.Fallback(1).vertex, nullptr);  // no kind-1 "InvalidShader" is stored

    oxGfxResource *vertex = nullptr, *pixel = nullptr;
    char report[200];
    // The report names the shader by hash and kind, then gives the options key and the described
    // options, which are empty here.
    std::snprintf(
        report, sizeof(report), " - Building Shader [Missing(%llX)](0) : %llX : { }",
        static_cast<unsigned long long>(Name("Missing").value),
        static_cast<unsigned long long>(kGfxNoShaderOptions.value));  // the options key, not the shader key
    for (int request = 0; request < 2; ++request) {
        // A request answered with the fallback counts as a success and returns 0, so a caller can
        // tell the substitute only by comparing the pair.
        EXPECT_EQ(shaders.GetShader(kGfxNoShaderOptions, &vertex, &pixel, 0, Name("Missing")), 0u);
        EXPECT_EQ(vertex, fallback.vertex);
        EXPECT_EQ(pixel, fallback.pixel);
    }
    int reports = 0;
    for (const std::string& line : channel.Lines())
        reports += line.find(report) != std::string::npos;
    EXPECT_EQ(reports, 2);  // the fallback key is not remembered: every request is reported

    // Kind 1 has no fallback: the key is remembered as missing and reported once.
    const oxGfxHashcode key = oxGfxShaderKey(1, Name("Missing"), kGfxNoShaderOptions);
    // Without a fallback the result is 1 and the vertex pointer is cleared, although it still held
    // the kind-0 fallback from the loop above.
    EXPECT_EQ(shaders.GetShader(kGfxNoShaderOptions, &vertex, &pixel, 1, Name("Missing")), 1u);
    EXPECT_EQ(vertex, nullptr);
    EXPECT_TRUE(shaders.IsMissing(key));
    // The line count is taken after the first failed request. The second one has to fail in the
    // same way without adding a line.
    const size_t lines = channel.Lines().size();
    EXPECT_EQ(shaders.GetShader(kGfxNoShaderOptions, &vertex, &pixel, 1, Name("Missing")), 1u);
    EXPECT_EQ(channel.Lines().size(), lines);
    EXPECT_EQ(shaders.GetShader(kGfxNoShaderOptions, &vertex, &pixel, 9, Name("Missing")), 1u);  // no kind 9
}

TEST_F(ShaderCacheTest, LongReportsAreCutAfterAClosingBracket) {
    Read();
    // The describer is passed as a plain function, so the lambda cannot capture anything. A static
    // string is reachable without a capture.
    static std::string spec;
    spec = "{ ";
    // Adds options until the text has at least 1000 characters, each ending in a closing bracket
    // where the report may be cut.
    for (int i = 0; spec.size() < 1000; ++i)
        spec += "( Option" + std::to_string(i) + "(1234ABCD) = " + std::to_string(i) + " ) ";
    spec += "}\n";
    oxGfxGenericShaderManager::SetSpecDescriber(
        [](oxGfxHashcode, char* out, size_t size) { std::snprintf(out, size, "%s", spec.c_str()); });
    // Remembers how many lines exist before the request, so that the lines written by Read are not
    // taken for pieces of the report.
    const size_t first = channel.Lines().size();
    oxGfxResource *vertex = nullptr, *pixel = nullptr;
    shaders.GetShader(oxGfxHashcode(42), &vertex, &pixel, 3, Name("Long"));
    // The describer is shared by the whole class and is taken out right after its one use;
    // otherwise it would still describe options in later tests.
    oxGfxGenericShaderManager::SetSpecDescriber(nullptr);

    char head[128];
    std::snprintf(head, sizeof(head), " - Building Shader [Long(%llX)](3) : %llX : ",
                  static_cast<unsigned long long>(Name("Long").value),
                  static_cast<unsigned long long>(oxGfxHashcode(42).value));
    // The description already ends in a line break and the report adds its own, so the full text
    // ends in two.
    const std::string report = head + spec + "\n";
    const std::vector<std::string> lines = channel.Lines();
    const std::vector<std::string> pieces(lines.begin() + first, lines.end());
    // Needs at least two cut pieces and a rest. Stopping here also protects the later use of the
    // last piece.
    ASSERT_GE(pieces.size(), 3u);
    std::string joined;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        EXPECT_EQ(piece.substr(piece.size() - 2), ")\n");  // each piece ends at a ')' and a line break
        // The line break added at the cut is not counted. The remaining text must be longer than
        // kLogPieceMinimum, so a bracket that comes too early is passed over.
        EXPECT_GE(piece.size() - 1, oxGfxGenericShaderManager::kLogPieceMinimum + 1);
        // Removes the added line break again, so that the joined pieces can be compared with the
        // uncut report.
        joined += piece.substr(0, piece.size() - 1);
    }
    EXPECT_LE(pieces.back().size(), oxGfxGenericShaderManager::kLogTextWhole);
    joined += pieces.back();
    // Equality shows that the cuts neither lost nor repeated a character.
    EXPECT_EQ(joined, report);
}

TEST_F(ShaderCacheTest, TokenFilesWinOverTheArchiveAndTheLaterEntryOfAKeyWins) {
    // Key 10 is stored three times: red and then blue in the token file, and red again in the
    // archive. Finding blue therefore proves both rules at once. Key 20 is in the archive alone
    // and shows that it is still read.
    BuildCache(R"({"files": [{"key": "AB", "time": 0, "shaders": [)" + Shader(R"("key": "10")") + "," +
                   Shader(R"("key": "10")", shadertest::kBlueSource) + R"(]}],
                   "offline": {"shaders": [)" +
                   Shader(R"("key": "10")") + "," + Shader(R"("key": "20")") + R"(],
                   "kinds": [{"name": "Rock", "kinds": 5}, {"name": "Rock", "kinds": 6}],
                   "aliases": [{"name": "Stone", "target": "Rock"}, {"name": "Stone", "target": "Pebble"}]}})",
               folder);
    Read();
    const std::vector<uint32_t> blue = Assemble(shadertest::kBlueSource);
    const auto* tokens = shaders.FindTokens(oxGfxHashcode(0x10));
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(tokens->pixel.tokens, tokens->pixel.tokens + tokens->pixel.count), blue);
    EXPECT_NE(shaders.FindTokens(oxGfxHashcode(0x20)), nullptr);
    // The later entry replaces the earlier one: 5 followed by 6 gives 6, where combining the bits
    // would give 7.
    EXPECT_EQ(shaders.ShaderKinds(Name("Rock")), 6u);
    EXPECT_TRUE(shaders.IsShaderLoaded(Name("Rock")));
    EXPECT_EQ(shaders.ShaderKinds(Name("Pebble")), 0u);
    // Stone is listed twice, and its second target wins although no kinds are listed for Pebble. A
    // name without an alias resolves to itself.
    EXPECT_EQ(shaders.ResolveAlias(Name("Stone")), Name("Pebble"));
    EXPECT_EQ(shaders.ResolveAlias(Name("Rock")), Name("Rock"));
    EXPECT_STREQ(oxGfxHashcode::GetName(Name("Pebble")), "Pebble");
}

TEST_F(ShaderCacheTest, DamagedFilesAreIgnored) {
    BuildCache(R"({"files": [{"key": "AB", "time": 0, "shaders": [)" + Shader(R"("key": "10")") + "]}]," +
                   R"("offline": {"shaders": [)" + Shader(R"("key": "20")") + "]}}",
               folder);
    const std::string sha = ReadFile(CachePath("AB.sha"));
    // Three bytes are missing from the end, so the last 4-byte word is incomplete. The archive is
    // cut down to its first 20 bytes.
    dir.Write("ShaderCache/AB.sha", sha.substr(0, sha.size() - 3));
    const std::string offline = ReadFile(CachePath("Offline.sha"));
    dir.Write("ShaderCache/Offline.sha", offline.substr(0, 20));
    Read();
    // The list still names AB, but a file counts as known only if it could be loaded. None of its
    // entries are used, not even those before the cut.
    EXPECT_FALSE(shaders.KnowsCacheFile(oxGfxHashcode(0xAB)));
    EXPECT_EQ(shaders.FindTokens(oxGfxHashcode(0x10)), nullptr);
    EXPECT_EQ(shaders.FindTokens(oxGfxHashcode(0x20)), nullptr);
    EXPECT_TRUE(ChannelHas("oxGfxPCShaderManager::LoadCacheFile() - Damaged cache file"));
    EXPECT_TRUE(ChannelHas("oxGfxPCShaderManager::LoadOfflineCache() - Damaged cache file"));
}

TEST_F(ShaderCacheTest, WritingMergesNewEntriesAfterTheOldOnes) {
    Read();  // an empty folder
    const oxGfxHashcode file(0xF00D);
    auto [vertex, red] = MakePair(shadertest::kRedSource);
    // Queuing does not touch the disk; WriteShaderCache below creates both the token file and its
    // list line.
    ASSERT_EQ(shaders.QueueCacheWrite(file, vertex, red, oxGfxHashcode(0x111), 9), 0u);
    EXPECT_EQ(shaders.WriteShaderCache(), 0u);
    EXPECT_EQ(ReadFile(CachePath("Shaders.lst")), "0 F00D 0\r\n");
    const shadertest::AlignedFile first(CachePath("F00D.sha"));
    oxGfxShaFile before;
    ASSERT_TRUE(oxGfxParseShaFile(first.data(), first.size, &before));
    // A pair is stored as the vertex stream followed directly by the pixel stream, so the token
    // count is the sum of both and the pixel part starts after vertexTokenCount words.
    const uint32_t vertexWords = static_cast<uint32_t>(Assemble(shadertest::kVertexSource).size());
    const uint32_t pairWords = vertexWords + static_cast<uint32_t>(Assemble(shadertest::kRedSource).size());
    ASSERT_EQ(before.entryCount, 1u);
    EXPECT_EQ(before.tokenCount, pairWords);
    EXPECT_EQ(before.Entry(0).key, 0x111u);
    EXPECT_EQ(before.Entry(0).firstToken, 0u);
    EXPECT_EQ(before.Entry(0).vertexTokenCount, vertexWords);
    EXPECT_EQ(before.Entry(0).word, 9);

    auto [vertex2, blue] = MakePair(shadertest::kBlueSource);
    // Goes to the same file under a new key, so this write has to merge with what is on disk.
    shaders.QueueCacheWrite(file, vertex2, blue, oxGfxHashcode(0x222), 1);
    EXPECT_EQ(shaders.WriteShaderCache(), 0u);
    const shadertest::AlignedFile second(CachePath("F00D.sha"));
    oxGfxShaFile after;
    ASSERT_TRUE(oxGfxParseShaFile(second.data(), second.size, &after));
    ASSERT_EQ(after.entryCount, 2u);
    // Old tokens and entries stay where they were; the new ones follow.
    EXPECT_EQ(std::vector<uint32_t>(after.tokens, after.tokens + before.tokenCount),
              std::vector<uint32_t>(before.tokens, before.tokens + before.tokenCount));
    EXPECT_EQ(after.Entry(0).key, 0x111u);
    EXPECT_EQ(after.Entry(0).firstToken, 0u);
    EXPECT_EQ(after.Entry(1).key, 0x222u);
    // Token positions count from the start of the file's token area. The second pair begins where
    // the first file's tokens ended, which is why the old entry keeps its position of 0.
    EXPECT_EQ(after.Entry(1).firstToken, before.tokenCount);
    const oxGfxTokenRange pixel = after.PixelStream(after.Entry(1));
    EXPECT_EQ(std::vector<uint32_t>(pixel.tokens, pixel.tokens + pixel.count),
              Assemble(shadertest::kBlueSource));
    // The .old file exists only while a merge is under way; a completed one removes it.
    EXPECT_FALSE(std::filesystem::exists(CachePath("F00D.old")));
    EXPECT_EQ(shaders.PendingWrites(), 0u);

    // What was written is read back by the next start.
    EXPECT_EQ(shaders.LoadCacheFile(file), 0u);
    EXPECT_NE(shaders.FindTokens(oxGfxHashcode(0x222)), nullptr);
    ReleaseHeld();
}

TEST_F(ShaderCacheTest, WithNothingPendingTheListIsNotRewritten) {
    Read();
    // Written after Read, so the text is not parsed as a list. It is there to show any later
    // rewrite.
    dir.Write("ShaderCache/Shaders.lst", "sentinel");
    EXPECT_EQ(shaders.WriteShaderCache(), 0u);
    EXPECT_EQ(ReadFile(CachePath("Shaders.lst")), "sentinel");
}

TEST_F(ShaderCacheTest, AnOldFileLeftByAnInterruptedMergeIsMergedBack) {
    BuildCache(R"({"files": [{"key": "CAFE", "time": 0, "shaders": [)" + Shader(R"("key": "31")") + "]}]}",
               folder);
    // Recreates the state of a merge that stopped halfway: the good file waits as .old and the
    // .sha holds unusable text. The list still names CAFE, so Read meets the broken file first.
    std::filesystem::rename(CachePath("CAFE.sha"), CachePath("CAFE.old"));
    dir.Write("ShaderCache/CAFE.sha", "half-written");
    Read();
    auto [vertex, blue] = MakePair(shadertest::kBlueSource);
    shaders.QueueCacheWrite(oxGfxHashcode(0xCAFE), vertex, blue, oxGfxHashcode(0x32), 0);
    EXPECT_EQ(shaders.WriteShaderCache(), 0u);
    EXPECT_FALSE(std::filesystem::exists(CachePath("CAFE.old")));
    const shadertest::AlignedFile merged(CachePath("CAFE.sha"));
    oxGfxShaFile file;
    ASSERT_TRUE(oxGfxParseShaFile(merged.data(), merged.size, &file));
    // Key 31 can only have come from the .old file, and the newly queued 32 follows it. Had the
    // merge started from the broken .sha, one entry would be left.
    ASSERT_EQ(file.entryCount, 2u);
    EXPECT_EQ(file.Entry(0).key, 0x31u);
    EXPECT_EQ(file.Entry(1).key, 0x32u);
    EXPECT_EQ(ReadFile(CachePath("Shaders.lst")), "0 CAFE 0\r\n");
    ReleaseHeld();
}

TEST_F(ShaderCacheTest, AListThatCannotBeWrittenDropsThePendingWrites) {
    Read();
    auto [vertex, red] = MakePair(shadertest::kRedSource);
    shaders.QueueCacheWrite(oxGfxHashcode(1), vertex, red, oxGfxHashcode(2), 0);
    // One reference is the test's and one the queue's, which keeps the shaders alive until they
    // are written.
    EXPECT_EQ(vertex->RefCount(), 2);
    // Without the folder the list cannot be created, so the write reports 1. The queue is emptied
    // all the same, and a later write will not try these shaders again.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(shaders.WriteShaderCache(), 1u);
    EXPECT_EQ(shaders.PendingWrites(), 0u);
    EXPECT_EQ(vertex->RefCount(), 1);  // the writer's reference is given back
    // A pair without its vertex shader is turned down with 4.
    EXPECT_EQ(shaders.QueueCacheWrite(oxGfxHashcode(1), nullptr, red, oxGfxHashcode(2), 0), 4u);
    ReleaseHeld();
}

TEST_F(ShaderCacheTest, ReleasingTheCacheGivesBackThePairs) {
    BuildCache(R"({"files": [{"key": "AB", "time": 0, "shaders": [)" +
                   Shader(R"("name": "Grass", "kind": 4)") + "]}]}",
               folder);
    Read();
    oxGfxResource *vertex = nullptr, *pixel = nullptr;
    ASSERT_EQ(shaders.GetShader(kGfxNoShaderOptions, &vertex, &pixel, 4, Name("Grass")), 0u);
    const uint32_t count = manager->ResourceCount();
    // Together with the cache's own reference the count is 2, so the release leaves 1 and the
    // shader can still be inspected. Without this the next check would read a deleted object.
    vertex->AddRef();  // kept past the release
    shaders.ReleaseCache();
    EXPECT_EQ(vertex->RefCount(), 1);
    EXPECT_FALSE(shaders.IsCached(oxGfxShaderKey(4, Name("Grass"), kGfxNoShaderOptions)));
    // The release drops the loaded token streams as well as the pairs, so the shader cannot be
    // built again from memory.
    EXPECT_EQ(shaders.FindTokens(oxGfxShaderKey(4, Name("Grass"), kGfxNoShaderOptions)), nullptr);
    EXPECT_EQ(manager->ResourceCount(), count);  // the shaders are anonymous
    // Gives back the test's own reference, the last one on the vertex shader.
    ReleaseGfxResource(vertex);
}

}  // namespace
