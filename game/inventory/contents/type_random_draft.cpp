/*
 * One generator state, shared by every draft, drives the draws. AddChoice keeps a running weight
 * total; MakeChoice scales a random number by it, walks the table, and takes an entry's weight out
 * of the total once its draws are used up.
 */
#include "game/inventory/contents/type_random_draft.h"

#include "engine/platform/contract.h"

namespace {

uint32_t g_DraftSeed = 1;

}  // namespace

int32_t CTypeRandomDraft::Random15() {
    // The unsigned product wraps. From seed 1 the first state is 2745024, which gives 41.
    g_DraftSeed = g_DraftSeed * 214013u + 2531011u;
    return int32_t((g_DraftSeed >> 16) & 0x7FFF);
}

void CTypeRandomDraft::Seed(uint32_t seed) {
    g_DraftSeed = seed;
}

void CTypeRandomDraft::Reset() {
    count_ = 0;
    totalWeight_ = 0.0f;
}

bool CTypeRandomDraft::AddChoice(int16_t type, int16_t subType, float weight, int32_t maxDraws) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (count_ + 1 >= kCapacity) return false;
    // A NaN weight counts as none.
    if (!(weight >= 0.0f)) weight = 0.0f;
    if (maxDraws < 0) maxDraws = 0;
    entries_[count_++] = CTypeRandomDraftEntry{type, subType, weight, maxDraws, 0};
    totalWeight_ += weight;
    return true;
}

bool CTypeRandomDraft::MakeChoice(int16_t& outType, int16_t& outSubType) {
    ZORVA_ASSERT_MAIN_THREAD();
    // With weights 1 and 3 and a random 16384 the threshold is 2: the sum is 1 at the first entry
    // and 4 at the second, which is chosen.
    const float threshold = float(Random15()) * (1.0f / 32768.0f) * totalWeight_;
    float sum = 0.0f;
    for (uint32_t i = 0; i < count_; ++i) {
        CTypeRandomDraftEntry& entry = entries_[i];
        if (entry.maxDraws >= 1 && entry.draws >= entry.maxDraws) continue;
        sum += entry.weight;
        if (sum < threshold) continue;
        outType = entry.type;
        outSubType = entry.subType;
        ++entry.draws;
        if (entry.maxDraws >= 1 && entry.draws >= entry.maxDraws) totalWeight_ -= entry.weight;
        return true;
    }
    return false;
}
