/*
 * Builds small quadtrees over the x-z plane and checks how objects are spread over cells, when
 * splitting stops and what a query shows its visitor. Each tree is assembled in the order its
 * owner must follow: Init, a root node from the allocator, a linked list of items, then Build.
 * Build may copy an object into several cells or drop it, so the allocator's node and item counts
 * serve as evidence of what happened. Queries share state through a mark on the objects, which
 * lets a visitor tell a first sighting from a repeat.
 */
#include "engine/platform/math/quadtree.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Has fixed bounds, which must not change while a tree holds it, since its cells were chosen from
// them.
class Box : public CQuadTreeObject {
  public:
    Box(Vec4 lo, Vec4 hi) : lo_(lo), hi_(hi) {}
    void GetBounds(Vec4& min, Vec4& max) const override {
        min = lo_;
        max = hi_;
    }

  private:
    Vec4 lo_, hi_;
};

// Enters every child and records where each object was seen and whether it was new to the query.
class Collector : public CQuadTreeVisitor {
  public:
    uint32_t SelectChildren(const CQuadTreeNode&, const Aabb&) override { return mask; }
    void VisitItems(const CQuadTreeItem* first) override {
        ++cellsWithItems;
        for (const CQuadTreeItem* item = first; item; item = item->next) {
            // Counts sightings per cell, repeats included, whereas the list below takes an object
            // only while its mark is clear. The visitor only reads the mark; setting it is left to
            // the query.
            ++seen[item->object];
            if (!(item->object->flags & CQuadTreeObject::kQuadTreeReported)) reported.push_back(item->object);
        }
    }
    void VisitEmptyNode(const CQuadTreeNode&, const Aabb&) override { ++emptyNodes; }

    // One bit per child, so 0xF enters all four and 0 stops at the root.
    uint32_t mask = 0xF;
    int cellsWithItems = 0;
    int emptyNodes = 0;
    std::map<const CQuadTreeObject*, int> seen;
    std::vector<const CQuadTreeObject*> reported;
};

// A 16 x 16 tree (y from 0 to 10) built from a set of objects, as its owner would build it.
struct Tree {
    // The objects are moved in before any item is made. The items hold plain pointers to the
    // boxes, which stay put because the vector owns them through unique_ptr.
    explicit Tree(std::vector<std::unique_ptr<Box>> objects_) : objects(std::move(objects_)) {
        tree.Init({0, 0, 0, 1}, {16, 10, 16, 1}, nullptr);
        // The query covers the whole tree, so no object is missed because of the query box.
        tree.queryBox = tree.rootBox;
        tree.root = tree.allocator->AllocNode();
        CQuadTreeItem* head = nullptr;
        // Each item is put in front of the list, so walking the objects backwards leaves the list
        // in their original order.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            CQuadTreeItem* item = tree.allocator->AllocItem();
            *item = {head, it->get()};
            head = item;
        }
        tree.Build(tree.root, tree.rootBox, head, int32_t(objects.size()), 0);
    }

    // Declared before the tree so that it is destroyed after it: the tree never outlives the boxes
    // its items point to.
    std::vector<std::unique_ptr<Box>> objects;
    CQuadTree tree;
};

std::vector<std::unique_ptr<Box>> Boxes(std::initializer_list<Aabb> boxes) {
    std::vector<std::unique_ptr<Box>> out;
    for (const Aabb& b : boxes)
        out.push_back(std::make_unique<Box>(b.min, b.max));
    return out;
}

// Depth of the deepest node that holds items.
int ItemDepth(const CQuadTreeNode* node, int depth = 0) {
    // A missing child counts as -1, and so does a subtree without items, which keeps both from
    // winning the maximum.
    if (!node) return -1;
    int deepest = node->head ? depth : -1;
    for (const CQuadTreeNode* child : node->children)
        deepest = std::max(deepest, ItemDepth(child, depth + 1));
    return deepest;
}

