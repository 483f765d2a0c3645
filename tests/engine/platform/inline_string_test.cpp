/*
 * Checks where CInlineString64 keeps its text and what capacity it reports around the 64-byte
 * limit.
 */
#include "engine/platform/inline_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InlineString, ShortNamesStayInsideLongerOnesMoveOut) {
    struct Case {
        size_t length;
        bool isInline;
        uint32_t capacity;
    };
    // The terminator counts: 63 characters fill the 64 inline bytes, while 64 need 65 and move out
    // with a capacity of exactly length + 1.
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

}  // namespace
