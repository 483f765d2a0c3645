/*
 * Checks how a window of animation time is turned into key events, first on bare lists of key
 * times and then on whole blocks of track data. The data tests build their chunks byte by byte,
 * bind them through a link table, run the evaluation over them and compare the lines logged by a
 * recording listener with the expected ones, in order. The bound data points into the builder's
 * own bytes, so it is taken after the last chunk is added and used while the builder lives.
 */
#include "game/characters/animation/tracks/anim_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One reported key: its index in the list of times, and how long before the window's end it was
// crossed.
struct Hit {
    int32_t key;
    float offset;
};

// Runs the search with buffers of the largest size it may fill and turns its parallel arrays into
// a list. A refused search gives an empty list, just like a window without keys, so a test that
// must tell them apart passes a result pointer.
std::vector<Hit> Window(const std::vector<float>& times, float from, float to, float length, bool restarted,
                        bool* result = nullptr) {
    int32_t count = -1;
    int32_t keys[kTrackWindowMaxKeys];
    float offsets[kTrackWindowMaxKeys];
    const bool ok = FindTrackKeyWindow(static_cast<int32_t>(times.size()), times.data(), from, to, length,
                                       restarted, &count, keys, offsets);
    if (result) *result = ok;
    std::vector<Hit> hits;
    // The test of ok keeps the uninitialised arrays unread when the search fails.
    for (int32_t i = 0; ok && i < count; ++i)
        hits.push_back({keys[i], offsets[i]});
    return hits;
}

// Prints each hit as its key's time and offset, so the same times must be passed here as to the
// search. Two decimals keep float rounding out of the comparison.
std::string Describe(const std::vector<Hit>& hits, const std::vector<float>& times) {
    std::string s;
    char text[64];
    for (const Hit& h : hits) {
        std::snprintf(text, sizeof text, "%.2f@%.2f ", times[static_cast<size_t>(h.key)], h.offset);
        s += text;
    }
    return s;
}

const std::vector<float> kFive = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};

// One row of the window table. The start is exclusive and the end inclusive; a restarted window
// takes a key lying exactly on its start as well.
struct WindowCase {
    const char* name;
    std::vector<float> times;
    float from, to, length;
    bool restarted;
    const char* expected;  // "time@offset " for each key reported, in order
};

TEST(TrackKeyWindow, ReportsTheKeysTheWindowCrosses) {
    const std::vector<float> minus = {-0.5f, 0.5f, 1.0f};
    const std::vector<float> beyond = {0.5f, 4.0f};
    // Times are folded by the length before keys are compared: with length 3, a window from 2.5 to
    // 3.6 ends at 0.6 and reports key 0.0 at offset 0.6 and key 0.5 at 0.1. An end of exactly 3
    // folds to 0 and reports key 0.0; the next window, starting at 3, also folds to 0 and leaves
    // that key out, so it fires once. A window from 0 to 10 shrinks to 0 to 1 and does not report
    // several rounds.
    const WindowCase cases[] = {
        {"inside", kFive, 0.5f, 1.5f, 3.0f, false, "1.00@0.50 1.50@0.00 "},
        {"inside restarted", kFive, 0.5f, 1.5f, 3.0f, true, "0.50@1.00 1.00@0.50 1.50@0.00 "},
        {"start key not taken", kFive, 0.0f, 0.4f, 3.0f, false, ""},
        {"start key restarted", kFive, 0.0f, 0.4f, 3.0f, true, "0.00@0.40 "},
        {"wrapped", kFive, 2.5f, 0.6f, 3.0f, false, "0.00@0.60 0.50@0.10 "},
        {"to folds", kFive, 2.5f, 3.6f, 3.0f, false, "0.00@0.60 0.50@0.10 "},
        {"reaches the end", kFive, 2.0f, 3.0f, 3.0f, false, "0.00@0.00 "},
        {"after the end not again", kFive, 3.0f, 0.4f, 3.0f, false, ""},
        {"long window folds", kFive, 0.0f, 10.0f, 3.0f, false, "0.50@0.50 1.00@0.00 "},
        {"empty", kFive, 1.0f, 1.0f, 3.0f, false, ""},
        {"empty restarted", kFive, 1.0f, 1.0f, 3.0f, true, "1.00@0.00 "},
        {"negative key unused", minus, 2.8f, 0.7f, 3.0f, false, "0.50@0.20 "},
        {"key past the length", beyond, 0.0f, 2.9f, 3.0f, false, "0.50@2.40 "},
        {"key past the length wrapped", beyond, 2.0f, 1.0f, 3.0f, false, "0.50@0.50 "},
    };
    for (const WindowCase& c : cases) {
        const auto hits = Window(c.times, c.from, c.to, c.length, c.restarted);
        EXPECT_EQ(Describe(hits, c.times), c.expected) << c.name;
    }
}

