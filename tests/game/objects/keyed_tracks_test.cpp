/*
 * Tests the evaluation of keyed tracks stored as one block of bytes, and the reading of a
 * resource's id and name from its record tree. A builder lays out valid blocks, and a recording
 * resource collects the values the evaluator reports to it, so each test compares the returned
 * count and the recorded values with numbers worked out by hand. Broken blocks are made by
 * overwriting single fields of a valid one or by passing a shorter size. The header test stands
 * apart and uses trees written as JSON.
 */
#include "game/objects/keyed_tracks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/objects/resource.h"
#include "tests/game/resources/record_fixture.h"

namespace {

// Builds a keyed track block: header, 128-byte records, then each track's key data.
class BlockBuilder {
  public:
    struct Track {
        uint16_t kind;
        std::vector<float> times;
        std::vector<uint8_t> values;  // raw value bytes
        uint16_t flags = 0;
    };
    // Tracks are evaluated in the order they are added, which is also the order of their records.
    void Add(Track track) { tracks_.push_back(std::move(track)); }
    template <class T>
    static std::vector<uint8_t> Bytes(std::initializer_list<T> values) {
        std::vector<uint8_t> out(values.size() * sizeof(T));
        std::memcpy(out.data(), values.begin(), out.size());
        return out;
    }
    // Puts all records first and all key data behind them, in the same order. Two float tracks
    // with two keys each take 16 + 256 bytes for header and records, then 20 bytes of key data
    // apiece, 312 in all.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> block(16 + 128 * tracks_.size());
        const auto count = static_cast<uint32_t>(tracks_.size());
        // The track count lies in the last four bytes of the 16-byte header; the tests for bad
        // counts overwrite this place.
        std::memcpy(block.data() + 12, &count, 4);
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const Track& t = tracks_[i];
            // Key data opens with two 16-bit fields, key count and flags; the times follow, then
            // the values.
            std::vector<uint8_t> data(4);
            const auto n = static_cast<uint16_t>(t.times.size());
            std::memcpy(data.data(), &n, 2);
            std::memcpy(data.data() + 2, &t.flags, 2);
            const size_t timesAt = data.size();
            data.resize(timesAt + 4 * t.times.size());
            std::memcpy(data.data() + timesAt, t.times.data(), 4 * t.times.size());
            data.insert(data.end(), t.values.begin(), t.values.end());
            // Padding keeps the next track's key data on a multiple of four: three keys with
            // one-byte values take 4 + 12 + 3 = 19 bytes and become 20.
            while (data.size() % 4)
                data.push_back(0);
            uint8_t* record = block.data() + 16 + 128 * i;
            std::memcpy(record, &t.kind, 2);
            // The size of this track's key data is also the distance from it to the next track's,
            // which is how the evaluator steps from one track to the next.
            const auto next = static_cast<uint32_t>(data.size());
            std::memcpy(record + 4, &next, 4);
            // The key count is stored twice, here in the record and at the start of the key data.
            std::memcpy(record + 12, &n, 2);
            keyData_.insert(keyData_.end(), data.begin(), data.end());
        }
        block.insert(block.end(), keyData_.begin(), keyData_.end());
        // Cleared so that a second Build gives the same block instead of appending to the old key
        // data.
        keyData_.clear();
        return block;
    }

  private:
    std::vector<Track> tracks_;
    // Scratch space of Build, mutable because Build is const.
    mutable std::vector<uint8_t> keyData_;
};

class Recorder : public CResource {
  public:
    // Called once for each track that has a value at the asked time; the values pile up, so tests
    // that compare counts use a new recorder for each evaluation.
    void OnKeyedTrackValue(const KeyedTrackValue& value) override { values.push_back(value); }
    std::vector<KeyedTrackValue> values;
};

using B = BlockBuilder;

