/*
 * Builds animation clips from JSON forms and reads them back with the engine's own validator,
 * accessors and channel evaluator, so tool and game must agree on the layout. Valid clips go from
 * form to item, then to the contents of the item's data chunk, which the engine code reads; the
 * dump is made from the whole item. Invalid input is tried on both sides: bad forms against the
 * builder, and damaged blocks against the validator. Each refusal by either of those is matched to
 * its message, so a case can't pass for the wrong reason.
 */
#include "tools/content/animation/clip_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/anim/clip/anm_animation.h"

namespace {

JsonValue ClipForm(const std::string& text) {
    JsonValue form;
    std::string why;
    EXPECT_TRUE(ParseJson(text, &form, &why)) << why;
    return form;
}

// The item's "DATA" contents.
std::vector<uint8_t> ClipData(const std::vector<uint8_t>& item) {
    // The word at byte 4 gives the length of a header that starts at byte 8, and the chunk's tag,
    // size and contents follow it. With a header of 32 bytes the tag is at 40, the size at 44 and
    // the contents at 48. The words are copied out with memcpy because a byte buffer promises no
    // alignment for them.
    uint32_t header = 0, size = 0;
    std::memcpy(&header, item.data() + 4, 4);
    std::memcpy(&size, item.data() + 12 + header, 4);
    EXPECT_EQ(std::memcmp(item.data() + 8 + header, "DATA", 4), 0);
    return std::vector<uint8_t>(item.data() + 16 + header, item.data() + 16 + header + size);
}

// The second rotation is a unit quaternion, 0.36 + 0.64 = 1, with a negative w, so a decoder that
// rebuilds w as a positive root would be caught. In the translation x and y each span 2 while z
// stays at 3, giving one axis with no range.
const char kQuantisedClip[] = R"({"id": "0x414E494D00000009", "once": 2, "loop": 2, "channels": [
  {"type": "bone", "bone": 5,
   "rotation": {"duration": 2, "times": "16bit", "encoding": 2, "keys": [
     {"t": 0, "value": [0, 0, 0, 1]}, {"t": 1, "value": [0, 0.6, 0, -0.8]}]},
   "translation": {"duration": 2, "encoding": 4, "keys": [
     {"t": 0, "value": [-1, 0, 3]}, {"t": 1, "value": [1, 2, 3]}]}}]})";

TEST(ClipBuilder, QuantisedKeysDecodeBackWithinTheirUnits) {
    std::vector<uint8_t> item;
    std::string why;
    ASSERT_TRUE(BuildClip(ClipForm(kQuantisedClip), &item, &why)) << why;
    const std::vector<uint8_t> data = ClipData(item);
    // The validator returns null for a good block and a reason otherwise. It runs first because
    // the evaluator below gets only a bare pointer, with no size to check against.
    ASSERT_EQ(oxAnmValidateAnimation(data.data(), data.size()), nullptr);
    const uint8_t* channel = data.data() + oxAnmAnimation::kHeaderSize;
    oxAnmTransform at1;
    // Time 1 falls exactly on the second key, so the result shows the loss from quantising and not
    // a blend of two keys.
    oxAnmEvaluateChannel(channel, at1, 1.0f);
    EXPECT_NEAR(at1.rotation.y, 0.6f, 1e-4f);
    EXPECT_NEAR(at1.rotation.w, -0.8f, 1e-4f);  // the sign of w rides in the third value's low bit
    EXPECT_NEAR(at1.translation.x, 1.0f, 1e-4f);
    EXPECT_NEAR(at1.translation.y, 2.0f, 1e-4f);

    JsonValue dumped;
    ASSERT_TRUE(DumpClip(item, &dumped, &why)) << why;
    const std::string text = WriteJson(dumped);
    EXPECT_NE(text.find("\"id\": \"0x414E494D00000009\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"type\": \"bone\""), std::string::npos) << text;
}

