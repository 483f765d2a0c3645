#include "engine/platform/strings/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HashNameCrc64, KnownValues) {
    const struct {
        const char* text;
        bool upper;
        uint64_t hash;
    } cases[] = {
        {"", false, 0x0CD5E44AFAC432B1ull},    {"", true, 0x0CD5E44AFAC432B1ull},
        {"abc", false, 0x41280CA94FDB8912ull}, {"ABC", false, 0x41082C894FDB8912ull},
        {"abc", true, 0x41082C894FDB8912ull},  {"ABC", true, 0x41082C894FDB8912ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            HashNameCrc64(c.text, static_cast<int32_t>(std::char_traits<char>::length(c.text)), c.upper),
            c.hash);
    }
}

TEST(HashNameCrc64, TheLengthDecidesNotTheTerminator) {
    const char text[] = "abc\0def";
    EXPECT_EQ(HashNameCrc64(text, 0, false), kHashNameCrc64Start);
    EXPECT_EQ(HashNameCrc64(text, -4, false), kHashNameCrc64Start);
    EXPECT_NE(HashNameCrc64(text, 4, false), HashNameCrc64(text, 3, false));  // the NUL is hashed too
    EXPECT_EQ(HashNameCrc64(text, 7, false), HashNameCrc64("abc\0def", 7, false));
    EXPECT_NE(HashNameCrc64(text, 7, false), HashNameCrc64("abc\0deg", 7, false));
}

TEST(HashNameCrc64, UpperCasingTouchesLettersOnly) {
    EXPECT_EQ(HashNameCrc64("data\\bank_1.bnk", 15, true), HashNameCrc64("DATA\\BANK_1.BNK", 15, false));
    EXPECT_NE(HashNameCrc64("\xe9", 1, true), HashNameCrc64("\xc9", 1, false));
}

}  // namespace
