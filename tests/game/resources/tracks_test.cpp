/*
 * Runs small JSON record trees through ReadAnimatedProps and checks how the float, colour and
 * string tracks that come out are looked up and evaluated. The track tests share one fixture: Read
 * builds the tree and the bank and fills props_, so it has to come before the queries. The last
 * test needs no tree and covers the helpers that take property paths apart.
 */
#include "game/resources/tracks.h"

#include <string>

#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

// The values text is pasted between the brackets as it stands, so it must already be a
// comma-separated list; an empty string gives an empty array.
std::string Floats(const char* name, const std::string& values) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "array": true, "values": [)" +
           values + "]}";
}

// The tcbs text holds four numbers for one time. A colour track also takes four numbers per key in
// values, where a float track takes one.
std::string FloatTrack(const char* name, const std::string& times, const std::string& tcbs,
                       const std::string& values) {
    return std::string(R"({"children": [{"name": "Name", "type": "STRING", "value": ")") + name + "\"}, " +
           Floats("Times", times) + ", " + Floats("TCBs", tcbs) + ", " + Floats("Values", values) + "]}";
}

class TrackTest : public RecordTest {
  protected:
    void Read(const std::string& floatTracks, const std::string& colorTracks,
              const std::string& stringTracks) {
        tree_ = std::make_unique<Tree>(RootJson(
            R"({"name": "AnimatedPropsFloat", "type": "FTrack", "array": true, "values": [)" + floatTracks +
            R"(]}, {"name": "AnimatedPropsColor", "type": "FTrack", "array": true, "values": [)" +
            colorTracks +
            R"(]}, {"name": "AnimatedPropsString", "type": "STrack", "array": true, "values": [)" +
            stringTracks + "]}"));
        bank_ = std::make_unique<TestBank>("TRACKS");  // after the memory library started
        ReadAnimatedProps(props_, &bank_->bank, tree_->Root());
    }

    void TearDown() override {
        // Members are destroyed only after TearDown has returned, so the bank is let go by hand
        // while the base fixture is still up.
        bank_.reset();
        RecordTest::TearDown();
    }

    std::unique_ptr<TestBank> bank_;
    std::unique_ptr<Tree> tree_;
    AnimatedProps props_;
};

TEST_F(TrackTest, FloatTracksHitTheirKeysAndInterpolateBetween) {
    Read(FloatTrack("One", "5", "0,0,0,0", "7") + ", " +
             FloatTrack("Ramp", "0, 1, 2", "0,0,0,0, 0,0,0,0, 0,0,0,0", "0, 10, 40"),
         FloatTrack("Tint", "0, 1", "0,0,0,0, 0,0,0,0", "0,0,0,1, 1,0.5,0,1"), "");
    ASSERT_EQ(props_.floats.count, 2);
    // Asking for "ONE" finds the track called "One": the lookup ignores case.
    const TcbTrack& one = props_.floats.tracks[FindTcbTrackByName(props_.floats, "ONE")];
    // Time 3 lies before the only key, at 5. The segment clamps to key 0 with fraction 0, and the
    // value 7 holds on both sides of the key.
    KeySegment s = FindKeySegment(one.times, 3);
    EXPECT_EQ(s.i0, 0);
    EXPECT_EQ(s.fraction, 0);
    EXPECT_EQ(EvaluateFloatTrack(one, 3), 7);
    EXPECT_EQ(EvaluateFloatTrack(one, 9), 7);

    const TcbTrack& ramp = props_.floats.tracks[FindTcbTrackByName(props_.floats, "Ramp")];
    EXPECT_EQ(EvaluateFloatTrack(ramp, 1), 10);  // exactly the key's value
    EXPECT_EQ(EvaluateFloatTrack(ramp, 5), 40);  // after the last key
    EXPECT_EQ(EvaluateFloatTrack(ramp, -1), 0);
    // Halfway between keys 0 and 1: tangents 10 leaving key 0 (clamped neighbour) and 20 arriving at
    // key 1 (0.5 (10 - 0) + 0.5 (40 - 10)); 0.5 * 10 + 0.125 * 10 - 0.125 * 20.
    EXPECT_FLOAT_EQ(EvaluateFloatTrack(ramp, 0.5f), 3.75f);
    EXPECT_EQ(FindTcbTrackByName(props_.floats, "missing"), -1);
    Vec4 tint = GetColorTrackValue(props_, "tint", 1);
    EXPECT_EQ(tint.y, 0.5f);
    EXPECT_EQ(GetColorTrackValue(props_, "none", 1).w, 0);
}

