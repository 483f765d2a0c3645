/*
 * Checks which pairs of sides count as hostile, first from raw alignment numbers and then through
 * entities that report their own side.
 */
#include "game/objects/team_relations.h"

#include <gtest/gtest.h>

#include "game/objects/entities/entity.h"

namespace {

// The index is a + 4 * b: (2, 3) reads entry 14, which is hostile, while (3, 2) reads entry 11,
// which is not.
TEST(TeamRelation, ReadsTheTableByTheFirstAlignmentPlusFourTimesTheSecond) {
    struct Case {
        int32_t a, b, hostile;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 1},
        {2, 0, 1},
        {3, 0, 0},  // row 0
        {0, 1, 1},
        {1, 1, 0},
        {2, 1, 1},
        {3, 1, 0},  // row 1
        {0, 2, 1},
        {1, 2, 1},
        {2, 2, 0},
        {3, 2, 0},  // row 2
        {0, 3, 0},
        {1, 3, 0},
        {2, 3, 1},
        {3, 3, 0},  // row 3: not symmetric, (2, 3) but not (3, 2)
        // No side, or one the table does not have: hostile to everyone.
        {-1, 0, 1},
        {0, -1, 1},
        {-1, -1, 1},
        {4, 0, 1},
        {0, 9, 1},
        {-7, 3, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TeamRelation(c.a, c.b), c.hostile) << c.a << " " << c.b;
}

struct Sided : CEntity {
    explicit Sided(int32_t side) : side(side) {}
    int32_t GetAlignment() const override { return side; }
    int32_t side;
};

// Sides 2 and 3 are hostile in one order only, so swapped arguments would fail here; a null on
// either side gives hostile.
TEST(TeamRelation, EntitiesAnswerTheirAlignmentsAndAMissingOneIsHostile) {
    Sided two(2), three(3);
    EXPECT_TRUE(EntitiesHostile(&two, &three));
    EXPECT_FALSE(EntitiesHostile(&three, &two));
    EXPECT_TRUE(EntitiesHostile(&two, nullptr));
    EXPECT_TRUE(EntitiesHostile(nullptr, &two));
}

}  // namespace
