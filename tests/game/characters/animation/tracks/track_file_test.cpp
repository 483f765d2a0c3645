// Track files written by the content tool, read as the bank reads them: the blocks up to "EOF!", the links
// of "REFS" patched into the record words of "DATA", and the keys evaluated from the patched words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/characters/animation/tracks/anim_track.h"
#include "tools/content/animation/track_builder.h"

namespace {

// Holds one chunk of each of four kinds. The same text is used by two keys to show that it becomes
// one link with two places to patch, and the third message has no text, so its word must stay 0.
const char kDoorTrack[] = R"({"length": 2.0, "chunks": [
  {"tag": "MSG!", "keys": [{"t": 0.5, "text": "DoorClack", "value": 2.0}, {"t": 1.5, "text": "DoorClack", "value": 3.0},
                           {"t": 1.75, "value": 4.0}]},
  {"tag": "FXS!", "keys": [{"t": 1.0, "effect": "0x4658495800000001", "duration": 0.3, "bone": "0x75DF772B",
                            "flags": 33}]},
  {"tag": "SUBS", "keys": [{"t": 0.25, "time": 2.5, "text": "0x5458544400000007"}]},
  {"tag": "EXTR", "tracks": 1}]})";

// Parsing and building both report through why, and the building is skipped when the text does not
// parse.
bool BuildTrack(const std::string& text, std::vector<uint8_t>* file, std::string* why) {
    JsonValue form;
    return ParseJson(text, &form, why) && BuildAnimTrackFile(form, file, why);
}

// Copies the bytes because a word in the file need not be aligned for a direct read.
uint32_t FileWord(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// The track as the bank binds it: each link's slot written into the words it patches, the texts and
// objects in the link table.
struct BoundTrack {
    // Takes its own copy of the bytes, since binding writes into them. Blocks, texts and the link
    // table all point into this object, so a copy of it would still refer to the first one's
    // storage.
    explicit BoundTrack(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
        const uint32_t tags[] = {Tag("EVT!"), Tag("DATA"), Tag("REFS")};
        BankBlock found[3];
        // Results come in the order of the tags asked for, so index 1 is the data and index 2 the
        // references.
        ScanBlocks(file.data(), static_cast<uint32_t>(file.size()), tags, 3, found);
        for (int i = 0; i < 3; ++i)
            blocks.push_back(found[i]);
        record.event = found[0].contents;
        record.linked.data = found[1].contents;
        record.linked.dataSize = found[1].size;
        record.linked.refs = found[2].contents;
        record.linked.refsSize = found[2].size;
        // Without references the table stays unset, and the data found above can still be used.
        if (!found[2].contents) return;
        const uint8_t* refs = found[2].contents;
        const uint32_t count = FileWord(refs);
        // Entries follow the count. Each has a word with the kind in its low byte and its size in
        // the high half, a number of patches n, n offsets into the data, and then the text or id.
        // With two patches that tail starts 16 bytes into the entry.
        uint32_t at = 4;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t word = FileWord(refs + at);
            const uint32_t n = FileWord(refs + at + 4);
            const uint8_t* tail = refs + at + 8 + 4 * n;
            if ((word & 0xFF) == 3) {
                links.push_back(const_cast<uint8_t*>(tail));
            } else {
                uint64_t id;
                std::memcpy(&id, tail, 8);
                ids.push_back(id);
                links.push_back(&effect);
            }
            for (uint32_t p = 0; p < n; ++p) {
                // Taken after the push, so the first link gets slot 1 and 0 stays free to mean no
                // link. All patches of an entry get the same slot.
                const uint32_t slot = static_cast<uint32_t>(links.size());
                std::memcpy(record.linked.data + FileWord(refs + at + 8 + 4 * p), &slot, 4);
            }
            // The size in the high half moves to the next entry, whatever the length of the tail.
            at += word >> 16;
        }
        // Set only after the loop, because a push may move the array.
        record.linked.links = links.data();
        record.linked.linkCount = static_cast<uint32_t>(links.size());
    }
    // Reads the four characters as they lie in memory, as the file stores them, and leaves out the
    // terminator.
    static uint32_t Tag(const char (&t)[5]) {
        uint32_t v;
        std::memcpy(&v, t, 4);
        return v;
    }
    std::vector<uint8_t> file;
    std::vector<BankBlock> blocks;
    std::vector<void*> links;
    std::vector<uint64_t> ids;
    int effect = 0;
    CEventRecord record;
};

