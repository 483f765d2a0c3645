/*
 * Checks the red-black tree as a map and as a set, and then the bit array's search for a set or
 * clear bit. Trees draw their nodes from a pool and end their links in a sentinel shared by the
 * trees of one instantiation. CheckTree climbs from the first node to the root and verifies links,
 * colours and black heights from there, so the tests call it after the changes most likely to
 * break the balance. Two of them replay the same operations on a std::map and compare the results.
 */
#include "engine/platform/containers/tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "engine/platform/containers/bitarray.h"

namespace {

using Map = oxTree<oxMapTraits<uint32_t, uint64_t>>;
using Set = oxTree<oxSetTraits<uint64_t>>;

// A fixture tree with its own node pool.
template <class Tree>
struct PooledTree {
    PooledTree() { pool.SetCapacity(256); }
    // The pool is declared ahead of the tree because members are destroyed in reverse order: the
    // tree goes first, while the pool it points to still exists.
    typename Tree::Pool pool;
    Tree tree{&pool};
};

// The lowest bit of parentAndColour holds the colour, 1 for red, and the rest is the parent's
// address. The mask has to clear that bit, or a red node would yield an address one byte off.
template <class Tree>
typename Tree::Node* ParentOf(const typename Tree::Node* n) {
    return reinterpret_cast<typename Tree::Node*>(n->parentAndColour & ~uintptr_t{1});
}

// Checks the red-black rules and the links, returns the black height of the subtree.
template <class Tree>
int CheckSubtree(const typename Tree::Node* n, const typename Tree::Node* parent) {
    // The sentinel counts as a black leaf of height 1, so a single black node has height 2.
    if (n == Tree::End()) return 1;
    EXPECT_EQ(ParentOf<Tree>(n), parent);
    bool red = n->parentAndColour & 1;
    if (red) {
        // Reading the children's colour needs no end check, because a missing child is the
        // sentinel, whose colour bit is 0.
        EXPECT_FALSE(n->left->parentAndColour & 1);
        EXPECT_FALSE(n->right->parentAndColour & 1);
    }
    int left = CheckSubtree<Tree>(n->left, n);
    int right = CheckSubtree<Tree>(n->right, n);
    EXPECT_EQ(left, right);
    return left + (red ? 0 : 1);
}

template <class Tree>
void CheckTree(const Tree& tree) {
    // The root is found through the parent links, which end at the sentinel. An empty tree has no
    // node to climb from and returns early.
    typename Tree::Node* node = tree.Begin();
    if (node == Tree::End()) return;
    while (ParentOf<Tree>(node) != Tree::End())
        node = ParentOf<Tree>(node);
    EXPECT_FALSE(node->parentAndColour & 1) << "the root is black";
    CheckSubtree<Tree>(node, Tree::End());
    // The shared sentinel is never written.
    EXPECT_EQ(Tree::End()->left, Tree::End());
    EXPECT_EQ(Tree::End()->right, Tree::End());
    EXPECT_EQ(Tree::End()->parentAndColour, 0u);
}

TEST(Tree, InsertingAnExistingKeyReturnsItsNode) {
    PooledTree<Map> t;
    auto [node, inserted] = t.tree.InsertUnique(7, 70);
    ASSERT_TRUE(inserted);
    t.tree.InsertUnique(3, 30);
    t.tree.InsertUnique(9, 90);
    // The values are ten times their keys and the repeated inserts pass 1, so an overwritten value
    // would show up.
    for (uint32_t key : {7u, 3u, 9u}) {
        auto [again, insertedAgain] = t.tree.InsertUnique(key, 1);
        EXPECT_FALSE(insertedAgain);
        EXPECT_EQ(again->key, key);
        EXPECT_EQ(again->value, key * 10);
    }
    EXPECT_EQ(t.tree.InsertUnique(7, 1).first, node);
    EXPECT_EQ(t.tree.Count(), 3u);
}

TEST(Tree, IteratesInUnsignedOrderAndStepsBackToTheSentinel) {
    PooledTree<Map> t;
    // Compared as signed numbers, 0x80000000 and 0xFFFFFFFF would come before 1.
    for (uint32_t key : {0x80000000u, 5u, 0xFFFFFFFFu, 1u, 0x7FFFFFFFu})
        t.tree.InsertUnique(key, key);
    std::vector<uint32_t> keys;
    for (Map::Node* n = t.tree.Begin(); n != Map::End(); n = Map::Next(n))
        keys.push_back(n->key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}));
    EXPECT_EQ(Map::Prev(t.tree.Begin()), Map::End());
    EXPECT_EQ(Map::Prev(Map::End()), Map::End());
    EXPECT_EQ(Map::Prev(nullptr), nullptr);
    EXPECT_EQ(t.tree.Find(0x80000000u)->value, 0x80000000u);
    EXPECT_EQ(t.tree.Find(2), Map::End());
}

