// The game statistics (`CGameStatistics`): a table of global counters that only grow (the Ratz kicked so
// far, ...), and the rewrite of their record (`WriteSTAChunk`) through the writer start-up installs. The
// record is not written while either of the two write locks is held, nor from inside its own writing.
// Main thread only.
#pragma once

#include <cstdint>

class CGameStatistics {
  public:
    enum ECounter : int32_t { kKickedRatz = 0, kCounterCount };

    static CGameStatistics& Instance();

    void Add(ECounter counter, int32_t amount = 1);
    int32_t Get(ECounter counter) const;
    // True when a write lock is held: the record is not rewritten.
    bool Locked() const { return writeLocks[0] > 0 || writeLocks[1] > 0; }
    // A new game: every counter and lock back to 0.
    void Reset();

    int32_t writeLocks[2] = {0, 0};

  private:
    int32_t counters_[kCounterCount] = {};
};

// Who writes the statistics record (unset: nobody, the record is not kept).
using StatisticsRecordWriter = void (*)();
void SetStatisticsRecordWriter(StatisticsRecordWriter writer);

// Writes the statistics record; false when nothing was written (locked, no writer, or already writing).
bool WriteSTAChunk();
