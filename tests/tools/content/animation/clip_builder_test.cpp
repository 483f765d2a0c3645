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
    uint32_t header = 0, size = 0;
    std::memcpy(&header, item.data() + 4, 4);
    std::memcpy(&size, item.data() + 12 + header, 4);
    EXPECT_EQ(std::memcmp(item.data() + 8 + header, "DATA", 4), 0);
    return std::vector<uint8_t>(item.data() + 16 + header, item.data() + 16 + header + size);
}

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
    ASSERT_EQ(oxAnmValidateAnimation(data.data(), data.size()), nullptr);
    const uint8_t* channel = data.data() + oxAnmAnimation::kHeaderSize;
    oxAnmTransform at1;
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
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> item;
        std::string why;
        EXPECT_FALSE(BuildClip(ClipForm(c.form), &item, &why)) << c.form;
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
    std::string why;
    JsonValue form;
    EXPECT_FALSE(DumpClip({'D', 'A', 'T', 'A', 40, 0, 0, 0}, &form, &why));
}

}  // namespace