TEST(Tree, ErasingANodeWithTwoChildrenKeepsItsAddress) {
    PooledTree<Map> t;
    // This order fills three levels without a rotation: 50 stays the root above 30 and 70, and its
    // successor 60 is a leaf.
    for (uint32_t key : {50u, 30u, 70u, 20u, 40u, 60u, 80u})
        t.tree.InsertUnique(key, key * 10);
    Map::Node* node = t.tree.Find(50);
    ASSERT_NE(node->left, Map::End());
    ASSERT_NE(node->right, Map::End());
    // Node pointers held across an erase need care: the pointer to 50 stays usable but now means
    // 60, while the node that held 60 is the one removed.
    t.tree.Erase(node);
    EXPECT_EQ(node->key, 60u);  // the successor's key and value moved in
    EXPECT_EQ(node->value, 600u);
    EXPECT_EQ(t.tree.Find(60), node);
    EXPECT_EQ(t.tree.Find(50), Map::End());
    EXPECT_EQ(t.tree.Count(), 6u);
    t.tree.Erase(Map::End());  // erasing the end does nothing
    EXPECT_EQ(t.tree.Count(), 6u);
    CheckTree(t.tree);
}

TEST(Tree, RandomInsertsAndErasesMatchAStandardMap) {
    PooledTree<Map> t;
    std::map<uint32_t, uint64_t> reference;
    // The fixed seed makes each run repeat the same sequence. The generator relies on unsigned
    // wraparound and returns bits 16 to 30, as the low bits of such a generator repeat quickly.
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 214013 + 2531011;
        return (s >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 4000; ++i) {
        uint32_t key = next() % 300;
        if (next() % 3 == 0) {
            // The key may be absent; Find then gives End(), which Erase ignores, just as the map's
            // erase ignores a missing key.
            t.tree.Erase(t.tree.Find(key));
            reference.erase(key);
        } else {
            *t.tree.FindOrInsert(key) = i;
            // Both sides overwrite the value of an existing key, so the latest i wins.
            reference[key] = i;
        }
        if (i % 97 == 0) CheckTree(t.tree);
    }
    CheckTree(t.tree);
    ASSERT_EQ(t.tree.Count(), reference.size());
    // The counts were asserted equal first, so this parallel walk can't reach the sentinel before
    // the reference ends.
    Map::Node* n = t.tree.Begin();
    for (const auto& [key, value] : reference) {
        ASSERT_EQ(n->key, key);
        EXPECT_EQ(n->value, value);
        n = Map::Next(n);
    }
    EXPECT_EQ(n, Map::End());
    t.tree.Clear();
    EXPECT_EQ(t.tree.Count(), 0u);
    EXPECT_EQ(t.tree.Begin(), Map::End());
    EXPECT_EQ(t.pool.UseCount(), 0u);  // every node went back to the pool
}

TEST(Tree, SetOrdersSixtyFourBitKeysHighWordFirst) {
    PooledTree<Set> t;
    // Compared by low word first, 0x100000000 and 0xFFFFFFFF00000000 would both precede 2, since
    // their low words are 0.
    for (uint64_t key : {0x100000000ull, 0xFFFFFFFFull, 0xFFFFFFFF00000000ull, 2ull})
        t.tree.InsertUnique(key);
    std::vector<uint64_t> keys;
    for (Set::Node* n = t.tree.Begin(); n != Set::End(); n = Set::Next(n))
        keys.push_back(n->key);
    EXPECT_EQ(keys, (std::vector<uint64_t>{2, 0xFFFFFFFF, 0x100000000, 0xFFFFFFFF00000000}));
}

TEST(Tree, WithoutNodesInsertionFailsCleanly) {
    Map tree(nullptr);
    // The two inserts report failure differently: InsertUnique returns End() as the node,
    // FindOrInsert a null pointer.
    EXPECT_EQ(tree.InsertUnique(1, 1).first, Map::End());
    EXPECT_EQ(tree.FindOrInsert(1), nullptr);
    EXPECT_EQ(tree.Count(), 0u);
}

