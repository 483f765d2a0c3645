// Movies from the content tool: `vmf write` from the record-level JSON form, `vmf dump` of what it wrote
// (tags, frames, labels, strings), a bank manifest's "movie" entry, and refusals of bad sources and of
// movies that fail the player's checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/flash/format/movie_format.h"
#include "engine/platform/file/container.h"
#include "support/test_support.h"
#include "tools/content/content_tool_run.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_writer.h"

namespace {

using zorva::test::ReadFile;
using zorva::test::RunTool;
using zorva::test::TempDir;

// The expected values in the first test are counted from this source. Sprite 1 shows two frames
// and the root shows two, four in all. A label belongs to the frame that the next showFrame
// closes, so "in" is on root frame 1 and "out" on frame 2. The jump goes back to "x", a label
// inside the action list and not a timeline label.
constexpr const char* kVmfHud = R"({"stage": [320, 240], "frameRate": 30, "highestCharacterId": 2,
  "displayEntries": 4, "spriteInstances": 2, "depthCapacity": 4, "timeline": [
    {"sprite": 1, "depthCapacity": 2, "timeline": [{"label": "blink"}, {"showFrame": true}, {"showFrame": true}]},
    {"place": {"depth": 1, "character": 1, "name": "ammo", "translate": [20, 40]}},
    {"label": "in"},
    {"actions": [["push", "/:score", 0], ["op", 29], ["label", "x"], ["gotoLabel", "out"], ["jump", "x"]]},
    {"showFrame": true},
    {"label": "out"},
    {"showFrame": true}]})";

// A parse failure is recorded but does not stop the caller, because gtest's ASSERT macros need a
// function that returns void. Callers therefore still check what they look up.
JsonValue VmfParse(const std::string& text) {
    JsonValue json;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &json, &error)) << error << "\n" << text;
    return json;
}

// A null array gives an empty list, so a missing member shows up as a failed comparison and not as
// a crash.
std::vector<std::string> VmfTexts(const JsonValue* array) {
    std::vector<std::string> texts;
    if (array)
        for (const JsonValue& v : array->items)
            texts.push_back(v.text);
    return texts;
}

// The written file is checked twice: first through the engine's own format functions, then through
// the text of the dump, whose values are compared with the source and with the header read here.
TEST(VmfTool, WritesAMovieTheDumpReadsBack) {
    TempDir dir;
    const std::string source = dir.Write("hud.json", kVmfHud);
    const std::string movie = (dir.Path() / "hud.vmf").string();
    auto write = RunTool({"vmf", "write", source, movie});
    ASSERT_EQ(write.code, 0) << write.err;
    const std::string read = ReadFile(movie);
    const std::vector<uint8_t> bytes(read.begin(), read.end());
    flash::MovieHeader header;
    ASSERT_TRUE(flash::ReadMovieHeader(bytes.data(), bytes.size(), &header));
    EXPECT_EQ(header.frameRate, 30);
    // The header keeps the stage in twentieths of a pixel: 320 in the source becomes 6400.
    EXPECT_EQ(header.stageWidth, 320.0f * 20.0f);
    EXPECT_TRUE(flash::MovieChecksumMatches(bytes.data(), bytes.size()));
    const flash::MovieCheck check = flash::CheckMovie(bytes.data(), bytes.size());
    ASSERT_TRUE(check.ok) << check.reason;
    // Showing frames inside the sprite counts too: 2 in sprite 1 plus 2 in the root.
    EXPECT_EQ(check.showFrames, 4u);

    auto dump = RunTool({"vmf", "dump", movie});
    ASSERT_EQ(dump.code, 0) << dump.err;
    const JsonValue json = VmfParse(dump.out);
    const JsonValue* head = json.Find("header");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Find("version")->text, "2.8");
    EXPECT_EQ(head->Find("showFrames")->text, "4");
    // "0x" and eight digits take 10 characters plus the terminator, so 16 is enough. The
    // comparison is on text, so zero padding and upper case matter.
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", header.checksum);
    EXPECT_EQ(head->Find("crc")->text, crc);
    // The root and the nested sprite, each with its frame table.
    const JsonValue* sprites = json.Find("sprites");
    ASSERT_EQ(sprites->items.size(), 2u);
    EXPECT_EQ(sprites->items[0].Find("frames")->items.size(), 2u);
    EXPECT_EQ(sprites->items[1].Find("id")->text, "1");
    EXPECT_EQ(sprites->items[1].Find("frames")->items.size(), 2u);
    // Labels with the frame of their own timeline.
    const JsonValue* labels = json.Find("labels");
    // The sprite's label comes first because the sprite opens the root timeline. The count must
    // hold before index 2 is read.
    ASSERT_EQ(labels->items.size(), 3u);
    EXPECT_EQ(labels->items[0].Find("label")->text, "blink");
    EXPECT_EQ(labels->items[0].Find("frame")->text, "1");
    EXPECT_EQ(labels->items[2].Find("label")->text, "out");
    EXPECT_EQ(labels->items[2].Find("frame")->text, "2");
    // Strings are listed in source order and repeats are kept: the first "out" comes from
    // gotoLabel, the second from the label itself. The jump label "x" is absent, since it only
    // marks a place in the actions.
    EXPECT_EQ(VmfTexts(json.Find("strings")),
              (std::vector<std::string>{"blink", "ammo", "in", "/:score", "out", "out"}));
    // The tags in chain order, End last.
    const JsonValue* tags = json.Find("tags");
    EXPECT_EQ(tags->items.front().Find("tag")->text, "Sprite");
    // The source has no such tag; the writer adds it.
    EXPECT_EQ(tags->items.back().Find("tag")->text, "End");
}

