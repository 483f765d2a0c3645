/*
 * Checks how a hierarchy numbers its nodes, turns local matrices into world matrices, passes them
 * to the render side, and is cloned, loaded and torn down. Link 1 and matrix set 1 belong to the
 * game side, link 0 and set 0 to the render side. SetRoot gives each node its slot, SetLocalMatrix
 * writes by slot, an update computes set 1, and a sync brings set 0 level with it. A test
 * therefore has to update before it reads a world matrix, and sync before it expects the render
 * side to follow.
 */
#include "engine/render/scene/hierarchy.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/engine/render/scene/scene_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

using scenetest::SceneLibraryTest;

Mat44 Translation(float x, float y = 0, float z = 0) {
    return Mat44SetTranslation({x, y, z, 1});
}

class HierarchyTest : public SceneLibraryTest {
  protected:
    // root -> A (with children A1, A2) and B (a leaf).
    void BuildTree() {
        root = Node();
        a = Node(root);
        b = Node(root);
        a1 = Node(a);
        a2 = Node(a);
        hierarchy = Make<oxGfxHierarchy>();
        hierarchy->AddRef();
        ASSERT_EQ(hierarchy->SetRoot(root), 0u);
    }
    ~HierarchyTest() override {
        // Null when a test never built a hierarchy or has already released it. The nodes are not
        // released here: they go with the hierarchy unless someone holds a reference of their own.
        if (hierarchy) ReleaseGfxResource(hierarchy);
    }

    oxGfxNode *root = nullptr, *a = nullptr, *b = nullptr, *a1 = nullptr, *a2 = nullptr;
    oxGfxHierarchy* hierarchy = nullptr;
};

TEST_F(HierarchyTest, LeavesAreNumberedBeforeTheirSiblingsSubtrees) {
    BuildTree();
    EXPECT_EQ(hierarchy->NodeCount(), 5u);
    EXPECT_EQ(root->link[1].index, 0u);
    EXPECT_EQ(b->link[1].index, 1u);  // the leaf first
    // `a` has children, so it comes after its leaf sibling `b`, and its own children take the
    // slots that follow: root 0, b 1, a 2, then 3 and 4.
    EXPECT_EQ(a->link[1].index, 2u);
    // Both children are leaves, and their order within the set is left open, so only the pair of
    // slots is checked.
    EXPECT_EQ(std::min(a1->link[1].index, a2->link[1].index), 3u);
    EXPECT_EQ(std::max(a1->link[1].index, a2->link[1].index), 4u);
    for (oxGfxNode* n : {root, a, b, a1, a2}) {
        EXPECT_EQ(n->link[1].hierarchy, hierarchy);
        EXPECT_EQ(n->link[0].index, n->link[1].index);  // committed to the render set before the first sync
    }
}

TEST_F(HierarchyTest, WorldIsLocalTimesParentWorldAndAnAbsoluteNodeKeepsItsLocal) {
    BuildTree();
    hierarchy->SetLocalMatrix(root->link[1].index, Translation(10));
    hierarchy->SetLocalMatrix(a->link[1].index, Translation(1));
    hierarchy->SetLocalMatrix(a1->link[1].index, Translation(0, 2));
    // Marks `b` as absolute, so its local matrix is taken as its world matrix.
    hierarchy->SetNodeFlag(b->link[1].index, true);
    hierarchy->SetLocalMatrix(b->link[1].index, Translation(0, 0, 7));
    hierarchy->UpdateWorldMatrices(1, root);
    // The translations add up along the path: 10 from the root, 1 from `a` and 0 from `a1` make x
    // = 11, while y = 2 comes from `a1` alone.
    EXPECT_FLOAT_EQ(a1->World(1).r[3].x, 11.0f);
    EXPECT_FLOAT_EQ(a1->World(1).r[3].y, 2.0f);
    EXPECT_FLOAT_EQ(b->World(1).r[3].x, 0.0f);  // absolute: the moving parent does not carry it
    EXPECT_FLOAT_EQ(b->World(1).r[3].z, 7.0f);

    hierarchy->SetLocalMatrix(root->link[1].index, Translation(20));
    hierarchy->UpdateWorldMatrices(1, root);
    EXPECT_FLOAT_EQ(b->World(1).r[3].x, 0.0f);
    // Only the root was changed, yet the grandchild must follow: 20 + 1 + 0 = 21.
    EXPECT_FLOAT_EQ(a1->World(1).r[3].x, 21.0f);
}