TEST_F(TrackTest, AnEmptyTrackAnswersZeroAndIsNotFound) {
    Read(FloatTrack("Empty", "", "", ""), "", "");
    ASSERT_EQ(props_.floats.count, 1);
    EXPECT_EQ(EvaluateFloatTrack(props_.floats.tracks[0], 1), 0);
    // The track is counted, but without keys the lookup passes over it, so the line above reaches
    // it by index.
    EXPECT_EQ(FindTcbTrackByName(props_.floats, "Empty"), -1);
    ClearTcbTrackList(props_.floats);
    EXPECT_EQ(props_.floats.count, 0);
}

TEST_F(TrackTest, StringKeysHoldForTheirLength) {
    Read(
        "", "",
        std::string(R"({"children": [{"name": "Name", "type": "STRING", "value": "Say"}, )") +
            Floats("Times", "2") +
            R"(, {"name": "Values", "type": "Txt", "array": true, "values": [{"children": [{"name": "T", "type": "STRING", "value": "hello"}]}]}, )" +
            Floats("Lengths", "1") + "]}");
    const TcbTrack& say = props_.strings.tracks[0];
    float local = -1, length = -1;
    EXPECT_STREQ(GetStringTrackValue(say, 2.5f, local, length), "hello");
    EXPECT_FLOAT_EQ(local, 0.5f);
    EXPECT_FLOAT_EQ(length, 1);
    // The key at 2 with length 1 covers times up to and including 3. At 3.5, and at 1 before the
    // key, the text is empty.
    EXPECT_STREQ(GetStringTrackValue(say, 3.0f, local, length), "hello");
    EXPECT_STREQ(GetStringTrackValue(say, 3.5f, local, length), "");
    EXPECT_EQ(local, 0);
    EXPECT_STREQ(GetStringTrackValue(say, 1.0f, local, length), "");
}

TEST(NamePaths, PrefixesAndIndices) {
    // A dot after the prefix is swallowed, while a bracket or underscore stays in the rest, in the
    // form ParseIndexSuffix reads. A letter there, as in "BloomX", makes it a different name.
    struct Case {
        const char* text;
        const char* rest;  // null: no match
    } prefixes[] = {{"Bloom.Intensity", "Intensity"},
                    {"BloomX", nullptr},
                    {"Bloom[2]", "[2]"},
                    {"Bloom", ""},
                    {"Blo", nullptr},
                    {"Bloom_1_", "_1_"}};
    for (const Case& c : prefixes) {
        const char* rest = MatchNamePrefix(c.text, "Bloom");
        if (!c.rest) {
            EXPECT_EQ(rest, nullptr) << c.text;
        } else {
            ASSERT_NE(rest, nullptr) << c.text;
            EXPECT_STREQ(rest, c.rest);
        }
    }
    int32_t index = -1;
    // The last argument is an exclusive limit: index 3 is refused at 3 and accepted at 4. A dot
    // after the bracket is consumed with it.
    EXPECT_EQ(ParseIndexSuffix(index, "[3].Color", 3), nullptr);
    const char* rest = ParseIndexSuffix(index, "[3].Color", 4);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(index, 3);
    EXPECT_STREQ(rest, "Color");
    EXPECT_STREQ(ParseIndexSuffix(index, "_1_", 4), "");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(ParseIndexSuffix(index, "[-1]", 4), nullptr);
    EXPECT_EQ(ParseIndexSuffix(index, "Color", 4), nullptr);

    // The cursor is passed by reference and moves past the matched text; on a mismatch it stays
    // where it was.
    const char* cursor = "EffectType.then.Rest";
    EXPECT_TRUE(MatchEffectTypeThen(cursor));
    EXPECT_STREQ(cursor, "Rest");
    const char* other = "EffectKind";
    EXPECT_FALSE(MatchEffectTypeThen(other));
    EXPECT_STREQ(other, "EffectKind");
}

}  // namespace
}  // namespace recordtest
