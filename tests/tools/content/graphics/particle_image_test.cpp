/*
 * Runs the particle commands of the content tool through RunTool on files in a temporary folder,
 * and checks exit codes, message fragments and bytes. The first test builds the demo's JSON into
 * an image, reads its records in memory, then feeds the dump's text back to the builder and
 * expects the same bytes. The second test gives the builder faulty sources and the dumper a junk
 * file, each of which must end with exit code 1 and a message naming the reason.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/fx/particles/prt_effect.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/content_tool_run.h"
#include "tools/content/tool_files.h"

namespace zorva::test {
namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the tool that
// runs next sees the whole text.
void WriteParticleText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> ReadParticleBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that has a
    // result; after a failed read the caller goes on with whatever bytes are there.
    EXPECT_TRUE(ReadWholeFile(path, &bytes, &error)) << error;
    return bytes;
}

// The demo's image: built, accepted by the library's checks, dumped and built again byte for byte.
TEST(ParticleImageTool, TheDemoImageBuildsDumpsAndBuildsAgainTheSame) {
    TempDir dir;
    const std::string source = SourceDir() + "/content/banks/zorva/DEMO_SPARKS.json";
    ToolRun built = RunTool({"particles", "build", source, dir / "a.prt"});
    ASSERT_EQ(built.code, 0) << built.err;
    std::vector<uint8_t> image = ReadParticleBytes(dir / "a.prt");
    // The records are read in place through casts, so the bytes move to storage aligned for 8-byte
    // values. The division rounds down and the extra word covers the rest: 17 bytes get 3 words,
    // 24 bytes.
    std::vector<uint64_t> aligned(image.size() / 8 + 1);
    std::memcpy(aligned.data(), image.data(), image.size());
    EXPECT_TRUE(ValidatePrtImage(aligned.data(), image.size()));
    const oxPrtEffectRecord* root = PrtImageRoot(aligned.data(), image.size());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->systems.count, 1);
    EXPECT_EQ(root->renderers.count, 1);
    // A table's offset counts from the start of the image, not from the record that holds it.
    const auto* system = reinterpret_cast<const oxPrtSystem*>(
        reinterpret_cast<const uint8_t*>(aligned.data()) + root->systems.offset);
    EXPECT_EQ(system->seed, 1234u);
    EXPECT_EQ(system->gravity[1], -0.5f);
    // The "MAT." chunk ends the image; its length counts its head (16 bytes) and its one entry.
    uint32_t next = 0, matLength = 0;
    // The first chunk's head starts at byte 16 and its distance to the next chunk is at byte 24.
    // The next chunk thus starts at 16 + next, with its own length 8 bytes in.
    std::memcpy(&next, image.data() + 24, 4);
    std::memcpy(&matLength, image.data() + 16 + next + 8, 4);
    EXPECT_EQ(matLength, 32u);
    EXPECT_EQ(16 + next + matLength, image.size());
    EXPECT_EQ(PrtMaterialCount(aligned.data(), image.size()), 1u);

    ToolRun dumped = RunTool({"particles", "dump", dir / "a.prt"});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    EXPECT_NE(dumped.out.find("\"seed\": 1234"), std::string::npos) << dumped.out;
    EXPECT_NE(dumped.out.find("\"0x4D415400000000D1\""), std::string::npos) << dumped.out;
    WriteParticleText(dir / "b.json", dumped.out);
    ASSERT_EQ(RunTool({"particles", "build", dir / "b.json", dir / "b.prt"}).code, 0);
    EXPECT_EQ(ReadParticleBytes(dir / "b.prt"), image);
}

TEST(ParticleImageTool, SourcesThatWouldMakeAnImageTheLibraryRefusesAreRefused) {
    struct Case {
        const char* what;
        const char* json;
        // A fragment looked for in the error output, so the words around it may change freely.
        const char* said;
    } cases[] = {
        {"an emitter index outside the table",
         R"({"materials": [], "systems": [{"emitters": [3]}], "emitters": [{}]})", "outside its table"},
        {"a renderer naming no material", R"({"materials": [], "systems": [{}], "renderers": [{"mode": 1}]})",
         "names no entry"},
        {"a curve on an unknown field",
         R"({"systems": [{}], "modifiers": [{"curves": [{"field": "index", "from": 0, "to": 1}]}]})",
         "must name a particle field"},
        {"a curve without keys", R"({"systems": [{}], "modifiers": [{"curves": [{"field": "red"}]}]})",
         "give 16"},
        {"a vector field given one number", R"({"systems": [{"gravity": 1}]})",
         "\"gravity\" must be 3 numbers"},
        {"a material hash not written as hexadecimal", R"({"materials": [12]})", "must be a hash"},
        {"a capacity past the stored count's range", R"({"capacity": 6.4e92, "systems": [{}]})",
         "\"capacity\" must be a whole number"},
        {"a negative capacity", R"({"capacity": -1, "systems": [{}]})",
         "\"capacity\" must be a whole number"},
        {"a fractional capacity", R"({"capacity": 2.5, "systems": [{}]})",
         "\"capacity\" must be a whole number"},
    };
    TempDir dir;
    // Both paths are reused, so each round overwrites the source of the one before.
    for (const Case& c : cases) {
        WriteParticleText(dir / "in.json", c.json);
        const ToolRun run = RunTool({"particles", "build", dir / "in.json", dir / "out.prt"});
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << ": " << run.err;
    }
    WriteParticleText(dir / "junk.prt", "not a particle image at all, but long enough to have a header");
    const ToolRun dump = RunTool({"particles", "dump", dir / "junk.prt"});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find("not a valid particle image"), std::string::npos) << dump.err;
}

}  // namespace
}  // namespace zorva::test