TEST_F(HierarchyTest, ALeafChangeRecomputesOnlyThatLeaf) {
    BuildTree();
    // Works off the changes left by building the tree. If they were still pending, the next update
    // would recompute all the nodes and wipe out the marks.
    hierarchy->UpdateWorldMatrices(1, root);
    // Poison the other world matrices: an update that touched them would overwrite the marks.
    Mat44 mark = Translation(-99);
    for (oxGfxNode* n : {root, a, b, a2})
        hierarchy->world[1][n->link[1].index] = mark;
    hierarchy->SetLocalMatrix(a1->link[1].index, Translation(3));
    hierarchy->UpdateWorldMatrices(1, root);
    // The result of -96 shows that the parent's stored world matrix was used as it stood and not
    // computed afresh.
    EXPECT_FLOAT_EQ(a1->World(1).r[3].x, -99.0f + 3.0f);  // local x the (marked) parent world
    for (oxGfxNode* n : {root, a, b, a2})
        EXPECT_FLOAT_EQ(n->World(1).r[3].x, -99.0f);
}

TEST_F(HierarchyTest, TheRenderSetKeepsItsMatricesUntilTheSync) {
    BuildTree();
    hierarchy->UpdateWorldMatrices(1, root);
    // Empties the queue that building the tree may have filled, so the count of 1 below comes from
    // the two changes to `b` alone.
    g_GfxHierarchyManager->SyncQueued();
    hierarchy->SyncRenderSet();
    hierarchy->SetLocalMatrix(b->link[1].index, Translation(5));
    hierarchy->SetLocalMatrix(b->link[1].index, Translation(6));
    EXPECT_EQ(g_GfxHierarchyManager->QueuedCount(), 1u);  // two changes in a frame queue it once
    // Computes set 1 for the queued hierarchies but leaves them in the queue, since the sync still
    // has to find them there.
    g_GfxHierarchyManager->UpdateQueued();
    EXPECT_FLOAT_EQ(b->World(1).r[3].x, 6.0f);
    EXPECT_FLOAT_EQ(b->World(0).r[3].x, 0.0f);  // the render side still has the old one
    g_GfxHierarchyManager->SyncQueued();
    EXPECT_FLOAT_EQ(b->World(0).r[3].x, 6.0f);
    EXPECT_EQ(g_GfxHierarchyManager->QueuedCount(), 0u);
    EXPECT_EQ(hierarchy->queued, 0u);
}

TEST_F(HierarchyTest, CloneKeepsSlotIndicesAndGivesTheNullName) {
    BuildTree();
    hierarchy->SetLocalMatrix(a->link[1].index, Translation(4));
    hierarchy->UpdateWorldMatrices(1, root);
    auto* clone = Make<oxGfxHierarchy>();
    clone->AddRef();
    ASSERT_EQ(clone->Clone(hierarchy), 0u);
    oxGfxNode* copy = clone->Root();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, root);
    EXPECT_TRUE(copy->Name().IsNull());
    EXPECT_EQ(oxGfxHierarchy::CountNodes(copy), 5u);
    EXPECT_EQ(copy->link[1].index, root->link[1].index);
    EXPECT_EQ(copy->link[1].hierarchy, clone);
    for (auto* it = copy->children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
        EXPECT_LT(it->key->link[1].index, 5u);
    // The slot of the source's node is used to index the clone's matrices. That works only because
    // cloning keeps the slots, and it shows that the computed world matrices are copied too.
    EXPECT_FLOAT_EQ(clone->world[1][a->link[1].index].r[3].x, 4.0f);
    EXPECT_EQ(clone->synced, 1u);
    ReleaseGfxResource(clone);
}

TEST_F(HierarchyTest, SetParentRules) {
    BuildTree();
    oxGfxNode* loose = Node();
    // A node inside a hierarchy cannot be moved, because its slot and its parent's matrices depend
    // on its place in the tree. The call returns 5 and the parent stays as it was. Success is 0,
    // and 1 comes back for null on a node without a parent or for the parent it already has.
    EXPECT_EQ(a->SetParent(loose), 5u);  // already in a hierarchy
    EXPECT_EQ(a->parent, root);
    EXPECT_EQ(loose->SetParent(nullptr), 1u);
    oxGfxNode* other = Node();
    EXPECT_EQ(loose->SetParent(other), 0u);
    EXPECT_EQ(loose->SetParent(other), 1u);  // already its parent
    ReleaseGfxResource(other);
}