TEST(KeyedTracks, FloatTrackBlendsBetweenKeysAndIsSkippedOutsideThem) {
    B builder;
    builder.Add({kKeyedTrackFloat, {0.0f, 2.0f}, B::Bytes<float>({10.0f, 20.0f})});
    const std::vector<uint8_t> block = builder.Build();
    struct Case {
        float t;
        bool reported;
        // Between the keys the value grows by 5 per unit of time, so 0.5 gives 12.5. Both end keys
        // belong to the range; a time outside it reports nothing instead of holding the end value.
        float value;
    } cases[] = {{1.0f, true, 15.0f}, {0.0f, true, 10.0f}, {2.0f, true, 20.0f},
                 {0.5f, true, 12.5f}, {-0.1f, false, 0},   {2.5f, false, 0}};
    for (const Case& c : cases) {
        Recorder target;
        EXPECT_EQ(EvaluateKeyedTracksAtTime(target, c.t, block.data(), block.size()), c.reported ? 1 : 0)
            << c.t;
        ASSERT_EQ(target.values.size(), c.reported ? 1u : 0u) << c.t;
        if (!c.reported) continue;
        EXPECT_EQ(target.values[0].kind, kKeyedResultFloat);
        EXPECT_FLOAT_EQ(target.values[0].floatValue, c.value) << c.t;
        // The reported track is the address of its record, and the first record follows the
        // 16-byte header directly.
        EXPECT_EQ(target.values[0].track, block.data() + 16);
    }
}

TEST(KeyedTracks, EachKindGivesItsResultKindInTrackOrder) {
    B builder;
    // At time 3 the blend between the keys at 0 and 4 is 0.75, applied to all four components: {4,
    // 8, -4, 1} becomes {3, 6, -3, 0.75}.
    builder.Add({kKeyedTrackVector, {0.0f, 4.0f}, B::Bytes<float>({0, 0, 0, 0, 4, 8, -4, 1})});
    builder.Add({kKeyedTrackInt, {0.0f, 4.0f}, B::Bytes<int32_t>({0, 10})});
    builder.Add({kKeyedTrackBool, {0.0f, 1.5f, 3.0f, 9.0f}, {1, 0, 1, 0}});
    // The value of an event key is its duration. The event at 0.5 lasts until 1.5, and the
    // negative duration at 2.5 has no end of its own.
    builder.Add({kKeyedTrackEvent, {0.5f, 2.5f, 3.5f}, B::Bytes<float>({1.0f, -1.0f, 1.0f})});
    // The time asked for, 3.0, lies before this key. A track with two keys would be skipped there,
    // but a single key applies at any time.
    builder.Add({kKeyedTrackFloat, {7.0f}, B::Bytes<float>({3.0f})});  // one key: always evaluated
    const std::vector<uint8_t> block = builder.Build();
    Recorder target;
    EXPECT_EQ(EvaluateKeyedTracksAtTime(target, 3.0f, block.data(), block.size()), 5);
    ASSERT_EQ(target.values.size(), 5u);
    EXPECT_EQ(target.values[0].kind, kKeyedResultVector);
    EXPECT_FLOAT_EQ(target.values[0].vector.x, 3.0f);
    EXPECT_FLOAT_EQ(target.values[0].vector.y, 6.0f);
    EXPECT_FLOAT_EQ(target.values[0].vector.z, -3.0f);
    EXPECT_FLOAT_EQ(target.values[0].vector.w, 0.75f);
    EXPECT_EQ(target.values[1].kind, kKeyedResultInt);
    EXPECT_EQ(target.values[1].intValue, 7);  // 7.5 truncated
    EXPECT_EQ(target.values[2].kind, kKeyedResultBool);
    EXPECT_EQ(target.values[2].boolValue, 1);  // the key at 3.0 is in force
    // A time equal to a key's time already belongs to that key, so nothing has elapsed since it.
    EXPECT_EQ(target.values[2].key, 2);
    EXPECT_FLOAT_EQ(target.values[2].elapsed, 0.0f);
    EXPECT_EQ(target.values[3].kind, kKeyedResultEvent);  // open-ended event of the key at 2.5
    EXPECT_EQ(target.values[3].key, 1);
    EXPECT_FLOAT_EQ(target.values[3].keyTime, 2.5f);
    EXPECT_FLOAT_EQ(target.values[3].elapsed, 0.5f);
    EXPECT_LT(target.values[3].duration, 0.0f);
    EXPECT_EQ(target.values[4].kind, kKeyedResultFloat);
    EXPECT_FLOAT_EQ(target.values[4].floatValue, 3.0f);
    EXPECT_EQ(target.values[4].trackIndex, 4);

    // An event is reported only inside its duration.
    Recorder early, late;
    // At 1.2 the first event has run for 0.7 of its 1.0 and is reported; at 1.8 it would have run
    // for 1.3 and is over, while the next one has not begun.
    EvaluateKeyedTracksAtTime(early, 1.2f, block.data(), block.size());
    EvaluateKeyedTracksAtTime(late, 1.8f, block.data(), block.size());
    auto events = [](const Recorder& r) {
        int n = 0;
        for (const KeyedTrackValue& v : r.values)
            n += v.kind == kKeyedResultEvent;
        return n;
    };
    EXPECT_EQ(events(early), 1);
    EXPECT_EQ(events(late), 0);
}