// Logs the fields that show the tool's values reached the right words of each record. Numbers are
// cut to four characters after six decimals are printed, so 1.400000 becomes 1.40.
class FileRecorder : public CTrackListener {
  public:
    void ClearAll() override {}
    void CloseKey(int32_t) override {}
    const CEventRecord* GetTrack(const void*) override { return nullptr; }
    void OnMessageEvent(int32_t, const char* text, const uint8_t* record, float offset) override {
        float value;
        std::memcpy(&value, record + 4, 4);
        log.push_back("MSG " + std::string(text ? text : "(none)") + " " +
                      std::to_string(value).substr(0, 4) + " " + std::to_string(offset).substr(0, 4));
    }
    void OnFxEvent(int32_t, void* effect, const uint8_t* record, float) override {
        log.push_back(std::string("FXS ") + (effect ? "bound" : "unbound") + " flags " +
                      std::to_string(FileWord(record + 8)) + " bone " +
                      std::to_string(FileWord(record + 20)));
    }
    void OnMorphEvent(const char*, const uint8_t*, float) override {}
    // Reads the subtitle's own time from the record, 2.5 in the sample, which is separate from the
    // key's time of 0.25.
    void OnSubtitleEvent(uint64_t id, const uint8_t* record, float) override {
        float time;
        std::memcpy(&time, record + 4, 4);
        log.push_back("SUBS " + std::to_string(id) + " " + std::to_string(time).substr(0, 4));
    }
    void OnExtraEvent(CExtraTrackRange& range, float) override {
        log.push_back("EXTR " + std::to_string(range.end - range.chunk));
    }
    std::vector<std::string> log;
};

TEST(TrackFile, AToolWrittenTrackIsFoundBlockByBlockAndItsLinksLandInTheirWords) {
    std::vector<uint8_t> file;
    std::string why;
    ASSERT_TRUE(BuildTrack(kDoorTrack, &file, &why)) << why;
    // Bytes after "EOF!" are never read: a second DATA block there would win otherwise.
    const uint8_t stray[] = {'D', 'A', 'T', 'A', 4, 0, 0, 0, 1, 2, 3, 4};
    file.insert(file.end(), stray, stray + sizeof stray);
    BoundTrack track(file);
    for (const BankBlock& b : track.blocks)
        ASSERT_NE(b.contents, nullptr);
    // The word just before a block's contents is its size, and must match what the scan reported.
    EXPECT_EQ(track.blocks[1].size,
              FileWord(track.file.data() + (track.blocks[1].contents - track.file.data()) - 4));
    // The stray block has size 4, so any other size shows that the one before the end mark was
    // found.
    EXPECT_NE(track.blocks[1].size, 4u);
    ASSERT_EQ(track.links.size(), 2u);  // one text (used twice) and one effect
    EXPECT_EQ(track.ids, std::vector<uint64_t>{0x4658495800000001ull});
    EXPECT_FLOAT_EQ(TrackLength(&track.record.linked), 2.0f);

    FileRecorder r;
    // The window stops at 1.9, short of the length, so nothing wraps: the message offsets are 1.9
    // - 0.5 = 1.40, 1.9 - 1.5 = 0.40 and 1.9 - 1.75 = 0.15.
    EvaluateTrackKeys(&track.record.linked, r, 0, 0.0f, 1.9f, 2.0f, false);
    const std::vector<std::string> expected = {"MSG DoorClack 2.00 1.40",
                                               "MSG DoorClack 3.00 0.40",
                                               "MSG (none) 4.00 0.15",
                                               "FXS bound flags 33 bone " + std::to_string(0x75DF772Bu),
                                               "SUBS " + std::to_string(0x5458544400000007ull) + " 2.50",
                                               "EXTR 144"};
    EXPECT_EQ(r.log, expected);

    // The sequential reader must resolve the same patched words as the evaluation did.
    uint32_t cursor = 0;
    const char* text = nullptr;
    float time = 0.0f;
    ASSERT_TRUE(ReadNextAnimMessageEvent(&track.record, cursor, &text, &time));
    EXPECT_STREQ(text, "DoorClack");
    EXPECT_FLOAT_EQ(time, 0.5f);
}