TEST(QuadTree, WithoutRootQueryCallsNoVisitor) {
    CQuadTree tree;
    Collector visitor;
    // Without a root there is nothing to walk, and the false result tells this apart from a query
    // that found no objects.
    EXPECT_FALSE(tree.Query(visitor));
    EXPECT_EQ(visitor.cellsWithItems + visitor.emptyNodes, 0);
}

TEST(QuadTree, ObjectOverFourQuadrantsIsInFourCellsAndReportedOnce) {
    // The box runs from 6 to 10 in x and z and so straddles both centre lines at 8. Each quadrant
    // gets its own item for the one object.
    Tree t(Boxes({{{6, 2, 6, 1}, {10, 4, 10, 1}}}));
    EXPECT_EQ(t.tree.allocator->itemCount, 4u);
    Collector visitor;
    ASSERT_TRUE(t.tree.Query(visitor));
    EXPECT_EQ(visitor.cellsWithItems, 4);
    EXPECT_EQ(visitor.seen[t.objects[0].get()], 4);
    EXPECT_EQ(visitor.reported.size(), 1u);
    EXPECT_TRUE(t.objects[0]->flags & CQuadTreeObject::kQuadTreeReported);

    // The next query starts with the marks cleared.
    Collector again;
    t.tree.Query(again);
    EXPECT_EQ(again.reported.size(), 1u);
}

TEST(QuadTree, SingleObjectSettlesAtTheMinimumDepth) {
    Tree t(Boxes({{{1, 2, 1, 1}, {2, 3, 2, 1}}}));
    // Even a lone object is pushed down to depth 3, where the cells are 2 wide (16, 8, 4, 2). The
    // box from 1 to 2 lies within the cell from 0 to 2.
    EXPECT_EQ(ItemDepth(t.tree.root), 3);
    // The nodes carry the object's vertical range (shrunk a little about its centre).
    EXPECT_NEAR(t.tree.root->minY, 2.0005f, 1e-5f);
    EXPECT_NEAR(t.tree.root->maxY, 2.9995f, 1e-5f);
}

TEST(QuadTree, CrowdedCellsSplitUntilPastTheMaximumDepth) {
    Tree t(Boxes({{{1, 0, 1, 1}, {1.1f, 1, 1.1f, 1}}, {{1, 0, 1, 1}, {1.1f, 1, 1.1f, 1}}}));
    // Two identical boxes can never be separated, so only the depth ends the splitting. At depth 6
    // a cell is 0.25 wide and still holds both boxes, in x and z from 1 to 1.1.
    EXPECT_EQ(ItemDepth(t.tree.root), 6);
    EXPECT_EQ(t.tree.allocator->nodeCount, 7u);  // one chain from the root
}

TEST(QuadTree, EmptyNodesGoToTheirOwnVisitorSlot) {
    Tree t(Boxes({{{1, 2, 1, 1}, {2, 3, 2, 1}}}));
    Collector visitor;
    t.tree.Query(visitor);
    EXPECT_EQ(visitor.emptyNodes, 3);  // root and the two nodes above the leaf, all with children
    EXPECT_EQ(visitor.cellsWithItems, 1);

    Collector rootOnly;
    rootOnly.mask = 0;
    t.tree.Query(rootOnly);
    EXPECT_EQ(rootOnly.emptyNodes, 1);
    EXPECT_EQ(rootOnly.cellsWithItems, 0);
}

TEST(QuadTree, ObjectsOutsideTheRootAreDroppedAndFreed) {
    Tree t(Boxes({{{40, 0, 40, 1}, {41, 1, 41, 1}}, {{1, 2, 1, 1}, {2, 3, 2, 1}}}));
    // The box at 40 lies outside the 16-wide root, so its item goes back to the allocator and only
    // the other object's item remains.
    EXPECT_EQ(t.tree.allocator->itemCount, 1u);
    Collector visitor;
    t.tree.Query(visitor);
    EXPECT_EQ(visitor.reported.size(), 1u);
    EXPECT_EQ(visitor.reported[0], t.objects[1].get());
}

