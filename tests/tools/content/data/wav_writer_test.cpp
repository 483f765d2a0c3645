// WAVE files from their descriptions: the layout sox and the game's codecs read, with cue points and labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/outside_tools.h"
#include "support/test_support.h"
#include "tests/tools/content/content_tool_run.h"
#include "tools/content/data/wav_writer.h"
#include "tools/content/tool_files.h"

namespace zorva::test {
namespace {

// Assembles the bytes lowest first, so the result doesn't depend on the machine's byte order.
// There is no bounds check: the caller must know that at + 3 lies inside b.
uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(WavWriter, ADescriptionBuildsPcmWithCuesAndLabels) {
    TempDir dir;
    const std::string spec =
        dir.Write("s.json", R"({"rate": 22050, "channels": 2, "samples": [1, -2, 300, -400],
        "cues": [{"id": 7, "position": 1, "label": "Loop"}, {"id": 8, "position": 0}]})");
    ASSERT_EQ(RunTool({"wav", "build", spec, dir / "o.wav"}).code, 0);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(dir / "o.wav", &bytes, &error)) << error;
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, 4), "RIFF");
    // The RIFF size leaves out the tag and the size field itself, 8 bytes together.
    EXPECT_EQ(At32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(text.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(At32(bytes, 16), 16u);
    EXPECT_EQ(At32(bytes, 24), 22050u);
    EXPECT_EQ(text.substr(36, 4), "data");
    // Four 16-bit samples, two for each channel, take 8 bytes.
    EXPECT_EQ(At32(bytes, 40), 8u);
    // Samples start at byte 44, so the fourth is at 44 + 3 * 2 = 50. The cast brings back the
    // sign: 0xFE70 reads as -400.
    EXPECT_EQ(int16_t(bytes[50] | bytes[51] << 8), -400);
    // Offsets from the tag: 4 is the chunk size, 8 the number of points, 12 the first point's id,
    // 16 its position. The points keep the description's order, so id 7 comes first although its
    // position is the later one.
    const size_t cue = text.find("cue ");
    ASSERT_NE(cue, std::string::npos);
    EXPECT_EQ(At32(bytes, cue + 8), 2u);
    EXPECT_EQ(At32(bytes, cue + 12), 7u);
    EXPECT_EQ(At32(bytes, cue + 16), 1u);
    const size_t label = text.find("labl");
    ASSERT_NE(label, std::string::npos);
    // The list type stands right before its first chunk, so this also shows that no other chunk
    // precedes the label.
    EXPECT_EQ(text.substr(label - 4, 4), "adtl");
    EXPECT_EQ(At32(bytes, label + 8), 7u);
    EXPECT_STREQ(text.c_str() + label + 12, "Loop");
    EXPECT_EQ(text.find("labl", label + 4), std::string::npos) << "an unlabelled cue has no label";

    ZORVA_REQUIRE_OUTSIDE(zorva::test::HaveProgram("sox"), "the program sox", "sox");
    EXPECT_EQ(std::system(("sox " + (dir / "o.wav") + " -n stat 2>/dev/null").c_str()), 0)
        << "sox reads the file";
}

TEST(WavWriter, BadDescriptionsAreRefusedWithAMessage) {
    TempDir dir;
    // In turn: a zero rate, nine channels, one sample for two channels, no sound at all, a 5000 Hz
    // tone where half the rate is 4000, and an array in place of the object.
    for (
        const char* spec :
        {R"({"rate": 0, "channels": 1, "samples": [0]})", R"({"rate": 8000, "channels": 9, "samples": [0]})",
         R"({"rate": 8000, "channels": 2, "samples": [0]})", R"({"rate": 8000, "channels": 1})",
         R"({"rate": 8000, "channels": 1, "frames": 4, "tones": [{"frequency": 5000, "amplitude": 1, "decay": 0}]})",
         R"([1])"}) {
        const ToolRun run = RunTool({"wav", "build", dir.Write("s.json", spec), dir / "o.wav"});
        EXPECT_EQ(run.code, 1) << spec;
        EXPECT_NE(run.err.find("zorva-content: "), std::string::npos) << spec;
    }
}

}  // namespace
}  // namespace zorva::test
