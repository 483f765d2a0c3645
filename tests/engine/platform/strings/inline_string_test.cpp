#include "engine/platform/strings/inline_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InlineString, ShortNamesStayInsideLongerOnesMoveOut) {
    struct Case {
        size_t length;
        bool isInline;
        uint32_t capacity;
    };
    for (const Case& c : {Case{0, true, 64}, Case{1, true, 64}, Case{63, true, 64}, Case{64, false, 65},
                          Case{1000, false, 1001}, Case{70000, false, 70001}}) {
        std::string text(c.length, 'n');
        CInlineString64 name(text.c_str());
        EXPECT_EQ(name.IsInline(), c.isInline) << c.length;
        EXPECT_EQ(name.Capacity(), c.capacity) << c.length;
        EXPECT_EQ(std::string(name.CStr()), text);
    }
}

TEST(InlineString, NullIsEmpty) {
    CInlineString64 name(nullptr);
    EXPECT_TRUE(name.IsInline());
    EXPECT_STREQ(name.CStr(), "");
}

TEST(InlineString, ReserveMovesOnlyBeyondTheInlineBuffer) {
    oxGfxString name("shot.tga");
    EXPECT_TRUE(name.Reserve(64));
    EXPECT_TRUE(name.IsInline());
    EXPECT_EQ(name.Capacity(), 64u);
    EXPECT_TRUE(name.Reserve(65));
    EXPECT_FALSE(name.IsInline());
    EXPECT_EQ(name.Capacity(), 65u);
    EXPECT_STREQ(name.CStr(), "shot.tga");
    EXPECT_TRUE(name.Reserve(40));  // never shrinks
    EXPECT_EQ(name.Capacity(), 65u);
    EXPECT_TRUE(name.Reserve(300));  // from one allocated buffer to another
    EXPECT_EQ(name.Capacity(), 300u);
    EXPECT_STREQ(name.CStr(), "shot.tga");
    name.Release();
    EXPECT_TRUE(name.IsInline());
    EXPECT_EQ(name.Capacity(), 64u);
    EXPECT_STREQ(name.CStr(), "");
    name.Release();  // nothing more to give back
    EXPECT_TRUE(name.IsInline());
}

TEST(InlineString, FindDot) {
    EXPECT_EQ(oxGfxString("HRFB0.hrs").FindDot(), 5);
    EXPECT_EQ(oxGfxString("tile.a.b").FindDot(), 4);  // the first dot
    EXPECT_EQ(oxGfxString("noext").FindDot(), -1);
    EXPECT_EQ(oxGfxString("").FindDot(), -1);
    EXPECT_EQ(oxGfxString(".hidden").FindDot(), 0);
}

TEST(InlineString, EraseClampsToTheText) {
    struct Case {
        const char* text;
        uint32_t start, end;
        const char* result;
    };
    const Case cases[] = {
        {"abcdef", 2, 4, "abef"},    {"abcdef", 2, 10, "ab"},
        {"abcdef", 2, 6, "ab"},      {"abcdef", 0, 1, "bcdef"},
        {"abcdef", 5, 6, "abcde"},   {"abcdef", 6, 9, "abcdef"},
        {"abcdef", 9, 12, "abcdef"}, {"abcdef", 3, 3, "abcdef"},
        {"abcdef", 4, 2, "abcdef"},  {"", 0, 5, ""},
    };
    for (const Case& c : cases) {
        oxGfxString s(c.text);
        s.Erase(c.start, c.end);
        EXPECT_STREQ(s.CStr(), c.result) << c.text << " " << c.start << " " << c.end;
    }
    // The same in an allocated buffer: a name cut at its first dot.
    std::string longName(70, 'x');
    longName += ".tga";
    oxGfxString name(longName.c_str());
    ASSERT_FALSE(name.IsInline());
    name.Erase(static_cast<uint32_t>(name.FindDot()), 1000);
    EXPECT_EQ(std::string(name.CStr()), std::string(70, 'x'));
}

}  // namespace