TEST(VmfTool, RefusesSourcesItCannotWriteAndMoviesThatFailTheirChecks) {
    TempDir dir;
    const std::string movie = (dir.Path() / "m.vmf").string();
    // The error is a fragment to be found in the tool's error output, not the whole message.
    struct Case {
        const char* source;
        const char* error;
    };
    for (const Case& c : {Case{R"({"timeline": [{"unknown": 1}]})", "unknown tag"},
                          Case{R"({"timeline": [{"actions": [["jump", "nowhere"]]}]})", "missing label"},
                          Case{R"({"frameRate": 0, "timeline": []})", "frameRate"},
                          Case{R"({"stage": [1], "timeline": []})", "stage"}}) {
        const std::string source = dir.Write("bad.json", c.source);
        auto run = RunTool({"vmf", "write", source, movie});
        // EXPECT and not ASSERT, so one failing case does not hide those after it.
        EXPECT_EQ(run.code, 1) << c.source;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    // A written movie damaged afterwards: the dump names the loader's reason.
    zorva::tools::VmfMovie m;
    // A single frame is enough for a movie that WriteVmf accepts, so the later refusal comes from
    // the cut alone.
    m.root.ShowFrame();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(zorva::tools::WriteVmf(m, &bytes, &error));
    // Losing the last four bytes leaves the start of the file intact, so the dump gets past the
    // magic and fails on an offset that now points beyond the end.
    bytes.resize(bytes.size() - 4);
    // Building the string from a range keeps zero bytes, which a C string would end at.
    const std::string cut = dir.Write("cut.vmf", std::string(bytes.begin(), bytes.end()));
    auto dump = RunTool({"vmf", "dump", cut});
    EXPECT_EQ(dump.code, 1);
    EXPECT_NE(dump.err.find("offset past the end at offset"), std::string::npos) << dump.err;
    const std::string text =
        dir.Write("text.vmf", "not a movie at all, but long enough for a header........");
    EXPECT_NE(RunTool({"vmf", "dump", text}).err.find("no \"VMF\" magic"), std::string::npos);
}

TEST(VmfTool, ABankManifestCarriesAMovieEntry) {
    TempDir dir;
    // The same movie source is spliced in as the value of "movie"; the tail closes the entry, the
    // list and the manifest.
    const std::string manifest = dir.Write(
        "bank.json",
        std::string(R"({"entries": [{"name": "Data/HUD.VMF", "codes": [0, 0], "movie": )") + kVmfHud + "}]}");
    const std::string bank = (dir.Path() / "b.bnk").string();
    auto run = RunTool({"container", "build", manifest, bank});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string read = ReadFile(bank);
    const std::vector<uint8_t> file(read.begin(), read.end());
    oxBankDocument doc;
    ASSERT_EQ(BankOpen(&doc, file.data(), file.size()), kBankOk);
    oxBankEntryInfo info;
    EntryInfoInit(&info);
    ASSERT_EQ(BankGetEntryInfo(doc, 0, &info), kBankOk);
    // The entry's bytes must pass the same check as a movie written to its own file.
    EXPECT_TRUE(flash::CheckMovie(info.data, info.size).ok);
    // A movie entry that does not read is refused by name.
    const std::string bad = dir.Write(
        "bad.json", R"({"entries": [{"name": "Data/X.VMF", "codes": [0, 0], "movie": {"timeline": 3}}]})");
    // The timeline here is a number where a list is needed, so the build must fail with "movie" in
    // its message.
    auto refused = RunTool({"container", "build", bad, bank});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("movie"), std::string::npos) << refused.err;
}

}  // namespace
