#include "engine/platform/strings/oxstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(oxString, LibraryRecord) {
    EXPECT_STREQ(g_oxString.name, "oxString");
    EXPECT_EQ(g_oxString.versionMajor, 1u);
    EXPECT_EQ(g_oxString.versionMinor, 0u);
    EXPECT_EQ(g_oxString.versionRevision, 0u);
    EXPECT_STREQ(g_oxString.buildDate, "May  5 2008");
    EXPECT_STREQ(g_oxString.buildTime, "12:31:31");
    EXPECT_STREQ(g_oxString.platform, "PC");
    EXPECT_STREQ(g_oxString.configuration, "O");
    EXPECT_EQ(g_oxString.compiler, 1400u);
    EXPECT_EQ(g_oxString.Init(), 0u);
    g_oxString.Term();
}

TEST(oxString, DecodeChar) {
    struct Case {
        const char* bytes;
        int32_t result;
        uint16_t unit;
    };
    for (const Case& c : {
             Case{"", 1, 0},
             Case{"A", 2, 'A'},
             Case{"\x7F", 2, 0x7F},
             Case{"\xC3\xA9", 2, 0xE9},
             Case{"\xE2\x82\xAC", 2, 0x20AC},
             Case{"\xEF\xBF\xBF", 2, 0xFFFF},
             Case{"\x80", -1, 0},              // a continuation byte starts nothing
             Case{"\xF0\x9F\x98\x80", -1, 0},  // four-byte characters have no 16-bit unit
             Case{"\xC3", -1, 0},              // cut short by the terminator
             Case{"\xE2\x82", -1, 0},
             Case{"\xE2", -1, 0},
         }) {
        // Exactly the bytes and the terminator, so a read beyond them shows in the sanitizer build.
        std::vector<char> source(c.bytes, c.bytes + std::strlen(c.bytes) + 1);
        uint16_t unit = 0x5555;
        EXPECT_EQ(Utf8DecodeChar(source.data(), &unit), c.result) << c.bytes;
        EXPECT_EQ(unit, c.unit) << c.bytes;
    }
}

TEST(oxString, Latin1ToUtf8) {
    char out[16];
    EXPECT_EQ(Latin1ToUtf8("\xE9", out, sizeof(out)), 3u);
    EXPECT_EQ(std::string(out, 3), std::string("\xC3\xA9\0", 3));
    EXPECT_EQ(Latin1ToUtf8("Caf\xE9 \xFF!", out, sizeof(out)), 10u);
    EXPECT_STREQ(out, "Caf\xC3\xA9 \xC3\xBF!");
    EXPECT_EQ(Latin1ToUtf8("", out, sizeof(out)), 1u);
    EXPECT_STREQ(out, "");

    // A destination too small keeps whole characters and its terminator.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Latin1ToUtf8("a\xE9\xE9", small, sizeof(small)), 4u);
    EXPECT_STREQ(small, "a\xC3\xA9");
    EXPECT_EQ(Latin1ToUtf8("\xE9", small, 2), 1u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(Latin1ToUtf8("abc", small, 0), 0u);
}

TEST(oxString, Utf8Length) {
    struct Case {
        const char* text;
        uint32_t length;
    };
    for (const Case& c : {
             Case{"", 0},
             Case{"abc", 3},
             Case{"caf\xC3\xA9", 4},
             Case{"\xE2\x82\xAC"
                  "5",
                  2},
             Case{"\x80", 1},  // a stray continuation byte counts as one and the count goes on
             Case{"a\x80z", 3},
             Case{"\xF0\x9F\x98\x80", 4},
             Case{"ab\xE2", 3},  // a sequence cut short ends at the terminator
             Case{"ab\xE2\x82", 3},
         }) {
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        EXPECT_EQ(Utf8Length(text.data()), c.length) << c.text;
    }
}

}  // namespace