TEST(QuadTree, LimitsStopTheSplitting) {
    std::vector<std::unique_ptr<Box>> objects =
        Boxes({{{1, 0, 1, 1}, {2, 1, 2, 1}}, {{9, 0, 9, 1}, {10, 1, 10, 1}}});
    CQuadTree tree;
    tree.Init({0, 0, 0, 1}, {16, 10, 16, 1}, nullptr);
    // Has to be set between Init and Build, which is why this test does not use the Tree helper.
    // The root already counts as one node, so four children would make five and exceed the limit.
    tree.allocator->nodeLimit = 4;
    tree.root = tree.allocator->AllocNode();
    CQuadTreeItem* second = tree.allocator->AllocItem();
    *second = {nullptr, objects[1].get()};
    CQuadTreeItem* first = tree.allocator->AllocItem();
    *first = {second, objects[0].get()};
    tree.Build(tree.root, tree.rootBox, first, 2, 0);
    EXPECT_EQ(tree.root->itemCount, 2);  // the root stays a leaf
    EXPECT_EQ(tree.allocator->nodeCount, 1u);
}

TEST(QuadTree, DestroyReturnsEveryNodeAndItem) {
    // Declared outside the inner scope so that it outlives the tree and can be checked after the
    // tree's destructor has run.
    CQuadTreeAllocator counting;
    {
        std::vector<std::unique_ptr<Box>> objects =
            Boxes({{{6, 2, 6, 1}, {10, 4, 10, 1}}, {{1, 0, 1, 1}, {2, 1, 2, 1}}});
        CQuadTree tree;
        tree.Init({0, 0, 0, 1}, {16, 10, 16, 1}, &counting);
        tree.root = counting.AllocNode();
        CQuadTreeItem* b = counting.AllocItem();
        *b = {nullptr, objects[1].get()};
        CQuadTreeItem* a = counting.AllocItem();
        *a = {b, objects[0].get()};
        tree.Build(tree.root, tree.rootBox, a, 2, 0);
        EXPECT_GT(counting.nodeCount, 1u);
        // Four items for the box over the centre and one for the box in the corner.
        EXPECT_EQ(counting.itemCount, 5u);
        tree.Destroy(tree.root);
        // Destroy clears the root pointer it was given, so the destructor that follows has no
        // freed node to visit again.
        EXPECT_EQ(tree.root, nullptr);
    }
    EXPECT_EQ(counting.nodeCount, 0u);
    EXPECT_EQ(counting.itemCount, 0u);
}

TEST(QuadTree, ChildBoxesAreTheQuadrantsInOrder) {
    CQuadTree tree;
    Aabb boxes[4];
    tree.ChildBoxes(boxes, {{0, 1, 0, 1}, {8, 5, 4, 1}}, 1);
    // The box splits at x = 4 and z = 2. The two children with high z come first, low x before
    // high x; y is not split.
    const float expected[4][4] = {
        {0, 4, 2, 4}, {4, 8, 2, 4}, {0, 4, 0, 2}, {4, 8, 0, 2}};  // x range, z range
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(boxes[i].min.x, expected[i][0]);
        EXPECT_FLOAT_EQ(boxes[i].max.x, expected[i][1]);
        EXPECT_FLOAT_EQ(boxes[i].min.z, expected[i][2]);
        EXPECT_FLOAT_EQ(boxes[i].max.z, expected[i][3]);
        EXPECT_EQ(boxes[i].min.y, 1.0f);
        EXPECT_EQ(boxes[i].max.y, 5.0f);
    }
    // The tree's transform applies at depth 0 only.
    tree.transform = Mat44SetTranslation({100, 0, 0, 1});
    // The shift of 100 shows at depth 0 but not at depth 2, so deeper boxes are not moved a second
    // time.
    tree.ChildBoxes(boxes, {{0, 1, 0, 1}, {8, 5, 4, 1}}, 0);
    EXPECT_FLOAT_EQ(boxes[0].min.x, 100.0f);
    tree.ChildBoxes(boxes, {{0, 1, 0, 1}, {8, 5, 4, 1}}, 2);
    EXPECT_FLOAT_EQ(boxes[0].min.x, 0.0f);
}

}  // namespace