TEST(KeyedTracks, ManyKeysFindTheirInterval) {
    std::vector<float> times, values;
    for (int i = 0; i < 40; ++i) {
        times.push_back(float(i));
        values.push_back(float(i * i));
    }
    B::Track track{kKeyedTrackFloat, times, std::vector<uint8_t>(values.size() * 4)};
    std::memcpy(track.values.data(), values.data(), track.values.size());
    B builder;
    builder.Add(track);
    const std::vector<uint8_t> block = builder.Build();
    // Stops at 38 because the last interval runs from key 38 to key 39; one step further would ask
    // for a time past the last key.
    for (int i = 0; i < 39; ++i) {
        Recorder target;
        EvaluateKeyedTracksAtTime(target, float(i) + 0.25f, block.data(), block.size());
        ASSERT_EQ(target.values.size(), 1u);
        // Neighbouring squares differ by 2i + 1, so a quarter of the way adds a quarter of that:
        // for i = 3 the value is 9 + 0.25 * 7 = 10.75. A wrong interval would give another number.
        EXPECT_FLOAT_EQ(target.values[0].floatValue, float(i * i) + 0.25f * float(2 * i + 1)) << i;
    }
}

TEST(KeyedTracks, CountsAndOffsetsOutsideTheBlockEndTheWalk) {
    B builder;
    builder.Add({kKeyedTrackFloat, {0.0f, 2.0f}, B::Bytes<float>({10.0f, 20.0f})});
    builder.Add({kKeyedTrackFloat, {0.0f, 2.0f}, B::Bytes<float>({1.0f, 2.0f})});
    const std::vector<uint8_t> good = builder.Build();
    Recorder whole;
    EXPECT_EQ(EvaluateKeyedTracksAtTime(whole, 1.0f, good.data(), good.size()), 2);

    // The second track's key data cut off: the first is still evaluated, the walk ends there.
    Recorder cut;
    // The bytes are unchanged and only the stated size is smaller, by the last value of the second
    // track. The evaluator has to go by that size.
    EXPECT_EQ(EvaluateKeyedTracksAtTime(cut, 1.0f, good.data(), good.size() - 4), 1);

    // A track count beyond the block: nothing.
    std::vector<uint8_t> tooMany = good;
    // A million records of 128 bytes would need 128,000,000 bytes, while this block has 312.
    const uint32_t many = 1000000;
    std::memcpy(tooMany.data() + 12, &many, 4);
    Recorder none;
    EXPECT_EQ(EvaluateKeyedTracksAtTime(none, 1.0f, tooMany.data(), tooMany.size()), 0);

    // A key count beyond the data, and an offset past the end.
    std::vector<uint8_t> bigKeys = good;
    const uint16_t keys = 60000;
    // This is the count at the start of the first track's key data, since 16 + 256 skips the
    // header and both records. The bad track ends the walk, so the intact second one is not
    // reached and the result is 0.
    std::memcpy(bigKeys.data() + 16 + 256, &keys, 2);
    Recorder first;
    EXPECT_EQ(EvaluateKeyedTracksAtTime(first, 1.0f, bigKeys.data(), bigKeys.size()), 0);
    std::vector<uint8_t> farNext = good;
    const uint32_t far = 0x7FFFFFF0;
    // Overwrites the distance from the first track's key data to the second's. The first track
    // does not need it for its own value and is still reported.
    std::memcpy(farNext.data() + 16 + 4, &far, 4);
    Recorder onlyFirst;
    EXPECT_EQ(EvaluateKeyedTracksAtTime(onlyFirst, 1.0f, farNext.data(), farNext.size()), 1);

    // Negative counts, short blocks, null and non-finite times.
    std::vector<uint8_t> negative = good;
    const int32_t minus = -3;
    // Read as unsigned, the same bits are 4294967293; neither reading may lead to a track being
    // evaluated.
    std::memcpy(negative.data() + 12, &minus, 4);
    Recorder r;
    EXPECT_EQ(EvaluateKeyedTracksAtTime(r, 1.0f, negative.data(), negative.size()), 0);
    // One byte less than the header, so even the track count must not be relied on.
    EXPECT_EQ(EvaluateKeyedTracksAtTime(r, 1.0f, good.data(), 15), 0);
    EXPECT_EQ(EvaluateKeyedTracksAtTime(r, 1.0f, nullptr, 100), 0);
    // Every ordered comparison with NaN is false, so a check that only rejects times before the
    // first or after the last key would let it through.
    EXPECT_EQ(EvaluateKeyedTracksAtTime(r, std::numeric_limits<float>::quiet_NaN(), good.data(), good.size()),
              0);
    EXPECT_TRUE(r.values.empty());
}