// Keys sharing one time are all reported, in index order. Thirty of them still fit the limit on
// steps; with thirty-one the search returns false, so a caller gets no shortened list that looks
// complete.
TEST(TrackKeyWindow, ThirtyTwoStepsAtMost) {
    bool ok = false;
    const auto twenty = Window(std::vector<float>(20, 0.2f), 0.0f, 0.5f, 3.0f, false, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(twenty.size(), 20u);
    for (size_t i = 0; i < twenty.size(); ++i) {
        EXPECT_EQ(twenty[i].key, static_cast<int32_t>(i));
        EXPECT_NEAR(twenty[i].offset, 0.3f, 1e-6f);
    }
    const auto thirty = Window(std::vector<float>(30, 0.2f), 0.0f, 0.5f, 3.0f, false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(thirty.size(), 30u);
    EXPECT_TRUE(Window(std::vector<float>(31, 0.2f), 0.0f, 0.5f, 3.0f, false, &ok).empty());
    EXPECT_FALSE(ok);
}

// A list without a key between 0 and the length makes the search return false, even for a
// restarted window. Here -1 lies before the start and 5 past the length of 3.
TEST(TrackKeyWindow, NoUsableKeyAndOddInputsYieldNothing) {
    bool ok = true;
    EXPECT_TRUE(Window({}, 0.0f, 1.0f, 3.0f, true, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Window({-1.0f, 5.0f}, 0.0f, 2.0f, 3.0f, true, &ok).empty());
    EXPECT_FALSE(ok);
    // A zero length folds every window to 0 and never wraps.
    EXPECT_EQ(Describe(Window({0.0f}, 1.0f, 2.0f, 0.0f, true), {0.0f}), "0.00@0.00 ");
    // Not-a-number times end the walk within its steps.
    const float nan = std::nanf("");
    // The results are not compared: these calls only have to return.
    Window(kFive, nan, 1.0f, 3.0f, true);
    Window(kFive, 0.5f, nan, nan, false);
}

// Key data written from the format's tables: the head, then the chunks.
class KeyData {
  public:
    // The head starts as zeros, and its first word is the chunk count that Add keeps up to date.
    KeyData() { bytes.resize(kTrackDataHeadBytes, 0); }

    // A keyed chunk; records are zero but for the first two words given per key.
    void Keyed(const char* tag, uint32_t recordBytes, const std::vector<float>& times,
               const std::vector<std::pair<uint32_t, float>>& words = {}, uint8_t flags = 0) {
        std::vector<uint8_t> c(kTrackKeyedHeadBytes + times.size() * (4 + recordBytes), 0);
        Put32(c, 4, static_cast<uint32_t>(c.size()));
        std::memcpy(c.data() + 8, tag, 4);
        const uint16_t n = static_cast<uint16_t>(times.size());
        std::memcpy(c.data() + 12, &n, 2);
        c[14] = flags;
        for (size_t i = 0; i < times.size(); ++i) {
            std::memcpy(c.data() + 20 + 4 * i, &times[i], 4);
            if (i < words.size()) {
                const size_t record = 20 + 4 * times.size() + recordBytes * i;
                Put32(c, record, words[i].first);
                std::memcpy(c.data() + record + 4, &words[i].second, 4);
            }
        }
        Add(c);
    }
    // The count sits at byte 12 as a full 32-bit word, unlike the 16-bit count of a keyed chunk,
    // and there are no key times.
    void Extra(int32_t m) {
        std::vector<uint8_t> c(kTrackExtraHeadBytes + kTrackExtraBytes * static_cast<size_t>(m), 0);
        Put32(c, 4, static_cast<uint32_t>(c.size()));
        std::memcpy(c.data() + 8, "EXTR", 4);
        Put32(c, 12, static_cast<uint32_t>(m));
        Add(c);
    }
    // Appends bytes as they are, yet counts them as a chunk, so a test can add a tag no other
    // builder method writes.
    void Raw(std::vector<uint8_t> c) { Add(c); }
    // The result points into bytes without owning them. A chunk added later may move the vector's
    // storage and leave the pointer dangling, so call this last.
    CLinkedData Linked(void** links = nullptr, uint32_t linkCount = 0) {
        CLinkedData linked;
        linked.data = bytes.data();
        linked.dataSize = static_cast<uint32_t>(bytes.size());
        linked.links = links;
        linked.linkCount = linkCount;
        return linked;
    }
    static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
        std::memcpy(v.data() + at, &value, 4);
    }

    std::vector<uint8_t> bytes;
    uint32_t chunks = 0;

  private:
    // Raises the count in the head with each chunk; a test that wants a wrong count overwrites it
    // afterwards.
    void Add(const std::vector<uint8_t>& c) {
        bytes.insert(bytes.end(), c.begin(), c.end());
        Put32(bytes, 0, ++chunks);
    }
};

// Writes a line per event, so one comparison covers the choice of handler, the order, the resolved
// link and the offset. The window method is inherited, which lets a test drive the base class and
// see what reaches these handlers.
class Recorder : public CTrackListener {
  public:
    void ClearAll() override {}
    void CloseKey(int32_t) override {}
    const CEventRecord* GetTrack(const void*) override { return nullptr; }
    void OnMessageEvent(int32_t key, const char* text, const uint8_t* record, float offset) override {
        float value;
        std::memcpy(&value, record + 4, 4);
        char line[128];
        std::snprintf(line, sizeof line, "MSG %d %s %.2f %.2f", key, text ? text : "(null)", value, offset);
        log.push_back(line);
    }
    // The cast is valid because the tests that bind an effect link put a character array in its
    // place.
    void OnFxEvent(int32_t key, void* effect, const uint8_t*, float offset) override {
        char line[128];
        std::snprintf(line, sizeof line, "FXS %d %s %.2f", key,
                      effect ? static_cast<const char*>(effect) : "(null)", offset);
        log.push_back(line);
    }
    void OnMorphEvent(const char* path, const uint8_t*, float offset) override {
        char line[128];
        std::snprintf(line, sizeof line, "MORF %s %.2f", path ? path : "(null)", offset);
        log.push_back(line);
    }
    void OnSubtitleEvent(uint64_t textId, const uint8_t*, float offset) override {
        char line[128];
        std::snprintf(line, sizeof line, "SUBS %llX %.2f", static_cast<unsigned long long>(textId), offset);
        log.push_back(line);
    }
    // Logs the byte distance from the chunk to the range's end, and counts apart from the log so
    // that a test can require that no extra event came.
    void OnExtraEvent(CExtraTrackRange& range, float time) override {
        char line[128];
        std::snprintf(line, sizeof line, "EXTR %td %.2f", range.end - range.chunk, time);
        log.push_back(line);
        ++extras;
    }
    std::vector<std::string> log;
    int extras = 0;
};

TEST(TrackKeys, EveryKindGoesToItsHandlerInChunkAndTimeOrder) {
    char clack[] = "DoorClack";
    char spark[] = "sparks";
    char face[] = "smile";
    // Link words count from 1: word 1 picks the first entry, 0 means no link, and 7 lies past the
    // three entries and also gives null.
    void* links[] = {clack, spark, face};
    KeyData data;
    data.Keyed("MSG!", kTrackMsgRecordBytes, {0.2f, 0.3f, 0.4f}, {{1, 2.0f}, {0, 3.0f}, {7, 4.0f}});
    data.Keyed("FXS!", kTrackFxRecordBytes, {0.25f});
    // The effect word of an "FXS!" record is its second word.
    std::memcpy(data.bytes.data() + data.bytes.size() - kTrackFxRecordBytes + 4, "\x02\0\0\0", 4);
    // Only the key at 0.1 is expected, with offset 0.5 - 0.1 = 0.4; the one at 0.9 lies beyond the
    // window.
    data.Keyed("MORF", kTrackMorphRecordBytes, {0.1f, 0.9f}, {{3, 0.0f}, {3, 0.0f}});
    // This chunk was appended last and holds one record, so the id goes into the final eight bytes
    // of the block.
    data.Keyed("SUBS", kTrackSubtitleRecordBytes, {0.45f});
    const uint64_t textId = 0x5458544400000007ull;
    std::memcpy(data.bytes.data() + data.bytes.size() - 8, &textId, 8);
    // A chunk with an unknown tag must be stepped over by its size, without an event and without
    // stopping the walk; the extra chunk after it proves that.
    data.Raw([] {
        std::vector<uint8_t> c(24, 0);
        KeyData::Put32(c, 4, 24);
        std::memcpy(c.data() + 8, "ABCD", 4);
        return c;
    }());
    data.Extra(2);
    const CLinkedData linked = data.Linked(links, 3);
    Recorder r;
    EvaluateTrackKeys(&linked, r, 5, 0.0f, 0.5f, 3.0f, false);
    const std::vector<std::string> expected = {"MSG 5 DoorClack 2.00 0.30",
                                               "MSG 5 (null) 3.00 0.20",
                                               "MSG 5 (null) 4.00 0.10",
                                               "FXS 5 sparks 0.25",
                                               "MORF smile 0.40",
                                               "SUBS 5458544400000007 0.05",
                                               "EXTR 272 0.50"};
    EXPECT_EQ(r.log, expected);
    // The extra chunk is reported for every window, with the time as given (not folded).
    r.log.clear();
    // Start and end are equal, so no keyed chunk reports anything, while the extra chunk still
    // gets 4.00 although the length is 3.
    EvaluateTrackKeys(&linked, r, 5, 4.0f, 4.0f, 3.0f, false);
    EXPECT_EQ(r.log, std::vector<std::string>{"EXTR 272 4.00"});
}

TEST(TrackKeys, TheBaseWindowIgnoresEmptyWindowsAndDoesNotWrapAOnceAnimation) {
    KeyData data;
    data.Keyed("MSG!", kTrackMsgRecordBytes, {0.0f}, {{0, 1.0f}});
    CEventRecord track;
    track.linked = data.Linked();
    Recorder r;
    // The last two arguments are the loop flag and the restarted flag.
    r.OnTrackWindow(&track, 0, 1.0f, 1.0f, 2.0f, true, true);
    EXPECT_TRUE(r.log.empty());
    // A once animation's clock ending a hair past its length does not reach the key at its start...
    r.OnTrackWindow(&track, 0, 1.5f, 2.0000005f, 2.0f, false, false);
    EXPECT_TRUE(r.log.empty());
    // ...a looping one's does.
    r.OnTrackWindow(&track, 3, 1.5f, 2.0000005f, 2.0f, true, false);
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0], "MSG 3 (null) 1.00 0.00");
}

