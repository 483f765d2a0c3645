/*
 * Checks that a pooled list keeps its links, tail and count in step while its nodes move between
 * the list, the caller and the shared pool. The pool has only three nodes, so the fourth add meets
 * exhaustion, and its use count shows which operations give a node back.
 */
#include "game/objects/pooled_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

class PooledListTest : public ObjectModelTest {
  protected:
    PooledListTest() : ObjectModelTest(3) {}

    // Returns the objects in list order and checks the back links, tail and count on the way, so
    // each comparison of contents also tests the structure.
    static std::vector<void*> Objects(const PooledList& list) {
        std::vector<void*> objects;
        const PooledListNode* previous = nullptr;
        for (const PooledListNode* node = list.head; node; node = node->next) {
            EXPECT_EQ(node->prev, previous);
            objects.push_back(node->object);
            previous = node;
        }
        EXPECT_EQ(list.tail, previous);
        EXPECT_EQ(list.count, objects.size());
        return objects;
    }
};

TEST_F(PooledListTest, NodesComeFromTheSharedPoolAndGoBack) {
    int a = 0, b = 0, c = 0, d = 0;
    PooledList list;
    for (int* object : {&a, &b, &c})
        ASSERT_NE(list.Add(object), nullptr);
    EXPECT_EQ(list.Add(&d), nullptr);  // the pool is exhausted: nothing changes
    EXPECT_EQ(Objects(list), (std::vector<void*>{&a, &b, &c}));

    EXPECT_TRUE(list.Remove(&b));
    EXPECT_FALSE(list.Remove(&b));
    EXPECT_EQ(Objects(list), (std::vector<void*>{&a, &c}));
    EXPECT_EQ(PointerNodePool().Used(), 2u);

    PooledListNode* node = list.head;
    // Unlink leaves the node with the caller, while Remove and PopFront hand it back to the pool.
    // It has to be inserted again for the list to release it later.
    list.Unlink(node);  // kept out of the pool
    EXPECT_FALSE(list.Holds(node));
    // A null position means the end of the list, so a now follows c.
    list.InsertBefore(node, nullptr);
    EXPECT_TRUE(list.Holds(node));
    EXPECT_EQ(Objects(list), (std::vector<void*>{&c, &a}));

    EXPECT_EQ(list.PopFront(), &c);
    list.Clear();
    EXPECT_EQ(list.PopFront(), nullptr);
    EXPECT_EQ(PointerNodePool().Used(), 0u);
}

}  // namespace
}  // namespace zorva::test