TEST(KeyedTracks, ValuesFollowTheTimesByTheirWidth) {
    struct Case {
        // Without the flag each key time takes two units, as a 4-byte float is two 16-bit units: 3
        // keys put the values 6 units after the start of the times.
        uint32_t n, flags, units;
    } cases[] = {{3, 0, 6}, {4, 0, 8}, {3, 1, 2}, {4, 1, 4}, {1, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(KeyedValuesOffsetUnits(c.n, c.flags), c.units) << c.n << " " << c.flags;
    // 16-bit key times are not read as floats: the track is left out.
    B builder;
    // The builder writes 4-byte times whatever the flag says, so the flag alone makes the
    // evaluator leave this track out.
    builder.Add({kKeyedTrackFloat, {0.0f, 2.0f}, B::Bytes<float>({10.0f, 20.0f}), 1});
    const std::vector<uint8_t> block = builder.Build();
    Recorder target;
    EXPECT_EQ(EvaluateKeyedTracksAtTime(target, 1.0f, block.data(), block.size()), 0);
}

// Two classes whose nodes both begin with the header children, and a third whose name comes first: each
// reads its own values although the positions are remembered between calls.
TEST(ResourceHeader, ClassesOfDifferentLayoutsReadTheirOwnHashAndName) {
    using recordtest::Tree;
    Tree first(R"({"name": "A", "type": "ClassA", "children": [
        {"name": "__Hc", "type": "UINT64", "value": "0x4100000000000001"},
        {"name": "__Name", "type": "STRING", "value": "Alpha"},
        {"name": "Speed", "type": "FLOAT", "value": 2}]})");
    Tree second(R"({"name": "B", "type": "ClassB", "children": [
        {"name": "__Hc", "type": "UINT64", "value": "0x4200000000000002"},
        {"name": "__Name", "type": "STRING", "value": "Beta"},
        {"name": "Count", "type": "UINT32", "value": 3}, {"name": "Other", "type": "UINT32", "value": 3}]})");
    Tree swapped(R"({"name": "C", "type": "ClassC", "children": [
        {"name": "Flags", "type": "UINT32", "value": 7},
        {"name": "__Name", "type": "STRING", "value": "Gamma"},
        {"name": "__Hc", "type": "UINT64", "value": "0x4300000000000003"}]})");
    // Its second child is a float where the first two classes keep the name, so a remembered
    // position must be checked against the child's name; the expected result is an empty name.
    Tree nameless(R"({"name": "D", "type": "ClassD", "children": [
        {"name": "__Hc", "type": "UINT64", "value": "0x4400000000000004"},
        {"name": "Weight", "type": "FLOAT", "value": 1}]})");
    Tree bare(
        R"({"name": "E", "type": "ClassE", "children": [{"name": "Weight", "type": "FLOAT", "value": 1}]})");
    // Classes are visited again after others with a different layout: first follows swapped, and
    // second follows bare. A position remembered from one class and used unchecked for the next
    // would give the wrong id or name.
    struct Case {
        const Tree* tree;
        uint64_t id;
        const char* name;
    } cases[] = {{&first, 0x4100000000000001ull, "Alpha"},   {&second, 0x4200000000000002ull, "Beta"},
                 {&swapped, 0x4300000000000003ull, "Gamma"}, {&first, 0x4100000000000001ull, "Alpha"},
                 {&nameless, 0x4400000000000004ull, ""},     {&bare, 0, ""},
                 {&second, 0x4200000000000002ull, "Beta"}};
    for (const Case& c : cases) {
        // A new resource for each case, so an id or name left from the previous one cannot pass
        // for a value just read.
        CResource resource;
        resource.ReadNameAndHash(nullptr, c.tree->Root());
        EXPECT_EQ(resource.id, c.id);
        EXPECT_STREQ(resource.name, c.name);
    }
}

}  // namespace