// Each case damages one thing and counts the messages that survive. A chunk whose size can be
// trusted for stepping is skipped alone and the message after it is still read; a chunk whose size
// is zero or too large ends the walk, since the next one can't be found.
TEST(TrackKeys, BrokenChunksAreRefusedWithoutReadingOutside) {
    struct Case {
        const char* name;
        std::function<void(KeyData&)> build;
        size_t keptMessages;
    };
    const Case cases[] = {
        {"overlapping times and records (flag bit 0)",
         [](KeyData& d) {
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.1f}, {}, 1);
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.2f});
         },
         1},
        {"more keys than the chunk holds",
         [](KeyData& d) {
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.1f});
             uint16_t n = 3;
             // The chunk keeps its size for one key while its count says three, so it is refused
             // whole and its one real key is not reported.
             std::memcpy(d.bytes.data() + kTrackDataHeadBytes + 12, &n, 2);
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.2f});
         },
         1},
        {"a zero chunk size ends the walk",
         [](KeyData& d) {
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.1f});
             KeyData::Put32(d.bytes, kTrackDataHeadBytes + 4, 0);
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.2f});
         },
         0},
        {"a chunk past the block ends the walk",
         [](KeyData& d) {
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.1f});
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.2f});
             KeyData::Put32(d.bytes, kTrackDataHeadBytes + 4, 1000);
         },
         0},
        {"more chunks counted than present",
         [](KeyData& d) {
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.1f});
             // The walk stops at the end of the data, not at the count, and keeps the message it
             // found.
             KeyData::Put32(d.bytes, 0, 40);
         },
         1},
        {"negative extra count",
         [](KeyData& d) {
             d.Extra(0);
             // The word reads as -1 when signed. No extra event may come of it, but the message
             // behind it does.
             KeyData::Put32(d.bytes, kTrackDataHeadBytes + 12, 0xFFFFFFFFu);
             d.Keyed("MSG!", kTrackMsgRecordBytes, {0.2f});
         },
         1},
    };
    for (const Case& c : cases) {
        KeyData data;
        c.build(data);
        // The block is copied to an exact-size buffer so that a read past it is caught by the sanitizer.
        std::vector<uint8_t> exact(data.bytes);
        CLinkedData linked;
        linked.data = exact.data();
        linked.dataSize = static_cast<uint32_t>(exact.size());
        Recorder r;
        EvaluateTrackKeys(&linked, r, 0, 0.0f, 0.5f, 3.0f, false);
        EXPECT_EQ(r.log.size(), c.keptMessages) << c.name;
        EXPECT_EQ(r.extras, 0) << c.name;
    }
    Recorder r;
    // Null data and a block of eight bytes that claims one chunk both give no event.
    EvaluateTrackKeys(nullptr, r, 0, 0.0f, 0.5f, 3.0f, true);
    CLinkedData tiny;
    uint8_t head[8] = {1, 0, 0, 0};
    tiny.data = head;
    tiny.dataSize = sizeof head;
    EvaluateTrackKeys(&tiny, r, 0, 0.0f, 0.5f, 3.0f, true);
    EXPECT_TRUE(r.log.empty());
}

