// The default entity parts' contracts: an index into an entity's carried entities comes from the caller's
// own count, so one past it is a programmer error, not a null to go on with.
#include "game/objects/entities/entity_parts.h"

#include <gtest/gtest.h>

#include "engine/platform/contract.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_links.h"

namespace {

#if ZORVA_ASSERTS

class EntityPartsDeathTest : public testing::Test {
  protected:
    EntityPartsDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Two carried entities: indexes 0 and 1 answer, 2 would read past the entity's array.
TEST_F(EntityPartsDeathTest, ACarriedEntityIndexPastTheCountIsABrokenContract) {
    CEntity first, second;
    CCarriedEntity items[2];
    items[0].entity = &first;
    items[1].entity = &second;
    CEntity carrier;
    carrier.carriedEntities = items;
    carrier.carriedEntityCount = 2;
    CEntityParts parts;
    EXPECT_EQ(parts.CarriedEntity(carrier, 1), &second);
    EXPECT_DEATH(parts.CarriedEntity(carrier, 2), "contract broken: .*carried entity 2 of 2");
    EXPECT_DEATH(parts.DropCarriedEntity(carrier, 2), "contract broken: .*carried entity 2 of 2");
    carrier.carriedEntities = nullptr;
    carrier.carriedEntityCount = 0;
}

#endif

}  // namespace
