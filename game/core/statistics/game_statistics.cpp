/*
 * Keeps one process-wide table of counters and has an installed callback rewrite its record,
 * unless a write lock is held or a write is already running.
 */
#include "game/core/statistics/game_statistics.h"

#include "engine/platform/contract.h"

namespace {

StatisticsRecordWriter s_Writer = nullptr;
bool s_Writing = false;

}  // namespace

CGameStatistics& CGameStatistics::Instance() {
    static CGameStatistics statistics;
    return statistics;
}

void CGameStatistics::Add(ECounter counter, int32_t amount) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The counters only grow: a negative amount, or one past the counter's range, leaves it.
    if (counter < 0 || counter >= kCounterCount || amount <= 0) return;
    // Compares with the room left, so the sum itself cannot overflow: at INT32_MAX - 1, adding 2
    // is dropped whole, not clamped.
    if (counters_[counter] > INT32_MAX - amount) return;
    counters_[counter] += amount;
}

int32_t CGameStatistics::Get(ECounter counter) const {
    return counter >= 0 && counter < kCounterCount ? counters_[counter] : 0;
}

void CGameStatistics::Reset() {
    for (int32_t& c : counters_)
        c = 0;
    writeLocks[0] = writeLocks[1] = 0;
}

void SetStatisticsRecordWriter(StatisticsRecordWriter writer) {
    s_Writer = writer;
}

bool WriteSTAChunk() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (CGameStatistics::Instance().Locked() || !s_Writer || s_Writing) return false;
    // Set around the callback, so a writer that calls back into WriteSTAChunk gets false instead
    // of recursing.
    s_Writing = true;
    s_Writer();
    s_Writing = false;
    return true;
}
