// Effect blocks and tracks from their JSON form: the demo's effect as the library reads it back, and the
// descriptions the builder refuses.
#include "tools/content/graphics/effect_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_paths.h"
#include "tools/content/json.h"
#include "tools/content/tool_files.h"

namespace {

// Runs effect descriptions through the parser and the builder, then checks the bytes directly or
// through the dump. Build chains the first two steps and stops at the first that fails; both
// report through the same error string, so a false result alone does not tell which one refused.
// Tracks skip this helper and call the parser and BuildEffectTrack separately.
bool Build(const std::string& json, std::vector<uint8_t>* block, std::string* error) {
    JsonValue source;
    if (!ParseJson(json, &source, error)) return false;
    return BuildEffectBlock(source, block, error);
}

TEST(EffectBlock, TheDemoEffectDumpsAsTheLibraryReadsIt) {
    std::vector<uint8_t> text, block;
    std::string error;
    ASSERT_TRUE(
        ReadWholeFile(zorva::test::SourceDir() + "/content/banks/zorva/DEMO_SPARKS.FX.json", &text, &error));
    ASSERT_TRUE(Build(std::string(text.begin(), text.end()), &block, &error)) << error;
    // The header: type 6, version 1, the root's offset, the byte size, 0.
    ASSERT_GE(block.size(), 16u);
    EXPECT_EQ(block[0], 6);
    EXPECT_EQ(block[2], 1);
    EXPECT_EQ(block.size() % 16, 0u);
    std::string dump;
    ASSERT_TRUE(DumpEffectBlock(block, &dump, &error)) << error;
    // The match is exact, so a change to the demo's JSON or to the dump's wording must be made
    // here too. The root at 16 directly follows the 16-byte header.
    EXPECT_EQ(
        dump,
        "Composite \"DEMO_SPARKS\" at 16 id 0x4658303100000002 loop 4294967295 duration 2\n"
        "  [0, 2]\n"
        "  Particles \"DEMO_SPARKS.PRT\" at 192 id 0x4658303100000003 loop 0 particles 0x5052543100000001\n");
}

TEST(EffectBlock, DescriptionsTheBuilderRefuses) {
    // Each case is well-formed JSON, so the refusal comes from the builder and not the parser. The
    // long name has 41 characters.
    const char* const cases[] = {
        R"({"node": {}})",
        R"({"root": {"type": "Fountain"}})",
        R"({"root": {"type": "Blank", "name": "a name of more than thirty-one characters"}})",
        R"({"root": {"type": "Particles", "particles": 5}})",
        R"({"root": {"type": "Composite", "children": [{"start": 0}]}})",
    };
    for (const char* json : cases) {
        // Fresh per case, or a message left by the previous one could satisfy the check for a
        // reason.
        std::vector<uint8_t> block;
        std::string error;
        EXPECT_FALSE(Build(json, &block, &error)) << json;
        EXPECT_FALSE(error.empty()) << json;
    }
}

TEST(EffectBlock, AnItemThatIsNoEffectBlockDoesNotDump) {
    std::string dump, error;
    EXPECT_FALSE(DumpEffectBlock(std::vector<uint8_t>(40, 0), &dump, &error));
}

TEST(EffectTrack, ChunksInOrderEndingWithEof) {
    JsonValue source;
    std::string error;
    ASSERT_TRUE(
        ParseJson(R"({"curves": [{"animator": 1, "times": [0, 1], "values": [2, 3]}]})", &source, &error));
    std::vector<uint8_t> track;
    ASSERT_TRUE(BuildEffectTrack(source, &track, &error)) << error;
    // "FXES" (empty), "DATA" (count, 16 bytes, one curve of 8 + 16 bytes), "IDS!" (a word, one binding),
    // "EOF!".
    ASSERT_EQ(track.size(), size_t(8 + 8 + 20 + 24 + 8 + 20 + 8));
    // A chunk starts with 8 bytes, its tag in the first four. "FXES" has no payload, so "DATA"
    // starts at 8; the empty "EOF!" starts 8 before the end, at 88 of 96.
    EXPECT_EQ(std::string(track.begin(), track.begin() + 4), "FXES");
    EXPECT_EQ(std::string(track.begin() + 8, track.begin() + 12), "DATA");
    EXPECT_EQ(std::string(track.end() - 8, track.end() - 4), "EOF!");
    // Two times against one value: the parse must pass, so that the refusal is BuildEffectTrack's.
    ASSERT_TRUE(ParseJson(R"({"curves": [{"times": [0, 1], "values": [2]}]})", &source, &error));
    EXPECT_FALSE(BuildEffectTrack(source, &track, &error));
}

}  // namespace
