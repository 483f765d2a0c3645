// The level scripts' weighted draw of object types: a table of up to 15 entries, each a type key with a
// weight and a most number of draws; a choice draws a point along the summed weights of the entries not yet
// exhausted. Main thread only.
#pragma once

#include <cstdint>

struct CTypeRandomDraftEntry {
    int16_t type = -1;
    int16_t subType = -1;
    float weight = 1.0f;
    int32_t maxDraws = 0;  // 0: unlimited
    int32_t draws = 0;
};

class CTypeRandomDraft {
  public:
    static constexpr uint32_t kCapacity = 16;

    // False once the table holds 15 entries (one less than its slots).
    bool AddChoice(int16_t type, int16_t subType, float weight, int32_t maxDraws);
    // The chosen key; false, writing nothing, when no entry is left.
    bool MakeChoice(int16_t& outType, int16_t& outSubType);
    void Reset();

    uint32_t Count() const { return count_; }
    float TotalWeight() const { return totalWeight_; }
    const CTypeRandomDraftEntry& EntryAt(uint32_t i) const { return entries_[i < kCapacity ? i : 0]; }

    // 0 to 32767: the classic linear generator's upper bits.
    static int32_t Random15();
    static void Seed(uint32_t seed);

  private:
    CTypeRandomDraftEntry entries_[kCapacity];
    uint32_t count_ = 0;
    float totalWeight_ = 0.0f;
};