TEST(TrackKeys, MessageKeysAreReadOneByOneAcrossChunks) {
    char a[] = "A";
    char b[] = "B";
    void* links[] = {a, b};
    KeyData data;
    data.Keyed("MSG!", kTrackMsgRecordBytes, {0.5f, 1.5f}, {{1, 0.0f}, {2, 0.0f}});
    data.Keyed("FXS!", kTrackFxRecordBytes, {0.7f});
    data.Keyed("MSG!", kTrackMsgRecordBytes, {2.5f}, {{0, 0.0f}});
    CEventRecord track;
    track.linked = data.Linked(links, 2);
    // The cursor holds the reader's position between calls and must start at 0. The effect chunk
    // between the message chunks is passed over, and a key without text is still returned, with a
    // null text.
    uint32_t cursor = 0;
    const char* text = nullptr;
    float time = 0.0f;
    std::string seen;
    while (ReadNextAnimMessageEvent(&track, cursor, &text, &time)) {
        char line[32];
        std::snprintf(line, sizeof line, "%s@%.1f ", text ? text : "-", time);
        seen += line;
    }
    EXPECT_EQ(seen, "A@0.5 B@1.5 -@2.5 ");
    EXPECT_FALSE(ReadNextAnimMessageEvent(nullptr, cursor, &text, &time));
}

}  // namespace
