/*
 * Pins down how CParamString splits a text into a name and key/value pairs, how values are looked
 * up, and where its fixed limits cut off longer input.
 */
#include "game/objects/messages/param_string.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the pairs in order into plain strings, so a whole list can be compared with one
// EXPECT_EQ.
Pairs PairsOf(const CParamString& p) {
    Pairs pairs;
    for (uint32_t i = 0; i < p.Count(); ++i)
        pairs.emplace_back(p.GetPair(i).key, p.GetPair(i).value);
    return pairs;
}

TEST(ParamString, SplitsTheNameAndThePairs) {
    struct Case {
        const char* text;
        const char* name;
        Pairs pairs;
    };
    // A space or a semicolon ends the name and separates pairs, and spaces around "=" are dropped.
    // An "=" before the first separator stays part of the name, as in the TIP case.
    const Case cases[] = {
        {"TM trigger=6662", "TM", {{"trigger", "6662"}}},
        {"Name", "Name", {}},
        {"Name;", "Name", {}},
        {"Name ;", "Name", {}},
        {"", "", {}},
        {"Door;open;speed = 2.5;lock=1", "Door", {{"open", ""}, {"speed", "2.5"}, {"lock", "1"}}},
        {"ShutDownUserAiming 0.5", "ShutDownUserAiming", {{"0.5", ""}}},
        {"TIP=RatzSpitAcidInEyes_Cleared", "TIP=RatzSpitAcidInEyes_Cleared", {}},
        {"n a b=;c", "n", {{"a", ""}, {"b", ""}, {"c", ""}}},
    };
    for (const Case& c : cases) {
        CParamString p;
        p.Parse(c.text);
        EXPECT_STREQ(p.Name(), c.name) << c.text;
        EXPECT_EQ(PairsOf(p), c.pairs) << c.text;
    }
}

TEST(ParamString, ValuesAreFoundIgnoringCaseAndAbsentKeysGiveNull) {
    CParamString p;
    p.Parse("TM trigger=6662;flag");
    EXPECT_STREQ(p.GetValue("TRIGGER"), "6662");
    EXPECT_STREQ(p.GetValue("Flag"), "");
    // A prefix of a key does not match. Null means absent, while a key without a value gives an
    // empty string.
    EXPECT_EQ(p.GetValue("trig"), nullptr);
    EXPECT_EQ(p.GetValue("TM"), nullptr);  // the name is no key
}

TEST(ParamString, KeepsSixteenPairsAnd255Characters) {
    std::string text = "many";
    for (int i = 0; i < 20; ++i)
        text += ";k" + std::to_string(i) + "=" + std::to_string(i);
    CParamString p;
    p.Parse(text.c_str());
    EXPECT_EQ(p.Count(), 16u);
    EXPECT_STREQ(p.GetValue("k15"), "15");
    EXPECT_EQ(p.GetValue("k16"), nullptr);

    std::string longText = "n key=" + std::string(300, 'v');
    p.Parse(longText.c_str());
    // The whole text is cut at 255 characters. "n key=" takes 6 of them, leaving 249 of the 300
    // v's.
    EXPECT_EQ(std::string(p.GetValue("key")).size(), 255u - 6u);
}

}  // namespace
