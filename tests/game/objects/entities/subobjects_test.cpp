/*
 * Checks how instances are looked up by name in a display, how a node tree is counted, bounded and
 * merged back around its split nodes, and which body an entity reports for each kind. The display
 * tests share a fixture in which the order of creation gives a node its matrix index and, if it
 * carries an instance, its place in the display's list. A test therefore builds its tree first,
 * then marks nodes as split and places them, and only then calls the function under test. The last
 * two tests need no display, just an entity.
 */
#include "game/objects/entities/subobjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <vector>

#include "game/objects/entities/entity.h"
#include "tests/game/objects/fake_physics.h"

namespace {

// A display hierarchy built by hand: nodes with their own child-set pool, one hierarchy of eight nodes
// whose world matrices the test sets.
class DisplayFixture : public ::testing::Test {
  protected:
    // Eight is the limit for one test: a node's index is its creation number, so a ninth node
    // would index past the matrix arrays. Both arrays come from set 1, the same set the nodes use
    // through link[1].
    DisplayFixture() {
        pool.SetCapacity(64);
        hierarchy.Allocate(8);
        local = hierarchy.local[1];
        world = hierarchy.world[1];
    }
    // Empties the child sets while every node and the pool still exist, so no set refers to a node
    // that has already been destroyed.
    ~DisplayFixture() override {
        for (oxGfxNode& n : nodes)
            n.children.Clear();
    }

    // A null parent makes a root, and a zero tag makes a bare node without instance or geometry.
    // The third call gives index 2 whatever the node's depth in the tree.
    oxGfxNode* Node(uint64_t name, oxGfxNode* parent, uint32_t tag = 0, float radius = 1.0f) {
        oxGfxNode& n = nodes.emplace_back(&pool);
        n.name = name;
        n.link[1] = {static_cast<uint32_t>(nodes.size() - 1), &hierarchy};
        if (parent) parent->AddChild(&n);
        if (tag) {
            const float center[3] = {0, 0, 0};
            geometries.emplace_back().SetBoundingSphere(center, radius);
            oxGfxInstance& instance = instances.emplace_back(tag);
            instance.node = &n;
            instance.geometry = &geometries.back();
            n.instance = &instances.back();
            // Only tagged nodes get here, so subs[1] is the second instance, not necessarily the
            // second node.
            subs.push_back(&instances.back());
        }
        return &n;
    }
    void Split(oxGfxNode* n) { hierarchy.SetNodeFlag(n->link[1].index, true); }
    // Writes the world matrix of this one node. Nothing is passed on to its children or to the
    // local matrix, so each node that matters has to be placed by itself.
    void MoveTo(oxGfxNode* n, float x) { world[n->link[1].index] = Mat44SetTranslation({x, 0, 0, 1}); }
    // Borrows the array inside subs and takes its present size. Another tagged node could make the
    // vector reallocate, so call this after the tree is complete. The first node created serves as
    // the root.
    oxGfxDisplayInstance Display() {
        return {static_cast<uint32_t>(subs.size()), subs.data(), nodes.empty() ? nullptr : &nodes.front()};
    }