TEST_F(HierarchyTest, AOneNodeHierarchyUsesThePoolAndWorldIsLocal) {
    oxGfxNode* only = Node();
    hierarchy = Make<oxGfxHierarchy>();
    hierarchy->AddRef();
    ASSERT_EQ(hierarchy->SetRoot(only), 0u);
    hierarchy->SetLocalMatrix(0, Translation(2, 3));
    hierarchy->UpdateFromRoot(1);
    // The root has no parent to multiply with, so its world matrix equals its local one.
    EXPECT_FLOAT_EQ(only->World(1).r[3].y, 3.0f);
    hierarchy->SetLocalMatrix(7, Translation(9));  // beyond the node count: ignored
    EXPECT_FLOAT_EQ(only->World(1).r[3].x, 2.0f);
}

// A light holds its node past the bank's hierarchy: once the hierarchy is gone the node must not point at
// it (its memory goes back to the pool), and reads the identity.
TEST_F(HierarchyTest, ANodeHeldPastItsHierarchyForgetsIt) {
    BuildTree();
    hierarchy->SetLocalMatrix(a->link[1].index, Translation(4));
    hierarchy->UpdateFromRoot(1);
    ASSERT_FLOAT_EQ(a->World(1).r[3].x, 4.0f);
    // Keeps this one node alive when the release below takes the hierarchy and its tree away.
    a->AddRef();
    ReleaseGfxResource(hierarchy);
    // Cleared so that the fixture's destructor does not release the hierarchy a second time.
    hierarchy = nullptr;
    for (const oxGfxNodeLink& link : a->link)
        EXPECT_EQ(link.hierarchy, nullptr);
    EXPECT_FLOAT_EQ(a->World(1).r[3].x, 0.0f);
    EXPECT_FLOAT_EQ(a->World(0).r[0].x, 1.0f);
    ReleaseGfxResource(a);
}

TEST(HierarchyMaths, MaxAxisScaleIsTheLongestOfTheFirstThreeRows) {
    Mat44 m = kMat44Identity;
    // The length of this row is sqrt(9 + 16) = 5, more than the 1 of the other two. The 100 in row
    // 3 is a translation and must not count as scale.
    m.r[1] = {0, 3, 4, 0};
    m.r[3] = {100, 0, 0, 1};
    EXPECT_FLOAT_EQ(Mat44MaxAxisScale(m), 5.0f);
}

}  // namespace

namespace {

// A declared node count is checked against the tree: above the records it holds it is cut to them (no
// memory for nodes that do not exist), and above the largest count the hierarchy is refused.
TEST_F(HierarchyTest, ANodeCountAboveTheTreeIsCutAndAnAbsurdOneRefused) {
    // Writes a hierarchy record with one childless root and the given node count, turns it from
    // JSON into a binary image and loads that. It returns the load result with the node count the
    // hierarchy ended up with.
    auto load = [&](uint32_t declared) {
        const std::string text = R"({"name": "Record", "type": "oxGfxHierarchy", "children": [
            {"name": "FourCC", "type": "UINT32", "value": 1380272456},
            {"name": "NodeCount", "type": "UINT32", "value": )" +
                                 std::to_string(declared) + R"(},
            {"name": "Root", "type": "VIRTUAL", "value": {"name": "", "type": "oxGfxNode", "children": [
                {"name": "FourCC", "type": "UINT32", "value": 1162104654},
                {"name": "Childreen", "type": "oxGfxNode::Child", "array": true, "values": []}]}}]})";
        JsonValue json;
        XmbTree tree;
        std::string error;
        std::vector<uint8_t> image;
        // The steps are chained so that the first one to fail stops the rest, and its error text
        // is what the test prints.
        EXPECT_TRUE(ParseJson(text, &json, &error) && XmbTreeFromJson(json, &tree, &error) &&
                    WriteXmbImage(tree, false, &image, &error))
            << error;
        auto* loaded = Make<oxGfxHierarchy>();
        loaded->AddRef();
        uint32_t result = loaded->LoadFromNode(oxXMBNode::InitFromBuffer(image.data(), image.size()),
                                               *g_GfxResourceManager);
        // Read before the release, which may free the hierarchy.
        uint32_t nodes = loaded->NodeCount();
        ReleaseGfxResource(loaded);
        return std::make_pair(result, nodes);
    };
    // The tree holds one node, so a declared 1 fits, and 0xFFFFF (1048575) still loads but is cut
    // to 1. The last count is beyond the limit and fails the load, so only its result is checked.
    EXPECT_EQ(load(1), std::make_pair(uint32_t{kGfxOk}, 1u));
    EXPECT_EQ(load(0xFFFFF), std::make_pair(uint32_t{kGfxOk}, 1u));
    EXPECT_EQ(load(0xFFFFFFF0).first, uint32_t{kGfxFailed});
}

}  // namespace
