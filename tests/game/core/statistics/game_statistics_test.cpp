// The game statistics: counters that only grow, and a record written only when no lock is held and not
// from inside its own writing.
#include "game/core/statistics/game_statistics.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

int g_Writes = 0;
bool g_Inner = false;
// The nested call's answer is kept for the test to check. If that call were accepted, it would run
// this function again without end.
void Writer() {
    ++g_Writes;
    g_Inner = WriteSTAChunk();
}

class GameStatisticsTest : public ::testing::Test {
  protected:
    // The statistics object is shared by all tests, so counts left by an earlier one would spoil
    // the exact values expected here.
    GameStatisticsTest() {
        CGameStatistics::Instance().Reset();
        g_Writes = 0;
        g_Inner = false;
    }
    ~GameStatisticsTest() override {
        SetStatisticsRecordWriter(nullptr);
        CGameStatistics::Instance().Reset();
    }
};

TEST_F(GameStatisticsTest, CountersOnlyGrow) {
    CGameStatistics& s = CGameStatistics::Instance();
    s.Add(CGameStatistics::kKickedRatz);
    s.Add(CGameStatistics::kKickedRatz, 2);
    s.Add(CGameStatistics::kKickedRatz, -5);
    s.Add(CGameStatistics::kKickedRatz, 0);
    EXPECT_EQ(s.Get(CGameStatistics::kKickedRatz), 3);
    // 3 + INT_MAX does not fit in an int. The whole addition is dropped, not cut to the largest
    // value, so the count stays 3.
    s.Add(CGameStatistics::kKickedRatz, INT_MAX);
    EXPECT_EQ(s.Get(CGameStatistics::kKickedRatz), 3) << "no overflow";
    s.Add(CGameStatistics::kCounterCount, 1);
    EXPECT_EQ(s.Get(CGameStatistics::kCounterCount), 0);
    s.Reset();
    EXPECT_EQ(s.Get(CGameStatistics::kKickedRatz), 0);
}

TEST_F(GameStatisticsTest, TheRecordIsWrittenOnlyUnlockedAndNotFromItsOwnWriting) {
    EXPECT_FALSE(WriteSTAChunk()) << "no writer";
    SetStatisticsRecordWriter(&Writer);
    // Each lock is put back to 0 before the next is tried, so a refusal comes from one lock alone.
    for (const int lock : {0, 1}) {
        CGameStatistics::Instance().writeLocks[lock] = 2;
        EXPECT_FALSE(WriteSTAChunk()) << lock;
        CGameStatistics::Instance().writeLocks[lock] = 0;
    }
    EXPECT_EQ(g_Writes, 0);
    EXPECT_TRUE(WriteSTAChunk());
    EXPECT_EQ(g_Writes, 1);
    EXPECT_FALSE(g_Inner) << "a write inside the writing is refused";
}

}  // namespace
