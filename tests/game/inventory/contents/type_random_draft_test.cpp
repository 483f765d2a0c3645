// The weighted type draw: weights 1 and 3 give the second key three times in four; an entry of one draw is
// drawn once and its weight leaves the total; the table refuses a 16th entry; an exhausted table answers
// false and writes nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "game/inventory/contents/type_random_draft.h"

namespace {

TEST(TypeRandomDraft, WeightsOneAndThreeGiveTheSecondKeyThreeTimesInFour) {
    CTypeRandomDraft::Seed(12345);
    CTypeRandomDraft draft;
    ASSERT_TRUE(draft.AddChoice(4, 0, 1.0f, 0));
    ASSERT_TRUE(draft.AddChoice(5, 1, 3.0f, 0));
    constexpr int kDraws = 10000;
    int second = 0;
    for (int i = 0; i < kDraws; ++i) {
        int16_t type = -1, subType = -1;
        ASSERT_TRUE(draft.MakeChoice(type, subType));
        if (type == 5) {
            EXPECT_EQ(subType, 1);
            ++second;
        }
    }
    // Four standard deviations of a binomial of p 0.75.
    const double sigma = std::sqrt(kDraws * 0.75 * 0.25);
    EXPECT_NEAR(second, 0.75 * kDraws, 4.0 * sigma);
}

TEST(TypeRandomDraft, AnEntryOfOneDrawComesOnceThenTheOthersShareTheWholeRange) {
    CTypeRandomDraft::Seed(7);
    CTypeRandomDraft draft;
    ASSERT_TRUE(draft.AddChoice(2, 0, 100.0f, 1));
    ASSERT_TRUE(draft.AddChoice(3, 0, 1.0f, 0));
    int twos = 0;
    for (int i = 0; i < 200; ++i) {
        int16_t type = -1, subType = -1;
        ASSERT_TRUE(draft.MakeChoice(type, subType));
        twos += type == 2;
    }
    EXPECT_EQ(twos, 1);
    EXPECT_FLOAT_EQ(draft.TotalWeight(), 1.0f);
}

TEST(TypeRandomDraft, TheSixteenthEntryIsRefusedAndNegativeValuesBecomeZero) {
    CTypeRandomDraft draft;
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(draft.AddChoice(int16_t(i), 0, i == 0 ? -2.0f : 1.0f, i == 0 ? -3 : 0)) << i;
    EXPECT_FALSE(draft.AddChoice(15, 0, 1.0f, 0));
    EXPECT_EQ(draft.Count(), 15u);
    EXPECT_FLOAT_EQ(draft.EntryAt(0).weight, 0.0f);
    EXPECT_EQ(draft.EntryAt(0).maxDraws, 0);
    EXPECT_FLOAT_EQ(draft.TotalWeight(), 14.0f);
}

TEST(TypeRandomDraft, AnExhaustedOrEmptyTableAnswersFalseAndWritesNothing) {
    CTypeRandomDraft draft;
    int16_t type = 77, subType = 88;
    EXPECT_FALSE(draft.MakeChoice(type, subType));
    ASSERT_TRUE(draft.AddChoice(2, 0, 1.0f, 1));
    ASSERT_TRUE(draft.MakeChoice(type, subType));
    EXPECT_EQ(type, 2);
    type = 77, subType = 88;
    EXPECT_FALSE(draft.MakeChoice(type, subType));
    EXPECT_EQ(type, 77);
    EXPECT_EQ(subType, 88);
}

}  // namespace