    oxGfxNodeSet::Pool pool;
    oxGfxHierarchy hierarchy;
    Mat44* local = nullptr;  // the hierarchy's game-side arrays
    Mat44* world = nullptr;
    // Deques, because parents, instances and geometries are linked by address: growing a deque at
    // its end leaves earlier elements where they are, while a vector may move them.
    std::deque<oxGfxNode> nodes;
    std::deque<oxGfxGenericGeometry> geometries;
    std::deque<oxGfxInstance> instances;
    std::vector<oxGfxInstance*> subs;
};

// The context is the vector of blocks, which lets a test free them afterwards or prove that
// nothing was allocated.
void* HeapAlloc(void* context, uint32_t bytes) {
    void* block = std::calloc(1, bytes);
    static_cast<std::vector<void*>*>(context)->push_back(block);
    return block;
}

TEST_F(DisplayFixture, OneInstanceBuildsNoTableAndIsFoundByScan) {
    oxGfxNode* root = Node(1, nullptr, kGfxTagInstance);
    Node(2, root, MemoryOrderFourCC("LITE"));
    const oxGfxDisplayInstance display = Display();
    CSubInstanceTable table;
    std::vector<void*> blocks;
    BuildSubInstanceIndex(table, HeapAlloc, &blocks, &display);
    EXPECT_EQ(table.entries, nullptr);
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(FindSubInstance(table, 1, &display), subs[0]);
    EXPECT_EQ(FindSubInstance(table, 2, &display), nullptr);  // other tags are invisible
    EXPECT_EQ(FindInstOrRopeSubObject(nullptr, 1), nullptr);
}

// The low words are in the opposite order to the high words: compared by low word alone,
// 0x2'00000001 would come before 0x1'00000005. The third name stays out of the table because of
// its tag, hence a count of 2.
TEST_F(DisplayFixture, TableSortsByTheWholeNameHighWordFirst) {
    oxGfxNode* root = Node(0x2'00000001, nullptr, kGfxTagInstance);
    Node(0x1'00000005, root, kGfxTagRopeInstance);
    Node(0x3'00000000, root, MemoryOrderFourCC("LITE"));
    const oxGfxDisplayInstance display = Display();
    CSubInstanceTable table;
    std::vector<void*> blocks;
    BuildSubInstanceIndex(table, HeapAlloc, &blocks, &display);
    ASSERT_EQ(table.count, 2u);
    EXPECT_EQ(table.entries[0].key, 0x1'00000005u);
    EXPECT_EQ(table.entries[1].key, 0x2'00000001u);
    EXPECT_EQ(FindSubInstance(table, 0x2'00000001, &display), subs[0]);
    EXPECT_EQ(FindSubInstance(table, 0x1'00000005, &display), subs[1]);
    EXPECT_EQ(FindSubInstance(table, 0x3'00000000, &display), nullptr);
    for (void* b : blocks)
        std::free(b);
}

TEST_F(DisplayFixture, CountsStopAtSplitChildrenAndSkipEmptySplits) {
    oxGfxNode* root = Node(1, nullptr, kGfxTagInstance);
    oxGfxNode* arm = Node(2, root, kGfxTagInstance);
    oxGfxNode* door = Node(3, root, kGfxTagInstance);
    Node(4, door, kGfxTagInstance);
    oxGfxNode* emptySplit = Node(5, root);
    Split(door);
    Split(emptySplit);
    (void)arm;
    // Root and arm make 2; door is split, so neither it nor its child is counted from here.
    // Started at door itself, the count includes door and its child although door is split.
    EXPECT_EQ(CountInstanceNodes(*root), 2u);
    EXPECT_EQ(CountInstanceNodes(*door), 2u);
    EXPECT_EQ(CountMovableSubTrees(*root), 1u);
}

TEST_F(DisplayFixture, AccumulatedBoundsCoverTheOwnPartAndCountSplits) {
    oxGfxNode* root = Node(1, nullptr, kGfxTagInstance, 1.0f);
    oxGfxNode* arm = Node(2, root, kGfxTagInstance, 1.0f);
    oxGfxNode* door = Node(3, root, kGfxTagInstance, 1.0f);
    MoveTo(arm, 4.0f);
    MoveTo(door, 100.0f);
    Split(door);
    Sphere sphere = {{0, 0, 0, 0}, 0};
    Aabb box = {};
    EXPECT_EQ(AccumulateInstanceBounds(sphere, box, *root), 1u);
    // Root spans -1 to 1 and arm 3 to 5 along x, together -1 to 5: centre 2, radius 3. Had door at
    // 100 been included, the box would reach 101.
    EXPECT_FLOAT_EQ(sphere.radius, 3.0f);
    EXPECT_FLOAT_EQ(sphere.centre.x, 2.0f);
    EXPECT_FLOAT_EQ(box.min.x, -1.0f);
    EXPECT_FLOAT_EQ(box.max.x, 5.0f);
    EXPECT_FLOAT_EQ(box.max.w, 1.0f);
}

TEST_F(DisplayFixture, NodeMatricesWithoutHierarchy) {
    oxGfxNode* loose = Node(1, nullptr);
    loose->link[1] = {};
    EXPECT_EQ(Mat44NearlyEqual(GetNodeMatrix(*loose, 1), Mat44SetIdentity()), 0);
    EXPECT_EQ(GetBoneMatrixMarkDirty(*loose), nullptr);
    // The second node created, so it has index 1 even without a parent; the matrix address and the
    // dirty bit below both follow from that index.
    oxGfxNode* bone = Node(2, nullptr);
    EXPECT_EQ(GetBoneMatrixMarkDirty(*bone), &local[1]);
    EXPECT_TRUE(hierarchy.dirty[1].Get(1));
    EXPECT_TRUE(hierarchy.queued);
}

TEST_F(DisplayFixture, SplitSubTreeAtItsRestingPlaceMergesBack) {
    oxGfxNode* root = Node(1, nullptr, kGfxTagInstance, 1.0f);
    oxGfxNode* door = Node(2, root, kGfxTagInstance, 1.0f);
    oxGfxNode* emptySplit = Node(3, root);
    Split(door);
    Split(emptySplit);
    door->flags = oxGfxNode::kMayMergeBack;
    // The resting place equals the world position set next, so door qualifies although its sphere,
    // 49 to 51 along x, is far from the root's -1 to 1.
    door->localPosition = {50, 0, 0, 1};
    MoveTo(door, 50.0f);  // far from the root's sphere, but where it rests
    const Sphere sphere = {{0, 0, 0, 0}, 1.0f};
    const Aabb box = BoundingSphereToAabb(sphere);
    EXPECT_TRUE(MergeBackSplitNodes(sphere, box, *root));
    EXPECT_FALSE(door->IsSplit());
    EXPECT_TRUE(emptySplit->IsSplit());  // no instance node: never merged back
    EXPECT_FLOAT_EQ(local[1].r[3].x, 50.0f);

    Split(door);
    // Door now spans 19 to 21 and rests at 50, so neither ground for merging holds. It still has
    // the flag that permits merging, which leaves the position as the reason for the refusal.
    MoveTo(door, 20.0f);  // neither overlapping nor at rest
    EXPECT_FALSE(MergeBackSplitNodes(sphere, box, *root));
    EXPECT_TRUE(door->IsSplit());
}

TEST(SubObjectIdTest, NoRunningBehaviourGivesMinusOne) {
    CEntity entity;
    EXPECT_EQ(GetSubObjectId(entity), -1);
}

TEST(AttachedObjects, TheBodyOfTheAskedKindOnly) {
    CEntity entity;
    EXPECT_EQ(GetAttachedObjectIfKind0(entity), nullptr);
    // Declared after the entity and so destroyed before it, which is why the entity's pointer is
    // cleared at the end of the test.
    zorva::test::FakeController rigid(kPhysKindRigid), ragdoll(kPhysKindRagdoll),
        character(kPhysKindCharacter), kindOne(1);
    const struct {
        oxPhysController* body;
        bool kind0, kind1, kind2;
    } cases[] = {{&rigid, true, false, false},
                 {&ragdoll, true, false, false},  // a ragdoll counts as a dynamic body
                 {&kindOne, false, true, false},
                 {&character, false, false, true}};
    for (const auto& c : cases) {
        entity.body = c.body;
        EXPECT_EQ(GetAttachedObjectIfKind0(entity), c.kind0 ? c.body : nullptr) << c.body->GetType();
        EXPECT_EQ(GetAttachedObjectIfKind1(entity), c.kind1 ? c.body : nullptr) << c.body->GetType();
        EXPECT_EQ(GetAttachedObjectIfKind2(entity), c.kind2 ? c.body : nullptr) << c.body->GetType();
    }
    entity.body = nullptr;
}

}  // namespace