TEST(ClipBuilder, FormsTheGameWouldNotReadAreRefused) {
    const struct {
        const char* form;
        // A fragment the reason must contain, usually the name of the offending field, which
        // leaves the rest of the wording free to change.
        const char* message;
    } cases[] = {
        {R"({"once": 1, "loop": 1, "channels": []})", "needs an \"id\""},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [{"type": "spline", "bone": 1}]})", "\"type\""},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [{"type": "bone", "bone": 1,
            "rotation": {"duration": 1, "keys": []}}]})",
         "1 to 65535 keys"},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [{"type": "bone", "bone": 1,
            "translation": {"duration": 1, "encoding": 3, "keys": [{"t": 0, "value": [0, 0, 0]}]}}]})",
         "\"encoding\""},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [{"type": "bone", "bone": 1,
            "translation": {"duration": 1, "keys": [{"t": 1, "value": [0, 0, 0]}, {"t": 0, "value": [0, 0, 0]}]}}]})",
         "must not decrease"},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [{"type": "ik", "bone": 1, "bones": [1, 2]}]})",
         "[upper, middle, end]"},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [], "markers": [{"at": 0.5}]})", "\"next\""},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [], "markers": [{"next": 2}]})", "\"at\""},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [], "values": [1, "x"]})", "hold numbers"},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [], "root": {"type": -1}})", "\"type\""},
        {R"({"id": 1, "once": 1, "loop": 1, "channels": [], "layer": 1.5})", "\"layer\""},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> item;
        // Fresh for each case, so a message left by an earlier form can't satisfy the search
        // below.
        std::string why;
        EXPECT_FALSE(BuildClip(ClipForm(c.form), &item, &why)) << c.form;
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
    std::string why;
    JsonValue form;
    // Eight bytes whose second word claims 40 more, with nothing after them: the dump must refuse
    // this instead of reading on.
    EXPECT_FALSE(DumpClip({'D', 'A', 'T', 'A', 40, 0, 0, 0}, &form, &why));
}

