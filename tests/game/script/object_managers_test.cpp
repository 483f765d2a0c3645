/*
 * Checks that nine global managers stand in g_ManagerTable, each at the index its own Id() gives,
 * with the expected name and pause setting. The test calls no set-up function, so the table has to
 * be filled during static initialisation, before main runs.
 */
#include "game/objects/registry/object_managers.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ObjectManagers, FillTheirSlotsOnceBeforeMain) {
    const struct {
        uint32_t id;
        const CManagerInterface* manager;
        const char* name;
    } slots[] = {{13, &g_ChapterManager, "g_ChapterManager"},
                 {14, &g_GroupManager, "g_GroupManager"},
                 {17, &g_EntityManager, "g_EntityManager"},
                 {18, &g_ActorManager, "g_ActorManager"},
                 {21, &g_FireSystemManager, "g_FireSystemManager"},
                 {27, &g_FxManager, "g_FxManager"},
                 {30, &g_LightManager, "g_LightManager"},
                 {32, &g_EntityPoolManager, "g_EntityPoolManager"},
                 {40, &g_DebugPrint3DManager, "g_DebugPrint3DManager"}};
    std::set<const CManagerInterface*> seen;
    for (const auto& slot : slots) {
        EXPECT_EQ(g_ManagerTable[slot.id], slot.manager) << slot.id;
        EXPECT_EQ(slot.manager->Id(), slot.id);
        EXPECT_STREQ(slot.manager->Name(), slot.name);
        EXPECT_FALSE(slot.manager->RunsWhilePaused());
        // insert gives false in `second` for a pointer the set already holds, so one manager
        // standing in two of these slots is caught.
        EXPECT_TRUE(seen.insert(g_ManagerTable[slot.id]).second) << slot.id;
    }
    EXPECT_FALSE(g_FxManager.HasClientLists());
    EXPECT_TRUE(g_EntityManager.HasClientLists());
}

}  // namespace
