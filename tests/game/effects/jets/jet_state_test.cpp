/*
 * Puts a byte-filled, a hand-set and a newly constructed record through the same reset and checks
 * the same values after each.
 */
#include "game/effects/jets/jet_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Whatever a record held, the reset leaves the two levels at 1.0, the three words at 0, 1, 0 and the
// rest at 0.
TEST(JetState, AResetRecordHoldsTheStartValuesWhateverItHeld) {
    int anchor = 0;
    CJetState filled;
    // 0xA5 in each byte makes all fields non-zero, so one the reset skipped would fail its check.
    std::memset(static_cast<void*>(&filled), 0xA5, sizeof filled);
    CJetState moved;
    moved.levels[0] = 0.0f;
    moved.levels[1] = -3.5f;
    // Each word starts away from its reset value: 7, 0, 1 must become 0, 1, 0.
    moved.words[0] = 7;
    moved.words[1] = 0;
    moved.words[2] = 1;
    moved.counters[1] = 40;
    moved.flags = 0x80000001u;
    moved.pointers[0] = &anchor;
    const CJetState fresh;
    for (CJetState record : {filled, moved, fresh}) {
        ResetJetState(record);
        EXPECT_EQ(record.levels[0], 1.0f);
        EXPECT_EQ(record.levels[1], 1.0f);
        EXPECT_EQ(record.words[0], 0u);
        EXPECT_EQ(record.words[1], 1u);
        EXPECT_EQ(record.words[2], 0u);
        EXPECT_EQ(record.counters[0], 0u);
        EXPECT_EQ(record.counters[1], 0u);
        EXPECT_EQ(record.flags, 0u);
        EXPECT_EQ(record.pointers[0], nullptr);
        EXPECT_EQ(record.pointers[1], nullptr);
    }
}

}  // namespace