// A clip with a marker table, a root entry and parameter values: the game reads each back where the
// tool put it, the dump gives the same form, and a plain clip keeps the header words 0.
TEST(ClipBuilder, MarkersRootEntryAndValuesLandInTheAnimationData) {
    // Ids appear both as a hex string and as a plain number, and both spellings must give the same
    // kind of 64-bit value. The layer, marker, root and value numbers differ from the zeros a
    // plain clip reads back, so a field that was never written would show.
    const char form[] = R"({"id": "0x414E494D00000003", "once": 1.5, "loop": 2, "channels": [
      {"type": "bone", "bone": 5, "translation": {"duration": 2, "keys": [{"t": 0, "value": [0, 0, 0]}]}}],
      "layer": 2, "markers": [{"next": "0x414E494D00000004", "at": 0.6}, {"next": 9, "at": -1}],
      "root": {"flags": 6, "type": 3}, "values": [0.25, 0.75, 1]})";
    std::vector<uint8_t> item;
    std::string why;
    ASSERT_TRUE(BuildClip(ClipForm(form), &item, &why)) << why;
    const std::vector<uint8_t> data = ClipData(item);
    ASSERT_EQ(oxAnmValidateAnimation(data.data(), data.size()), nullptr);
    const oxAnmAnimation a{data.data()};
    EXPECT_EQ(a.ChannelCount(), 1u);
    EXPECT_EQ(a.LayerIndex(), 2u);
    ASSERT_EQ(a.MarkerCount(), 2u);
    EXPECT_EQ(a.MarkerNextId(0), 0x414E494D00000004u);
    EXPECT_FLOAT_EQ(a.MarkerTime(0), 0.6f);
    EXPECT_EQ(a.MarkerNextId(1), 9u);
    EXPECT_FLOAT_EQ(a.MarkerTime(1), -1.0f);
    EXPECT_EQ(a.RootFlags(), 6u);
    EXPECT_EQ(a.RootType(), 3u);
    ASSERT_EQ(a.ValueCount(), 3u);
    float values[3];
    // Three floats take 12 bytes, the same 12 that the end-of-block check below adds to the
    // pointer.
    std::memcpy(values, a.Defaults(), sizeof values);
    EXPECT_FLOAT_EQ(values[0], 0.25f);
    EXPECT_FLOAT_EQ(values[2], 1.0f);
    // The defaults end the block: every shorter cut is refused.
    EXPECT_EQ(a.Defaults() + 12, data.data() + data.size());
    // Starts at size 0, so the validator also has to find that the header itself doesn't fit
    // before it reads any word from it.
    for (size_t size = 0; size < data.size(); ++size)
        EXPECT_NE(oxAnmValidateAnimation(data.data(), size), nullptr) << size;

    JsonValue dumped;
    ASSERT_TRUE(DumpClip(item, &dumped, &why)) << why;
    const std::string text = WriteJson(dumped);
    // 0.6 has no exact float, so it is dumped as 0.600000024, the stored value at nine digits;
    // 0.25 and 0.75 are exact and come back as written.
    for (const char* part : {"\"layer\": 2", "\"next\": \"0x414E494D00000004\"", "\"at\": 0.600000024",
                             "\"at\": -1", "\"flags\": 6", "\"type\": 3", "0.25", "0.75"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

    std::vector<uint8_t> plain;
    ASSERT_TRUE(BuildClip(ClipForm(kQuantisedClip), &plain, &why)) << why;
    const std::vector<uint8_t> plainData = ClipData(plain);
    const oxAnmAnimation p{plainData.data()};
    // Without markers, root or values there is no animation data at all, and the accessors must
    // answer with null or zero instead of following an offset of 0 back into the header.
    EXPECT_EQ(p.Data(), nullptr);
    EXPECT_EQ(p.MarkerCount(), 0u);
    EXPECT_EQ(p.ValueCount(), 0u);
    EXPECT_EQ(p.Defaults(), nullptr);
    EXPECT_EQ(p.RootType(), 0u);
    ASSERT_TRUE(DumpClip(plain, &dumped, &why)) << why;
    // The dump leaves the key out altogether instead of writing an empty list.
    EXPECT_EQ(WriteJson(dumped).find("markers"), std::string::npos);
}

// Header words that lie about the animation data are refused with the reason.
TEST(ClipBuilder, LyingAnimationDataIsRefused) {
    const char form[] = R"({"id": 3, "once": 1, "loop": 1, "channels": [
      {"type": "bone", "bone": 5, "translation": {"duration": 1, "keys": [{"t": 0, "value": [0, 0, 0]}]}}],
      "markers": [{"next": 4, "at": 0.5}], "values": [1]})";
    std::vector<uint8_t> item;
    std::string why;
    ASSERT_TRUE(BuildClip(ClipForm(form), &item, &why)) << why;
    const std::vector<uint8_t> good = ClipData(item);
    // The header word at 16 is the offset of the animation data from the start of the block. The
    // cases below also use the value count at 12 and the marker count 4 bytes into that data.
    uint32_t dataAt;
    std::memcpy(&dataAt, good.data() + 16, 4);
    // Each case overwrites one 32-bit word at a byte offset. The count 0x40000000 times 4 bytes is
    // 2^32, which wraps to 0 in 32 bits and would seem to fit; the offset 0xFFFFFFF0 wraps in the
    // same way once 16 or more is added. An offset of 0 means no animation data, which contradicts
    // a value count of 1.
    const struct {
        size_t at;
        uint32_t value;
        const char* why;
    } lies[] = {
        {12, 2, "animation data past the block"},            // one value more than the defaults hold
        {12, 0x40000000u, "animation data past the block"},  // a count whose bytes overflow 32 bits
        {dataAt + 4, 2, "animation data past the block"},    // a marker more than the data holds
        {dataAt + 4, 0xFFFFFFFFu, "animation data past the block"},
        {16, 20, "animation data inside the channels"},
        {16, dataAt + 2, "animation data inside the channels"},  // not aligned
        {16, 0xFFFFFFF0u, "animation data past the block"},
        {16, 0, "parameter values without their defaults"},
    };
    for (const auto& lie : lies) {
        // Damages a new copy every time, so exactly one word is wrong and the reason can only come
        // from it.
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + lie.at, &lie.value, 4);
        const char* reason = oxAnmValidateAnimation(bad.data(), bad.size());
        ASSERT_NE(reason, nullptr) << lie.at << " " << lie.value;
        // Compares the whole text, since being refused by a different check would mean the
        // intended one had not fired.
        EXPECT_STREQ(reason, lie.why) << lie.at << " " << lie.value;
    }
}

}  // namespace
