/*
 * Checks that a manager occupies the global table entry of its id from construction to
 * destruction, and that an id of kManagerSlots is accepted by the constructor but fills no entry.
 */
#include "game/objects/manager.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

TEST(ManagerTable, ManagersHoldTheirSlotForTheirLife) {
    EXPECT_EQ(g_ManagerTable[7], nullptr);
    {
        CManager manager(7, "g_FlashManager", true);
        EXPECT_EQ(g_ManagerTable[7], &manager);
        EXPECT_STREQ(manager.Name(), "g_FlashManager");
        EXPECT_EQ(manager.Id(), 7u);
        EXPECT_TRUE(manager.RunsWhilePaused());
    }
    EXPECT_EQ(g_ManagerTable[7], nullptr);
    CManager outside(kManagerSlots, "g_Outside");
    for (CManager* slot : g_ManagerTable)
        EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace zorva::test
