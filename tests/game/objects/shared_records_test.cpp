#include "game/objects/shared_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Strip(const char* name) {
    char out[32];
    std::memset(out, 'X', sizeof out);
    StripActionPrefix(name, out);
    return out;
}

TEST(StripActionPrefix, SkipsThePrefixAndBoundsTheCopy) {
    EXPECT_EQ(Strip("PL_ACTION_JUMP"), "JUMP");
    EXPECT_EQ(Strip("PL_ACTION_"), "");
    const std::string tail(40, 'A');
    EXPECT_EQ(Strip(("PL_ACTION_" + tail).c_str()), std::string(31, 'A'));
}

TEST(StripActionPrefix, ShortNameIsNotReadPastItsEnd) {
    // Under ASan a read past the heap block of "JUMP" would fail the test.
    const std::string shortName = "JUMP";
    EXPECT_EQ(Strip(shortName.c_str()), "");
    EXPECT_EQ(Strip(""), "");
}

TEST(LookupModeTable, BothColumnsAndUnlistedTypes) {
    const struct {
        int32_t type;
        int32_t first, second;
    } cases[] = {{kMotionInvalid, 3, 3},
                 {kMotionSphereInertia, 5, 5},
                 {kMotionStabilizedBoxInertia, 3, 1},
                 {kMotionFixed, 13, 1},
                 {kMotionKeyframed, 1, 1},
                 {kMotionThinBoxInertia, 1, 1},
                 {42, 1, 1},
                 {-1, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(LookupModeTable(c.type, false), c.first) << c.type;
        EXPECT_EQ(LookupModeTable(c.type, true), c.second) << c.type;
    }
}

TEST(GetPointVelocity, AddsTheSpinAroundTheCentreOfMass) {
    const Vec4 v = GetPointVelocity({1, 0, 0, 7}, {0, 0, 2, 0}, {1, 1, 0, 1}, {2, 1, 0, 1});
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);  // (0, 0, 2) x (1, 0, 0)
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    EXPECT_FLOAT_EQ(v.w, 7.0f);
}

TEST(SharedRecords, ResetsSetTheirStartValues) {
    CSelectionRecord selection{};
    int target = 0;
    selection.target.Set(nullptr, &target);
    selection.ids[2] = 5;
    selection.flagB = selection.word = 1;
    ResetSelectionRecord(selection);
    for (int32_t id : selection.ids)
        EXPECT_EQ(id, -1);
    EXPECT_EQ(selection.target.value, nullptr);
    EXPECT_EQ(selection.flagB, 0);
    EXPECT_EQ(selection.word, 0u);

    CHeroProbeResult probe;
    std::memset(&probe, 0xFF, sizeof probe);
    probe.word1 = 77;
    ResetHeroProbeResult(probe);
    EXPECT_EQ(probe.start[2], 0.0f);
    EXPECT_EQ(probe.distance, -1.0f);
    EXPECT_EQ(probe.values[11], 0.0f);
    EXPECT_EQ(probe.word1, 77u);
    EXPECT_EQ(probe.word3, 0u);
    EXPECT_EQ(probe.flagB, 0);
}

TEST(CompareKeyedLists, IgnoresTheFirstWordOfEachEntry) {
    const uint32_t a[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const uint32_t b[2][3] = {{9, 2, 3}, {9, 5, 6}};
    const uint32_t c[2][3] = {{1, 2, 3}, {4, 5, 7}};
    EXPECT_TRUE(CompareKeyedLists({1, 2, a}, {1, 2, b}));
    EXPECT_FALSE(CompareKeyedLists({1, 2, a}, {1, 2, c}));
    EXPECT_FALSE(CompareKeyedLists({1, 2, a}, {2, 2, b}));
    EXPECT_FALSE(CompareKeyedLists({1, 2, a}, {1, 1, b}));
}

}  // namespace