TEST(TrackFile, TheDumpGivesBackTheFormAndTheLinks) {
    std::vector<uint8_t> file;
    std::string why;
    ASSERT_TRUE(BuildTrack(kDoorTrack, &file, &why)) << why;
    JsonValue dump;
    ASSERT_TRUE(DumpAnimTrackFile(file, &dump, &why)) << why;
    const std::string text = WriteJson(dump);
    // The duration was written as 0.3 and comes back as 0.300000012, because the file holds it as
    // a 32-bit float.
    for (const char* expected : {"\"DoorClack\"", "\"0x4658495800000001\"", "\"0x75DF772B\"", "\"EOF!\"",
                                 "\"tracks\": 1", "\"duration\": 0.300000012"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    const JsonValue* chunks = dump.Find("chunks");
    ASSERT_NE(chunks, nullptr);
    ASSERT_EQ(chunks->items.size(), 4u);
    const JsonValue* keys = chunks->items[0].Find("keys");
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->items.size(), 3u);
    EXPECT_EQ(keys->items[2].Find("text"), nullptr);  // no text: the word stays unbound
}

TEST(TrackFile, FormsTheToolRefuses) {
    // Each form breaks one rule, among them a form that is no object, key times that go backwards,
    // a key without a time, a matrix of two values, a bone that needs 33 bits and a negative track
    // count. The tool must refuse each and also say why.
    const char* bad[] = {
        R"([])",
        R"({"chunks": 3})",
        R"({"chunks": [{"tag": "MSG"}]})",
        R"({"chunks": [{"tag": "ABCD", "keys": []}]})",
        R"({"chunks": [{"tag": "MSG!", "keys": [{"t": 1}, {"t": 0.5}]}]})",
        R"({"chunks": [{"tag": "MSG!", "keys": [{"value": 1}]}]})",
        R"({"chunks": [{"tag": "MSG!", "keys": [{"t": 0, "text": 3}]}]})",
        R"({"chunks": [{"tag": "FXS!", "keys": [{"t": 0, "matrix": [1, 2]}]}]})",
        R"({"chunks": [{"tag": "FXS!", "keys": [{"t": 0, "bone": "0x1FFFFFFFF"}]}]})",
        R"({"chunks": [{"tag": "EXTR", "tracks": -1}]})",
    };
    for (const char* form : bad) {
        std::vector<uint8_t> file;
        std::string why;
        EXPECT_FALSE(BuildTrack(form, &file, &why)) << form;
        EXPECT_FALSE(why.empty()) << form;
    }
    // An empty file, a block that claims 200 bytes with none behind it, and a file with nothing
    // but the end mark must all fail to dump.
    const std::vector<std::vector<uint8_t>> damaged = {
        {}, {'D', 'A', 'T', 'A', 200, 0, 0, 0}, {'E', 'O', 'F', '!', 0, 0, 0, 0}};
    for (const auto& file : damaged) {
        JsonValue dump;
        std::string why;
        EXPECT_FALSE(DumpAnimTrackFile(file, &dump, &why));
    }
}

}  // namespace