// Trees of one instantiation share their sentinel: two threads change two trees at once.
TEST(TreeThreads, TwoTreesOfOneInstantiationChangeConcurrently) {
    Map::Pool pool;
    // Each thread holds at most 500 distinct keys, so 2048 nodes cover both trees together.
    ASSERT_TRUE(pool.SetCapacity(2048));
    auto work = [&pool](uint32_t seed) {
        Map tree(&pool);
        std::map<uint32_t, uint64_t> reference;
        uint32_t s = seed;
        for (int i = 0; i < 20000; ++i) {
            s = s * 214013 + 2531011;
            uint32_t key = (s >> 16) % 500;
            if (s & 0x100) {
                tree.Erase(tree.Find(key));
                reference.erase(key);
            } else {
                // InsertUnique and emplace both keep the value already stored for a key, so the
                // two containers stay in step.
                tree.InsertUnique(key, i);
                reference.emplace(key, i);
            }
        }
        CheckTree(tree);
        EXPECT_EQ(tree.Count(), reference.size());
    };
    std::thread a(work, 1u), b(work, 2u);
    // Both joins must come before the pool goes out of scope, because the threads use it by
    // reference.
    a.join();
    b.join();
}

TEST(BitArray, FindFirstAcrossInlineAndHeapWords) {
    oxGfxBitArray wide(40);
    EXPECT_EQ(wide.FindFirst(true), oxGfxBitArray::kNotFound);  // the unused bits of the last word are clear
    EXPECT_EQ(wide.FindFirst(false), 0u);
    for (uint32_t i = 0; i < 40; ++i)
        wide.Set(i, true);
    // With all 40 bits set, the clear bits beyond the size must not be reported as a match.
    EXPECT_EQ(wide.FindFirst(false), oxGfxBitArray::kNotFound);
    EXPECT_EQ(wide.FindFirst(true), 0u);
    wide.Set(35, false);
    EXPECT_EQ(wide.FindFirst(false), 35u);
    EXPECT_FALSE(wide.Get(35));

    oxGfxBitArray narrow(20);
    narrow.Set(17, true);
    EXPECT_EQ(narrow.FindFirst(true), 17u);
    EXPECT_EQ(oxGfxBitArray().FindFirst(false), oxGfxBitArray::kNotFound);
    EXPECT_EQ(oxGfxBitArray(0).FindFirst(true), oxGfxBitArray::kNotFound);
}

}  // namespace

namespace {

TEST(Tree, OddKeysErasedFromAThousandLeaveTheEvenOnesInOrder) {
    PooledTree<Map> t;
    // A thousand keys are live at once here, more than the 256 nodes the fixture asks for.
    t.pool.SetCapacity(2048);
    EXPECT_EQ(t.tree.Begin(), Map::End());
    EXPECT_EQ(Map::Next(Map::End()), Map::End());
    for (uint32_t k = 1; k <= 1000; ++k)
        ASSERT_TRUE(t.tree.InsertUnique(k, k * 10).second);
    for (uint32_t k = 1; k <= 1000; k += 2)
        t.tree.Erase(t.tree.Find(k));
    CheckTree(t.tree);
    EXPECT_EQ(t.tree.Count(), 500u);
    uint32_t expected = 2, visited = 0;
    for (Map::Node* n = t.tree.Begin(); n != Map::End(); n = Map::Next(n), expected += 2, ++visited) {
        ASSERT_EQ(n->key, expected);
        EXPECT_EQ(n->value, expected * 10);
    }
    EXPECT_EQ(visited, 500u);
    // The odd 7 was erased, so the first key not below it is 8; 1001 lies above the largest key,
    // 1000.
    EXPECT_EQ(t.tree.LowerBound(7)->key, 8u);
    EXPECT_EQ(t.tree.LowerBound(1001), Map::End());
}

TEST(Tree, CopyFromMakesADeepCopyWithTheSameColours) {
    PooledTree<Map> source;
    // Since 101 is prime, the 100 keys are distinct but arrive out of order: 0, 7, 14 and so on up
    // to 98, then 4.
    for (uint32_t k = 0; k < 100; ++k)
        source.tree.InsertUnique(k * 7 % 101, k);
    PooledTree<Map> copy;
    ASSERT_TRUE(copy.tree.CopyFrom(source.tree));
    CheckTree(copy.tree);
    ASSERT_EQ(copy.tree.Count(), source.tree.Count());
    for (Map::Node *a = source.tree.Begin(), *b = copy.tree.Begin(); a != Map::End();
         a = Map::Next(a), b = Map::Next(b)) {
        ASSERT_NE(a, b);
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->value, b->value);
        // Only the colour bit can be compared, as the parent addresses differ between the two
        // trees.
        EXPECT_EQ(a->parentAndColour & 1, b->parentAndColour & 1);
    }
}

}  // namespace
